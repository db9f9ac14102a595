#pragma once
// The scroll state of one axis: where a piece of content lies relative to a fixed window, how far
// it may be pulled past the window's edges, how a drag moves it, how a release turns into a fling,
// how it settles back or snaps to pages, and whom to tell about each of these. It knows nothing of
// scene nodes: a scrolling view keeps one per axis, feeds it pointer samples and sizes, and moves
// what it draws when told.
//
// Terms: the window is [range start, range end]; the content starts at the position and has the
// length given to SetViewport. A positive delta moves the content towards higher coordinates. The
// limit end is range start + length for content shorter than the window, else range end.
//
// A controller is idle, in a scroll driven by input, or in a scroll driven by its animation (fling,
// settle or programmatic animation); a scroll lies between the listener's started and ended
// notifications. The owner calls SetRange and SetViewport whenever the window or the content
// changes. Time comes from the engine clock (QxGetFrameworkTime), whose fixed step drives the
// animation.
//
// Threads: the main thread only. Listeners are called synchronously from within the operations,
// so a listener must not destroy the controller.

#include <cstdint>
#include <memory>

#include "animation/QxAnimation.h"
#include "foundation/object/QxScriptable.h"

class CQXInputInterpreter;
class CQXTimeInterpolator;

class CQXScrollController : public CQXAnimation::Listener, public CQXScriptableObject {
 public:
  // What a move did, passed with every OnScrolled.
  struct ScrollChange {
    float appliedDelta = 0.0f;
    // The pointer coordinate of a drag sample, the virtual input coordinate of an animation step,
    // 0 for programmatic moves.
    float inputCoordinate = 0.0f;
    int32_t pageBefore = 0;
    int32_t pageAfter = 0;
    bool reachedStart = false;
    bool reachedEnd = false;
  };

  // How the owner hears about scrolling; every notification defaults to nothing.
  class ScrollListener {
   public:
    virtual ~ScrollListener() = default;
    virtual void OnScrollStarted(CQXScrollController* /*controller*/) {}
    virtual void OnScrollEnded(CQXScrollController* /*controller*/) {}
    virtual void OnScrollReleased(CQXScrollController* /*controller*/) {}
    virtual void OnScrolled(CQXScrollController* /*controller*/, ScrollChange /*change*/) {}
  };

  // How an owner hears about pulling past the edges. Amounts of "before" are measured against range
  // start, those of "after" against the limit end, both from the tracked (unclamped) content.
  class OutOfRangeListener {
   public:
    virtual ~OutOfRangeListener() = default;
    virtual void OnOverpullBefore(CQXScrollController* controller, float amount, float delta) = 0;
    virtual void OnOverpullAfter(CQXScrollController* controller, float amount, float delta) = 0;
    virtual void OnOverpullBeforeReversed(CQXScrollController* controller, float amount, float delta) = 0;
    virtual void OnOverpullAfterReversed(CQXScrollController* controller, float amount, float delta) = 0;
    virtual void OnSettleBackward(CQXScrollController* controller, float amount) = 0;
    virtual void OnSettleForward(CQXScrollController* controller, float amount) = 0;
    virtual void OnOverpullBeforeEntered(CQXScrollController* controller, float amount, float delta) = 0;
    virtual void OnOverpullAfterEntered(CQXScrollController* controller, float amount, float delta) = 0;
    virtual void OnReturnedFromNegative(CQXScrollController* controller) = 0;
    virtual void OnReturnedFromPositive(CQXScrollController* controller) = 0;
  };

  CQXScrollController();
  ~CQXScrollController() override;
  CQXScrollController(const CQXScrollController&) = delete;
  CQXScrollController& operator=(const CQXScrollController&) = delete;

  // ---- Setup ----
  // Stores the window and the overpull allowances when any of them changed, stopping a running
  // animation and ending input; unchanged values do nothing.
  void SetRange(bool clamping, float start, float end, float overpullBefore, float overpullAfter);
  // Wrapping content (a carousel) has no edges: every range check is off.
  void SetWrapping(bool wrapping) { m_wrapping = wrapping; }
  bool IsWrapping() const { return m_wrapping; }
  bool IsClamping() const { return m_clamping; }
  float GetRangeStart() const { return m_rangeStart; }
  float GetRangeEnd() const { return m_rangeEnd; }
  // A page size below FLT_EPSILON turns paging off.
  void SetPaging(bool enabled, bool carousel, float pageSize);
  float GetPageSize() const { return m_pageSize; }
  bool IsPagingEnabled() const { return m_paging; }
  void SetBounceDuration(uint64_t milliseconds) { m_bounceDuration = milliseconds; }
  uint64_t GetBounceDuration() const { return m_bounceDuration; }
  void SetFlingFactor(float factor) { m_flingFactor = factor; }
  void SetFlingDuration(uint32_t milliseconds) { m_flingDuration = milliseconds; }
  virtual uint32_t GetFlingDuration() const { return m_flingDuration; }
  // Raised to at least 0.5.
  void SetVelocityScale(float scale);
  void SetScrollListener(ScrollListener* listener) { m_scrollListener = listener; }
  void SetOutOfRangeListener(OutOfRangeListener* listener) { m_outOfRangeListener = listener; }
  // The content's place and length (taken as an absolute value); content that shrank while nothing
  // moves it settles back into the window.
  void SetViewport(bool animated, float position, float length);

  // ---- Queries ----
  void GetPositionAndSize(float& position, float& length) const;
  float GetPosition() const { return m_position; }
  float GetLength() const { return m_length; }
  float GetEndPosition() const { return m_position + m_length; }
  // 0 at the start, 1 at the end of the travel; 0 for content not longer than the window.
  float GetNormalizedPosition() const;
  void GetVisibleFractions(float& begin, float& end) const;
  bool IsScrolling() const { return m_scrolling; }
  bool IsInputActive() const { return m_inputActive; }
  bool IsAnimationRunning() const;
  float GetScrollStartPosition() const { return m_scrollStartPosition; }
  float GetAnimationTarget() const { return m_animationDistance; }
  float GetAnimationProgress() const { return m_animationProgress; }
  // The running animation then ends that much further on from where it stands.
  void SetRemainingAnimationDistance(float distance) { m_animationDistance = m_animationProgress + distance; }
  int64_t GetVelocity() const;
  // The page under the window's centre; 0 without a page size.
  int32_t GetPageIndex() const;
  int32_t GetPageCount() const;
  float GetDistanceToPage(int32_t index) const;
  float GetDistanceToCenter() const;
  bool IsOutOfRange(float offset) const;
  // The distance that brings the content to its resting place.
  virtual float GetSettleDistance();
  const CQXInputInterpreter& GetInterpreter() const { return *m_interpreter; }

  // ---- Movement ----
  // time in milliseconds.
  void BeginInput(uint64_t time, float coordinate);
  void UpdateInput(uint64_t time, float coordinate);
  void EndInput(uint64_t time, float coordinate);
  // interpolator null: the shared sigmoid curve.
  void AnimateBy(uint64_t duration, float distance, CQXTimeInterpolator* interpolator, bool overpullWhileAnimating);
  void AnimateToFraction(uint64_t duration, float fraction, CQXTimeInterpolator* interpolator);
  void ScrollToFraction(bool notify, float fraction);
  void StopScrolling() { EndScroll(); }
  // Back to an empty, idle controller without telling anyone.
  void Reset();
  // True when it moves (or starts moving) the content.
  bool SettleToRest(bool animated);
  // Every change of position goes through here; see the source for the out-of-range reports.
  void MoveBy(bool useOverpull, bool notify, float delta, float inputCoordinate);

  // ---- CQXAnimation::Listener ----
  void OnAnimationUpdate(CQXAnimation* animation, float progress) override;
  void OnAnimationEnd(CQXAnimation* animation) override;

 protected:
  // The clamps leave the delta alone when clamping is off or wrapping on.
  virtual void ClampDragDelta(float& delta, float& limitEnd);
  virtual void ClampDelta(float& delta);
  // The hard clamp of a planned fling; true when it changed the distance.
  virtual bool ClampFlingDistance(float& distance, int32_t direction);

  float GetLimitEnd() const;
  // Where the content at x must move to rest (a page when paging and in range).
  float GetDistanceToRange(float x);
  // The distance from the current position that centres the page the move by delta chooses.
  float GetSnapDistance(float delta);
  int32_t GetMeasuredDirection() const;
  float GetWindowLength() const { return m_rangeEnd - m_rangeStart; }

  void StartAnimation(uint64_t duration, float distance, bool stopInPlace, CQXTimeInterpolator* interpolator);
  void StopAnimation();
  void BeginScroll(bool keepFirstSample);
  void EndScroll();
  void NotifyReleased();
  void Fling();

 private:
  void ReportOutOfRange(float delta, float limitEnd);

  float m_position = 0.0f;
  float m_length = 0.0f;
  float m_trackedPosition = 0.0f;
  float m_trackedEnd = 0.0f;
  float m_scrollStartPosition = 0.0f;
  bool m_scrolling = false;
  int32_t m_overpullState = 0;
  bool m_paging = false;
  bool m_carouselPaging = false;
  bool m_clamping = false;
  float m_rangeStart = 0.0f;
  float m_rangeEnd = 0.0f;
  float m_overpullBefore = 0.0f;
  float m_overpullAfter = 0.0f;
  float m_pageSize = 0.0f;
  bool m_wrapping = false;
  uint64_t m_bounceDuration = 300;
  float m_flingFactor = 0.5f;
  uint32_t m_flingDuration = 1000;
  bool m_inputActive = false;
  int32_t m_pageAtInputStart = 0;
  float m_lastInputCoordinate = 0.0f;
  std::unique_ptr<CQXAnimation> m_animation;
  float m_animationDistance = 0.0f;
  float m_animationProgress = 0.0f;
  bool m_stopInPlace = false;
  bool m_overpullWhileAnimating = true;
  ScrollListener* m_scrollListener = nullptr;
  OutOfRangeListener* m_outOfRangeListener = nullptr;
  std::unique_ptr<CQXInputInterpreter> m_interpreter;
};
