// The whole hand-over at once: a polled default dispatcher on the main thread and two dispatcher
// threads receive Auto, Queued and BlockingQueued emissions from four producers, while receivers
// are deleted later on their own threads.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "QxEventTestSupport.h"
#include "signal/event/QxDeferredDeletion.h"
#include "signal/event/QxEventDispatcherThread.h"
#include "signal/signal/QxSignal.h"

namespace {

// Producer p emits only through signals[p] and passes p as the first argument, so a receiver can
// keep one last-seen sequence for each producer.
constexpr int kProducers = 4;
constexpr int kMessages = 150;
// Index 0 is the main thread with its polled dispatcher; index t above 0 belongs to loops[t - 1].
// All the per-thread arrays below use this numbering.
constexpr int kThreads = 3;

// Checks that it runs on its thread, that no producer's messages overtake each other and that it
// is never called once destroyed.
class ShowReceiver : public CQXSignalHandler {
 public:
  // Sequences start at 0, so -1 lets the first message of each producer pass the order check.
  explicit ShowReceiver(std::atomic<int>* faults) : m_faults(faults) { m_last.fill(-1); }
  ~ShowReceiver() override {
    // The flag is cleared only after disconnecting, so a call that arrives while DisconnectAll
    // still runs is not counted as a fault.
    DisconnectAll();
    m_alive = false;
  }

  void OnMessage(int producer, int sequence) {
    // Only a smaller sequence is a fault. An equal one is normal, because one emission reaches the
    // same receiver through several connections.
    if (!m_alive || CQXThread::ThreadId() != GetThreadId() || sequence < m_last[static_cast<size_t>(producer)]) {
      ++*m_faults;
    }
    m_last[static_cast<size_t>(producer)] = sequence;
    ++m_calls;
  }
  int Calls() const { return m_calls; }

 private:
  // Shared by the receivers of all three threads, hence atomic. m_last needs no lock as long as
  // calls stay on the receiver's own thread, which OnMessage checks.
  std::atomic<int>* m_faults;
  std::array<int, kProducers> m_last;
  std::atomic<int> m_calls{0};
  std::atomic<bool> m_alive{true};
};

// Writes "deleted" into a loop's order when it is deleted.
class DeletionProbe {
 public:
  DeletionProbe(std::vector<std::string>* log, std::mutex* mutex) : m_log(log), m_mutex(mutex) {}
  ~DeletionProbe() {
    std::lock_guard<std::mutex> lock(*m_mutex);
    m_log->push_back("deleted");
  }

 private:
  std::vector<std::string>* m_log;
  std::mutex* m_mutex;
};

}  // namespace

TEST(EventShowcaseTest, ProducersReachThreeEventLoopsWhileReceiversGoLater) {
  qxtest::RegistryGuard guard;
  CQXThread::SetMainThreadId();
  auto application = std::make_shared<CQXEventDispatcher>();
  CQXEventDispatcher::SetDefaultDispatcher(application);
  CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), application);

  std::array<std::unique_ptr<CQXEventDispatcherThread>, 2> loops = {
      std::make_unique<CQXEventDispatcherThread>("ShowLoop1"), std::make_unique<CQXEventDispatcherThread>("ShowLoop2")};
  for (auto& loop : loops) {
    ASSERT_TRUE(loop->StartThread(true));
    loop->GetDispatcher()->WaitUntilStarted();
  }
  std::array<std::shared_ptr<CQXEventDispatcher>, kThreads> dispatchers = {application, loops[0]->GetDispatcher(),
                                                                           loops[1]->GetDispatcher()};

  std::atomic<int> faults{0};
  std::array<std::unique_ptr<ShowReceiver>, kThreads> stable;
  // Raw pointers, because ownership passes to a unique_ptr only when the thread's reaper runs.
  std::array<ShowReceiver*, kThreads> doomed{};
  for (int t = 0; t < kThreads; ++t) {
    stable[t] = std::make_unique<ShowReceiver>(&faults);
    doomed[t] = new ShowReceiver(&faults);
    if (t > 0) {
      stable[t]->SetThread(loops[t - 1].get());
      doomed[t]->SetThread(loops[t - 1].get());
    }
  }

  std::array<CQXSignal<int, int>, kProducers> signals;
  for (auto& signal : signals) {
    for (int t = 0; t < kThreads; ++t) {
      ShowReceiver* receiver = stable[t].get();
      // Three connections per signal and receiver mean three calls for each emission, which the
      // final count relies on.
      for (auto type : {CQXSignalBase::Auto, CQXSignalBase::Queued, CQXSignalBase::BlockingQueued}) {
        signal.Connect(*receiver, [receiver](int p, int s) { receiver->OnMessage(p, s); }, type);
      }
      ShowReceiver* victim = doomed[t];
      // With both kinds connected, a producer may be waiting on the victim, and queued calls to it
      // may be pending, when it is deleted. How many calls it gets depends on timing, so its count
      // is not checked.
      signal.Connect(*victim, [victim](int p, int s) { victim->OnMessage(p, s); }, CQXSignalBase::BlockingQueued);
      signal.Connect(*victim, [victim](int p, int s) { victim->OnMessage(p, s); }, CQXSignalBase::Queued);
    }
  }

  // On every loop: priority-0 work posted first, a deletion handed over afterwards; the deletion
  // must run first.
  std::mutex orderMutex;
  std::array<std::vector<std::string>, kThreads> orders;
  std::array<std::unique_ptr<qxtest::RecordingHandler>, kThreads> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers[t] = std::make_unique<qxtest::RecordingHandler>(true, [&, t](CQXEvent*) {
      std::lock_guard<std::mutex> lock(orderMutex);
      orders[t].push_back("work");
    });
  }
  // Deletes the thread's doomed receiver and hands over the order probe, on the loop's thread.
  std::array<std::unique_ptr<qxtest::RecordingHandler>, kThreads> reapers;
  for (int t = 0; t < kThreads; ++t) {
    reapers[t] = std::make_unique<qxtest::RecordingHandler>(true, [&, t](CQXEvent*) {
      auto work = std::make_unique<CQXEvent>(CQXEvent::KeyDown);
      // The loop is still inside this handler, so it cannot reach the work before both deletions
      // are handed over. The recorded order therefore shows precedence and not a lucky race.
      dispatchers[t]->PostEvent(work, workers[t].get(), 0);
      QxDeleteLater(std::unique_ptr<ShowReceiver>(doomed[t]));
      QxDeleteLater(std::make_unique<DeletionProbe>(&orders[t], &orderMutex));
    });
  }

  std::atomic<int> running{kProducers};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int s = 0; s < kMessages; ++s) {
        signals[static_cast<size_t>(p)].Emit(p, s);
        // Fires once, after producer 0 has emitted sequences 0 to 75, so deletion falls in the
        // middle of the traffic.
        if (p == 0 && s == kMessages / 2) {
          for (int t = 0; t < kThreads; ++t) {
            auto reap = std::make_unique<CQXEvent>(CQXEvent::Task);
            dispatchers[t]->PostEvent(reap, reapers[t].get(), 0);
          }
        }
      }
      --running;
    });
  }
  // The main thread has to keep processing here: BlockingQueued emissions to its receivers wait
  // for it, and joining the producers first would deadlock.
  while (running > 0) {
    application->WaitForEvents(1);
    application->ProcessEvents();
  }
  for (std::thread& producer : producers) {
    producer.join();
  }
  for (auto& loop : loops) {
    loop->GetDispatcher()->Stop(true, true);
  }
  // Queued calls may remain after the last producer ends. Without draining them the main thread's
  // receiver could fall short of its count.
  while (application->ProcessEvents()) {
  }

  EXPECT_EQ(faults, 0);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    // 4 producers * 150 messages * 3 connections = 1800 calls, with none lost or doubled.
    EXPECT_EQ(stable[t]->Calls(), kProducers * kMessages * 3);
    EXPECT_EQ(orders[t], (std::vector<std::string>{"deleted", "work"}));
  }
  loops[0].reset();
  loops[1].reset();
  EXPECT_TRUE(CQXEventDispatcher::ShutdownDefaultDispatcher());
}
