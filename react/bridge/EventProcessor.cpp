/*
 * Process sorts an engine event by type: pointer actions go to ProcessAction, focus changes are
 * turned into events on the spot, and the rest are refused. Both paths send through Dispatch. The
 * touch target set by a press is the only state carried from one event to the next.
 */
#include "bridge/EventProcessor.h"

#include <utility>

#include "component/ReactComponent.h"
#include "component/events/EventDispatcherModule.h"
#include "component/events/FocusEvent.h"
#include "component/events/TouchEvent.h"
#include "foundation/diagnostics/QxLog.h"
#include "signal/event/QxInputEvent.h"

namespace qx::react {

namespace {

constexpr const char* kEventProcessorTag = "EventProcessor";

ReactComponent* EventProcessorLiveNode(const std::shared_ptr<ReactComponentProxy>& proxy) {
  return proxy ? proxy->GetNode() : nullptr;
}

}  // namespace

void EventProcessor::Dispatch(std::unique_ptr<Event> event) {
  if (m_dispatcher != nullptr) m_dispatcher->DispatchEvent(std::move(event));
}

bool EventProcessor::Process(CQXEvent* event, ReactComponent* target) {
  const CQXEvent::Type type = event->GetType();
  // Relies on the enumerators' order: the pointer actions must lie between these two.
  if (type >= CQXEvent::ActionMove && type <= CQXEvent::ActionSuppressedMove) return ProcessAction(event, target);
  switch (type) {
    case CQXEvent::FocusIn:
    case CQXEvent::FocusOut:
      Dispatch(
          std::make_unique<FocusEvent>(type == CQXEvent::FocusIn ? FocusEvent::kFocus : FocusEvent::kBlur, target));
      // Consumed even when Dispatch had no queue and dropped the event.
      return true;
    case CQXEvent::KeyDown:
    case CQXEvent::KeyUp:
    case CQXEvent::KeyInput:
      return false;
    default:
      QX_LOG(kEventProcessorTag, CQXLogSeverity::Debug, "Event Type Currently Unhandled %s for target %llu",
             event->GetTypeName().GetCString(), static_cast<unsigned long long>(target->GetTag()));
      return false;
  }
}

bool EventProcessor::ProcessAction(CQXEvent* event, ReactComponent* target) {
  const CQXActionEvent* action = CQXActionEvent::Cast(event);
  const auto touch = [&](size_t nameIndex, ReactComponent* node) {
    Dispatch(std::make_unique<TouchEvent>(nameIndex, node, action->x, action->y, event->GetTimestamp()));
  };
  switch (event->GetType()) {
    case CQXEvent::ActionDown:
      // Keeps the proxy, not the node, so a node destroyed during the touch reads as null later
      // instead of dangling.
      m_touchTarget = target->GetProxy();
      touch(TouchEvent::kTouchStart, target);
      return true;
    case CQXEvent::ActionMove:
      if (ReactComponent* node = EventProcessorLiveNode(m_touchTarget)) touch(TouchEvent::kTouchMove, node);
      return true;
    case CQXEvent::ActionUp:
      // The exchange empties the target before the event goes out, so the touch ends even if its
      // node is gone, and a second release sends nothing.
      if (ReactComponent* node = EventProcessorLiveNode(std::exchange(m_touchTarget, nullptr))) {
        touch(TouchEvent::kTouchEnd, node);
      }
      return true;
    case CQXEvent::ActionOut:
    case CQXEvent::ActionIn:
    case CQXEvent::ActionEnter:
    case CQXEvent::ActionLeave:
      return true;
    // Actions in the range without a case, such as ActionSuppressedMove, are refused here without
    // the log line other types get.
    default:
      return false;
  }
}

}  // namespace qx::react
