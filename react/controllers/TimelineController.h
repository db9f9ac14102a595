#pragma once
// The controller of a "TimelineRef": applies "direction" and "loop" to the composition timeline
// the reference node bound to, and while bound turns the timeline's play, start, pause, completion
// and abort notifications into the node's direct events (payload {}). Each direction event
// ("...Forward" or "...Reverse", as the timeline's reverse flag is at that moment) comes just before
// its general one; the timeline's wrap-around (Looped) raises nothing.
//
// Props apply only while a timeline is bound; the owning node keeps what arrives before and hands
// it over right after binding. Stored values are not pushed to a newly bound timeline. Unknown
// props are skipped silently; values that do not convert are logged by the decorator map.
// Playback itself (start, pause, seek) goes through the timeline manager module, not here.
//
// Threads: main thread only (the shadow tree, the scene graph and the frame clock).

#include "component/ReactComponent.h"
#include "controllers/ShadowController.h"
#include "dynamic/QxDynValue.h"
#include "props/DecoratorMap.h"
#include "props/PropEnums.h"

class CQXAbstractTimeline;

namespace qx::react {

// The events a timeline reference node registers; the controller raises them.
struct TimelineDirectEvents {
  ReactComponent::EventBase<0u>* onAborted = nullptr;
  ReactComponent::EventBase<0u>* onPlay = nullptr;
  ReactComponent::EventBase<0u>* onCompleted = nullptr;
  ReactComponent::EventBase<0u>* onPaused = nullptr;
  ReactComponent::EventBase<0u>* onStarted = nullptr;
  ReactComponent::EventBase<0u>* onPlayForward = nullptr;
  ReactComponent::EventBase<0u>* onCompletedForward = nullptr;
  ReactComponent::EventBase<0u>* onPausedForward = nullptr;
  ReactComponent::EventBase<0u>* onStartedForward = nullptr;
  ReactComponent::EventBase<0u>* onPlayReverse = nullptr;
  ReactComponent::EventBase<0u>* onCompletedReverse = nullptr;
  ReactComponent::EventBase<0u>* onPausedReverse = nullptr;
  ReactComponent::EventBase<0u>* onStartedReverse = nullptr;
};

class TimelineController : public ShadowController<CQXAbstractTimeline, TimelineDirectEvents> {
 public:
  TimelineController() = default;
  ~TimelineController() override;

  static void SetupDecoratorMap(DecoratorMap<TimelineController>& map);

  // Applies the props through the decorator map while a timeline is bound; nothing otherwise.
  void ApplyProps(const qx::dyn::Value& props);

  // Connects the timeline's notifications to the events.
  void OnCounterpartSet(CQXAbstractTimeline& timeline) override;
  // Removes every connection from those notifications to the events.
  void OnCounterpartCleared(CQXAbstractTimeline& timeline) override;

  const TimelineProps::Direction& GetDirection() const { return m_direction; }
  bool GetLoop() const { return m_loop; }

 private:
  void SetDirection(TimelineProps::Direction direction);
  void SetLoop(bool loop);

  TimelineProps::Direction m_direction;
  bool m_loop = false;
};

}  // namespace qx::react
