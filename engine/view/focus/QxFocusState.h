#pragma once
// The focus owner behind the default focus engine. It remembers the focused view and, for every
// focus root focus has entered, the view focused there last (a stack whose top is the active
// root); moves focus for remote-control keys, trackpad drags and swipes; checks the focused view
// once per frame and finds a replacement when it was destroyed, hidden, made unfocusable or
// unstaged; and announces every change with FocusOut and FocusIn events (posted to the
// application's default dispatcher) and the FocusChanged signal.
//
// A focus root is a node flagged as one (CQXSceneNode::SetFocusRoot); a view is inside a root when
// the root is a proper ancestor of it. The focus request rules are CQXSceneView::FocusRootRule.
//
// Threads: the main thread only: the scene manager's update and event routing, and the engine
// clock, which plays the queued moves of a swipe.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "animation/QxTimeInterpolator.h"
#include "signal/signal/QxSignal.h"
#include "signal/time/QxTime.h"

class CQXKeyEvent;
class CQXSceneNode;
class CQXSceneNodeProxy;
class CQXSceneView;
class CQXTrackpadEvent;
struct CQXFocusCandidateFilter;

// Spaces the moves of a swipe: the first quarter of the circular ease-in curve, rescaled to map 0
// to 0 and 1 to 1, so moves bunch at the start and spread towards the end.
class CQXFocusStateInterpolator : public CQXTimeInterpolator {
  QX_RTTI_SCRIPTABLE_CLASS(CQXFocusStateInterpolator, QX_RTTI_INSTANTIABLE, CQXTimeInterpolator)

 public:
  float Interpolate(float t) override;
};

class CQXFocusState : public CQXTime::UpdateListener {
 public:
  // Views outside rootNode are not staged.
  explicit CQXFocusState(CQXSceneNode* rootNode);
  ~CQXFocusState() override;
  CQXFocusState(const CQXFocusState&) = delete;
  CQXFocusState& operator=(const CQXFocusState&) = delete;

  // After every change, with the new view (null when focus was cleared).
  CQXSignal<CQXSceneView*> FocusChanged;

  CQXSceneView* GetFocusedView() const;
  // CQXFocusEngine::Eligibility bits; a node that is no scene view is not focusable.
  uint32_t GetEligibility(const CQXSceneNode* view) const;
  // rule: CQXSceneView::FocusRootRule.
  bool RequestFocus(CQXSceneView* view, int32_t rule);
  void ClearFocus();
  bool MoveFocus(int32_t direction, const CQXFocusCandidateFilter& filter);
  CQXSceneView* FindNextFocus(CQXSceneView* from, int32_t direction, const CQXFocusCandidateFilter& filter);
  // Once per scene update.
  void Update();
  void HandleKeyEvent(const CQXKeyEvent& event);
  void HandleTrackpadEvent(const CQXTrackpadEvent& event);
  // Drops the queued moves of a swipe.
  void CancelGesture();

  // Plays the swipe: the moves that are due.
  bool OnUpdate(uint64_t elapsedMicroseconds) override;

 private:
  struct RootEntry {
    std::shared_ptr<CQXSceneNodeProxy> root;
    std::shared_ptr<CQXSceneNodeProxy> lastFocused;
  };
  struct SwipeMove {
    int32_t direction;
    uint64_t due;  // microseconds after the swipe was scheduled
  };

  bool IsEligible(const CQXSceneNode* view) const { return GetEligibility(view) == 0; }
  void SetFocus(CQXSceneView* view);
  void PruneFocusRoots();
  // The view last focused in the top root, when it can take focus; else null.
  CQXSceneView* EligibleTopView() const;
  CQXSceneNode* TopRoot() const;
  void ScheduleSwipe(float velocityX, float velocityY);
  void Drag(const CQXTrackpadEvent& event);

  std::shared_ptr<CQXSceneNodeProxy> m_focus;
  std::vector<RootEntry> m_focusRoots;
  CQXSceneNode* m_rootNode;
  bool m_gestureActive = false;
  float m_anchorX = 0.0f;
  float m_anchorY = 0.0f;
  uint64_t m_elapsed = 0;
  std::deque<SwipeMove> m_swipe;
};
