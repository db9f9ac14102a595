/*
 * Forwards focus calls to the one focus state that Initialize builds around the engine's root
 * node. Before Initialize has run, and while the destructor tears the state down, m_state is null:
 * commands then do nothing, and queries answer null, false or FOCUS_ENGINE_SPECIFIC.
 */
#include "view/focus/QxFocusEngines.h"

#include "view/QxSceneViewPriv.h"
#include "view/focus/QxFocusState.h"

using QxSceneViewDetail::AsView;

QX_RTTI_REGISTER(CQXQorvexFocusEngine);
QX_RTTI_REGISTER(CQXNullFocusEngine);

// Defaulted here because the header only declares CQXFocusState, and the unique_ptr member needs
// the full type.
CQXQorvexFocusEngine::CQXQorvexFocusEngine() = default;

// The state goes first: its signal emits into this engine's.
CQXQorvexFocusEngine::~CQXQorvexFocusEngine() { m_state.reset(); }

bool CQXQorvexFocusEngine::Initialize() {
  // The state keeps the root pointer as given and has no way to change it, so the root node must
  // be known by now.
  m_state = std::make_unique<CQXFocusState>(GetRootNode());
  m_state->FocusChanged.Connect(FocusChanged);
  return true;
}

void CQXQorvexFocusEngine::Update() {
  if (m_state != nullptr) m_state->Update();
}

void CQXQorvexFocusEngine::ClearFocus() {
  if (m_state != nullptr) m_state->ClearFocus();
}

void CQXQorvexFocusEngine::HandleKeyEvent(const CQXKeyEvent& event) {
  if (m_state != nullptr) m_state->HandleKeyEvent(event);
}

void CQXQorvexFocusEngine::HandleTrackpadEvent(const CQXTrackpadEvent& event) {
  if (m_state != nullptr) m_state->HandleTrackpadEvent(event);
}

void CQXQorvexFocusEngine::CancelGesture() {
  if (m_state != nullptr) m_state->CancelGesture();
}

CQXSceneNode* CQXQorvexFocusEngine::GetFocusedView() const {
  return m_state != nullptr ? m_state->GetFocusedView() : nullptr;
}

CQXSceneNode* CQXQorvexFocusEngine::FindNextFocus(CQXSceneNode* from, int32_t direction,
                                                  const CQXFocusCandidateFilter& filter) {
  return m_state != nullptr ? m_state->FindNextFocus(AsView(from), direction, filter) : nullptr;
}

bool CQXQorvexFocusEngine::RequestFocus(CQXSceneNode* view, int32_t rule) {
  return m_state != nullptr && m_state->RequestFocus(AsView(view), rule);
}

bool CQXQorvexFocusEngine::MoveFocus(int32_t direction, const CQXFocusCandidateFilter& filter) {
  return m_state != nullptr && m_state->MoveFocus(direction, filter);
}

uint32_t CQXQorvexFocusEngine::GetEligibility(const CQXSceneNode* view) const {
  // Passed on without AsView, so the state can tell a node that is no scene view from a null one.
  return m_state != nullptr ? m_state->GetEligibility(view) : FOCUS_ENGINE_SPECIFIC;
}
