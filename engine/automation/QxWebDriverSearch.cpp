// The automation server's element searches: by test id, name or class, within a scope or over
// every staged scene, narrowed by attribute filters of the form [@attribute='text'].

#include <rapidjson/document.h>

#include <cmath>
#include <string>

#include "automation/QxWebDriver.h"
#include "foundation/json/QxRapidJSONUtility.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/manager/QxScenePickIndex.h"
#include "scene/node/QxSceneNode.h"

namespace {

using SearchArguments = std::vector<CQXString>;

// The search of a search command named command: the nodes found, filtered by the source-tree
// filter and the search text's own. False when the command has ended with its error reply (or the
// refused scope's).
bool SearchForCommand(CQXWebDriver& driver, const SearchArguments& args, CQXWebDriver::Strategy strategy,
                      const std::string& command, std::vector<CQXSceneNode*>* nodes) {
  // The two arguments are the search text and the scope. Any other count is answered here, which
  // keeps the indexing of args below in range.
  if (args.size() != 2) {
    driver.RespondWithStatus(CQXWebDriver::UnknownCommand,
                             CQXString(command + ": invalid number of arguments. 2 arguments required."));
    return false;
  }
  CQXString value, name, text;
  // The parser splits the search text into the value handed to FindElements and the name and text
  // of its filter. Text without brackets parses as a plain value, and its empty filter then lets
  // all nodes through.
  if (CQXWebDriver::ParseAttributeFilter(args[0], &value, &name, &text) != CQXWebDriver::Success) {
    driver.RespondWithStatus(
        CQXWebDriver::InvalidSelector,
        CQXString(command + ": Attribute filter should have following format: " "[@attributeType='attributeValue']"));
    return false;
  }
  bool refused = false;
  *nodes = driver.FindElements(strategy, value, args[1], &refused);
  // An empty list alone would look like a search without matches. The flag keeps a refused scope
  // apart, so that it does not go on to the NoSuchElement reply below.
  if (refused) return false;
  // Both filters must accept a node, and an unset source-tree filter has an empty name and removes
  // nothing. An empty list passes before the attribute name is checked, so a search that found
  // nothing ends in NoSuchElement even when the name is unknown.
  if (CQXWebDriver::FilterByAttribute(*nodes, driver.GetSourceTreeFilterName(), driver.GetSourceTreeFilterValue()) !=
          CQXWebDriver::Success ||
      CQXWebDriver::FilterByAttribute(*nodes, name, text) != CQXWebDriver::Success) {
    driver.RespondWithStatus(CQXWebDriver::InvalidSelector, CQXString(command + ": Unknown attribute"));
    return false;
  }
  // A true result therefore promises at least one node, which RespondGetElementByStrategy relies
  // on when it takes the front of the list.
  if (nodes->empty()) {
    driver.RespondWithStatus(CQXWebDriver::NoSuchElement, CQXString());
    return false;
  }
  return true;
}

// {"ELEMENT":"<handle>"}
rapidjson::Value ElementObject(const CQXSceneNode* node, rapidjson::Document::AllocatorType& allocator) {
  const std::string handle = CQXWebDriver::GetHandle(node).GetStdString();
  rapidjson::Value element(rapidjson::kObjectType);
  // The key is a literal that RapidJSON only refers to, while the handle lives in a local string
  // and has to be copied into the allocator's memory before this function returns.
  element.AddMember("ELEMENT",
                    rapidjson::Value(handle.c_str(), static_cast<rapidjson::SizeType>(handle.size()), allocator),
                    allocator);
  return element;
}

}  // namespace

// Splits a search such as ok[@visible='true'] into the value ok, the name visible and the text
// true. Without both brackets the whole text is the value, and name and text stay empty. The
// outputs are set before the checks, so after InvalidSelector they hold the whole text and two
// empty strings.
int32_t CQXWebDriver::ParseAttributeFilter(const CQXString& search, CQXString* value, CQXString* name,
                                           CQXString* text) {
  const std::string& whole = search.GetStdString();
  *value = search;
  *name = CQXString();
  *text = CQXString();
  const size_t open = whole.find('[');
  if (open == std::string::npos || whole.find(']') == std::string::npos) return Success;
  const size_t at = whole.rfind('@');
  const size_t equals = whole.find('=');
  if (at == std::string::npos || equals == std::string::npos) return InvalidSelector;
  const size_t firstQuote = whole.find('\'');
  const size_t lastQuote = whole.rfind('\'');
  // Equal positions cover two cases at once: no quote at all, where both searches return npos, and
  // a single quote that is never closed.
  if (firstQuote == lastQuote) return InvalidSelector;
  *value = CQXString(whole.substr(0, open));
  // An "=" before the last "@" leaves no name, which no attribute has.
  *name = CQXString(equals > at ? whole.substr(at + 1, equals - at - 1) : std::string());
  *text = CQXString(whole.substr(firstQuote + 1, lastQuote - firstQuote - 1));
  return Success;
}

// An empty name or text means no condition and matches each node. Otherwise the kind of the
// attribute's value decides how the text is read: as it stands, as a boolean or as a number.
bool CQXWebDriver::MatchesAttribute(CQXSceneNode* node, const CQXString& name, const CQXString& text) {
  if (name.IsEmpty() || text.IsEmpty()) return true;
  AttributeValue value;
  if (!GetAttributeValue(node, name, &value)) return false;
  switch (value.kind) {
    case AttributeValue::Text:
      return value.text.GetStdString() == text.GetStdString();
    case AttributeValue::Bool:
      return value.boolean == text.ToBool();
    case AttributeValue::Float:
      // Numbers are compared to three decimals by cutting off the rest. The text 0.5004 gives
      // 500.4 and is cut to 500, so it matches an attribute value of 0.5.
      return std::trunc(text.ToFloat() * 1000.0f) == std::trunc(value.number * 1000.0f);
    case AttributeValue::None:
      break;
  }
  return false;
}

// Filters the list in place and keeps the order of the remaining nodes. The name is checked before
// the first node is removed, so InvalidSelector leaves the list as it was.
int32_t CQXWebDriver::FilterByAttribute(std::vector<CQXSceneNode*>& nodes, const CQXString& name,
                                        const CQXString& text) {
  if (nodes.empty() || name.IsEmpty() || text.IsEmpty()) return Success;
  if (!CheckAttributeName(name)) return InvalidSelector;
  // A filter on hittability picks once per node; nothing changes the tree meanwhile.
  const CQXScenePickIndex pickIndex;
  std::erase_if(nodes, [&](CQXSceneNode* node) { return !MatchesAttribute(node, name, text); });
  return Success;
}

std::vector<CQXSceneNode*> CQXWebDriver::FindElements(Strategy strategy, const CQXString& value, const CQXString& scope,
                                                      bool* refused) {
  *refused = false;
  const ElementLookup lookup = GetElement(scope);
  if (lookup.refused) {
    *refused = true;
    return {};
  }
  // A scope that resolves to a node limits the search to that subtree. No node and no refusal
  // means that the staged scenes are searched one after another, with results in the order of the
  // scenes.
  if (lookup.node != nullptr) return FindElementsInSubtree(strategy, value, lookup.node);
  std::vector<CQXSceneNode*> found;
  const CQXSceneManager* manager = CQXSceneManager::GetApplicationManager();
  // Without a manager the result is empty but not refused, so the command is answered with
  // NoSuchElement.
  if (manager == nullptr) return found;
  for (CQXSceneNode* root : manager->GetStagedScenes()) {
    const std::vector<CQXSceneNode*> part = FindElementsInSubtree(strategy, value, root);
    found.insert(found.end(), part.begin(), part.end());
  }
  return found;
}

std::vector<CQXSceneNode*> CQXWebDriver::FindElementsInSubtree(Strategy strategy, const CQXString& value,
                                                               CQXSceneNode* root) {
  std::vector<CQXSceneNode*> found;
  switch (strategy) {
    case ById: {
      // A value such as 42 is looked up twice, first as test id text and then as a node number.
      // The test id matches stand first, and a command that wants one element takes the first.
      FindNodesByProperty(root, GetTestIdProperty(), value, found);
      bool error = false;
      const int32_t number = value.ToInt32(&error);
      // A value that does not convert to a number is no error. The search then rests on the test
      // id matches alone.
      if (!error) {
        const std::vector<CQXSceneNode*> byNumber = root->FindAllById(number);
        found.insert(found.end(), byNumber.begin(), byNumber.end());
      }
      break;
    }
    case ByName: {
      if (root->GetName().GetStdString() == value.GetStdString()) found.push_back(root);
      const std::vector<CQXSceneNode*> byName = root->FindAllByName(value);
      found.insert(found.end(), byName.begin(), byName.end());
      break;
    }
    case ByType:
      // An unknown type name leaves the list empty instead of failing the search.
      if (const CQXRuntimeTypeInfo* type = CQXRuntimeTypeInfo::FindByName(value)) found = root->FindAllByType(*type);
      break;
  }
  return found;
}

// Walks the subtree depth first, adding a node before its descendants and taking children in draw
// order, so the first match is the one nearest the start of that walk. Matches are appended, and
// entries already in out stay.
void CQXWebDriver::FindNodesByProperty(CQXSceneNode* root, const CQXString& property, const CQXString& value,
                                       std::vector<CQXSceneNode*>& out) {
  CQXString found;
  if (root->GetProperty(property, &found) && found.GetStdString() == value.GetStdString()) out.push_back(root);
  const size_t count = root->GetDrawChildCount();
  for (size_t i = 0; i < count; ++i) {
    if (CQXSceneNode* child = root->GetDrawChild(static_cast<int32_t>(i)))
      FindNodesByProperty(child, property, value, out);
  }
}

void CQXWebDriver::RespondGetElementByStrategy(const SearchArguments& args, Strategy strategy) {
  std::vector<CQXSceneNode*> nodes;
  if (!SearchForCommand(*this, args, strategy, "RespondGetElementByStrategy", &nodes)) return;
  // The document serves only as the owner of the allocator. It has to live until the reply is
  // sent, because the element's strings are stored in its memory.
  rapidjson::Document document;
  RespondWithJsonValue(ElementObject(nodes.front(), document.GetAllocator()));
}

void CQXWebDriver::RespondGetElementsByStrategy(const SearchArguments& args, Strategy strategy) {
  std::vector<CQXSceneNode*> nodes;
  if (!SearchForCommand(*this, args, strategy, "RespondGetElementsByStrategy", &nodes)) return;
  // The array and its elements share the document's allocator, so the elements can be moved into
  // the array without another copy.
  rapidjson::Document elements(rapidjson::kArrayType);
  for (const CQXSceneNode* node : nodes)
    elements.PushBack(ElementObject(node, elements.GetAllocator()), elements.GetAllocator());
  RespondWithJsonValue(elements);
}

void CQXWebDriver::SetSourceTreeFilter(const SearchArguments& args) {
  if (args.size() != 1) {
    RespondWithStatus(UnknownCommand, CQXString("SetSourceTreeFilter: expected 1 argument, received " +
                                                std::to_string(args.size()) + "."));
    return;
  }
  // An empty argument clears the filter, and later searches then skip that step.
  if (args[0].IsEmpty()) {
    m_filterName = CQXString();
    m_filterValue = CQXString();
    RespondSuccess();
    return;
  }
  CQXString value, name, text;
  if (ParseAttributeFilter(args[0], &value, &name, &text) != Success) {
    RespondWithStatus(
        InvalidSelector,
        CQXString(
            "SetSourceTreeFilter: Attribute filter should have following format: " "[@attributeType='attributeValue']"));
    return;
  }
  // Checking the name now keeps an unknown attribute out of the stored filter. Otherwise each
  // later search that found nodes would end with an error about a name its caller never sent.
  if (!CheckAttributeName(name)) {
    RespondWithStatus(InvalidSelector, CQXString("SetSourceTreeFilter: Unknown attribute"));
    return;
  }
  // The fields change only after the checks have passed, so a refused command leaves the earlier
  // filter in force. SearchForCommand reads them on each search.
  m_filterName = name;
  m_filterValue = text;
  RespondSuccess();
}
