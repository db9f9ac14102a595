/*
 * Switches between child views by refilling one serial timeline group with the outgoing child's
 * Out and the incoming child's In timeline. Init must succeed first, as it creates the group. The
 * Out timeline's Completed signal leads to OnPreviousOutCompleted, which hides the outgoing child
 * and disconnects itself. The two children are held through node proxies, not owned.
 */
#include "view/screen/QxStackView.h"

#include "animation/QxAbstractTimeline.h"
#include "animation/QxSerialTimelineGroup.h"

QX_RTTI_REGISTER(CQXStackView);

namespace {

CQXSceneView* ViewOf(const std::shared_ptr<CQXSceneNodeProxy>& proxy) {
  return proxy != nullptr ? dynamic_cast<CQXSceneView*>(proxy->GetNode()) : nullptr;
}

std::shared_ptr<CQXSceneNodeProxy> ProxyOf(CQXSceneView* view) {
  return view != nullptr ? view->CQXSceneNode::GetProxy() : nullptr;
}

}  // namespace

CQXStackView::CQXStackView() = default;

CQXStackView::~CQXStackView() = default;

bool CQXStackView::Init() {
  if (!CQXSceneView::Init()) return false;
  SetQuadMeshFromSize();
  // The test comes before the decrement, so the unsigned index cannot wrap inside the loop: three
  // children give 2, 1, 0, and none gives no pass.
  for (size_t i = GetChildCount(); i-- > 0;) {
    if (auto* child = dynamic_cast<CQXSceneView*>(GetChild(static_cast<int32_t>(i)))) child->CQXSceneNode::Hide();
  }
  m_transition = std::make_unique<CQXSerialTimelineGroup>();
  m_transition->SetOwner(this);
  return true;
}

CQXSceneView* CQXStackView::GetCurrentView() const { return ViewOf(m_current); }

CQXSceneView* CQXStackView::GetPreviousView() const { return ViewOf(m_previous); }

void CQXStackView::DisconnectPreviousOut() {
  CQXSceneView* previous = GetPreviousView();
  if (CQXAbstractTimeline* out = previous != nullptr ? previous->GetOutTimeline() : nullptr)
    out->Completed.Disconnect(*this, &CQXStackView::OnPreviousOutCompleted);
}

void CQXStackView::OnPreviousOutCompleted() {
  if (CQXSceneView* previous = GetPreviousView()) previous->CQXSceneNode::Hide();
  DisconnectPreviousOut();
}

bool CQXStackView::SetCurrentView(CQXSceneView* view) {
  if (m_transition == nullptr) return false;
  if (m_transition->IsRunning()) {
    m_transition->Pause();
    m_transition->SeekToPercentage(1.0f);
    // Hidden and disconnected here directly, so that the finish does not depend on the seek
    // raising Completed.
    if (CQXSceneView* previous = GetPreviousView()) previous->CQXSceneNode::Hide();
    DisconnectPreviousOut();
  }
  m_transition->RemoveAllTimelines();

  CQXSceneView* current = GetCurrentView();
  // Also catches a switch from none to none, so below at least one of the two views exists.
  if (view == current) return false;
  if (view != nullptr && IndexOfChild(view) < 0) return false;

  // The outgoing child hides when its Out animation ends, or at once without one.
  CQXAbstractTimeline* out = current != nullptr ? current->GetOutTimeline() : nullptr;
  if (out != nullptr) {
    out->Completed.Connect(*this, &CQXStackView::OnPreviousOutCompleted);
    m_transition->AddTimeline(out);
  } else if (current != nullptr) {
    current->CQXSceneNode::Hide();
  }
  if (view != nullptr) {
    view->CQXSceneNode::Show();
    // An earlier fade may have left the child transparent.
    view->SetOpacity(1.0f);
    if (CQXAbstractTimeline* in = view->GetInTimeline()) m_transition->AddTimeline(in);
  }
  if (current != nullptr && view != nullptr) {
    m_transition->StartForward();
  } else if (!m_transition->GetChildTimelines().empty()) {
    m_transition->SeekToPercentage(0.0f);
    m_transition->StartForward();
  }
  // Replaced only now, because DisconnectPreviousOut above still needs the outgoing child of the
  // earlier switch.
  m_previous = ProxyOf(current);
  m_current = ProxyOf(view);
  return true;
}
