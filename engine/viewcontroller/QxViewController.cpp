/*
 * Drives the showing and hiding of one scene view through two timeline helpers. Init stores a
 * proxy to the view and OnViewBuilt gives each helper its timeline; AnimateIn and AnimateOut then
 * start a helper, whose Completed signal returns to the controller through a queued connection.
 * View and timelines are held by proxy, so code here fetches the pointer again on each use and
 * handles null. The order matters: the proxy has to be stored before OnViewBuilt, which reads the
 * view through GetView.
 */
#include "viewcontroller/QxViewController.h"

#include "animation/QxAbstractTimeline.h"
#include "foundation/diagnostics/QxLog.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/manager/QxTimelineProxy.h"
#include "signal/event/QxDeferredDeletion.h"
#include "view/QxSceneView.h"

// ---- TimelineHelper ----

CQXViewController::TimelineHelper::TimelineHelper() = default;

CQXViewController::TimelineHelper::~TimelineHelper() = default;

CQXAbstractTimeline* CQXViewController::TimelineHelper::GetTimeline() const {
  return m_timeline != nullptr ? m_timeline->Get() : nullptr;
}

void CQXViewController::TimelineHelper::SetTimeline(CQXAbstractTimeline* timeline, int32_t direction) {
  // The old connection is undone first, while m_direction still tells which of the two signals it
  // was made on. Setting the same timeline again therefore leaves one connection, not two.
  if (CQXAbstractTimeline* previous = GetTimeline()) {
    if (m_direction == Forward) {
      previous->CompletedForward.Disconnect(*this, &TimelineHelper::OnTimelineCompleted);
    } else if (m_direction == Reverse) {
      previous->CompletedReverse.Disconnect(*this, &TimelineHelper::OnTimelineCompleted);
    }
  }
  m_timeline = timeline != nullptr ? timeline->GetProxy() : nullptr;
  m_direction = direction;
  if (timeline == nullptr) return;
  if (direction == Forward) {
    timeline->CompletedForward.Connect(*this, &TimelineHelper::OnTimelineCompleted);
  } else if (direction == Reverse) {
    timeline->CompletedReverse.Connect(*this, &TimelineHelper::OnTimelineCompleted);
  }
}

void CQXViewController::TimelineHelper::Play() {
  CQXAbstractTimeline* timeline = GetTimeline();
  if (timeline == nullptr) {
    // With nothing to play, completion is emitted from inside this call, so whoever waits for
    // Completed still hears of it. A timeline with a direction other than 0 or 1 starts nothing
    // and emits nothing.
    OnTimelineCompleted();
  } else if (m_direction == Forward) {
    timeline->StartForward();
  } else if (m_direction == Reverse) {
    timeline->StartReverse();
  }
}

void CQXViewController::TimelineHelper::OnTimelineCompleted() { Completed.Emit(); }

// ---- CQXViewController ----

namespace {

// The view's group over the marker in its subtree, when the view's template has the marker: a
// group made without it would be empty.
CQXAbstractTimeline* GetMarkerGroup(CQXSceneView& view, const char* marker) {
  if (view.GetTimeline(marker, CQXSceneView::Auto) == nullptr) return nullptr;
  return view.GetTimelineGroup(marker);
}

}  // namespace

CQXViewController::CQXViewController(CQXSceneManager* manager) : m_sceneManager(manager) { ConnectHelpers(); }

// OnViewBuilt is not run here, so the helpers have no timeline until it is called; AnimateIn skips
// Init when the view already exists. The qualified GetProxy call selects the scene node's proxy,
// the type that m_view holds.
CQXViewController::CQXViewController(CQXSceneManager* manager, CQXSceneView* view)
    : m_sceneManager(manager), m_view(view != nullptr ? view->CQXSceneNode::GetProxy() : nullptr) {
  ConnectHelpers();
}

CQXViewController::~CQXViewController() {
  CQXSceneView* view = GetView();
  if (view != nullptr && m_sceneManager != nullptr) {
    // RemoveScene hands over ownership of the scene. A null result means there is nothing to
    // delete here, and the view stays with its present owner.
    std::unique_ptr<CQXSceneNode> scene = m_sceneManager->RemoveScene(view);
    if (scene != nullptr) QxDeleteLater(std::move(scene));
  }
  m_view.reset();
}

void CQXViewController::ConnectHelpers() {
  // Queued delivery also fixes the order for a helper without a timeline: Play emits at once, but
  // the handler runs at a later dispatch, after AnimateIn or AnimateOut has updated m_shown.
  m_inHelper.Completed.Connect(*this, &CQXViewController::OnAnimateInCompleted, CQXSignalBase::Queued);
  m_outHelper.Completed.Connect(*this, &CQXViewController::OnAnimateOutCompleted, CQXSignalBase::Queued);
}

CQXSceneView* CQXViewController::GetView() const {
  // The downcast holds because m_view is only ever set from a CQXSceneView, in the constructor and
  // in Init.
  return m_view != nullptr ? static_cast<CQXSceneView*>(m_view->GetNode()) : nullptr;
}

CQXAbstractTimeline* CQXViewController::GetInTimeline() const { return m_inHelper.GetTimeline(); }

CQXAbstractTimeline* CQXViewController::GetOutTimeline() const { return m_outHelper.GetTimeline(); }

bool CQXViewController::Init() {
  CQXSceneView* view = BuildView();
  // Assigned before the null check, so a failed build also drops the proxy of an earlier view.
  m_view = view != nullptr ? view->CQXSceneNode::GetProxy() : nullptr;
  if (view == nullptr) {
    QX_LOG("CQXViewController::Init", CQXLogSeverity::Error, "Failed to build view.");
    return false;
  }
  OnViewBuilt();
  return true;
}

void CQXViewController::OnViewBuilt() {
  CQXSceneView* view = GetView();
  if (view == nullptr) return;
  CQXAbstractTimeline* in = view->GetInTimeline();
  // The view's own timeline wins; the marker group is only a fallback, and when both are missing
  // the helper gets null and completes without playing.
  if (in == nullptr) in = GetMarkerGroup(*view, "AnimationIn");
  CQXAbstractTimeline* out = view->GetOutTimeline();
  if (out == nullptr) out = GetMarkerGroup(*view, "AnimationOut");
  // Both play forward: the Out animation is a timeline of its own, not the In one reversed.
  m_inHelper.SetTimeline(in, TimelineHelper::Forward);
  m_outHelper.SetTimeline(out, TimelineHelper::Forward);
}

void CQXViewController::AnimateIn() {
  if (GetView() == nullptr) Init();
  m_inHelper.Play();
  m_shown = true;
}

void CQXViewController::AnimateOut() {
  // A second hide, or a hide before the first show, stops here and emits no completion.
  if (!m_shown) return;
  m_outHelper.Play();
  CQXSceneView* view = GetView();
  if (m_clearsFocusOnHide && view != nullptr && m_sceneManager != nullptr) {
    // The view keeps a focus of its own; only a focus inside it moves away.
    if (CQXSceneNode::IsAncestorOf(view, m_sceneManager->GetFocusedView())) m_sceneManager->ClearFocus();
  }
  m_shown = false;
}
