// Queued deliveries reach a dispatcher without its queue lock; these tests hold them to the
// queue's rules (their place among other posts, every queue operation sees them, every kind of
// waiter wakes for them) and stress them with receivers and dispatchers going mid-burst.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QxEventTestSupport.h"
#include "signal/event/QxEventDispatcherThread.h"
#include "signal/signal/QxSignal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits up to a generous bound, so that a lost wake-up fails the test instead of hanging it.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const Clock::time_point end = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Writes what reaches it into a log shared with the events of the same test.
class LoggingReceiver : public CQXSignalHandler {
 public:
  explicit LoggingReceiver(std::vector<std::string>* log) : m_log(log) {}
  ~LoggingReceiver() override { DisconnectAll(); }
  void OnValue(int value) { m_log->push_back("d" + std::to_string(value)); }

 private:
  std::vector<std::string>* m_log;
};

// Counts the deliveries it receives.
class DeliveryCounter : public CQXSignalHandler {
 public:
  ~DeliveryCounter() override { DisconnectAll(); }
  void OnValue(int) { m_count.fetch_add(1); }
  int Count() const { return m_count.load(); }

 private:
  std::atomic<int> m_count{0};
};

}  // namespace

// Deliveries (d) and other events (e, with their priority) posted from one thread, in this order:
// d1, d2, e1(0), d3, e2(2), e3(-2), d4, d5. Among equal priorities the posting order holds.
TEST(EmitEventTest, DeliveriesKeepTheirPlaceAmongOtherPostsForEveryQueueOperation) {
  struct Case {
    const char* name;
    std::function<void(CQXEventDispatcher&)> run;
    std::vector<std::string> expected;
    size_t left;
  };
  const std::vector<std::string> all = {"e2", "d1", "d2", "e1", "d3", "d4", "d5", "e3"};
  const auto withinTime = [](CQXEventDispatcher& dispatcher) {
    while (dispatcher.GetQueuedEventCount() != 0) {
      dispatcher.ProcessEventsWithinTime(0);
    }
  };
  const std::vector<Case> cases = {
      {"ProcessEvents", [](CQXEventDispatcher& d) { d.ProcessEvents(); }, all, 0},
      {"ProcessNextEvent three times",
       [](CQXEventDispatcher& d) {
         for (int item = 0; item < 3; ++item) {
           d.ProcessNextEvent();
         }
       },
       {"e2", "d1", "d2"},
       5},
      {"ProcessEventsWithinTime(0) one by one", withinTime, all, 0},
      {"ProcessEventsOfType(SignalEmit)",
       [](CQXEventDispatcher& d) { d.ProcessEventsOfType(CQXEvent::SignalEmit); },
       {"d1", "d2", "d3", "d4", "d5"},
       3},
      {"RemoveQueuedEventsIf(SignalEmit)",
       [](CQXEventDispatcher& d) {
         d.RemoveQueuedEventsIf([](const std::shared_ptr<CQXEventDispatcher>&, CQXEvent* event, CQXEventHandler*,
                                   CQXEventDispatcher::Priority) { return event->GetType() == CQXEvent::SignalEmit; });
         d.ProcessEvents();
       },
       {"e2", "e1", "e3"},
       0},
      {"ClearEvents", [](CQXEventDispatcher& d) { d.ClearEvents(); }, {}, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    qxtest::RegistryGuard guard;
    auto dispatcher = std::make_shared<CQXEventDispatcher>();
    CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), dispatcher);
    std::vector<std::string> log;
    LoggingReceiver receiver(&log);
    qxtest::RecordingHandler handler(
        true, [&log](CQXEvent* event) { log.push_back("e" + std::to_string(event->GetTimestamp())); });
    CQXSignal<int> signal;
    signal.Connect(receiver, &LoggingReceiver::OnValue, CQXSignalBase::Queued);
    const auto post = [&](uint64_t label, CQXEventDispatcher::Priority priority) {
      auto event = qxtest::Labelled(CQXEvent::KeyDown, label);
      dispatcher->PostEvent(event, &handler, priority);
    };
    signal.Emit(1);
    signal.Emit(2);
    post(1, 0);
    signal.Emit(3);
    post(2, 2);
    post(3, -2);
    signal.Emit(4);
    signal.Emit(5);
    EXPECT_EQ(dispatcher->GetQueuedEventCount(), 8u);
    test.run(*dispatcher);
    EXPECT_EQ(log, test.expected);
    EXPECT_EQ(dispatcher->GetQueuedEventCount(), test.left);
  }
}

// One delivery at a time from another thread into an idle dispatcher: each must wake whoever
// waits for the queue to fill, with no further post to help it along. Also while a bystander
// keeps counting the queue, which moves the deliveries in before their emitters get to the lock.
TEST(EmitEventTest, DeliveriesFromAnotherThreadWakeEveryKindOfWaiter) {
  constexpr int kDeliveries = 200;
  enum Waiter { Loop, WaitWithoutTimeout, WaitWithTimeout, PostHook };
  // What the polling thread uses; it outlives the test when a lost wake-up leaves that thread
  // waiting for good.
  struct Polling {
    std::shared_ptr<CQXEventDispatcher> dispatcher = std::make_shared<CQXEventDispatcher>();
    std::atomic<bool> finished{false};
    std::atomic<int> hookCalls{0};
    std::mutex hookMutex;
    std::condition_variable hookCondition;
  };
  std::vector<std::pair<Waiter, bool>> runs;
  for (const bool bystander : {false, true}) {
    for (const Waiter waiter : {Loop, WaitWithoutTimeout, WaitWithTimeout, PostHook}) {
      runs.emplace_back(waiter, bystander);
    }
  }
  for (const auto& [waiter, bystander] : runs) {
    SCOPED_TRACE(std::to_string(static_cast<int>(waiter)) + (bystander ? " with a bystander" : ""));
    auto polling = std::make_shared<Polling>();
    std::unique_ptr<CQXEventDispatcherThread> worker;
    std::thread poller;
    std::promise<CQXThread::ThreadId> target;
    std::future<CQXThread::ThreadId> targetId = target.get_future();
    if (waiter == Loop) {
      worker = std::make_unique<CQXEventDispatcherThread>("Waker");
      ASSERT_TRUE(worker->StartThread(true));
      worker->GetDispatcher()->WaitUntilStarted();
      target.set_value(worker->GetThreadId());
    } else {
      if (waiter == PostHook) {
        // As the program's frame loop does: the hook wakes a loop that sleeps on other sources.
        Polling* raw = polling.get();
        polling->dispatcher->SetPostHook([raw] {
          std::lock_guard<std::mutex> lock(raw->hookMutex);
          ++raw->hookCalls;
          raw->hookCondition.notify_all();
        });
      }
      poller = std::thread([polling, waiter = waiter, target = std::move(target)]() mutable {
        CQXEventDispatcher& dispatcher = *polling->dispatcher;
        CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), polling->dispatcher);
        target.set_value(CQXThread::ThreadId());
        int seenHooks = 0;
        while (!polling->finished.load()) {
          if (waiter == WaitWithoutTimeout) {
            dispatcher.WaitForEvents(0);
          } else if (waiter == WaitWithTimeout) {
            dispatcher.WaitForEvents(60000);
          } else {
            std::unique_lock<std::mutex> lock(polling->hookMutex);
            polling->hookCondition.wait(
                lock, [&] { return polling->hookCalls.load() != seenHooks || polling->finished.load(); });
            seenHooks = polling->hookCalls.load();
          }
          dispatcher.ProcessEvents();
        }
        CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
      });
    }
    const std::shared_ptr<CQXEventDispatcher> watched = worker ? worker->GetDispatcher() : polling->dispatcher;
    std::atomic<bool> counting{bystander};
    std::thread counter([&counting, watched] {
      while (counting.load()) {
        static_cast<void>(watched->GetQueuedEventCount());
      }
    });
    DeliveryCounter receiver;
    receiver.SetThreadId(targetId.get());
    CQXSignal<int> signal;
    signal.Connect(receiver, &DeliveryCounter::OnValue, CQXSignalBase::Queued);
    int delivered = 0;
    for (; delivered < kDeliveries; ++delivered) {
      signal.Emit(delivered);
      if (!WaitFor([&] { return receiver.Count() == delivered + 1; })) {
        break;
      }
    }
    counting = false;
    counter.join();
    EXPECT_EQ(delivered, kDeliveries);
    if (waiter == PostHook) {
      // Every delivery found the queue empty; one into a filled queue has its wake-up on its way.
      EXPECT_EQ(polling->hookCalls.load(), kDeliveries);
    }
    polling->finished = true;
    if (poller.joinable()) {
      if (delivered != kDeliveries) {
        // Nothing would wake it.
        poller.detach();
        continue;
      }
      // Releases the poller from whatever it waits in.
      signal.Emit(-1);
      {
        std::lock_guard<std::mutex> lock(polling->hookMutex);
        polling->hookCondition.notify_all();
      }
      poller.join();
    }
    worker.reset();
  }
}

namespace {

constexpr int kStressProducers = 4;
constexpr int kStressMessages = 20000;
constexpr int kStressTransients = 48;

// Checks, per producer, that every message arrives once and in order; called on one thread.
class HandOffSequenceReceiver final : public CQXSignalHandler {
 public:
  HandOffSequenceReceiver() : m_next(kStressProducers, 0) {}
  ~HandOffSequenceReceiver() override { DisconnectAll(); }
  void OnMessage(int producer, int sequence) {
    int& next = m_next[static_cast<size_t>(producer)];
    if (sequence != next) {
      m_outOfOrder.fetch_add(1);
    }
    next = sequence + 1;
    m_received.fetch_add(1);
  }
  int Received() const { return m_received.load(); }
  int OutOfOrder() const { return m_outOfOrder.load(); }
  // Once its thread has stopped calling it.
  const std::vector<int>& Next() const { return m_next; }

 private:
  std::vector<int> m_next;
  std::atomic<int> m_received{0};
  std::atomic<int> m_outOfOrder{0};
};

// Marks itself gone, in a table outside itself, once it can no longer be called.
class HandOffTransientReceiver final : public CQXSignalHandler {
 public:
  HandOffTransientReceiver(std::atomic<bool>* gone, std::atomic<int>* lateCalls)
      : m_gone(gone), m_lateCalls(lateCalls) {}
  ~HandOffTransientReceiver() override {
    DisconnectAll();
    m_gone->store(true);
  }
  void OnMessage(int, int) {
    if (m_gone->load()) {
      m_lateCalls->fetch_add(1);
    }
  }

 private:
  std::atomic<bool>* m_gone;
  std::atomic<int>* m_lateCalls;
};

// The allocator gives threads that allocate at the same time arenas of their own, which stay: made
// before a measurement, they are not counted as what the measured code kept.
void PrepareArenas(int threads) {
  std::atomic<int> started{0};
  std::vector<std::thread> allocating;
  for (int index = 0; index < threads; ++index) {
    allocating.emplace_back([&started, threads] {
      ++started;
      while (started.load() < threads) {
        std::this_thread::yield();
      }
      delete new std::string(100, 'x');
    });
  }
  for (std::thread& thread : allocating) {
    thread.join();
  }
}

}  // namespace

// Producers burst at two receivers: one on a loop dispatcher that is stopped and started again
// all the time (meanwhile its deliveries go to the default dispatcher, the same one), one on a
// dispatcher its thread polls between waits. Each producer's burst comes from two threads in turn,
// the first gone while its deliveries are pending. Meanwhile receivers with deliveries pending are
// destroyed on both threads, and a blocking emitter waits for the polled one.
TEST(EmitEventStressTest, BurstsLoseAndRepeatNothingWhileReceiversGoAndLoopsStop) {
  qxtest::RegistryGuard guard;
  PrepareArenas(16);
  const size_t heapBefore = qxtest::HeapInUse();
  auto loopDispatcher = std::make_shared<CQXEventDispatcher>();
  CQXEventDispatcher::SetDefaultDispatcher(loopDispatcher);
  std::atomic<bool> finished{false};
  std::promise<CQXThread::ThreadId> loopId;
  std::thread loop([&] {
    loopId.set_value(CQXThread::ThreadId());
    while (!finished.load()) {
      loopDispatcher->Start();
    }
  });
  auto polledDispatcher = std::make_shared<CQXEventDispatcher>();
  std::promise<CQXThread::ThreadId> polledId;
  std::thread polled([&] {
    CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), polledDispatcher);
    polledId.set_value(CQXThread::ThreadId());
    while (!finished.load()) {
      polledDispatcher->WaitForEvents(1);
      polledDispatcher->ProcessEvents();
    }
    polledDispatcher->ProcessEvents();
    CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
  });
  const CQXThread::ThreadId loopThread = loopId.get_future().get();
  const CQXThread::ThreadId polledThread = polledId.get_future().get();

  std::vector<CQXSignal<int, int>> signals(kStressProducers);
  HandOffSequenceReceiver onLoop;
  onLoop.SetThreadId(loopThread);
  HandOffSequenceReceiver onPolled;
  onPolled.SetThreadId(polledThread);
  for (CQXSignal<int, int>& signal : signals) {
    signal.Connect(onLoop, &HandOffSequenceReceiver::OnMessage, CQXSignalBase::Queued);
    signal.Connect(onPolled, &HandOffSequenceReceiver::OnMessage, CQXSignalBase::Auto);
  }

  std::atomic<bool> producing{true};
  std::vector<std::atomic<bool>> gone(kStressTransients);
  std::atomic<int> lateCalls{0};
  std::thread destroyer([&] {
    for (int index = 0; index < kStressTransients; ++index) {
      auto transient = std::make_unique<HandOffTransientReceiver>(&gone[static_cast<size_t>(index)], &lateCalls);
      transient->SetThreadId(index % 2 == 0 ? loopThread : polledThread);
      for (CQXSignal<int, int>& signal : signals) {
        signal.Connect(*transient, &HandOffTransientReceiver::OnMessage, CQXSignalBase::Queued);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      transient.reset();
    }
  });
  std::thread stopper([&] {
    while (producing.load()) {
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      loopDispatcher->Stop(true, false);
    }
  });
  constexpr int kBlocking = 200;
  DeliveryCounter blockingTarget;
  blockingTarget.SetThreadId(polledThread);
  CQXSignal<int> blockingSignal;
  blockingSignal.Connect(blockingTarget, &DeliveryCounter::OnValue, CQXSignalBase::BlockingQueued);
  std::atomic<int> earlyReturns{0};
  std::thread blocking([&] {
    for (int emission = 0; emission < kBlocking; ++emission) {
      blockingSignal.Emit(emission);
      if (blockingTarget.Count() != emission + 1) {
        earlyReturns.fetch_add(1);
      }
    }
  });
  std::vector<std::thread> producers;
  for (int producer = 0; producer < kStressProducers; ++producer) {
    producers.emplace_back([&signals, producer] {
      CQXSignal<int, int>& signal = signals[static_cast<size_t>(producer)];
      const auto burst = [&signal, producer](int from, int to) {
        for (int sequence = from; sequence < to; ++sequence) {
          signal.Emit(producer, sequence);
        }
      };
      std::thread(burst, 0, kStressMessages / 2).join();
      std::thread(burst, kStressMessages / 2, kStressMessages).join();
    });
  }
  for (std::thread& producer : producers) {
    producer.join();
  }
  blocking.join();
  destroyer.join();
  producing = false;
  stopper.join();
  constexpr int kTotal = kStressProducers * kStressMessages;
  EXPECT_TRUE(WaitFor([&] { return onLoop.Received() >= kTotal && onPolled.Received() >= kTotal; }))
      << onLoop.Received() << " and " << onPolled.Received() << " of " << kTotal;
  finished = true;
  while (!loopDispatcher->Stop(true, false) || loopDispatcher->GetQueuedEventCount() != 0) {
    std::this_thread::yield();
  }
  loop.join();
  polled.join();
  CQXEventDispatcher::SetDefaultDispatcher(nullptr);

  for (const HandOffSequenceReceiver* receiver : {&onLoop, &onPolled}) {
    EXPECT_EQ(receiver->Received(), kTotal);
    EXPECT_EQ(receiver->OutOfOrder(), 0);
    for (int next : receiver->Next()) {
      EXPECT_EQ(next, kStressMessages);
    }
  }
  EXPECT_EQ(lateCalls.load(), 0);
  EXPECT_EQ(blockingTarget.Count(), kBlocking);
  EXPECT_EQ(earlyReturns.load(), 0);
  EXPECT_EQ(loopDispatcher->GetQueuedEventCount(), 0u);
  EXPECT_EQ(polledDispatcher->GetQueuedEventCount(), 0u);
  loopDispatcher.reset();
  polledDispatcher.reset();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Every slab goes back, also those of the nine producer threads that ended with deliveries
  // pending (16 KiB each); what may stay is the spare stock (two slabs), the threads' small
  // records and the small blocks the allocator keeps cached for this thread.
  EXPECT_LE(qxtest::HeapInUse(), heapBefore + 96 * 1024);
#else
  (void)heapBefore;
#endif
}

namespace {

// Counts per producer and checks each producer's order; read by the test once the consumer is done.
class OrderedReceiver : public CQXSignalHandler {
 public:
  explicit OrderedReceiver(int producers) : m_next(static_cast<size_t>(producers), 0) {}
  ~OrderedReceiver() override { DisconnectAll(); }
  void OnMessage(int producer, int sequence) {
    int& next = m_next[static_cast<size_t>(producer)];
    if (sequence != next) {
      ++m_outOfOrder;
    }
    next = sequence + 1;
    m_received.fetch_add(1);
  }
  int Received() const { return m_received.load(); }
  int OutOfOrder() const { return m_outOfOrder; }
  int NextOf(int producer) const { return m_next[static_cast<size_t>(producer)]; }

 private:
  std::vector<int> m_next;
  int m_outOfOrder = 0;
  std::atomic<int> m_received{0};
};

}  // namespace

// Emitters on other threads are held back while the consumer lags behind their deliveries. A
// consumer that waits for its emitter runs nothing meanwhile: the emitter is held only briefly,
// finishes its burst, and the consumer then runs every delivery in order.
TEST(EmitEventTest, AnEmitterIsNotHeldByAConsumerWaitingForIt) {
  qxtest::RegistryGuard guard;
  constexpr int kMessages = 50000;
  auto dispatcher = std::make_shared<CQXEventDispatcher>();
  OrderedReceiver receiver(1);
  CQXSignal<int, int> signal;
  std::promise<void> emitted;
  std::thread consumer([&] {
    CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), dispatcher);
    receiver.SetThreadId(CQXThread::ThreadId());
    signal.Connect(receiver, &OrderedReceiver::OnMessage, CQXSignalBase::Queued);
    dispatcher->ProcessEvents();
    std::thread emitter([&] {
      for (int sequence = 0; sequence < kMessages; ++sequence) {
        signal.Emit(0, sequence);
      }
    });
    emitter.join();
    emitted.set_value();
    dispatcher->ProcessEvents();
    CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
  });
  std::future<void> done = emitted.get_future();
  EXPECT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  consumer.join();
  EXPECT_EQ(receiver.Received(), kMessages);
  EXPECT_EQ(receiver.OutOfOrder(), 0);
}
