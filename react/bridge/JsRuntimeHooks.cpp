#include "bridge/JsRuntimeHooks.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "jsi/jsi.h"
#include "profiler/QxProfiler.h"

namespace qx::react {

namespace {

namespace jsi = facebook::jsi;

constexpr size_t kJsTraceNameMaxBytes = 127;

// Profiler records refer to their descriptor until the trace is written, so a name chosen by
// script at run time gets a descriptor that lives as long as the process.
const CQXProfilerBlockDescriptor& JsTraceDescriptorFor(const std::string& name) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::unique_ptr<CQXProfilerBlockDescriptor>> descriptors;
  const std::lock_guard<std::mutex> lock(mutex);
  auto [entry, added] = descriptors.try_emplace(name);
  if (added) {
    entry->second = std::make_unique<CQXProfilerBlockDescriptor>(
        CQXProfilerBlockDescriptor{entry->first.c_str(), __FILE__, 0, EQXProfilerBlockType::Block, 0});
  }
  return *entry->second;
}

// At most 127 bytes, cut at a character boundary so the trace stays valid UTF-8.
std::string JsTraceTruncatedName(std::string name) {
  if (name.size() <= kJsTraceNameMaxBytes) return name;
  size_t length = kJsTraceNameMaxBytes;
  while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  name.resize(length);
  return name;
}

// The blocks script has opened and not yet closed, innermost last. A block opened while capture
// is off holds an empty scope, so that closing it does not close an outer one.
struct JsTraceSections {
  std::vector<std::unique_ptr<CQXProfilerScope>> open;
};

std::atomic<uint64_t>& JsTraceUnnamedCounter() {
  static std::atomic<uint64_t> counter{0};
  return counter;
}

}  // namespace

std::atomic<uint64_t>& JavaScriptClock() {
  static std::atomic<uint64_t> clock{0};
  return clock;
}

void InstallTraceFunctions(jsi::Runtime& runtime) {
  auto sections = std::make_shared<JsTraceSections>();
  jsi::Object global = runtime.globalObject();

  auto begin = [sections](jsi::Runtime& rt, const jsi::Value&, const jsi::Value* args,
                          unsigned int count) -> jsi::Value {
    std::string name;
    if (count == 0) {
      name = std::to_string(JsTraceUnnamedCounter().fetch_add(1));
    } else {
      if (!args[0].isNumber()) {
        name = JsTraceTruncatedName(jsi::callGlobal(rt, "String", args[0]).getString(rt).utf8(rt));
      }
      if (count >= 2 && args[1].isString()) name = JsTraceTruncatedName(args[1].getString(rt).utf8(rt));
    }
    if (!name.empty()) {
      sections->open.push_back(
          CQXProfiler::IsCaptureEnabled() ? std::make_unique<CQXProfilerScope>(JsTraceDescriptorFor(name)) : nullptr);
    }
    return jsi::Value();
  };
  auto end = [sections](jsi::Runtime&, const jsi::Value&, const jsi::Value*, unsigned int count) -> jsi::Value {
    if (count > 0 && !sections->open.empty()) sections->open.pop_back();
    return jsi::Value();
  };

  global.setProperty(runtime, "nativeTraceBeginSection",
                     jsi::Function::createFromHostFunction(
                         runtime, jsi::PropertyName::forAscii(runtime, "nativeTraceBeginSection"), 2, begin));
  global.setProperty(runtime, "nativeTraceEndSection",
                     jsi::Function::createFromHostFunction(
                         runtime, jsi::PropertyName::forAscii(runtime, "nativeTraceEndSection"), 1, end));
}

void SwitchDateNowToEngineTime(jsi::Runtime& runtime) {
  jsi::Object global = runtime.globalObject();
  jsi::Object date = global.getPropertyAsObject(runtime, "Date");
  jsi::Function realNow = date.getPropertyAsFunction(runtime, "now");
  const double now = realNow.callWithThis(runtime, date, nullptr, 0).asNumber();
  // A bundle may have put any function in Date.now's place: the clock starts within the times a
  // Date holds (8.64e15 ms either side of 1970), where converting is defined; NaN starts it at 0.
  constexpr double kLastDateMs = 8.64e15;
  JavaScriptClock().exchange(now > 0 ? static_cast<uint64_t>(std::min(now, kLastDateMs)) : 0);
  global.setProperty(runtime, "now_old", std::move(realNow));
  date.setProperty(runtime, "now",
                   jsi::Function::createFromHostFunction(
                       runtime, jsi::PropertyName::forAscii(runtime, "now"), 0,
                       [](jsi::Runtime&, const jsi::Value&, const jsi::Value*, unsigned int) -> jsi::Value {
                         return jsi::Value(static_cast<double>(JavaScriptClock().load()));
                       }));
}

void SwitchDateNowToRealTime(jsi::Runtime& runtime) {
  jsi::Object global = runtime.globalObject();
  jsi::Object date = global.getPropertyAsObject(runtime, "Date");
  date.setProperty(runtime, "now", global.getProperty(runtime, "now_old"));
}

}  // namespace qx::react
