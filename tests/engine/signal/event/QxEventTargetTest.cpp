/*
 * Pins down how an event target stores handler entries and how ProcessEvent picks among them by
 * event type and phase. The routing tests call ProcessEvent directly and set the phase by hand,
 * then compare what the handlers recorded with the returned result and the flags left on the
 * event. Filters attached to a handler can consume an event before or after that handler runs,
 * which also stops its propagation. The last test covers the proxies, which outlive their handlers
 * and filters and must answer for them once they are gone.
 */
#include <gtest/gtest.h>

#include "QxEventTestSupport.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "signal/event/QxEventTarget.h"

using qxtest::CountingFilter;
using qxtest::RecordingHandler;

TEST(EventTargetTest, EntriesAreUniqueByTypeHandlerAndPhase) {
  CQXEventTarget target;
  RecordingHandler handler;
  EXPECT_FALSE(target.AddEventHandler(CQXEvent::KeyDown, nullptr, false));
  EXPECT_TRUE(target.AddEventHandler(CQXEvent::KeyDown, &handler, false));
  EXPECT_FALSE(target.AddEventHandler(CQXEvent::KeyDown, &handler, false));
  // The last argument selects the capture entry when true and the bubble entry when false. The
  // same handler may hold both, and removing one leaves the other in place.
  EXPECT_TRUE(target.AddEventHandler(CQXEvent::KeyDown, &handler, true));
  EXPECT_TRUE(target.RemoveEventHandler(CQXEvent::KeyDown, &handler, false));
  EXPECT_FALSE(target.RemoveEventHandler(CQXEvent::KeyDown, &handler, false));
  EXPECT_TRUE(target.RemoveEventHandler(CQXEvent::KeyDown, &handler, true));
}

TEST(EventTargetTest, PhasesSelectTheEntries) {
  struct Case {
    CQXEvent::Phase phase;
    std::vector<CQXEvent::Type> capture;
    std::vector<CQXEvent::Type> bubble;
  };
  // AtTarget runs capture and bubble entries alike, while PhaseNone selects neither, so an event
  // whose phase was never set reaches no handler.
  const Case cases[] = {
      {CQXEvent::Capture, {CQXEvent::ActionDown}, {}},
      {CQXEvent::Bubble, {}, {CQXEvent::ActionDown}},
      {CQXEvent::AtTarget, {CQXEvent::ActionDown}, {CQXEvent::ActionDown}},
      {CQXEvent::PhaseNone, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.phase));
    CQXEventTarget target;
    RecordingHandler capturing;
    RecordingHandler bubbling;
    RecordingHandler other;
    target.AddEventHandler(CQXEvent::ActionDown, &capturing, true);
    target.AddEventHandler(CQXEvent::ActionDown, &bubbling, false);
    // Registered for another type, so it must stay empty whatever the phase.
    target.AddEventHandler(CQXEvent::ActionUp, &other, false);
    CQXEvent event(CQXEvent::ActionDown);
    event.SetPhase(c.phase);
    const bool handled = target.ProcessEvent(nullptr, &event);
    EXPECT_EQ(capturing.Types(), c.capture);
    EXPECT_EQ(bubbling.Types(), c.bubble);
    EXPECT_TRUE(other.Types().empty());
    // The result is true exactly when at least one entry was selected, since these handlers accept
    // what they get. The event's own handled flag must agree.
    EXPECT_EQ(handled, !c.capture.empty() || !c.bubble.empty());
    EXPECT_EQ(event.IsHandled(), handled);
  }
}

TEST(EventTargetTest, EveryMatchingHandlerRunsUnlessAFilterConsumes) {
  CQXEventTarget target;
  RecordingHandler first(true);
  // Accepts nothing, yet it must still run after first has accepted: handling an event does not
  // stop the remaining entries, and one acceptance is enough for a true result.
  RecordingHandler second(false);
  target.AddEventHandler(CQXEvent::KeyUp, &first, false);
  target.AddEventHandler(CQXEvent::KeyUp, &second, false);
  CQXEvent event(CQXEvent::KeyUp);
  event.SetPhase(CQXEvent::AtTarget);
  EXPECT_TRUE(target.ProcessEvent(nullptr, &event));
  EXPECT_EQ(first.Types().size(), 1u);
  EXPECT_EQ(second.Types().size(), 1u);
  EXPECT_FALSE(event.IsPropagationStopped());

  // The first argument makes the filter consume before the handler, the second after it.
  CountingFilter consuming(true, false);
  ASSERT_TRUE(first.AddEventFilter(&consuming));
  EXPECT_FALSE(first.AddEventFilter(&consuming));
  CQXEvent again(CQXEvent::KeyUp);
  again.SetPhase(CQXEvent::AtTarget);
  EXPECT_TRUE(target.ProcessEvent(nullptr, &again));
  EXPECT_TRUE(again.IsPropagationStopped());
  // Both counts are still 1 from the earlier event. The filter sits on first only, but consuming
  // there also keeps the event from second.
  EXPECT_EQ(first.Types().size(), 1u);
  EXPECT_EQ(second.Types().size(), 1u);
  EXPECT_EQ(consuming.lastHandler, &first);
  // A stopped event reaches nothing further.
  EXPECT_FALSE(target.ProcessEvent(nullptr, &again));

  // A declining handler's post-filter may still consume.
  EXPECT_TRUE(first.RemoveEventFilter(&consuming));
  EXPECT_FALSE(first.RemoveEventFilter(&consuming));
  CountingFilter afterwards(false, true);
  second.AddEventFilter(&afterwards);
  CQXEvent third(CQXEvent::KeyUp);
  third.SetPhase(CQXEvent::Bubble);
  EXPECT_TRUE(target.ProcessEvent(nullptr, &third));
  // The true result could come from first alone, as its filter is gone. The stopped flag and
  // postCalls are what show that the post-filter consumed.
  EXPECT_TRUE(third.IsPropagationStopped());
  EXPECT_EQ(afterwards.postCalls, 1);
}

TEST(EventTargetTest, DisabledHandlersAreSkippedAndFilterlessRemovalFails) {
  CQXEventTarget target;
  RecordingHandler handler;
  target.AddEventHandler(CQXEvent::KeyDown, &handler, false);
  handler.SetEnabled(false);
  CQXEvent event(CQXEvent::KeyDown);
  event.SetPhase(CQXEvent::AtTarget);
  EXPECT_FALSE(target.ProcessEvent(nullptr, &event));
  EXPECT_TRUE(handler.Types().empty());
  CountingFilter filter(true, true);
  // Removing a filter that was never added reports false, as does adding null below.
  EXPECT_FALSE(handler.RemoveEventFilter(&filter));
  EXPECT_FALSE(handler.AddEventFilter(nullptr));
}

TEST(EventTargetTest, HandlersAddedWhileProcessingAreReached) {
  CQXEventTarget target;
  RecordingHandler late;
  // Adds an entry while ProcessEvent is walking them, so the walk must tolerate growth. This
  // handler declines, so the true result below has to come from late, reached by the same event.
  RecordingHandler early(false, [&](CQXEvent*) { target.AddEventHandler(CQXEvent::KeyDown, &late, false); });
  target.AddEventHandler(CQXEvent::KeyDown, &early, false);
  CQXEvent event(CQXEvent::KeyDown);
  event.SetPhase(CQXEvent::Bubble);
  EXPECT_TRUE(target.ProcessEvent(nullptr, &event));
  EXPECT_EQ(late.Types().size(), 1u);
}

TEST(EventTargetTest, IsCreatedByName) {
  std::unique_ptr<CQXEventTarget> target = QxCreateByName<CQXEventTarget>("CQXEventTarget");
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->GetRuntimeTypeInfo(), &CQXEventTarget::GetClassTypeInfo());
  target->SetEventFlags(0x21);
  // Clears only the given bits: 0x21 without 0x01 leaves 0x20.
  target->ClearEventFlags(0x01);
  EXPECT_EQ(target->GetEventFlags(), 0x20);
}

TEST(EventTargetTest, ProxiesForgetDestroyedHandlersAndFilters) {
  auto handler = std::make_unique<RecordingHandler>();
  auto filter = std::make_unique<CountingFilter>(true, true);
  const std::shared_ptr<CQXEventHandlerProxy> handlerProxy = handler->GetProxy();
  const std::shared_ptr<CQXEventFilterProxy> filterProxy = filter->GetProxy();
  EXPECT_TRUE(handlerProxy->AddEventFilter(filter.get()));
  CQXEvent event(CQXEvent::KeyDown);
  EXPECT_TRUE(handlerProxy->PreFilter(nullptr, &event));
  // The filter goes first, without being removed from the handler. The handler is still alive, so
  // the false below comes from the missing filter and not from a missing handler.
  filter.reset();
  EXPECT_FALSE(handlerProxy->PreFilter(nullptr, &event));
  EXPECT_FALSE(filterProxy->PreFilter(nullptr, &event, nullptr));
  EXPECT_TRUE(handlerProxy->HandleEvent(nullptr, &event));
  handler.reset();
  // The proxy is still held here, so it must report null and decline events instead of reaching
  // the destroyed handler.
  EXPECT_EQ(handlerProxy->GetHandler(), nullptr);
  EXPECT_FALSE(handlerProxy->HandleEvent(nullptr, &event));
}
