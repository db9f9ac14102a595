/*
 * Measures frames and plots them in a band along the bottom of the screen. Update stamps the time
 * of the frame while the widget is on; Draw then turns that stamp and the application's last pass
 * durations into a sample in a fixed ring, and draws the ring from newest to oldest, right to
 * left. Update has to come before Draw in a frame, because a sample's frame time is the distance
 * between two stamps. The configuration items change the graph mode, the vertical scale or the
 * merging of columns, and clear the legend stamp so that the next drawing rebuilds its texts.
 */
#include "devtools/widgets/QxFPSWidget.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <iterator>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "devtools/QxDevPanel.h"
#include "foundation/diagnostics/QxProfileData.h"
#include "foundation/system/QxMonotonicTime.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxSurface.h"
#include "overlay/QxGeometryBatch.h"

namespace {

// The graph band: 200 pixels at the bottom of the screen, the plot 170 high above a baseline 25
// pixels from the bottom, between the axis at x = 56 and 60 pixels from the right edge.
constexpr float kBandHeight = 200.0f;
constexpr float kGraphHeight = 170.0f;
constexpr float kBaselineOffset = 25.0f;
constexpr float kGraphTopOffset = 195.0f;
constexpr float kAxisX = 56.0f;
// One pixel left of the axis, because columns and points are drawn at left + 1; kRightOffset is
// one above 60 for the same reason.
constexpr float kLeftLimit = 55.0f;
constexpr float kRightOffset = 61.0f;
constexpr float kAxisRightMargin = 116.0f;
// 70 frames per second fill the plot in the rate graphs.
constexpr float kPixelsPerFPS = 2.4285715f;
// One pixel per 16.67 ms of frame.
constexpr float kPixelsPerMicrosecond = 0.00006f;
constexpr uint32_t kMergedWidth = 10;
constexpr uint64_t kLegendRefreshUs = 1000000;
// Above this scale the fastest grid levels would crowd the bottom of the plot.
constexpr uint32_t kCoarseScale = 200000;

// Frame rates for both kinds of graph: a time graph places the 60 line at 1000000 / 60 = 16667
// microseconds.
constexpr float kGridLevels[] = {120.0f, 60.0f, 30.0f, 15.0f, 7.5f, 3.75f};

const CQXColor kBackground(0.0f, 0.0f, 0.0f, 0.75f);
const CQXColor kGrid(0.5f, 0.5f, 0.5f, 0.75f);
const CQXColor kAxes(1.0f, 1.0f, 1.0f, 0.75f);
const CQXColor kUpdate(1.0f, 0.5f, 0.0f, 0.75f);
const CQXColor kDraw(0.5f, 0.5f, 1.0f, 0.75f);
const CQXColor kSwap(0.5f, 0.0f, 0.5f, 0.75f);
const CQXColor kTools(0.5f, 0.5f, 0.5f, 0.75f);
const CQXColor kLine(1.0f, 1.0f, 0.0f, 0.75f);

struct ConfigItem {
  const char* title;
  const char* description;
};

constexpr ConfigItem kItems[] = {
    {"FPS (average)", "Shows FPS (moving average)"},
    {"FPS (raw)", "Shows FPS"},
    {"Frame time", "Shows frame times"},
    {"All times", "Shows update, draw and swap times"},
    {"Update/draw times", "Shows update and draw times"},
    {"Show up to 267ms", "Shows FPS down to 4 fps ('time' graphs only)"},
    {"Show up to 67ms", "Shows FPS down to 15 fps ('time' graphs only)"},
    {"Show up to 17ms", "Shows FPS down to 60 fps ('time' graphs only)"},
    {"Reduce Frequency", "Reduces the drawing frequency of the widget"},
    {"All + panel time", "Shows update, draw, swap and dev panel times"},
};
// Graph mode set by the first five items and the last one.
constexpr int32_t kItemModes[] = {CQXFPSWidget::AverageFPS, CQXFPSWidget::RawFPS, CQXFPSWidget::FrameTime,
                                  CQXFPSWidget::AllTimes, CQXFPSWidget::UpdateDrawTimes};
// Microseconds that fill the plot height. Each is 5% above the frame time its item names, so that
// grid line stays inside the plot: 66667 * 170 / 70000 = 162 of 170 pixels.
constexpr uint32_t kItemScales[] = {280000, 70000, 17500};
constexpr uint32_t kFirstScaleItem = 5;
constexpr uint32_t kReduceFrequencyItem = 8;
constexpr uint32_t kPanelTimeItem = 9;

const char kActiveMarker[] = " [ACTIVE]";

bool IsRateMode(int32_t mode) { return mode == CQXFPSWidget::RawFPS || mode == CQXFPSWidget::AverageFPS; }
bool IsBarMode(int32_t mode) {
  return mode == CQXFPSWidget::AllTimes || mode == CQXFPSWidget::UpdateDrawTimes ||
         mode == CQXFPSWidget::AllPlusPanelTime;
}

// Frames per second of a frame time; 0 while there is no time to divide by.
float Rate(float frameUs) { return frameUs >= FLT_EPSILON ? 1000000.0f / frameUs : 0.0f; }

// One legend item: the pixel font's small square (glyph 254) in the series colour, the rest white.
CQXString TimeLegend(const char* label, float microseconds) {
  char text[64];
  std::snprintf(text, sizeof(text), "\xFE ^999%s (%6.1f ms)   ", label, microseconds * 0.001f);
  return CQXString(text);
}

CQXString RateLegend(const char* label, float rate) {
  char text[64];
  std::snprintf(text, sizeof(text), "\xFE ^999%s (%5.1f)   ", label, rate);
  return CQXString(text);
}

CQXString GridTimeLabel(float level) {
  char text[32];
  char padded[32];
  // Short labels are padded to five characters so that they end level with the longer ones: 60
  // gives "17ms", printed as " 17ms", while 7.5 gives "133ms" as it is.
  const int length = std::snprintf(text, sizeof(text), "%ldms", std::lround(1000.0f / level));
  if (length == 3 || length == 4) {
    std::snprintf(padded, sizeof(padded), "%5s", text);
    return CQXString(padded);
  }
  return CQXString(text);
}

CQXString GridRateLabel(float level) {
  char text[32];
  std::snprintf(text, sizeof(text), "%ldfps", std::lround(level));
  return CQXString(text);
}

}  // namespace

QX_RTTI_REGISTER(CQXFPSWidget);

CQXFPSWidget::CQXFPSWidget()
    : CQXDevWidget(CQXString("FPS Graph"), CQXString("A display of the performance over time.")) {
  SetState(Off);
  SetConfigurable(true);
}

CQXFPSWidget::~CQXFPSWidget() = default;

void CQXFPSWidget::OnClicked() {
  if (GetState() == On) {
    SetState(Off);
    return;
  }
  SetState(On);
  // New entries are zeroed, and DrawGraph skips samples whose frame time is zero, so a ring that
  // is not yet full shows just its filled part. A later switch-on finds the size unchanged and
  // keeps the contents.
  m_samples.resize(kSampleCount);
}

std::vector<CQXDevWidget::ConfigurationItem> CQXFPSWidget::GetConfigurationItems() {
  std::vector<ConfigurationItem> items;
  items.reserve(std::size(kItems));
  for (uint32_t index = 0; index < std::size(kItems); ++index) {
    ConfigurationItem item{CQXString(kItems[index].title), CQXString(kItems[index].description)};
    bool active = false;
    // Items 0 to 4 stand for a mode, 5 to 7 for a scale and 8 for the merging; what remains is
    // item 9, the mode with the panel time. OnConfigurationItemClicked splits the index the same
    // way.
    if (index < std::size(kItemModes)) {
      active = m_graphMode == kItemModes[index];
    } else if (index < kReduceFrequencyItem) {
      active = m_verticalScale == kItemScales[index - kFirstScaleItem];
    } else if (index == kReduceFrequencyItem) {
      active = m_reduceFrequency;
    } else {
      active = m_graphMode == AllPlusPanelTime;
    }
    if (active) item.title.Append(kActiveMarker);
    items.push_back(std::move(item));
  }
  return items;
}

void CQXFPSWidget::OnConfigurationItemClicked(uint32_t index) {
  if (GetState() == Off) {
    NotifyClicked();
  }
  if (index < std::size(kItemModes)) {
    m_graphMode = kItemModes[index];
  } else if (index >= kFirstScaleItem && index < kReduceFrequencyItem) {
    m_verticalScale = kItemScales[index - kFirstScaleItem];
  } else if (index == kReduceFrequencyItem) {
    m_reduceFrequency = !m_reduceFrequency;
  } else if (index == kPanelTimeItem) {
    m_graphMode = AllPlusPanelTime;
  }
  // Zero makes DrawGraph rebuild the legend at once; otherwise m_valueLegend could show the
  // previous mode's text for up to a second.
  m_legendRefreshStamp = 0;
  if (CQXDevPanel* panel = GetPanel()) {
    panel->ConfigureWidget(this);
  }
}

bool CQXFPSWidget::Update(bool* /*stop*/) {
  if (GetState() != On) {
    return false;
  }
  StampFrame(QxGetMonotonicTimeUs());
  return true;
}

void CQXFPSWidget::StampFrame(uint64_t nowUs) { m_currentFrameStamp = nowUs; }

// Asks the panel for the application, or the context when the widget has no panel. Without an
// application the pass times stay zero, but the frame time is still measured, since it comes from
// the stamps alone.
void CQXFPSWidget::RecordSample() {
  CQXDevPanel* panel = GetPanel();
  const CQXApp* app = panel != nullptr ? panel->GetApp() : CQXAppContext::GetInstance()->GetApp();
  FrameTimings timings;
  if (app != nullptr) {
    timings.update = app->GetUpdateProfileData().GetLastDuration();
    timings.toolsUpdate = app->GetPreUpdateProfileData().GetLastDuration();
    timings.draw = app->GetDrawProfileData().GetLastDuration();
    timings.toolsDraw = app->GetOverlayDrawProfileData().GetLastDuration();
    timings.swap = app->GetSwapBuffersProfileData().GetLastDuration();
  }
  RecordSample(timings);
}

void CQXFPSWidget::RecordSample(const FrameTimings& timings) {
  if (m_samples.empty()) {
    return;
  }
  Sample& sample = m_samples[m_writeIndex];
  sample.tools = static_cast<float>(timings.toolsUpdate + timings.toolsDraw);
  sample.swap = static_cast<float>(timings.swap);
  sample.draw = static_cast<float>(timings.draw);
  // Subtracted as signed numbers: 3000 for the update and 3200 for the tools give -200, which
  // DrawGraph leaves out, where an unsigned difference would wrap to a huge value.
  sample.update = static_cast<float>(static_cast<int64_t>(timings.update) - static_cast<int64_t>(timings.toolsUpdate));
  // Without an earlier stamp there is no frame to measure: the first sample would otherwise span
  // the whole uptime of the clock.
  sample.frame =
      m_previousFrameStamp != 0
          ? static_cast<float>(static_cast<int64_t>(m_currentFrameStamp) - static_cast<int64_t>(m_previousFrameStamp))
          : 0.0f;
  // Moved on here and not in StampFrame, so a second drawing without a new stamp measures zero and
  // is left out of the graph.
  m_previousFrameStamp = m_currentFrameStamp;
  // Adding kSampleCount - 1 steps back one entry without an unsigned wrap: from index 0 it gives
  // 2731.
  const Sample& before = m_samples[(m_writeIndex + kSampleCount - 1) % kSampleCount];
  // The past loses half its weight at each step. In a new ring, frames of 16000 average to 8000,
  // 12000, 14000 and so on towards 16000.
  sample.average = (sample.frame + before.average) * 0.5f;
  m_writeIndex = (m_writeIndex + 1) % kSampleCount;
}

void CQXFPSWidget::Draw() {
  RecordSample();
  DrawGraph();
}

void CQXFPSWidget::RefreshLegendTexts(const Sample& newest) {
  m_updateLegend = TimeLegend("Update", newest.update);
  m_drawLegend = TimeLegend("Draw", newest.draw);
  m_swapLegend = TimeLegend("Swap", newest.swap);
  m_panelLegend = TimeLegend("Dev Panel", newest.tools);
  if (m_graphMode == FrameTime) {
    m_valueLegend = TimeLegend("Frame Time", newest.frame);
  } else if (m_graphMode == RawFPS) {
    m_valueLegend = RateLegend("Raw FPS", Rate(newest.frame));
  } else {
    m_valueLegend = RateLegend("FPS", Rate(newest.average));
  }
  m_legendRefreshStamp = m_currentFrameStamp;
}

void CQXFPSWidget::DrawGraph() {
  CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  if (surface == nullptr || m_samples.empty()) {
    return;
  }
  const float width = static_cast<float>(surface->GetWidth());
  const float height = static_cast<float>(surface->GetHeight());
  const float baseline = height - kBaselineOffset;
  const float graphTop = height - kGraphTopOffset;
  const bool rateMode = IsRateMode(m_graphMode);

  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  batch->Begin();
  const glm::vec4 band(0.0f, height - kBandHeight, width, kBandHeight);
  batch->PushClipRect(band);
  batch->AddRect(band, kBackground);

  const float scale = rateMode ? kPixelsPerFPS : kGraphHeight / static_cast<float>(m_verticalScale);

  for (const float level : kGridLevels) {
    if (rateMode && level < 10.0f) continue;
    if (level > 50.0f && m_verticalScale > kCoarseScale) continue;
    // The rate graphs plot the level itself, the time graphs its frame time. In the rate graphs 60
    // lies 146 pixels above the baseline, while 120 would lie 291 above it and is dropped by the
    // next check.
    const float y = baseline - scale * (rateMode ? level : 1000000.0f / level);
    if (y <= graphTop) continue;
    batch->AddRect(glm::vec4(kAxisX, y, width - kAxisRightMargin, 1.0f), kGrid);
    batch->DrawText(GridTimeLabel(level), glm::vec2(5.0f, y - 8.0f), 1.0f, kGrid);
    batch->DrawText(GridRateLabel(level), glm::vec2(width - 55.0f, y - 8.0f), 1.0f, kGrid);
  }

  uint32_t index = (m_writeIndex + kSampleCount - 1) % kSampleCount;
  if (m_reduceFrequency) {
    // Starts below the last multiple of ten that the write index has reached, so merged columns
    // hold still while new samples arrive: at 1237 the walk begins with sample 1229, and it does
    // so until the index reaches 1240.
    index = (m_writeIndex - m_writeIndex % kMergedWidth + kSampleCount - 1) % kSampleCount;
  }
  float right = width - kRightOffset;
  bool firstDrawn = true;
  uint32_t mergedWidth = 0;
  glm::vec2 previousPoint(0.0f);
  bool hasPreviousPoint = false;
  for (uint32_t step = 0; step < kSampleCount; ++step, index = (index + kSampleCount - 1) % kSampleCount) {
    const Sample& sample = m_samples[index];
    // Skips entries not yet written and samples without a measured frame. It also keeps zero out
    // of the division for the raw rate below.
    if (sample.frame < FLT_EPSILON) continue;
    // Time runs along the x axis too: a frame of 50 ms becomes 3 pixels wide, one of 16.67 ms a
    // single pixel.
    float w = std::round(sample.frame * kPixelsPerMicrosecond);
    if (m_reduceFrequency) {
      // The first sample is drawn at its own width. After it, widths add up until they reach ten
      // pixels, and the sample that gets there stands for the whole column; the ones in between
      // are dropped, not averaged.
      if (firstDrawn) {
        firstDrawn = false;
      } else {
        mergedWidth += static_cast<uint32_t>(w);
        if (mergedWidth < kMergedWidth) continue;
        w = static_cast<float>(mergedWidth);
        mergedWidth = 0;
      }
    }
    float left = right - w;
    // The column that crosses the axis is cut to end there, and the walk stops with it even if
    // older samples remain.
    const bool last = left < kLeftLimit;
    if (last) {
      left = kLeftLimit;
      w = right - left;
    }
    if (!IsBarMode(m_graphMode)) {
      float value = sample.frame;
      if (m_graphMode == RawFPS) value = 1000000.0f / sample.frame;
      if (m_graphMode == AverageFPS) value = Rate(sample.average);
      const glm::vec2 point(left + 1.0f, baseline - scale * value);
      if (hasPreviousPoint) {
        batch->DrawLine(previousPoint, point, kLine, 1.0f, 10.0f, CQXGeometryBatch::LineSolid,
                        CQXGeometryBatch::CapNone, CQXGeometryBatch::CapNone);
      }
      previousPoint = point;
      hasPreviousPoint = true;
    } else {
      struct Segment {
        float value;
        const CQXColor* color;
        bool shown;
      };
      // Stacked from the baseline up in this order; a part that is not shown leaves no gap, as the
      // ones above it move down.
      const Segment segments[] = {
          {sample.tools, &kTools, m_graphMode == AllPlusPanelTime},
          {sample.swap, &kSwap, m_graphMode != UpdateDrawTimes},
          {sample.draw, &kDraw, true},
          {sample.update, &kUpdate, true},
      };
      float bottom = baseline;
      for (const Segment& segment : segments) {
        if (!segment.shown) continue;
        const float h = scale * segment.value;
        // Half a pixel or less is not drawn and does not raise the stack; this also covers
        // negative update values.
        if (h <= 0.5f) continue;
        batch->AddRect(glm::vec4(left + 1.0f, bottom - h, w, h), *segment.color);
        bottom -= h;
      }
    }
    right = left;
    if (last) break;
  }

  batch->AddRect(glm::vec4(kAxisX, graphTop, 1.0f, kGraphHeight), kAxes);
  batch->AddRect(glm::vec4(kAxisX, baseline, width - kAxisRightMargin, 1.0f), kAxes);

  const Sample& newest = m_samples[(m_writeIndex + kSampleCount - 1) % kSampleCount];
  // The texts change after more than a second of frame stamps, so the figures stay readable while
  // the graph moves on.
  if (m_legendRefreshStamp == 0 || m_currentFrameStamp - m_legendRefreshStamp > kLegendRefreshUs) {
    RefreshLegendTexts(newest);
  }
  struct LegendItem {
    const CQXString* text;
    const CQXColor* color;
  };
  std::vector<LegendItem> legend;
  if (IsBarMode(m_graphMode)) {
    legend.push_back({&m_updateLegend, &kUpdate});
    legend.push_back({&m_drawLegend, &kDraw});
    if (m_graphMode != UpdateDrawTimes) legend.push_back({&m_swapLegend, &kSwap});
    if (m_graphMode == AllPlusPanelTime) legend.push_back({&m_panelLegend, &kTools});
  } else {
    legend.push_back({&m_valueLegend, &kLine});
  }
  float x = kAxisX;
  for (const LegendItem& item : legend) {
    const CQXGeometryBatch::TextExtent extent =
        batch->DrawText(*item.text, glm::vec2(x, height - 20.0f), 1.0f, *item.color, CQXGeometryBatch::EffectNone, 1);
    x += extent.width;
  }

  batch->PopClipRect();
  batch->End();
}
