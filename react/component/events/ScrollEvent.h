#pragma once
// A scroll list's scroll, drag and momentum events: [tag, prefix + name, payload] to
// "RCTEventEmitter"."receiveEvent", the payload being
//   {"contentOffset": {"x", "y"}, "contentInset": {"top", "left", "bottom", "right"},
//    "contentSize": {"width", "height"}, "layoutMeasurement": {"width", "height"}, "zoomScale"}
// with the insets as integers and everything else as numbers.
//
// Threads: main thread only.

#include <cstddef>
#include <cstdint>

#include "component/events/Event.h"

namespace qx::react {

struct ScrollEventInfo {
  float contentOffsetX = 0.0f;
  float contentOffsetY = 0.0f;
  float contentWidth = 0.0f;
  float contentHeight = 0.0f;
  float layoutWidth = 0.0f;
  float layoutHeight = 0.0f;
  int32_t insetLeft = 0;
  int32_t insetTop = 0;
  int32_t insetRight = 0;
  int32_t insetBottom = 0;
  float zoomScale = 0.0f;
};

class ScrollEvent : public Event {
 public:
  static constexpr size_t kScroll = 0;
  static constexpr size_t kScrollBeginDrag = 1;
  static constexpr size_t kScrollEndDrag = 2;
  static constexpr size_t kMomentumScrollBegin = 3;
  static constexpr size_t kMomentumScrollEnd = 4;

  ScrollEvent(size_t nameIndex, ReactComponent* target, const ScrollEventInfo& info);

  const std::string& GetEventName() const override;
  qx::dyn::Value GetArguments(const std::string& prefix) const override;

 private:
  size_t m_nameIndex;
  ScrollEventInfo m_info;
};

}  // namespace qx::react
