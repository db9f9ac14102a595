/*
 * Pins down how an event dispatcher queues, orders, filters and runs events, and how its loop and
 * the registry of dispatchers per thread behave. Most tests post labelled events and call a
 * processing method on the test thread, then compare the labels a handler recorded, so the order
 * is exact and needs no timing. The later tests run the loop on a second thread and wait for its
 * start before they post or stop. A label travels as the event's timestamp, which lets a handler
 * recognise the event it was given.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "QxEventTestSupport.h"
#include "QxLogCapture.h"
#include "signal/event/QxEventDispatcherThread.h"

using qxtest::CountingFilter;
using qxtest::Labelled;
using qxtest::RecordingHandler;

namespace {

// The dispatchers are held by shared_ptr because a loop refuses to start on one that is not, as
// the end of the loop test checks.
std::shared_ptr<CQXEventDispatcher> NewDispatcher() { return std::make_shared<CQXEventDispatcher>(); }

// Writes down the name of each callback in the order received, so a whole dispatch can be compared
// as one list. It has no lock: when the loop runs on another thread, read the list only after Stop
// has returned.
class DispatcherRecordingListener : public CQXEventDispatcher::Listener {
 public:
  void OnDispatcherStarted(const std::shared_ptr<CQXEventDispatcher>&) override { calls.push_back("started"); }
  void OnDispatcherStopped(const std::shared_ptr<CQXEventDispatcher>&) override { calls.push_back("stopped"); }
  void OnBeforeDispatch(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent*) override {
    calls.push_back("before");
    sawDispatcher = dispatcher != nullptr;
  }
  void OnAfterDispatch(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*) override { calls.push_back("after"); }
  void OnPreFilteredByDispatcher(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*, CQXEventFilter*) override {
    calls.push_back("pre-dispatcher");
  }
  void OnPreFilteredByHandler(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*, CQXEventFilter*,
                              CQXEventHandler*) override {
    calls.push_back("pre-handler");
  }
  void OnHandled(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*, CQXEventHandler*) override {
    calls.push_back("handled");
  }
  void OnPostFilteredByHandler(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*, CQXEventFilter*,
                               CQXEventHandler*) override {
    calls.push_back("post-handler");
  }
  void OnPostFilteredByDispatcher(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*, CQXEventFilter*) override {
    calls.push_back("post-dispatcher");
  }
  std::vector<std::string> calls;
  bool sawDispatcher = false;
};

// Counts its own destruction: what the dispatcher must do with events it never runs.
class TrackedEvent : public CQXEvent {
 public:
  TrackedEvent(CQXEvent::Type type, int* destroyed) : CQXEvent(type), m_destroyed(destroyed) {}
  ~TrackedEvent() override { ++*m_destroyed; }

 private:
  int* m_destroyed;
};

}  // namespace

TEST(DispatcherTest, PrioritiesOrderTheQueueAndEqualsKeepPostingOrder) {
  auto dispatcher = NewDispatcher();
  RecordingHandler handler;
  // Labels 0 to 4 get these priorities in turn, and a higher number runs earlier.
  const int priorities[] = {0, 2, 0, -2, 2};
  for (uint64_t label = 0; label < 5; ++label) {
    auto event = Labelled(CQXEvent::KeyDown, label);
    ASSERT_TRUE(dispatcher->PostEvent(event, &handler, priorities[label], false));
    // Posting takes ownership and leaves the caller's pointer empty, so the event must not be used
    // afterwards.
    EXPECT_EQ(event, nullptr);
  }
  auto ahead = Labelled(CQXEvent::KeyDown, 5);
  // The last argument puts the event in front of others with the same priority, but not in front
  // of higher ones.
  dispatcher->PostEvent(ahead, &handler, 0, true);
  EXPECT_EQ(dispatcher->GetQueuedEventCount(), 6u);
  EXPECT_TRUE(dispatcher->ProcessEvents());
  // Labels 1 and 4 have priority 2 and keep their posting order. Then come the zeros, with 5 ahead
  // of 0 and 2, and finally 3 with priority -2.
  EXPECT_EQ(handler.Labels(), (std::vector<uint64_t>{1, 4, 5, 0, 2, 3}));
  std::unique_ptr<CQXEvent> empty;
  // A null event is refused and nothing is queued, so the following call finds no work and returns
  // false.
  EXPECT_FALSE(dispatcher->PostEvent(empty, &handler, 0));
  EXPECT_FALSE(dispatcher->ProcessEvents());
}

TEST(DispatcherTest, EventsPostedWhileProcessingWaitForTheNextCall) {
  auto dispatcher = NewDispatcher();
  RecordingHandler* self = nullptr;
  RecordingHandler handler(true, [&](CQXEvent* event) {
    if (event->GetTimestamp() == 1) {
      auto next = Labelled(CQXEvent::KeyUp, 2);
      // Priority 5 would put this event ahead of anything at 0, so the fact that it still waits
      // for the second call shows that a run is limited to what was queued when it began.
      dispatcher->PostEvent(next, self, 5);
    }
  });
  // The lambda needs the handler's address, which is not available while the handler is being
  // constructed, so it reads this pointer later.
  self = &handler;
  auto first = Labelled(CQXEvent::KeyDown, 1);
  dispatcher->PostEvent(first, &handler, 0);
  EXPECT_TRUE(dispatcher->ProcessEvents());
  EXPECT_EQ(handler.Labels(), std::vector<uint64_t>{1});
  EXPECT_TRUE(dispatcher->ProcessEvents());
  EXPECT_EQ(handler.Labels(), (std::vector<uint64_t>{1, 2}));
}

TEST(DispatcherTest, ResultsAndTheDispatchersOwnHandlers) {
  auto dispatcher = NewDispatcher();
  RecordingHandler declining(false);
  RecordingHandler accepting(true);
  RecordingHandler unreached(true);
  EXPECT_TRUE(dispatcher->AddEventHandler(&declining));
  // Adding the same handler twice is refused.
  EXPECT_FALSE(dispatcher->AddEventHandler(&declining));
  dispatcher->AddEventHandler(&accepting);
  dispatcher->AddEventHandler(&unreached);
  auto event = Labelled(CQXEvent::KeyDown, 0);
  // Posted without a target, so the dispatcher asks its own handlers in the order they were added
  // and stops at the first that answers true. The third is therefore never asked.
  dispatcher->PostEvent(event, 0);
  EXPECT_TRUE(dispatcher->ProcessEvents());
  EXPECT_EQ(declining.Types().size(), 1u);
  EXPECT_EQ(accepting.Types().size(), 1u);
  EXPECT_TRUE(unreached.Types().empty());

  auto declined = Labelled(CQXEvent::KeyUp, 0);
  dispatcher->PostEvent(declined, &declining, 0);
  // The event names its target, so the accepting handler is not consulted. False means that nobody
  // handled it, not that the queue was empty.
  EXPECT_FALSE(dispatcher->ProcessEvents());
  // Dispatches at once without using the queue. No target is named, so the dispatcher's own
  // handlers are asked again and the accepting one makes the result true.
  EXPECT_TRUE(dispatcher->DispatchEvent(std::make_unique<CQXEvent>(CQXEvent::KeyUp)));
  CQXEvent kept(CQXEvent::KeyInput);
  // This form takes the event by reference, so the caller keeps it and it can live on the stack.
  EXPECT_FALSE(dispatcher->DispatchEvent(kept, &declining));
  dispatcher->RemoveEventsFor(&declining);
  dispatcher->RemoveEventsFor(&accepting);
  dispatcher->RemoveEventsFor(&unreached);
}

TEST(DispatcherTest, DestroyedAndRemovedHandlersGetNothing) {
  auto dispatcher = NewDispatcher();
  auto gone = std::make_unique<RecordingHandler>();
  RecordingHandler kept;
  CountingFilter watching(false, false);
  dispatcher->AddEventFilter(&watching);
  auto first = Labelled(CQXEvent::KeyDown, 1);
  dispatcher->PostEvent(first, gone.get(), 0);
  // The handler dies while an event for it is queued. The dispatcher must notice this itself, as
  // the test does not tell it.
  gone.reset();
  EXPECT_FALSE(dispatcher->ProcessEvents());
  // The dispatcher's filters still see it, with no handler.
  EXPECT_EQ(watching.preCalls, 1);
  EXPECT_EQ(watching.lastHandler, nullptr);

  // Without any handler ever added, RemoveEventsFor leaves the queue alone.
  auto second = Labelled(CQXEvent::KeyDown, 2);
  dispatcher->PostEvent(second, &kept, 0);
  EXPECT_FALSE(dispatcher->RemoveEventsFor(&kept));
  EXPECT_EQ(dispatcher->GetQueuedEventCount(), 1u);
  dispatcher->AddEventHandler(&kept);
  // Now that a handler has been added, the queued event is removed. The repeated call below has
  // nothing left to take away and returns false.
  EXPECT_TRUE(dispatcher->RemoveEventsFor(&kept));
  EXPECT_EQ(dispatcher->GetQueuedEventCount(), 0u);
  EXPECT_FALSE(dispatcher->RemoveEventsFor(&kept));
  EXPECT_TRUE(dispatcher->RemoveEventFilter(&watching));
  EXPECT_FALSE(dispatcher->RemoveEventFilter(&watching));
}

TEST(DispatcherTest, ReplacingRemovesEveryQueuedEventOfTheType) {
  auto dispatcher = NewDispatcher();
  RecordingHandler handler;
  RecordingHandler other;
  for (uint64_t label = 0; label < 3; ++label) {
    // Gives label 0 KeyDown for the first handler, label 1 KeyUp for the first, and label 2
    // KeyDown for the other.
    auto key = Labelled(label == 1 ? CQXEvent::KeyUp : CQXEvent::KeyDown, label);
    dispatcher->PostEvent(key, label == 2 ? &other : &handler, 0);
  }
  auto replacement = Labelled(CQXEvent::KeyDown, 9);
  EXPECT_TRUE(dispatcher->PostEventReplacingSameType(replacement, &handler, 0));
  dispatcher->ProcessEvents();
  // Labels 0 and 2 are gone because the type alone decides, even though 2 was meant for another
  // handler. Label 1 has a different type and keeps its place ahead of the replacement.
  EXPECT_EQ(handler.Labels(), (std::vector<uint64_t>{1, 9}));
  EXPECT_TRUE(other.Labels().empty());
}

TEST(DispatcherTest, ProcessingWithinTimeTakesAtLeastOneAndPutsTheRestBack) {
  auto dispatcher = NewDispatcher();
  RecordingHandler handler(true, [&](CQXEvent* event) {
    if (event->GetTimestamp() == 0) {
      auto low = Labelled(CQXEvent::KeyDown, 10);
      // Both events are posted while label 0 is being handled, so they enter the queue before
      // labels 1 and 2 are put back into it.
      dispatcher->PostEvent(low, &handler, -1);
      auto equal = Labelled(CQXEvent::KeyDown, 11);
      dispatcher->PostEvent(equal, &handler, 0);
    }
  });
  for (uint64_t label = 0; label < 3; ++label) {
    auto event = Labelled(CQXEvent::KeyDown, label);
    dispatcher->PostEvent(event, &handler, 0);
  }
  EXPECT_TRUE(dispatcher->ProcessEventsWithinTime(0));
  EXPECT_EQ(handler.Labels(), std::vector<uint64_t>{0});
  // One of the three events ran. Labels 1 and 2 went back and 10 and 11 are new, which makes 4.
  EXPECT_EQ(dispatcher->GetQueuedEventCount(), 4u);
  dispatcher->ProcessEvents();
  // Undispatched items return behind equals posted meanwhile and ahead of lower priorities.
  EXPECT_EQ(handler.Labels(), (std::vector<uint64_t>{0, 11, 1, 2, 10}));
  // An empty queue gives false however large the budget is.
  EXPECT_FALSE(dispatcher->ProcessEventsWithinTime(1000000));
}

TEST(DispatcherTest, SelectiveProcessing) {
  auto dispatcher = NewDispatcher();
  RecordingHandler handler;
  const CQXEvent::Type types[] = {CQXEvent::KeyDown, CQXEvent::FocusIn, CQXEvent::KeyUp, CQXEvent::FocusOut};
  for (uint64_t label = 0; label < 4; ++label) {
    auto event = Labelled(types[label], label);
    dispatcher->PostEvent(event, &handler, 0);
  }
  // An empty list of types matches nothing; it does not stand for all types.
  EXPECT_FALSE(dispatcher->ProcessEventsOfType(std::vector<CQXEvent::Type>{}));
  EXPECT_TRUE(dispatcher->ProcessEventsOfType({CQXEvent::FocusOut, CQXEvent::FocusIn}));
  // The queue decides the order, not the list: FocusIn has label 1 and runs before FocusOut with
  // label 3, though it is named second.
  EXPECT_EQ(handler.Labels(), (std::vector<uint64_t>{1, 3}));
  EXPECT_TRUE(dispatcher->ProcessNextEvent());
  EXPECT_EQ(handler.Labels(), (std::vector<uint64_t>{1, 3, 0}));
  // Only label 2, the KeyUp event, is left by now. The predicate is given the dispatcher, event,
  // target and priority it was posted with, and returning true removes the event.
  dispatcher->RemoveQueuedEventsIf([&](const std::shared_ptr<CQXEventDispatcher>& self, CQXEvent* event,
                                       CQXEventHandler* target, CQXEventDispatcher::Priority priority) {
    EXPECT_EQ(self, dispatcher);
    EXPECT_EQ(target, &handler);
    EXPECT_EQ(priority, 0);
    return event->GetType() == CQXEvent::KeyUp;
  });
  EXPECT_FALSE(dispatcher->ProcessNextEvent());
}

TEST(DispatcherTest, FiltersAndListenersSeeEachStep) {
  // The five flags stand in the order in which a dispatch asks: dispatcher filter, handler filter,
  // handler, then the handler's filter and the dispatcher's filter again. The first true ends the
  // questions, and handled is what ProcessEvents should return.
  struct Case {
    bool dispatcherBefore, handlerBefore, handlerAnswers, handlerAfter, dispatcherAfter;
    std::vector<std::string> calls;
    bool handled;
  };
  // Each row turns off one more of the leading flags, so the step that claims the event moves back
  // by one. The flags after it stay true to show that they are not reached, and the last row has
  // nobody claiming it.
  const Case cases[] = {
      {true, true, true, true, true, {"before", "pre-dispatcher", "after"}, true},
      {false, true, true, true, true, {"before", "pre-handler", "after"}, true},
      {false, false, true, true, true, {"before", "handled", "after"}, true},
      {false, false, false, true, true, {"before", "post-handler", "after"}, true},
      {false, false, false, false, true, {"before", "post-dispatcher", "after"}, true},
      {false, false, false, false, false, {"before", "after"}, false},
  };
  for (const Case& c : cases) {
    auto dispatcher = NewDispatcher();
    DispatcherRecordingListener listener;
    RecordingHandler handler(c.handlerAnswers);
    CountingFilter dispatcherFilter(c.dispatcherBefore, c.dispatcherAfter);
    CountingFilter handlerFilter(c.handlerBefore, c.handlerAfter);
    dispatcher->AddListener(&listener);
    EXPECT_FALSE(dispatcher->AddListener(&listener));
    dispatcher->AddEventFilter(&dispatcherFilter);
    handler.AddEventFilter(&handlerFilter);
    auto event = Labelled(CQXEvent::KeyDown, 0);
    dispatcher->PostEvent(event, &handler, 0);
    EXPECT_EQ(dispatcher->ProcessEvents(), c.handled);
    // Comparing the whole list also proves what was not called: before and after frame the
    // dispatch in each row, with at most one claiming step between them.
    EXPECT_EQ(listener.calls, c.calls);
    EXPECT_TRUE(listener.sawDispatcher);
    EXPECT_TRUE(dispatcher->RemoveListener(&listener));
  }
}

TEST(DispatcherTest, QueuedEventsAreDestroyedUnrunWhenClearedOrWithTheDispatcher) {
  int destroyed = 0;
  RecordingHandler handler;
  auto dispatcher = NewDispatcher();
  for (int i = 0; i < 3; ++i) {
    // Declared with the base type because PostEvent empties the very pointer it is given.
    std::unique_ptr<CQXEvent> event = std::make_unique<TrackedEvent>(CQXEvent::KeyDown, &destroyed);
    dispatcher->PostEvent(event, &handler, 0);
  }
  dispatcher->ClearEvents();
  EXPECT_EQ(destroyed, 3);
  std::unique_ptr<CQXEvent> event = std::make_unique<TrackedEvent>(CQXEvent::KeyDown, &destroyed);
  dispatcher->PostEvent(event, &handler, 0);
  // The last reference goes while one event is queued. That event must be destroyed as well, which
  // takes the count from 3 to 4, and its handler must not be called.
  dispatcher.reset();
  EXPECT_EQ(destroyed, 4);
  EXPECT_TRUE(handler.Types().empty());
}

TEST(DispatcherTest, ALoopRunsUntilStoppedAndLeavesTheRestQueued) {
  qxtest::RegistryGuard guard;
  auto dispatcher = NewDispatcher();
  RecordingHandler handler;
  DispatcherRecordingListener listener;
  dispatcher->AddListener(&listener);
  // Start keeps its thread until the loop is stopped, so it needs a thread of its own and returns
  // true only afterwards.
  std::thread loop([&] { EXPECT_TRUE(dispatcher->Start()); });
  dispatcher->WaitUntilStarted();
  {
    qxtest::LogCapture capture;
    // A second Start on a running dispatcher must fail at once; if it entered the loop, the test
    // thread would be stuck here.
    EXPECT_FALSE(dispatcher->Start());
    EXPECT_TRUE(capture.Contains("Event dispatcher already running"));
  }
  // The loop has registered its dispatcher for the thread it runs on, although the test never
  // called RegisterDispatcher.
  EXPECT_EQ(CQXEventDispatcher::GetDispatcherForThread(CQXThread::ThreadId(loop.native_handle())), dispatcher);
  for (uint64_t label = 0; label < 50; ++label) {
    auto event = Labelled(CQXEvent::KeyDown, label);
    dispatcher->PostEvent(event, &handler, 0);
  }
  EXPECT_TRUE(dispatcher->Stop(true, true));
  // The events may still have been waiting when Stop was called. Its second argument has them all
  // run before the loop leaves.
  EXPECT_EQ(handler.Labels().size(), 50u);
  EXPECT_EQ(listener.calls.front(), "started");
  EXPECT_EQ(listener.calls.back(), "stopped");
  // One started, one stopped and three calls for each of the 50 events make 152.
  EXPECT_EQ(listener.calls.size(), 2u + 3u * 50u);  // before, handled, after
  // Checked before the join, because the native handle can be used only while the thread object is
  // still joinable.
  EXPECT_EQ(CQXEventDispatcher::GetDispatcherForThread(CQXThread::ThreadId(loop.native_handle())), nullptr);
  loop.join();
  auto late = Labelled(CQXEvent::KeyUp, 99);
  dispatcher->PostEvent(late, &handler, 0);
  // Stopping a dispatcher whose loop has already left succeeds without waiting, and the late event
  // stays in the queue.
  EXPECT_TRUE(dispatcher->Stop(true, false));
  EXPECT_EQ(dispatcher->GetQueuedEventCount(), 1u);
  CQXEventDispatcher unshared;
  EXPECT_FALSE(unshared.Start());
}

TEST(DispatcherTest, StopReturnsOnlyAfterTheLoopHasLeft) {
  // A handler still running when Stop is called: Stop must not return before the loop is out,
  // however the condition is woken meanwhile.
  for (int round = 0; round < 20; ++round) {
    auto dispatcher = NewDispatcher();
    std::atomic<bool> entered{false};
    RecordingHandler slow(true, [&](CQXEvent*) {
      entered = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    std::thread loop([&] { dispatcher->Start(); });
    dispatcher->WaitUntilStarted();
    auto event = Labelled(CQXEvent::KeyDown, 0);
    dispatcher->PostEvent(event, &slow, 0);
    // Makes sure the loop is inside the handler, which then sleeps for 2 ms, so that Stop is
    // likely to be called while the handler is still running.
    while (!entered) {
      std::this_thread::yield();
    }
    // Spurious wakes of the state condition from further posts.
    std::thread poster([&] {
      for (int i = 0; i < 20; ++i) {
        auto extra = Labelled(CQXEvent::KeyUp, 1);
        dispatcher->PostEvent(extra, nullptr, 0);
      }
    });
    EXPECT_TRUE(dispatcher->Stop(true, false));
    // The registration goes when the loop leaves, so a null result shows that Stop did not return
    // early. It has to be looked up before the join, while the handle is still valid.
    EXPECT_EQ(CQXEventDispatcher::GetDispatcherForThread(CQXThread::ThreadId(loop.native_handle())), nullptr);
    poster.join();
    loop.join();
  }
}

TEST(DispatcherTest, WaitingForEvents) {
  auto dispatcher = NewDispatcher();
  // The result tells whether the wait timed out: true after 20 ms without an event, false as soon
  // as one is queued.
  EXPECT_TRUE(dispatcher->WaitForEvents(20));
  auto event = Labelled(CQXEvent::KeyDown, 0);
  dispatcher->PostEvent(event, 0);
  EXPECT_FALSE(dispatcher->WaitForEvents(20));
  dispatcher->ClearEvents();
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto late = Labelled(CQXEvent::KeyDown, 0);
    dispatcher->PostEvent(late, 0);
  });
  // Zero means waiting without a limit. The event arrives about 5 ms later, so a call that gave up
  // immediately would return true and fail here.
  EXPECT_FALSE(dispatcher->WaitForEvents(0));
  poster.join();
}

TEST(DispatcherTest, ThePostHookRunsWhenTheQueueFillsFromAnyThreadUntilRemoved) {
  auto dispatcher = NewDispatcher();
  std::atomic<int> calls{0};
  // The counter is atomic because the hook runs on whichever thread posts, and one of the posts
  // below comes from another thread.
  dispatcher->SetPostHook([&] { ++calls; });
  auto first = Labelled(CQXEvent::KeyDown, 0);
  dispatcher->PostEvent(first, 0);
  // The queue holds an event: its wake-up is already on its way.
  auto second = Labelled(CQXEvent::KeyUp, 1);
  dispatcher->PostEvent(second, 0);
  EXPECT_EQ(calls.load(), 1);
  // Nor does replacing an event while another stays queued.
  auto replacing = Labelled(CQXEvent::KeyDown, 4);
  // Removes the first event, which has the same type, but the KeyUp event stays. The queue is
  // never empty during the exchange, so the hook is not called again.
  dispatcher->PostEventReplacingSameType(replacing, nullptr, 0);
  EXPECT_EQ(calls.load(), 1);
  // Empties the queue, so the next post fills it again and must call the hook, this time from
  // another thread.
  dispatcher->ProcessEvents();
  std::thread([&] {
    auto other = Labelled(CQXEvent::KeyUp, 2);
    dispatcher->PostEvent(other, 0);
  }).join();
  EXPECT_EQ(calls.load(), 2);
  dispatcher->ProcessEvents();
  dispatcher->SetPostHook(nullptr);
  auto after = Labelled(CQXEvent::KeyUp, 3);
  // The queue is empty here, so this post would have raised the count to 3 if the hook were still
  // set.
  dispatcher->PostEvent(after, 0);
  EXPECT_EQ(calls.load(), 2);
}

TEST(DispatcherTest, TheRegistryHandsOutCopies) {
  qxtest::RegistryGuard guard;
  auto application = NewDispatcher();
  auto draw = NewDispatcher();
  const CQXThread::ThreadId self;
  CQXEventDispatcher::SetDefaultDispatcher(application);
  // A default dispatcher that is not registered for any thread has no thread id to report. It gets
  // one from the registration that follows, even though it became the default first.
  EXPECT_TRUE(CQXEventDispatcher::GetDefaultDispatcherThreadId().IsNull());
  CQXEventDispatcher::RegisterDispatcher(self, application);
  EXPECT_EQ(CQXEventDispatcher::GetDefaultDispatcherThreadId(), self);
  CQXEventDispatcher::SetDrawDispatcher(draw);

  std::shared_ptr<CQXEventDispatcher> defaultCopy = CQXEventDispatcher::GetDefaultDispatcher();
  const CQXThread::ThreadId threadCopy = CQXEventDispatcher::GetDefaultDispatcherThreadId();
  std::shared_ptr<CQXEventDispatcher> drawCopy = CQXEventDispatcher::GetDrawDispatcher();
  // Everything the copies were read from is cleared before they are compared, so the comparison
  // cannot succeed through the registry.
  CQXEventDispatcher::SetDefaultDispatcher(nullptr);
  CQXEventDispatcher::SetDrawDispatcher(nullptr);
  CQXEventDispatcher::UnregisterDispatcher(self);
  // What was read stays valid however the registry changes afterwards.
  EXPECT_EQ(defaultCopy, application);
  EXPECT_EQ(threadCopy, self);
  EXPECT_EQ(drawCopy, draw);
  EXPECT_EQ(CQXEventDispatcher::GetDispatcherForThread(self), nullptr);

  CQXEventDispatcher::RegisterDispatcher(self, draw);
  // A second registration for the same thread replaces the first without an unregistration in
  // between.
  CQXEventDispatcher::RegisterDispatcher(self, application);
  EXPECT_EQ(CQXEventDispatcher::GetDispatcherForThread(self), application);
  // Registering null has the effect of unregistering the thread.
  CQXEventDispatcher::RegisterDispatcher(self, nullptr);
  EXPECT_EQ(CQXEventDispatcher::GetDispatcherForThread(self), nullptr);
}

TEST(DispatcherThreadTest, RegistersItsDispatcherWhileItRuns) {
  auto thread = std::make_unique<CQXEventDispatcherThread>("Dispatcher");
  ASSERT_TRUE(thread->StartThread(true));
  thread->GetDispatcher()->WaitUntilStarted();
  // Taken while the thread runs and kept, because the registry is asked for this id again after
  // the thread has ended.
  const CQXThread::ThreadId id = thread->GetThreadId();
  EXPECT_EQ(CQXEventDispatcher::GetDispatcherForThread(id), thread->GetDispatcher());
  std::atomic<bool> ranThere{false};
  RecordingHandler handler(true, [&](CQXEvent*) { ranThere = CQXThread::ThreadId() == id; });
  auto event = Labelled(CQXEvent::KeyDown, 0);
  thread->GetDispatcher()->PostEvent(event, &handler, 0);
  // Running the queue before leaving guarantees that the handler has set the flag by the time Stop
  // returns.
  thread->GetDispatcher()->Stop(true, true);
  EXPECT_TRUE(ranThere);
  thread->Join();
  EXPECT_EQ(CQXEventDispatcher::GetDispatcherForThread(id), nullptr);
  // A finished thread starts again with its dispatcher.
  ASSERT_TRUE(thread->StartThread(true));
  thread->GetDispatcher()->WaitUntilStarted();
  // The id is read anew, since the restarted thread need not have the one it had before.
  EXPECT_EQ(CQXEventDispatcher::GetDispatcherForThread(thread->GetThreadId()), thread->GetDispatcher());
  // Destroys the object while its loop is running, without Stop or Join, so the destructor has to
  // end the loop by itself.
  thread.reset();
}

TEST(DispatcherThreadTest, ATerminatedThreadIsUnregistered) {
  qxtest::LogCapture capture;
  CQXEventDispatcherThread thread("Terminated");
  ASSERT_TRUE(thread.StartThread(true));
  // Terminating earlier could end the thread before it had registered, and the final check would
  // then prove nothing.
  thread.GetDispatcher()->WaitUntilStarted();
  const CQXThread::ThreadId id = thread.GetThreadId();
  thread.Terminate();
  thread.Join();
  // The loop was not stopped in the normal way, yet the registry must not keep an entry for a
  // thread that is gone.
  EXPECT_EQ(CQXEventDispatcher::GetDispatcherForThread(id), nullptr);
}

TEST(DispatcherThreadTest, DestroyingNeverStartedOrJustStartedThreadsDoesNotHang) {
  {
    CQXEventDispatcherThread idle("Idle");
  }
  // The object is destroyed right after the start, perhaps before the loop has begun. The moment
  // differs from run to run, hence 50 rounds. There is nothing to expect: the test passes by
  // coming to an end.
  for (int round = 0; round < 50; ++round) {
    CQXEventDispatcherThread thread("Racing");
    thread.StartThread(false);
  }
}
