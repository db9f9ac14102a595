/*
 * Turns a value from 0 to 1 into a place on the position timeline, and user input back into a
 * value. Show stores a value and seeks the thumb to it; Apply does the same and also reports it
 * while a change runs. Pointer and trackpad input compute a value and call Apply, whereas arrow
 * keys play the timeline and ReadBack derives the value from where it stands. BeginChange and
 * EndChange bracket an interaction. MeasureTrack has to run again when the thumb size or world
 * transform changes, because the input code relies on the ends and direction it stores.
 */
#include "view/indicator/QxScrollBarView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "animation/QxAbstractTimeline.h"
#include "animation/QxTimelineBackingStore.h"
#include "foundation/diagnostics/QxLog.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "signal/event/QxInputEvent.h"
#include "signal/time/QxTimer.h"
#include "view/QxFocusRequirement.h"

QX_RTTI_REGISTER(CQXScrollBarView);

namespace {

// View-state codes of the bar's markers.
constexpr int32_t kScrollStartState = 28;
constexpr int32_t kScrollShowState = 29;
constexpr int32_t kScrollHideState = 30;
constexpr int32_t kThumbSizeState = 31;
// cos 45°: input counts only when it runs within 45° of the track.
constexpr float kAlongTrack = 0.7071f;

float Clamp01(float value) { return std::min(std::max(value, 0.0f), 1.0f); }

}  // namespace

// A signal handler, so that the auto-hide timer's signal can be connected to it.
class CQXScrollBarViewPriv : public CQXSignalHandler {
 public:
  explicit CQXScrollBarViewPriv(CQXScrollBarView& view) : m_view(view) {}

  bool Setup();
  // The thumb is held through its proxy, whose node may be gone later, so this is asked at the
  // time of use and not remembered from Setup.
  bool IsSetUp() const { return m_thumb != nullptr && m_thumb->GetNode() != nullptr && m_position != nullptr; }
  CQXSceneNode* GetThumb() const { return m_thumb != nullptr ? m_thumb->GetNode() : nullptr; }

  // The thumb's centre through the track for a value.
  float PositionFor(float value) const { return Clamp01(m_thumbSize * 0.5f + (1.0f - m_thumbSize) * value); }
  void MeasureTrack();
  void Show(float value);
  // A value the user gave: shown, and while a change runs reported.
  void Apply(float value);
  void BeginChange();
  void EndChange();

  bool HandlePointer(CQXActionEvent& event);
  bool HandleTrackpad(CQXTrackpadEvent& event);
  bool HandleKey(CQXKeyEvent& event);

  // Reads the value back from the position timeline, which keys play.
  void ReadBack();
  void OnAutoHide(int timerId);

  CQXScrollBarView& m_view;
  std::shared_ptr<CQXSceneNodeProxy> m_thumb;
  // Null until a delay is set, which is also how Show knows that the bar does not auto-hide.
  std::unique_ptr<CQXTimer> m_autoHide;
  CQXAbstractTimeline* m_position = nullptr;
  CQXAbstractTimeline* m_show = nullptr;
  CQXAbstractTimeline* m_hide = nullptr;
  CQXAbstractTimeline* m_thumbSizeTimeline = nullptr;
  std::vector<CQXScrollBarView::Listener*> m_listeners;
  // In screen space, for trackpad and key input; zero while the track has no measurable length.
  glm::vec2 m_trackDirection{0.0f};
  // The thumb's pivot at values 0 and 1 in the bar's own space, where pointer hits are projected.
  glm::vec3 m_trackStart{0.0f};
  glm::vec3 m_trackEnd{0.0f};
  float m_thumbSize = 0.0f;
  float m_value = 0.0f;
  glm::vec3 m_lastInput{0.0f};
  // True between BeginChange and EndChange; Apply reports values only then.
  bool m_changing = false;
};

// Looks up the two mandatory parts first and returns before any event handler is added if one is
// missing. The show, hide and thumb size timelines are optional and may stay null.
bool CQXScrollBarViewPriv::Setup() {
  CQXString positionMarker;
  QxGetViewStateTimelineName(kScrollStartState, positionMarker);
  if (!m_view.GetRequiredTimeline(m_position, positionMarker, true, "CQXScrollBarView", CQXSceneView::Auto))
    return false;
  CQXSceneNode* thumb = m_view.FindNode("Thumb");
  if (thumb == nullptr) {
    // Cleared again so that IsSetUp and MeasureTrack see a bar without its parts.
    m_position = nullptr;
    return false;
  }
  m_thumb = thumb->GetProxy();
  m_show = m_view.GetTimelineForState(kScrollShowState, CQXSceneView::Auto);
  m_hide = m_view.GetTimelineForState(kScrollHideState, CQXSceneView::Auto);
  m_thumbSizeTimeline = m_view.GetTimelineForState(kThumbSizeState, CQXSceneView::Auto);
  m_value = 0.0f;
  MeasureTrack();
  for (const CQXEvent::Type type :
       {CQXEvent::ActionUp, CQXEvent::ActionDown, CQXEvent::ActionMove, CQXEvent::TrackpadUp, CQXEvent::TrackpadDown,
        CQXEvent::TrackpadMove, CQXEvent::KeyUp, CQXEvent::KeyDown})
    m_view.AddEventHandler(type, &m_view, false);
  if (QxIsFocusRequired(m_view)) m_view.SetFocusable(true);
  return true;
}

// Finds the ends of the track by moving the thumb there and reading its pivot, so it depends on
// m_thumbSize and m_value being current. With a thumb size of 0.2 it seeks to 0.9 for the end and
// 0.1 for the start, then back to the place of m_value; left at a measuring position, the thumb
// would be taken by ReadBack for a new value.
void CQXScrollBarViewPriv::MeasureTrack() {
  CQXSceneNode* thumb = GetThumb();
  if (thumb == nullptr || m_position == nullptr) return;
  const auto pivot = [&] { return CQXSceneNodeUtility::LocalToRelativeSpace(thumb, &m_view, thumb->GetPivot()); };
  m_position->SeekToPercentage(1.0f - m_thumbSize * 0.5f);
  m_trackEnd = pivot();
  m_position->SeekToPercentage(m_thumbSize * 0.5f);
  m_trackStart = pivot();
  // The measure moved the thumb; it goes back to the value it shows.
  m_position->SeekToPercentage(PositionFor(m_value));
  const glm::vec3 start = CQXSceneNodeUtility::LocalToScreenSpace(&m_view, m_trackStart, false);
  const glm::vec3 end = CQXSceneNodeUtility::LocalToScreenSpace(&m_view, m_trackEnd, false);
  const glm::vec2 along(end.x - start.x, end.y - start.y);
  const float length = glm::length(along);
  // A track shorter than FLT_EPSILON gives the zero vector instead of a division by zero. Its
  // cosine with any movement is 0, so trackpad moves and keys then change nothing.
  m_trackDirection = length > FLT_EPSILON ? along / length : glm::vec2(0.0f);
}

// Places the thumb without telling anyone. With auto-hide on, it also brings the bar up and starts
// the timer, so a stream of values keeps putting off the hiding.
void CQXScrollBarViewPriv::Show(float value) {
  if (!IsSetUp()) return;
  if (m_autoHide != nullptr) {
    if (m_hide != nullptr && m_hide->IsRunning()) {
      m_hide->Pause();
      if (m_show != nullptr) {
        m_show->SeekToPercentage(m_hide->GetPercentage());
        m_show->ResumeForward();
      }
    } else if (m_autoHide->IsRunning() == 0 && m_show != nullptr) {
      // An idle timer means that the bar is not currently being held up, so the show timeline
      // plays from its start. While the timer runs the bar is already shown and the timeline is
      // left alone.
      m_show->StartForward();
    }
    m_autoHide->Start();
  }
  // Stored before the seek, so that ReadBack compares the new position with the new value.
  m_value = value;
  m_position->SeekToPercentage(PositionFor(value));
}

void CQXScrollBarViewPriv::Apply(float value) {
  Show(value);
  if (!m_changing) return;
  // Runs over a copy, because a listener may add or remove listeners from its callback, which
  // would invalidate the iteration. Those on the copy are still called in this round.
  for (CQXScrollBarView::Listener* listener : std::vector<CQXScrollBarView::Listener*>(m_listeners))
    listener->OnValueChanged(&m_view, value);
  m_view.ValueChanged.Emit(value);
}

void CQXScrollBarViewPriv::BeginChange() {
  for (CQXScrollBarView::Listener* listener : std::vector<CQXScrollBarView::Listener*>(m_listeners))
    listener->OnChangeStarted(&m_view);
  m_view.ChangeStarted.Emit();
  // Raised after the start was announced, so that listeners hear of the start before the first
  // value.
  m_changing = true;
}

void CQXScrollBarViewPriv::EndChange() {
  for (CQXScrollBarView::Listener* listener : std::vector<CQXScrollBarView::Listener*>(m_listeners))
    listener->OnChangeEnded(&m_view);
  m_view.ChangeEnded.Emit();
  m_changing = false;
}

// Places the thumb at the point itself, so a press on the track makes it jump there. Moves and
// releases without a preceding press are refused and left to the base class.
bool CQXScrollBarViewPriv::HandlePointer(CQXActionEvent& event) {
  const glm::vec3 point(event.localHitPoint[0], event.localHitPoint[1], event.localHitPoint[2]);
  const auto project = [&] {
    const glm::vec3 track = m_trackEnd - m_trackStart;
    const float squared = glm::dot(track, track);
    // Projects the point onto the track and divides by the track's squared length. With the start
    // at x = 10, the end at x = 90 and the point at x = 30, this is 20 × 80 / 6400 = 0.25. A track
    // without length gives 0.
    return squared > FLT_EPSILON ? Clamp01(glm::dot(point - m_trackStart, track) / squared) : 0.0f;
  };
  switch (event.GetType()) {
    case CQXEvent::ActionDown:
      // Captured so that the drag goes on when the pointer leaves the bar.
      m_view.CapturePointer(event.pointerId);
      // Comes before Apply, or the value of the press itself would go unreported.
      BeginChange();
      m_lastInput = point;
      Apply(project());
      return true;
    case CQXEvent::ActionMove:
      if (!m_changing) return false;
      m_lastInput = point;
      Apply(project());
      return true;
    case CQXEvent::ActionUp: {
      if (!m_changing) return false;
      CQXSceneManager* manager = m_view.GetSceneManager();
      // The capture may have passed to another node by now, and that one must keep it.
      if (manager != nullptr && manager->GetCapturedNode(event.pointerId) == &m_view)
        m_view.ReleasePointer(event.pointerId);
      EndChange();
      return true;
    }
    default:
      return false;
  }
}

// Works with relative movement, unlike the pointer: touching down only notes the point, and each
// move shifts the current value by the distance covered along the track.
bool CQXScrollBarViewPriv::HandleTrackpad(CQXTrackpadEvent& event) {
  const glm::vec3 point(event.positionX, event.positionY, 0.0f);
  switch (event.GetType()) {
    case CQXEvent::TrackpadDown:
      BeginChange();
      m_lastInput = point;
      return true;
    case CQXEvent::TrackpadMove: {
      if (!m_changing) return false;
      const glm::vec2 movement(point.x - m_lastInput.x, point.y - m_lastInput.y);
      // Updated before the direction test, so that movement across the track is dropped and does
      // not add up into a later step.
      m_lastInput = point;
      const float length = glm::length(movement);
      if (length < FLT_EPSILON) return true;
      const float cosine = glm::dot(movement / length, m_trackDirection);
      // On a horizontal track a move of (0.08, 0.06) has length 0.1 and cosine 0.8, so the value
      // grows by 0.08. A move of (0.06, 0.08) has cosine 0.6, below the threshold, and is ignored
      // though still consumed.
      if (std::fabs(cosine) >= kAlongTrack) Apply(Clamp01(m_value + length * cosine));
      return true;
    }
    case CQXEvent::TrackpadUp:
      if (!m_changing) return false;
      EndChange();
      return true;
    default:
      return false;
  }
}

// Does not compute a value: a press sets the position timeline playing and the release pauses it,
// while ReadBack picks up the values in between. Keys that run across the track return false, so
// the base class gets them.
bool CQXScrollBarViewPriv::HandleKey(CQXKeyEvent& event) {
  glm::vec2 direction(0.0f);
  switch (event.m_eKeyCode) {
    case CQXKeyEvent::ArrowLeft:
      direction = {-1.0f, 0.0f};
      break;
    case CQXKeyEvent::ArrowRight:
      direction = {1.0f, 0.0f};
      break;
    case CQXKeyEvent::ArrowUp:
      direction = {0.0f, -1.0f};
      break;
    case CQXKeyEvent::ArrowDown:
      direction = {0.0f, 1.0f};
      break;
    default:
      return false;
  }
  const float cosine = glm::dot(direction, m_trackDirection);
  if (std::fabs(cosine) < kAlongTrack) return false;
  const bool forward = cosine > 0.0f;
  if (event.GetType() == CQXEvent::KeyUp) {
    if (!m_changing) return false;
    m_position->Pause();
    EndChange();
    return true;
  }
  // At the end the key points to there is nowhere to go.
  if (m_value >= (forward ? 1.0f : 0.0f) - FLT_EPSILON && m_value <= (forward ? 1.0f : 0.0f) + FLT_EPSILON)
    return false;
  // Repeated key downs while the key is held continue the same change.
  if (!m_changing) BeginChange();
  if (forward) {
    m_position->ResumeForward();
  } else {
    m_position->ResumeReverse();
  }
  return true;
}

void CQXScrollBarViewPriv::ReadBack() {
  if (!IsSetUp()) return;
  const float travel = 1.0f - m_thumbSize;
  const float position = m_position->GetPercentage();
  const float value = travel > FLT_EPSILON ? Clamp01((position - m_thumbSize * 0.5f) / travel) : 0.0f;
  // The difference test keeps an unmoved thumb from being applied, and the auto-hide timer from
  // being started, every update.
  if (std::fabs(value - m_value) >= FLT_EPSILON) Apply(value);
}

void CQXScrollBarViewPriv::OnAutoHide(int /*timerId*/) {
  if (m_hide != nullptr) m_hide->StartForward();
}

// ---- CQXScrollBarView ----

CQXScrollBarView::CQXScrollBarView() : m_priv(std::make_unique<CQXScrollBarViewPriv>(*this)) {}

CQXScrollBarView::~CQXScrollBarView() = default;

bool CQXScrollBarView::Init() {
  if (!CQXSceneView::Init()) return false;
  m_priv->Setup();
  return true;
}

// Offers the event to the handler of its kind; one that returns true consumes it. Refused events,
// and all events of a bar that is not set up, go on to the scene view.
bool CQXScrollBarView::HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) {
  if (event != nullptr && m_priv->IsSetUp()) {
    if (CQXActionEvent* action = CQXActionEvent::Cast(event); action != nullptr && m_priv->HandlePointer(*action))
      return true;
    if (CQXTrackpadEvent* trackpad = CQXTrackpadEvent::Cast(event);
        trackpad != nullptr && m_priv->HandleTrackpad(*trackpad))
      return true;
    if (CQXKeyEvent* key = CQXKeyEvent::Cast(event); key != nullptr && m_priv->HandleKey(*key)) return true;
  }
  return CQXSceneView::HandleEvent(dispatcher, event);
}

void CQXScrollBarView::SetValue(float value) { m_priv->Show(value); }

float CQXScrollBarView::GetValue() const { return m_priv->m_value; }

void CQXScrollBarView::SetThumbSize(float size) {
  if (!m_priv->IsSetUp() || m_priv->m_thumbSizeTimeline == nullptr) return;
  // Stored before measuring, since MeasureTrack derives both ends from it.
  m_priv->m_thumbSize = size;
  m_priv->m_thumbSizeTimeline->SeekToPercentage(size);
  m_priv->MeasureTrack();
}

float CQXScrollBarView::GetThumbSize() const { return m_priv->m_thumbSize; }

void CQXScrollBarView::SetAutoHideDelay(uint64_t milliseconds) {
  CQXScrollBarViewPriv& p = *m_priv;
  if (p.GetThumb() == nullptr || p.m_show == nullptr || p.m_hide == nullptr) return;
  if (p.m_autoHide == nullptr) {
    // Created and connected once; later calls only change the interval. Show is what starts the
    // timer.
    p.m_autoHide = std::make_unique<CQXTimer>();
    p.m_autoHide->SetSingleShot(true);
    p.m_autoHide->TimedOut.Connect(p, &CQXScrollBarViewPriv::OnAutoHide);
  }
  p.m_autoHide->SetInterval(milliseconds);
}

uint64_t CQXScrollBarView::GetAutoHideDelay() const {
  return m_priv->m_autoHide != nullptr ? m_priv->m_autoHide->GetInterval() / 1000 : 0;
}

void CQXScrollBarView::AddListener(Listener* listener) {
  // Duplicates are kept: a listener added twice is called twice and has to be removed twice. The
  // pointer is not owned, so a listener must be removed before it is destroyed.
  if (listener != nullptr) m_priv->m_listeners.push_back(listener);
}

void CQXScrollBarView::RemoveListener(Listener* listener) {
  if (listener == nullptr) {
    QX_LOG("CQXScrollBarView::RemoveListener", CQXLogSeverity::Error, "No listener specified.");
    return;
  }
  std::vector<Listener*>& listeners = m_priv->m_listeners;
  const auto found = std::find(listeners.begin(), listeners.end(), listener);
  if (found != listeners.end()) listeners.erase(found);
}

glm::vec2 CQXScrollBarView::GetTrackDirection() const { return m_priv->m_trackDirection; }

void CQXScrollBarView::OnFocusOut() {
  // The key up that would end the change may never reach a bar without focus, which would leave
  // the change open.
  if (m_priv->m_changing) m_priv->EndChange();
}

// The track direction is in screen space, so turning or moving the bar makes the stored one stale.
void CQXScrollBarView::OnWorldTransformChanged() { m_priv->MeasureTrack(); }

void CQXScrollBarView::OnPostUpdate() { m_priv->ReadBack(); }
