#pragma once
// The profiler: named scoped blocks and instant events recorded per thread while capture is on,
// written out in the Chrome trace-event JSON format (opens in Perfetto and chrome://tracing), and
// a small listener on loopback through which a developer's machine switches capture and fetches
// the trace.
//
// Cost: code is marked with blocks at all times, so a block must be nearly free while capture is
// off. QX_PROFILER_BLOCK reads one global flag (relaxed) and branches; its descriptor is a
// constant-initialised static, so no name is copied and no guard variable is checked. While
// capture is on, a block costs two clock reads and one append to the calling thread's own buffer,
// without a lock (a thread takes the profiler's lock once per capture, at its first record, and
// once when it first records or names itself). Records are kept in memory; nothing is written
// until BuildTrace or a listener client asks; the library writes no file.
//
// Memory is bounded: each thread keeps at most kQxProfilerMaxRecordsPerThread records and all
// threads together at most kQxProfilerMaxRecordsTotal (24 bytes each, about 12 MB in all). Records
// beyond that are dropped and counted; the trace says how many ("otherData": {"droppedRecords":
// N}). The records of a thread that has ended stay until the next capture begins.
//
// A capture begins when capture is switched on from off: the records of the previous capture are
// discarded then. Switching capture off keeps the records, so they can be written afterwards, and
// writing them does not end the capture. A block that began while capture was on is recorded when
// it ends, even if capture was switched off in between, so a capture holds whole blocks only.
//
// Threads: every function may be called from any thread. Thread names belong to the calling
// thread. The listener runs on a thread of its own; StopListening waits for that thread to end.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class EQXProfilerBlockType : uint8_t {
  Block,  // a scoped block: a begin and an end on one thread
  Event,  // an instant event: one point in time on one thread
};

// What a block or event is: its name, where it is marked and its colour (ARGB, 0 = none). Made
// once per marking site, as a static, and referred to by address from every record, so it must
// outlive the capture: use string literals for the name and the file.
struct CQXProfilerBlockDescriptor {
  const char* name;
  const char* file;
  int line;
  EQXProfilerBlockType type;
  uint32_t colour;
};

inline constexpr size_t kQxProfilerMaxRecordsPerThread = 65536;
inline constexpr size_t kQxProfilerMaxRecordsTotal = 524288;
// The address the listener binds to unless told otherwise: the profiler is a developer's tool and
// must not be reachable from the network by default.
inline constexpr const char* kQxProfilerDefaultListenAddress = "127.0.0.1";

// How long the listener's client may leave its connection still (nothing received from it while
// the listener waits for a command, or nothing of an answer taken while it writes one) before it is
// let go and the listener takes the next client: the automation server's limit.
inline constexpr int kQxProfilerIdleLimitMs = 2000;

// The listener's protocol, over one TCP connection at a time (further clients wait in the
// backlog; a client is let go when it leaves the connection still for kQxProfilerIdleLimitMs).
// The client sends commands as lines of ASCII ended by "\n" (a "\r" before it is ignored, empty
// lines are ignored, a line longer than 256 bytes is answered with "ERROR line too long" and the
// connection is closed). Every answer begins with one line:
//   "status" -> "OK capturing" or "OK idle"
//   "start"  -> switches capture on (a new capture when it was off) -> "OK capturing"
//   "stop"   -> switches capture off -> "OK idle"
//   "dump"   -> "OK <n>" followed by exactly n bytes: the trace of the current capture, as written
//               as BuildTrace gives it (also when it holds no records)
//   anything else -> "ERROR unknown command"
class CQXProfiler {
 public:
  CQXProfiler() = delete;

  static void SetCaptureEnabled(bool enabled);
  static bool IsCaptureEnabled();

  // Names the calling thread in traces; a second call renames it. Threads that record without a
  // name appear under their operating-system name.
  static void RegisterThread(std::string_view name);
  // The name the calling thread registered, empty when it registered none.
  static std::string GetThreadName();

  // Records an instant event on the calling thread while capture is on.
  static void StoreEvent(const CQXProfilerBlockDescriptor& descriptor);

  // Starts the listener on address:port (port 0 picks a free port, see GetListeningPort). True
  // when it listens, also when it was listening already (then nothing changes). On failure returns
  // false and, when error is given, says why.
  static bool StartListening(uint16_t port, std::string* error = nullptr,
                             const char* address = kQxProfilerDefaultListenAddress);
  // Stops the listener, closing a connected client, and waits for its thread to end. Must not be
  // called from the listener's own thread.
  static void StopListening();
  static bool IsListening();
  // The port the listener is bound to, 0 when it does not listen.
  static uint16_t GetListeningPort();

  // Replaces trace with the Chrome trace-event JSON of the current capture and returns the number
  // of blocks and events in it (thread-name entries are not counted): 0 when the capture holds no
  // record. The caller writes it where it wants (the engine: CQXEasyProfiler::DumpToFile).
  static size_t BuildTrace(std::string& trace);
};

namespace qx_profiler_detail {

// Read on every marked block; set only by CQXProfiler::SetCaptureEnabled.
inline std::atomic<bool> g_captureEnabled{false};

uint64_t Now();
void StoreBlock(const CQXProfilerBlockDescriptor& descriptor, uint64_t begin);

}  // namespace qx_profiler_detail

// Records the scope it lives in as a block of its descriptor when capture is on at its start.
class CQXProfilerScope {
 public:
  explicit CQXProfilerScope(const CQXProfilerBlockDescriptor& descriptor) {
    if (qx_profiler_detail::g_captureEnabled.load(std::memory_order_relaxed)) [[unlikely]] {
      m_descriptor = &descriptor;
      m_begin = qx_profiler_detail::Now();
    }
  }
  ~CQXProfilerScope() {
    if (m_descriptor != nullptr) [[unlikely]] {
      qx_profiler_detail::StoreBlock(*m_descriptor, m_begin);
    }
  }
  CQXProfilerScope(const CQXProfilerScope&) = delete;
  CQXProfilerScope& operator=(const CQXProfilerScope&) = delete;

 private:
  const CQXProfilerBlockDescriptor* m_descriptor = nullptr;
  uint64_t m_begin = 0;
};

#define QX_PROFILER_CONCAT_INNER(a, b) a##b
#define QX_PROFILER_CONCAT(a, b) QX_PROFILER_CONCAT_INNER(a, b)

#define QX_PROFILER_DESCRIPTOR_(id, name, type, colour)                                       \
  static constexpr CQXProfilerBlockDescriptor QX_PROFILER_CONCAT(qxProfilerDescriptor_, id) { \
    name, __FILE__, __LINE__, type, colour                                                    \
  }

#define QX_PROFILER_BLOCK_(id, name, colour)                              \
  QX_PROFILER_DESCRIPTOR_(id, name, EQXProfilerBlockType::Block, colour); \
  CQXProfilerScope QX_PROFILER_CONCAT(qxProfilerScope_, id) { QX_PROFILER_CONCAT(qxProfilerDescriptor_, id) }

#define QX_PROFILER_EVENT_(id, name, colour)                                                 \
  do {                                                                                       \
    QX_PROFILER_DESCRIPTOR_(id, name, EQXProfilerBlockType::Event, colour);                  \
    if (qx_profiler_detail::g_captureEnabled.load(std::memory_order_relaxed)) [[unlikely]] { \
      CQXProfiler::StoreEvent(QX_PROFILER_CONCAT(qxProfilerDescriptor_, id));                \
    }                                                                                        \
  } while (false)

// The macros name their statics after the line (not a counter, which would make one inline
// function differ between translation units), so use at most one of them per line.
//
// Marks the rest of the enclosing scope as a block named by a string literal.
#define QX_PROFILER_BLOCK(name) QX_PROFILER_BLOCK_(__LINE__, name, 0)
// As QX_PROFILER_BLOCK, with a colour (ARGB).
#define QX_PROFILER_BLOCK_COLOURED(name, colour) QX_PROFILER_BLOCK_(__LINE__, name, colour)
// Records an instant event named by a string literal, optionally with a colour (ARGB).
#define QX_PROFILER_EVENT(name) QX_PROFILER_EVENT_(__LINE__, name, 0)
#define QX_PROFILER_EVENT_COLOURED(name, colour) QX_PROFILER_EVENT_(__LINE__, name, colour)
