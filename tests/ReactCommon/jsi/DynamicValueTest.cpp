#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

#include "JsiTestRuntime.h"
#include "dynamic/QxDynJson.h"
#include "jsi/JSIDynamic.h"

using namespace facebook;
using qx::dyn::Type;

namespace {

class DynamicValueFromScript : public qxtest::JsiRuntimeTest {
 protected:
  qx::dyn::Value convert(const std::string& expression) { return jsi::valueToDynamic(rt(), evalExpr(expression)); }
};

class DynamicValueToScript : public qxtest::JsiRuntimeTest {
 protected:
  // JSON.stringify of what the dynamic value became, and its typeof.
  std::string inScript(const qx::dyn::Value& value) {
    global().setProperty(rt(), "converted", jsi::dynamicToValue(rt(), value));
    return utf8(evalExpr("typeof converted + ' ' + JSON.stringify(converted)"));
  }
};

TEST_F(DynamicValueFromScript, ConversionTable) {
  struct Case {
    const char* expression;
    Type type;
    const char* text;
  };
  const Case cases[] = {
      {"undefined", Type::Null, "null"},
      {"null", Type::Null, "null"},
      {"true", Type::Bool, "true"},
      // Numbers are always doubles, integral or not.
      {"3", Type::Double, "3"},
      {"-0", Type::Double, "-0"},
      // The ends of the engine's integers and the first numbers past them.
      {"[-1, 2147483647, -2147483648, 2147483648, -2147483649]", Type::Array,
       "[-1,2147483647,-2147483648,2147483648,-2147483649]"},
      {"2.5e-7", Type::Double, "2.5E-7"},
      {"NaN", Type::Double, "NaN"},
      {"'caf\\u00e9'", Type::String, "\"caf\xC3\xA9\""},
      {"[1, 'a', null, undefined]", Type::Array, R"([1,"a",null,null])"},
      {"[[], {}]", Type::Array, "[[],{}]"},
      {"({a: undefined, b: function() {}, c: 1})", Type::Object, R"({"b":null,"c":1})"},
      {"({z: 1, a: 2, 10: 3, 2: 4})", Type::Object, R"({"2":4,"10":3,"z":1,"a":2})"},
      {"({x: {y: [true, {f: Math.max}]}})", Type::Object, R"({"x":{"y":[true,{"f":null}]}})"},
      // A shared object that is no cycle is converted wherever it is reached.
      {"(function() { var s = {v: 1}; return {a: s, b: [s]}; })()", Type::Object, R"({"a":{"v":1},"b":[{"v":1}]})"},
      {"new Date(0)", Type::Object, "{}"},
      // Symbols have no native form: like JSON, objects leave them out and arrays hold null.
      {"({s: Symbol('x'), n: 1})", Type::Object, R"({"n":1})"},
      {"[Symbol.iterator]", Type::Array, "[null]"},
      // What Array.isArray calls an array is one, proxies included.
      {"new Proxy([1, 'a', {}], {})", Type::Array, R"([1,"a",{}])"},
      {"new Proxy({length: 1, 0: 'x'}, {})", Type::Object, R"({"0":"x","length":1})"},
      // An array is one whatever its prototype, and an object that only inherits from one is none.
      {"Object.setPrototypeOf([1, 2], Object.prototype)", Type::Array, "[1,2]"},
      {"Object.setPrototypeOf({a: 1}, Array.prototype)", Type::Object, R"({"a":1})"},
      {"(function() { var o = Object.create(null); o.k = 1; return o; })()", Type::Object, R"({"k":1})"},
      {"new (class { constructor() { this.x = [true, false]; } })()", Type::Object, R"({"x":[true,false]})"},
      {"({f: Object.setPrototypeOf(function() {}, Object.prototype)})", Type::Object, R"({"f":null})"},
      // Unpaired surrogates become U+FFFD; two names that thereby meet keep the later value.
      {"'a\\ud800b'", Type::String,
       "\"a\xEF\xBF\xBD" "b\""},
      {"({'\\ud800': 1, '\\udc00': 2, k: 3})", Type::Object, "{\"\xEF\xBF\xBD\":2,\"k\":3}"},
  };
  for (const Case& c : cases) {
    const qx::dyn::Value converted = convert(c.expression);
    EXPECT_EQ(converted.type(), c.type) << c.expression;
    EXPECT_EQ(qx::dyn::toRelaxedJson(converted), c.text) << c.expression;
  }
  EXPECT_EQ(convert("'a\\u0000b'").getString(), std::string_view("a\0b", 3));
  EXPECT_EQ(convert("'\\u00e9'.repeat(3000) + '\\ud83d'").getString(), []() {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "\xC3\xA9";
    return text + "\xEF\xBF\xBD";
  }());
}

// Every number arrives as exactly the double script holds, however the engine keeps it (small
// integers, doubles, integral results of double arithmetic, the edges of the integer range).
TEST_F(DynamicValueFromScript, NumbersArriveExactly) {
  const char* const expressions[] = {"0",
                                     "-0",
                                     "7",
                                     "-4",
                                     "0.1 + 0.2",
                                     "0.5 * 640",
                                     "160 * 2",
                                     "Math.pow(2, 31) - 1",
                                     "Math.pow(2, 31)",
                                     "-Math.pow(2, 31)",
                                     "-Math.pow(2, 31) - 1",
                                     "Math.pow(2, 53) + 2",
                                     "Number.MAX_VALUE",
                                     "Number.MIN_VALUE",
                                     "Infinity",
                                     "-Infinity",
                                     "NaN",
                                     "1e21",
                                     "-1.5e-300",
                                     "4294967295"};
  std::string array = "[";
  for (const char* expression : expressions) array += std::string(expression) + ",";
  array.back() = ']';
  const qx::dyn::Value numbers = convert(array);
  const qx::dyn::Value inObject = convert("({n: " + array + "})");
  ASSERT_EQ(numbers.size(), std::size(expressions));
  for (size_t i = 0; i < std::size(expressions); ++i) {
    const double expected = evalExpr(expressions[i]).getNumber();
    for (const qx::dyn::Value& read : {numbers[i], inObject["n"][i], convert(expressions[i])}) {
      ASSERT_TRUE(read.isDouble()) << expressions[i];
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(read.getDouble())) << expressions[i];
      } else {
        EXPECT_EQ(read.getDouble(), expected) << expressions[i];
        EXPECT_EQ(std::signbit(read.getDouble()), std::signbit(expected)) << expressions[i];
      }
    }
  }
}

// Long arrays are read in one engine call near the top of a value and element by element deeper
// down or past a length: every way arrives as script's JSON says.
TEST_F(DynamicValueFromScript, LongArraysArriveWhole) {
  const char* const expressions[] = {
      "Array.from({length: 20}, function(_, i) { return i % 2 ? 'x' + i : [i, {k: i, b: i > 9}]; })",
      "(function() { var a = new Array(20); a[3] = 1; return a; })()",
      "[Array.from({length: 5000}, function(_, i) { return i; }), 'after']",
      ("(function() { var a = 0; for (var d = 0; d < 7; d++) { var n = [a]; for (var i = 1; i < 20; i++) n.push(i); " "a = n; } return a; })()"),
      "({list: Array.from({length: 30}, function(_, i) { return {n: i, s: Array(17).fill('s')}; })})",
  };
  for (const char* expression : expressions) {
    EXPECT_EQ(qx::dyn::toRelaxedJson(convert(expression)),
              utf8(evalExpr("JSON.stringify(" + std::string(expression) + ")")))
        << expression;
  }
}

// An object's members are read in one engine call near the top of a value and one by one deeper
// down; objects of one shape share their names' engine strings, which must not mix their values.
TEST_F(DynamicValueFromScript, ObjectsOfOneShapeArriveWithTheirOwnMembers) {
  const char* const expressions[] = {
      "[Array.from({length: 50}, function(_, i) { return {tag: i, name: 'v' + i, style: {width: i, on: i % 2 == 0}}; })]",
      "(function() { var o = {}; for (var i = 0; i < 300; i++) o['k' + i] = i; return [o, o]; })()",
      "[[[[[{deep: {deeper: {deepest: [1, {end: 'e'}]}}}]]]]]",
  };
  for (const char* expression : expressions) {
    EXPECT_EQ(qx::dyn::toRelaxedJson(convert(expression)),
              utf8(evalExpr("JSON.stringify(" + std::string(expression) + ")")))
        << expression;
  }
  // What for-in lists: enumerable members, inherited ones included, in the engine's order.
  EXPECT_EQ(
      qx::dyn::toRelaxedJson(convert(
          "Object.create({inherited: 1}, {own: {value: 2, enumerable: true}, " "hidden: {value: 3, enumerable: false}})")),
      R"({"own":2,"inherited":1})");
}

// Elements of a long array near the top of a value are read together, a few levels deep, in one
// call into script; each must arrive as it does read alone, and a value that cannot be converted
// must fail with the same message.
TEST_F(DynamicValueFromScript, ValuesReadTogetherArriveAsReadAlone) {
  const char* const expressions[] = {
      "[5, 'RCTView', {backgroundColor: 4294901760, width: 16.5, focusable: true}]",
      "[null, undefined, true, false, -0, NaN, 1e21, '', 'caf\\u00e9', 'a\\ud800b']",
      "({a: undefined, b: function() {}, c: null, s: Symbol('x'), n: 1, 10: 3, 2: 4})",
      "[[[[[1, [2]]]]], {x: {y: {z: {w: [3]}}}}]",
      "[new Proxy([1, 'a', {}], {}), new Proxy({length: 1, 0: 'x'}, {}), new Date(0)]",
      "(function() { var a = [1]; a[5] = 2; return [a, Object.create({inherited: 1})]; })()",
      "[Array.from({length: 300}, function(_, i) { return i; }), {'\\ud800': 1, '\\udc00': 2}]",
      "[[Symbol.iterator], Object.setPrototypeOf([1, 2], Object.prototype), {f: Math.max}]",
  };
  for (const char* expression : expressions) {
    const std::string alone = qx::dyn::toRelaxedJson(convert(expression));
    std::string together = "[";
    for (int i = 0; i < 20; ++i) together += (i ? "," : "") + alone;
    EXPECT_EQ(qx::dyn::toRelaxedJson(
                  convert(std::string("Array.from({length: 20}, function() { return ") + expression + "; })")),
              together + "]")
        << expression;
  }
  const char* const failing[] = {
      "[1, function() {}]",
      "(function() { var o = {}; o.self = {back: o}; return o; })()",
      "({get bad() { throw new Error('getter failed'); }})",
      "(function() { var d = []; for (var i = 0; i < 200; ++i) d = [d]; return d; })()",
  };
  for (const char* expression : failing) {
    std::string alone;
    std::string together;
    try {
      convert(expression);
    } catch (const jsi::JSError& error) {
      alone = error.message();
    }
    try {
      convert(std::string("Array.from({length: 20}, function(_, i) { return i == 13 ? ") + expression + " : [i]; })");
    } catch (const jsi::JSError& error) {
      together = error.message();
    }
    EXPECT_FALSE(alone.empty()) << expression;
    EXPECT_EQ(together, alone) << expression;
  }
}

TEST_F(DynamicValueFromScript, FunctionsAndBrokenStructuresFail) {
  struct Case {
    const char* expression;
    const char* message;
  };
  const Case cases[] = {
      {"(function() {})", "JS Functions are not convertible to dynamic"},
      {"[1, function() {}]", "JS Functions are not convertible to dynamic"},
      {"Object.setPrototypeOf(function() {}, Object.prototype)", "JS Functions are not convertible to dynamic"},
      {"({list: [Math.min]})", "JS Functions are not convertible to dynamic"},
      {"({get bad() { throw new Error('getter failed'); }})", "getter failed"},
      {"(function() { var o = {}; o.self = o; return o; })()",
       "Structures that contain themselves are not convertible to dynamic"},
      {"(function() { var a = [1]; a.push({back: a}); return a; })()",
       "Structures that contain themselves are not convertible to dynamic"},
      {"(function() { var d = []; for (var i = 0; i < 5000; ++i) d = [d]; return d; })()",
       "Structures nested deeper than 100 levels are not convertible to dynamic"},
      // The same inside an array long enough to be read in one engine call.
      {"Array.from({length: 20}, function(_, i) { return i == 7 ? Math.max : i; })",
       "JS Functions are not convertible to dynamic"},
      {"(function() { var a = Array.from({length: 20}, function(_, i) { return i; }); " "Object.defineProperty(a, 5, {get: function() { throw new Error('index getter'); }}); return a; })()",
       "index getter"},
      {"(function() { var a = Array.from({length: 20}, function(_, i) { return [i]; }); a[9].push(a); return a; })()",
       "Structures that contain themselves are not convertible to dynamic"},
      {"(function() { var d = []; for (var i = 0; i < 200; ++i) d = [d]; " "var a = Array.from({length: 20}, function(_, i) { return i; }); a[3] = d; return a; })()",
       "Structures nested deeper than 100 levels are not convertible to dynamic"},
  };
  for (const Case& c : cases) {
    try {
      convert(c.expression);
      ADD_FAILURE() << c.expression << " was converted";
    } catch (const jsi::JSError& error) {
      EXPECT_EQ(error.message(), c.message) << c.expression;
    }
  }
}

TEST_F(DynamicValueToScript, ConversionTable) {
  using qx::dyn::Value;
  struct Case {
    const char* name;
    Value value;
    const char* seen;
  };
  const Case cases[] = {
      {"null", Value(), "object null"},
      {"boolean", Value(true), "boolean true"},
      {"double", Value(1.5), "number 1.5"},
      {"integer", Value(42), "number 42"},
      // Above 2^53 the nearest double stands in, without an error.
      {"large integer", Value(int64_t{9007199254740993}), "number 9007199254740992"},
      {"string", Value("caf\xC3\xA9"), "string \"caf\xC3\xA9\""},
      // Text reaches script whole, NULs included.
      {"string with NUL", Value(std::string_view("a\0b", 3)), "string \"a\\u0000b\""},
      {"array", Value::makeArray(1, "two", Value::makeArray(Value())), R"(object [1,"two",[null]])"},
      {"object in insertion order",
       Value::makeObject({{"b", 1}, {"a", Value::makeObject({{"c", Value::makeArray()}})}}),
       R"(object {"b":1,"a":{"c":[]}})"},
      {"number keys by their text, others dropped",
       Value::makeObject({{1, "int"},
                          {2.5, "double"},
                          {true, "bool"},
                          {Value(), "null"},
                          {Value::makeArray(), "array"},
                          {"s", "string"}}),
       R"(object {"1":"int","2.5":"double","s":"string"})"},
      {"key with NUL", Value::makeObject({{std::string_view("k\0ey", 4), 1}}), R"(object {"k\u0000ey":1})"},
  };
  for (const Case& c : cases) EXPECT_EQ(inScript(c.value), c.seen) << c.name;

  const jsi::Value nan = jsi::dynamicToValue(rt(), Value(std::nan("")));
  EXPECT_TRUE(std::isnan(nan.getNumber()));
}

TEST_F(DynamicValueToScript, RoundTripKeepsDocuments) {
  const qx::dyn::Value document = qx::dyn::parseJson(
      R"({"moduleName":"Timing","methods":["createTimer","deleteTimer"],"constants":{"fps":60.5,"flags":[true,false,null]},)" R"("text":"\u00e9\u20ac\ud83d\ude00","nested":[[[]],{}]})");
  EXPECT_EQ(jsi::valueToDynamic(rt(), jsi::dynamicToValue(rt(), document)), document);
}

}  // namespace
