/*
 * Checks what a module class exports to JavaScript and how its arguments are converted. Members
 * registered with QX_REACT_METHOD and QX_REACT_CONSTANT are read back through exportedMethods()
 * and exportedConstants(), while CallMethod drives the members at once on the test's thread,
 * without the deferred queue. ProbeModule writes the calls that ran to a journal, RecordingBridge
 * keeps the callbacks' answers and LogCapture the log lines. Together they tell a call that ran
 * from one that was refused, and show the reason given.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NativeModuleTestSupport.h"
#include "QxLogCapture.h"
#include "dynamic/QxDynJson.h"

namespace qxtest {
namespace {

using qx::dyn::Value;

// Keeps the order of the records, which matters because a method's position is its id.
std::vector<std::string> MethodNames(const std::vector<NativeModuleBase::Method>& methods) {
  std::vector<std::string> names;
  for (const NativeModuleBase::Method& method : methods) names.push_back(method.name);
  return names;
}

// Registers no method and no constant, so its exports must come out empty.
class NativeModuleSilent : public qx::react::NativeModule<NativeModuleSilent>, public CQXSignalHandler {
 public:
  static const std::string& GetStaticName() {
    static const std::string NAME = "Silent";
    return NAME;
  }
};

// Stands for an event-emitting base: a module base without a name of its own.
class NativeModuleListenerBase : public qx::react::NativeModule<NativeModuleListenerBase>, public CQXSignalHandler {
 public:
  virtual void addListener(std::string name) { listeners.push_back(name); }
  virtual void removeListeners(double) {}
  Value GetEvents() const { return Value::makeArray("changed"); }
  QX_REACT_CONSTANT(NativeModuleListenerBase, "events", GetEvents);

  std::vector<std::string> listeners;
};

QX_REACT_METHOD(NativeModuleListenerBase, addListener);
QX_REACT_METHOD(NativeModuleListenerBase, removeListeners);

// The second template argument names the base whose registrations are exported along with this
// module's own.
class NativeModuleWithBase : public qx::react::NativeModule<NativeModuleWithBase, NativeModuleListenerBase> {
 public:
  static const std::string& GetStaticName() {
    static const std::string NAME = "WithBase";
    return NAME;
  }
  virtual void a() {}
  virtual void b() {}
  Value GetKind() const { return "derived"; }
  QX_REACT_CONSTANT(NativeModuleWithBase, "kind", GetKind);
};

// These registrations come after the base's in the file, yet the module's own methods are exported
// first: a is 0, b is 1, addListener is 2. Methods of a base therefore do not shift the ids of the
// module's own.
QX_REACT_METHOD(NativeModuleWithBase, a);
QX_REACT_METHOD(NativeModuleWithBase, b);

TEST(NativeModule, MethodsTakeTheirIdsInDeclarationOrderAndConstantsKeepTheLaterGetter) {
  RecordingBridge bridge;
  ProbeModule probe;
  probe.Initialize(&bridge);
  EXPECT_EQ(probe.GetBridge(), &bridge);
  EXPECT_EQ(probe.moduleName(), "Probe");
  // Both calls must return the same object, not just equal text, since the name is handed out by
  // reference.
  EXPECT_EQ(&ProbeModule::GetStaticName(), &ProbeModule::GetStaticName());

  std::vector<NativeModuleBase::Method> methods = probe.exportedMethods();
  EXPECT_EQ(
      MethodNames(methods),
      (std::vector<std::string>{"tagged", "narrow", "width", "offset", "scale", "flag", "delay", "label", "optionals",
                                "keyed", "raw", "rawWithCallbacks", "answer", "answerTwice", "ping", "fail", "twice"}));
  std::vector<size_t> callbackCounts;
  for (const NativeModuleBase::Method& method : methods) {
    // Two callbacks are resolve and reject: exactly those methods are promises.
    EXPECT_EQ(method.isPromise, method.callbackCount == 2) << method.name;
    // Negation turns both functions into bools, so this demands that exactly one of them is set: a
    // method is either asynchronous or synchronous.
    EXPECT_NE(!method.asyncFunction, !method.syncFunction) << method.name;
    callbackCounts.push_back(method.callbackCount);
  }
  // The counts follow the order of the names above: rawWithCallbacks takes 2 callbacks, answer 1
  // and answerTwice 2.
  EXPECT_EQ(callbackCounts, (std::vector<size_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 0, 0, 0}));
  EXPECT_FALSE(methods.back().asyncFunction);

  // Emptying the returned vector must not affect the module, which still lists its 17 methods when
  // asked again.
  methods.clear();
  EXPECT_EQ(probe.exportedMethods().size(), 17u);
  const std::map<std::string, Value> constants = probe.exportedConstants();
  EXPECT_EQ(constants, (std::map<std::string, Value>{{"alpha", "a"}, {"version", 2}}));
}

TEST(NativeModule, AModuleWithoutRegistrationsExportsNothing) {
  NativeModuleSilent silent;
  // A null bridge is enough here, as nothing is called back into JavaScript.
  silent.Initialize(nullptr);
  EXPECT_TRUE(silent.exportedMethods().empty());
  EXPECT_TRUE(silent.exportedConstants().empty());
  EXPECT_EQ(silent.moduleName(), "Silent");
}

TEST(NativeModule, ABaseModuleAddsItsMethodsAfterTheModulesOwnAndItsConstants) {
  NativeModuleWithBase module;
  module.Initialize(nullptr);
  EXPECT_EQ(module.moduleName(), "WithBase");
  EXPECT_EQ(MethodNames(module.exportedMethods()),
            (std::vector<std::string>{"a", "b", "addListener", "removeListeners"}));
  // Constants of the module and its base end up in one map, so unlike methods they have no order
  // of their own.
  EXPECT_EQ(module.exportedConstants(),
            (std::map<std::string, Value>{{"events", Value::makeArray("changed")}, {"kind", "derived"}}));
  // A method inherited from the base is called by name just like the module's own.
  module.CallMethod("addListener", Value::makeArray("changed"));
  EXPECT_EQ(module.listeners, std::vector<std::string>{"changed"});
}

TEST(NativeModule, CallMethodRefusesWhatItCannotCall) {
  RecordingBridge bridge;
  ProbeModule probe;
  probe.Initialize(&bridge);
  struct Case {
    const char* method;
    Value args;
    const char* message;
  };
  // Each row fails a different check. The third has one argument where answerTwice needs two for
  // its callbacks alone. The messages are compared word for word, "a object" included.
  const Case cases[] = {
      {"twice", Value::makeArray(1), "Assertion failed: Method twice is synchronous but invoked asynchronously."},
      {"ping", Value::makeObject(), "Assertion failed: Method arguments should be an array but are a object."},
      {"answerTwice", Value::makeArray(1), "Assertion failed: Expected 2 callbacks, but only 1 arguments provided."},
      {"missing", Value::makeArray(), "Assertion failed: Method missing is not a method of Probe."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // A fresh capture for each row, so that exactly one line can be demanded.
    LogCapture log;
    probe.CallMethod(c.method, c.args);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].message, c.message);
    EXPECT_EQ(log.Lines()[0].tag, "NativeModuleBase");
    EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
  }
  EXPECT_TRUE(probe.Journal().empty());
}

TEST(NativeModule, CallMethodTurnsTrailingIdsIntoBridgeCallbacks) {
  RecordingBridge bridge;
  ProbeModule probe;
  probe.Initialize(&bridge);
  // The method takes two callbacks, so the last two elements, 11 and 12.0, are split off as ids
  // and [7,8] remains as arguments. An id may arrive as a double as long as it is whole, unlike
  // 2.5 below.
  probe.CallMethod("rawWithCallbacks", Value::makeArray(7, 8, 11, 12.0));
  EXPECT_EQ(probe.Journal(), std::vector<std::string>{"rawWithCallbacks([7,8])"});
  EXPECT_EQ(bridge.callbacks, (std::vector<std::pair<uint64_t, std::string>>{{11, R"(["resolved"])"}, {12, "[]"}}));

  // A callback argument that names no callback gives an empty callback; the member still runs.
  for (const Value& notAnId : {Value("x"), Value(2.5)}) {
    LogCapture log;
    probe.CallMethod("answer", Value::makeArray(3, notAnId));
    EXPECT_EQ(log.Count("Assertion failed: Callback expected as final argument."), 1u);
  }
  EXPECT_EQ(probe.Journal().back(), "answer(3)");
  // Still the two answers from the first call: the empty callbacks sent nothing to the bridge.
  EXPECT_EQ(bridge.callbacks.size(), 2u);
}

// Each row calls one member with one argument array: through the direct table for asynchronous
// members (which runs at once on this thread), through the record's function for the synchronous
// one. A refused call leaves the member uncalled and logs the method and the per-argument reports.
TEST(NativeModule, ArgumentsConvertToTheMembersParameterTypes) {
  struct Case {
    const char* method;
    Value args;
    const char* called;   // the journal entry, or "" when the member must not run
    const char* reports;  // the reports of a refused call
  };
  // Several rows sit on a limit. 2147483647 is the largest 32-bit int and one more is refused;
  // 4294967295 is the largest unsigned one; 1e39 exceeds the largest float, about 3.4e38. A -1
  // wraps to 18446744073709551615 for tagged but is refused by width. An optional parameter that
  // does not convert is left empty ("-") without refusing the call. Surplus arguments are ignored,
  // as with ping. A dynamic parameter accepts null but not a missing argument, as the two rows of
  // keyed with 1 show.
  const Case cases[] = {
      {"tagged", Value::makeArray(5, 7), "tagged(5, 7)", ""},
      {"tagged", Value::makeArray(5, "seven"), "tagged(5, seven)", ""},
      {"tagged", Value::makeArray(5), "", "#0: OK\n#1: failed"},
      {"tagged", Value::makeArray(-1, 7), "tagged(18446744073709551615, 7)", ""},
      {"tagged", Value::makeArray(nullptr, Value::makeObject()), "", "#0: failed\n#1: failed"},
      {"narrow", Value::makeArray(2147483647), "narrow(2147483647)", ""},
      {"narrow", Value::makeArray(2147483648LL), "", "#0: failed"},
      {"narrow", Value::makeArray(1.5), "", "#0: failed"},
      {"width", Value::makeArray(4294967295LL), "width(4294967295)", ""},
      {"width", Value::makeArray(-1), "", "#0: failed"},
      {"offset", Value::makeArray("-3"), "offset(-3)", ""},
      {"scale", Value::makeArray(2.5), "scale(2.500000)", ""},
      {"scale", Value::makeArray(1e39), "", "#0: failed"},
      {"flag", Value::makeArray("true"), "flag(true)", ""},
      {"flag", Value::makeArray(0), "flag(false)", ""},
      {"flag", Value::makeArray(nullptr), "", "#0: failed"},
      {"delay", Value::makeArray(1500), "delay(1500ms)", ""},
      {"label", Value::makeArray(12), "label(12)", ""},
      {"label", Value::makeArray(nullptr), "", "#0: failed"},
      {"optionals", Value::makeArray(7, nullptr, Value::makeArray(1, 2)), "optionals(7, -, {1 2}, -, -, -)", ""},
      {"optionals", Value::makeArray(7, "x", Value::makeArray(1, "y")), "optionals(7, -, -, -, -, -)", ""},
      {"keyed", Value::makeArray(1, nullptr), "keyed(1, null)", ""},
      {"keyed", Value::makeArray(1), "", "#0: OK\n#1: failed"},
      {"raw", Value::makeArray(), "raw([])", ""},
      {"raw", Value::makeArray(1, "two", 3), R"(raw([1,"two",3]))", ""},
      {"ping", Value::makeArray(1, 2), "ping()", ""},
      {"twice", Value::makeArray(21), "twice(21)", ""},
      {"twice", Value::makeArray("twenty"), "", "#0: failed"},
  };
  RecordingBridge bridge;
  std::vector<std::string> journal;
  ProbeModule probe(&journal);
  probe.Initialize(&bridge);
  const std::vector<NativeModuleBase::Method> methods = probe.exportedMethods();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + qx::dyn::toJson(c.args));
    journal.clear();
    LogCapture log;
    if (std::string(c.method) == "twice") {
      // CallMethod refuses synchronous methods, so the last record, twice, is called directly. 21
      // gives 42, and a refused call gives null.
      const Value result = methods.back().syncFunction(c.args);
      EXPECT_EQ(result, *c.called ? Value(42) : Value());
    } else {
      probe.CallMethod(c.method, c.args);
    }
    if (*c.called) {
      EXPECT_EQ(journal, std::vector<std::string>{c.called});
      EXPECT_TRUE(log.Lines().empty());
      continue;
    }
    EXPECT_TRUE(journal.empty());
    const std::vector<CapturedLine> lines = log.Lines();
    // A refusal logs exactly two lines: first that the arguments could not be processed, then the
    // report on each argument.
    ASSERT_EQ(lines.size(), 2u);
    // The tag holds the mangled type name of qxtest::ProbeModule, with the lengths 6 and 11 before
    // its two parts. Renaming the class or its namespace changes this text, and so would a
    // compiler that mangles differently.
    EXPECT_EQ(lines[0].tag, "MakeMethod_N6qxtest11ProbeModuleE");
    EXPECT_EQ(lines[0].severity, CQXLogSeverity::Warning);
    EXPECT_EQ(lines[0].message, "Failed to process args for native module N6qxtest11ProbeModuleE method " +
                                    std::string(c.method) + "()!");
    EXPECT_EQ(lines[1].tag, "NativeModuleBase");
    EXPECT_EQ(lines[1].severity, CQXLogSeverity::Warning);
    EXPECT_EQ(lines[1].message, "Bad arguments passed to method '" + std::string(c.method) + "':\n" + c.reports);
  }
}

// A promise whose arguments do not convert is rejected with which ones did not, so that JavaScript
// does not wait for it for ever; a method with one callback leaves it alone.
TEST(NativeModule, APromiseWithBadArgumentsIsRejectedWithTheReason) {
  struct Case {
    const char* method;
    Value args;
    // In the first row 11 and 12 are split off as callbacks, leaving null as argument 0. In the
    // second row they are split off as well, so argument 0 is missing rather than 11. The third
    // method has a single callback, which is not a reject callback, so nothing is sent.
    const char* rejection;  // the reject callback's arguments, or "" for no answer
  } cases[] = {
      {"answerTwice", Value::makeArray(nullptr, 11, 12),
       R"([{"message":"Bad arguments passed to method 'answerTwice': argument 0 (null) does not convert"}])"},
      {"answerTwice", Value::makeArray(11, 12),
       R"([{"message":"Bad arguments passed to method 'answerTwice': argument 0 is missing"}])"},
      {"answer", Value::makeArray(Value::makeObject(), 11), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + qx::dyn::toJson(c.args));
    RecordingBridge bridge;
    ProbeModule module;
    module.Initialize(&bridge);
    LogCapture log;
    module.CallMethod(c.method, c.args);
    EXPECT_TRUE(module.Journal().empty());
    if (*c.rejection) {
      // The only answer goes to 12, the second callback; 11, the resolve callback, must stay
      // uncalled.
      EXPECT_EQ(bridge.callbacks, (std::vector<std::pair<uint64_t, std::string>>{{12, c.rejection}}));
    } else {
      EXPECT_TRUE(bridge.callbacks.empty());
    }
  }
}

}  // namespace
}  // namespace qxtest
