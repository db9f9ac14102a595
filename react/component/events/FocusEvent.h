#pragma once
// A node gained or lost the engine's focus: [tag, prefix + "Focus" or "Blur"] to
// "RCTEventEmitter"."receiveEvent".
//
// Threads: main thread only.

#include <cstddef>

#include "component/events/Event.h"

namespace qx::react {

class FocusEvent : public Event {
 public:
  static constexpr size_t kFocus = 0;
  static constexpr size_t kBlur = 1;

  FocusEvent(size_t nameIndex, ReactComponent* target);

  const std::string& GetEventName() const override;
  qx::dyn::Value GetArguments(const std::string& prefix) const override;

 private:
  size_t m_nameIndex;
};

}  // namespace qx::react
