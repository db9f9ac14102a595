/*
 * Gives the developer widget tests their time, application and panel. ManualClock feeds a time
 * object from a counter it raises itself and installs that object as the framework's clock, while
 * the panel fixture starts a real application whose frames advance time in fixed steps. Both set
 * global state, so each undoes it when it ends.
 */
#include "QxDevWidgetTestSupport.h"

#include "appcontext/QxAppContext.h"
#include "devtools/QxDevPanelViews.h"
#include "devtools/QxDevTools.h"
#include "overlay/geo/QxGeoList.h"
#include "renderer/QxRenderSystem.h"
#include "signal/event/QxEventDispatcher.h"

namespace qxtest::devwidgets {

// The time object reads the counter through this, which is why the clock cannot be copied and the
// counter is declared ahead of it.
ManualClock::ManualClock() : m_time([this] { return m_nowUs; }) {
  QxSetFrameworkTime(&m_time);
  // The first pass only takes its measuring point.
  m_time.Update();
}

// Uninstalls the clock so that the framework keeps no pointer to a destroyed member.
ManualClock::~ManualClock() { QxSetFrameworkTime(nullptr); }

void ManualClock::Step(uint64_t milliseconds) {
  // One pass per millisecond gives each due time its own pass: Step(100) updates 100 times instead
  // of jumping once over several repeats.
  for (uint64_t i = 0; i < milliseconds; ++i) {
    m_nowUs += 1000;
    m_time.Update();
  }
}

bool RecordingHandler::HandleEvent(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent* event) {
  // Storing a clone keeps the record readable whatever becomes of the event after this call.
  events.push_back(event->Clone());
  return true;
}

// The pointers refer into events and are valid only until that list is cleared or the handler
// dies.
std::vector<const CQXActionEvent*> RecordingHandler::ActionEvents() const {
  std::vector<const CQXActionEvent*> actions;
  for (const std::unique_ptr<CQXEvent>& event : events) {
    if (const auto* action = dynamic_cast<const CQXActionEvent*>(event.get())) {
      actions.push_back(action);
    }
  }
  return actions;
}

class WidgetPanelFixture::TestApp : public CQXApp {
 public:
  bool UserInit() override { return true; }
  bool UserStart() override { return true; }
};

void WidgetPanelFixture::SetUp() {
  CQXRenderSystem::SetNullRenderer(true);
  app = std::make_unique<TestApp>();
  app->SetTools(std::make_unique<CQXDevTools>());
  app->SetSurfaceSize(1280, 720, 120, 120);
  app->SetSurface(&surface);
  // A failure here ends SetUp with panel still null; the test body is then skipped, but TearDown
  // runs.
  ASSERT_TRUE(app->Init());
  app->SetRenderingThrottled(false);
  // Every frame then moves the engine clock by exactly one 15 ms step.
  QxGetFrameworkTime().SetFixedTimeStep(15000);
  panel = std::make_unique<CQXDevPanel>(app->GetSceneManager(), app.get());
}

void WidgetPanelFixture::TearDown() {
  // The panel was built on the application and its scene manager, so it has to go first.
  panel.reset();
  app.reset();
  CQXRenderSystem::SetNullRenderer(false);
}

void WidgetPanelFixture::Frame() { app->Update(false, true); }

void WidgetPanelFixture::Run(uint64_t milliseconds) {
  // Rounds up to whole frames: Run(600) makes 40, Run(1000) makes 67, which is 1005 ms.
  for (uint64_t elapsed = 0; elapsed < milliseconds; elapsed += 15) {
    Frame();
  }
}

void WidgetPanelFixture::OpenAndClosePanel() {
  panel->Open();
  panel->Close();
  Run(600);
}

void WidgetPanelFixture::Listen() { CQXEventDispatcher::GetDefaultDispatcher()->AddEventHandler(&handler); }

std::vector<std::string> ItemTitles(CQXDevWidget& widget) {
  std::vector<std::string> titles;
  for (const auto& item : widget.GetConfigurationItems()) titles.emplace_back(item.title.GetCString());
  return titles;
}

std::vector<std::string> SubPanelTitles(const CQXDevPanel& panel) {
  std::vector<std::string> titles;
  // Without a sub-panel list the result is empty, the same as for a list without item rows.
  if (!panel.GetConfigurationList()) return titles;
  for (const auto& child : panel.GetConfigurationList()->GetChildren()) {
    // The header row is no item row.
    if (auto row = std::dynamic_pointer_cast<CQXDevPanelItemView>(child)) {
      titles.emplace_back(row->GetItemButton()->title.GetCString());
    }
  }
  return titles;
}

CQXKeyEvent MakeKey(CQXEvent::Type type, CQXKeyEvent::KeyCode code) {
  CQXKeyEvent event(type);
  event.m_eKeyCode = code;
  return event;
}

}  // namespace qxtest::devwidgets
