/*
 * Binds timeline signals to node events through one table: a row pairs a signal member with an
 * event member, and the binding and unbinding hooks both walk that table, so a row added to it is
 * connected and disconnected alike. Props travel the other way, from the decorator map to setters
 * that store the value and pass it to the bound timeline.
 */
#include "controllers/TimelineController.h"

#include <utility>
#include <vector>

#include "animation/QxAbstractTimeline.h"

namespace qx::react {

namespace {

using TimelineEvent = ReactComponent::EventBase<0u>* TimelineDirectEvents::*;

// Holds pointers to members, not to objects, so one constexpr table serves any controller; the
// hooks combine them with the timeline and the events at hand.
struct TimelineSignalRoute {
  CQXSignal<> CQXAbstractTimeline::* signal;
  TimelineEvent event;
};

// In connection order.
constexpr TimelineSignalRoute kTimelineSignalRoutes[] = {
    {&CQXAbstractTimeline::Aborted, &TimelineDirectEvents::onAborted},
    {&CQXAbstractTimeline::Play, &TimelineDirectEvents::onPlay},
    {&CQXAbstractTimeline::Completed, &TimelineDirectEvents::onCompleted},
    {&CQXAbstractTimeline::Paused, &TimelineDirectEvents::onPaused},
    {&CQXAbstractTimeline::Started, &TimelineDirectEvents::onStarted},
    {&CQXAbstractTimeline::PlayForward, &TimelineDirectEvents::onPlayForward},
    {&CQXAbstractTimeline::CompletedForward, &TimelineDirectEvents::onCompletedForward},
    {&CQXAbstractTimeline::PausedForward, &TimelineDirectEvents::onPausedForward},
    {&CQXAbstractTimeline::StartedForward, &TimelineDirectEvents::onStartedForward},
    {&CQXAbstractTimeline::PlayReverse, &TimelineDirectEvents::onPlayReverse},
    {&CQXAbstractTimeline::CompletedReverse, &TimelineDirectEvents::onCompletedReverse},
    {&CQXAbstractTimeline::PausedReverse, &TimelineDirectEvents::onPausedReverse},
    {&CQXAbstractTimeline::StartedReverse, &TimelineDirectEvents::onStartedReverse},
};

}  // namespace

TimelineController::~TimelineController() = default;

void TimelineController::SetupDecoratorMap(DecoratorMap<TimelineController>& map) {
  map.SetDecorator("direction", &TimelineController::SetDirection);
  map.SetDecorator("loop", &TimelineController::SetLoop);
}

void TimelineController::ApplyProps(const qx::dyn::Value& props) {
  // Without a timeline the setters do not run, so the stored direction and loop keep their old
  // values too.
  if (GetCounterpart() == nullptr) return;
  DecoratorMap<TimelineController>::Get().Decorate(*this, props);
}

void TimelineController::OnCounterpartSet(CQXAbstractTimeline& timeline) {
  for (const TimelineSignalRoute& route : kTimelineSignalRoutes) {
    // The lambda copies this pointer, and OnCounterpartCleared reads the member again to find the
    // connection, so the direct events must stay the same while a timeline is bound.
    ReactComponent::EventBase<0u>* event = GetDirectEvents().*route.event;
    if (event == nullptr) continue;
    // The connection belongs to the event object: it goes with the event or at OnCounterpartCleared.
    (timeline.*route.signal).Connect(*event, [event]() { (*event)(); });
  }
}

void TimelineController::OnCounterpartCleared(CQXAbstractTimeline& timeline) {
  for (const TimelineSignalRoute& route : kTimelineSignalRoutes) {
    if (ReactComponent::EventBase<0u>* event = GetDirectEvents().*route.event) {
      (timeline.*route.signal).DisconnectReceiver(event);
    }
  }
}

void TimelineController::SetDirection(TimelineProps::Direction direction) {
  m_direction = direction;
  // Built at the first call and then shared; "reverse" gives a reversed flag of true, "forward" of
  // false.
  static const std::vector<std::pair<CQXString, bool>> kReversed = {{CQXString("forward"), false},
                                                                    {CQXString("reverse"), true}};
  if (CQXAbstractTimeline* timeline = GetCounterpart()) timeline->SetReversed(m_direction.Transform(kReversed));
}

void TimelineController::SetLoop(bool loop) {
  m_loop = loop;
  if (CQXAbstractTimeline* timeline = GetCounterpart()) timeline->SetLooping(loop);
}

}  // namespace qx::react
