/*
 * Gives each event its type's routing flags and a printable type name. Both come from a constant
 * table of rows that is expanded once into records and then only read. Setting a type copies the
 * record's flags into the event, so later flag queries need no lookup, while names are returned by
 * reference into the shared records.
 */
#include "signal/event/QxEvent.h"

#include <array>

namespace {

struct TypeRecord {
  CQXEvent::Type type;
  CQXString name;
  bool capture;
  bool bubble;
  bool third;
};

struct TypeRow {
  // The bare enumerator name; the prefix is added when the records are built.
  const char* label;
  bool capture;
  bool bubble;
  bool third;
};

// In value order.
constexpr TypeRow kTypeRows[CQXEvent::kTypeCount] = {
    {"None", false, false, false},
    {"ActionMove", true, true, true},
    {"ActionDown", true, true, true},
    {"ActionDelayedDown", true, true, true},
    {"ActionUp", true, true, true},
    {"ActionWheel", true, true, true},
    {"ActionWheelHorizontal", true, true, true},
    {"ActionWheelVertical", true, true, true},
    {"ActionClick", true, true, true},
    {"ActionOut", true, true, true},
    {"ActionIn", true, true, true},
    {"ActionEnter", false, false, false},
    {"ActionLeave", false, false, false},
    {"ActionPick", false, false, false},
    {"ActionLongPress", true, true, true},
    {"ActionSuppressedMove", true, true, true},
    {"KeyDown", true, true, true},
    {"KeyUp", true, true, true},
    {"KeyInput", true, true, true},
    {"SignalEmit", false, false, false},
    {"StateMachineWrapped", false, false, false},
    {"StateMachineSignal", false, false, false},
    {"GPUGenerateHandle", false, false, false},
    {"GPULoadBuffer", false, false, false},
    {"GPUUnloadBuffer", false, false, false},
    {"GPUFreeHandle", false, false, false},
    {"GPUInvalidateHandle", false, false, false},
    {"FocusIn", true, true, false},
    {"FocusOut", true, true, false},
    {"TrackpadDown", true, true, true},
    {"TrackpadMove", true, true, true},
    {"TrackpadUp", true, true, true},
    {"DeferredDeletion", false, false, false},
    {"Task", false, false, false},
};

// A function-local static, so an event constructed during another file's static initialisation
// still finds a complete table.
const std::array<TypeRecord, CQXEvent::kTypeCount>& TypeTable() {
  static const std::array<TypeRecord, CQXEvent::kTypeCount> table = [] {
    std::array<TypeRecord, CQXEvent::kTypeCount> records{};
    for (uint32_t value = 0; value < CQXEvent::kTypeCount; ++value) {
      // Rows are matched to types by position alone: a new type needs its row at the index of its
      // value, and a larger kTypeCount.
      const TypeRow& row = kTypeRows[value];
      records[value] = TypeRecord{static_cast<CQXEvent::Type>(value), CQXString("CQXEvent::Type::") + row.label,
                                  row.capture, row.bubble, row.third};
    }
    return records;
  }();
  return table;
}

// Built before any event exists, so that no dispatcher thread races to build it.
[[maybe_unused]] const auto& kTypeTableAtStartUp = TypeTable();

}  // namespace

CQXEvent::CQXEvent(Type type) { SetType(type); }

// The target, current target and phase are left to their member initialisers. The stopped and
// handled marks are copied, so a clone of a stopped event is stopped too.
CQXEvent::CQXEvent(const CQXEvent& other)
    : CQXScriptableObject(other),
      m_timestamp(other.m_timestamp),
      m_propagationStopped(other.m_propagationStopped),
      m_handled(other.m_handled),
      m_third(other.m_third),
      m_bubble(other.m_bubble),
      m_capture(other.m_capture),
      m_type(other.m_type) {}

std::unique_ptr<CQXEvent> CQXEvent::Clone() const { return std::unique_ptr<CQXEvent>(new CQXEvent(*this)); }

void CQXEvent::SetType(Type type) {
  m_type = type;
  // FocusIn (27) sets capture and bubble and clears the third flag. A new event given 40 keeps the
  // initialisers: capture off, bubble and third on.
  if (type < kTypeCount) {
    const TypeRecord& record = TypeTable()[type];
    m_capture = record.capture;
    m_bubble = record.bubble;
    m_third = record.third;
  }
}

const CQXString& CQXEvent::GetTypeName() const { return GetTypeName(m_type); }

const CQXString& CQXEvent::GetTypeName(Type type) {
  if (type < kTypeCount) {
    return TypeTable()[type].name;
  }
  // Static because the caller receives a reference that must outlive this call.
  static const CQXString unknown("<UNKNOWN>");
  return unknown;
}
