#pragma once
// What the developer widget tests share: an engine clock stepped by hand, a running application
// on the null renderer with a 1280 × 720 surface, and the application's developer panel.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/QxApp.h"
#include "devtools/QxDevPanel.h"
#include "devtools/QxDevWidget.h"
#include "gpu/QxSurface.h"
#include "signal/event/QxEventHandler.h"
#include "signal/event/QxInputEvent.h"
#include "signal/time/QxTime.h"

namespace qxtest::devwidgets {

// Installed as the framework's clock for the life of the object; every Step advances exactly the
// given number of milliseconds of engine time (before dilation).
class ManualClock {
 public:
  ManualClock();
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  // Passes of 1 ms of real time each.
  void Step(uint64_t milliseconds);
  CQXTime& Get() { return m_time; }

 private:
  uint64_t m_nowUs = 1000000;
  CQXTime m_time;
};

// Keeps a copy of every event the application loop hands it.
class RecordingHandler : public CQXEventHandler {
 public:
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent* event) override;
  // The action events received, in order.
  std::vector<const CQXActionEvent*> ActionEvents() const;
  std::vector<std::unique_ptr<CQXEvent>> events;
};

// A started application on the null renderer, with the surface 1280 × 720 and its panel.
class WidgetPanelFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One application frame: events processed, the engine clock advanced.
  void Frame();
  // Frames until the engine clock moved by at least that long.
  void Run(uint64_t milliseconds);
  // Opens the panel (which builds its views) and closes it again, frames until the slide ended.
  void OpenAndClosePanel();
  // Starts listening on the application loop for the events the application posts.
  void Listen();

  class TestApp;
  class TestSurface : public CQXSurface {
   public:
    TestSurface() { Resize(1280, 720); }
    void SwapBuffers() override {}
  };

  TestSurface surface;
  RecordingHandler handler;
  std::unique_ptr<CQXApp> app;
  std::unique_ptr<CQXDevPanel> panel;
};

// The titles of the widget's configuration items, in their order.
std::vector<std::string> ItemTitles(CQXDevWidget& widget);

// The item titles of the panel's configuration sub-panel as it stands, top to bottom.
std::vector<std::string> SubPanelTitles(const CQXDevPanel& panel);

// A key event of that type and code.
CQXKeyEvent MakeKey(CQXEvent::Type type, CQXKeyEvent::KeyCode code);

}  // namespace qxtest::devwidgets
