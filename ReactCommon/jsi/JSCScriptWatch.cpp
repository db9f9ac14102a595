#include "jsi/JSCScriptWatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "jsi/JSCUndeclaredApi.h"

namespace facebook::jsc {

namespace {

// How much processor time script may run between two looks at its heap. The reading of the
// process's size each period is a few microseconds; script that keeps what it allocates grows by
// some 30 MB in it on a desktop processor, less on the box.
constexpr std::chrono::milliseconds kHeapPeriod{25};
constexpr uint64_t kMiB = 1024 * 1024;

}  // namespace

ScriptWatch::ScriptWatch(JSGlobalContextRef context, ScriptLimits limits)
    : m_context(context), m_group(JSContextGroupRetain(JSContextGetGroup(context))), m_limits(limits) {
  if (m_limits.time.count() <= 0 && m_limits.heapBytes == 0) return;
  std::chrono::duration<double> period = m_limits.time;
  if (m_limits.heapBytes != 0) {
    m_capacityName = JSStringCreateWithUTF8CString("heapCapacity");
    m_statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    period = kHeapPeriod;
    if (m_limits.time.count() > 0) {
      // The time limit is a whole number of periods.
      const double periods = std::ceil(std::chrono::duration<double>(m_limits.time) / kHeapPeriod);
      period = std::chrono::duration<double>(m_limits.time) / periods;
    }
  }
  m_periodSeconds = period.count();
  if (m_limits.time.count() > 0) {
    m_periodsPerLimit =
        static_cast<uint32_t>(std::llround(std::chrono::duration<double>(m_limits.time).count() / m_periodSeconds));
  }
  arm();
}

ScriptWatch::~ScriptWatch() {
  if (m_periodSeconds > 0) JSContextGroupClearExecutionTimeLimit(m_group);
  if (m_capacityName) JSStringRelease(m_capacityName);
  if (m_statm >= 0) close(m_statm);
  JSContextGroupRelease(m_group);
}

void ScriptWatch::arm() {
  JSContextGroupSetExecutionTimeLimit(m_group, m_periodSeconds, &ScriptWatch::shouldTerminate, this);
}

void ScriptWatch::enter() {
  if (m_depth++ != 0) return;
  m_periods = 0;
  m_stopped = Stop::none;
}

void ScriptWatch::leave() {
  if (--m_depth != 0) return;
  // Script the runtime runs for itself between entries (its value reader) starts its own count.
  m_periods = 0;
  if (m_stopped == Stop::none) return;
  // What the stopped script kept is garbage now; without a full collection the engine would hold
  // on to it until script allocates as much again.
  JSSynchronousGarbageCollectForDebugging(m_context);
  m_countedHeap = heapCapacity(m_context);
}

bool ScriptWatch::shouldTerminate(JSContextRef context, void* data) {
  auto& watch = *static_cast<ScriptWatch*>(data);
  ++watch.m_periods;
  if (watch.m_periodsPerLimit != 0 && watch.m_periods >= watch.m_periodsPerLimit) {
    watch.m_stopped = Stop::time;
  } else if (watch.m_limits.heapBytes != 0 && watch.heapReachedLimit(context)) {
    watch.m_stopped = Stop::heap;
  } else {
    // The engine asks once per setting of the limit.
    watch.arm();
    return false;
  }
  return true;
}

bool ScriptWatch::heapReachedLimit(JSContextRef context) {
  uint64_t resident = 0;
  char text[128];
  const ssize_t length = m_statm >= 0 ? pread(m_statm, text, sizeof text - 1, 0) : -1;
  if (length > 0) {
    text[length] = '\0';
    uint64_t size = 0;
    uint64_t pages = 0;
    if (std::sscanf(text, "%" SCNu64 " %" SCNu64, &size, &pages) == 2) {
      resident = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    }
  }
  // The process shrank: whatever it gave back, the heap did not grow by it.
  if (resident < m_countedResident) m_countedResident = resident;
  // Without the process's size the heap is counted every period.
  if (resident != 0 && m_countedHeap + (resident - m_countedResident) < m_limits.heapBytes) return false;
  uint64_t heap = heapCapacity(context);
  if (heap < m_limits.heapBytes) {
    JSSynchronousGarbageCollectForDebugging(context);
    heap = heapCapacity(context);
  }
  m_countedHeap = heap;
  m_countedResident = resident;
  return heap >= m_limits.heapBytes;
}

uint64_t ScriptWatch::heapCapacity(JSContextRef context) {
  if (!m_capacityName) return 0;
  JSObjectRef statistics = JSGetMemoryUsageStatistics(context);
  if (!statistics) return 0;
  const double capacity =
      JSValueToNumber(context, JSObjectGetProperty(context, statistics, m_capacityName, nullptr), nullptr);
  return std::isfinite(capacity) && capacity > 0 ? static_cast<uint64_t>(capacity) : 0;
}

std::string ScriptWatch::stopMessage() const {
  char text[160];
  if (m_stopped == Stop::heap) {
    const uint64_t bytes = m_limits.heapBytes;
    if (bytes % kMiB == 0) {
      std::snprintf(text, sizeof text, "JavaScript execution terminated: its heap reached the limit of %" PRIu64 " MiB",
                    bytes / kMiB);
    } else {
      std::snprintf(text, sizeof text,
                    "JavaScript execution terminated: its heap reached the limit of %" PRIu64 " bytes", bytes);
    }
  } else {
    std::snprintf(text, sizeof text, "JavaScript execution terminated: it ran for the time limit of %lld ms in one go",
                  static_cast<long long>(m_limits.time.count()));
  }
  return text;
}

}  // namespace facebook::jsc
