/*
 * Pins down how parseNativeCalls turns a batch from script into a list of native calls. A batch
 * holds three parallel arrays (module ids, method ids, arguments) and an optional first call id.
 * Tables of JSON texts are parsed and the resulting fields compared one by one, arguments again as
 * JSON text. A fault in the batch's shape raises an exception and yields no calls, while a fault
 * inside one call is stored in that call's error.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "cxxreact/NativeCall.h"
#include "dynamic/QxDynErrors.h"
#include "dynamic/QxDynJson.h"

using facebook::react::NativeCall;
using facebook::react::parseNativeCalls;
using qx::dyn::Value;

namespace {

// The arguments are the compact JSON that toJson prints, so spacing matters. A callId of -1 is
// what calls get when the batch has no fourth field.
struct Expected {
  int32_t moduleId;
  int32_t methodId;
  const char* arguments;
  int32_t callId;
};

TEST(BatchFormat, WellFormedBatchesYieldTheirCallsInOrder) {
  struct Case {
    const char* batch;
    std::vector<Expected> calls;
  };
  // The fourth field numbers the first call and later calls count up from it: with 7, two calls
  // get 7 and 8. Fields after the fourth are ignored. In the last row 4294967297 is 2^32 + 1 and
  // becomes 1, while 4294967295 becomes -1, the same value as for a batch without a call id.
  const Case cases[] = {
      {"null", {}},
      {"[[], [], []]", {}},
      {"[[1], [2], [[]]]", {{1, 2, "[]", -1}}},
      {"[[1, 1], [2, 3], [[], []], 7]", {{1, 2, "[]", 7}, {1, 3, "[]", 8}}},
      {"[[1, 1], [2, 3], [[], []]]", {{1, 2, "[]", -1}, {1, 3, "[]", -1}}},
      {"[[5], [6], [[1, \"two\", {\"three\": [3]}]], 7.0, \"ignored\", {}]", {{5, 6, R"([1,"two",{"three":[3]}])", 7}}},
      // Ids go through the integer conversion: booleans, integral doubles and numeric text.
      {"[[true, 2.0], [\" 3\", false], [[], [null]], 10]", {{1, 3, "[]", 10}, {2, 0, "[null]", 11}}},
      // Only the low 32 bits of an id are kept.
      {"[[4294967297], [-1], [[]], 4294967295]", {{1, -1, "[]", -1}}},
  };
  for (const Case& c : cases) {
    const std::vector<NativeCall> calls = parseNativeCalls(qx::dyn::parseJson(c.batch));
    // Stops the test on a wrong count, since the loop below indexes both lists with the same i.
    ASSERT_EQ(calls.size(), c.calls.size()) << c.batch;
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].moduleId, c.calls[i].moduleId) << c.batch << " call " << i;
      EXPECT_EQ(calls[i].methodId, c.calls[i].methodId) << c.batch << " call " << i;
      EXPECT_EQ(calls[i].callId, c.calls[i].callId) << c.batch << " call " << i;
      EXPECT_EQ(qx::dyn::toJson(calls[i].arguments), c.calls[i].arguments) << c.batch << " call " << i;
    }
  }
}

TEST(BatchFormat, MalformedBatchesAreRefusedWhole) {
  struct Case {
    const char* batch;
    const char* error;
  };
  // The first rows fail on the outer type or size, the next on the three fields, the last two on
  // the call id. Only the errors about the fields append the batch's own text after a blank line.
  const Case cases[] = {
      {"[]", "Malformed calls from JS: size == 0"},
      {"[[1], [2]]", "Malformed calls from JS: size == 2"},
      {"\"calls\"", "Malformed calls from JS: input isn't array but string"},
      {"{\"0\": []}", "Malformed calls from JS: input isn't array but object"},
      {"17", "Malformed calls from JS: input isn't array but int64"},
      {"[[1], 2, [[]]]", "Malformed calls from JS: not all fields are arrays.\n\n[[1],2,[[]]]"},
      {"[[1, 2], [3], [[], []]]", "Malformed calls from JS: field sizes are different.\n\n[[1,2],[3],[[],[]]]"},
      {"[[1], [3], [[], []]]", "Malformed calls from JS: field sizes are different.\n\n[[1],[3],[[],[]]]"},
      {"[[1], [2], [[]], \"7\"]", "Malformed calls from JS: invalid callIdstring"},
      {"[[1], [2], [[]], null]", "Malformed calls from JS: invalid callIdnull"},
  };
  for (const Case& c : cases) {
    // Only invalid_argument is caught; an exception of another type leaves the test body and fails
    // it.
    try {
      parseNativeCalls(qx::dyn::parseJson(c.batch));
      ADD_FAILURE() << c.batch << " was accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.error) << c.batch;
    }
  }
}

// A call with an id that is no whole number, or with arguments that are no array, carries its
// error; the calls around it are returned as they are.
TEST(BatchFormat, ABadCallCarriesItsErrorAndSpoilsNoOther) {
  struct Case {
    // The call's module id, method id and arguments as JSON.
    const char* moduleId;
    const char* methodId;
    const char* arguments;
    // An id that cannot be converted is reported as -1, while the other id of the same call is
    // still parsed.
    int32_t parsedModuleId;
    int32_t parsedMethodId;
    const char* error;
  };
  const Case cases[] = {
      {"1.5", "2", "[]", -1, 2, "module id 1.5 is not a whole number"},
      {"1", "\"two\"", "[]", 1, -1, "method id \"two\" is not a whole number"},
      {"null", "2", "[]", -1, 2, "module id null is not a whole number"},
      {"[1]", "{}", "[]", -1, -1, "module id [1] is not a whole number"},
      {"1", "2", "5", 1, 2, "method arguments isn't array but int64"},
      {"1", "2", "{}", 1, 2, "method arguments isn't array but object"},
  };
  // The first row gives [[3, 1.5, 4], [0, 2, 1], [["a"], [], ["b"]], 10], so the bad call is the
  // one at index 1.
  for (const Case& c : cases) {
    // The call between two good ones.
    const std::string batch = std::string("[[3, ") + c.moduleId + ", 4], [0, " + c.methodId + ", 1], [[\"a\"], " +
                              c.arguments + ", [\"b\"]], 10]";
    SCOPED_TRACE(batch);
    const std::vector<NativeCall> calls = parseNativeCalls(qx::dyn::parseJson(batch));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].error, "");
    EXPECT_EQ(qx::dyn::toJson(calls[0].arguments), "[\"a\"]");
    EXPECT_EQ(calls[1].moduleId, c.parsedModuleId);
    EXPECT_EQ(calls[1].methodId, c.parsedMethodId);
    // The bad call uses up its number: counting from 10 it gets 11, and the good call after it
    // still gets 12. Skipping it would shift the ids of the calls that follow.
    EXPECT_EQ(calls[1].callId, 11);
    EXPECT_EQ(calls[1].error, c.error);
    EXPECT_EQ(calls[2].error, "");
    EXPECT_EQ(calls[2].moduleId, 4);
    EXPECT_EQ(calls[2].callId, 12);
    EXPECT_EQ(qx::dyn::toJson(calls[2].arguments), "[\"b\"]");
  }
  // The call id belongs to the whole batch.
  EXPECT_THROW(parseNativeCalls(qx::dyn::parseJson("[[1], [2], [[]], 7.5]")), qx::dyn::ConversionError);
}

// The batch is built from values because JSON text has no way to write NaN. Two module ids against
// one method id trigger the size error, whose text must then print the NaN.
TEST(BatchFormat, BatchWithNaNStillGetsItsText) {
  // Script can hand over NaN, which strict JSON cannot print; the error must still be the batch's.
  Value batch = Value::makeArray(Value::makeArray(1, 2), Value::makeArray(3),
                                 Value::makeArray(Value::makeArray(std::numeric_limits<double>::quiet_NaN())));
  try {
    parseNativeCalls(std::move(batch));
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Malformed calls from JS: field sizes are different.\n\n[[1,2],[3],[[NaN]]]");
  }
}

}  // namespace
