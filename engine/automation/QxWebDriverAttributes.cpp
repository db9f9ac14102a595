// The element attributes the automation server reads and filters by, and the per-element rules
// they come from.

#include <string>
#include <string_view>
#include <unordered_map>

#include "automation/QxNodeDisplay.h"
#include "automation/QxWebDriver.h"
#include "automation/QxWebDriverGeometry.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "signal/time/QxTime.h"
#include "view/QxSceneView.h"
#include "view/button/QxAbstractButtonView.h"
#include "view/button/QxToggleButtonView.h"
#include "view/scroll/QxScrollingView.h"
#include "view/text/QxTextEditView.h"

namespace {

// Opacity at or below which an element counts as invisible, as picking has it.
constexpr float kWebDriverMinOpacity = 0.03f;
// The event-target bit of a node whose "interactive" property was "off": picking skips it.
constexpr uint8_t kWebDriverNotInteractiveBit = 0x20;

using AttributeReader = void (*)(CQXSceneNode& node, CQXWebDriver::AttributeValue& value);

// Writes only the kind and its matching field. The other fields keep the defaults that
// GetAttributeValue put there, so a caller has to look at kind before it reads a value.
void SetAttributeBool(CQXWebDriver::AttributeValue& value, bool boolean) {
  value.kind = CQXWebDriver::AttributeValue::Bool;
  value.boolean = boolean;
}

void SetAttributeFloat(CQXWebDriver::AttributeValue& value, float number) {
  value.kind = CQXWebDriver::AttributeValue::Float;
  value.number = number;
}

void SetAttributeText(CQXWebDriver::AttributeValue& value, const CQXString& text) {
  value.kind = CQXWebDriver::AttributeValue::Text;
  value.text = text;
}

// The attributes by their lower-case names.
const std::unordered_map<std::string_view, AttributeReader>& WebDriverAttributeTable() {
  using Value = CQXWebDriver::AttributeValue;
  // Built once, on the first call. The keys are views of string literals, which live as long as
  // the program, and the lambdas capture nothing, so they convert to plain function pointers. A
  // new key must be in lower case, because lookups lower the requested name first and would never
  // match a capital.
  static const std::unordered_map<std::string_view, AttributeReader> table = {
      {"classname", [](CQXSceneNode& n, Value& v) { SetAttributeText(v, n.GetTypedObject().typeInfo->GetName()); }},
      {"compositeopacity", [](CQXSceneNode& n, Value& v) { SetAttributeFloat(v, n.GetCompositeOpacity()); }},
      {"hasfocus",
       [](CQXSceneNode& n, Value& v) {
         // A node without a scene manager reads as false here, not as having no value.
         const CQXSceneManager* manager = n.GetSceneManager();
         SetAttributeBool(v, manager != nullptr && manager->GetFocusedView() == &n);
       }},
      {"hasopacity",
       [](CQXSceneNode& n, Value& v) { SetAttributeBool(v, n.GetCompositeOpacity() > kWebDriverMinOpacity); }},
      {"id", [](CQXSceneNode& n, Value& v) { SetAttributeText(v, CQXString(std::to_string(n.GetUniqueNumber()))); }},
      {"isdisplayed", [](CQXSceneNode& n, Value& v) { SetAttributeBool(v, QxIsNodeDisplayed(&n)); }},
      {"isenabled", [](CQXSceneNode& n, Value& v) { SetAttributeBool(v, CQXWebDriver::IsNodeEnabled(&n)); }},
      {"isfullydisplayed", [](CQXSceneNode& n, Value& v) { SetAttributeBool(v, QxIsNodeFullyDisplayed(&n)); }},
      {"ishittable", [](CQXSceneNode& n, Value& v) { SetAttributeBool(v, CQXWebDriver::IsNodeHittable(&n)); }},
      {"ishorizontalscrolling",
       [](CQXSceneNode& n, Value& v) {
         // Reports whether the horizontal axis may scroll, not whether it is moving now; a node of
         // another type gives false.
         const CQXScrollingView* view = QxRuntimeCast<CQXScrollingView>(&n);
         SetAttributeBool(v, view != nullptr && view->IsHorizontalScrollEnabled());
       }},
      {"isscrolling", [](CQXSceneNode& n, Value& v) { SetAttributeBool(v, CQXWebDriver::IsNodeScrolling(&n)); }},
      {"isselected", [](CQXSceneNode& n, Value& v) { SetAttributeBool(v, CQXWebDriver::IsNodeSelected(&n)); }},
      {"localopacity", [](CQXSceneNode& n, Value& v) { SetAttributeFloat(v, n.GetOpacity()); }},
      {"name", [](CQXSceneNode& n, Value& v) { SetAttributeText(v, n.GetName()); }},
      {"rntestid",
       [](CQXSceneNode& n, Value& v) {
         // Without the property nothing is set, so the kind stays None and the element has no such
         // value, unlike one whose test id is present but empty.
         CQXString testId;
         if (n.GetProperty(CQXWebDriver::GetTestIdProperty(), &testId)) SetAttributeText(v, testId);
       }},
      {"text", [](CQXSceneNode& n, Value& v) { SetAttributeText(v, CQXWebDriver::GetNodeText(&n)); }},
      {"visibilityflag", [](CQXSceneNode& n, Value& v) { SetAttributeBool(v, n.IsCompositeVisible()); }},
  };
  return table;
}

// Changes the ASCII letters A to Z alone, whatever the locale, and leaves the bytes of multi-byte
// characters as they are: "IsEnabled" becomes "isenabled".
std::string AsciiLowerName(const CQXString& name) {
  std::string lower = name.GetStdString();
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The opacity has to be above the limit: a text at exactly 0.03 counts as hidden.
bool IsShownTextNode(CQXSceneNode& node) {
  return QxRuntimeCast<CQXTextSceneNode>(&node) != nullptr && node.IsCompositeVisible() &&
         node.GetCompositeOpacity() > kWebDriverMinOpacity;
}

}  // namespace

const CQXString& CQXWebDriver::GetTestIdProperty() {
  static const CQXString key("react-native-test-id");
  return key;
}

// The result tells whether the name is known, not whether a value was found: "rntestid" on a node
// without that property returns true and leaves the kind None.
bool CQXWebDriver::GetAttributeValue(CQXSceneNode* node, const CQXString& name, AttributeValue* value) {
  const auto& table = WebDriverAttributeTable();
  const auto reader = table.find(AsciiLowerName(name));
  if (reader == table.end()) return false;
  if (node != nullptr && value != nullptr) {
    *value = AttributeValue();
    // The value was reset just before, because a reader may set nothing and a reused value would
    // then show the previous attribute.
    reader->second(*node, *value);
  }
  return true;
}

bool CQXWebDriver::CheckAttributeName(const CQXString& name) { return GetAttributeValue(nullptr, name, nullptr); }

// Any single objection disables the node, and a type that lacks a given check passes it. The node
// must not be null, since its event flags are read at the end.
bool CQXWebDriver::IsNodeEnabled(CQXSceneNode* node) {
  // This flag is global: while it is set, every element reads as disabled.
  if ((QxGetFrameworkTime().GetUpdateFlags() & CQXTime::BlocksInputFlag) != 0) return false;
  if (CQXSceneView* view = QxRuntimeCast<CQXSceneView>(node)) {
    if (!static_cast<CQXEventHandler&>(*view).IsEnabled()) return false;
  }
  if (const CQXAbstractButtonView* button = QxRuntimeCast<CQXAbstractButtonView>(node)) {
    if (!button->IsEnabled()) return false;
  }
  // Only this bit counts: flags 0x21 give disabled, 0x1F enabled.
  return (node->GetEventFlags() & kWebDriverNotInteractiveBit) == 0;
}

bool CQXWebDriver::IsNodeHittable(CQXSceneNode* node) {
  // The hit test runs only for a node that has a valid box, is enabled and is displayed.
  if (!node->GetLocalBoundingBox().IsValid() || !IsNodeEnabled(node) || !QxIsNodeDisplayed(node)) return false;
  return QxWebDriverIsHitAtTapPoint(node);
}

bool CQXWebDriver::IsNodeSelected(CQXSceneNode* node) {
  const CQXToggleButtonView* toggle = QxRuntimeCast<CQXToggleButtonView>(node);
  return toggle != nullptr && toggle->IsChecked();
}

// One active axis is enough.
bool CQXWebDriver::IsNodeScrolling(CQXSceneNode* node) {
  const CQXScrollingView* view = QxRuntimeCast<CQXScrollingView>(node);
  return view != nullptr && (view->IsVerticalControllerActive() || view->IsHorizontalControllerActive());
}

// A text node returns its own text even when hidden. Otherwise the first shown text among the
// direct draw children is taken, even if it is empty; deeper descendants are not searched.
CQXString CQXWebDriver::GetNodeText(CQXSceneNode* node) {
  if (const CQXTextSceneNode* text = QxRuntimeCast<CQXTextSceneNode>(node)) return text->GetText();
  for (size_t i = 0; i < node->GetDrawChildCount(); ++i) {
    CQXSceneNode* child = node->GetDrawChild(static_cast<int32_t>(i));
    if (child != nullptr && IsShownTextNode(*child)) return QxRuntimeCast<CQXTextSceneNode>(child)->GetText();
  }
  return CQXString();
}

// True means the node counts as cleared. A toggle that is unchecked or disabled is left alone and
// falls through to the last test.
bool CQXWebDriver::ClearNode(CQXSceneNode* node) {
  if (CQXTextEditView* edit = QxRuntimeCast<CQXTextEditView>(node)) {
    edit->Clear();
    return true;
  }
  if (CQXToggleButtonView* toggle = QxRuntimeCast<CQXToggleButtonView>(node);
      toggle != nullptr && toggle->IsChecked() && toggle->IsEnabled()) {
    // Programmatic: the toggle notifications stay silent.
    toggle->ToggleOff(true);
    return true;
  }
  // A staged scene's root is accepted although nothing in it changes; other nodes give false.
  return IsStagedSceneRoot(node);
}
