// "OrientationLock": "setRotationMode" with and without an orientation bridge, as a table of the
// arguments JavaScript may pass.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxDeviceBridges.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "appmodules/OrientationLockModule.h"
#include "react/modules/core/NativeModuleTestSupport.h"
#include "support/QxLogCapture.h"

namespace {

// Routes setRotationMode calls through a freshly built module and compares two results: the modes
// that reached the orientation bridge and the lines the module logged. The recording bridge
// appends to a vector it does not own, the fixture's modes, so it must not be called once the
// fixture is gone. Call returns what that vector holds, and the log capture shows whether the
// arguments were refused. The delete queue is destroyed around each test, and the first test
// checks that it starts with no bridge set.
class OrientationLockRecordingBridge : public CQXApplicationOrientationBridge {
 public:
  explicit OrientationLockRecordingBridge(std::vector<uint32_t>* modes) : m_modes(modes) {}
  void SetRotationMode(uint32_t mode) override { m_modes->push_back(mode); }

 private:
  std::vector<uint32_t>* m_modes;
};

class OrientationLockTest : public ::testing::Test {
 protected:
  void SetUp() override { CQXAppLifecycleDeleteQueue::Destroy(); }
  void TearDown() override { CQXAppLifecycleDeleteQueue::Destroy(); }

  // The modes the bridge received for one call with arguments, on a module made now.
  std::vector<uint32_t> Call(const qx::dyn::Value& arguments) {
    OrientationLockModule module;
    qxtest::RecordingBridge bridge;
    module.Initialize(&bridge);
    module.CallMethod("setRotationMode", arguments);
    // Returns a copy of everything recorded so far, not just this call's modes, so a caller that
    // makes several calls clears modes between them.
    return modes;
  }

  std::vector<uint32_t> modes;
  qxtest::LogCapture log;
};

TEST_F(OrientationLockTest, WithoutABridgeEveryCallIsSilent) {
  EXPECT_EQ(CQXPlatformBridgeLocator::GetApplicationOrientationBridge(), nullptr);
  // The argument is a valid one, so the empty result comes from the absent bridge and not from a
  // refused call.
  EXPECT_EQ(Call(qx::dyn::Value::makeArray(1)), std::vector<uint32_t>{});
  EXPECT_TRUE(log.Lines().empty());
  OrientationLockModule module;
  EXPECT_EQ(module.moduleName(), "OrientationLock");
}

TEST_F(OrientationLockTest, ABridgeGetsTheModesLow32BitsAndBadArgumentsAreReported) {
  ASSERT_TRUE(CQXPlatformBridgeLocator::SetApplicationOrientationBridge(
      std::make_unique<OrientationLockRecordingBridge>(&modes)));
  struct Case {
    const char* name;
    qx::dyn::Value arguments;
    std::optional<uint32_t> mode;  // none: the call is reported and dropped
  };
  const std::vector<Case> cases = {
      {"3", qx::dyn::Value::makeArray(3.0), 3u},
      {"2^32 + 1", qx::dyn::Value::makeArray(4294967297.0), 1u},
      {"true", qx::dyn::Value::makeArray(true), 1u},
      {"false", qx::dyn::Value::makeArray(false), 0u},
      {"numeric text", qx::dyn::Value::makeArray("2"), 2u},
      {"an object", qx::dyn::Value::makeArray(qx::dyn::Value::makeObject()), std::nullopt},
      {"an array", qx::dyn::Value::makeArray(qx::dyn::Value::makeArray()), std::nullopt},
      {"null", qx::dyn::Value::makeArray(nullptr), std::nullopt},
      {"nothing", qx::dyn::Value::makeArray(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the second case would compare {3, 1} with {1}.
    modes.clear();
    log.Clear();
    const std::vector<uint32_t> received = Call(c.arguments);
    // Tests that a mode is present, not its value, so "false" with mode 0 still belongs here.
    if (c.mode) {
      EXPECT_EQ(received, std::vector<uint32_t>{*c.mode});
      EXPECT_TRUE(log.Lines().empty());
    } else {
      EXPECT_EQ(received, std::vector<uint32_t>{});
      // The 21 is the length of the class name after it, as in a mangled type name; renaming the
      // class changes both.
      EXPECT_EQ(log.Count("Failed to process args for native module 21OrientationLockModule method setRotationMode()!"),
                1u);
      EXPECT_EQ(log.Count("Bad arguments passed to method 'setRotationMode'"), 1u);
    }
  }
}

}  // namespace
