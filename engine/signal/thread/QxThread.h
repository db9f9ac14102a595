#pragma once
// The engine's thread object and thread identity.
//
// CQXThread is a named POSIX thread with a priority level and a stack size. A derived class
// implements Run; StartThread runs it on a new thread, and a finished thread can be started again.
// Listeners hear when the thread starts, ends and is destroyed.
//
// Threads: every public method may be called from any thread. Run, OnThreadStarted,
// OnThreadAborted and OnThreadFinished run on the new thread; OnThreadDestroyed on the thread that
// destroys the object. A started thread must be joined before the object is destroyed, so a
// derived class calls Join first thing in its own destructor (Run belongs to it).

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/string/QxString.h"

class CQXThreadPriv;

class CQXThread {
 public:
  // Scheduling priority within the policy in effect; Inherit takes the creating thread's.
  enum Priority : int32_t {
    Lowest = 0,
    Low = 1,
    Normal = 2,
    High = 3,
    Highest = 4,
    Inherit = 5,
  };

  // The stack size of the engine's service threads.
  static constexpr size_t kServiceStackSize = 0x20000;

  // A thread's identity: its POSIX handle, compared by value; the handle 0 is no thread.
  class ThreadId {
   public:
    // The calling thread.
    ThreadId() : m_handle(pthread_self()) {}
    explicit ThreadId(pthread_t handle) : m_handle(handle) {}
    static ThreadId Null() { return ThreadId(pthread_t{}); }

    bool IsNull() const { return m_handle == pthread_t{}; }
    pthread_t GetHandle() const { return m_handle; }
    bool operator==(const ThreadId& other) const { return m_handle == other.m_handle; }
    bool operator!=(const ThreadId& other) const { return m_handle != other.m_handle; }

   private:
    pthread_t m_handle;
  };

  // Told about a thread's life. A listener must not add or remove listeners of the same thread
  // from inside a notification. Removing a listener waits for a notification in progress, so a
  // listener that may go while the thread ends removes itself at the top of its own destructor,
  // before a derived part goes (a notification is a virtual call into it).
  class Listener {
   public:
    virtual ~Listener() = default;
    // On the new thread once it is running, before Run.
    virtual void OnThreadStarted(CQXThread*) {}
    // On the thread when it ends after a termination request.
    virtual void OnThreadAborted(CQXThread*) {}
    // On the thread when it ends without a termination request.
    virtual void OnThreadFinished(CQXThread*) {}
    // On the destroying thread when the thread object is destroyed.
    virtual void OnThreadDestroyed(CQXThread*) {}
  };

  explicit CQXThread(const CQXString& name, int32_t priority = Inherit, size_t stackSize = 0);
  virtual ~CQXThread();
  CQXThread(const CQXThread&) = delete;
  CQXThread& operator=(const CQXThread&) = delete;

  CQXString GetName() const;
  // Renames the thread; a running thread carries the new name to the kernel (first 15 bytes).
  void SetName(const CQXString& name);
  // The handle of the last started thread; null before the first start (with a warning).
  ThreadId GetThreadId() const;
  // True while Starting or Running.
  bool IsRunning() const;

  // Starts Run on a new thread. With wait, returns once the thread runs and every listener heard
  // OnThreadStarted. False (with a log line) when the thread is already running or cannot be
  // created. A finished thread is reaped and started again.
  bool StartThread(bool wait = true);
  // Waits until the thread has finished. False when called from the thread itself.
  bool Join();
  // Waits at most timeoutMs on the monotonic clock; false when the thread still runs then.
  bool Join(uint32_t timeoutMs);
  // Requests termination; when termination is enabled the running thread is also cancelled at its
  // next cancellation point.
  void Terminate();
  void EnableTermination();
  void DisableTermination();
  bool IsTerminationEnabled() const;
  // What a looping Run polls.
  bool IsTerminationRequested() const;

  void SetPriority(int32_t priority);
  int32_t GetPriority() const;
  // False (with a log line) while the thread runs: the size is then used by the next start.
  bool SetStackSize(size_t bytes);
  size_t GetStackSize() const;

  // Always true; a listener is added once.
  bool AddListener(Listener* listener);
  // False when no listener was ever added. Waits for a notification in progress.
  bool RemoveListener(Listener* listener);
  // As RemoveListener, but gives up and answers false instead of waiting for a notification in
  // progress; true once the listener is not listed. For a listener whose notification may need a
  // lock the caller holds.
  bool TryRemoveListener(Listener* listener);

  // Records the calling thread as the main thread (application start-up, on the main thread).
  static void SetMainThreadId();
  static const ThreadId& GetMainThreadId();
  static void Sleep(int32_t milliseconds);
  static void Yield();
  // Logs the attributes the service threads are created with.
  static void ReportDefaults();

 protected:
  // The body of the thread, called on the new thread.
  virtual void Run() = 0;

 private:
  friend class CQXThreadPriv;
  std::unique_ptr<CQXThreadPriv> m_priv;
};
