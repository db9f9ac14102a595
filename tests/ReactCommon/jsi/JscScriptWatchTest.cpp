#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "jsi/JSCRuntime.h"
#include "jsi/JSCUndeclaredApi.h"
#include "jsi/jsi.h"

using namespace facebook;

namespace {

constexpr uint64_t kHeapLimit = 64ull * 1024 * 1024;
const std::string kHeapMessage = "JavaScript execution terminated: its heap reached the limit of 64 MiB";

// A runtime made with limits, which the runtimes of other tests do not get.
class JscScriptWatch : public ::testing::Test {
 protected:
  void TearDown() override {
    jsc::setExecutionTimeLimit(std::chrono::milliseconds(0));
    jsc::setHeapLimit(0);
  }
  std::unique_ptr<jsi::Runtime> makeRuntime(std::chrono::milliseconds time, uint64_t heapBytes) {
    jsc::setExecutionTimeLimit(time);
    jsc::setHeapLimit(heapBytes);
    return jsc::makeJSCRuntime();
  }
  static void eval(jsi::Runtime& runtime, const std::string& script) {
    runtime.evaluateScript(std::make_unique<jsi::StringBuffer>(script), "");
  }
  // The message of the error the script ended with, or "returned".
  static std::string outcome(jsi::Runtime& runtime, const std::string& script) {
    try {
      eval(runtime, script);
      return "returned";
    } catch (const jsi::JSError& error) {
      return error.message();
    }
  }
  static uint64_t residentBytes() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long long size = 0;
    unsigned long long pages = 0;
    if (statm) {
      if (std::fscanf(statm, "%llu %llu", &size, &pages) != 2) pages = 0;
      std::fclose(statm);
    }
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  }
  static void installResidentBytes(jsi::Runtime& runtime) {
    runtime.globalObject().setProperty(
        runtime, "residentBytes",
        jsi::Function::createFromHostFunction(runtime, jsi::PropertyName::forAscii(runtime, "residentBytes"), 0,
                                              [](jsi::Runtime&, const jsi::Value&, const jsi::Value*, size_t) {
                                                return jsi::Value(static_cast<double>(residentBytes()));
                                              }));
  }
  static double heapCapacity(jsi::Runtime& runtime) {
    auto context = static_cast<JSContextRef>(runtime.engineContext());
    JSStringRef name = JSStringCreateWithUTF8CString("heapCapacity");
    const double capacity = JSValueToNumber(
        context, JSObjectGetProperty(context, JSGetMemoryUsageStatistics(context), name, nullptr), nullptr);
    JSStringRelease(name);
    return capacity;
  }
};

TEST_F(JscScriptWatch, ScriptThatKeepsWhatItAllocatesIsStoppedAtTheHeapLimitAndItsHeapGivenBack) {
  const struct {
    const char* kind;
    const char* keep;
  } cases[] = {
      {"arrays", "kept.push(new Array(4096).fill(i))"},
      {"small objects", "kept.push({ index: i, name: 'n' + i })"},
#if !defined(__SANITIZE_ADDRESS__)
      // Their characters are the engine's memory, counted by its collections. The sanitizer's
      // allocator, which takes the engine's own mallocs, keeps freed blocks in its quarantine: the
      // resident size that gates the heap reading says nothing there.
      {"long strings", "kept.push('x'.repeat(100000) + i)"},
#endif
  };
  // A script ends by itself once the process has grown by four times the limit, so that a watch
  // that misses cannot take the machine.
  const std::string bound = "residentBytes() > " + std::to_string(residentBytes() + 4 * kHeapLimit);
  auto runtime = makeRuntime(std::chrono::milliseconds(0), kHeapLimit);
  installResidentBytes(*runtime);
  for (const auto& each : cases) {
    SCOPED_TRACE(each.kind);
    const std::string script = "(function () { var kept = []; var start = Date.now(); for (var i = 0; ; ++i) { " +
                               std::string(each.keep) + "; if (i % 256 === 0 && " + bound + ") return; } })()";
    EXPECT_EQ(outcome(*runtime, script), kHeapMessage);
    EXPECT_LT(heapCapacity(*runtime), kHeapLimit / 4);
    EXPECT_EQ(outcome(*runtime, "globalThis.answer = 6 * 7"), "returned");
  }
}

TEST_F(JscScriptWatch, TimeLimitCountsEachEntryAloneBesideTheHeapWatch) {
  auto runtime = makeRuntime(std::chrono::milliseconds(300), kHeapLimit);
  eval(*runtime, "var spin = function (ms) { var end = Date.now() + ms; while (Date.now() < end) {} return ms; };");
  // Three entries of 150 ms, longer than the limit together.
  auto spin = runtime->globalObject().getPropertyAsFunction(*runtime, "spin");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(spin.call(*runtime, 150).getNumber(), 150.0);
  // One that would spin for 5 s.
  try {
    spin.call(*runtime, 5000);
    FAIL() << "a call past the time limit returned";
  } catch (const jsi::JSError& error) {
    EXPECT_EQ(error.message(), "JavaScript execution terminated: it ran for the time limit of 300 ms in one go");
  }
  EXPECT_EQ(spin.call(*runtime, 10).getNumber(), 10.0);
}

}  // namespace
