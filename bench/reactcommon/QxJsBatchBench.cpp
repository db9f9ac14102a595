// A batch of 1,000 native calls with small arguments, handed from script to native code in one
// host-function call, the way the bridge flushes its queue, against the same 1,000 calls made from
// script one by one to a bare host function. All in the same context, each iteration one call into
// a script function through the engine's C interface:
//   - ours: a runtime host function, valueToDynamic, then parseNativeCalls;
//   - ours, conversion only: valueToDynamic alone;
//   - JSON (for comparison): a plain engine callback, JSValueCreateJSONString, qx::dyn::parseJson,
//     then parseNativeCalls;
//   - the baseline: script calls a runtime host function (made as the bridge's hooks are) once per
//     call with that call's module id, method id and arguments, and the host function converts
//     nothing: what it costs script to reach native code at all, per call;
//   - the engine's share of the baseline: the same calls to a plain engine callback.
// items_per_second is native calls per second; after the runs the program prints each median per
// call and its ratio to the baseline.

#include <JavaScriptCore/JavaScript.h>
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../QxBenchMedians.h"
#include "cxxreact/NativeCall.h"
#include "dynamic/QxDynJson.h"
#include "jsi/JSCRuntime.h"
#include "jsi/JSIDynamic.h"
#include "jsi/jsi.h"

namespace {

namespace jsi = facebook::jsi;
using facebook::react::NativeCall;
using facebook::react::parseNativeCalls;

constexpr int64_t kBatchCalls = 1000;

// Three call shapes as a TV screen produces them: a view update with a small prop map, a numeric
// pair, an event with a flag. The whole batch is built once; flushing does not consume it.
constexpr const char* kBatchScript = R"JS(
var qxBatch = (function () {
  var moduleIds = [], methodIds = [], params = [];
  for (var i = 0; i < 1000; i++) {
    moduleIds.push(i % 23);
    methodIds.push(i % 7);
    switch (i % 3) {
      case 0: params.push([i, "RCTView", {opacity: 0.5, width: 320, focusable: true}]); break;
      case 1: params.push([i, 10.5, -4]); break;
      default: params.push(["topFocus", i, false]); break;
    }
  }
  return [moduleIds, methodIds, params, 4096];
})();
function qxFlushOurs() { __qxFlushOurs(qxBatch); }
function qxFlushOursNoParse() { __qxFlushOursNoParse(qxBatch); }
function qxFlushJson() { __qxFlushJson(qxBatch); }
function qxCallEach() {
  var moduleIds = qxBatch[0], methodIds = qxBatch[1], params = qxBatch[2];
  for (var i = 0; i < moduleIds.length; i++) __qxHostCall(moduleIds[i], methodIds[i], params[i]);
}
function qxCallEachEngine() {
  var moduleIds = qxBatch[0], methodIds = qxBatch[1], params = qxBatch[2];
  for (var i = 0; i < moduleIds.length; i++) __qxEngineCall(moduleIds[i], methodIds[i], params[i]);
}
)JS";

// What the host functions saw in the last call: checked after each benchmark so that a variant
// that silently did nothing cannot pass for a fast one.
struct Outcome {
  size_t calls = 0;
  std::string error;
};
Outcome g_outcome;

JSValueRef flushJson(JSContextRef context, JSObjectRef, JSObjectRef, size_t argumentCount, const JSValueRef arguments[],
                     JSValueRef* exception) {
  try {
    if (argumentCount < 1) throw std::invalid_argument("no batch");
    JSStringRef json = JSValueCreateJSONString(context, arguments[0], 0, exception);
    if (!json) throw std::runtime_error("JSValueCreateJSONString failed");
    const size_t capacity = JSStringGetMaximumUTF8CStringSize(json);
    std::unique_ptr<char[]> bytes(new char[capacity]);
    const size_t written = JSStringGetUTF8CString(json, bytes.get(), capacity);
    JSStringRelease(json);
    std::vector<NativeCall> calls = parseNativeCalls(qx::dyn::parseJson(std::string_view(bytes.get(), written - 1)));
    g_outcome.calls = calls.size();
  } catch (const std::exception& error) {
    g_outcome.error = error.what();
  }
  return JSValueMakeUndefined(context);
}

JSValueRef engineCall(JSContextRef context, JSObjectRef, JSObjectRef, size_t argumentCount, const JSValueRef[],
                      JSValueRef*) {
  g_outcome.calls += argumentCount == 3 ? 1 : 0;
  return JSValueMakeUndefined(context);
}

class BatchFixture {
 public:
  BatchFixture() : m_runtime(facebook::jsc::makeJSCRuntime()) {
    jsi::Runtime& runtime = *m_runtime;
    m_context = static_cast<JSGlobalContextRef>(runtime.engineContext());

    jsi::Object global = runtime.globalObject();
    global.setProperty(runtime, "__qxFlushOurs",
                       jsi::Function::createFromHostFunction(
                           runtime, jsi::PropertyName::forAscii(runtime, "__qxFlushOurs"), 1,
                           [](jsi::Runtime& rt, const jsi::Value&, const jsi::Value* args, unsigned int count) {
                             if (count < 1) throw jsi::JSINativeException("no batch");
                             std::vector<NativeCall> calls = parseNativeCalls(jsi::valueToDynamic(rt, args[0]));
                             g_outcome.calls = calls.size();
                             return jsi::Value();
                           }));
    global.setProperty(runtime, "__qxFlushOursNoParse",
                       jsi::Function::createFromHostFunction(
                           runtime, jsi::PropertyName::forAscii(runtime, "__qxFlushOursNoParse"), 1,
                           [](jsi::Runtime& rt, const jsi::Value&, const jsi::Value* args, unsigned int count) {
                             if (count < 1) throw jsi::JSINativeException("no batch");
                             qx::dyn::Value batch = jsi::valueToDynamic(rt, args[0]);
                             g_outcome.calls = batch[0].size();
                             return jsi::Value();
                           }));
    global.setProperty(runtime, "__qxHostCall",
                       jsi::Function::createFromHostFunction(
                           runtime, jsi::PropertyName::forAscii(runtime, "__qxHostCall"), 3,
                           [](jsi::Runtime&, const jsi::Value&, const jsi::Value*, unsigned int count) {
                             g_outcome.calls += count == 3 ? 1 : 0;
                             return jsi::Value();
                           }));
    installCallback("__qxFlushJson", flushJson);
    installCallback("__qxEngineCall", engineCall);

    runtime.evaluateScript(std::make_unique<jsi::StringBuffer>(kBatchScript), "batch.js");
  }

  ~BatchFixture() {
    // Engine handles protected here go before the runtime that owns the context.
    for (JSObjectRef function : m_protected) JSValueUnprotect(m_context, function);
  }

  JSObjectRef scriptFunction(const char* name) {
    JSStringRef propertyName = JSStringCreateWithUTF8CString(name);
    JSValueRef value = JSObjectGetProperty(m_context, JSContextGetGlobalObject(m_context), propertyName, nullptr);
    JSStringRelease(propertyName);
    JSObjectRef function = JSValueToObject(m_context, value, nullptr);
    JSValueProtect(m_context, function);
    m_protected.push_back(function);
    return function;
  }

  JSGlobalContextRef context() const { return m_context; }

 private:
  void installCallback(const char* name, JSObjectCallAsFunctionCallback callback) {
    JSStringRef propertyName = JSStringCreateWithUTF8CString(name);
    JSObjectRef function = JSObjectMakeFunctionWithCallback(m_context, propertyName, callback);
    JSObjectSetProperty(m_context, JSContextGetGlobalObject(m_context), propertyName, function,
                        kJSPropertyAttributeNone, nullptr);
    JSStringRelease(propertyName);
  }

  std::unique_ptr<jsi::Runtime> m_runtime;
  JSGlobalContextRef m_context = nullptr;
  std::vector<JSObjectRef> m_protected;
};

BatchFixture& fixture() {
  static BatchFixture instance;
  return instance;
}

// The garbage of the run before (the JSON variant's texts) is collected before each run, so that
// no run pays for another's.
void collectGarbage(BatchFixture& batch) { JSGarbageCollect(batch.context()); }

void runFlush(benchmark::State& state, const char* scriptFunction) {
  BatchFixture& batch = fixture();
  JSObjectRef flush = batch.scriptFunction(scriptFunction);
  g_outcome = {};
  collectGarbage(batch);
  for (auto _ : state) {
    JSValueRef exception = nullptr;
    JSObjectCallAsFunction(batch.context(), flush, nullptr, 0, nullptr, &exception);
    if (exception) {
      state.SkipWithError("the flush function threw");
      break;
    }
  }
  if (!g_outcome.error.empty())
    state.SkipWithError(g_outcome.error.c_str());
  else if (g_outcome.calls != static_cast<size_t>(kBatchCalls))
    state.SkipWithError("the batch did not arrive whole");
  state.SetItemsProcessed(state.iterations() * kBatchCalls);
}

void BM_JsBatchOurs(benchmark::State& state) { runFlush(state, "qxFlushOurs"); }
BENCHMARK(BM_JsBatchOurs);

// Where the time of the line above goes: the value conversion alone.
void BM_JsBatchOursConversionOnly(benchmark::State& state) { runFlush(state, "qxFlushOursNoParse"); }
BENCHMARK(BM_JsBatchOursConversionOnly);

void BM_JsBatchJsonString(benchmark::State& state) { runFlush(state, "qxFlushJson"); }
BENCHMARK(BM_JsBatchJsonString);

void runCallEach(benchmark::State& state, const char* scriptFunction) {
  BatchFixture& batch = fixture();
  JSObjectRef callEach = batch.scriptFunction(scriptFunction);
  g_outcome = {};
  collectGarbage(batch);
  for (auto _ : state) {
    JSValueRef exception = nullptr;
    JSObjectCallAsFunction(batch.context(), callEach, nullptr, 0, nullptr, &exception);
    if (exception) {
      state.SkipWithError("the calling function threw");
      break;
    }
  }
  if (g_outcome.calls != static_cast<size_t>(state.iterations() * kBatchCalls))
    state.SkipWithError("calls went missing");
  state.SetItemsProcessed(state.iterations() * kBatchCalls);
}

// The baseline.
void BM_JsHostFunctionPerCall(benchmark::State& state) { runCallEach(state, "qxCallEach"); }
BENCHMARK(BM_JsHostFunctionPerCall);

// The engine's own share of the line above: a plain engine callback, without the runtime's handles.
void BM_JsEngineCallbackPerCall(benchmark::State& state) { runCallEach(state, "qxCallEachEngine"); }
BENCHMARK(BM_JsEngineCallbackPerCall);

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const double baseline = reporter.Cpu("BM_JsHostFunctionPerCall") / kBatchCalls;
  if (baseline <= 0) return 0;
  std::printf(
      "\nmedian CPU time per call of a 1,000-call batch, against a bare host function called from script " "once per call (%.0f ns):\n",
      baseline);
  const std::pair<const char*, const char*> lines[] = {{"BM_JsBatchOurs", "flush: conversion and parse"},
                                                       {"BM_JsBatchOursConversionOnly", "conversion only"},
                                                       {"BM_JsBatchJsonString", "through JSON text"},
                                                       {"BM_JsEngineCallbackPerCall", "engine callback per call"}};
  for (const auto& [name, label] : lines) {
    const double perCall = reporter.Cpu(name) / kBatchCalls;
    if (perCall > 0) std::printf("  %-28s %8.0f ns, ratio %.2f\n", label, perCall, perCall / baseline);
  }
  return 0;
}
