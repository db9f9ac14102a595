#include "uimanager/UIManagerModule.h"

#include "views/ShadowTree.h"

namespace qx::react {

// SKELETON: everything below is a placeholder.
std::string UIManagerModule::ViewModuleRegistry::ToRegistrationName(const std::string& eventName) { return eventName; }

const std::vector<std::string>& UIManagerModule::ViewModuleRegistry::GetCommonEvents() {
  static const std::vector<std::string> events;
  return events;
}

void UIManagerModule::ViewModuleRegistry::Add(const std::string& reactClassName, const CQXString& shadowClassName,
                                              qx::dyn::Value /*nativeProps*/,
                                              const std::vector<std::string>& /*directEvents*/,
                                              const std::string& /*managerName*/, qx::dyn::Value /*constants*/) {
  m_viewConfigurations[reactClassName] = qx::dyn::Value::makeObject();
  m_shadowClassNames.emplace(CQXString(reactClassName), shadowClassName);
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
  m_tree->CreateView(tag, reactClassName, rootTag, std::move(props));
}
void UIManagerModule::manageChildren(unsigned long long, Indices, Indices, Indices, Indices, Indices) {}
void UIManagerModule::removeRootView() {}
void UIManagerModule::removeSubviewsFromContainerWithID() {}
void UIManagerModule::replaceExistingNonRootView() {}
void UIManagerModule::setChildren(unsigned long long tag, std::vector<unsigned long long> childTags) {
  m_tree->SetChildren(tag, std::vector<uint64_t>(childTags.begin(), childTags.end()));
}
void UIManagerModule::updateView(unsigned long long tag, CQXString reactClassName, qx::dyn::Value props) {
  m_tree->UpdateView(tag, reactClassName, props);
}

}  // namespace qx::react
