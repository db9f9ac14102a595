#pragma once
// "Profiling": a menu in the configuration sub-panel that drives the process's profiler: its
// network listener, capturing into memory, and writing the capture to a ".prof" file in the
// application's data folder. The widget has no overlay and stays Neutral; the rows show the
// profiler's own state each time the sub-panel is built.
//
// Threads: the main thread only; the profiler's listener runs on the library's own thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "devtools/QxDevWidget.h"

class CQXProfilerWidget : public CQXDevWidget {
  QX_RTTI_SCRIPTABLE_CLASS(CQXProfilerWidget, QX_RTTI_NON_INSTANTIABLE, CQXDevWidget)

 public:
  struct Entry {
    CQXString title;
    CQXString description;
    // Empty for an entry without an on/off state.
    std::function<bool()> isOn;
    // Runs with the value the entry should take.
    std::function<void(bool)> action;
  };

  CQXProfilerWidget();
  ~CQXProfilerWidget() override;

  // Opens the sub-panel, as the row's configure button does.
  void OnClicked() override;
  // Runs the entry's action with the opposite of its state (true without one) and rebuilds the
  // sub-panel.
  void OnConfigurationItemClicked(uint32_t index) override;
  // One item per entry; " [On]" or " [Off]" follows the title of an entry with a state.
  std::vector<ConfigurationItem> GetConfigurationItems() override;

  // Writes the capture to "capture_<local date and time>.prof" in the data folder; logs an error
  // and writes nothing while no capture runs.
  void WriteCaptureToFile();

  const std::vector<Entry>& GetEntries() const { return *m_entries; }

 private:
  std::unique_ptr<std::vector<Entry>> m_entries;
};
