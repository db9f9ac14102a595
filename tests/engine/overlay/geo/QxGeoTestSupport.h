#pragma once
// What the Geo view tests share: a stepped engine clock, key events, pointer input and a view that
// records the input it is offered.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appcontext/QxAppContext.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "gpu/QxScreen.h"
#include "overlay/QxGeometryBatch.h"
#include "overlay/geo/QxGeoView.h"
#include "renderer/QxRenderSystem.h"
#include "signal/event/QxEvent.h"
#include "signal/event/QxInputEvent.h"
#include "signal/time/QxTime.h"

namespace qxtest {

// Installs a clock that advances a fixed step per Step, as the framework's, a 120 DPI screen,
// whose density gives the focus searches their tolerance of 15 pixels, and the null renderer, on
// which the batch that layouts are handed draws nothing.
class GeoClockTest : public ::testing::Test {
 protected:
  static constexpr uint64_t kStepMicroseconds = 10000;  // 10 ms a frame

  void SetUp() override {
    m_wasNull = CQXRenderSystem::IsNullRenderer();
    m_hadRenderSystem = CQXRenderSystem::GetExistingInstance() != nullptr;
    CQXRenderSystem::SetNullRenderer(true);
    CQXAppContext::GetInstance()->SetScreen(std::make_unique<CQXScreen>(1280, 720, 120, 120));
    QxSetFrameworkTime(&m_clock);
    m_clock.SetFixedTimeStep(kStepMicroseconds);
  }
  void TearDown() override {
    QxSetFrameworkTime(nullptr);
    // The batch goes with the application's teardown, so a later test makes its own.
    CQXAppLifecycleDeleteQueue::Destroy();
    CQXAppContext::Destroy();
    // A render system a test made goes with it: made under the null renderer, it would otherwise
    // serve a later GL test, which then draws nothing.
    if (!m_hadRenderSystem) CQXRenderSystem::DestroyInstance();
    CQXRenderSystem::SetNullRenderer(m_wasNull);
  }

  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) m_clock.Update();
  }
  // Every view draws and lays out into the one batch; these tests never Begin a pass.
  CQXGeometryBatch& Batch() { return *CQXGeometryBatch::GetInstance(); }

  CQXTime m_clock;
  bool m_wasNull = false;
  bool m_hadRenderSystem = false;
};

inline CQXKeyEvent Key(CQXEvent::Type type, CQXKeyEvent::KeyCode code, bool shift = false) {
  CQXKeyEvent event(type);
  event.m_eKeyCode = code;
  event.shift = shift;
  return event;
}

inline bool Press(CQXGeoView& view, CQXKeyEvent::KeyCode code, bool shift = false) {
  return view.HandleKeyEvent(Key(CQXEvent::KeyDown, code, shift));
}

inline bool Pointer(CQXGeoView& view, CQXEvent::Type type, int32_t x, int32_t y, uint8_t button = 0, int32_t z = 0) {
  return view.HandlePointerEvent(x, y, z, button, type, 0, 0);
}

// Writes every offer of input into a shared trace and consumes what it is told to.
class RecordingGeoView : public CQXGeoView {
 public:
  RecordingGeoView(std::string name_, std::vector<std::string>& trace_, const glm::vec2& position,
                   const glm::vec2& size_)
      : CQXGeoView(position, size_), name(std::move(name_)), trace(trace_) {}

  bool HandleKeyEvent(const CQXKeyEvent& event) override {
    if (CQXGeoView::HandleKeyEvent(event)) return true;
    trace.push_back(name + ":key");
    return consumeKeys;
  }
  bool HandlePointerEvent(int32_t x, int32_t y, int32_t z, uint8_t button, uint8_t type, uint8_t pointerId,
                          uint8_t flag) override {
    if (CQXGeoView::HandlePointerEvent(x, y, z, button, type, pointerId, flag)) return true;
    if (!ContainsPoint(x, y)) return false;
    trace.push_back(name + ":pointer" + std::to_string(type));
    return consumePointer;
  }

  std::string name;
  std::vector<std::string>& trace;
  bool consumeKeys = false;
  bool consumePointer = false;
};

}  // namespace qxtest
