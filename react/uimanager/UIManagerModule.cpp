#include "uimanager/UIManagerModule.h"

#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "profiler/QxProfiler.h"
#include "views/ShadowTree.h"

namespace qx::react {

namespace {

constexpr const char* kUIManagerModuleTag = "UIManagerModule";
constexpr uint32_t kUIManagerBlockColour = 0xFF5E3643;

void UIManagerLog(const char* message) { QxLog("", "", 0, kUIManagerModuleTag, CQXLogSeverity::Debug, "%s", message); }

std::vector<uint64_t> UIManagerTags(const std::vector<unsigned long long>& values) {
  return std::vector<uint64_t>(values.begin(), values.end());
}

// A list that is present and holds something.
bool UIManagerHasEntries(const UIManagerModule::Indices& list) { return list.has_value() && !list->empty(); }

}  // namespace

std::string UIManagerModule::ViewModuleRegistry::ToRegistrationName(const std::string& eventName) {
  if (eventName.compare(0, 3, "top") == 0) return "on" + eventName.substr(3);
  return eventName;
}

const std::vector<std::string>& UIManagerModule::ViewModuleRegistry::GetCommonEvents() {
  static const std::vector<std::string> s_events = {"topTouchCancel", "topTouchEnd", "topTouchMove",
                                                    "topTouchStart",  "topFocus",    "topBlur"};
  return s_events;
}

void UIManagerModule::ViewModuleRegistry::Add(const std::string& reactClassName, const CQXString& shadowClassName,
                                              qx::dyn::Value nativeProps, const std::vector<std::string>& directEvents,
                                              const std::string& managerName, qx::dyn::Value constants) {
  qx::dyn::Value eventTypes = qx::dyn::Value::makeObject();
  for (const std::vector<std::string>* names : {&GetCommonEvents(), &directEvents}) {
    for (const std::string& name : *names) {
      eventTypes.insert(name, qx::dyn::Value::makeObject({{"registrationName", ToRegistrationName(name)}}));
    }
  }
  qx::dyn::Value configuration = qx::dyn::Value::makeObject();
  configuration.insert("directEventTypes", std::move(eventTypes));
  configuration.insert("NativeProps", std::move(nativeProps));
  configuration.insert("Manager", managerName);
  configuration.insert("Constants", std::move(constants));
  m_viewConfigurations[reactClassName] = std::move(configuration);
  // The first class registered under a name stays; only the description follows the last one.
  m_shadowClassNames.emplace(CQXString(reactClassName.c_str()), shadowClassName);
}

UIManagerModule::UIManagerModule(ViewModuleRegistry* registry) : m_registry(registry) {}

UIManagerModule::~UIManagerModule() { DisconnectAll(); }

const std::string& UIManagerModule::GetStaticName() {
  static const std::string NAME = "UIManager";
  return NAME;
}

void UIManagerModule::SetShadowTree(ShadowTree* tree) {
  m_tree = tree;
  auto names = m_registry->GetShadowClassNames();
  m_tree->SetShadowClassNames(std::move(names));
}

void UIManagerModule::createView(unsigned long long tag, CQXString reactClassName, unsigned long long rootTag,
                                 qx::dyn::Value props) {
  QX_PROFILER_BLOCK_COLOURED("Creating Component", kUIManagerBlockColour);
  QxLog("", "", 0, kUIManagerModuleTag, CQXLogSeverity::Debug, "createView: %llu, %s, %llu", tag,
        reactClassName.GetCString(), rootTag);
  m_tree->CreateView(tag, reactClassName, rootTag, std::move(props));
}

void UIManagerModule::manageChildren(unsigned long long tag, Indices moveFrom, Indices moveTo, Indices addTags,
                                     Indices addAt, Indices removeAt) {
  QX_PROFILER_BLOCK_COLOURED("Managing Children", kUIManagerBlockColour);
  UIManagerLog("manageChildren");
  // Moves, then additions, then removals, each on the indices as JavaScript sent them.
  if (UIManagerHasEntries(moveFrom) && UIManagerHasEntries(moveTo)) {
    m_tree->MoveChildren(tag, UIManagerTags(*moveFrom), UIManagerTags(*moveTo));
  }
  if (UIManagerHasEntries(addTags) && UIManagerHasEntries(addAt)) {
    m_tree->AddChildren(tag, UIManagerTags(*addTags), UIManagerTags(*addAt));
  }
  if (UIManagerHasEntries(removeAt)) m_tree->RemoveShadowViewChildrenFromIndex(tag, UIManagerTags(*removeAt));
}

void UIManagerModule::removeRootView() { UIManagerLog("removeRootView"); }

void UIManagerModule::removeSubviewsFromContainerWithID() { UIManagerLog("removeSubviewsFromContainerWithID"); }

void UIManagerModule::replaceExistingNonRootView() { UIManagerLog("replaceExistingNonRootView"); }

void UIManagerModule::setChildren(unsigned long long tag, std::vector<unsigned long long> childTags) {
  QX_PROFILER_BLOCK_COLOURED("Setting Children", kUIManagerBlockColour);
  m_tree->SetChildren(tag, UIManagerTags(childTags));
}

void UIManagerModule::updateView(unsigned long long tag, CQXString reactClassName, qx::dyn::Value props) {
  QX_PROFILER_BLOCK_COLOURED("Updating Component", kUIManagerBlockColour);
  if (props.isNull()) props = qx::dyn::Value::makeObject();
  m_tree->UpdateView(tag, reactClassName, props);
}

}  // namespace qx::react
