#pragma once
// The watch over the script of one runtime: it stops script that runs longer than the time limit in
// one entry from native code, or whose heap reaches the heap limit, and collects what a stopped
// script left.
//
// The engine asks the watch after each period of the thread's processor time that script has run
// in one go; the watch counts the periods against the time limit and looks at the heap. The process's
// resident size tells it cheaply whether the heap can have grown to the limit since it last counted
// the heap, which costs a walk of the heap's cells; when the count stays below the limit while the
// process grew past it, a collection makes the heap count what it holds (strings' characters are
// counted by collections).
//
// Threads: used by the runtime's thread, as the runtime is.

#include <JavaScriptCore/JavaScript.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace facebook::jsc {

struct ScriptLimits {
  // Of one entry from native code; 0 for none.
  std::chrono::milliseconds time{0};
  // Of the runtime's heap; 0 for none.
  uint64_t heapBytes = 0;
};

class ScriptWatch {
 public:
  enum class Stop { none, time, heap };

  // The watch of the context's group; the context must outlive it.
  ScriptWatch(JSGlobalContextRef context, ScriptLimits limits);
  ~ScriptWatch();
  ScriptWatch(const ScriptWatch&) = delete;
  ScriptWatch& operator=(const ScriptWatch&) = delete;

  // Brackets an entry from native code into script. Entries made while one runs (from a host
  // function) belong to it; the outermost one starts the count of time anew, and its end collects
  // the heap when the watch stopped its script.
  class Entry {
   public:
    explicit Entry(ScriptWatch& watch) : m_watch(watch) { m_watch.enter(); }
    ~Entry() { m_watch.leave(); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

   private:
    ScriptWatch& m_watch;
  };

  // Why the watch stopped the script of the current or last outermost entry.
  Stop stopped() const { return m_stopped; }
  // The error text of that stop: the engine's own text and the limit that was reached.
  std::string stopMessage() const;

 private:
  static bool shouldTerminate(JSContextRef context, void* data);
  void arm();
  void enter();
  void leave();
  bool heapReachedLimit(JSContextRef context);
  uint64_t heapCapacity(JSContextRef context);

  JSGlobalContextRef m_context;
  JSContextGroupRef m_group;
  ScriptLimits m_limits;
  double m_periodSeconds = 0;
  // Periods of one entry that make its time limit; 0 for none.
  uint32_t m_periodsPerLimit = 0;
  uint32_t m_periods = 0;
  uint32_t m_depth = 0;
  Stop m_stopped = Stop::none;
  JSStringRef m_capacityName = nullptr;
  // /proc/self/statm, open while there is a heap limit.
  int m_statm = -1;
  // The heap's count and the process's resident size when the watch last counted the heap.
  uint64_t m_countedHeap = 0;
  uint64_t m_countedResident = 0;
};

}  // namespace facebook::jsc
