#pragma once
// The shadow node of "RCTSafeAreaView": a plain view that, on a device whose model identifier
// contains "iPhone10", keeps its content out of fixed insets along the screen's edges. After each
// layout it compares the screen rectangle of its counterpart's parent with the insets and, where
// the parent reaches into one, gives itself margins (through its own view controller, not its
// accumulated props: JavaScript never sees them); the next layout pass places it inside them. A
// pass that finds no intrusion applies nothing, so earlier margins stay.
//
// The insets are decided once, in the constructor, from the screen's shape at that time; on any
// other device (the set-top box among them) there are none and the node is exactly an "RCTView".
//
// Threads: main thread only.

#include <optional>
#include <string>

#include "shadow/ShadowView.h"

namespace qx::react {

class ShadowSafeAreaView : public ShadowView {
  QX_RTTI_CLASS(ShadowSafeAreaView, QX_RTTI_INSTANTIABLE, ShadowView)

 public:
  // In screen pixels.
  struct Insets {
    float top = 0;
    float bottom = 0;
    float left = 0;
    float right = 0;
  };

  ShadowSafeAreaView();
  ~ShadowSafeAreaView() override;

  std::string GetName() override;
  void OnLayoutApplied() override;

  void SetInsets(std::optional<Insets> insets) { m_insets = insets; }
  std::optional<Insets> GetInsets() const { return m_insets; }

 private:
  void ApplyMargins(float top, float bottom, float left, float right);

  std::optional<Insets> m_insets;
};

}  // namespace qx::react
