/*
 * Keeps a table of entries, each with a title, a description, an optional state test and an
 * action, and turns it into the rows of the configuration sub-panel. The constructor fills the
 * table, GetConfigurationItems builds one row per entry and OnConfigurationItemClicked looks the
 * entry up by row index, so rows and table must keep the same order. On and off are asked of the
 * profiler when needed and not stored here.
 */
#include "devtools/widgets/QxProfilerWidget.h"

#include <string>

#include "app/QxApp.h"
#include "devtools/QxDevPanel.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/diagnostics/QxProfileData.h"
#include "foundation/value/QxDateTime.h"

QX_RTTI_REGISTER(CQXProfilerWidget);

CQXProfilerWidget::CQXProfilerWidget()
    : CQXDevWidget(CQXString("Profiling"), CQXString("Profiling debugging tools.")),
      m_entries(std::make_unique<std::vector<Entry>>()) {
  SetState(Neutral);
  SetConfigurable(true);
  const std::string port = std::to_string(CQXEasyProfiler::kListenPort);
  m_entries->push_back({CQXString("Profiler Server"),
                        CQXString(("Starts profiler server on port " + port + ".").c_str()),
                        &CQXEasyProfiler::IsListening, [](bool on) {
                          if (on) {
                            CQXEasyProfiler::StartListening();
                          } else {
                            CQXEasyProfiler::StopListening();
                          }
                        }});
  m_entries->push_back({CQXString("Capture Data"), CQXString("Captures profiling data into memory."),
                        &CQXEasyProfiler::IsCapturing, [](bool on) {
                          if (on) {
                            CQXEasyProfiler::StartCapture();
                          } else {
                            CQXEasyProfiler::StopCapture();
                          }
                        }});
  // A null state test leaves the title without a suffix. The lambda ignores its argument and
  // captures this, so the entry must not outlive the widget.
  m_entries->push_back({CQXString("Write Capture to File"), CQXString("Writes to a .prof file in the data folder."),
                        nullptr, [this](bool) { WriteCaptureToFile(); }});
}

CQXProfilerWidget::~CQXProfilerWidget() = default;

void CQXProfilerWidget::OnClicked() { OpenConfiguration(); }

std::vector<CQXDevWidget::ConfigurationItem> CQXProfilerWidget::GetConfigurationItems() {
  std::vector<ConfigurationItem> items;
  items.reserve(m_entries->size());
  for (const Entry& entry : *m_entries) {
    ConfigurationItem item{entry.title, entry.description};
    if (entry.isOn) item.title.Append(entry.isOn() ? " [On]" : " [Off]");
    items.push_back(std::move(item));
  }
  return items;
}

void CQXProfilerWidget::OnConfigurationItemClicked(uint32_t index) {
  if (index >= m_entries->size()) return;
  const Entry& entry = (*m_entries)[index];
  const bool value = entry.isOn ? !entry.isOn() : true;
  if (entry.action) entry.action(value);
  // Comes after the action, because rebuilding the rows calls the state tests again and has to see
  // the new state.
  if (CQXDevPanel* panel = GetPanel()) panel->ConfigureWidget(this);
}

void CQXProfilerWidget::WriteCaptureToFile() {
  if (!CQXEasyProfiler::IsCapturing()) {
    QX_LOG("CQXProfilerWidget", CQXLogSeverity::Error,
           "Cannot write profiling data to file unless a data capture is currently in progress.");
    return;
  }
  CQXDevPanel* panel = GetPanel();
  CQXApp* app = panel != nullptr ? panel->GetApp() : nullptr;
  // Without a panel or an application the path holds just the file name and is therefore relative.
  // No separator is added, so the data path must end with its own.
  CQXString path = app != nullptr ? app->GetDataPath() : CQXString();
  path.Append("capture_");
  // The time uses hyphens because Windows forbids colons in file names: 14:07:09 gives
  // "_14-07-09.prof". Two writes within one second get the same name.
  path.Append(CQXDateTime().Format(CQXString("%Y-%m-%d_%H-%M-%S")));
  path.Append(".prof");
  // The profiler's own line about it is a warning, below what the program shows by default.
  if (CQXEasyProfiler::DumpToFile(path) == 0) {
    QX_LOG("CQXProfilerWidget", CQXLogSeverity::Error, "Could not write the profiling capture to %s.",
           path.GetCString());
  }
}
