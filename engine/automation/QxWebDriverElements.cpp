// Element handles and the element commands of the automation server.

#include <rapidjson/document.h>

#include <charconv>
#include <cstdint>
#include <string>

#include "automation/QxNodeDisplay.h"
#include "automation/QxWebDriver.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/json/QxRapidJSONUtility.h"
#include "foundation/math/QxMath.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "view/QxSceneView.h"

namespace {

// Answers automation commands that read or clear one scene node, named by a handle the client got
// earlier. A handle is the node's sequence number in decimal, and no table of handles is kept:
// GetElement searches the draw trees of the staged scenes again for each command. Commands check
// the argument count, resolve the handle, then reply once. A refused handle has already been
// answered inside GetElement, so callers must return without replying, whereas a null node that
// was not refused leaves the choice of status to them.
constexpr const char* kWebDriverElementsTag = "CQXWebDriver";

using ElementArguments = std::vector<CQXString>;

// Keeps signs, spaces and letters away from the number parser. Empty text is rejected too, since
// the loop alone would accept it.
bool IsHandleDigits(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Resolves the one handle of an element command into node. False when the command has ended: a
// wrong argument count (answered with status 9 and countText) or a refused handle (answered by
// GetElement).
bool ResolveSingleElement(CQXWebDriver& driver, const ElementArguments& args, const char* countText,
                          CQXSceneNode** node) {
  // Must come before args[0] is read, which an empty list does not have.
  if (args.size() != 1) {
    driver.RespondWithStatus(CQXWebDriver::UnknownCommand, CQXString(countText));
    return false;
  }
  const CQXWebDriver::ElementLookup lookup = driver.GetElement(args[0]);
  *node = lookup.node;
  // True with a null node means that nothing matched; callers test for it because their statuses
  // differ: 10 for text and boxes, 7 for states and Clear.
  return !lookup.refused;
}

// The screen box of the one element of "elementlocation" and "elementsize"; false when the command
// has ended (the count error, a refused handle, or 10 when the handle names nothing).
bool ResolveElementScreenBox(CQXWebDriver& driver, const ElementArguments& args, CQXAABB* box) {
  CQXSceneNode* node = nullptr;
  if (!ResolveSingleElement(
          driver, args, "Incorrect number of arguments. Expecting a single argument representing the element.", &node))
    return false;
  if (node == nullptr) {
    driver.RespondWithStatus(CQXWebDriver::StaleElementReference, CQXString());
    return false;
  }
  *box = QxGetNodeScreenBox(node);
  return true;
}

// The true/false state of one element: the count error, then 7 when the handle names nothing.
void RespondElementState(CQXWebDriver& driver, const ElementArguments& args, const char* countText,
                         bool (*state)(CQXSceneNode*)) {
  CQXSceneNode* node = nullptr;
  if (!ResolveSingleElement(driver, args, countText, &node)) return;
  if (node == nullptr) {
    driver.RespondWithStatus(CQXWebDriver::NoSuchElement, CQXString());
    return;
  }
  driver.RespondWithBool(state(node));
}

// Sends one JSON object with two integer members. The page source rounds its bounds instead, so
// its numbers need not equal these for the same box.
void RespondIntegerPair(CQXWebDriver& driver, const char* first, float firstValue, const char* second,
                        float secondValue) {
  rapidjson::Document value(rapidjson::kObjectType);
  CQXRapidJSONUtility::AddMember(&value, CQXString(first), QxTruncateToInt32(firstValue));
  CQXRapidJSONUtility::AddMember(&value, CQXString(second), QxTruncateToInt32(secondValue));
  driver.RespondWithJsonValue(value);
}

}  // namespace

CQXString CQXWebDriver::GetHandle(const CQXSceneNode* node) {
  return CQXString(std::to_string(node->GetSequenceNumber()));
}

CQXWebDriver::ElementLookup CQXWebDriver::GetElement(const CQXString& handle) {
  const std::string& digits = handle.GetStdString();
  // Text that is not a number counts as a handle that names nothing, not as a refusal: "abc" ends
  // in the caller's own status, with no reply sent here.
  if (!IsHandleDigits(digits)) return {};
  uint64_t wanted = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), wanted);
  // With only digits left, this catches numbers beyond 64 bits: 18446744073709551615 still parses,
  // while 18446744073709551616 is refused with status 9. Leading zeros do no harm, so "007" finds
  // node 7.
  if (error != std::errc() || end != digits.data() + digits.size()) {
    QX_LOG(kWebDriverElementsTag, CQXLogSeverity::Debug, "GetNodeFromAddressString ToValue Error");
    RespondWithStatus(UnknownCommand, CQXString("GetElement: node handle is not a number"));
    return {nullptr, true};
  }
  const CQXSceneManager* manager = CQXSceneManager::GetApplicationManager();
  if (manager == nullptr) return {};
  // Scenes are searched in staged order and the first match wins. A node outside these draw trees
  // is not found, even if it still exists.
  for (CQXSceneNode* root : manager->GetStagedScenes()) {
    if (CQXSceneNode* node = FindInDrawTree(wanted, root)) return {node, false};
  }
  return {};
}

// Goes by the parent's name alone; a null node or one without a parent gives false. SendKeys uses
// it to post keys with no target view when the handle names a scene root.
bool CQXWebDriver::IsStagedSceneRoot(const CQXSceneNode* node) {
  const CQXSceneNode* parent = node != nullptr ? node->GetParent() : nullptr;
  return parent != nullptr && parent->GetName() == CQXString("LogicalRoot");
}

// Depth first, testing a node before its draw children, so the cost grows with the size of the
// tree when nothing matches.
CQXSceneNode* CQXWebDriver::FindInDrawTree(uint64_t sequenceNumber, CQXSceneNode* root) {
  if (root->GetSequenceNumber() == sequenceNumber) return root;
  const size_t count = root->GetDrawChildCount();
  for (size_t i = 0; i < count; ++i) {
    if (CQXSceneNode* node = FindInDrawTree(sequenceNumber, root->GetDrawChild(static_cast<int32_t>(i)))) return node;
  }
  return nullptr;
}

void CQXWebDriver::Clear(const ElementArguments& args) {
  CQXSceneNode* node = nullptr;
  if (!ResolveSingleElement(*this, args, "Clear: invalid argument set, expected only node address.", &node)) return;
  // A node that is no scene view gets the same status 7 as a missing one; status 9 below is for
  // views that ClearNode turns down.
  if (node == nullptr || QxRuntimeCast<CQXSceneView>(node) == nullptr) {
    RespondWithStatus(NoSuchElement, CQXString());
    return;
  }
  if (!ClearNode(node)) {
    RespondWithStatus(UnknownCommand, CQXString("Clear: this function cannot be called on this object type."));
    return;
  }
  RespondSuccess();
}

void CQXWebDriver::GetText(const ElementArguments& args) {
  CQXSceneNode* node = nullptr;
  if (!ResolveSingleElement(*this, args, "GetText: Node address missing.", &node)) return;
  if (node == nullptr) {
    RespondWithStatus(StaleElementReference, CQXString());
    return;
  }
  RespondWithString(GetNodeText(node));
}

void CQXWebDriver::RespondElementDisplayed(const ElementArguments& args) {
  // The lambda captures nothing, so it converts to the plain function pointer that
  // RespondElementState takes.
  RespondElementState(
      *this, args,
      "RespondElementDisplayed: Incorrect number of arguments. Expecting a single argument " "representing the element.",
      [](CQXSceneNode* node) { return QxIsNodeDisplayed(node); });
}

void CQXWebDriver::RespondElementEnabled(const ElementArguments& args) {
  RespondElementState(
      *this, args,
      "RespondElementEnabled: Incorrect number of arguments. Expecting a single argument for the " "element.",
      &CQXWebDriver::IsNodeEnabled);
}

void CQXWebDriver::RespondElementSelected(const ElementArguments& args) {
  RespondElementState(
      *this, args,
      "RespondElementSelected: Incorrect number of arguments. Expecting a single argument for the " "element.",
      &CQXWebDriver::IsNodeSelected);
}

void CQXWebDriver::RespondElementLocation(const ElementArguments& args) {
  CQXAABB box;
  if (!ResolveElementScreenBox(*this, args, &box)) return;
  // The location is the minimum corner of the screen box, the same box whose extent
  // RespondElementSize reports.
  RespondIntegerPair(*this, "x", box.GetMin().x, "y", box.GetMin().y);
}

void CQXWebDriver::RespondElementSize(const ElementArguments& args) {
  CQXAABB box;
  if (!ResolveElementScreenBox(*this, args, &box)) return;
  RespondIntegerPair(*this, "width", box.GetWidth(), "height", box.GetHeight());
}

void CQXWebDriver::RespondGetAttribute(const ElementArguments& args) {
  if (args.size() != 2) {
    RespondWithStatus(UnknownCommand, CQXString("RespondGetAttribute: missing arguments. 2 arguments expected."));
    return;
  }
  // Calls GetElement directly, as ResolveSingleElement accepts only a single argument and this
  // command also carries the attribute name.
  const ElementLookup lookup = GetElement(args[0]);
  if (lookup.refused) return;
  if (lookup.node == nullptr) {
    RespondWithStatus(StaleElementReference, CQXString());
    return;
  }
  AttributeValue value;
  // An attribute that is reported as found but holds no value is answered as unknown too, so None
  // never reaches the switch.
  if (!GetAttributeValue(lookup.node, args[1], &value) || value.kind == AttributeValue::None) {
    RespondWithStatus(InvalidSelector, CQXString("RespondGetAttribute: Unknown attribute."));
    return;
  }
  switch (value.kind) {
    case AttributeValue::Bool:
      RespondWithBool(value.boolean);
      break;
    case AttributeValue::Float:
      RespondWithNumber(value.number);
      break;
    // Kinds other than Bool and Float are sent from the text member, so a new kind needs its own
    // case unless it fills text.
    default:
      RespondWithString(value.text);
      break;
  }
}
