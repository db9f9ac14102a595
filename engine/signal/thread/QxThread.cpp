/*
 * Runs an owner's Run on one joinable pthread at a time and lets the same object be started again
 * after it ends. CQXThread forwards to CQXThreadPriv, whose m_state moves from NotStarted through
 * Starting and Running to Finished under m_stateMutex, with one condition variable for the end of
 * starting and one for the end of the run. Join only waits for that end; the pthread itself is
 * reaped by the next StartThread or by the destructor. A started thread has to be joined before
 * destruction, or the process aborts. Listeners have a second mutex, taken after m_stateMutex
 * where both are held.
 */
#include "signal/thread/QxThread.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "foundation/diagnostics/QxLog.h"
#include "signal/thread/QxThreadProfiling.h"

namespace {

// The kernel keeps 15 bytes of a thread name plus its terminator.
constexpr size_t kMaxKernelNameBytes = 15;

// Holds Null() until SetMainThreadId assigns it. Nothing locks the slot, so the assignment has to
// come before other threads read it.
CQXThread::ThreadId& MainThreadIdStorage() {
  static CQXThread::ThreadId id = CQXThread::ThreadId::Null();
  return id;
}

// The scheduling priority of a level within a policy's range; Inherit has none.
int PriorityForLevel(int32_t level, int policy) {
  // A range of 1 to 99 gives 1, 25, 50, 74 and 99 from Lowest to Highest: the span is 98, and High
  // multiplies by 3 before the integer division (294 / 4 = 73). Where minimum and maximum are
  // equal, every level gives the same value.
  const int min = sched_get_priority_min(policy);
  const int max = sched_get_priority_max(policy);
  switch (level) {
    case CQXThread::Lowest:
      return min;
    case CQXThread::Low:
      return min + (max - min) / 4;
    case CQXThread::Normal:
      return min + (max - min) / 2;
    case CQXThread::High:
      return min + 3 * (max - min) / 4;
    // Highest lands here, and so would a value outside the levels, which is why both callers test
    // IsExplicitLevel first.
    default:
      return max;
  }
}

bool IsExplicitLevel(int32_t level) { return level >= CQXThread::Lowest && level <= CQXThread::Highest; }

}  // namespace

class CQXThreadPriv {
 public:
  // Starting lasts from StartThread's decision to create a thread until the new thread gets
  // m_stateMutex in ThreadEntry. In Finished the pthread still has to be reaped, so leaving that
  // state takes a pthread_join.
  enum State : int32_t { NotStarted = 0, Starting = 1, Running = 2, Finished = 3 };

  CQXThreadPriv(CQXThread* owner, const CQXString& name, int32_t priority, size_t stackSize)
      : m_name(name), m_priority(priority), m_stackSize(stackSize), m_owner(owner) {}
  ~CQXThreadPriv();

  bool StartThread(bool wait);
  bool Join();
  bool Join(uint32_t timeoutMs);
  void Terminate();
  void SetName(const CQXString& name);
  void SetPriority(int32_t priority);
  bool SetStackSize(size_t bytes);
  CQXThread::ThreadId GetThreadId();
  bool AddListener(CQXThread::Listener* listener);
  bool RemoveListener(CQXThread::Listener* listener);
  bool TryRemoveListener(CQXThread::Listener* listener);
  static void ReportDefaults();

  // Recursive, so that a listener called while it is held, as in OnThreadStarted, can use
  // accessors such as GetName on the same thread.
  mutable std::recursive_mutex m_stateMutex;
  CQXString m_name;
  State m_state = NotStarted;
  int32_t m_priority;
  std::atomic<size_t> m_stackSize;
  // Set by Terminate even while termination is disabled; cleared when StartThread begins a new
  // run.
  bool m_terminationRequested = false;
  bool m_terminationEnabled = true;
  // True before the first start and after a successful Join. The destructor goes by this flag to
  // decide whether destruction is allowed.
  bool m_joined = true;

 private:
  using Notification = void (CQXThread::Listener::*)(CQXThread*);

  // Runs the end of a thread both when Run returns and when the thread is cancelled and unwinds.
  class CleanUp {
   public:
    explicit CleanUp(CQXThreadPriv& priv) : m_priv(priv) {}
    ~CleanUp() { m_priv.ThreadCleanUp(); }
    CleanUp(const CleanUp&) = delete;
    CleanUp& operator=(const CleanUp&) = delete;

   private:
    CQXThreadPriv& m_priv;
  };

  static void* ThreadEntry(void* argument);
  void ThreadCleanUp();
  // Only a running thread with a name carries it to the kernel.
  void ApplyName();
  void Notify(Notification notification);
  std::mutex* GetListenerMutex(bool create);
  // Applies the level and stack size to fresh attributes; without explicitScheduling every level
  // inherits the creator's scheduling.
  static void ConfigureAttributes(pthread_attr_t& attributes, int32_t level, size_t stackSize, bool explicitScheduling);
  void WaitWhileStarting(std::unique_lock<std::recursive_mutex>& lock);

  pthread_t m_handle{};
  std::condition_variable_any m_startedCondition;
  std::condition_variable_any m_finishedCondition;
  std::vector<CQXThread::Listener*> m_listeners;
  // Null until the first AddListener, which tells the other listener methods that there is nothing
  // to call or remove.
  std::atomic<std::mutex*> m_listenerMutex{nullptr};
  CQXThread* m_owner;
};

CQXThreadPriv::~CQXThreadPriv() {
  // The owner is already being destroyed at this point, so listeners get a pointer whose subclass
  // part is gone.
  Notify(&CQXThread::Listener::OnThreadDestroyed);
  {
    std::unique_lock<std::recursive_mutex> lock(m_stateMutex);
    // An unjoined thread might still be inside Run on an object that is going away, so the process
    // stops here instead of going on.
    if (!m_joined) {
      QX_LOG(
          "CQXThreadPriv::~CQXThreadPriv", CQXLogSeverity::Fatal,
          "Thread '%s' (0x%p) has not been Join()'ed prior to destruction. It is highly " "recommended that subclasses of CQXThread call Join() at the top of their destructor.",
          m_name.GetCString(), static_cast<void*>(m_owner));
      std::abort();
    }
    // Finished is set before the thread has left ThreadCleanUp, so this waits for its last steps
    // before the mutexes and conditions it uses are destroyed. Holding m_stateMutex does not block
    // it, as the clean-up has released that mutex by now.
    if (m_state != NotStarted) {
      pthread_join(m_handle, nullptr);
    }
    m_owner = nullptr;
  }
  delete m_listenerMutex.load(std::memory_order_acquire);
}

// The caller must hold m_stateMutex exactly once: the wait gives up a single level of the
// recursive mutex, and the new thread needs it free to leave Starting.
void CQXThreadPriv::WaitWhileStarting(std::unique_lock<std::recursive_mutex>& lock) {
  m_startedCondition.wait(lock, [this] { return m_state != Starting; });
}

void CQXThreadPriv::ConfigureAttributes(pthread_attr_t& attributes, int32_t level, size_t stackSize,
                                        bool explicitScheduling) {
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE);
  if (!explicitScheduling || !IsExplicitLevel(level)) {
    pthread_attr_setinheritsched(&attributes, PTHREAD_INHERIT_SCHED);
  } else {
    // Fresh attributes carry the default policy, and the level is placed within that policy's
    // range.
    int policy = SCHED_OTHER;
    pthread_attr_getschedpolicy(&attributes, &policy);
    sched_param parameter{};
    parameter.sched_priority = PriorityForLevel(level, policy);
    // Without PTHREAD_EXPLICIT_SCHED the policy and priority set below would be ignored in favour
    // of the creator's.
    pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attributes, policy);
    pthread_attr_setschedparam(&attributes, &parameter);
  }
  // Zero keeps the default stack size of the attributes.
  if (stackSize != 0) {
    const int rc = pthread_attr_setstacksize(&attributes, stackSize);
    if (rc != 0) {
      QX_LOG("CQXThreadPriv::StartThread", CQXLogSeverity::Warning,
             "Stack size 0x%zx refused (%d); the thread gets the system default.", stackSize, rc);
    }
  }
}

// m_stateMutex stays held across pthread_create, so the new thread stops at the top of ThreadEntry
// until m_handle and m_joined are written. Without wait, the method can return while the state is
// still Starting.
bool CQXThreadPriv::StartThread(bool wait) {
  std::unique_lock<std::recursive_mutex> lock(m_stateMutex);
  // Waits out a start already in progress. If that thread is then Running the call is refused
  // below; if it has already finished, a new run begins.
  if (wait) {
    WaitWhileStarting(lock);
  }
  // The previous pthread is reaped before m_handle is overwritten, since its resources could not
  // be released afterwards.
  if (m_state == Finished) {
    pthread_join(m_handle, nullptr);
    m_state = NotStarted;
  }
  if (m_state != NotStarted) {
    QX_LOG("CQXThreadPriv::StartThread", CQXLogSeverity::Warning, "Thread '%s' (0x%p) is already running.",
           m_name.GetCString(), static_cast<void*>(m_owner));
    return false;
  }
  m_state = Starting;
  // A request aimed at the previous run must not mark this one as aborted.
  m_terminationRequested = false;

  const size_t stackSize = m_stackSize.load();
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  ConfigureAttributes(attributes, m_priority, stackSize, true);
  int rc = pthread_create(&m_handle, &attributes, &CQXThreadPriv::ThreadEntry, this);
  pthread_attr_destroy(&attributes);
  // Only an explicit level is worth a second attempt; without one, the first attempt already
  // inherited the creator's scheduling.
  if (rc == EPERM && IsExplicitLevel(m_priority)) {
    // Without the right to choose a priority the thread still runs, at the creator's priority.
    QX_LOG("CQXThreadPriv::StartThread", CQXLogSeverity::Warning,
           "Thread '%s' (0x%p) priority not permitted; it inherits the creator's scheduling.", m_name.GetCString(),
           static_cast<void*>(m_owner));
    pthread_attr_init(&attributes);
    ConfigureAttributes(attributes, m_priority, stackSize, false);
    rc = pthread_create(&m_handle, &attributes, &CQXThreadPriv::ThreadEntry, this);
    pthread_attr_destroy(&attributes);
  }
  if (rc != 0) {
    QX_LOG("CQXThreadPriv::StartThread", CQXLogSeverity::Error, "Thread '%s' (0x%p) creation error : %d",
           m_name.GetCString(), static_cast<void*>(m_owner), rc);
    // Back to NotStarted, so that Join does not wait for a thread that never came to be and a
    // later StartThread can try again.
    m_state = NotStarted;
    return false;
  }
  m_joined = false;
  if (wait) {
    WaitWhileStarting(lock);
  }
  return true;
}

void* CQXThreadPriv::ThreadEntry(void* argument) {
  CQXThreadPriv& priv = *static_cast<CQXThreadPriv*>(argument);
  // Blocks until StartThread releases the mutex, by waiting or by returning, so m_handle is valid
  // from here on.
  std::unique_lock<std::recursive_mutex> lock(priv.m_stateMutex);
  priv.m_state = Running;
  // Built before Run is called, so its destructor moves the state to Finished on a normal return,
  // after a caught exception and on cancellation alike. Without it Join would wait forever.
  CleanUp cleanUp(priv);
  priv.ApplyName();
  // Each pthread begins with its own false flag, so a restarted CQXThread registers its new thread
  // again.
  thread_local bool registeredWithProfiler = false;
  if (!registeredWithProfiler) {
    registeredWithProfiler = true;
    QxProfilerRegisterThread(priv.m_name);
  }
  // Called on the new thread with m_stateMutex held and before the waiters wake, so
  // StartThread(true) returns only after the listeners have handled the start. A listener must not
  // wait here for another thread that needs this object's state.
  priv.Notify(&CQXThread::Listener::OnThreadStarted);
  priv.m_startedCondition.notify_all();
  CQXThread* owner = priv.m_owner;
  // Run goes without the mutex; otherwise Terminate, IsRunning and Join from other threads would
  // block until it ended.
  lock.unlock();
  try {
    owner->Run();
  } catch (const std::exception& error) {
    // A cancelled thread unwinds with an exception of another kind, which passes on.
    QX_LOG("CQXThreadPriv::ThreadEntry", CQXLogSeverity::Error, "Thread '%s' (0x%p) ended by an exception: %s",
           priv.m_name.GetCString(), static_cast<void*>(owner), error.what());
  }
  return nullptr;
}

void CQXThreadPriv::ThreadCleanUp() {
  // A termination request that arrives after Run returned must not cancel the clean-up itself
  // (logging reaches cancellation points, and this runs in a destructor).
  int previousCancelState = 0;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previousCancelState);
  // Held through the callbacks and the wake-up below, so a Join that sees Finished returns only
  // after the listeners have been told.
  std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
  m_state = Finished;
  // The request flag decides, not the way Run ended: a thread that noticed the request and
  // returned by itself is also reported as aborted.
  if (m_terminationRequested) {
    QX_LOG("CQXThreadPriv::threadCleanUpFunction", CQXLogSeverity::Warning, "thread '%s' (0x%p) execution was aborted.",
           m_name.GetCString(), static_cast<void*>(m_owner));
    Notify(&CQXThread::Listener::OnThreadAborted);
  } else {
    Notify(&CQXThread::Listener::OnThreadFinished);
  }
  m_finishedCondition.notify_all();
}

void CQXThreadPriv::ApplyName() {
  if (m_state != Running || m_name.IsEmpty()) {
    return;
  }
  // Zero-filled, so the copied bytes are always terminated. A 20-byte name keeps its first 15
  // bytes; pthread_setname_np refuses a longer name instead of cutting it.
  char kernelName[kMaxKernelNameBytes + 1] = {};
  const size_t length = std::min<size_t>(m_name.GetByteLength(), kMaxKernelNameBytes);
  std::memcpy(kernelName, m_name.GetCString(), length);
  pthread_setname_np(m_handle, kernelName);
}

std::mutex* CQXThreadPriv::GetListenerMutex(bool create) {
  std::mutex* mutex = m_listenerMutex.load(std::memory_order_acquire);
  if (mutex != nullptr || !create) {
    return mutex;
  }
  std::mutex* fresh = new std::mutex;
  // Two threads adding the first listener can both get here. One exchange succeeds; the other
  // fails and loads the winner's pointer into mutex, so the loser deletes its own and both use the
  // same one.
  if (m_listenerMutex.compare_exchange_strong(mutex, fresh, std::memory_order_acq_rel)) {
    return fresh;
  }
  delete fresh;
  return mutex;
}

// Calls the listeners in the order they were added, on the current thread and with the listener
// mutex held. That mutex is not recursive, so a callback must not add or remove listeners on the
// same thread object.
void CQXThreadPriv::Notify(Notification notification) {
  std::mutex* mutex = GetListenerMutex(false);
  if (mutex == nullptr) {
    return;
  }
  std::lock_guard<std::mutex> lock(*mutex);
  for (CQXThread::Listener* listener : m_listeners) {
    (listener->*notification)(m_owner);
  }
}

bool CQXThreadPriv::AddListener(CQXThread::Listener* listener) {
  std::lock_guard<std::mutex> lock(*GetListenerMutex(true));
  // A listener added twice is stored once and called once per event; the result is true either
  // way.
  if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
    m_listeners.push_back(listener);
  }
  return true;
}

// False means that the list was in use, for example by a notification on another thread, and that
// nothing was removed, so the caller can try again later.
bool CQXThreadPriv::TryRemoveListener(CQXThread::Listener* listener) {
  std::mutex* mutex = GetListenerMutex(false);
  if (mutex == nullptr) {
    return true;
  }
  std::unique_lock<std::mutex> lock(*mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    return false;
  }
  m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
  return true;
}

// Waits for a notification in progress, so once this returns the listener is no longer being
// called. False means that no listener was ever added; one that is merely not in the list still
// gives true.
bool CQXThreadPriv::RemoveListener(CQXThread::Listener* listener) {
  std::mutex* mutex = GetListenerMutex(false);
  if (mutex == nullptr) {
    return false;
  }
  std::lock_guard<std::mutex> lock(*mutex);
  m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
  return true;
}

bool CQXThreadPriv::Join() {
  std::unique_lock<std::recursive_mutex> lock(m_stateMutex);
  // A thread waiting for its own end would never wake. The state is tested first because m_handle
  // names a live thread only while one is starting or running.
  if (m_state != NotStarted && m_state != Finished && pthread_equal(pthread_self(), m_handle)) {
    return false;
  }
  // Returns at once when the thread was never started or has already finished. The pthread is not
  // reaped here, only marked as joined.
  m_finishedCondition.wait(lock, [this] { return m_state == NotStarted || m_state == Finished; });
  m_joined = true;
  return true;
}

bool CQXThreadPriv::Join(uint32_t timeoutMs) {
  std::unique_lock<std::recursive_mutex> lock(m_stateMutex);
  if (m_state != NotStarted && m_state != Finished && pthread_equal(pthread_self(), m_handle)) {
    return false;
  }
  // The steady clock: a change of the wall clock neither ends nor stretches the wait, and the
  // predicate keeps a spurious wake-up from ending it early.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // A timeout of 0 just checks the state. When time runs out m_joined stays as it was, so a
  // started thread still needs a successful Join before destruction.
  if (!m_finishedCondition.wait_until(lock, deadline,
                                      [this] { return m_state == NotStarted || m_state == Finished; })) {
    return false;
  }
  m_joined = true;
  return true;
}

void CQXThreadPriv::Terminate() {
  std::unique_lock<std::recursive_mutex> lock(m_stateMutex);
  m_terminationRequested = true;
  // With termination disabled only the flag is left behind, which Run can poll through
  // IsTerminationRequested.
  if (!m_terminationEnabled) {
    return;
  }
  // Once Running is visible here, ThreadEntry has built its CleanUp, so a cancelled thread still
  // reaches Finished and wakes Join.
  WaitWhileStarting(lock);
  if (m_state == Running) {
    // This only asks: with the default deferred cancellation the thread goes on to its next
    // cancellation point.
    const int rc = pthread_cancel(m_handle);
    if (rc != 0) {
      QX_LOG("CQXThreadPriv::Terminate", CQXLogSeverity::Error, "Thread '%s' (0x%p) termination error: %d",
             m_name.GetCString(), static_cast<void*>(m_owner), rc);
    }
  }
}

void CQXThreadPriv::SetName(const CQXString& name) {
  std::unique_lock<std::recursive_mutex> lock(m_stateMutex);
  if (name == m_name) {
    return;
  }
  // Stored before the wait, so a thread still starting can pick up the new name itself; applying
  // it again below does no harm.
  m_name = name;
  WaitWhileStarting(lock);
  ApplyName();
}

void CQXThreadPriv::SetPriority(int32_t priority) {
  std::unique_lock<std::recursive_mutex> lock(m_stateMutex);
  if (priority == m_priority) {
    return;
  }
  m_priority = priority;
  // A starting thread was created with the old level, so the change has to wait until it runs.
  // With no thread running, the stored level is used by the next StartThread.
  WaitWhileStarting(lock);
  if (m_state != Running) {
    return;
  }
  if (!IsExplicitLevel(priority)) {
    QX_LOG("CQXThread::SetPriority", CQXLogSeverity::Warning,
           "Please restart thread '%s' (0x%p) to make your thread priority inherit from a parent thread priority.",
           m_name.GetCString(), static_cast<void*>(m_owner));
    return;
  }
  int policy = SCHED_OTHER;
  sched_param parameter{};
  // Keeps the policy the thread runs under and changes only its priority within that policy's
  // range.
  if (pthread_getschedparam(m_handle, &policy, &parameter) != 0) {
    return;
  }
  parameter.sched_priority = PriorityForLevel(priority, policy);
  const int rc = pthread_setschedparam(m_handle, policy, &parameter);
  if (rc != 0) {
    QX_LOG("CQXThread::SetPriority", CQXLogSeverity::Warning, "Thread '%s' (0x%p) priority not permitted: %d",
           m_name.GetCString(), static_cast<void*>(m_owner), rc);
  }
}

bool CQXThreadPriv::SetStackSize(size_t bytes) {
  std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
  // Stored whatever the result: false means that the current run keeps its old stack and the next
  // start uses the new size.
  m_stackSize.store(bytes);
  if (m_state == Starting || m_state == Running) {
    QX_LOG("CQXThread::SetStackSize", CQXLogSeverity::Error,
           "Please restart thread '%s' (0x%p) to apply the new stack size.", m_name.GetCString(),
           static_cast<void*>(m_owner));
    return false;
  }
  return true;
}

CQXThread::ThreadId CQXThreadPriv::GetThreadId() {
  std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
  // Not being started is only logged; the caller still gets an id built from m_handle.
  if (m_state == NotStarted) {
    QX_LOG("CQXThreadPriv::GetThreadId", CQXLogSeverity::Warning, "Thread '%s' (0x%p) Not started.",
           m_name.GetCString(), static_cast<void*>(m_owner));
  }
  return CQXThread::ThreadId(m_handle);
}

// Creates no thread: it fills attributes as StartThread would for the Inherit level with
// kServiceStackSize, then reads them back for the log.
void CQXThreadPriv::ReportDefaults() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  ConfigureAttributes(attributes, CQXThread::Inherit, CQXThread::kServiceStackSize, true);
  int detachState = 0;
  int policy = 0;
  sched_param parameter{};
  size_t stackSize = 0;
  pthread_attr_getdetachstate(&attributes, &detachState);
  pthread_attr_getschedpolicy(&attributes, &policy);
  pthread_attr_getschedparam(&attributes, &parameter);
  pthread_attr_getstacksize(&attributes, &stackSize);
  const char* detachName = detachState == PTHREAD_CREATE_JOINABLE   ? "PTHREAD_CREATE_JOINABLE"
                           : detachState == PTHREAD_CREATE_DETACHED ? "PTHREAD_CREATE_DETACHED"
                                                                    : "???";
  const char* policyName = policy == SCHED_OTHER  ? "SCHED_OTHER"
                           : policy == SCHED_FIFO ? "SCHED_FIFO"
                           : policy == SCHED_RR   ? "SCHED_RR"
                                                  : "???";
  const char* tag = "CQXThreadPriv::ReportDefaults";
  QX_LOG(tag, CQXLogSeverity::Debug, "%sDetach state        = %s", "\t", detachName);
  QX_LOG(tag, CQXLogSeverity::Debug, "%sScheduling policy   = %s", "\t", policyName);
  QX_LOG(tag, CQXLogSeverity::Debug, "%sScheduling priority = %d", "\t", parameter.sched_priority);
  QX_LOG(tag, CQXLogSeverity::Debug, "%sStack size          = 0x%zx bytes", "\t", stackSize);
  pthread_attr_destroy(&attributes);
}

CQXThread::CQXThread(const CQXString& name, int32_t priority, size_t stackSize)
    : m_priv(std::make_unique<CQXThreadPriv>(this, name, priority, stackSize)) {}

// The subclass part is gone by the time this runs, so a subclass has to join in its own
// destructor, while the members Run uses still exist.
CQXThread::~CQXThread() = default;

CQXString CQXThread::GetName() const {
  std::lock_guard<std::recursive_mutex> lock(m_priv->m_stateMutex);
  return m_priv->m_name;
}

void CQXThread::SetName(const CQXString& name) { m_priv->SetName(name); }

CQXThread::ThreadId CQXThread::GetThreadId() const { return m_priv->GetThreadId(); }

bool CQXThread::IsRunning() const {
  std::lock_guard<std::recursive_mutex> lock(m_priv->m_stateMutex);
  // Starting counts as running, so after a successful StartThread(false) this is true at once
  // unless Run has already ended.
  return m_priv->m_state == CQXThreadPriv::Starting || m_priv->m_state == CQXThreadPriv::Running;
}

bool CQXThread::StartThread(bool wait) { return m_priv->StartThread(wait); }

bool CQXThread::Join() { return m_priv->Join(); }

bool CQXThread::Join(uint32_t timeoutMs) { return m_priv->Join(timeoutMs); }

void CQXThread::Terminate() { m_priv->Terminate(); }

void CQXThread::EnableTermination() {
  std::lock_guard<std::recursive_mutex> lock(m_priv->m_stateMutex);
  // A request made while termination was disabled is not replayed; cancelling the thread takes
  // another Terminate.
  m_priv->m_terminationEnabled = true;
}

void CQXThread::DisableTermination() {
  std::lock_guard<std::recursive_mutex> lock(m_priv->m_stateMutex);
  // Affects later Terminate calls only; a cancellation already sent is not withdrawn.
  m_priv->m_terminationEnabled = false;
}

bool CQXThread::IsTerminationEnabled() const {
  std::lock_guard<std::recursive_mutex> lock(m_priv->m_stateMutex);
  return m_priv->m_terminationEnabled;
}

bool CQXThread::IsTerminationRequested() const {
  std::lock_guard<std::recursive_mutex> lock(m_priv->m_stateMutex);
  return m_priv->m_terminationRequested;
}

void CQXThread::SetPriority(int32_t priority) { m_priv->SetPriority(priority); }

int32_t CQXThread::GetPriority() const {
  std::lock_guard<std::recursive_mutex> lock(m_priv->m_stateMutex);
  return m_priv->m_priority;
}

bool CQXThread::SetStackSize(size_t bytes) { return m_priv->SetStackSize(bytes); }

size_t CQXThread::GetStackSize() const { return m_priv->m_stackSize.load(); }

bool CQXThread::AddListener(Listener* listener) { return m_priv->AddListener(listener); }

bool CQXThread::RemoveListener(Listener* listener) { return m_priv->RemoveListener(listener); }

bool CQXThread::TryRemoveListener(Listener* listener) { return m_priv->TryRemoveListener(listener); }

void CQXThread::SetMainThreadId() { MainThreadIdStorage() = ThreadId(); }

const CQXThread::ThreadId& CQXThread::GetMainThreadId() { return MainThreadIdStorage(); }

void CQXThread::Sleep(int32_t milliseconds) {
  // nanosleep rejects negative times, so these become a zero wait.
  if (milliseconds < 0) {
    milliseconds = 0;
  }
  timespec duration{};
  duration.tv_sec = milliseconds / 1000;
  // The remainder keeps tv_nsec below one second, as nanosleep requires: 1500 ms becomes 1 s and
  // 500000000 ns.
  duration.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  nanosleep(&duration, nullptr);
}

void CQXThread::Yield() { sched_yield(); }

void CQXThread::ReportDefaults() { CQXThreadPriv::ReportDefaults(); }
