#pragma once
// Engine events: the base of everything a dispatcher queues and the scene graph routes.
//
// An event is owned by one party at a time through a std::unique_ptr<CQXEvent>: its producer,
// then a dispatcher's queue, then the dispatcher while it dispatches it; the dispatcher destroys
// it afterwards. Its type selects the dispatcher's built-in handler, the data it carries and the
// routing flags the scene graph consults.
//
// Threads: an event is used by its current owner only; the type table is built during static
// initialisation and read-only afterwards.

#include <cstdint>
#include <memory>

#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"

class CQXEventTarget;

class CQXEvent : public CQXScriptableObject {
 public:
  enum Type : uint8_t {
    None = 0,
    ActionMove = 1,
    ActionDown = 2,
    ActionDelayedDown = 3,
    ActionUp = 4,
    ActionWheel = 5,
    ActionWheelHorizontal = 6,
    ActionWheelVertical = 7,
    ActionClick = 8,
    ActionOut = 9,
    ActionIn = 10,
    ActionEnter = 11,
    ActionLeave = 12,
    ActionPick = 13,
    ActionLongPress = 14,
    ActionSuppressedMove = 15,
    KeyDown = 16,
    KeyUp = 17,
    KeyInput = 18,
    SignalEmit = 19,
    StateMachineWrapped = 20,
    StateMachineSignal = 21,
    GPUGenerateHandle = 22,
    GPULoadBuffer = 23,
    GPUUnloadBuffer = 24,
    GPUFreeHandle = 25,
    GPUInvalidateHandle = 26,
    FocusIn = 27,
    FocusOut = 28,
    TrackpadDown = 29,
    TrackpadMove = 30,
    TrackpadUp = 31,
    DeferredDeletion = 32,
    Task = 33,
  };
  // The number of values in the type table.
  static constexpr uint32_t kTypeCount = 34;

  // Where the routing through the node tree stands.
  enum Phase : uint8_t {
    PhaseNone = 0,
    Capture = 1,
    AtTarget = 2,
    Bubble = 3,
  };

  explicit CQXEvent(Type type);
  // A copy starts outside any routing: no target, no current target, phase none.
  CQXEvent(const CQXEvent& other);
  CQXEvent& operator=(const CQXEvent&) = delete;
  ~CQXEvent() override = default;

  // A heap copy of the event's own kind; kinds that carry nothing worth copying (tasks, signal
  // emissions, deferred deletions) copy only this base part.
  virtual std::unique_ptr<CQXEvent> Clone() const;

  Type GetType() const { return m_type; }
  // A type of the table also takes that type's routing flags; any other value keeps them.
  void SetType(Type type);
  // "CQXEvent::Type::" and the label, or "<UNKNOWN>" outside the table.
  const CQXString& GetTypeName() const;
  static const CQXString& GetTypeName(Type type);

  uint64_t GetTimestamp() const { return m_timestamp; }
  // Milliseconds of the monotonic clock.
  void SetTimestamp(uint64_t milliseconds) { m_timestamp = milliseconds; }

  bool IsCaptureEnabled() const { return m_capture; }
  bool IsBubbleEnabled() const { return m_bubble; }
  bool GetThirdFlag() const { return m_third; }

  // Routing state, read and written by the scene graph's router and the targets.
  CQXEventTarget* GetTarget() const { return m_target; }
  void SetTarget(CQXEventTarget* target) { m_target = target; }
  CQXEventTarget* GetCurrentTarget() const { return m_currentTarget; }
  void SetCurrentTarget(CQXEventTarget* target) { m_currentTarget = target; }
  Phase GetPhase() const { return m_phase; }
  void SetPhase(Phase phase) { m_phase = phase; }
  // Set when a filter consumed the event during a node's processing; routing ends there.
  bool IsPropagationStopped() const { return m_propagationStopped; }
  void SetPropagationStopped(bool stopped) { m_propagationStopped = stopped; }
  // Set when some handler of a node handled the event.
  bool IsHandled() const { return m_handled; }
  void SetHandled(bool handled) { m_handled = handled; }

 private:
  CQXEventTarget* m_target = nullptr;
  CQXEventTarget* m_currentTarget = nullptr;
  uint64_t m_timestamp = 0;
  Phase m_phase = PhaseNone;
  bool m_propagationStopped = false;
  bool m_handled = false;
  bool m_third = true;
  bool m_bubble = true;
  bool m_capture = false;
  Type m_type = None;
};
