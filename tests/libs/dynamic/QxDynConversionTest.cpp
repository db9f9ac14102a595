/*
 * Checks how a dynamic value converts to an integer, double, boolean or string, and which error it
 * raises when it cannot. In the table test each row goes through run, which turns a returned value
 * or a caught exception into an Outcome; same compares that with the expected Outcome, and
 * describe words a mismatch. The other tests cover the error messages, the exact narrowing of
 * numbers into native integer types, and the agreement of the non-throwing forms with the throwing
 * ones. The tests share no state, so they can run alone or in any order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "dynamic/QxDynJson.h"
#include "dynamic/QxDynText.h"
#include "dynamic/QxDynValue.h"

using qx::dyn::ConversionCode;
using qx::dyn::ConversionError;
using qx::dyn::TypeError;
using qx::dyn::Value;

namespace {

// The order matters: opName uses an enumerator's position as an index into its list of names. A
// new enumerator needs a name at the same position and its own case in run.
enum class Op { AsInt, AsDouble, AsBool, AsString, GetBool, GetInt, GetDouble, GetString };

// Used only to label a failed row. Op::GetInt is the sixth enumerator, so its value 5 picks
// "getInt".
const char* opName(Op op) {
  constexpr const char* names[] = {"asInt",   "asDouble", "asBool",    "asString",
                                   "getBool", "getInt",   "getDouble", "getString"};
  return names[static_cast<int>(op)];
}

// The result of a conversion, or the error it raised: a TypeError's expected text or a
// ConversionError's code.
struct Outcome {
  // The three helpers below each fill one field and leave the other two empty. An Outcome with all
  // three empty stands for no result and no error, and equals no expectation in the table.
  std::optional<Value> result;
  // Empty when no TypeError was raised, so an expected TypeError has to carry a text that is not
  // empty.
  std::string typeError;
  std::optional<ConversionCode> conversionError;
};

// The argument's type becomes part of the expectation: ok(3) expects an integer and ok(3.0) a
// double, and same tells the two apart.
Outcome ok(Value value) { return Outcome{std::move(value), {}, {}}; }
Outcome typeError(const char* expected) { return Outcome{{}, expected, {}}; }
Outcome conversionError(ConversionCode code) { return Outcome{{}, {}, code}; }

// Performs one conversion and catches the two error kinds that the table can expect. Another
// exception passes through, leaves the table's loop and fails the whole test.
Outcome run(Op op, const Value& value) {
  try {
    // The switch has no default, so a compiler that warns about unhandled enumerators can point at
    // a new Op that lacks a case here.
    switch (op) {
      case Op::AsInt:
        return ok(value.asInt());
      case Op::AsDouble:
        return ok(value.asDouble());
      case Op::AsBool:
        return ok(value.asBool());
      case Op::AsString:
        return ok(value.asString());
      case Op::GetBool:
        return ok(value.getBool());
      case Op::GetInt:
        return ok(value.getInt());
      case Op::GetDouble:
        return ok(value.getDouble());
      case Op::GetString:
        return ok(Value(value.getString()));
    }
  } catch (const TypeError& error) {
    // The Outcome keeps only the expected type's text, so the other half of the message, the type
    // the value really had, is checked here. A mismatch is recorded without leaving the function,
    // and the row is still compared.
    EXPECT_NE(std::string(error.what()).find(value.typeName()), std::string::npos) << error.what();
    return typeError(error.expected().c_str());
  } catch (const ConversionError& error) {
    return conversionError(error.code());
  }
  // Reached only for an Op outside the enumerators. The empty Outcome matches no row, so such a
  // call shows up as a failure.
  return {};
}

// Words an Outcome for a failure message: the type name and value, the number of the conversion
// code, or the expected types of a TypeError. The relaxed printer is needed because some rows
// yield NaN or an infinity, for which the strict printer throws.
std::string describe(const Outcome& outcome) {
  if (outcome.result) return std::string(outcome.result->typeName()) + " " + qx::dyn::toRelaxedJson(*outcome.result);
  if (outcome.conversionError) return "ConversionError " + std::to_string(static_cast<int>(*outcome.conversionError));
  return "TypeError '" + outcome.typeError + "'";
}

// Same type and, for doubles, the same bits (so -0 and 0 differ and NaN matches NaN).
bool same(const Outcome& a, const Outcome& b) {
  // A value on one side and an error on the other never match; past this line both sides have a
  // value or both have an error.
  if (a.result.has_value() != b.result.has_value()) return false;
  // Both error fields are compared, so a TypeError does not pass for a ConversionError, nor one
  // conversion code for another.
  if (!a.result) return a.typeError == b.typeError && a.conversionError == b.conversionError;
  // The types come first because the values' own == can hold between an integer and a double of
  // the same number. Without this line an asInt that returned 3.0 would pass for 3.
  if (a.result->type() != b.result->type()) return false;
  if (a.result->isDouble()) {
    const double x = a.result->getDouble();
    const double y = b.result->getDouble();
    // With == on doubles, -0.0 would equal 0.0 and NaN would differ from itself. Comparing bits
    // separates the zeros, and the isnan test accepts two NaNs whose bits differ.
    return (std::isnan(x) && std::isnan(y)) || std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
  }
  return *a.result == *b.result;
}

}  // namespace

// The conversion rules that native modules, prop decoding and the bridge rely on: numbers from
// booleans, doubles and text; text from numbers; booleans from numbers and words; and the exact
// getters, each with the error kind that callers catch.
TEST(DynamicConversion, RulesTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const int64_t int64Min = std::numeric_limits<int64_t>::min();
  const int64_t int64Max = std::numeric_limits<int64_t>::max();
  // The expected text when null, an array or an object meets one of the as-conversions. The exact
  // getters name a single type instead, such as "int64".
  const char* scalarTypes = "int/double/bool/string";
  // An array with the one element 1, not an empty array of size one. Even a single number inside a
  // container is not unwrapped by a conversion.
  const Value array = Value::makeArray(1);
  const Value object = Value::makeObject({{"a", 1}});
  // Has more digits than the 19 of the largest int64, yet its value is only -12: leading zeros
  // must not count as overflow. The asString row expects the same text back with its spaces, since
  // a string is returned unchanged.
  const std::string longNumber = "   -000000000000000000000012   ";

  // Many rows sit in pairs on either side of a limit. The double -2^63 fits an int64, while 2^63
  // is one too large and gives PositiveOverflow. The integer 9007199254740992 (2^53) has an exact
  // double, but 9007199254740993 falls between two doubles and gives LossOfPrecision. Text that
  // starts with a number and goes on, such as "42px", gives TrailingText; "px", with no number at
  // its start, gives InvalidText. For booleans, "0001" is true, "10" gives PositiveOverflow and
  // "2" gives InvalidText.
  const struct {
    Op op;
    Value input;
    // Compared by type and by bits as well as by value. The text "-0" must therefore become a
    // double with its sign kept, while asInt on -0.0 must give the plain integer 0.
    Outcome expected;
  } cases[] = {
      // asInt
      {Op::AsInt, Value(3.0), ok(3)},
      {Op::AsInt, Value(-1.0), ok(-1)},
      {Op::AsInt, Value(-0.0), ok(0)},
      {Op::AsInt, Value(3.5), conversionError(ConversionCode::LossOfPrecision)},
      {Op::AsInt, Value(nan), conversionError(ConversionCode::LossOfPrecision)},
      {Op::AsInt, Value(-9223372036854775808.0), ok(int64Min)},
      {Op::AsInt, Value(9223372036854775808.0), conversionError(ConversionCode::PositiveOverflow)},
      {Op::AsInt, Value(-1e300), conversionError(ConversionCode::NegativeOverflow)},
      {Op::AsInt, Value(inf), conversionError(ConversionCode::PositiveOverflow)},
      {Op::AsInt, Value(int64Max), ok(int64Max)},
      {Op::AsInt, Value(true), ok(1)},
      {Op::AsInt, Value(false), ok(0)},
      {Op::AsInt, Value("42"), ok(42)},
      {Op::AsInt, Value(" 42 "), ok(42)},
      {Op::AsInt, Value("\t+7\n"), ok(7)},
      {Op::AsInt, Value(longNumber), ok(-12)},
      {Op::AsInt, Value("-9223372036854775808"), ok(int64Min)},
      {Op::AsInt, Value("9223372036854775808"), conversionError(ConversionCode::PositiveOverflow)},
      {Op::AsInt, Value("-9223372036854775809"), conversionError(ConversionCode::NegativeOverflow)},
      {Op::AsInt, Value("42px"), conversionError(ConversionCode::TrailingText)},
      {Op::AsInt, Value("1.0"), conversionError(ConversionCode::TrailingText)},
      {Op::AsInt, Value("0x10"), conversionError(ConversionCode::TrailingText)},
      {Op::AsInt, Value("4 2"), conversionError(ConversionCode::TrailingText)},
      {Op::AsInt, Value(""), conversionError(ConversionCode::EmptyInput)},
      {Op::AsInt, Value("   "), conversionError(ConversionCode::EmptyInput)},
      {Op::AsInt, Value("-"), conversionError(ConversionCode::NoDigits)},
      {Op::AsInt, Value("- 5"), conversionError(ConversionCode::NoDigits)},
      {Op::AsInt, Value("px"), conversionError(ConversionCode::InvalidText)},
      {Op::AsInt, Value(), typeError(scalarTypes)},
      {Op::AsInt, array, typeError(scalarTypes)},
      {Op::AsInt, object, typeError(scalarTypes)},
      // asDouble
      {Op::AsDouble, Value(2.5), ok(2.5)},
      {Op::AsDouble, Value(7), ok(7.0)},
      {Op::AsDouble, Value(true), ok(1.0)},
      {Op::AsDouble, Value(false), ok(0.0)},
      {Op::AsDouble, Value(int64_t{9007199254740992}), ok(9007199254740992.0)},
      {Op::AsDouble, Value(int64_t{9007199254740993}), conversionError(ConversionCode::LossOfPrecision)},
      {Op::AsDouble, Value(int64Max), conversionError(ConversionCode::LossOfPrecision)},
      {Op::AsDouble, Value(int64Min), ok(-9223372036854775808.0)},
      {Op::AsDouble, Value("12.5"), ok(12.5)},
      {Op::AsDouble, Value(" 1e3 "), ok(1000.0)},
      {Op::AsDouble, Value(".5"), ok(0.5)},
      {Op::AsDouble, Value("-0"), ok(-0.0)},
      {Op::AsDouble, Value("1e39"), ok(1e39)},
      {Op::AsDouble, Value("-Infinity"), ok(-inf)},
      {Op::AsDouble, Value("INF"), ok(inf)},
      {Op::AsDouble, Value(" nan "), ok(nan)},
      {Op::AsDouble, Value("12.5px"), conversionError(ConversionCode::TrailingText)},
      {Op::AsDouble, Value("1e"), conversionError(ConversionCode::TrailingText)},
      {Op::AsDouble, Value("infinite"), conversionError(ConversionCode::TrailingText)},
      {Op::AsDouble, Value("0x10"), conversionError(ConversionCode::TrailingText)},
      {Op::AsDouble, Value(""), conversionError(ConversionCode::EmptyInput)},
      {Op::AsDouble, Value("abc"), conversionError(ConversionCode::InvalidText)},
      {Op::AsDouble, Value("- 1"), conversionError(ConversionCode::InvalidText)},
      {Op::AsDouble, Value(), typeError(scalarTypes)},
      {Op::AsDouble, array, typeError(scalarTypes)},
      // asBool
      {Op::AsBool, Value(true), ok(true)},
      {Op::AsBool, Value(0), ok(false)},
      {Op::AsBool, Value(-3), ok(true)},
      {Op::AsBool, Value(0.0), ok(false)},
      {Op::AsBool, Value(-0.0), ok(false)},
      {Op::AsBool, Value(0.5), ok(true)},
      {Op::AsBool, Value("true"), ok(true)},
      {Op::AsBool, Value("TRUE"), ok(true)},
      {Op::AsBool, Value(" t "), ok(true)},
      {Op::AsBool, Value("yes"), ok(true)},
      {Op::AsBool, Value("Y"), ok(true)},
      {Op::AsBool, Value("on"), ok(true)},
      {Op::AsBool, Value("1"), ok(true)},
      {Op::AsBool, Value("0001"), ok(true)},
      {Op::AsBool, Value("false "), ok(false)},
      {Op::AsBool, Value("f"), ok(false)},
      {Op::AsBool, Value("No"), ok(false)},
      {Op::AsBool, Value("n"), ok(false)},
      {Op::AsBool, Value("off"), ok(false)},
      {Op::AsBool, Value("0"), ok(false)},
      {Op::AsBool, Value("000"), ok(false)},
      {Op::AsBool, Value("10"), conversionError(ConversionCode::PositiveOverflow)},
      {Op::AsBool, Value("12"), conversionError(ConversionCode::PositiveOverflow)},
      {Op::AsBool, Value("2"), conversionError(ConversionCode::InvalidText)},
      {Op::AsBool, Value("tru"), conversionError(ConversionCode::TrailingText)},
      {Op::AsBool, Value("true1"), conversionError(ConversionCode::TrailingText)},
      {Op::AsBool, Value("onward"), conversionError(ConversionCode::TrailingText)},
      {Op::AsBool, Value("oui"), conversionError(ConversionCode::InvalidText)},
      {Op::AsBool, Value("maybe"), conversionError(ConversionCode::InvalidText)},
      {Op::AsBool, Value(""), conversionError(ConversionCode::EmptyInput)},
      {Op::AsBool, Value(), typeError(scalarTypes)},
      {Op::AsBool, object, typeError(scalarTypes)},
      // asString
      {Op::AsString, Value(42.0), ok("42")},
      {Op::AsString, Value(2.5), ok("2.5")},
      {Op::AsString, Value(0.1), ok("0.1")},
      {Op::AsString, Value(1e21), ok("1E21")},
      {Op::AsString, Value(-0.0), ok("-0")},
      {Op::AsString, Value(nan), ok("NaN")},
      {Op::AsString, Value(-inf), ok("-Infinity")},
      {Op::AsString, Value(5), ok("5")},
      {Op::AsString, Value(int64Min), ok("-9223372036854775808")},
      {Op::AsString, Value(true), ok("1")},
      {Op::AsString, Value(false), ok("0")},
      {Op::AsString, Value("text"), ok("text")},
      {Op::AsString, Value(longNumber), ok(longNumber)},
      {Op::AsString, Value(), typeError(scalarTypes)},
      {Op::AsString, array, typeError(scalarTypes)},
      {Op::AsString, object, typeError(scalarTypes)},
      // the exact getters convert nothing
      {Op::GetBool, Value(true), ok(true)},
      {Op::GetBool, Value(1), typeError("boolean")},
      {Op::GetInt, Value(5), ok(5)},
      {Op::GetInt, Value(3.0), typeError("int64")},
      {Op::GetInt, Value("5"), typeError("int64")},
      {Op::GetDouble, Value(2.5), ok(2.5)},
      {Op::GetDouble, Value(3), typeError("double")},
      {Op::GetString, Value("x"), ok("x")},
      {Op::GetString, Value(5), typeError("string")},
      {Op::GetString, Value(), typeError("string")},
  };
  for (const auto& c : cases) {
    // Expected errors come back as part of the Outcome and do not unwind the loop, so one failing
    // row does not hide the rows after it.
    const Outcome actual = run(c.op, c.input);
    EXPECT_TRUE(same(actual, c.expected))
        << opName(c.op) << "(" << c.input.typeName() << " " << qx::dyn::toRelaxedJson(c.input) << ") gave "
        << describe(actual) << ", expected " << describe(c.expected);
  }
}

// Compares the TypeError messages in full, but looks only for the offending input inside the
// ConversionError messages, whose other wording may change without failing here.
TEST(DynamicConversion, ErrorTexts) {
  try {
    Value().asInt();
    // Reached only if nothing was thrown. FAIL also returns from the test, so the checks further
    // down do not run in that case.
    FAIL() << "no TypeError";
  } catch (const TypeError& error) {
    EXPECT_STREQ(error.what(), "TypeError: expected dynamic type 'int/double/bool/string', but had type 'null'");
  }
  try {
    // Thrown by hand to reach the constructor that takes two actual types. Its message uses the
    // plural: "types" twice, with both actual types joined by "and".
    throw TypeError("object", qx::dyn::Type::Array, qx::dyn::Type::Null);
  } catch (const TypeError& error) {
    EXPECT_STREQ(error.what(), "TypeError: expected dynamic types 'object', but had types 'array' and 'null'");
  }
  try {
    Value("42px").asInt();
    FAIL() << "no ConversionError";
  } catch (const ConversionError& error) {
    // The rejected text has to stand in the message within its quotation marks, which shows where
    // it begins and ends.
    EXPECT_NE(std::string(error.what()).find("\"42px\""), std::string::npos) << error.what();
  }
  try {
    Value(2.5).asInt();
    // The handler below names std::range_error, not ConversionError. It catches the error only
    // because ConversionError derives from that class, so callers that know just the standard type
    // keep working.
    FAIL() << "no ConversionError";
  } catch (const std::range_error& error) {
    EXPECT_NE(std::string(error.what()).find("2.5"), std::string::npos) << error.what();
  }
}

// Exact conversions of script numbers into native integer types (ids, levels, counts).
TEST(DynamicConversion, ExactIntegerConversions) {
  using qx::dyn::convertExact;
  // The rows test the last value that fits and the first that does not. For uint32 these are
  // 4294967295 and 4294967296, given both as doubles and as int64 values. For uint64 the largest
  // double that fits is 2^64-2048, because doubles just below 2^64 lie 2048 apart. NaN counts as
  // LossOfPrecision, not as an overflow.
  const struct {
    // Returns int64_t for each target type so that all rows share one signature. The uint64 rows
    // cast to it: 2^64-2048 becomes -2048, and the expected value goes through the same cast, so
    // the comparison still holds.
    std::function<int64_t()> convert;
    const char* what;
    // Empty when the conversion must raise; the row's code then says which error is expected.
    std::optional<int64_t> result;
    // Read only when result is empty. Rows that expect a value leave it at {}, which has no
    // meaning there.
    ConversionCode code;
  } cases[] = {
      {[] { return convertExact<uint32_t>(4294967295.0); }, "uint32 4294967295.0", 4294967295, {}},
      {[] { return convertExact<uint32_t>(-0.0); }, "uint32 -0.0", 0, {}},
      {[] { return convertExact<uint32_t>(2.5); }, "uint32 2.5", {}, ConversionCode::LossOfPrecision},
      {[] { return convertExact<uint32_t>(-1.0); }, "uint32 -1.0", {}, ConversionCode::NegativeOverflow},
      {[] { return convertExact<uint32_t>(4294967296.0); },
       "uint32 4294967296.0",
       {},
       ConversionCode::PositiveOverflow},
      {[] { return convertExact<int32_t>(-2147483648.0); }, "int32 -2147483648.0", -2147483648LL, {}},
      {[] { return convertExact<int32_t>(-2147483649.0); },
       "int32 -2147483649.0",
       {},
       ConversionCode::NegativeOverflow},
      {[] { return static_cast<int64_t>(convertExact<uint64_t>(18446744073709549568.0)); },
       "uint64 2^64-2048",
       static_cast<int64_t>(18446744073709549568ULL),
       {}},
      {[] { return static_cast<int64_t>(convertExact<uint64_t>(18446744073709551616.0)); },
       "uint64 2^64",
       {},
       ConversionCode::PositiveOverflow},
      {[] { return convertExact<uint32_t>(std::numeric_limits<double>::quiet_NaN()); },
       "uint32 NaN",
       {},
       ConversionCode::LossOfPrecision},
      {[] { return convertExact<uint32_t>(int64_t{4294967295}); }, "uint32 int 4294967295", 4294967295, {}},
      {[] { return convertExact<uint32_t>(int64_t{4294967296}); },
       "uint32 int 4294967296",
       {},
       ConversionCode::PositiveOverflow},
      {[] { return convertExact<uint32_t>(int64_t{-1}); }, "uint32 int -1", {}, ConversionCode::NegativeOverflow},
      {[] { return convertExact<int32_t>(int64_t{2147483648}); },
       "int32 int 2147483648",
       {},
       ConversionCode::PositiveOverflow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.result) {
      // Nothing catches an exception here, so a conversion that raises against expectation ends
      // the test and leaves the later rows unchecked.
      EXPECT_EQ(c.convert(), *c.result);
      continue;
    }
    try {
      c.convert();
      // Unlike FAIL, this does not return from the test, so the remaining rows still run.
      ADD_FAILURE() << "no ConversionError";
    } catch (const ConversionError& error) {
      EXPECT_EQ(error.code(), c.code);
    }
  }
}

// The non-throwing forms give the throwing form's value, and no value exactly where it raises.
TEST(DynamicConversion, TryFormsMatchThrowingForms) {
  // No expected results are listed, because the throwing form serves as the reference for each
  // text. A new text can be added without working out its outcome; what the outcome should be
  // belongs in RulesTable.
  const char* const texts[] = {
      "42",
      "-7",
      "+7",
      "3.25",
      "-0",
      ".5",
      "1e3",
      "1e",
      "12px",
      "4 2",
      " \t12\n ",
      "-",
      "+",
      "- 1",
      "--1",
      "",
      "   ",
      "inf",
      "-Infinity",
      "+INF",
      "nan",
      "NaN ",
      "infinite",
      "1e400",
      "-1e400",
      "1e-400",
      "9223372036854775807",
      "9223372036854775808",
      "-9223372036854775808",
      "-9223372036854775809",
      "0x10",
      "true",
      " Yes ",
      "off",
      "onward",
      "0001",
      "10",
      "2",
      "maybe",
      "t",
      "N",
  };
  // The outcome as text: the value, or "throws"/"nullopt", so the two forms compare as one.
  const auto outcome = [](auto convert) -> std::string {
    // Called with both forms of a conversion. A value is printed as relaxed JSON, which can also
    // write NaN and keeps the sign of -0.0. A string prints within quotation marks, so it cannot
    // be mistaken for the unquoted "no value".
    try {
      const auto result = convert();
      // Chosen at compile time from the return type. A result with has_value is the optional of a
      // non-throwing form and is unwrapped; any other type is the plain value of a throwing form.
      if constexpr (requires { result.has_value(); }) {
        return result ? qx::dyn::toRelaxedJson(Value(*result)) : "no value";
      } else {
        return qx::dyn::toRelaxedJson(Value(result));
      }
    } catch (const ConversionError&) {
      // Both error kinds give the text that an empty optional gives, since a non-throwing form
      // cannot say why it has no value. RulesTable checks the kinds.
      return "no value";
    } catch (const TypeError&) {
      return "no value";
    }
  };
  // Starts with values that are not text: null and the containers, which the conversions refuse by
  // type, and numbers that fit only some targets. For example, 9007199254740993 is an integer with
  // no exact double.
  std::vector<Value> values = {Value(),
                               Value::makeArray(1),
                               Value::makeObject(),
                               Value(true),
                               Value(2.5),
                               Value(-0.0),
                               Value(1e300),
                               Value(std::numeric_limits<double>::quiet_NaN()),
                               Value(int64_t{9007199254740993}),
                               Value(-5)};
  for (const char* text : texts) {
    SCOPED_TRACE(std::string("text \"") + text + "\"");
    EXPECT_EQ(outcome([&] { return qx::dyn::tryTextToInt(text); }), outcome([&] { return qx::dyn::textToInt(text); }));
    EXPECT_EQ(outcome([&] { return qx::dyn::tryTextToDouble(text); }),
              outcome([&] { return qx::dyn::textToDouble(text); }));
    EXPECT_EQ(outcome([&] { return qx::dyn::tryTextToBool(text); }),
              outcome([&] { return qx::dyn::textToBool(text); }));
    // Adds the text as a string value, so the loop below sends it through the value's methods
    // after the free functions have had it. That loop must therefore come second.
    values.emplace_back(text);
  }
  for (const Value& value : values) {
    SCOPED_TRACE(std::string(value.typeName()) + " " + qx::dyn::toRelaxedJson(value));
    EXPECT_EQ(outcome([&] { return value.tryAsInt(); }), outcome([&] { return value.asInt(); }));
    EXPECT_EQ(outcome([&] { return value.tryAsDouble(); }), outcome([&] { return value.asDouble(); }));
    EXPECT_EQ(outcome([&] { return value.tryAsBool(); }), outcome([&] { return value.asBool(); }));
    EXPECT_EQ(outcome([&] { return value.tryAsString(); }), outcome([&] { return value.asString(); }));
  }
}
