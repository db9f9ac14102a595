#pragma once
// What the bridge adds to each JavaScript runtime it starts: the trace functions through which the
// application marks profiler blocks, and the switch of Date.now between the real clock and the
// engine clock (so that animations in JavaScript follow the engine's time, a fixed step included).
//
// Threads: the functions taking a runtime run on that runtime's JavaScript thread; the clock may
// be read and written from any thread.

#include <atomic>
#include <cstdint>

namespace facebook::jsi {
class Runtime;
}

namespace qx::react {

// The milliseconds Date.now answers while it reads the engine clock; one for the process.
std::atomic<uint64_t>& JavaScriptClock();

// Defines "nativeTraceBeginSection" and "nativeTraceEndSection" on the global object.
void InstallTraceFunctions(facebook::jsi::Runtime& runtime);

// Sets the clock to the real Date.now, keeps that function as the global "now_old" and makes
// Date.now answer the clock.
void SwitchDateNowToEngineTime(facebook::jsi::Runtime& runtime);
// Gives Date.now back the function kept in "now_old".
void SwitchDateNowToRealTime(facebook::jsi::Runtime& runtime);

}  // namespace qx::react
