#pragma once
// "FPS Graph": while on, a scrolling graph along the bottom of the screen of the frame rate (raw or
// averaged), the frame time, or the update, draw, swap and developer-tool times stacked per frame,
// over a grid with a legend of the newest values. The configuration sub-panel picks the graph and
// the vertical scale of the time graphs.
//
// The samples live in a fixed ring, allocated at the first switch-on and kept while the widget
// lives, so switching off and on again resumes the graph where it stopped.
//
// Threads: the main thread only.

#include <cstdint>
#include <vector>

#include "devtools/QxDevWidget.h"

class CQXFPSWidget : public CQXDevWidget {
  QX_RTTI_SCRIPTABLE_CLASS(CQXFPSWidget, QX_RTTI_INSTANTIABLE, CQXDevWidget)

 public:
  enum GraphMode : int32_t {
    AllTimes = 0,
    UpdateDrawTimes = 1,
    FrameTime = 2,
    RawFPS = 3,
    AverageFPS = 4,
    AllPlusPanelTime = 5,
  };

  static constexpr uint32_t kSampleCount = 2732;

  // Microseconds of one frame.
  struct Sample {
    float tools = 0.0f;
    float swap = 0.0f;
    float draw = 0.0f;
    // The update pass without its tools part.
    float update = 0.0f;
    // Time between this frame's update and the previous one's.
    float frame = 0.0f;
    // Running average of the frame time.
    float average = 0.0f;
  };

  // The last durations of the application's timing records, microseconds.
  struct FrameTimings {
    uint64_t update = 0;
    uint64_t toolsUpdate = 0;
    uint64_t draw = 0;
    uint64_t toolsDraw = 0;
    uint64_t swap = 0;
  };

  CQXFPSWidget();
  ~CQXFPSWidget() override;

  void OnClicked() override;
  void OnConfigurationItemClicked(uint32_t index) override;
  // Records a sample from the application's timing records, then draws the graph.
  void Draw() override;
  // While On, stamps the frame and asks for a redraw.
  bool Update(bool* stop) override;
  std::vector<ConfigurationItem> GetConfigurationItems() override;

  // A sample from the current application's timing records (zero timings without one).
  void RecordSample();
  // A sample from these timings and the frame stamps.
  void RecordSample(const FrameTimings& timings);
  // Takes the monotonic time of this frame's update.
  void StampFrame(uint64_t nowUs);
  // The graph of the ring as it stands, in one geometry batch pass.
  void DrawGraph();

  const std::vector<Sample>& GetSamples() const { return m_samples; }
  uint32_t GetWriteIndex() const { return m_writeIndex; }
  int32_t GetGraphMode() const { return m_graphMode; }
  uint32_t GetVerticalScale() const { return m_verticalScale; }
  bool GetReduceFrequency() const { return m_reduceFrequency; }

 private:
  void RefreshLegendTexts(const Sample& newest);

  std::vector<Sample> m_samples;
  uint32_t m_writeIndex = 0;
  uint64_t m_previousFrameStamp = 0;
  uint64_t m_currentFrameStamp = 0;
  uint64_t m_legendRefreshStamp = 0;
  CQXString m_updateLegend;
  CQXString m_drawLegend;
  CQXString m_swapLegend;
  CQXString m_valueLegend;
  CQXString m_panelLegend;
  int32_t m_graphMode = AverageFPS;
  uint32_t m_verticalScale = 70000;
  bool m_reduceFrequency = false;
};
