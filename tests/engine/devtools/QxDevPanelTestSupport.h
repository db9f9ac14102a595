#pragma once
// Shared by the developer panel's tests: a widget that writes what the panel asks of it into a
// trace, and a fixture with what a panel lives in: a 1280 × 720 surface known to the renderer and
// to the application context, the asset services, a scene manager and an engine clock stepped by
// hand (every Step advances 10 ms).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../gpu/QxRenderTestSupport.h"
#include "../scene/QxSceneNodeTestSupport.h"
#include "appcontext/QxAppContext.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "devtools/QxDevPanel.h"
#include "devtools/QxDevWidget.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderSystem.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/event/QxInputEvent.h"
#include "signal/time/QxTime.h"
#include "view/focus/QxFocusEngines.h"

namespace qxtest::panel {

class RecordingWidget : public CQXDevWidget {
 public:
  RecordingWidget(const std::string& name, std::vector<std::string>* trace)
      : CQXDevWidget(CQXString(name.c_str()), CQXString("about ") + CQXString(name.c_str())),
        m_name(name),
        m_trace(trace) {}

  // Switches between On and Off, as most widgets do.
  void OnClicked() override {
    Record("click");
    SetState(GetState() == On ? Off : On);
  }
  void Draw() override { Record("draw"); }
  bool Update(bool* stop) override {
    Record("update");
    if (stopFrame && stop != nullptr) *stop = true;
    return redraw;
  }
  bool HandleKeyEvent(const CQXKeyEvent& event) override {
    Record("key " + std::to_string(static_cast<int>(event.m_eKeyCode)));
    return consumeKeys;
  }
  bool HandlePointerInput(int32_t x, int32_t y, int32_t, uint8_t, CQXEvent::Type type, uint8_t, uint8_t) override {
    Record("pointer " + std::to_string(static_cast<int>(type)) + " " + std::to_string(x) + "," + std::to_string(y));
    return consumePointer;
  }
  bool FilterEvent(CQXEventHandler*, CQXEvent* event) override {
    Record("filter " + std::to_string(static_cast<int>(event->GetType())));
    return consumeFiltered;
  }
  std::vector<ConfigurationItem> GetConfigurationItems() override { return items; }
  void OnConfigurationItemClicked(uint32_t index) override { Record("item " + std::to_string(index)); }
  void OnConfigurationClosed() override { Record("closed"); }

  bool consumeKeys = false;
  bool consumePointer = false;
  bool consumeFiltered = false;
  bool redraw = false;
  bool stopFrame = false;
  std::vector<ConfigurationItem> items;

 private:
  void Record(const std::string& what) {
    if (m_trace != nullptr) m_trace->push_back(m_name + ": " + what);
  }

  std::string m_name;
  std::vector<std::string>* m_trace;
};

inline CQXKeyEvent Key(CQXKeyEvent::KeyCode code, CQXEvent::Type type = CQXEvent::KeyDown, uint32_t character = 0,
                       bool control = false) {
  CQXKeyEvent event(type);
  event.m_eKeyCode = code;
  event.character = character;
  event.control = control;
  return event;
}

inline CQXKeyEvent CharacterKey(char character) {
  return Key(CQXKeyEvent::Alphanumeric, CQXEvent::KeyDown, static_cast<uint32_t>(character));
}

class PanelFixture : public ::testing::Test {
 protected:
  static constexpr uint64_t kStepMicroseconds = 10000;

  void SetUp() override {
    m_surface = MakeRendererSurface(1280, 720);
    ASSERT_NE(m_surface, nullptr);
    CQXAppContext::GetInstance()->SetSurface(m_surface.get());
    QxSetFrameworkTime(&m_clock);
    m_clock.SetFixedTimeStep(kStepMicroseconds);
    m_manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    m_panel = std::make_unique<CQXDevPanel>(m_manager.get(), nullptr);
  }

  void TearDown() override {
    m_panel.reset();
    m_manager.reset();
    // The geometry batch Draw made, disabled under the null renderer, goes with the test.
    CQXAppLifecycleDeleteQueue::Destroy();
    QxSetFrameworkTime(nullptr);
    CQXAppContext::GetInstance()->SetSurface(nullptr);
    m_surface.reset();
    CQXRenderSystem::DestroyInstance();
  }

  // Appends a recording widget and answers it.
  // Appended, or put first where a test needs the row on screen whatever the default list holds.
  RecordingWidget* AddRecorder(const std::string& name, bool append = true) {
    auto widget = std::make_unique<RecordingWidget>(name, &m_trace);
    RecordingWidget* raw = widget.get();
    m_panel->AddWidget(std::move(widget), append);
    return raw;
  }

  // Advances the engine clock by n steps of 10 ms.
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) m_clock.Update();
  }
  // Long enough for any slide of the panel to end.
  void FinishSlides() { Step(60); }

  // Opens the panel and lets the slide end.
  void OpenPanel() {
    m_panel->Open();
    FinishSlides();
    ASSERT_TRUE(m_panel->IsOpen());
  }

  // The trace entries of the recorders, from index `from` on.
  std::vector<std::string> TraceFrom(size_t from) const {
    return std::vector<std::string>(m_trace.begin() + static_cast<std::ptrdiff_t>(from), m_trace.end());
  }

  ScopedNullRenderer m_null;
  ScopedAssetServices m_assets;
  std::unique_ptr<CQXSurface> m_surface;
  CQXTime m_clock{[] { return uint64_t{0}; }};
  std::unique_ptr<CQXSceneManager> m_manager;
  std::unique_ptr<CQXDevPanel> m_panel;
  std::vector<std::string> m_trace;
};

}  // namespace qxtest::panel
