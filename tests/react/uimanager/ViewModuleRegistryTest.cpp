// The view-module registry: handler names of events, the configuration each React class is
// described by, and which shadow class a name stays bound to.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/ReactComponent.h"
#include "dynamic/QxDynJson.h"
#include "shadow/ShadowView.h"
#include "uimanager/UIManagerModule.h"

namespace qxtest {

// A kind with events of both spellings (one of them also a common event), props, a manager and
// constants of its own.
class ViewModuleRegistryKind : public qx::react::ReactComponent {
  // The type name given here is what GetShadowClassNames reports for the class, whatever React
  // name it is registered under.
  QX_RTTI_CLASS(ViewModuleRegistryKind, QX_RTTI_INSTANTIABLE, qx::react::ReactComponent)

 public:
  // Appears unchanged as the NativeProps entry of the configuration.
  qx::dyn::Value GetNativeProps() override { return qx::dyn::Value::makeObject({{"title", "string"}}); }
  const std::string& GetManagerName() override {
    static const std::string NAME = "KindManager";
    return NAME;
  }
  qx::dyn::Value GetConstants() override { return qx::dyn::Value::makeObject({{"limit", 3}}); }

 private:
  // Each event announces itself to the component under its name. They are declared as onPress,
  // topFocus, onChanged, while the configuration lists onChanged before onPress and leaves
  // topFocus at its place among the common events.
  EventBase<0u> m_press{this, "onPress"};
  EventBase<0u> m_focus{this, "topFocus"};
  EventBase<0u> m_changed{this, "onChanged"};
};

namespace {

using Registry = qx::react::UIManagerModule::ViewModuleRegistry;

// The common events as JSON text, without the enclosing braces so that a test can append a kind's
// own events. The expectations compare text, so the order here must match GetCommonEvents.
constexpr const char* kViewModuleRegistryCommonEvents =
    R"("topTouchCancel":{"registrationName":"onTouchCancel"},"topTouchEnd":{"registrationName":"onTouchEnd"},)" R"("topTouchMove":{"registrationName":"onTouchMove"},"topTouchStart":{"registrationName":"onTouchStart"},)" R"("topFocus":{"registrationName":"onFocus"},"topBlur":{"registrationName":"onBlur"})";

// The rule is a plain, case-sensitive prefix match with no regard for word boundaries: "topics"
// loses "top" and becomes "onics", and "top" alone becomes "on". "to" is too short to match and
// "Top" differs in case, so both stay as they are.
TEST(ViewModuleRegistry, EventNamesStartingWithTopTakeOnInstead) {
  const struct {
    const char* event;
    const char* handler;
  } cases[] = {{"topTouchStart", "onTouchStart"},
               {"topFocus", "onFocus"},
               {"top", "on"},
               {"topics", "onics"},
               {"onPress", "onPress"},
               {"to", "to"},
               {"", ""},
               {"Top", "Top"}};
  for (const auto& c : cases) EXPECT_EQ(Registry::ToRegistrationName(c.event), c.handler) << c.event;
  // The order counts as well as the content, because the configurations list their events in it.
  EXPECT_EQ(Registry::GetCommonEvents(), (std::vector<std::string>{"topTouchCancel", "topTouchEnd", "topTouchMove",
                                                                   "topTouchStart", "topFocus", "topBlur"}));
}

// The kind declares three events beside the six common ones. topFocus is in both lists, so its
// configuration ends up with eight entries and not nine.
TEST(ViewModuleRegistry, AConfigurationDescribesTheKindsEventsPropsManagerAndConstants) {
  Registry registry;
  registry.AddViewModule<qx::react::ReactComponent>("RCTRawText");
  registry.AddViewModule<ViewModuleRegistryKind>("Kind");
  // A component that defines nothing still gets all four keys, with empty values.
  EXPECT_EQ(qx::dyn::toJson(registry.GetViewConfigurations().at("RCTRawText")),
            std::string(R"({"directEventTypes":{)") + kViewModuleRegistryCommonEvents +
                R"(},"NativeProps":{},"Manager":"","Constants":{}})");
  // The kind's own events follow the common ones in sorted order; a name in both lists keeps its
  // place.
  EXPECT_EQ(
      qx::dyn::toJson(registry.GetViewConfigurations().at("Kind")),
      std::string(R"({"directEventTypes":{)") + kViewModuleRegistryCommonEvents +
          R"(,"onChanged":{"registrationName":"onChanged"},"onPress":{"registrationName":"onPress"}},)" R"("NativeProps":{"title":"string"},"Manager":"KindManager","Constants":{"limit":3}})");
  // The values are the C++ class names, not the React names used as keys.
  EXPECT_EQ(registry.GetShadowClassNames(),
            (std::map<CQXString, CQXString>{{"RCTRawText", "ReactComponent"}, {"Kind", "ViewModuleRegistryKind"}}));
}

// The whole text is compared, key order included, so an event or property added to the shadow view
// has to be added here too.
TEST(ViewModuleRegistry, RCTViewIsDescribedByTheShadowView) {
  Registry registry;
  registry.AddViewModule<qx::react::ShadowView>("RCTView");
  EXPECT_EQ(
      qx::dyn::toJson(registry.GetViewConfigurations().at("RCTView")),
      std::string(R"({"directEventTypes":{)") + kViewModuleRegistryCommonEvents +
          R"(,"onLayout":{"registrationName":"onLayout"},)" R"("onTimelinesLoaded":{"registrationName":"onTimelinesLoaded"}},)" R"("NativeProps":{"opacity":"number","pointerEvents":"string","isTVSelectable":"boolean",)" R"("testID":"string","accessible":"boolean"},"Manager":"EmptyManager","Constants":{}})");
  EXPECT_EQ(registry.GetShadowClassNames(), (std::map<CQXString, CQXString>{{"RCTView", "ShadowView"}}));
}

// The two maps treat a repeated name differently. For "Kind" the configuration comes from the
// second call, so its manager is empty, while the shadow class stays the one from the first.
// "Alias" shows that one class may be registered under several names.
TEST(ViewModuleRegistry, ALaterRegistrationReplacesTheConfigurationButNotTheClass) {
  Registry registry;
  registry.AddViewModule<ViewModuleRegistryKind>("Kind");
  registry.AddViewModule<qx::react::ReactComponent>("Kind");
  registry.AddViewModule<ViewModuleRegistryKind>("Alias");
  EXPECT_EQ(registry.GetViewConfigurations().at("Kind")["Manager"], qx::dyn::Value(""));
  // Three registrations under two names leave two configurations.
  EXPECT_EQ(registry.GetViewConfigurations().size(), 2u);
  EXPECT_EQ(registry.GetShadowClassNames(),
            (std::map<CQXString, CQXString>{{"Kind", "ViewModuleRegistryKind"}, {"Alias", "ViewModuleRegistryKind"}}));
}

}  // namespace
}  // namespace qxtest
