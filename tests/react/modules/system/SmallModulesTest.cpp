// The modules that carry only their name and, for two of them, constants describing the device
// ("FormFactor", asked of a device-type bridge the test makes) and the platform.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../core/NativeModuleTestSupport.h"
#include "app/QxVersion.h"
#include "appcontext/QxDeviceBridges.h"
#include "modules/system/SmallModules.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using Constants = std::map<std::string, Value>;

// Reports whatever number the test gives it. The cast is unchecked, so the table below can also
// try values the module has no form factor for.
class SmallModulesFixedDeviceType : public CQXDeviceTypeBridge {
 public:
  explicit SmallModulesFixedDeviceType(int32_t type) : m_type(type) {}
  DeviceType GetDeviceType(bool*) override { return static_cast<DeviceType>(m_type); }

 private:
  int32_t m_type;
};

// Initializes the module before asking for its constants. The bridge is local and gone on return,
// so callers may still read the module's exports but should not make it use its bridge afterwards.
template <class T>
Constants SmallModulesConstantsOf(T& module) {
  RecordingBridge bridge;
  module.Initialize(&bridge);
  return module.exportedConstants();
}

TEST(SmallModules, PlaceholdersExportNothingButTheirNames) {
  // Pairs the two ways to reach a module's name, the static function and an instance built by its
  // factory, with the one text both must give.
  struct Case {
    const std::string& (*staticName)();
    std::function<std::unique_ptr<NativeModuleBase>()> make;
    const char* name;
  };
  const Case cases[] = {
      {&qx::react::BlobModule::GetStaticName, qx::react::MakeModuleFactory<qx::react::BlobModule>(), "BlobModule"},
      {&qx::react::DeviceEventManagerModule::GetStaticName,
       qx::react::MakeModuleFactory<qx::react::DeviceEventManagerModule>(), "DeviceEventManager"},
      {&qx::react::EmptyManagerModule::GetStaticName, qx::react::MakeModuleFactory<qx::react::EmptyManagerModule>(),
       "EmptyManager"},
      {&qx::react::HeadlessJSTaskSupportModule::GetStaticName,
       qx::react::MakeModuleFactory<qx::react::HeadlessJSTaskSupportModule>(), "HeadlessJsTaskSupport"},
      {&qx::react::NativeEmitterModule::GetStaticName, qx::react::MakeModuleFactory<qx::react::NativeEmitterModule>(),
       "NativeEmitterModule"},
      {&qx::react::ScrollContentViewManagerModule::GetStaticName,
       qx::react::MakeModuleFactory<qx::react::ScrollContentViewManagerModule>(), "ScrollContentViewManager"},
  };
  // Declared outside the loop so that it outlives each module, which is created and destroyed
  // within a single round.
  RecordingBridge bridge;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.staticName(), c.name);
    // Compares addresses, not texts: the function must return a reference to one lasting string,
    // so that a caller may keep it.
    EXPECT_EQ(&c.staticName(), &c.staticName());
    std::unique_ptr<NativeModuleBase> module = c.make();
    module->Initialize(&bridge);
    EXPECT_EQ(module->moduleName(), c.name);
    EXPECT_TRUE(module->exportedMethods().empty());
    EXPECT_TRUE(module->exportedConstants().empty());
  }
  // These two are left out of the table because they do export constants, which the tests below
  // check; only their static names are covered here.
  EXPECT_EQ(qx::react::FormFactorModule::GetStaticName(), "FormFactor");
  EXPECT_EQ(qx::react::PlatformConstants::GetStaticName(), "PlatformConstants");
}

TEST(SmallModules, FormFactorFollowsTheDeviceType) {
  struct Case {
    int32_t type;
    const char* formFactor;
    bool tv, handset, tablet;
  };
  // The name and the three flags are separate answers. For type 3 the name is "Tablet" and only
  // the tablet flag is set, but for type 7 the name is "TV" although the TV flag is false, so code
  // that needs certainty cannot go by the name alone.
  const Case cases[] = {
      {4, "TV", true, false, false},       // TV
      {2, "Handset", false, true, false},  // handset
      {3, "Tablet", false, false, true},   // tablet
      {1, "TV", true, false, false},       // a desktop is named and tested as a TV
      {0, "TV", false, false, false},      // undetermined: named TV, but no test holds
      {5, "TV", false, false, false},      // undetermined
      {7, "TV", false, false, false},      // undetermined
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("device type " + std::to_string(c.type));
    // Must be declared before the module, which is given its address: locals are destroyed in
    // reverse order, so the bridge outlives its user.
    SmallModulesFixedDeviceType deviceType(c.type);
    qx::react::FormFactorModule module(&deviceType);
    EXPECT_TRUE(module.exportedMethods().empty());
    // The whole map is compared, so a constant added to the module fails here until it is listed,
    // just as a missing one does.
    EXPECT_EQ(SmallModulesConstantsOf(module), (Constants{{"formFactor", c.formFactor},
                                                          {"isTVFormFactor", c.tv},
                                                          {"isHandsetFormFactor", c.handset},
                                                          {"isTabletFormFactor", c.tablet}}));
  }
  // This port's own bridge drives a TV.
  qx::react::FormFactorModule platformModule;
  // Constructed without a bridge, the module asks the platform's own. If the constant were
  // missing, at() would throw and the test would fail.
  EXPECT_EQ(SmallModulesConstantsOf(platformModule).at("formFactor"), Value("TV"));
}

TEST(SmallModules, PlatformConstantsDescribeATVOnLinux) {
  qx::react::PlatformConstants module;
  const Constants constants = SmallModulesConstantsOf(module);
  // The version is taken from the build information here, which shows that the module passes it on
  // unchanged.
  EXPECT_EQ(constants, (Constants{
                           {"forceTouchAvailable", false},
                           {"interfaceIdiom", "tv"},
                           {"isTesting", true},
                           {"osVersion", CQXBuildInformation::GetInstance().ToString().GetStdString()},
                           {"platform", "linux"},
                           {"reactNativeVersion", Value::makeObject({{"major", 0}, {"minor", 58}, {"patch", 6}})},
                           {"systemName", "Qorvex Engine"},
                       }));
  // Pins the actual text as well. The comparison above would hold for any version, so a change of
  // the engine's version has to be made here too.
  EXPECT_EQ(constants.at("osVersion"), Value("1.0.0"));
  // Integers, not doubles that compare equal to them.
  for (const char* part : {"major", "minor", "patch"}) {
    EXPECT_TRUE(constants.at("reactNativeVersion")[part].isInt()) << part;
  }
  EXPECT_TRUE(module.exportedMethods().empty());
}

}  // namespace
}  // namespace qxtest
