/*
 * Checks how ModuleRegistry names, describes and calls its modules, and how CxxNativeModule wraps
 * a CxxModule for it. The registry tests use StubModule, whose answers are fixed, and read each
 * configuration as one line of text through configText(). The wrapper tests put ProbeModule behind
 * CxxNativeModule; accepted asynchronous calls run on a queue, so drain() has to come before
 * reading what the methods saw. Ids are positions throughout, for modules in the registry's list
 * and for methods in a module's list.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ReactCoreTestSupport.h"
#include "TestMessageQueueThread.h"
#include "cxxreact/CxxNativeModule.h"
#include "cxxreact/ModuleRegistry.h"
#include "dynamic/QxDynJson.h"

using namespace facebook::react;
using facebook::xplat::module::CxxModule;
using qx::dyn::Value;

namespace {

// A registry module with fixed answers.
class StubModule : public NativeModule {
 public:
  // The constants may be null or an empty object. The two differ in the configuration text, but
  // with no methods either one leaves the module without a configuration.
  StubModule(std::string name, Value constants, std::vector<MethodInfo> methods = {})
      : m_name(std::move(name)), m_constants(std::move(constants)), m_methods(std::move(methods)) {}
  std::string name() override { return m_name; }
  std::vector<MethodInfo> methodInfos() override { return m_methods; }
  Value constants() override { return m_constants; }
  // Keeps a call as one text: method 3 with parameters [7] and call id 12 gives "3 [7] 12".
  void invoke(unsigned int methodId, Value&& params, int callId) override {
    calls.push_back(std::to_string(methodId) + " " + qx::dyn::toJson(params) + " " + std::to_string(callId));
  }
  // Answers with the method id, so the caller can tell that the id arrived unchanged.
  std::optional<Value> invokeSync(unsigned int methodId, Value&&) override { return Value(int64_t(methodId)); }

  std::vector<std::string> calls;

 private:
  std::string m_name;
  Value m_constants;
  std::vector<MethodInfo> m_methods;
};

Value someConstants() { return Value::makeObject({{"k", 1}}); }

// The fold over the comma operator adds the modules in argument order, so the first name gets id
// 0; no names give an empty list. An initializer list wouldn't do, because its elements are copied
// and unique_ptr can't be.
template <typename... T>
std::vector<std::unique_ptr<NativeModule>> makeModules(T... names) {
  std::vector<std::unique_ptr<NativeModule>> list;
  (list.push_back(std::make_unique<StubModule>(names, someConstants())), ...);
  return list;
}

// Gives "none" for a name without a configuration, otherwise the module's index, a space and the
// configuration as JSON.
std::string configText(ModuleRegistry& registry, const std::string& name) {
  auto entry = registry.moduleConfigFor(name);
  if (!entry) return "none";
  return std::to_string(entry->index) + " " + qx::dyn::toJson(entry->config);
}

TEST(ModuleRegistry, NormalisesNamesAndLaterModulesWin) {
  ModuleRegistry registry(makeModules("RCTTiming", "RKFoo", "Bar", "RC", "RCTBar"));
  // "RCT" and "RK" are dropped from the front, while "RC" is not a prefix and stays whole. Bar is
  // listed twice because both modules keep their positions.
  EXPECT_EQ(registry.registeredModuleNames(), (std::vector<std::string>{"Timing", "Foo", "Bar", "RC", "Bar"}));
  EXPECT_EQ(configText(registry, "Timing"), "0 [\"Timing\",{\"k\":1}]");
  EXPECT_EQ(configText(registry, "RC"), "3 [\"RC\",{\"k\":1}]");
  // Index 4 is the module registered as RCTBar; the earlier Bar at index 2 can no longer be found
  // by name.
  EXPECT_EQ(configText(registry, "Bar"), "4 [\"Bar\",{\"k\":1}]");
  EXPECT_EQ(configText(registry, "RCTTiming"), "none");
}

TEST(ModuleRegistry, ConfigLayoutFollowsMethodKinds) {
  struct Case {
    std::vector<MethodInfo> methods;
    Value constants;
    std::string expected;
  };
  // The layout is name, constants, method names, promise indexes, synchronous indexes, and
  // unneeded lists at the end are left out. With only a synchronous method the promise list stays
  // as [], so that [1] keeps its fifth place. Null constants stay null beside methods, and an
  // empty object stays {}.
  const std::vector<Case> cases = {
      {{{"a", "async"}, {"b", "promise"}, {"c", "sync"}, {"d", "async"}},
       someConstants(),
       "0 [\"M\",{\"k\":1},[\"a\",\"b\",\"c\",\"d\"],[1],[2]]"},
      {{{"a", "async"}, {"b", "async"}}, nullptr, "0 [\"M\",null,[\"a\",\"b\"]]"},
      {{{"a", "async"}, {"s", "sync"}}, Value::makeObject(), "0 [\"M\",{},[\"a\",\"s\"],[],[1]]"},
      {{{"p", "promise"}}, nullptr, "0 [\"M\",null,[\"p\"],[0]]"},
      {{}, someConstants(), "0 [\"M\",{\"k\":1}]"},
      {{}, Value::makeObject(), "none"},
      {{}, nullptr, "none"},
  };
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<NativeModule>> list;
    list.push_back(std::make_unique<StubModule>("M", c.constants, c.methods));
    ModuleRegistry registry(std::move(list));
    EXPECT_EQ(configText(registry, "M"), c.expected);
  }
}

TEST(ModuleRegistry, UnknownNamesAskTheHostOnceAndBlockLaterRegistration) {
  int asked = 0;
  ModuleRegistry registry(makeModules("A"), [&](const std::string& name) {
    // Counts the questions to the host. Its answer of true doesn't change the result, and the
    // second lookup of the same name must not ask again.
    ++asked;
    EXPECT_EQ(name, "Late");
    return true;
  });
  EXPECT_EQ(configText(registry, "Late"), "none");
  EXPECT_EQ(configText(registry, "Late"), "none");
  EXPECT_EQ(asked, 1);

  try {
    // "RCTLate" is shortened to "Late", the name already asked for in vain, so registering it now
    // is an error.
    registry.addModules(makeModules("RCTLate"));
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "module Late was required without being registered and is now being registered.");
  }
}

TEST(ModuleRegistry, AddedModulesJoinTheIndex) {
  ModuleRegistry empty(makeModules());
  empty.addModules(makeModules("A"));
  EXPECT_EQ(configText(empty, "A"), "0 [\"A\",{\"k\":1}]");

  ModuleRegistry registry(makeModules("A"));
  // Looked up before more modules are added, so the additions have to extend an index that is
  // already in use.
  EXPECT_EQ(configText(registry, "A"), "0 [\"A\",{\"k\":1}]");
  registry.addModules(makeModules("RKB", "A"));
  // Numbering goes on after the existing module: B gets 1 and the second A gets 2, which then
  // replaces index 0 under that name.
  EXPECT_EQ(configText(registry, "B"), "1 [\"B\",{\"k\":1}]");
  EXPECT_EQ(configText(registry, "A"), "2 [\"A\",{\"k\":1}]");
}

TEST(ModuleRegistry, RoutesCallsByIdAndRefusesIdsOutOfRange) {
  auto list = makeModules("A", "B");
  // Taken before the list is moved away. It stays valid because moving the list hands over the
  // pointers and leaves the modules where they are; the registry owns them from then on.
  auto* second = static_cast<StubModule*>(list[1].get());
  ModuleRegistry registry(std::move(list));
  registry.invokeMethod(1, 3, Value::makeArray(7), 12);
  EXPECT_EQ(second->calls, (std::vector<std::string>{"3 [7] 12"}));
  EXPECT_EQ(registry.invokeMethodSync(1, 5, Value::makeArray())->getInt(), 5);

  try {
    // With two modules the valid ids are 0 and 1, so 2 is the first one refused.
    registry.invokeMethod(2, 0, Value::makeArray(), 0);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "moduleId 2 out of range [0..2)");
  }
  try {
    registry.invokeMethodSync(9, 0, Value::makeArray());
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "moduleId 9out of range [0..2)");
  }
}

// A module whose methods record the arguments and callbacks they got.
class ProbeModule : public CxxModule {
 public:
  // One entry per recorded call. The flags tell whether a callback was passed, not whether it was
  // ever called.
  struct Seen {
    Value args;
    bool first = false;
    bool second = false;
  };
  explicit ProbeModule(std::shared_ptr<std::vector<Seen>> seen) : m_seen(std::move(seen)) {}
  std::string moduleName() override { return "Probe"; }
  // Written as b, a but reported as a, b, since a std::map is ordered by its keys.
  std::map<std::string, Value> exportedConstants() override { return {{"b", 2}, {"a", 1}}; }
  std::vector<Method> exportedMethods() override {
    // Holds its own share of the list, so a recorded call doesn't depend on the module object.
    auto record = [seen = m_seen](Value args, Callback first, Callback second) {
      seen->push_back({std::move(args), static_cast<bool>(first), static_cast<bool>(second)});
    };
    // Tests call these by position: two is 0, sync 1, plain 2, throws 3, throwsText 4, throwsOther
    // 5 and promise 6.
    return {
        Method("two", record, 2),
        Method("sync", SyncFunction([](Value args) { return Value(int64_t(args.size())); })),
        Method("plain", [seen = m_seen] { seen->push_back({"plain"}); }),
        Method(
            "throws", [](Value, Callback, Callback) { throw std::logic_error("bad state"); }, 0),
        Method(
            "throwsText", [](Value, Callback, Callback) { throw std::string("text"); }, 0),
        Method(
            "throwsOther", [](Value, Callback, Callback) { throw 7; }, 0),
        Method("promise", record, 2, true),
    };
  }

 private:
  std::shared_ptr<std::vector<Seen>> m_seen;
};

class CxxModuleTest : public ::testing::Test {
 protected:
  // The provider counts its calls, which lets a test tell when the wrapped module is really
  // created.
  void SetUp() override {
    module = std::make_unique<CxxNativeModule>(
        std::weak_ptr<Instance>(), "Probe",
        [this] {
          ++created;
          return std::make_unique<ProbeModule>(seen);
        },
        queue);
  }
  // Runs what the module queued.
  void drain() {
    // The empty task is queued behind the earlier calls and waited for, so when it has run they
    // have too.
    queue->runOnQueueSync([] {});
  }
  // Returns the text of a standard exception. Something else thrown passes through and fails the
  // test by itself.
  std::string errorOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "no exception";
  }

  std::shared_ptr<qxtest::TestMessageQueueThread> queue = std::make_shared<qxtest::TestMessageQueueThread>();
  std::shared_ptr<std::vector<ProbeModule::Seen>> seen = std::make_shared<std::vector<ProbeModule::Seen>>();
  int created = 0;
  std::unique_ptr<CxxNativeModule> module;
};

TEST_F(CxxModuleTest, CreatesTheModuleOnceOnFirstUseAndDescribesIt) {
  EXPECT_EQ(module->name(), "Probe");
  // Asking for the name must not create the module; the wrapper was given the name separately.
  EXPECT_EQ(created, 0);
  EXPECT_EQ(qx::dyn::toJson(module->constants()), "{\"a\":1,\"b\":2}");
  std::vector<std::string> kinds;
  for (const auto& info : module->methodInfos()) kinds.push_back(info.name + ":" + info.type);
  EXPECT_EQ(kinds, (std::vector<std::string>{"two:async", "sync:sync", "plain:async", "throws:async",
                                             "throwsText:async", "throwsOther:async", "promise:promise"}));
  EXPECT_EQ(created, 1);
}

TEST_F(CxxModuleTest, ProviderWithoutModuleIsAskedOnceAndHidesTheModule) {
  int asked = 0;
  std::vector<std::unique_ptr<NativeModule>> list;
  list.push_back(std::make_unique<CxxNativeModule>(
      std::weak_ptr<Instance>(), "Gone",
      [&]() -> std::unique_ptr<CxxModule> {
        ++asked;
        return nullptr;
      },
      queue));
  ModuleRegistry registry(std::move(list));
  // A provider that returns null leaves a module with neither constants nor methods, so it has no
  // configuration.
  EXPECT_FALSE(registry.moduleConfigFor("Gone"));
  // The module still holds id 0, so the call gets as far as the method check, where no id is
  // valid. The provider isn't asked again for this.
  EXPECT_EQ(errorOf([&] { registry.invokeMethodSync(0, 0, Value::makeArray()); }), "methodId 0 out of range [0..0]");
  EXPECT_EQ(asked, 1);
}

TEST_F(CxxModuleTest, SplitsTrailingCallbackIdsOffTheArguments) {
  module->methodInfos();
  // Method two takes two callbacks, so the last two values, 7 and 8.0, are split off as callback
  // ids and ["x"] remains. A double is accepted as an id if it is whole.
  module->invoke(0, Value::makeArray("x", 7, 8.0), 0);
  module->invoke(2, Value::makeArray(), 0);
  drain();
  ASSERT_EQ(seen->size(), 2u);
  EXPECT_EQ(qx::dyn::toJson((*seen)[0].args), "[\"x\"]");
  EXPECT_TRUE((*seen)[0].first);
  EXPECT_TRUE((*seen)[0].second);
  EXPECT_EQ((*seen)[1].args.asString(), "plain");
}

TEST_F(CxxModuleTest, RefusesBadCallsWithTheirTexts) {
  module->methodInfos();
  // The seven methods have ids 0 to 6; the upper number in the text is the count, so 7 itself is
  // refused.
  EXPECT_EQ(errorOf([&] { module->invoke(7, Value::makeArray(), 0); }), "methodId 7 out of range [0..7]");
  EXPECT_EQ(errorOf([&] { module->invoke(0, Value::makeObject(), 0); }),
            "method parameters should be array, but are object");
  EXPECT_EQ(errorOf([&] { module->invoke(1, Value::makeArray(), 0); }),
            "Method sync is synchronous but invoked asynchronously");
  // One parameter can't supply the two callback ids this method needs.
  EXPECT_EQ(errorOf([&] { module->invoke(0, Value::makeArray(7), 0); }),
            "Expected 2 callbacks, but only 1 parameters provided");
  EXPECT_EQ(errorOf([&] { module->invoke(0, Value::makeArray(1, "7"), 0); }), "Expected callback(s) as final argument");
  // The first value, 1, would do as a callback id, but 2.5 isn't whole, so the call is refused
  // just like the one with a string.
  EXPECT_EQ(errorOf([&] { module->invoke(0, Value::makeArray(1, 2.5), 0); }), "Expected callback(s) as final argument");
  EXPECT_EQ(errorOf([&] { module->invokeSync(0, Value::makeArray()); }),
            "Method two is asynchronous but invoked synchronously");
  EXPECT_EQ(errorOf([&] { module->invokeSync(9, Value::makeArray()); }), "methodId 9 out of range [0..7]");
  EXPECT_EQ(module->invokeSync(1, Value::makeArray(1, 2, 3))->getInt(), 3);
  drain();
  // The refused calls threw in the caller and left nothing on the queue that reached a method
  // body.
  EXPECT_TRUE(seen->empty());
}

TEST_F(CxxModuleTest, FailingMethodBodiesAreLoggedAndTheQueueGoesOn) {
  qxtest::GlogCapture glog;
  module->methodInfos();
  // Ids 3, 4 and 5 throw a standard exception, a string and an int, each of which is logged with a
  // text of its own.
  module->invoke(3, Value::makeArray(), 0);
  module->invoke(4, Value::makeArray(), 0);
  module->invoke(5, Value::makeArray(), 0);
  // Queued behind the failing calls to show that they don't stop the queue; it is the one entry in
  // seen.
  module->invoke(2, Value::makeArray(), 0);
  drain();
  EXPECT_EQ(glog.Count("std::exception. Method call throws failed: bad state"), 1u);
  EXPECT_EQ(glog.Count("std::string. Method call throwsText failed: text"), 1u);
  EXPECT_EQ(glog.Count("Method call throwsOther failed. unknown error"), 1u);
  EXPECT_EQ(seen->size(), 1u);
  // The failures were caught inside the module's own task, so none got out into the queue.
  EXPECT_TRUE(queue->EscapedErrors().empty());
}

TEST(CxxModuleCallback, ReachesNoInstanceOnceItIsGone) {
  auto callback = convertCallback(makeCallback(std::weak_ptr<Instance>(), Value(5)));
  // With the instance gone the call has nowhere to go and must simply return.
  callback({Value(1)});
  // Only a number can be a callback id: a boolean is refused already when the callback is made,
  // while the whole double below is accepted.
  EXPECT_THROW(makeCallback(std::weak_ptr<Instance>(), Value(true)), std::invalid_argument);
  EXPECT_NO_THROW(makeCallback(std::weak_ptr<Instance>(), Value(3.0)));
}

TEST(CxxModuleMethod, KindsFollowTheFunctionsSet) {
  int calls = 0;
  CxxModule::Method plain("plain", [&] { ++calls; });
  EXPECT_EQ(plain.callbackCount, 0u);
  EXPECT_FALSE(plain.isPromise);
  ASSERT_TRUE(plain.asyncFunction);
  EXPECT_FALSE(plain.syncFunction);
  // A function without parameters is wrapped to fit the general form, so it can be called with
  // arguments and null callbacks and ignores them.
  plain.asyncFunction(Value::makeArray(1), nullptr, nullptr);
  EXPECT_EQ(calls, 1);
}

}  // namespace
