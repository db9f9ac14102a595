/*
 * Pins down how the dynamic value type behaves: its types, strings on both sides of the inline
 * limit, copies and moves, arrays, insertion-ordered objects, mixed keys, errors and deep
 * equality. The tests share no state: they build their own values and can run in any order.
 * keyName supplies the member names that grow objects past the size where key lookup starts using
 * an index, and two helpers check an exception together with its text. Where a whole tree matters,
 * a test compares toJson output, which also shows the member order that operator== ignores.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "dynamic/QxDynJson.h"
#include "dynamic/QxDynValue.h"

using qx::dyn::KeyRef;
using qx::dyn::Type;
using qx::dyn::TypeError;
using qx::dyn::Value;

namespace {

// Runs `action`, expecting a TypeError whose expected-type text is `expected`.
template <class F>
void expectTypeError(F action, const std::string& expected, Type actual) {
  try {
    action();
    // Records the failure without throwing, so it cannot land in the handler below. An exception
    // of another type is not caught here and fails the test through googletest.
    ADD_FAILURE() << "no TypeError, expected one for '" << expected << "'";
  } catch (const TypeError& error) {
    EXPECT_EQ(error.expected(), expected);
    EXPECT_EQ(error.actual(), actual);
  }
}

// Runs `action`, expecting a std::out_of_range whose whole text equals `message`, so rewording a
// message in the library breaks these tests.
template <class F>
void expectOutOfRange(F action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no std::out_of_range, expected \"" << message << "\"";
  } catch (const std::out_of_range& error) {
    EXPECT_EQ(std::string(error.what()), message);
  }
}

// Different numbers give different names, so a test can rebuild the key of member i and check it
// against the value stored there. keyName(3) is "a-rather-long-member-name-3" and keyName(4) is
// "k4".
std::string keyName(int i) {
  // Short keys live inline, long ones on the heap: mix both in one object.
  return i % 3 == 0 ? "a-rather-long-member-name-" + std::to_string(i) : "k" + std::to_string(i);
}

}  // namespace

TEST(DynamicValue, TypesAndTypeNames) {
  const struct {
    Value value;
    Type type;
    const char* name;
  } cases[] = {
      {Value(), Type::Null, "null"},
      {Value(nullptr), Type::Null, "null"},
      {Value(true), Type::Bool, "boolean"},
      {Value(7), Type::Int64, "int64"},
      {Value(uint64_t{18446744073709551615ULL}), Type::Int64, "int64"},
      {Value(2.5f), Type::Double, "double"},
      {Value("short"), Type::String, "string"},
      {Value(std::string(100, 'x')), Type::String, "string"},
      {Value::makeArray(), Type::Array, "array"},
      {Value::makeObject(), Type::Object, "object"},
  };
  // The table is const, so type() and typeName() must be callable on a const value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.type(), c.type);
    EXPECT_STREQ(c.value.typeName(), c.name);
  }
  // Unsigned values above the signed range keep their 64 bits.
  EXPECT_EQ(Value(uint64_t{18446744073709551615ULL}).getInt(), -1);
}

TEST(DynamicValue, StringsAroundTheInlineLimit) {
  // 13 to 16 step across the fourteen-byte limit one byte at a time, 0 and 1 cover the shortest
  // texts, and 200 is far beyond it.
  for (size_t length : {0, 1, 13, 14, 15, 16, 200}) {
    SCOPED_TRACE(length);
    std::string text(length, 'q');
    if (length > 2) text[1] = '\0';  // embedded NUL bytes are part of the text
    const Value value(text);
    EXPECT_EQ(value.getString(), text);
    // The size counts bytes, the embedded NUL included. Code that stopped at the NUL would report
    // 1 for every length from 13 up.
    EXPECT_EQ(value.size(), length);
    Value copy = value;
    EXPECT_EQ(copy, value);
    EXPECT_EQ(copy.getString(), text);
    Value moved = std::move(copy);
    // A moved-from value is null by contract, not merely in some valid state, so reading it here
    // is well defined.
    EXPECT_TRUE(copy.isNull());
    EXPECT_EQ(moved.getString(), text);
    moved = Value("other");
    EXPECT_EQ(value.getString(), text);  // copies of a long string are independent values
    // The same text written in place.
    const Value made = Value::makeString(length, [&text](char* bytes) { text.copy(bytes, text.size()); });
    // The callback fills exactly `length` bytes and writes no terminator. The result must equal a
    // value built from the same std::string.
    EXPECT_EQ(made.getString(), text);
    EXPECT_EQ(made, value);
  }
  // Same letters, different lengths, one string on each side of the limit: equality has to take
  // the length into account.
  EXPECT_NE(Value(std::string(14, 'a')), Value(std::string(15, 'a')));
}

TEST(DynamicValue, CopiesAreDeepAndMovesEmptyTheSource) {
  Value original = qx::dyn::parseJson(R"({"list":[1,{"deep":"a long string value here"}],"n":2})");
  Value copy = original;
  // Every operator[] in the chain returns a reference, so the assignment reaches the nested object
  // inside `copy`. If the copy shared any storage, the original's text below would change too.
  copy["list"][1]["deep"] = "changed";
  copy["list"].append(3);
  copy["n"] = 5;
  EXPECT_EQ(qx::dyn::toJson(original), R"({"list":[1,{"deep":"a long string value here"}],"n":2})");
  EXPECT_EQ(qx::dyn::toJson(copy), R"({"list":[1,{"deep":"changed"},3],"n":5})");

  Value moved = std::move(copy);
  EXPECT_TRUE(copy.isNull());
  EXPECT_EQ(moved["n"].getInt(), 5);
  // `copy` is null after the move, and assigning to it makes it a full value again.
  copy = original;
  EXPECT_EQ(copy, original);
}

TEST(DynamicValue, MovesOfEveryKind) {
  // Twenty members, a mix of short and long keys, for the case where a key index has to move along
  // with the members.
  Value indexed = Value::makeObject();
  for (int i = 0; i < 20; ++i) indexed.insert(keyName(i), keyName(i));
  // The int64 case is -(2^53 + 1), which no double can hold, so a move that went through a double
  // would change its last digit.
  const struct {
    const char* name;
    Value value;
  } cases[] = {
      {"null", Value()},
      {"boolean", Value(true)},
      {"int64", Value(int64_t{-9007199254740993})},
      {"double", Value(-0.5)},
      {"short string", Value("fourteen bytes")},
      {"long string", Value(std::string(40, 'l'))},
      {"empty array", Value::makeArray()},
      {"array", Value::makeArray(1, "a string longer than fourteen bytes", Value::makeArray(2.5))},
      {"empty object", Value::makeObject()},
      {"object", qx::dyn::parseJson(R"({"a":[1,{"b":"a long string value here"}],"c":null})")},
      {"indexed object", indexed},
  };
  Value grown = Value::makeArray();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is const and also serves as the reference, so each round moves from a fresh copy.
    Value source = c.value;
    Value moved(std::move(source));
    EXPECT_TRUE(source.isNull());
    EXPECT_EQ(moved, c.value);
    // Assigned over a value that owns something, which goes.
    Value target = Value::makeArray(std::string(30, 't'));
    target = std::move(moved);
    EXPECT_TRUE(moved.isNull());
    EXPECT_EQ(target, c.value);
    // Equality ignores the order of members, so the text is compared as well to show that the
    // order survived the move.
    EXPECT_EQ(qx::dyn::toJson(target), qx::dyn::toJson(c.value));
    // An array that grows moves its elements into the larger block.
    grown.append(std::move(target));
    EXPECT_TRUE(target.isNull());
  }
  // Fatal on a mismatch, because the loop below indexes `grown` by the number of cases.
  ASSERT_EQ(grown.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(grown[i], cases[i].value) << cases[i].name;
  EXPECT_EQ(grown[5].getString(), std::string(40, 'l'));
}

TEST(DynamicValue, AssignmentFromItsOwnChildren) {
  Value value = qx::dyn::parseJson(R"([[1,[2,3]],4])");
  // The source lives inside the array being replaced. The assignment has to take the child before
  // it releases the old elements, or it would read freed storage.
  value = std::move(value[0]);
  EXPECT_EQ(qx::dyn::toJson(value), "[1,[2,3]]");
  // The same hazard with a copy: [2,3] must be copied out of [1,[2,3]] before that array goes.
  value = value[1];
  EXPECT_EQ(qx::dyn::toJson(value), "[2,3]");

  Value array = Value::makeArray("a string longer than fourteen bytes", 2, 3, 4);
  array.append(array[0]);  // the append reallocates the storage that holds the argument's source
  EXPECT_EQ(array.size(), 5u);
  EXPECT_EQ(array[4], array[0]);
}

TEST(DynamicValue, ObjectsKeepInsertionOrderAsTheyGrow) {
  Value object = Value::makeObject();
  for (int i = 0; i < 1000; ++i) {
    object.insert(keyName(i), i);
    // Member i has just been added, so these checks run at 8, 9, 41 and 1000 members.
    if (i == 7 || i == 8 || i == 40 || i == 999) {
      // Before and after the object starts indexing its keys, every key is found.
      for (int j = 0; j <= i; ++j) ASSERT_EQ(object.at(keyName(j)).getInt(), j) << keyName(j);
      EXPECT_EQ(object.find("missing"), nullptr);
    }
  }
  ASSERT_EQ(object.size(), 1000u);
  int expected = 0;
  // Keys and values were both made from the same counter, so one running number checks position,
  // key and value together.
  for (const auto& [key, value] : object.members()) {
    EXPECT_EQ(key.getString(), keyName(expected));
    EXPECT_EQ(value.getInt(), expected);
    ++expected;
  }

  // A new value for an existing key keeps the member's position.
  object.insert(keyName(3), "three");
  EXPECT_EQ(object.members()[3].key().getString(), keyName(3));
  EXPECT_EQ(object.members()[3].value().getString(), "three");
  EXPECT_EQ(object.size(), 1000u);
}

TEST(DynamicValue, EraseKeepsOrderInSmallAndLargeObjects) {
  for (int count : {5, 300}) {
    SCOPED_TRACE(count);
    Value object = Value::makeObject();
    for (int i = 0; i < count; ++i) object.insert(keyName(i), i);
    EXPECT_EQ(object.erase(keyName(0)), 1u);
    EXPECT_EQ(object.erase(keyName(2)), 1u);
    // erase returns the number of members removed, so a second erase of the same key gives 0.
    EXPECT_EQ(object.erase(keyName(2)), 0u);
    EXPECT_EQ(object.size(), static_cast<size_t>(count - 2));
    std::vector<int> order;
    for (const auto& member : object.members()) order.push_back(static_cast<int>(member.value().getInt()));
    // With 0 and 2 gone the order is 1, 3, 4 and so on: member 1 moved from position 1 to 0, and
    // member 3 from position 3 to 1.
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 3);
    // Lookup must follow those shifted positions, in the small object and in the large one.
    for (int i = 1; i < count; ++i) EXPECT_EQ(object.contains(keyName(i)), i != 2) << i;
    // An erased key is new again and goes to the end, unlike a replaced key, which keeps its
    // place.
    object.insert(keyName(0), 0);
    EXPECT_EQ(object.members().back().key().getString(), keyName(0));
  }
}

TEST(DynamicValue, NumbersBooleansAndNullAsKeys) {
  // The same keys are tried in an object of five members and in one with twenty more, so that both
  // ways of finding a key are covered.
  for (int filler : {0, 20}) {
    SCOPED_TRACE(filler);
    Value object = Value::makeObject();
    for (int i = 0; i < filler; ++i) object.insert(keyName(i), i);
    object.insert(1, "int one");
    object.insert(2.5, "two and a half");
    object.insert(true, "yes");
    object.insert(nullptr, "none");
    object.insert("1", "text one");
    // 1.0 is the same key as 1; the text "1" is another key.
    object.insert(1.0, "one again");
    // Six inserts add five members, since 1.0 replaces the value of 1. The keys 1, true and "1"
    // stay apart.
    EXPECT_EQ(object.size(), static_cast<size_t>(filler + 5));
    EXPECT_EQ(object.at(Value(1)).getString(), "one again");
    EXPECT_EQ(object.at(Value(2.5)).getString(), "two and a half");
    EXPECT_EQ(object.at(Value(true)).getString(), "yes");
    EXPECT_EQ(object.at(Value()).getString(), "none");
    EXPECT_EQ(object.at("1").getString(), "text one");
    // On an object a number in operator[] is a key, not a position. Without filler, position 1
    // holds "two and a half".
    EXPECT_EQ(object[size_t{1}].getString(), "one again");
    EXPECT_EQ(object.find(Value(false)), nullptr);
  }
}

TEST(DynamicValue, MissingKeysAndIndexes) {
  Value object = Value::makeObject({{"present", 1}});
  const Value& constObject = object;
  // Reading a missing key gives null; writing through operator[] adds the member.
  EXPECT_TRUE(constObject["absent"].isNull());
  // The const read above added no member.
  EXPECT_EQ(object.size(), 1u);
  EXPECT_EQ(object.getDefault("absent", 9).getInt(), 9);
  EXPECT_TRUE(object.getDefault("absent").isNull());
  EXPECT_EQ(object.getDefault("present", 9).getInt(), 1);
  // Even without an assignment, operator[] on a non-const object adds the key with a null value,
  // so at() finds it afterwards instead of throwing.
  object["absent"];
  EXPECT_EQ(object.size(), 2u);
  EXPECT_TRUE(object.at("absent").isNull());
  object["added"] = "x";
  EXPECT_EQ(qx::dyn::toJson(object), R"({"present":1,"absent":null,"added":"x"})");
  expectOutOfRange([&] { constObject.at("nothing"); }, "couldn't find key nothing in dynamic object");

  Value array = Value::makeArray(10, 20);
  const Value& constArray = array;
  EXPECT_EQ(array[1].getInt(), 20);
  EXPECT_EQ(constArray.at(Value(0)).getInt(), 10);
  // Unlike an object, an array does not grow through operator[]: index 2 of two elements throws,
  // const or not.
  expectOutOfRange([&] { array[2]; }, "out of range in dynamic array");
  expectOutOfRange([&] { constArray[2]; }, "out of range in dynamic array");
  // A negative index is out of range. It does not count from the end.
  expectOutOfRange([&] { constArray.at(Value(-1)); }, "out of range in dynamic array");
  expectOutOfRange([&] { Value::makeArray().at(0); }, "out of range in dynamic array");
}

TEST(DynamicValue, WrongTypeOperationsRaiseTypeErrors) {
  Value array = Value::makeArray(1);
  Value object = Value::makeObject();
  Value null;
  Value number = 5;
  expectTypeError([&] { array["key"]; }, "int64", Type::String);
  // A double is refused as an array index even when it is whole, although 1.0 and 1 are the same
  // key in an object.
  expectTypeError([&] { array.at(Value(1.0)); }, "int64", Type::Double);
  // Null does not turn into an object when it is indexed; the caller has to start from
  // makeObject().
  expectTypeError([&] { null["key"]; }, "object/array", Type::Null);
  expectTypeError([&] { number[size_t{0}]; }, "object/array", Type::Int64);
  expectTypeError([&] { object.append(1); }, "array", Type::Object);
  expectTypeError([&] { object.begin(); }, "array", Type::Object);
  expectTypeError([&] { array.members(); }, "object", Type::Array);
  expectTypeError([&] { array.insert("k", 1); }, "object", Type::Array);
  expectTypeError([&] { null.find("k"); }, "object", Type::Null);
  expectTypeError([&] { number.size(); }, "array/object/string", Type::Int64);
  expectTypeError([&] { Value(false).empty(); }, "array/object/string", Type::Bool);
  expectTypeError([&] { number.reserve(4); }, "array/object", Type::Int64);

  // Null counts as empty, while empty() on a boolean raises the error checked above.
  EXPECT_TRUE(null.empty());
  EXPECT_TRUE(Value("").empty());
  EXPECT_TRUE(Value::makeArray().empty());
  EXPECT_TRUE(object.empty());
  EXPECT_FALSE(array.empty());
}

TEST(DynamicValue, DeepEquality) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Integers and doubles must compare exactly. 9007199254740993 is 2^53 + 1, and converting it to
  // double would round it to 2^53 and make it look equal to 9007199254740992.0. The largest int64,
  // 2^63 - 1, would round up to 2^63 in the same way. NaN equals nothing, itself included, so two
  // objects keyed by NaN differ.
  const struct {
    Value a;
    Value b;
    bool equal;
  } cases[] = {
      {Value(), Value(), true},
      {Value(), Value(false), false},
      {Value(0), Value(false), false},
      {Value(1), Value(1.0), true},
      {Value(1), Value(1.5), false},
      {Value(0), Value(-0.0), true},
      {Value(int64_t{9007199254740993}), Value(9007199254740992.0), false},
      {Value(int64_t{9007199254740992}), Value(9007199254740992.0), true},
      {Value(std::numeric_limits<int64_t>::max()), Value(9223372036854775808.0), false},
      {Value(nan), Value(nan), false},
      {Value("1"), Value(1), false},
      {Value(std::string(40, 'a')), Value(std::string(40, 'a')), true},
      {Value::makeArray(1, 2), Value::makeArray(2, 1), false},
      {Value::makeArray(1, Value::makeArray()), Value::makeArray(1.0, Value::makeArray()), true},
      {Value::makeArray(), Value::makeObject(), false},
      {qx::dyn::parseJson(R"({"a":1,"b":[true,{"c":null}]})"), qx::dyn::parseJson(R"({"b":[true,{"c":null}],"a":1})"),
       true},
      {qx::dyn::parseJson(R"({"a":1,"b":2})"), qx::dyn::parseJson(R"({"a":1,"c":2})"), false},
      {qx::dyn::parseJson(R"({"a":1})"), qx::dyn::parseJson(R"({"a":1,"b":null})"), false},
      // Keys in the same order up to a point, in another order after it.
      {qx::dyn::parseJson(R"({"a":1,"b":2,"c":3,"d":4})"), qx::dyn::parseJson(R"({"a":1,"b":2,"d":4,"c":3})"), true},
      {qx::dyn::parseJson(R"({"a":1,"b":2,"c":3,"d":4})"), qx::dyn::parseJson(R"({"a":1,"b":2,"d":4,"c":5})"), false},
      {qx::dyn::parseJson(R"({"a":1,"b":2,"c":3})"), qx::dyn::parseJson(R"({"a":1,"b":0,"c":3})"), false},
      {Value::makeObject(), Value::makeObject(), true},
      {Value::makeObject({{1, "x"}, {"k", 2}}), Value::makeObject({{1.0, "x"}, {"k", 2.0}}), true},
      {Value::makeObject({{nan, 1}}), Value::makeObject({{nan, 1}}), false},
  };
  for (const auto& c : cases) {
    // The relaxed writer labels the case because some cases hold NaN or number keys, which
    // standard JSON cannot express.
    SCOPED_TRACE(qx::dyn::toRelaxedJson(c.a) + " vs " + qx::dyn::toRelaxedJson(c.b));
    EXPECT_EQ(c.a == c.b, c.equal);
    // Equality must be symmetric: either side may be the one with the extra member, or the integer
    // facing a double.
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

TEST(DynamicValue, BuildersAndStructuredBindings) {
  Value value = Value::makeObject({
      {"list", Value::makeArray(1, "two", nullptr, 4.5, Value::makeObject({{"x", true}}))},
      {"k", 1},
      {"k", 2},  // a repeated key keeps its first position and its last value
      {"last", Value::makeObject()},
  });
  EXPECT_EQ(qx::dyn::toJson(value), R"({"list":[1,"two",null,4.5,{"x":true}],"k":2,"last":{}})");

  for (auto& [key, member] : value.members()) {
    // Keys are const while iterating, since changing one in place would bypass the object's key
    // lookup. The member's value stays writable, and the assignment below changes the object
    // itself.
    static_assert(std::is_same_v<decltype(key), const Value>);
    if (key.getString() == "k") member = "changed";
  }
  EXPECT_EQ(value["k"].getString(), "changed");
  int sum = 0;
  // The temporary array is itself the range, so it lives until the loop ends.
  for (const Value& element : Value::makeArray(1, 2, 3)) sum += static_cast<int>(element.getInt());
  EXPECT_EQ(sum, 6);
}
