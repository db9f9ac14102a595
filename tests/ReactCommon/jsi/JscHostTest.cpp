/*
 * Checks how C++ callables and C++ objects behave once script can reach them through jsi. Most
 * tests put a host function or host object on the global object, evaluate a script that uses it by
 * name, and compare the returned value, the text of the error script caught, or the state left on
 * the C++ side. Tests about lifetime build their own runtime in an inner scope, so that its end
 * can be observed from outside through reference counts.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "JsiTestRuntime.h"

using namespace facebook;
using jsi::Value;

namespace {

class JscHostFunction : public qxtest::JsiRuntimeTest {
 protected:
  // The name serves twice, as the function's own name and as the global property, so installing
  // under a name already taken replaces the earlier function. paramCount only sets what script
  // reads as length; it does not limit the arguments, as collect shows by declaring 0 and
  // receiving up to 40.
  void install(const char* name, unsigned int paramCount, jsi::HostFunction function) {
    global().setProperty(rt(), name,
                         jsi::Function::createFromHostFunction(rt(), jsi::PropertyName::forAscii(rt(), name),
                                                               paramCount, std::move(function)));
  }
};

class JscHostObject : public qxtest::JsiRuntimeTest {};

TEST_F(JscHostFunction, ReceivesEveryArgumentInOrder) {
  for (int count : {0, 1, 8, 9, 40}) {
    std::vector<std::string> seen;
    // The lambda refers to this round's vector, which dies at the end of the round, so every round
    // must install a new function before it calls collect.
    install("collect", 0, [&](jsi::Runtime& runtime, const Value&, const Value* args, unsigned int n) {
      for (unsigned int i = 0; i < n; ++i) seen.push_back(args[i].getString(runtime).utf8(runtime));
      return Value(static_cast<double>(n));
    });
    std::string call = "collect(";
    // Only the first argument goes without a leading comma: a count of 2 gives collect('a0','a1').
    for (int i = 0; i < count; ++i) call += (i ? ",'a" : "'a") + std::to_string(i) + "'";
    call += ")";
    EXPECT_EQ(evalExpr(call).getNumber(), count);
    // Must stop the test on a mismatch, because the loop below indexes seen up to count.
    ASSERT_EQ(seen.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(seen[i], "a" + std::to_string(i));
  }
}

TEST_F(JscHostFunction, LooksLikeAFunctionToScript) {
  // Reads two arguments without looking at the count, so every call in this test has to pass at
  // least two.
  install("hostAdd", 2, [](jsi::Runtime&, const Value&, const Value* args, unsigned int) {
    return Value(args[0].getNumber() + args[1].getNumber());
  });
  EXPECT_EQ(evalExpr("hostAdd(2, 3)").getNumber(), 5.0);
  EXPECT_EQ(evalExpr("hostAdd.length").getNumber(), 2.0);
  EXPECT_EQ(utf8(evalExpr("hostAdd.name")), "hostAdd");
  EXPECT_TRUE(evalExpr("hostAdd instanceof Function").getBool());
  EXPECT_EQ(evalExpr("hostAdd.call(null, 1, 1)").getNumber(), 2.0);
  EXPECT_EQ(evalExpr("hostAdd.apply(null, [4, 4])").getNumber(), 8.0);
  // length and name are fixed.
  eval("hostAdd.length = 9; delete hostAdd.name;");
  EXPECT_EQ(evalExpr("hostAdd.length").getNumber(), 2.0);
  EXPECT_EQ(utf8(evalExpr("hostAdd.name")), "hostAdd");
  EXPECT_EQ(evalExpr("Object.keys(hostAdd).length").getNumber(), 0.0);

  jsi::Function function = global().getPropertyAsFunction(rt(), "hostAdd");
  EXPECT_TRUE(function.isHostFunction(rt()));
  // Takes the C++ callable back out and calls it directly. The temporary array lives until the end
  // of the full expression, so the argument pointer stays valid during the call.
  EXPECT_EQ(
      function.getHostFunction(rt())(rt(), Value(), std::array<Value, 2>{Value(1.0), Value(2.0)}.data(), 2).getNumber(),
      3.0);
  EXPECT_FALSE(global().getPropertyAsFunction(rt(), "String").isHostFunction(rt()));
  EXPECT_THROW(rt().hostFunctionOf(global().getPropertyAsFunction(rt(), "String")), jsi::JSINativeException);
}

TEST_F(JscHostFunction, ThisIsTheReceiver) {
  // A jsi Value cannot be copied implicitly, so returning the receiver needs the constructor that
  // takes the runtime.
  install("whoAmI", 0,
          [](jsi::Runtime& runtime, const Value& self, const Value*, unsigned int) { return Value(runtime, self); });
  eval("var receiver = { whoAmI: whoAmI };");
  EXPECT_TRUE(evalExpr("receiver.whoAmI() === receiver").getBool());
  EXPECT_TRUE(evalExpr("whoAmI.call(receiver) === receiver").getBool());
  // This engine hands a receiverless call the global object, in strict code too; a host function
  // always sees an object.
  EXPECT_TRUE(evalExpr("(function(){ 'use strict'; return whoAmI() === globalThis; })()").getBool());
  jsi::Function function = global().getPropertyAsFunction(rt(), "whoAmI");
  EXPECT_TRUE(function.call(rt()).isObject());
}

TEST_F(JscHostFunction, NativeExceptionsBecomeScriptErrors) {
  install("failStd", 0, [](jsi::Runtime&, const Value&, const Value*, unsigned int) -> Value {
    throw std::invalid_argument("bad argument");
  });
  // An int has no what() to quote, which is why the expected message ends in <unknown>.
  install("failOther", 0, [](jsi::Runtime&, const Value&, const Value*, unsigned int) -> Value { throw 7; });
  install("failJs", 0, [](jsi::Runtime& runtime, const Value&, const Value*, unsigned int) -> Value {
    // The thrown script value is a bare string rather than an Error object, so the text expected
    // below has no "Error: " in front.
    throw jsi::JSError(runtime, Value(jsi::String::createFromAscii(runtime, "thrown as is")));
  });
  install("callBack", 1, [](jsi::Runtime& runtime, const Value&, const Value* args, unsigned int) {
    return args[0].getObject(runtime).asFunction(runtime).call(runtime);
  });
  EXPECT_EQ(caughtMessage("failStd()"), "Error: Exception in HostFunction: bad argument");
  EXPECT_EQ(caughtMessage("failOther()"), "Error: Exception in HostFunction: <unknown>");
  EXPECT_EQ(caughtMessage("failJs()"), "thrown as is");
  // A script exception crosses native code and arrives unchanged.
  EXPECT_EQ(caughtMessage("callBack(function() { throw new TypeError('inner'); })"), "Error: inner");
  // The text caught above reads "Error: inner" even for a TypeError, so whether the original class
  // survives has to be asked in script.
  EXPECT_TRUE(
      evalExpr(
          "(function(){ try { callBack(function() { throw new TypeError('t'); }); } catch (e) { " "return e instanceof TypeError; } })()")
          .getBool());

  // Uncaught, the error reaches the native caller of the script with its message and stack.
  try {
    eval("function outer() { failStd(); }\nouter();", "stack.js");
    FAIL();
  } catch (const jsi::JSError& error) {
    EXPECT_EQ(error.message(), "Exception in HostFunction: bad argument");
    EXPECT_NE(error.stack().find("outer"), std::string::npos) << error.stack();
  }
}

TEST_F(JscHostFunction, CapturesDieWithTheFunction) {
  // The weak pointer watches without owning. Once token is moved into the lambda, the function's
  // captures alone keep the int alive, so watch expires exactly when they are destroyed.
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> watch = token;
  {
    auto runtime = jsc::makeJSCRuntime();
    // Wrapped in a shared_ptr because a HostFunction must be copyable and a Value is not. After
    // the reset below, the lambda is the last owner, so this object value is released only while
    // the runtime is being torn down.
    auto held = std::make_shared<Value>(jsi::Object(*runtime));
    jsi::Function function = jsi::Function::createFromHostFunction(
        *runtime, jsi::PropertyName::forAscii(*runtime, "keeper"), 0,
        [token = std::move(token), held](jsi::Runtime&, const Value&, const Value*, unsigned int) {
          return Value(*token + 0.0);
        });
    runtime->globalObject().setProperty(*runtime, "keeper", std::move(function));
    held.reset();
    EXPECT_FALSE(watch.expired());
    // The runtime goes with a host function still holding an object value.
  }
  EXPECT_TRUE(watch.expired());
}

// Keeps numeric properties in a map the test can inspect, and reserves a few names that raise each
// kind of exception from a chosen callback.
class RecordingHostObject : public jsi::HostObject {
 public:
  Value get(jsi::Runtime& runtime, const jsi::PropertyName& name) override {
    const std::string key = name.utf8(runtime);
    if (key == "explode") throw std::runtime_error("no such thing");
    if (key == "explodeOddly") throw 3.5;
    if (key == "explodeInScript") throw jsi::JSError(runtime, "script-style");
    // Uses find rather than operator[], so reading an unknown name yields undefined without adding
    // it to the names listed later.
    auto found = values.find(key);
    if (found == values.end()) return Value();
    return Value(found->second);
  }
  void set(jsi::Runtime& runtime, const jsi::PropertyName& name, const Value& value) override {
    const std::string key = name.utf8(runtime);
    if (key == "readOnly") throw std::logic_error("read only");
    // The conversion runs before the map is touched, so a value that is not a number throws and
    // leaves the entries as they were.
    values[key] = value.asNumber();
  }
  std::vector<jsi::PropertyName> propertyNames(jsi::Runtime& runtime) override {
    std::vector<jsi::PropertyName> names;
    // The map iterates in key order, hence "height,width" although width was stored first.
    for (const auto& entry : values) names.push_back(jsi::PropertyName::forUtf8(runtime, entry.first));
    if (failNames) throw std::runtime_error("names failed");
    return names;
  }

  std::map<std::string, double> values;
  bool failNames = false;
};

TEST_F(JscHostObject, ScriptReadsWritesAndListsThroughTheHostObject) {
  auto host = std::make_shared<RecordingHostObject>();
  host->values["width"] = 1280;
  jsi::Object object = jsi::Object::createFromHostObject(rt(), host);
  EXPECT_TRUE(object.isHostObject(rt()));
  EXPECT_EQ(object.getHostObject(rt()), host);
  global().setProperty(rt(), "host", std::move(object));

  EXPECT_EQ(evalExpr("host.width").getNumber(), 1280.0);
  EXPECT_TRUE(evalExpr("host.unknown === undefined").getBool());
  eval("host.height = 720;");
  EXPECT_EQ(host->values["height"], 720.0);
  EXPECT_EQ(utf8(evalExpr("Object.keys(host).join(',')")), "height,width");

  EXPECT_EQ(caughtMessage("host.explode"), "Error: Exception in HostObject::get: no such thing");
  EXPECT_EQ(caughtMessage("host.explodeOddly"), "Error: Exception in HostObject::get: <unknown>");
  EXPECT_EQ(caughtMessage("host.explodeInScript"), "Error: script-style");
  EXPECT_EQ(caughtMessage("host.readOnly = 1"), "Error: Exception in HostObject::set: read only");
  EXPECT_EQ(caughtMessage("host.height = 'tall'"),
            "Error: Exception in HostObject::set: Value is not a Number but a string");

  // A failing name listing cannot raise through the engine; script sees no names.
  host->failNames = true;
  EXPECT_EQ(utf8(evalExpr("Object.keys(host).join(',')")), "");
}

TEST_F(JscHostObject, DefaultHostObjectIsEmptyAndReadOnly) {
  auto host = std::make_shared<jsi::HostObject>();
  try {
    // Called straight from C++, the default setter's JSError shows its bare message; through
    // script, below, the same text gains only "Error: ", without the HostObject::set wording.
    host->set(rt(), jsi::PropertyName::forAscii(rt(), "title"), Value(1.0));
    FAIL();
  } catch (const jsi::JSError& error) {
    EXPECT_EQ(error.message(), "TypeError: Cannot assign to property 'title' on HostObject with default setter");
  }
  global().setProperty(rt(), "empty", jsi::Object::createFromHostObject(rt(), host));
  EXPECT_TRUE(evalExpr("empty.anything === undefined && Object.keys(empty).length === 0").getBool());
  EXPECT_EQ(caughtMessage("empty.title = 'x'"),
            "Error: TypeError: Cannot assign to property 'title' on HostObject with default setter");
}

TEST_F(JscHostObject, RuntimeReleasesItsShareWhenItGoes) {
  auto host = std::make_shared<RecordingHostObject>();
  {
    auto runtime = jsc::makeJSCRuntime();
    runtime->globalObject().setProperty(*runtime, "host", jsi::Object::createFromHostObject(*runtime, host));
    // Asks only for more than one owner, since how many shares the runtime side keeps is its own
    // affair.
    EXPECT_GT(host.use_count(), 1);
  }
  EXPECT_EQ(host.use_count(), 1);
}

TEST(JscHostClasses, NoHostObjectBeforeTheFirstOneIsMade) {
  // A fresh process, where no host class exists yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs the test binary again for the child, so host objects made by earlier
  // tests cannot influence it. The result travels back as the exit code. std::exit does not
  // destroy locals, so the inner scope must release the handles and the runtime first. The plain
  // object is checked before and after, as creating the first host object must not change its
  // answer.
  EXPECT_EXIT(
      {
        bool ok = false;
        {
          auto runtime = jsc::makeJSCRuntime();
          jsi::Object plain(*runtime);
          const bool before = plain.isHostObject(*runtime);
          auto host = jsi::Object::createFromHostObject(*runtime, std::make_shared<jsi::HostObject>());
          ok = !before && host.isHostObject(*runtime) && !plain.isHostObject(*runtime);
        }
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
