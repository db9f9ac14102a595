/*
 * Runs scripts in a JavaScriptCore runtime and checks what crosses the border between script and
 * native code. Tests commonly leave globals behind with eval and read them back through global()
 * or evalExpr; failures are provoked inside a try block and judged by the type and text of the
 * exception. The later tests follow text in both directions, with embedded NULs, ill-formed UTF-8
 * and unpaired surrogates. Script state builds up within a test, so later lines can depend on
 * globals set by earlier ones.
 */
#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "JsiTestRuntime.h"

using namespace facebook;
using jsi::Value;

namespace {

// gtest builds a new fixture object for each test, and the runtime is a member of it, so globals
// left by one test do not reach the next.
class JscRuntime : public qxtest::JsiRuntimeTest {};
class JscStrings : public qxtest::JsiRuntimeTest {};

TEST_F(JscRuntime, EvaluatesScriptsAndReportsTheirErrors) {
  // Top-level var and function declarations become properties of the global object, which is how
  // the native lookups find them. Names declared with let or const would not show up there.
  eval("var answer = 6 * 7; function twice(x) { return 2 * x; }");
  EXPECT_EQ(global().getProperty(rt(), "answer").getNumber(), 42.0);
  EXPECT_EQ(global().getPropertyAsFunction(rt(), "twice").call(rt(), 4).getNumber(), 8.0);

  try {
    eval("var broken = ;");
    FAIL() << "a syntax error evaluated";
  } catch (const jsi::JSError& error) {
    // String(error) puts the error's name in front of its message, so the prefix shows the kind of
    // error without tying the test to the engine's wording.
    EXPECT_TRUE(jsi::callGlobal(rt(), "String", error.value()).getString(rt()).utf8(rt()).starts_with("SyntaxError"));
  }
  EXPECT_TRUE(global().getProperty(rt(), "broken").isUndefined());
}

TEST_F(JscRuntime, SourceUrlAppearsInStacksOnlyWhenGiven) {
  // The throw sits in a named function so that the stack has a frame to look for even when no URL
  // is given.
  const std::string script = "function fail() { throw new Error('here'); } fail();";
  try {
    eval(script, "http://127.0.0.1/index.bundle");
    FAIL();
  } catch (const jsi::JSError& error) {
    EXPECT_NE(error.stack().find("http://127.0.0.1/index.bundle"), std::string::npos) << error.stack();
    EXPECT_EQ(error.message(), "here");
  }
  try {
    eval(script, "");
    FAIL();
  } catch (const jsi::JSError& error) {
    EXPECT_EQ(error.stack().find("index.bundle"), std::string::npos) << error.stack();
    EXPECT_NE(error.stack().find("fail"), std::string::npos) << error.stack();
  }
}

TEST_F(JscRuntime, ScriptRunsWholePastANul) {
  const char script[] = "var withNul = 'a\0b'; var afterNul = 2;";
  // The explicit length carries the inner NUL into the string; built from the pointer alone it
  // would end after 'a. The 1 taken off is the terminator that the compiler adds to the literal.
  eval(std::string(script, sizeof script - 1));
  EXPECT_EQ(evalExpr("withNul.length").getNumber(), 3.0);
  EXPECT_EQ(evalExpr("withNul.charCodeAt(1)").getNumber(), 0.0);
  EXPECT_EQ(global().getProperty(rt(), "afterNul").getNumber(), 2.0);

  // A NUL outside a literal is no JavaScript: the script fails instead of running its first part.
  const char broken[] = "var beforeNul = 1;\0 beforeNul = 2;";
  EXPECT_THROW(eval(std::string(broken, sizeof broken - 1)), jsi::JSError);
  // A value of 1 here would mean that the text before the NUL had run.
  EXPECT_TRUE(global().getProperty(rt(), "beforeNul").isUndefined());
}

TEST_F(JscRuntime, ScriptThatIsNotUtf8IsRefusedWithItsOffset) {
  struct Case {
    std::string script;
    // Counted in bytes from 0, to the first byte of the bad sequence. In the 'caf\xC3\xA9
    // \xE2\x82' row the quote is byte 8, the é takes bytes 12 and 13, the space is 14, and the cut
    // sequence starts at 15.
    size_t offset;
  };
  const Case cases[] = {
      {"var a = 1; // \x80", 14},               // a lone continuation byte
      {"var a = '\xC0\xAF';", 9},               // an overlong form
      {"var a = '\xED\xA0\x80';", 9},           // an encoded surrogate
      {"var a = '\xF4\x90\x80\x80';", 9},       // above U+10FFFF
      {"var a = '\xF5';", 9},                   // a byte that never occurs
      {"var a = 'caf\xC3\xA9 \xE2\x82';", 15},  // cut inside a sequence, after a good one
      {"var a = 1;\n// tail \xE2\x82\xAC\xFF", 22},
  };
  for (const Case& c : cases) {
    try {
      eval(c.script, "app.bundle");
      // Unlike FAIL, this does not return, so the remaining rows still run.
      ADD_FAILURE() << "accepted " << c.script;
    } catch (const jsi::JSINativeException& error) {
      const std::string what = error.what();
      EXPECT_NE(what.find("\"app.bundle\""), std::string::npos) << what;
      EXPECT_NE(what.find("not valid UTF-8"), std::string::npos) << what;
      // The closing parenthesis ends the number: without it an expected 9 would also match a
      // message that says 90.
      EXPECT_NE(what.find("at byte offset " + std::to_string(c.offset) + ")"), std::string::npos) << what;
    }
    // Nothing of a refused script ran.
    EXPECT_TRUE(global().getProperty(rt(), "a").isUndefined()) << c.script;
  }
  eval("var good = 'caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80';");
  // Length counts UTF-16 units: café is 4, the two spaces 2, the euro sign 1 and the emoji a
  // surrogate pair of 2, which makes 9.
  EXPECT_EQ(evalExpr("good.length").getNumber(), 9.0);
}

TEST_F(JscRuntime, DescriptionIsStableAndNamesTheInstance) {
  const std::string description = rt().description();
  EXPECT_TRUE(description.starts_with("<JSCRuntime@0x")) << description;
  EXPECT_TRUE(description.ends_with(">"));
  EXPECT_EQ(rt().description(), description);
  // The second runtime is made while the fixture's own is still alive, so the two descriptions
  // have to tell live instances apart.
  EXPECT_NE(jsc::makeJSCRuntime()->description(), description);
  EXPECT_FALSE(rt().inspectable());
  EXPECT_EQ(rt().pushScope(), nullptr);
}

TEST_F(JscRuntime, EngineContextReachesTheSameGlobalObject) {
  eval("var marker = 'seen';");
  // The cast is unchecked and is right only because the fixture's runtime is a JavaScriptCore one.
  auto context = static_cast<JSGlobalContextRef>(rt().engineContext());
  ASSERT_NE(context, nullptr);
  JSStringRef name = JSStringCreateWithUTF8CString("marker");
  JSValueRef value = JSObjectGetProperty(context, JSContextGetGlobalObject(context), name, nullptr);
  // A JSStringRef from a Create function belongs to the caller and is released by hand. The value
  // read with it does not depend on the name any more.
  JSStringRelease(name);
  EXPECT_TRUE(JSValueIsString(context, value));
}

TEST_F(JscRuntime, ObjectsArraysAndFunctions) {
  eval("var list = [1, 'two', {three: 3}]; var plain = {b: 1, a: 2}; function Point(x) { this.x = x; }");
  jsi::Object list = global().getPropertyAsObject(rt(), "list");
  jsi::Object plain = global().getPropertyAsObject(rt(), "plain");
  EXPECT_TRUE(list.isArray(rt()));
  EXPECT_FALSE(plain.isArray(rt()));
  EXPECT_FALSE(plain.isFunction(rt()));
  EXPECT_FALSE(plain.isHostObject(rt()));

  jsi::Array array = std::move(list).asArray(rt());
  ASSERT_EQ(array.size(rt()), 3u);
  EXPECT_EQ(utf8(array.getValueAtIndex(rt(), 1)), "two");
  // Index 3 is one past the end; reading there gives undefined instead of an error.
  EXPECT_TRUE(array.getValueAtIndex(rt(), 3).isUndefined());
  // Writing past the end stretches the array as in script: the length goes from 3 to 6, and
  // indexes 3 and 4 become holes.
  array.setValueAtIndex(rt(), 5, Value(true));
  EXPECT_EQ(array.size(rt()), 6u);

  EXPECT_EQ(jsi::Array(rt(), 0).size(rt()), 0u);
  jsi::Array sized(rt(), 4);
  EXPECT_EQ(sized.size(rt()), 4u);
  EXPECT_TRUE(sized.getValueAtIndex(rt(), 2).isUndefined());

  jsi::Array names = plain.getPropertyNames(rt());
  ASSERT_EQ(names.size(rt()), 2u);
  // Names come in the order the properties were created, b before a, not sorted.
  EXPECT_EQ(utf8(names.getValueAtIndex(rt(), 0)), "b");
  EXPECT_EQ(utf8(names.getValueAtIndex(rt(), 1)), "a");

  jsi::Function point = global().getPropertyAsFunction(rt(), "Point");
  jsi::Object made = point.callAsConstructor(rt(), 9).getObject(rt());
  EXPECT_EQ(made.getProperty(rt(), "x").getNumber(), 9.0);
  EXPECT_TRUE(made.instanceOf(rt(), point));
  EXPECT_FALSE(plain.instanceOf(rt(), point));
  eval("var arrow = () => 1;");
  // An arrow function has no prototype property, so instanceof throws a TypeError in the engine
  // instead of answering false.
  EXPECT_THROW(made.instanceOf(rt(), global().getPropertyAsFunction(rt(), "arrow")), jsi::JSError);

  EXPECT_TRUE(jsi::Object(rt()).getPropertyNames(rt()).size(rt()) == 0);
  EXPECT_TRUE(rt().objectsEqual(global(), global()));
}

TEST_F(JscRuntime, ThrowingPropertyAccessRaisesJSError) {
  eval(
      "var guarded = { get bad() { throw new RangeError('getter'); }, set bad(v) { throw new Error('setter ' + v); " "} };");
  jsi::Object guarded = global().getPropertyAsObject(rt(), "guarded");
  try {
    guarded.getProperty(rt(), "bad");
    FAIL();
  } catch (const jsi::JSError& error) {
    EXPECT_EQ(error.message(), "getter");
  }
  try {
    // The native 5 reaches the setter as a number, and the text it throws, "setter 5", proves that
    // the value arrived.
    guarded.setProperty(rt(), "bad", 5);
    FAIL();
  } catch (const jsi::JSError& error) {
    EXPECT_EQ(error.message(), "setter 5");
  }
}

TEST_F(JscRuntime, CallsWithManyArgumentsKeepTheirOrder) {
  eval("function join() { return Array.prototype.join.call(arguments, '|'); }");
  jsi::Function join = global().getPropertyAsFunction(rt(), "join");
  EXPECT_EQ(utf8(join.call(rt(), "a", "b", "c", "d", "e", "f", "g", "h")), "a|b|c|d|e|f|g|h");
  EXPECT_EQ(utf8(join.call(rt(), "a", 2, "c", "d", "e", "f", "g", "h", "i", "j", "k", "l")), "a|2|c|d|e|f|g|h|i|j|k|l");

  // Long argument lists are converted outside the stack, where the collector does not look; the
  // converted strings must survive the collections that converting the rest of them causes.
  eval(
      "function check() { for (var i = 0; i < arguments.length; ++i) " "if (arguments[i] !== 'arg' + i + 'x'.repeat(2000)) return i; return -1; }");
  // check returns the index of the first argument with the wrong text, so a failure tells which
  // one was lost, and -1 when all of them match.
  jsi::Function check = global().getPropertyAsFunction(rt(), "check");
  std::vector<Value> texts;
  for (int i = 0; i < 5000; ++i) {
    // Each text has a little over 2000 characters, so the 5000 of them hold about 10 million.
    texts.emplace_back(jsi::String::createFromAscii(rt(), "arg" + std::to_string(i) + std::string(2000, 'x')));
  }
  // The same native values are passed in every round, so a call must leave its arguments intact.
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(check.call(rt(), texts.data(), texts.size()).getNumber(), -1.0) << "round " << round;
  }
}

TEST_F(JscRuntime, UnsupportedOperationsSaySo) {
  jsi::Object object(rt());
  try {
    rt().isArrayBuffer(object);
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Unsupported");
  }
  try {
    jsi::WeakObject weak(rt(), object);
    // The two refusals differ in type as well as text: logic_error and runtime_error are separate
    // branches of std::exception, so a handler for one does not catch the other.
    FAIL();
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Not implemented");
  }
}

TEST_F(JscStrings, TextKeepsItsNulsBothWays) {
  // Native to script: strings, property names, and text that is also ill-formed.
  const std::string text("ab\0cd\0", 6);
  const jsi::String string = jsi::String::createFromUtf8(rt(), text);
  global().setProperty(rt(), "fromNative", string);
  // The doubled backslash leaves the escape for the script to decode, so the script source itself
  // contains no NUL.
  EXPECT_EQ(evalExpr("fromNative === 'ab\\u0000cd\\u0000'").getBool(), true);
  EXPECT_EQ(string.utf8(rt()), text);
  EXPECT_EQ(jsi::String::createFromAscii(rt(), text.data(), text.size()).utf8(rt()), text);
  const jsi::PropertyName name = jsi::PropertyName::forUtf8(rt(), text);
  EXPECT_EQ(name.utf8(rt()), text);
  jsi::Object holder(rt());
  rt().setPropertyByName(holder, name, jsi::Value(1));
  global().setProperty(rt(), "holder", holder);
  EXPECT_EQ(evalExpr("holder['ab\\u0000cd\\u0000']").getNumber(), 1.0);
  // The three bytes become five: the invalid \xFF turns into U+FFFD, which takes three bytes, and
  // the NULs on both sides stay.
  EXPECT_EQ(utf8(jsi::Value(rt(), jsi::String::createFromUtf8(rt(), std::string("\0\xFF\0", 3)))),
            std::string("\0\xEF\xBF\xBD\0", 5));

  // Script to native: strings and property names.
  EXPECT_EQ(utf8(evalExpr("'x\\u0000y'")), std::string("x\0y", 3));
  const jsi::Array names = evalExpr("({'k\\u0000ey': 1})").asObject(rt()).getPropertyNames(rt());
  EXPECT_EQ(utf8(names.getValueAtIndex(rt(), 0)), std::string("k\0ey", 4));
}

TEST_F(JscStrings, Utf8RoundTripsAndIllFormedPartsBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
    // Length in UTF-16 units, not bytes: the row of two to four bytes has 9 bytes but 1 + 1 + 2 =
    // 4 units.
    size_t jsLength;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // One replacement stands for the longest start of a valid sequence, or else for a single byte.
  // E2 82 could still have become a character and gives one; ED cannot be followed by A0, so ED,
  // A0 and 80 give one each.
  const Case cases[] = {
      {"ascii", "plain", "plain", 5},
      {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 4},
      {"empty", "", "", 0},
      {"stray byte",
       "a\xFF" "b", "a" + fffd + "b", 3},
      {"cut sequence", "a\xE2\x82", "a" + fffd, 2},
      {"overlong", "\xC0\xAF!", fffd + fffd + "!", 3},
      {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd, 3},
      {"good after bad", "\x80\xC3\xA9", fffd + "\xC3\xA9", 2},
  };
  for (const Case& c : cases) {
    jsi::String string = jsi::String::createFromUtf8(rt(), c.in);
    EXPECT_EQ(string.utf8(rt()), c.out) << c.name;
    // The string is moved away here, so its UTF-8 form has to be read before this line.
    global().setProperty(rt(), "probe", std::move(string));
    EXPECT_EQ(evalExpr("probe.length").getNumber(), static_cast<double>(c.jsLength)) << c.name;
    EXPECT_EQ(jsi::PropertyName::forUtf8(rt(), c.in).utf8(rt()), c.out) << c.name;
  }
}

TEST_F(JscStrings, UnpairedSurrogatesFromScriptDoNotCutTheText) {
  // D800 and DC00 are separated by the b, so neither has a partner and each becomes its own
  // U+FFFD. The adjacent pair below joins into one character of four bytes.
  EXPECT_EQ(utf8(evalExpr("'a\\uD800b\\uDC00c'")), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c");
  EXPECT_EQ(utf8(evalExpr("'\\uD83D\\uDE00'")), "\xF0\x9F\x98\x80");
}

TEST_F(JscStrings, EqualityAndPropertyNames) {
  jsi::String a = jsi::String::createFromUtf8(rt(), "näme");
  jsi::String b = jsi::String::createFromUtf8(rt(), "näme");
  EXPECT_TRUE(rt().stringsEqual(a, b));
  jsi::PropertyName fromString = jsi::PropertyName::forString(rt(), a);
  EXPECT_TRUE(jsi::PropertyName::compare(rt(), fromString, jsi::PropertyName::forUtf8(rt(), "näme")));
  EXPECT_FALSE(jsi::PropertyName::compare(rt(), fromString, jsi::PropertyName::forAscii(rt(), "name")));

  jsi::Object object(rt());
  rt().setPropertyByName(object, fromString, Value(1.0));
  // The property was stored under a name made from a and is looked up with b, a separate string:
  // the text decides, not the handle.
  EXPECT_TRUE(rt().hasPropertyByString(object, b));
  EXPECT_EQ(rt().getPropertyByString(object, b).getNumber(), 1.0);
}

}  // namespace
