#pragma once
// What the scene layer knows of timelines, which live in a layer above it (engine/animation).
//
// CQXTimelineProxy is the weak handle of one timeline: the timeline creates it, shares it through
// CQXAbstractTimeline::GetProxy and clears it when it is destroyed, so a holder tests Get() before
// use and never dangles. The handle also carries the one operation the scene manager performs on
// a timeline it cannot see: the forward start of a queued RequestTimelineStart.
//
// IQXTimelineObserver is told, by the timeline itself, when a timeline owned by a node of the
// observer's scene manager is started from the beginning of a direction (not on a resume).
//
// Threads: timelines, their proxies and the observer live on the main thread. Any thread may copy
// the shared handle and read Get(); only the main thread dereferences the timeline or starts it.

#include <atomic>

class CQXAbstractTimeline;

class CQXTimelineProxy {
 public:
  // Starts timeline forward; supplied by the timeline layer, which alone can see the class.
  using StartFunction = void (*)(CQXAbstractTimeline* timeline);

  explicit CQXTimelineProxy(StartFunction startForward) : m_startForward(startForward) {}
  CQXTimelineProxy(const CQXTimelineProxy&) = delete;
  CQXTimelineProxy& operator=(const CQXTimelineProxy&) = delete;

  // The timeline, or null once it is destroyed (or before it is attached).
  CQXAbstractTimeline* Get() const { return m_timeline.load(std::memory_order_acquire); }
  // Only the timeline's private part points its handle: at its public object, then at null.
  void Set(CQXAbstractTimeline* timeline) { m_timeline.store(timeline, std::memory_order_release); }

  // Starts the timeline forward when it still exists; false when it is gone. Main thread only.
  bool StartForward() const {
    CQXAbstractTimeline* timeline = Get();
    if (timeline == nullptr || m_startForward == nullptr) return false;
    m_startForward(timeline);
    return true;
  }

 private:
  std::atomic<CQXAbstractTimeline*> m_timeline{nullptr};
  const StartFunction m_startForward;
};

class IQXTimelineObserver {
 public:
  virtual ~IQXTimelineObserver() = default;
  virtual void OnTimelineStarted(CQXAbstractTimeline* timeline) = 0;
};
