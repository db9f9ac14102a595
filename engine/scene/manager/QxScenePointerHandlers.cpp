/*
 * Turns a pointer-down into a later event: Start stores a copy of the down event and runs the
 * timer, and OnTimedOut takes that copy and dispatches it. The long press looks up the pressed
 * node only when the timer fires, while the delayed down fixes its target at Start and holds it
 * through a proxy. A timeout that finds no pending event, node or manager dispatches nothing.
 */
#include "scene/manager/QxScenePointerHandlers.h"

#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "signal/event/QxEventDispatcher.h"

CQXLongPressHandler::CQXLongPressHandler(CQXSceneManager* manager, uint8_t pointerId, uint64_t intervalMilliseconds)
    : m_pointerId(static_cast<int8_t>(pointerId)), m_timer(std::make_unique<CQXTimer>()), m_manager(manager) {
  m_timer->SetInterval(intervalMilliseconds);
  // The member pointer names a virtual method, so a timeout on a CQXDelayedDownHandler runs its
  // override through this one connection.
  m_timer->TimedOut.Connect(*this, &CQXLongPressHandler::OnTimedOut);
}

CQXLongPressHandler::~CQXLongPressHandler() = default;

void CQXLongPressHandler::Start(const CQXActionEvent& down) {
  m_pending = std::make_unique<CQXActionEvent>(down);
  m_timer->Start();
}

void CQXLongPressHandler::Cancel() {
  m_timer->Stop();
  m_pending.reset();
}

void CQXLongPressHandler::OnTimedOut(int /*timerId*/) {
  // Moved to a local before dispatching, so a Start or Cancel made during the dispatch cannot free
  // the event in use; it is null when TakePendingEvent took it first.
  const std::unique_ptr<CQXActionEvent> pending = std::move(m_pending);
  if (pending == nullptr || m_manager == nullptr) return;
  const auto pointerId = static_cast<uint8_t>(m_pointerId);
  CQXSceneNode* pressed = m_manager->GetEventTarget(CQXSceneManager::Pressed, pointerId);
  if (pressed == nullptr) return;
  // A handled long press takes the press away, so the release that follows is no click.
  if (CQXSceneManager::DispatchAs(CQXEventDispatcher::GetDefaultDispatcher(), *pending, pressed,
                                  CQXEvent::ActionLongPress))
    m_manager->SetEventTarget(CQXSceneManager::Pressed, pointerId, nullptr);
}

CQXDelayedDownHandler::CQXDelayedDownHandler(CQXSceneManager* manager, uint8_t pointerId, uint64_t intervalMilliseconds)
    : CQXLongPressHandler(manager, pointerId, intervalMilliseconds) {}

void CQXDelayedDownHandler::Start(const CQXActionEvent& down, CQXSceneNode* target) {
  m_target = target != nullptr ? target->GetProxy() : nullptr;
  m_pending = std::make_unique<CQXActionEvent>(down);
  m_pending->SetType(CQXEvent::ActionDelayedDown);
  m_timer->Start();
}

CQXSceneNode* CQXDelayedDownHandler::GetTarget() const { return m_target != nullptr ? m_target->GetNode() : nullptr; }

void CQXDelayedDownHandler::OnTimedOut(int /*timerId*/) {
  const std::unique_ptr<CQXActionEvent> pending = std::move(m_pending);
  // Read before the reset below, after which GetTarget answers null, also during the dispatch.
  CQXSceneNode* target = GetTarget();
  m_target.reset();
  if (pending == nullptr || target == nullptr || m_manager == nullptr) return;
  // A node that captured the pointer meanwhile owns the gesture; the down goes to no other node.
  const CQXSceneNode* captured = m_manager->GetCapturedNode(static_cast<uint8_t>(m_pointerId));
  if (captured != nullptr && captured != target) return;
  CQXSceneManager::Dispatch(CQXEventDispatcher::GetDefaultDispatcher(), pending.get(), target);
}
