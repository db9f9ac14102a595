// Event routing and picking of the scene manager, and its per-pointer timers.

#include "scene/QxSceneManager.h"
#include "scene/QxSceneNode.h"
#include "scene/QxScenePointerHandlers.h"

bool CQXSceneManager::HandleEvent(const std::shared_ptr<CQXEventDispatcher>& /*dispatcher*/, CQXEvent* /*event*/) {
  return false;
}

// Answers null for every position, so a caller has to be ready for no node.
CQXSceneNode* CQXSceneManager::FindNodeAtScreenPosition(int32_t /*x*/, int32_t /*y*/) { return nullptr; }

void CQXSceneManager::SetEventTarget(uint8_t /*kind*/, uint8_t /*pointerId*/, CQXSceneNode* /*node*/) {}

CQXSceneNode* CQXSceneManager::GetEventTarget(uint8_t /*kind*/, uint8_t /*pointerId*/) const { return nullptr; }

bool CQXSceneManager::AddGlobalEventHandler(CQXEvent::Type /*type*/, CQXEventHandler* /*handler*/,
                                            bool /*capturePhase*/) {
  return false;
}

bool CQXSceneManager::RemoveGlobalEventHandler(CQXEvent::Type /*type*/, CQXEventHandler* /*handler*/,
                                               bool /*capturePhase*/) {
  return false;
}

// The answer is false for every pointer, null included, and the pointer is not followed.
bool CQXSceneManager::IsNodeInScene(const CQXSceneNode* /*node*/) const { return false; }

void CQXSceneManager::ClearAllHovers() {}

void CQXSceneManager::ClearHover(uint8_t /*pointerId*/) {}

void CQXSceneManager::ForgetNode(const CQXSceneNode* /*node*/) {}

void CQXSceneManager::OnNodeDestroyed(const CQXSceneNode* /*node*/) {}

bool CQXSceneManager::Dispatch(const std::shared_ptr<CQXEventDispatcher>& /*dispatcher*/, CQXEvent* /*event*/,
                               CQXSceneNode* /*target*/) {
  return false;
}

bool CQXSceneManager::DispatchAs(const std::shared_ptr<CQXEventDispatcher>& /*dispatcher*/,
                                 const CQXActionEvent& /*event*/, CQXSceneNode* /*node*/, CQXEvent::Type /*type*/) {
  return false;
}

bool CQXSceneManager::HandleActionEvent(const std::shared_ptr<CQXEventDispatcher>& /*dispatcher*/,
                                        CQXActionEvent* /*event*/) {
  return false;
}

bool CQXSceneManager::HandleKeyEvent(const std::shared_ptr<CQXEventDispatcher>& /*dispatcher*/,
                                     CQXKeyEvent* /*event*/) {
  return false;
}

bool CQXSceneManager::HandleTrackpadEvent(const std::shared_ptr<CQXEventDispatcher>& /*dispatcher*/,
                                          CQXTrackpadEvent* /*event*/) {
  return false;
}

bool CQXSceneManager::UpdateHover(const std::shared_ptr<CQXEventDispatcher>& /*dispatcher*/,
                                  const CQXActionEvent& /*event*/, uint8_t /*pointerId*/, CQXSceneNode* /*node*/) {
  return false;
}

bool CQXSceneManager::OnPointerDown(const std::shared_ptr<CQXEventDispatcher>& /*dispatcher*/,
                                    const CQXActionEvent& /*event*/, CQXSceneNode* /*target*/) {
  return false;
}

bool CQXSceneManager::OnPointerUp(const std::shared_ptr<CQXEventDispatcher>& /*dispatcher*/,
                                  const CQXActionEvent& /*event*/, CQXSceneNode* /*target*/) {
  return false;
}

// The id is narrowed to a signed 8-bit field: 0 to 127 keep their value, while 200 would be held
// as -56. Compare it with ids that went through the same cast.
CQXLongPressHandler::CQXLongPressHandler(CQXSceneManager* manager, uint8_t pointerId,
                                         uint64_t /*intervalMilliseconds*/)
    : m_pointerId(static_cast<int8_t>(pointerId)), m_manager(manager) {}

CQXLongPressHandler::~CQXLongPressHandler() = default;

void CQXLongPressHandler::Start(const CQXActionEvent& /*down*/) {}

void CQXLongPressHandler::Cancel() {}

void CQXLongPressHandler::OnTimedOut(int /*timerId*/) {}

// Construction is left wholly to the base class, so the pointer id is narrowed here in the same
// way.
CQXDelayedDownHandler::CQXDelayedDownHandler(CQXSceneManager* manager, uint8_t pointerId,
                                             uint64_t intervalMilliseconds)
    : CQXLongPressHandler(manager, pointerId, intervalMilliseconds) {}

void CQXDelayedDownHandler::Start(const CQXActionEvent& /*down*/, CQXSceneNode* /*target*/) {}

CQXSceneNode* CQXDelayedDownHandler::GetTarget() const { return nullptr; }

void CQXDelayedDownHandler::OnTimedOut(int /*timerId*/) {}
