/*
 * Exercises signal emission when the slot must run through an event dispatcher instead of inside
 * Emit. A test picks a receiver's thread with SetThread or SetThreadId, connects in Direct, Auto,
 * Queued or BlockingQueued mode, emits, and then drains a queue by hand or stops a worker. The
 * dispatcher registry is state shared by the whole process, so a test that registers for its own
 * thread or sets the default holds a RegistryGuard. The outcomes checked are the running thread,
 * the delivery order, the release of a blocked emitter, and the lifetimes of receivers, payloads,
 * connections and dispatchers.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QxEventTestSupport.h"
#include "QxLogCapture.h"
#include "signal/event/QxDeferredDeletion.h"
#include "signal/event/QxEventDispatcherThread.h"
#include "signal/signal/QxSignal.h"

namespace {

// A receiver that records the values it gets and the thread it got them on. A slot may be running
// on another thread, so the connections go before the receiver's own parts.
class EmitReceiver : public CQXSignalHandler {
 public:
  ~EmitReceiver() override { DisconnectAll(); }
  void OnValue(int value) {
    // The slot may write on a worker while the test thread reads, so both vectors change under one
    // lock and the getters return copies.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.push_back(value);
    m_threads.push_back(CQXThread::ThreadId());
  }
  std::vector<int> Values() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values;
  }
  std::vector<CQXThread::ThreadId> Threads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threads;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<int> m_values;
  std::vector<CQXThread::ThreadId> m_threads;
};

// Counts live payloads in an atomic owned by the test. The tests pass payloads by shared_ptr, so
// the count is the number of distinct payloads still held somewhere, however many references each
// one has.
class EmitPayload {
 public:
  explicit EmitPayload(std::atomic<int>* alive) : m_alive(alive) { ++*m_alive; }
  ~EmitPayload() { --*m_alive; }

 private:
  std::atomic<int>* m_alive;
};

// Stops a dispatcher from consuming anything, as a developer panel may.
class Swallow : public CQXEventFilter {
 public:
  // Returning true ends the dispatch before the handler is asked. For a queued signal delivery
  // that means the event is used up without its slot ever running.
  bool PreFilter(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*, CQXEventHandler*) override { return true; }
  bool PostFilter(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*, CQXEventHandler*) override { return false; }
};

// Polls once a millisecond and has no time limit, so a condition that never becomes true hangs the
// test. Use it for states that another thread is bound to reach.
void WaitUntil(const std::function<bool()>& condition) {
  while (!condition()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

TEST(EmitEventTest, QueuedDeliveriesRunOnTheTargetThreadInOrder) {
  CQXEventDispatcherThread worker("Worker");
  ASSERT_TRUE(worker.StartThread(true));
  worker.GetDispatcher()->WaitUntilStarted();
  EmitReceiver elsewhere;
  elsewhere.SetThread(&worker);
  EmitReceiver here;
  CQXSignal<int> signal;
  std::vector<std::string> order;
  // Direct slots run on the emitting thread, inside Emit, so this lambda can append to a plain
  // vector without a lock.
  signal.Connect(here, [&](int) { order.push_back("direct 1"); }, CQXSignalBase::Direct);
  // Auto has to choose queuing here, because the receiver belongs to the worker while Emit runs on
  // the test thread.
  signal.Connect(elsewhere, &EmitReceiver::OnValue, CQXSignalBase::Auto);
  signal.Connect(here, [&](int) { order.push_back("direct 2"); }, CQXSignalBase::Direct);
  for (int value = 0; value < 20; ++value) {
    signal.Emit(value);
  }
  // Twenty emissions with two direct slots each give 40 entries. The check comes before the worker
  // is stopped, so it shows that the direct calls did not depend on the queued one between them.
  EXPECT_EQ(order.size(), 40u);
  // Stop waits for the loop to leave, and its second argument makes the loop run what is still
  // queued first. Without that, some of the 20 values could be missing below.
  worker.GetDispatcher()->Stop(true, true);
  std::vector<int> expected(20);
  for (int value = 0; value < 20; ++value) {
    expected[static_cast<size_t>(value)] = value;
  }
  EXPECT_EQ(elsewhere.Values(), expected);
  for (const CQXThread::ThreadId& thread : elsewhere.Threads()) {
    EXPECT_EQ(thread, worker.GetThreadId());
  }
}

TEST(EmitEventTest, QueuedToTheOwnThreadWaitsForProcessingAndDefaultDispatcherServesOthers) {
  qxtest::RegistryGuard guard;
  auto application = std::make_shared<CQXEventDispatcher>();
  CQXEventDispatcher::SetDefaultDispatcher(application);
  // Makes this thread's queue and the default queue the same object, so both deliveries below land
  // in one place where they can be counted.
  CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), application);
  EmitReceiver here;
  EmitReceiver homeless;
  // No dispatcher is registered for the null thread id, so a delivery to this receiver falls back
  // to the default dispatcher.
  homeless.SetThreadId(CQXThread::ThreadId::Null());
  CQXSignal<int> signal;
  signal.Connect(here, &EmitReceiver::OnValue, CQXSignalBase::Queued);
  signal.Connect(homeless, &EmitReceiver::OnValue, CQXSignalBase::Auto);
  signal.Emit(3);
  // Queued mode defers the slot even though emitter and receiver share a thread. Nothing may run
  // before ProcessEvents, and the queue holds one event for each of the two connections.
  EXPECT_TRUE(here.Values().empty());
  EXPECT_TRUE(homeless.Values().empty());
  EXPECT_EQ(application->GetQueuedEventCount(), 2u);
  EXPECT_TRUE(application->ProcessEvents());
  EXPECT_EQ(here.Values(), std::vector<int>{3});
  EXPECT_EQ(homeless.Values(), std::vector<int>{3});
}

TEST(EmitEventTest, ABlockingDeliveryTheEmitterWouldHaveToRunIsCalledAtOnce) {
  qxtest::RegistryGuard guard;
  auto application = std::make_shared<CQXEventDispatcher>();
  CQXEventDispatcher::SetDefaultDispatcher(application);
  CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), application);
  EmitReceiver homeless;
  homeless.SetThreadId(CQXThread::ThreadId::Null());
  CQXSignal<int> signal;
  // The default dispatcher that would serve this receiver is also the one for the emitting thread.
  // Queuing and then waiting would block the thread that has to process the event, so Emit must
  // call the slot itself and leave the queue empty.
  signal.Connect(homeless, &EmitReceiver::OnValue, CQXSignalBase::BlockingQueued);
  signal.Emit(8);
  EXPECT_EQ(homeless.Values(), std::vector<int>{8});
  EXPECT_EQ(application->GetQueuedEventCount(), 0u);
}

TEST(EmitEventTest, BlockingDeliveriesReturnAfterTheSlotRanThere) {
  CQXEventDispatcherThread worker("Blocking");
  ASSERT_TRUE(worker.StartThread(true));
  worker.GetDispatcher()->WaitUntilStarted();
  EmitReceiver receiver;
  receiver.SetThread(&worker);
  CQXSignal<int> signal;
  signal.Connect(receiver, &EmitReceiver::OnValue, CQXSignalBase::BlockingQueued);
  for (int value = 0; value < 10; ++value) {
    signal.Emit(value);
    // No waiting or polling is needed here: when Emit(0) returns the receiver must hold 1 value,
    // after Emit(1) it must hold 2, and so on up to 10.
    ASSERT_EQ(receiver.Values().size(), static_cast<size_t>(value + 1));
  }
  // The size checks would also pass if the emitter had called the slot itself, so the recorded
  // thread is what shows that the call crossed over to the worker.
  EXPECT_EQ(receiver.Threads().back(), worker.GetThreadId());
}

TEST(EmitEventTest, EveryWayAnEventDiesUnrunReleasesABlockedEmitter) {
  enum Way { Cleared, Replaced, Filtered, DispatcherDestroyed, HandlerEventsRemoved };
  for (Way way : {Cleared, Replaced, Filtered, DispatcherDestroyed, HandlerEventsRemoved}) {
    // A failure prints the number of the way being tried, from 0 for Cleared to 4 for
    // HandlerEventsRemoved.
    SCOPED_TRACE(static_cast<int>(way));
    auto worker = std::make_unique<CQXEventDispatcherThread>("Unrun");
    // A second strong reference next to the worker's own. The DispatcherDestroyed case has to drop
    // both of them before the dispatcher can go.
    std::shared_ptr<CQXEventDispatcher> dispatcher = worker->GetDispatcher();
    Swallow swallow;
    if (way == Filtered) {
      dispatcher->AddEventFilter(&swallow);
    }
    // RemoveEventsFor leaves the queue alone on a dispatcher that never had a handler added.
    // Adding one is enough to get past that, even though the placeholder is destroyed at the end
    // of this block.
    if (way == HandlerEventsRemoved) {
      qxtest::RecordingHandler placeholder;
      dispatcher->AddEventHandler(&placeholder);
    }
    // Not started: the event stays queued until it is disposed of.
    EmitReceiver receiver;
    receiver.SetThreadId(CQXThread::ThreadId::Null());
    // Gives the null thread id a dispatcher whose loop is not running. The emitter finds a queue
    // to post to, and nothing takes the event out until the switch below does.
    CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId::Null(), dispatcher);
    CQXSignal<int> signal;
    signal.Connect(receiver, &EmitReceiver::OnValue, CQXSignalBase::BlockingQueued);
    std::atomic<bool> returned{false};
    // The emission needs a thread of its own, because it blocks until the event is disposed of and
    // the test thread is the one that disposes of it.
    std::thread emitter([&] {
      signal.Emit(1);
      returned = true;
    });
    // The event must be in the queue before it is disposed of. Otherwise the clearing or removal
    // could come first and leave the emitter waiting on an event posted later.
    WaitUntil([&] { return dispatcher->GetQueuedEventCount() == 1; });
    EXPECT_FALSE(returned);
    // Takes the registry's reference away, which would otherwise keep the dispatcher alive through
    // the two resets in the DispatcherDestroyed case.
    CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId::Null());
    switch (way) {
      case Cleared:
        dispatcher->ClearEvents();
        break;
      case Replaced: {
        // The replacement has the type of a signal delivery, so posting it removes the emitter's
        // event from the queue. It has no handler and carries no emission of its own.
        auto replacement = std::make_unique<CQXEvent>(CQXEvent::SignalEmit);
        dispatcher->PostEventReplacingSameType(replacement, nullptr, 0);
        break;
      }
      case Filtered:
        dispatcher->ProcessEvents();
        break;
      case DispatcherDestroyed:
        dispatcher.reset();
        worker.reset();
        break;
      case HandlerEventsRemoved:
        // A queued delivery is addressed to the dispatcher's own signal handler and not to the
        // receiver, so that handler is the one to name when removing it.
        dispatcher->RemoveEventsFor(dispatcher->GetSignalEmitEventHandler());
        break;
    }
    // This join is the real check: an emitter that was not released would hang here. The
    // expectations after it confirm that Emit came back without the slot having run.
    emitter.join();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(receiver.Values().empty());
  }
}

TEST(EmitEventTest, AReceiverDestroyedBeforeItsEventRunsIsNotCalled) {
  CQXEventDispatcherThread worker("Receiver");
  ASSERT_TRUE(worker.StartThread(true));
  worker.GetDispatcher()->WaitUntilStarted();
  std::shared_ptr<CQXEventDispatcher> dispatcher = worker.GetDispatcher();
  std::atomic<int> alive{0};
  auto receiver = std::make_unique<EmitReceiver>();
  receiver->SetThread(&worker);
  CQXSignal<int, std::shared_ptr<EmitPayload>> signal;
  std::atomic<int> calls{0};
  signal.Connect(*receiver, [&](int, const std::shared_ptr<EmitPayload>&) { ++calls; }, CQXSignalBase::Queued);

  // Hold the loop so that the queued delivery waits behind a gate.
  std::mutex gate;
  // The gate is locked before the blocking event is posted, so the worker cannot get past the
  // blocker until the test opens it.
  std::unique_lock<std::mutex> closed(gate);
  qxtest::RecordingHandler blocker(true, [&](CQXEvent*) { std::lock_guard<std::mutex> wait(gate); });
  auto hold = std::make_unique<CQXEvent>(CQXEvent::KeyDown);
  // Posted before the emission and with a raised priority, so the worker meets the blocker ahead
  // of the delivery.
  dispatcher->PostEvent(hold, &blocker, 5);
  signal.Emit(1, std::make_shared<EmitPayload>(&alive));
  // The temporary shared_ptr is gone once the Emit statement ends, so a count of 1 can come only
  // from the queued event.
  EXPECT_EQ(alive, 1);  // the event's copy keeps it
  // Disconnecting alone does not cancel a delivery that is already queued. What must cancel it is
  // the destruction of the receiver on the next line, which has to happen while the gate is still
  // shut.
  signal.DisconnectAll();
  receiver.reset();
  closed.unlock();
  dispatcher->Stop(true, true);
  EXPECT_EQ(calls, 0);
  // The event must free its arguments even though it was never delivered, so the payload count
  // returns to zero.
  EXPECT_EQ(alive, 0);
}

namespace {

// Counts its calls in a table outside itself, so a call after its destruction is seen.
class CountingReceiver : public CQXSignalHandler {
 public:
  explicit CountingReceiver(std::atomic<int>* calls) : m_calls(calls) {}
  ~CountingReceiver() override { DisconnectAll(); }
  void OnValue(int) { ++*m_calls; }

 private:
  std::atomic<int>* m_calls;
};

}  // namespace

TEST(EmitEventTest, AReceiverDestroyedWithAHundredThousandPendingDeliveriesTakesThemAlong) {
  qxtest::RegistryGuard guard;
  auto application = std::make_shared<CQXEventDispatcher>();
  CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), application);
  CQXSignal<int> signal;
  std::atomic<int> calls{0};
  {
    // The signal's own records, made once, are not part of the burst.
    CountingReceiver first(&calls);
    signal.Connect(first, &CountingReceiver::OnValue, CQXSignalBase::Queued);
    // One complete round of emitting and processing, which also proves that the counter works
    // before the test relies on it staying at zero.
    signal.Emit(0);
    application->ProcessEvents();
  }
  ASSERT_EQ(calls, 1);
  // Clears the one call from the warm-up, so the later check for zero speaks about the burst
  // alone.
  calls = 0;

  const size_t before = qxtest::HeapInUse();
  auto receiver = std::make_unique<CountingReceiver>(&calls);
  signal.Connect(*receiver, &CountingReceiver::OnValue, CQXSignalBase::Queued);
  constexpr int kPending = 100000;
  for (int value = 0; value < kPending; ++value) {
    signal.Emit(value);
  }
  EXPECT_EQ(application->GetQueuedEventCount(), static_cast<size_t>(kPending));
  const size_t during = qxtest::HeapInUse();
  // The receiver dies while all 100,000 deliveries are still queued. Processing afterwards must
  // call none of them and must leave the queue empty.
  receiver.reset();
  application->ProcessEvents();
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(signal.IsConnected());
  EXPECT_EQ(application->GetQueuedEventCount(), 0u);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The sanitizers keep their own heap, which the allocator's statistics do not see.
  EXPECT_GT(during, before + static_cast<size_t>(kPending) * 32);
  // Allows 65,536 bytes to remain. That is less than one byte for each of the 100,000 deliveries,
  // so even a tiny remainder per event would exceed it, while a little fixed bookkeeping fits.
  EXPECT_LE(qxtest::HeapInUse(), before + 64 * 1024);
#else
  (void)before;
  (void)during;
#endif
}

TEST(EmitEventTest, ADisconnectedConnectionStillGetsItsPendingDelivery) {
  qxtest::RegistryGuard guard;
  auto application = std::make_shared<CQXEventDispatcher>();
  CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), application);
  EmitReceiver receiver;
  CQXSignal<int> signal;
  const CQXSignalConnectionId id = signal.Connect(receiver, &EmitReceiver::OnValue, CQXSignalBase::Queued);
  signal.Emit(4);
  // Disconnecting affects emissions made from now on. The value 4 was queued while the connection
  // stood and the receiver is still alive, so it must arrive.
  signal.DisconnectConnection(id);
  application->ProcessEvents();
  EXPECT_EQ(receiver.Values(), std::vector<int>{4});
}

TEST(EmitEventTest, EveryWayOfProcessingLetsGoOfTheConnectionsItsDeliveriesUsed) {
  // Deliveries may keep their connection until the processing run that delivered them ends; once
  // it has ended, the disconnected connections and the copies of a callable must all be gone.
  using Run = std::function<void(CQXEventDispatcher&)>;
  const std::vector<std::pair<const char*, Run>> runs = {
      {"ProcessEvents", [](CQXEventDispatcher& dispatcher) { dispatcher.ProcessEvents(); }},
      {"ProcessEventsWithinTime",
       [](CQXEventDispatcher& dispatcher) {
         // With a time budget of 0 each call still takes at least one event, so repeating it until
         // it returns false works through the queue in the smallest runs possible.
         while (dispatcher.ProcessEventsWithinTime(0)) {
         }
       }},
      {"ProcessNextEvent",
       [](CQXEventDispatcher& dispatcher) {
         while (dispatcher.ProcessNextEvent()) {
         }
       }},
      {"ProcessEventsOfType",
       [](CQXEventDispatcher& dispatcher) { dispatcher.ProcessEventsOfType(CQXEvent::SignalEmit); }},
      {"Start",
       [](CQXEventDispatcher& dispatcher) {
         // The loop runs on another thread but drains the events already queued in this
         // dispatcher, so the slots run over there. Waiting for the start ensures that Stop meets
         // a running loop, and its second argument has the queue emptied first.
         std::thread loop([&dispatcher] { dispatcher.Start(); });
         dispatcher.WaitUntilStarted();
         dispatcher.Stop(true, true);
         loop.join();
       }},
  };
  for (const auto& [name, run] : runs) {
    SCOPED_TRACE(name);
    qxtest::RegistryGuard guard;
    auto application = std::make_shared<CQXEventDispatcher>();
    CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), application);
    // Its use count shows how many copies of the lambda exist, since each copy of the callable
    // holds one more reference.
    auto captured = std::make_shared<int>(0);
    std::atomic<int> calls{0};
    EmitReceiver receiver;
    {
      // The signal dies at the end of this block with 20 deliveries pending, ten for each
      // connection. From then on the pending events are what may still keep the connections and
      // the callable.
      CQXSignal<int> signal;
      signal.Connect(receiver, [captured, &calls](int) { ++calls; }, CQXSignalBase::Queued);
      signal.Connect(receiver, &EmitReceiver::OnValue, CQXSignalBase::Queued);
      for (int value = 0; value < 10; ++value) {
        signal.Emit(value);
      }
    }
    run(*application);
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(receiver.Values().size(), 10u);
    // One reference is the local variable itself. A higher count would mean that a connection or a
    // copy of the lambda outlived the processing run.
    EXPECT_EQ(captured.use_count(), 1);
  }
}

TEST(EmitEventTest, ABlockedEmitterLetsTheTargetThreadDestroyReceivers) {
  // The receiver is deleted on its own thread before the blocking delivery to it runs; its
  // destructor must be able to leave the emitting signal while the emitter waits.
  CQXEventDispatcherThread worker("Deleter");
  ASSERT_TRUE(worker.StartThread(true));
  worker.GetDispatcher()->WaitUntilStarted();
  std::shared_ptr<CQXEventDispatcher> dispatcher = worker.GetDispatcher();
  auto receiver = std::make_unique<EmitReceiver>();
  receiver->SetThread(&worker);
  CQXSignal<int> signal;
  signal.Connect(*receiver, &EmitReceiver::OnValue, CQXSignalBase::BlockingQueued);
  std::mutex gate;
  std::unique_lock<std::mutex> closed(gate);
  EmitReceiver* raw = receiver.get();
  // Runs on the worker and waits at the gate before deleting, so the receiver lives until the
  // emission has been started.
  qxtest::RecordingHandler deleter(true, [&](CQXEvent*) {
    std::lock_guard<std::mutex> wait(gate);
    delete raw;
  });
  auto deletion = std::make_unique<CQXEvent>(CQXEvent::KeyDown);
  dispatcher->PostEvent(deletion, &deleter, 2);
  // Ownership passes to the deleting handler. The gate is still shut at this point, so the handler
  // cannot delete the receiver while the unique_ptr still owns it.
  static_cast<void>(receiver.release());
  // Emitting from the test thread would block the one thread that can open the gate.
  std::thread emitter([&] { signal.Emit(1); });
  WaitUntil([&] { return dispatcher->GetQueuedEventCount() == 1; });
  closed.unlock();
  // Returns only once the blocking emission has ended, which requires that the receiver's
  // destructor could disconnect and that the undeliverable event released its emitter.
  emitter.join();
  dispatcher->Stop(true, true);
  EXPECT_FALSE(signal.IsConnected());
}

TEST(EmitEventTest, WithoutADispatcherTheDeliveryIsDroppedAndLogged) {
  EmitReceiver homeless;
  // Needs a registry with no default dispatcher, because a default one would accept the delivery
  // for the null thread id.
  homeless.SetThreadId(CQXThread::ThreadId::Null());
  CQXSignal<int> signal;
  signal.Connect(homeless, &EmitReceiver::OnValue, CQXSignalBase::BlockingQueued);
  qxtest::LogCapture capture;
  // Although the mode is blocking, Emit has to return here: nothing was queued, so there is
  // nothing to wait for. The loss is reported once for the one connection.
  signal.Emit(1);
  EXPECT_EQ(capture.Count("MISSING EVENT DISPATCHER"), 1u);
  EXPECT_TRUE(homeless.Values().empty());
}

TEST(EmitEventTest, ASlotThatThrowsIsReportedAndTheLoopGoesOn) {
  CQXEventDispatcherThread worker("Throwing");
  ASSERT_TRUE(worker.StartThread(true));
  worker.GetDispatcher()->WaitUntilStarted();
  EmitReceiver receiver;
  receiver.SetThread(&worker);
  CQXSignal<int> signal;
  // Blocking mode makes the throw matter to the emitter as well: the Emit below can return only if
  // the wait ends when the slot fails.
  signal.Connect(receiver, [](int) { throw std::runtime_error("slot failed"); }, CQXSignalBase::BlockingQueued);
  signal.Connect(receiver, &EmitReceiver::OnValue, CQXSignalBase::Queued);
  qxtest::LogCapture capture;
  signal.Emit(2);
  worker.GetDispatcher()->Stop(true, true);
  EXPECT_TRUE(capture.Contains("slot failed"));
  // The queued slot on the same worker still receives its value, so the exception neither ended
  // the loop nor cost the other delivery.
  EXPECT_EQ(receiver.Values(), std::vector<int>{2});
}

// Emitters remember where their last delivery went; a registry change must reroute the next one
// and must not keep the dispatcher it dropped alive.
TEST(EmitEventTest, RegistryChangesRerouteDeliveriesAndFreeTheDroppedDispatcherAtOnce) {
  qxtest::RegistryGuard guard;
  EmitReceiver receiver;
  CQXSignal<int> signal;
  signal.Connect(receiver, &EmitReceiver::OnValue, CQXSignalBase::Queued);
  auto first = std::make_shared<CQXEventDispatcher>();
  CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), first);
  signal.Emit(1);
  signal.Emit(2);
  EXPECT_EQ(first->GetQueuedEventCount(), 2u);

  auto second = std::make_shared<CQXEventDispatcher>();
  CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), second);
  // Two emissions have already gone to the first dispatcher. This one must follow the new
  // registration: the first queue stays at 2 and the second gets 1.
  signal.Emit(3);
  EXPECT_EQ(first->GetQueuedEventCount(), 2u);
  EXPECT_EQ(second->GetQueuedEventCount(), 1u);
  const std::weak_ptr<CQXEventDispatcher> dropped = first;
  // With the registry pointing elsewhere, this is the last reference unless the signal kept one.
  // Values 1 and 2 are still queued in the first dispatcher and disappear with it.
  first.reset();
  EXPECT_TRUE(dropped.expired());

  CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
  {
    qxtest::LogCapture capture;
    // The thread has no dispatcher now and there is no default either, so value 4 is lost and
    // logged.
    signal.Emit(4);
    EXPECT_EQ(capture.Count("MISSING EVENT DISPATCHER"), 1u);
  }
  CQXEventDispatcher::SetDefaultDispatcher(second);
  signal.Emit(5);
  EXPECT_EQ(second->GetQueuedEventCount(), 2u);
  second->ProcessEvents();
  // Value 3 was queued through the thread's registration and 5 through the default, while 1 and 2
  // died with the first dispatcher and 4 was dropped.
  EXPECT_EQ(receiver.Values(), (std::vector<int>{3, 5}));
}

namespace {

// An argument whose first copy once armed unregisters the copying thread's dispatcher. An emitter
// copies it while its route holds that dispatcher, so the route's release lets go of the last
// reference to it.
struct DropsTheDispatcherWhenCopied {
  DropsTheDispatcherWhenCopied() = default;
  DropsTheDispatcherWhenCopied(const DropsTheDispatcherWhenCopied& other) : armed(other.armed) {
    // The exchange makes this happen once: copies share the pointer to one flag, so later copies
    // find it already false. A null pointer turns the behaviour off.
    if (armed != nullptr && armed->exchange(false)) {
      CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
    }
  }
  DropsTheDispatcherWhenCopied& operator=(const DropsTheDispatcherWhenCopied&) = default;
  std::atomic<bool>* armed = nullptr;
};

using DroppingSignal = CQXSignal<DropsTheDispatcherWhenCopied>;

// Connects itself to a signal from a slot of its own, and says when it is destroyed.
class SelfConnectingReceiver : public CQXSignalHandler {
 public:
  SelfConnectingReceiver(DroppingSignal& signal, std::function<void()> onDestroyed)
      : m_signal(signal), m_onDestroyed(std::move(onDestroyed)) {}
  ~SelfConnectingReceiver() override {
    // The callback comes before the receiver disconnects, so it runs while the destruction is
    // still under way, on whichever thread destroys the receiver.
    m_onDestroyed();
    DisconnectAll();
  }
  void ConnectToSignal() {
    m_signal.Connect(*this, &SelfConnectingReceiver::OnValue, CQXSignalBase::Direct);
    // A promise can be set once and throws on a second attempt, so this slot may run one time per
    // receiver.
    connected.set_value();
  }
  void OnValue(const DropsTheDispatcherWhenCopied&) {}

  std::promise<void> connected;

 private:
  DroppingSignal& m_signal;
  std::function<void()> m_onDestroyed;
};

}  // namespace

// A receiver queued for deferred deletion goes with its dispatcher, and waits for its slots in
// progress as it goes. When an emission's route lets go of the last reference to that dispatcher,
// the receiver must not go under the emitting signal's lock: a slot of it on another thread may be
// connecting to that very signal (which ThreadSanitizer reports as a lock-order inversion).
TEST(EmitEventTest, ADispatcherThatAnEmissionLetsGoOfLastGoesOutsideTheSignalsLock) {
  qxtest::RegistryGuard guard;
  CQXEventDispatcherThread worker("Worker");
  ASSERT_TRUE(worker.StartThread(true));
  worker.GetDispatcher()->WaitUntilStarted();
  DroppingSignal signal;
  EmitReceiver here;
  // Queued on the test thread, so the emission at the end must look up this thread's dispatcher
  // and copy the argument into an event.
  signal.Connect(here, [](const DropsTheDispatcherWhenCopied&) {}, CQXSignalBase::Queued);

  // Whether another thread could take the signal's lock while the receiver was destroyed.
  std::thread probe;
  bool lockWasFree = false;
  auto receiver = std::make_unique<SelfConnectingReceiver>(signal, [&signal, &probe, &lockWasFree] {
    std::promise<void> locked;
    std::future<void> took = locked.get_future();
    probe = std::thread([&signal, locked = std::move(locked)]() mutable {
      // Called for the lock it takes, not for its answer.
      static_cast<void>(signal.IsConnected());
      locked.set_value();
    });
    // If the emitting thread held the signal's lock here, the probe could not finish while this
    // thread waits. The five-second limit turns that deadlock into a false result, and the probe
    // is joined later, after Emit has returned.
    lockWasFree = took.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  });
  // The slot runs on the worker under the receiver's delivery guard and takes the signal's lock.
  receiver->SetThread(&worker);
  CQXSignal<> poke;
  poke.Connect(*receiver, &SelfConnectingReceiver::ConnectToSignal, CQXSignalBase::Queued);
  std::future<void> connected = receiver->connected.get_future();
  poke.Emit();
  // The worker has connected the receiver to the signal by now, so its use of the signal's lock
  // comes before the destruction tested below.
  connected.wait();

  auto dispatcher = std::make_shared<CQXEventDispatcher>();
  CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), dispatcher);
  QxDeleteLater(std::move(receiver));
  const std::weak_ptr<CQXEventDispatcher> dropped = dispatcher;
  // Leaves the registry holding the dispatcher, with the receiver waiting inside it for deferred
  // deletion.
  dispatcher.reset();
  std::atomic<bool> armed{true};
  DropsTheDispatcherWhenCopied argument;
  argument.armed = &armed;
  // Copying the armed argument unregisters the dispatcher in the middle of the emission. The route
  // then holds the last reference, and its release destroys the dispatcher, the receiver and so
  // starts the probe, all before Emit returns.
  signal.Emit(argument);

  EXPECT_TRUE(dropped.expired());
  // Stops the test if the destruction callback never ran, since joining a thread that was not
  // started would throw.
  ASSERT_TRUE(probe.joinable()) << "the receiver was not destroyed with its dispatcher";
  probe.join();
  EXPECT_TRUE(lockWasFree) << "the receiver was destroyed under the emitting signal's lock";
}

namespace {

// Takes the shared_ptr by reference and keeps no copy, so a delivered payload does not live on in
// the receiver and disturb the count.
class PayloadReceiver : public CQXSignalHandler {
 public:
  ~PayloadReceiver() override { DisconnectAll(); }
  void OnPayload(const std::shared_ptr<EmitPayload>&) { m_received.fetch_add(1); }
  int Received() const { return m_received.load(); }

 private:
  std::atomic<int> m_received{0};
};

}  // namespace

// Emitters keep posting while the target thread's dispatcher is replaced again and again, each
// time dropping the registry's last reference to the old one: a dispatcher an emitter is posting
// to must stay alive until that post is done, and none may outlive the emitters.
TEST(EmitEventStressTest, DispatchersReplacedAndDroppedWhileEmittersPostToThem) {
  constexpr int kEmitters = 3;
  constexpr int kEmissions = 4000;
  std::atomic<int> alive{0};
  PayloadReceiver receiver;
  // One signal for each emitting thread, so the threads meet at the receiver and the dispatcher
  // registry and not at the lock of a common signal.
  std::array<CQXSignal<std::shared_ptr<EmitPayload>>, kEmitters> signals;
  std::atomic<bool> emitting{true};
  // Touched by the target thread alone until it has been joined, so it needs no lock.
  std::vector<std::weak_ptr<CQXEventDispatcher>> replaced;
  std::promise<void> firstRegistered;
  std::thread target([&] {
    receiver.SetThreadId(CQXThread::ThreadId());
    for (int round = 0; round == 0 || emitting.load(); ++round) {
      auto fresh = std::make_shared<CQXEventDispatcher>();
      replaced.push_back(fresh);
      CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), fresh);
      // The registry now holds the only lasting reference, so the next registration drops this
      // dispatcher unless an emitter is using it at that moment.
      fresh.reset();
      if (round == 0) {
        firstRegistered.set_value();
      }
      // Even rounds run the queued deliveries, while odd rounds leave them to die with their
      // dispatcher. Both ways must give the payloads back.
      if (round % 2 == 0) {
        CQXEventDispatcher::GetDispatcherForThread(CQXThread::ThreadId())->ProcessEvents();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
  });
  // Emitting has to wait until the receiver has its thread id and that thread has a dispatcher,
  // both of which are set up by the target thread.
  firstRegistered.get_future().wait();
  for (CQXSignal<std::shared_ptr<EmitPayload>>& signal : signals) {
    signal.Connect(receiver, &PayloadReceiver::OnPayload, CQXSignalBase::Queued);
  }
  std::vector<std::thread> emitters;
  for (CQXSignal<std::shared_ptr<EmitPayload>>& signal : signals) {
    emitters.emplace_back([&signal, &alive] {
      for (int emission = 0; emission < kEmissions; ++emission) {
        signal.Emit(std::make_shared<EmitPayload>(&alive));
      }
    });
  }
  for (std::thread& emitter : emitters) {
    emitter.join();
  }
  // Cleared after the emitters have finished, so dispatchers keep being replaced for as long as
  // anything is being posted.
  emitting = false;
  target.join();

  EXPECT_GT(replaced.size(), 1u);
  for (const std::weak_ptr<CQXEventDispatcher>& dispatcher : replaced) {
    EXPECT_TRUE(dispatcher.expired());
  }
  EXPECT_EQ(alive.load(), 0);
  // An upper bound of 3 times 4000, or 12,000. The exact number varies because deliveries left in
  // a dropped dispatcher never run.
  EXPECT_LE(receiver.Received(), kEmitters * kEmissions);
}
