/*
 * Bounds-checked lookup that turns an event's stored index into a reference to its name.
 */
#include "component/events/IndexedEventName.h"

#include "foundation/diagnostics/QxLog.h"

namespace qx::react {

const std::string& GetIndexedEventName(std::span<const std::string> names, size_t index, const char* eventClass) {
  if (index < names.size()) return names[index];
  QX_LOG(eventClass, CQXLogSeverity::Error, "%s: Event name index %zu is out of range!", "Assertion failed", index);
  // Static because the function returns a reference, which must outlive the call.
  static const std::string kNoName;
  return kNoName;
}

}  // namespace qx::react
