#include "profiler/QxProfiler.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

struct Record {
  const CQXProfilerBlockDescriptor* descriptor;
  uint64_t begin;  // nanoseconds of CLOCK_MONOTONIC
  uint64_t end;
};

constexpr size_t kChunkShift = 10;
constexpr size_t kChunkRecords = size_t{1} << kChunkShift;
constexpr size_t kChunksPerThread = kQxProfilerMaxRecordsPerThread / kChunkRecords;
constexpr size_t kChunksTotal = kQxProfilerMaxRecordsTotal / kChunkRecords;
static_assert(kChunksPerThread * kChunkRecords == kQxProfilerMaxRecordsPerThread);

// One thread's records. Only the owning thread appends; a reader (the dump, under the registry
// mutex) reads the first `published` records of a buffer whose epoch is the current capture's.
// The owner resets its buffer itself, under the registry mutex, when it first records in a new
// capture, and capture epochs change only under that mutex, so a reader never sees a slot being
// rewritten.
//
// A new capture takes back the chunks of every thread that is not appending at that moment, so
// that threads which recorded much once and then went idle do not keep the memory others need.
// `busy` tells the two apart: the owner sets it before it reads the epoch, the new capture bumps
// the epoch before it reads `busy` (both sequentially consistent), so either the capture sees the
// owner busy and leaves its chunks alone, or the owner sees the new epoch and resets under the
// mutex, after the chunks are gone.
struct ThreadBuffer {
  std::array<std::atomic<Record*>, kChunksPerThread> chunks{};
  std::atomic<uint32_t> published{0};
  std::atomic<uint64_t> epoch{0};
  std::atomic<uint64_t> dropped{0};
  std::atomic<bool> busy{false};
  // Owner thread only.
  uint32_t count = 0;
  uint64_t ownerEpoch = 0;
  // Fixed at creation.
  pid_t tid = 0;
  // Under the registry mutex.
  std::string name;
  std::string systemName;
  bool ended = false;
};

std::atomic<uint64_t> g_epoch{1};
std::atomic<size_t> g_chunksInUse{0};

// Never destroyed: threads may still record, and the listener may still dump, while the process
// runs its static destructors.
struct Registry {
  std::mutex mutex;
  std::vector<ThreadBuffer*> buffers;
};

Registry& GetRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

void ReleaseChunks(ThreadBuffer& buffer) {
  size_t freed = 0;
  for (std::atomic<Record*>& chunk : buffer.chunks) {
    if (Record* records = chunk.exchange(nullptr, std::memory_order_relaxed)) {
      delete[] records;
      ++freed;
    }
  }
  g_chunksInUse.fetch_sub(freed, std::memory_order_relaxed);
}

void FreeBuffer(ThreadBuffer* buffer) {
  ReleaseChunks(*buffer);
  delete buffer;
}

bool HasCurrentRecords(const ThreadBuffer& buffer) {
  return buffer.epoch.load(std::memory_order_acquire) == g_epoch.load(std::memory_order_relaxed) &&
         (buffer.published.load(std::memory_order_acquire) != 0 || buffer.dropped.load(std::memory_order_relaxed) != 0);
}

// A buffer's records outlive its thread until the next capture begins, so that blocks of a worker
// that has ended still reach the trace.
struct ThreadExit {
  ThreadBuffer* buffer = nullptr;
  ~ThreadExit();
};

thread_local ThreadBuffer* t_buffer = nullptr;
thread_local bool t_exited = false;
thread_local ThreadExit t_exit;

ThreadExit::~ThreadExit() {
  t_buffer = nullptr;
  t_exited = true;
  if (buffer == nullptr) {
    return;
  }
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (HasCurrentRecords(*buffer)) {
    buffer->ended = true;
    return;
  }
  std::erase(registry.buffers, buffer);
  FreeBuffer(buffer);
}

// The calling thread's buffer, made on first use; null once the thread is past its thread-local
// destructors.
ThreadBuffer* CurrentBuffer() {
  if (t_buffer != nullptr) [[likely]] {
    return t_buffer;
  }
  if (t_exited) {
    return nullptr;
  }
  auto* buffer = new ThreadBuffer;
  buffer->tid = gettid();
  char systemName[16] = {};
  if (pthread_getname_np(pthread_self(), systemName, sizeof systemName) == 0) {
    buffer->systemName = systemName;
  }
  Registry& registry = GetRegistry();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.buffers.push_back(buffer);
  }
  t_exit.buffer = buffer;
  t_buffer = buffer;
  return buffer;
}

Record* TakeChunk() {
  size_t inUse = g_chunksInUse.load(std::memory_order_relaxed);
  do {
    if (inUse >= kChunksTotal) {
      return nullptr;
    }
  } while (!g_chunksInUse.compare_exchange_weak(inUse, inUse + 1, std::memory_order_relaxed));
  return new Record[kChunkRecords];
}

void Append(const CQXProfilerBlockDescriptor& descriptor, uint64_t begin, uint64_t end) {
  ThreadBuffer* buffer = CurrentBuffer();
  if (buffer == nullptr) {
    return;
  }
  buffer->busy.store(true, std::memory_order_seq_cst);
  // Pairs with the release in SetCaptureEnabled so that a record made after seeing capture on
  // lands in the capture that switched it on.
  (void)qx_profiler_detail::g_captureEnabled.load(std::memory_order_acquire);
  const uint64_t epoch = g_epoch.load(std::memory_order_seq_cst);
  if (buffer->ownerEpoch != epoch) [[unlikely]] {
    std::lock_guard<std::mutex> lock(GetRegistry().mutex);
    buffer->count = 0;
    buffer->published.store(0, std::memory_order_relaxed);
    buffer->dropped.store(0, std::memory_order_relaxed);
    buffer->epoch.store(epoch, std::memory_order_release);
    buffer->ownerEpoch = epoch;
  }
  const uint32_t index = buffer->count;
  Record* chunk = nullptr;
  if (index < kQxProfilerMaxRecordsPerThread) {
    std::atomic<Record*>& slot = buffer->chunks[index >> kChunkShift];
    chunk = slot.load(std::memory_order_relaxed);
    if (chunk == nullptr) {
      chunk = TakeChunk();
      slot.store(chunk, std::memory_order_release);
    }
  }
  if (chunk == nullptr) {
    buffer->dropped.store(buffer->dropped.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  } else {
    chunk[index & (kChunkRecords - 1)] = Record{&descriptor, begin, end};
    buffer->count = index + 1;
    buffer->published.store(index + 1, std::memory_order_release);
  }
  buffer->busy.store(false, std::memory_order_release);
}

// --- Trace text ---------------------------------------------------------------------------------

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Trace times are microseconds; three decimals keep the nanoseconds, so a nested block never
// appears to start before its parent.
void AppendMicroseconds(std::string& out, uint64_t nanoseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu64 ".%03u", nanoseconds / 1000, static_cast<unsigned>(nanoseconds % 1000));
  out += text;
}

void AppendThreadPart(std::string& out, pid_t pid, pid_t tid) {
  out += ",\"pid\":";
  out += std::to_string(pid);
  out += ",\"tid\":";
  out += std::to_string(tid);
}

void AppendRecord(std::string& out, const Record& record, pid_t pid, pid_t tid) {
  const CQXProfilerBlockDescriptor& descriptor = *record.descriptor;
  out += "{\"name\":";
  AppendJsonString(out, descriptor.name);
  if (descriptor.type == EQXProfilerBlockType::Event) {
    out += ",\"cat\":\"event\",\"ph\":\"i\",\"s\":\"t\",\"ts\":";
    AppendMicroseconds(out, record.begin);
  } else {
    out += ",\"cat\":\"block\",\"ph\":\"X\",\"ts\":";
    AppendMicroseconds(out, record.begin);
    out += ",\"dur\":";
    AppendMicroseconds(out, record.end - record.begin);
  }
  AppendThreadPart(out, pid, tid);
  out += ",\"args\":{\"file\":";
  AppendJsonString(out, descriptor.file);
  out += ",\"line\":";
  out += std::to_string(descriptor.line);
  if (descriptor.colour != 0) {
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%08X", static_cast<unsigned>(descriptor.colour));
    out += ",\"colour\":\"";
    out += colour;
    out += '"';
  }
  out += "}}";
}

}  // namespace

namespace qx_profiler_detail {

uint64_t Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

void StoreBlock(const CQXProfilerBlockDescriptor& descriptor, uint64_t begin) { Append(descriptor, begin, Now()); }

}  // namespace qx_profiler_detail

size_t CQXProfiler::BuildTrace(std::string& out) {
  struct ThreadSnapshot {
    pid_t tid;
    std::string name;
    std::vector<Record> records;
  };
  // Copy under the lock, write the text after it: a large trace takes long to format, and threads
  // beginning a capture or recording for the first time must not wait for it.
  std::vector<ThreadSnapshot> threads;
  uint64_t dropped = 0;
  {
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const uint64_t epoch = g_epoch.load(std::memory_order_relaxed);
    for (const ThreadBuffer* buffer : registry.buffers) {
      ThreadSnapshot& thread = threads.emplace_back();
      thread.tid = buffer->tid;
      thread.name = buffer->name.empty() ? buffer->systemName : buffer->name;
      if (buffer->epoch.load(std::memory_order_acquire) != epoch) {
        continue;
      }
      const uint32_t count = buffer->published.load(std::memory_order_acquire);
      thread.records.reserve(count);
      for (uint32_t index = 0; index < count; ++index) {
        const Record* chunk = buffer->chunks[index >> kChunkShift].load(std::memory_order_acquire);
        thread.records.push_back(chunk[index & (kChunkRecords - 1)]);
      }
      dropped += buffer->dropped.load(std::memory_order_relaxed);
    }
  }

  const pid_t pid = getpid();
  out = "{\"traceEvents\":[";
  bool first = true;
  const auto separate = [&] {
    if (!first) {
      out += ',';
    }
    first = false;
  };
  size_t written = 0;
  for (ThreadSnapshot& thread : threads) {
    if (!thread.name.empty()) {
      separate();
      out += "{\"name\":\"thread_name\",\"ph\":\"M\"";
      AppendThreadPart(out, pid, thread.tid);
      out += ",\"args\":{\"name\":";
      AppendJsonString(out, thread.name);
      out += "}}";
    }
    // Blocks are stored when they end, so children come before their parents; viewers nest by
    // order of start, outer block first.
    std::sort(thread.records.begin(), thread.records.end(),
              [](const Record& a, const Record& b) { return a.begin != b.begin ? a.begin < b.begin : a.end > b.end; });
    for (const Record& record : thread.records) {
      separate();
      AppendRecord(out, record, pid, thread.tid);
    }
    written += thread.records.size();
  }
  out += "],\"displayTimeUnit\":\"ms\",\"otherData\":{\"droppedRecords\":";
  out += std::to_string(dropped);
  out += "}}\n";
  return written;
}

void CQXProfiler::SetCaptureEnabled(bool enabled) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const bool wasEnabled = qx_profiler_detail::g_captureEnabled.load(std::memory_order_relaxed);
  if (enabled && !wasEnabled) {
    g_epoch.fetch_add(1, std::memory_order_seq_cst);
    std::erase_if(registry.buffers, [](ThreadBuffer* buffer) {
      if (buffer->ended) {
        FreeBuffer(buffer);
        return true;
      }
      if (!buffer->busy.load(std::memory_order_seq_cst)) {
        ReleaseChunks(*buffer);
      }
      return false;
    });
  }
  qx_profiler_detail::g_captureEnabled.store(enabled, std::memory_order_release);
}

bool CQXProfiler::IsCaptureEnabled() { return qx_profiler_detail::g_captureEnabled.load(std::memory_order_relaxed); }

void CQXProfiler::RegisterThread(std::string_view name) {
  ThreadBuffer* buffer = CurrentBuffer();
  if (buffer == nullptr) {
    return;
  }
  std::lock_guard<std::mutex> lock(GetRegistry().mutex);
  buffer->name = name;
}

std::string CQXProfiler::GetThreadName() {
  if (t_buffer == nullptr) {
    return {};
  }
  std::lock_guard<std::mutex> lock(GetRegistry().mutex);
  return t_buffer->name;
}

void CQXProfiler::StoreEvent(const CQXProfilerBlockDescriptor& descriptor) {
  if (!qx_profiler_detail::g_captureEnabled.load(std::memory_order_relaxed)) {
    return;
  }
  const uint64_t now = qx_profiler_detail::Now();
  Append(descriptor, now, now);
}
