#pragma once
// The "UIManager" module: the JavaScript renderer's commands that build and change the native view
// tree (create a view for a tag, update its props, give a container its children, move, insert
// and remove children), each forwarded to the bridge's shadow tree, which creates and edits the
// shadow nodes and through them the engine views. The module keeps no tree of its own and never
// lays out: the bridge lays the tree out once after each batch of calls. It also measures views,
// moves the focus by tag, routes view-manager commands to the module that manages a view's kind,
// configures layout animations and publishes the view configurations as its constants.
//
// ViewModuleRegistry describes every React view class to JavaScript (its view configuration) and
// binds it to the shadow node class that implements it; the bridge fills it before it starts.
//
// Threads: main thread (the framework delivers the calls there); the registry is only read once
// the bridge runs.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "animated/AnimatedPropsTarget.h"
#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "modules/core/NativeModule.h"
#include "signal/signal/QxSignalHandler.h"

namespace qx::react {

class ShadowTree;

class UIManagerModule : public NativeModule<UIManagerModule>, public CQXSignalHandler, public AnimatedPropsTarget {
 public:
  class ViewModuleRegistry {
   public:
    // Describes T under reactClassName: the last registration's configuration wins, the first
    // registration's class stays.
    template <class T>
    void AddViewModule(const std::string& reactClassName);

    const std::map<std::string, qx::dyn::Value>& GetViewConfigurations() const { return m_viewConfigurations; }
    const std::map<CQXString, CQXString>& GetShadowClassNames() const { return m_shadowClassNames; }

    // "topTouchStart" -> "onTouchStart"; names not starting with "top" stay.
    static std::string ToRegistrationName(const std::string& eventName);
    // The six events every component has, in order.
    static const std::vector<std::string>& GetCommonEvents();

   private:
    void Add(const std::string& reactClassName, const CQXString& shadowClassName, qx::dyn::Value nativeProps,
             const std::vector<std::string>& directEvents, const std::string& managerName, qx::dyn::Value constants);

    std::map<std::string, qx::dyn::Value> m_viewConfigurations;
    std::map<CQXString, CQXString> m_shadowClassNames;
  };

  explicit UIManagerModule(ViewModuleRegistry* registry);
  ~UIManagerModule() override;

  static const std::string& GetStaticName();

  // Stores the tree and gives it a copy of the registry's class names.
  void SetShadowTree(ShadowTree* tree);
  ShadowTree* GetShadowTree() const { return m_tree; }
  // Animated props: the shadow view under viewTag takes them as a props update; without a tree or
  // such a view, nothing happens.
  void UpdateViewProps(uint64_t viewTag, const qx::dyn::Value& props) override;

  using Indices = std::optional<std::vector<unsigned long long>>;
  using Callback = NativeModuleBase::Callback;

  // JavaScript's methods, in method-id order. Those without parameters only log their name.
  // A copy of the view configuration registered under name, or null.
  virtual qx::dyn::Value getConstantsForViewManager(std::string name);
  virtual void createView(unsigned long long tag, CQXString reactClassName, unsigned long long rootTag,
                          qx::dyn::Value props);
  virtual void removeSubviewsFromContainerWithID();
  virtual void replaceExistingNonRootView();
  // Answers x and y of the view's own box, its width and height, and its origin in the root view's
  // space; never answers for a tag without engine view.
  virtual void measure(Callback callback, unsigned long long tag);
  virtual void measureInWindow();
  virtual void measureLayout();
  virtual void measureLayoutRelativeToParent();
  virtual void findSubviewIn();
  virtual void setJSResponder();
  virtual void clearJSResponder();
  // Runs method commandId of the module that manages the tag's view kind with the tag followed by
  // args (an array), at once; every failure is logged at ERROR and ends the call.
  virtual void dispatchViewManagerCommand(unsigned long long tag, unsigned long long commandId, qx::dyn::Value args);
  virtual void showPopupMenu();
  virtual void setLayoutAnimationEnabledExperimental();
  // The whole argument array: its first element configures the layout animations of every later
  // change; the callbacks after it are never called.
  virtual void configureNextLayoutAnimation(const qx::dyn::Value& arguments);
  virtual void sendAccessibilityEvent();
  virtual void takeSnapshot();
  virtual void removeRootView();
  virtual void updateView(unsigned long long tag, CQXString reactClassName, qx::dyn::Value props);
  virtual void focus(unsigned long long tag);
  virtual void blur(unsigned long long tag);
  virtual void manageChildren(unsigned long long tag, Indices moveFrom, Indices moveTo, Indices addTags, Indices addAt,
                              Indices removeAt);
  virtual void setChildren(unsigned long long tag, std::vector<unsigned long long> childTags);

  // The fixed constants; "Dimensions" is the logical screen JavaScript lays out on.
  qx::dyn::Value GetAndroidLazyViewManagersEnabled() const;
  QX_REACT_CONSTANT(UIManagerModule, "AndroidLazyViewManagersEnabled", GetAndroidLazyViewManagersEnabled);
  qx::dyn::Value GetDimensions() const;
  QX_REACT_CONSTANT(UIManagerModule, "Dimensions", GetDimensions);
  qx::dyn::Value GetViewConfig() const;
  QX_REACT_CONSTANT(UIManagerModule, "viewConfig", GetViewConfig);
  qx::dyn::Value GetCustomBubblingEventTypes() const;
  QX_REACT_CONSTANT(UIManagerModule, "customBubblingEventTypes", GetCustomBubblingEventTypes);

 protected:
  // The fixed constants, "directEventTypes" and every registered view configuration under its
  // React class name; an entry already there is kept.
  std::map<std::string, qx::dyn::Value> BuildConstants() override;

 private:
  ViewModuleRegistry* m_registry;
  ShadowTree* m_tree = nullptr;
};

template <class T>
void UIManagerModule::ViewModuleRegistry::AddViewModule(const std::string& reactClassName) {
  // A node that is never initialised: it only answers for its kind.
  T kind;
  Add(reactClassName, CQXString(T::GetClassTypeInfo().GetName()), kind.GetNativeProps(), kind.GetDirectEvents(),
      kind.GetManagerName(), kind.GetConstants());
}

}  // namespace qx::react
