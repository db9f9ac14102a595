/*
 * Checks the value, object, function and error classes of jsi against a live runtime. Natively
 * built values are often stored as globals and judged by script, for example with JSON.stringify,
 * while values made by script are read back through the native accessors. The error tests mostly
 * let a script throw and examine the JSError that arrives. The last test needs two runtimes at
 * once and makes them itself instead of using the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "JsiTestRuntime.h"

using namespace facebook;
using jsi::Value;

namespace {

// The three classes add nothing to the fixture and only group the tests by name. Each test still
// has its own runtime, which the error tests depend on when they overwrite built-in globals.
class JsiValue : public qxtest::JsiRuntimeTest {};
class JsiObject : public qxtest::JsiRuntimeTest {};
class JsiError : public qxtest::JsiRuntimeTest {};

TEST_F(JsiValue, MovingLeavesTheSourceUndefinedAndCopiesAreIndependent) {
  Value original(jsi::String::createFromAscii(rt(), "text"));
  Value moved(std::move(original));
  // A moved-from Value has a defined state, undefined, and may be read and assigned again.
  EXPECT_TRUE(original.isUndefined());
  ASSERT_TRUE(moved.isString());

  Value copy(rt(), moved);
  // Replacing the moved value drops its hold on the string; the copy has its own and must still
  // read "text".
  moved = Value(3.5);
  EXPECT_EQ(utf8(copy), "text");
  EXPECT_EQ(moved.getNumber(), 3.5);

  // The braces matter: with parentheses this line would declare a function instead of a variable.
  Value object{jsi::Object(rt())};
  Value objectCopy(rt(), object);
  // Copying a Value that holds an object copies the reference, not the object, so both sides are
  // the same object to script.
  EXPECT_TRUE(Value::strictlyEqual(rt(), object, objectCopy));
  Value assigned;
  assigned = std::move(objectCopy);
  EXPECT_TRUE(objectCopy.isUndefined());
  EXPECT_TRUE(Value::strictlyEqual(rt(), object, assigned));
}

TEST_F(JsiValue, StrictEqualityFollowsTheTripleEqualsRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  jsi::Object object(rt());
  struct Case {
    const char* name;
    Value a;
    Value b;
    bool equal;
  };
  // Comparing raw bits would fail here twice: a NaN has the same bits as itself yet is unequal,
  // and +0 and -0 differ in bits yet are equal. Strings compare by text, objects by identity.
  Case cases[] = {
      {"undefined", Value(), Value(), true},
      {"null", Value(nullptr), Value(nullptr), true},
      {"undefined and null", Value(), Value(nullptr), false},
      {"NaN", Value(nan), Value(nan), false},
      {"+0 and -0", Value(0.0), Value(-0.0), true},
      {"1 and true", Value(1.0), Value(true), false},
      {"false and false", Value(false), Value(false), true},
      {"true and false", Value(true), Value(false), false},
      {"same text", Value(jsi::String::createFromUtf8(rt(), "é")), Value(jsi::String::createFromUtf8(rt(), "é")), true},
      {"other text", Value(jsi::String::createFromAscii(rt(), "a")), Value(jsi::String::createFromAscii(rt(), "b")),
       false},
      {"same object", Value(rt(), object), Value(rt(), object), true},
      {"two objects", Value(jsi::Object(rt())), Value(jsi::Object(rt())), false},
      {"string and object", Value(jsi::String::createFromAscii(rt(), "a")), Value(jsi::Object(rt())), false},
  };
  // The rows are taken by reference because copying a Value needs a runtime.
  for (const Case& c : cases) EXPECT_EQ(Value::strictlyEqual(rt(), c.a, c.b), c.equal) << c.name;
}

TEST_F(JsiValue, CheckedAccessorsNameTheWrongKind) {
  Value number(1.0);
  Value text(jsi::String::createFromAscii(rt(), "x"));
  try {
    number.asObject(rt());
    FAIL() << "asObject of a number";
  } catch (const jsi::JSError& error) {
    EXPECT_EQ(error.message(), "Value is not an Object");
  }
  try {
    number.asString(rt());
    FAIL() << "asString of a number";
  } catch (const jsi::JSError& error) {
    EXPECT_EQ(error.message(), "Value is not a String");
  }
  // asNumber is given no runtime, so it has nothing to build a JavaScript error with and throws
  // the native exception type instead.
  EXPECT_THROW(text.asNumber(), jsi::JSINativeException);
  EXPECT_EQ(number.asNumber(), 1.0);
  // Called on an lvalue, asString leaves the value as it was, which the moving form after it
  // relies on.
  EXPECT_EQ(text.asString(rt()).utf8(rt()), "x");
  // The moving form takes the string out.
  jsi::String taken = std::move(text).asString(rt());
  EXPECT_TRUE(text.isUndefined());
  EXPECT_EQ(taken.utf8(rt()), "x");
}

TEST_F(JsiValue, FromJsonParsesWithTheGlobalParser) {
  const std::string json = R"({"a":[1,"é",null],"b":{"c":true}})";
  // The size is in bytes, so the é counts as two.
  Value parsed = Value::fromJsonUtf8(rt(), reinterpret_cast<const uint8_t*>(json.data()), json.size());
  global().setProperty(rt(), "parsed", std::move(parsed));
  // The text comes back unchanged because it has no spaces, its keys keep their order and
  // JSON.stringify does not escape the é.
  EXPECT_EQ(utf8(evalExpr("JSON.stringify(parsed)")), json);

  const std::string broken = "{";
  EXPECT_THROW(Value::fromJsonUtf8(rt(), reinterpret_cast<const uint8_t*>(broken.data()), broken.size()), jsi::JSError);
}

TEST_F(JsiObject, PropertyConveniences) {
  jsi::Object object(rt());
  // A literal has to arrive as a string. A pointer also converts to bool, and that mistake would
  // show up as true in the JSON below.
  object.setProperty(rt(), "text", "hello");
  object.setProperty(rt(), "name", std::string("world"));
  object.setProperty(rt(), "count", 7);
  object.setProperty(rt(), "flag", true);
  object.setProperty(rt(), "nothing", nullptr);
  // Passed without a move, so the native handle stays usable for the checks that follow.
  global().setProperty(rt(), "object", object);
  EXPECT_EQ(utf8(evalExpr("JSON.stringify(object)")),
            R"({"text":"hello","name":"world","count":7,"flag":true,"nothing":null})");
  EXPECT_TRUE(object.hasProperty(rt(), "count"));
  EXPECT_FALSE(object.hasProperty(rt(), "missing"));
  EXPECT_EQ(object.getProperty(rt(), jsi::PropertyName::forAscii(rt(), "count")).getNumber(), 7.0);

  jsi::Array names = object.getPropertyNames(rt());
  ASSERT_EQ(names.size(rt()), 5u);
  // Index 4 is the last of the five names, and "nothing" was the last one set.
  EXPECT_EQ(utf8(names.getValueAtIndex(rt(), 4)), "nothing");
}

TEST_F(JsiObject, CheckedPropertyAccessNamesTheProperty) {
  eval("var holder = { number: 5, object: {}, fn: function() {} };");
  jsi::Object holder = global().getPropertyAsObject(rt(), "holder");
  struct Case {
    const char* property;
    // Chooses the accessor under test: getPropertyAsFunction when true, getPropertyAsObject when
    // false.
    bool asFunction;
    // A missing property reads as undefined and fails the object check, so even the function
    // accessor reports it under the name getPropertyAsObject. The empty object passes that check
    // and fails only the second one.
    const char* message;
  };
  const Case cases[] = {
      {"number", false, "getPropertyAsObject: property 'number' is not an Object"},
      {"missing", false, "getPropertyAsObject: property 'missing' is not an Object"},
      // The object check comes first.
      {"missing", true, "getPropertyAsObject: property 'missing' is not an Object"},
      {"object", true, "getPropertyAsFunction: property 'object' is not a Function"},
  };
  for (const Case& c : cases) {
    try {
      if (c.asFunction) {
        holder.getPropertyAsFunction(rt(), c.property);
      } else {
        holder.getPropertyAsObject(rt(), c.property);
      }
      ADD_FAILURE() << c.property << " was accepted";
    } catch (const jsi::JSError& error) {
      EXPECT_EQ(error.message(), c.message);
    }
  }
  EXPECT_TRUE(holder.getPropertyAsFunction(rt(), "fn").isFunction(rt()));

  jsi::Object plain = holder.getPropertyAsObject(rt(), "object");
  try {
    // The conversion is tried on an lvalue and fails, and plain is used again for the function
    // check below.
    plain.asArray(rt());
    ADD_FAILURE() << "asArray of a plain object";
  } catch (const jsi::JSError& error) {
    EXPECT_EQ(error.message(), "Object is not an array");
  }
  try {
    plain.asFunction(rt());
    ADD_FAILURE() << "asFunction of a plain object";
  } catch (const jsi::JSError& error) {
    EXPECT_EQ(error.message(), "Object is not a function");
  }
}

TEST_F(JsiObject, FunctionCallConvertsArgumentsAndArraysCopyValues) {
  eval(
      "function describe() { return Array.prototype.map.call(arguments, function(a) { return typeof a + ':' + " "String(a); }).join(','); }");
  jsi::Function describe = global().getPropertyAsFunction(rt(), "describe");
  Value text(jsi::String::createFromAscii(rt(), "kept"));
  // Covers each native kind a call converts. Script sees 2 and 1.5 both as number, nullptr as
  // null, whose typeof is "object", and the empty Value as undefined.
  Value result = describe.call(rt(), "text", std::string("str"), 2, 1.5, true, nullptr, text, Value());
  EXPECT_EQ(utf8(result),
            "string:text,string:str,number:2,number:1.5,boolean:true,object:null,string:kept," "undefined:undefined");
  // Arguments are not consumed.
  EXPECT_EQ(utf8(text), "kept");

  jsi::Array array =
      jsi::Array::fromValues(rt(), {Value(1.0), Value(jsi::String::createFromAscii(rt(), "two")), Value(nullptr)});
  global().setProperty(rt(), "array", std::move(array));
  EXPECT_EQ(utf8(evalExpr("JSON.stringify(array)")), R"([1,"two",null])");
  // Goes through the script's own String function, so the number is written as JavaScript writes
  // it.
  EXPECT_EQ(jsi::callGlobal(rt(), "String", Value(2.5)).getString(rt()).utf8(rt()), "2.5");
}

TEST_F(JsiError, ThrownValuesGiveMessageStackAndWhat) {
  struct Case {
    const char* script;
    // Null where the wording belongs to the engine; the message then only has to be non-empty.
    const char* message;
    // True for the rows that throw an Error object, which carries a stack. A thrown string, number
    // or null has none, and the fixed text "no stack" stands in.
    bool hasStack;
  };
  const Case cases[] = {
      {"throw 'plain text';", "plain text", false},
      {"throw 1.5;", "1.5", false},
      {"throw null;", "null", false},
      {"throw new TypeError('typed');", "typed", true},
      {"null.property;", nullptr, true},
  };
  for (const Case& c : cases) {
    try {
      eval(c.script);
      ADD_FAILURE() << c.script << " did not throw";
    } catch (const jsi::JSError& error) {
      if (c.message) {
        EXPECT_EQ(error.message(), c.message) << c.script;
      }
      EXPECT_FALSE(error.message().empty());
      if (c.hasStack) {
        EXPECT_NE(error.stack(), "no stack") << c.script;
        EXPECT_FALSE(error.stack().empty());
      } else {
        EXPECT_EQ(error.stack(), "no stack") << c.script;
      }
      // For the first row this is "plain text", an empty line, then "no stack".
      EXPECT_EQ(std::string(error.what()), error.message() + "\n\n" + error.stack()) << c.script;
    }
  }
}

TEST_F(JsiError, ThrownValueIsSharedByCopies) {
  try {
    eval("throw { code: 42, message: 'object message' };");
    FAIL();
  } catch (const jsi::JSError& error) {
    jsi::JSError copy = error;
    // Compares addresses, not contents: both errors hand out the very same Value, so copying an
    // exception makes no new one.
    EXPECT_EQ(&copy.value(), &error.value());
    EXPECT_EQ(copy.message(), "object message");
    EXPECT_EQ(copy.stack(), "no stack");
    EXPECT_EQ(error.value().getObject(rt()).getProperty(rt(), "code").getNumber(), 42.0);
  }
}

TEST_F(JsiError, FailingMessageGetterGivesTheFallbackTexts) {
  try {
    // The getter throws while the native error is being put together. The catch must still receive
    // a JSError, with a fixed text in each of its three fields, and not the second exception.
    eval("var e = new Error('x'); Object.defineProperty(e, 'message', { get: function() { throw 1; } }); throw e;");
    FAIL();
  } catch (const jsi::JSError& error) {
    EXPECT_EQ(error.message(), "[Exception caught creating message string]");
    EXPECT_EQ(error.stack(), "[Exception caught creating stack string]");
    EXPECT_STREQ(error.what(), "[Exception caught getting value fields]");
  }
}

TEST_F(JsiError, NativeConstructors) {
  jsi::JSError fromMessage(rt(), "made natively");
  EXPECT_EQ(fromMessage.message(), "made natively");
  EXPECT_EQ(std::string(fromMessage.what()), "made natively\n\n" + fromMessage.stack());
  // The error keeps its own value, so script is given a copy that refers to the same Error object.
  global().setProperty(rt(), "made", Value(rt(), fromMessage.value()));
  EXPECT_TRUE(evalExpr("made instanceof Error && made.message === 'made natively'").getBool());

  jsi::JSError withStack(rt(), std::string("message text"), std::string("stack text"));
  EXPECT_EQ(withStack.message(), "message text");
  EXPECT_EQ(withStack.stack(), "stack text");
  EXPECT_STREQ(withStack.what(), "message text\n\nstack text");
  // The given stack is also written to the JavaScript object, so script code reading error.stack
  // sees the same text as native code.
  EXPECT_EQ(withStack.value().getObject(rt()).getProperty(rt(), "stack").getString(rt()).utf8(rt()), "stack text");

  // Here the what text is supplied separately and is not composed from message and stack. The
  // message still comes from the thrown value, a plain string, which has no stack.
  jsi::JSError withWhat("what text", rt(), Value(jsi::String::createFromAscii(rt(), "value text")));
  EXPECT_STREQ(withWhat.what(), "what text");
  EXPECT_EQ(withWhat.message(), "value text");
  EXPECT_EQ(withWhat.stack(), "no stack");

  // With the global Error gone, the value becomes undefined rather than failing.
  eval("Error = undefined;");
  jsi::JSError withoutError(rt(), "still made");
  EXPECT_TRUE(withoutError.value().isUndefined());
  EXPECT_EQ(withoutError.message(), "still made");
  // Nor does an error thrown while String is gone.
  eval("String = undefined;");
  // Turning the thrown value into a message needs String, so the fallback text appears although
  // the error itself is an ordinary one.
  try {
    eval("throw new TypeError('unreadable');");
    FAIL();
  } catch (const jsi::JSError& error) {
    EXPECT_EQ(error.message(), "[Exception caught creating message string]");
  }
}

TEST(JsiInstrumentation, DefaultReportsNothingAndIsShared) {
  auto first = jsc::makeJSCRuntime();
  auto second = jsc::makeJSCRuntime();
  jsi::Instrumentation& instrumentation = first->instrumentation();
  // Equal addresses mean that one object serves both runtimes, so it is not tied to either of
  // them.
  EXPECT_EQ(&instrumentation, &second->instrumentation());
  EXPECT_EQ(instrumentation.gcStatistics(), "");
  EXPECT_TRUE(instrumentation.heapInfo(true).isUndefined());
  EXPECT_FALSE(instrumentation.writeHeapSnapshot("/nonexistent/heap", false));
  // There is no result to compare; the call only has to return without throwing.
  instrumentation.collectGarbage();
}

}  // namespace
