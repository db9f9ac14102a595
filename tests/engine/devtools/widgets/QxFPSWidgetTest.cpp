#include "devtools/widgets/QxFPSWidget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../../overlay/QxGeometryBatchTestSupport.h"
#include "QxDevWidgetTestSupport.h"
#include "foundation/object/QxRuntimeTypeInfo.h"

namespace {

using qxtest::devwidgets::ItemTitles;

// Indexes of the titles that carry the marker.
std::vector<int> Marked(CQXDevWidget& widget) {
  std::vector<int> marked;
  const auto titles = ItemTitles(widget);
  for (size_t i = 0; i < titles.size(); ++i)
    if (titles[i].find(" [ACTIVE]") != std::string::npos) marked.push_back(static_cast<int>(i));
  return marked;
}

TEST(FpsGraphWidget, AFreshWidgetIsOffWithTheAverageRateAndTheMiddleScale) {
  CQXFPSWidget widget;
  EXPECT_EQ(widget.GetTitle(), CQXString("FPS Graph"));
  EXPECT_EQ(widget.GetDescription(), CQXString("A display of the performance over time."));
  EXPECT_EQ(widget.GetState(), CQXDevWidget::Off);
  EXPECT_TRUE(widget.IsConfigurable());
  EXPECT_TRUE(widget.GetSamples().empty());
  EXPECT_EQ(ItemTitles(widget),
            (std::vector<std::string>{"FPS (average) [ACTIVE]", "FPS (raw)", "Frame time", "All times",
                                      "Update/draw times", "Show up to 267ms", "Show up to 67ms [ACTIVE]",
                                      "Show up to 17ms", "Reduce Frequency", "All + panel time"}));
  const auto items = widget.GetConfigurationItems();
  EXPECT_EQ(items[5].description, CQXString("Shows FPS down to 4 fps ('time' graphs only)"));
  EXPECT_EQ(items[8].description, CQXString("Reduces the drawing frequency of the widget"));
  EXPECT_EQ(items[9].description, CQXString("Shows update, draw, swap and dev panel times"));
  auto created = QxCreateByName<CQXDevWidget>(CQXString("CQXFPSWidget"));
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->GetTitle(), CQXString("FPS Graph"));
}

TEST(FpsGraphWidget, EachItemSetsItsModeOrScaleAndMovesTheMarker) {
  struct Case {
    uint32_t item;
    int32_t mode;
    uint32_t scale;
    bool reduce;
    std::vector<int> marked;
  };
  // Applied in order on one widget: each case starts where the previous one left off.
  const Case cases[] = {
      {1, CQXFPSWidget::RawFPS, 70000, false, {1, 6}},
      {2, CQXFPSWidget::FrameTime, 70000, false, {2, 6}},
      {5, CQXFPSWidget::FrameTime, 280000, false, {2, 5}},
      {3, CQXFPSWidget::AllTimes, 280000, false, {3, 5}},
      {7, CQXFPSWidget::AllTimes, 17500, false, {3, 7}},
      {8, CQXFPSWidget::AllTimes, 17500, true, {3, 7, 8}},
      {4, CQXFPSWidget::UpdateDrawTimes, 17500, true, {4, 7, 8}},
      {9, CQXFPSWidget::AllPlusPanelTime, 17500, true, {7, 8, 9}},
      {8, CQXFPSWidget::AllPlusPanelTime, 17500, false, {7, 9}},
      {6, CQXFPSWidget::AllPlusPanelTime, 70000, false, {6, 9}},
      {10, CQXFPSWidget::AllPlusPanelTime, 70000, false, {6, 9}},
      {0, CQXFPSWidget::AverageFPS, 70000, false, {0, 6}},
  };
  CQXFPSWidget widget;
  widget.OnClicked();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    widget.OnConfigurationItemClicked(c.item);
    EXPECT_EQ(widget.GetGraphMode(), c.mode);
    EXPECT_EQ(widget.GetVerticalScale(), c.scale);
    EXPECT_EQ(widget.GetReduceFrequency(), c.reduce);
    EXPECT_EQ(Marked(widget), c.marked);
    EXPECT_EQ(widget.GetState(), CQXDevWidget::On);
  }
}

TEST(FpsGraphWidget, SwitchingOnGivesAZeroRingThatSurvivesSwitchingOff) {
  CQXFPSWidget widget;
  bool stop = false;
  EXPECT_FALSE(widget.Update(&stop));
  widget.OnClicked();
  ASSERT_EQ(widget.GetSamples().size(), CQXFPSWidget::kSampleCount);
  for (const auto& sample : widget.GetSamples()) {
    ASSERT_EQ(sample.frame, 0.0f);
    ASSERT_EQ(sample.average, 0.0f);
  }
  EXPECT_TRUE(widget.Update(&stop));
  EXPECT_FALSE(stop);
  widget.StampFrame(5000000);
  widget.RecordSample(CQXFPSWidget::FrameTimings{});
  widget.StampFrame(5020000);
  widget.RecordSample(CQXFPSWidget::FrameTimings{});
  widget.OnClicked();
  EXPECT_EQ(widget.GetState(), CQXDevWidget::Off);
  EXPECT_FALSE(widget.Update(&stop));
  widget.OnClicked();
  EXPECT_EQ(widget.GetWriteIndex(), 2u);
  EXPECT_EQ(widget.GetSamples()[1].frame, 20000.0f);
}

TEST(FpsGraphWidget, ASampleSplitsTheToolsTimeOffAndAveragesTheFrameTime) {
  CQXFPSWidget widget;
  widget.OnClicked();
  CQXFPSWidget::FrameTimings timings;
  timings.update = 9000;
  timings.toolsUpdate = 1500;
  timings.draw = 6000;
  timings.toolsDraw = 700;
  timings.swap = 2500;
  // The first stamp has nothing before it to measure against.
  widget.StampFrame(1000000);
  widget.RecordSample(timings);
  const auto& first = widget.GetSamples()[0];
  EXPECT_EQ(first.frame, 0.0f);
  EXPECT_EQ(first.tools, 2200.0f);
  EXPECT_EQ(first.update, 7500.0f);
  EXPECT_EQ(first.draw, 6000.0f);
  EXPECT_EQ(first.swap, 2500.0f);
  const uint64_t stamps[] = {1020000, 1030000, 1070000};
  const float averages[] = {10000.0f, 10000.0f, 25000.0f};
  for (int i = 0; i < 3; ++i) {
    widget.StampFrame(stamps[i]);
    widget.RecordSample(timings);
    EXPECT_EQ(widget.GetSamples()[i + 1].average, averages[i]) << i;
  }
  // The ring wraps, and the average runs on across the seam.
  for (uint32_t i = 4; i < CQXFPSWidget::kSampleCount; ++i) widget.RecordSample(timings);
  EXPECT_EQ(widget.GetWriteIndex(), 0u);
  widget.StampFrame(1090000);
  widget.RecordSample(timings);
  EXPECT_EQ(widget.GetWriteIndex(), 1u);
  EXPECT_EQ(widget.GetSamples()[0].frame, 20000.0f);
  EXPECT_EQ(widget.GetSamples()[0].average, 10000.0f);
}

class FpsGraphWidgetPanel : public qxtest::devwidgets::WidgetPanelFixture {};

TEST_F(FpsGraphWidgetPanel, AScaleClickedWhileOffSwitchesOnThroughThePanelAndIsMarked) {
  auto owned = std::make_unique<CQXFPSWidget>();
  CQXFPSWidget* widget = owned.get();
  panel->AddWidget(std::move(owned), true);
  panel->Open();
  panel->OnWidgetConfigureClicked(static_cast<int32_t>(widget->GetIndex()));
  panel->OnConfigurationItemClicked(widget->GetIndex(), 7);
  EXPECT_EQ(widget->GetState(), CQXDevWidget::On);
  EXPECT_EQ(widget->GetSamples().size(), CQXFPSWidget::kSampleCount);
  EXPECT_EQ(ItemTitles(*widget)[7], "Show up to 17ms [ACTIVE]");
  EXPECT_EQ(panel->GetConfiguringWidget(), widget);
  EXPECT_TRUE(panel->IsSubPanelOpen());
  // Driven by the panel, it stamps every update and samples every draw.
  panel->Close();
  for (int i = 0; i < 20; ++i) {
    bool stop = false;
    EXPECT_TRUE(panel->Update(&stop));
    panel->Draw();
  }
  ASSERT_EQ(widget->GetWriteIndex(), 20u);
  EXPECT_EQ(widget->GetSamples()[0].frame, 0.0f);
  for (int i = 1; i < 20; ++i) EXPECT_GT(widget->GetSamples()[i].frame, 0.0f) << i;
}

TEST_F(FpsGraphWidgetPanel, TheDefaultListHoldsTheBuiltWidgetsInTheirOrder) {
  panel->AddDefaultWidgets();
  std::vector<std::string> titles;
  for (CQXDevWidget* widget : panel->GetWidgets()) titles.emplace_back(widget->GetTitle().GetCString());
  EXPECT_EQ(titles, (std::vector<std::string>{"Toggle HUD", "User Signal Hook", "Scene Tree Inspector", "Assets Viewer",
                                              "Virtual Mouse", "Scene Tree Viewer", "Log Console", "View Outlines",
                                              "Magnets Debugger", "View Overdraw", "Focus Debugger", "Time Dilation",
                                              "FPS Graph", "Profiling", "Renderer Tools", "Device Information",
                                              "File Explorer", "Player Details"}));
}

// The graph drawn on a headless GL context from samples fed by hand.
class FpsGraphWidgetGL : public qxtest::GeometryBatchGLTest {
 protected:
  FpsGraphWidgetGL() {
    m_surfaceWidth = kWidth;
    m_surfaceHeight = kHeight;
  }

  struct Rgb {
    int r, g, b;
  };

  // Steady frames of that length with those timings (every tallEvery-th frame's update doubled
  // when set), then the graph over a black screen.
  std::vector<uint8_t> Draw(CQXFPSWidget& widget, uint64_t frameUs, const CQXFPSWidget::FrameTimings& timings,
                            const char* png, int tallEvery = 0) {
    uint64_t stamp = 1000000;
    for (int i = 0; i < 1000; ++i) {
      widget.StampFrame(stamp += frameUs);
      CQXFPSWidget::FrameTimings frame = timings;
      if (tallEvery != 0 && i % tallEvery == 0) frame.update *= 2;
      widget.RecordSample(frame);
    }
    PushFrame(CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
    widget.DrawGraph();
    PopFrame();
    EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath(png)));
    return m_gl->ReadPixels();
  }
  static Rgb At(const std::vector<uint8_t>& pixels, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }
  static bool Near(const Rgb& a, const Rgb& b) {
    return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
  }
  // Rows of column x, in the plot, whose pixel is that colour.
  static std::vector<int> RowsOf(const std::vector<uint8_t>& pixels, int x, const Rgb& colour) {
    std::vector<int> rows;
    for (int y = kHeight - 195; y < kHeight - 25; ++y)
      if (Near(At(pixels, x, y), colour)) rows.push_back(y);
    return rows;
  }

  static constexpr int kWidth = 640;
  static constexpr int kHeight = 260;
};

TEST_F(FpsGraphWidgetGL, TheRawRateAtSixtyFramesRunsOnTheSixtyLineOfItsGrid) {
  CQXFPSWidget widget;
  widget.OnClicked();
  widget.OnConfigurationItemClicked(1);
  const std::vector<uint8_t> pixels = Draw(widget, 16667, {}, "devtools_fps_graph_raw.png");
  // Above the band the screen is untouched; the band is black at 0.75.
  EXPECT_TRUE(Near(At(pixels, 300, 20), {0, 0, 0}));
  // Baseline 235: the grid at 60 (y 89.3), 30 (162.1) and 15 fps (198.6); 120 lies above the plot
  // and the slower levels are left out of the rate graphs.
  const Rgb grey{96, 96, 96};
  EXPECT_EQ(RowsOf(pixels, 100, grey), (std::vector<int>{89, 162, 199}));
  // The line runs just under the 60 line, yellow, from one pixel right of the axis to x = 580.
  const Rgb yellow{191, 191, 0};
  for (int x : {60, 300, 578}) EXPECT_FALSE(RowsOf(pixels, x, yellow).empty()) << x;
  EXPECT_TRUE(RowsOf(pixels, 590, yellow).empty());
  // The axes are white at 0.75.
  EXPECT_TRUE(Near(At(pixels, 56, 150), {191, 191, 191}));
  EXPECT_TRUE(Near(At(pixels, 300, 235), {191, 191, 191}));
}

TEST_F(FpsGraphWidgetGL, TheTimeBarsStackSwapDrawAndUpdateFromTheBaseline) {
  CQXFPSWidget widget;
  widget.OnClicked();
  widget.OnConfigurationItemClicked(3);
  CQXFPSWidget::FrameTimings timings;
  // At 70 ms for 170 pixels: swap 4.9, draw 14.6, update 19.4 pixels.
  timings.swap = 2000;
  timings.draw = 6000;
  timings.update = 9000;
  timings.toolsUpdate = 1000;
  const std::vector<uint8_t> pixels = Draw(widget, 33333, timings, "devtools_fps_graph_times.png");
  // Two pixels per frame; every column of a bar is filled, the bars abut.
  for (int x : {100, 301, 302, 500}) {
    SCOPED_TRACE(x);
    EXPECT_TRUE(Near(At(pixels, x, 232), {96, 0, 96}));
    EXPECT_TRUE(Near(At(pixels, x, 222), {96, 96, 191}));
    EXPECT_TRUE(Near(At(pixels, x, 205), {191, 96, 0}));
    EXPECT_TRUE(Near(At(pixels, x, 190), {0, 0, 0}));
  }
  // 15 fps lies at 66.7 ms, 30 fps at 33.3 ms, 60 fps at 16.7 ms of the 70 ms scale; the 120 fps
  // line at 8.3 ms is hidden behind the bars.
  EXPECT_EQ(RowsOf(pixels, 560, {96, 96, 96}), (std::vector<int>{73, 154, 195}));
}

TEST_F(FpsGraphWidgetGL, FrameWidthsFollowTheFrameTimeAndReducedFrequencyMergesTenPixels) {
  struct Case {
    uint64_t frameUs;
    bool reduce;
    // Changes between a short and a tall bar along a row that only the tall bars reach.
    int minChanges;
    int maxChanges;
    const char* png;
  };
  const Case cases[] = {
      // One pixel per frame: a tall column every third column.
      {16667, false, 330, 360, "devtools_fps_graph_alternate.png"},
      // Two pixels per frame: tall bars two columns wide every six.
      {33333, false, 165, 180, "devtools_fps_graph_alternate_wide.png"},
      // Merged into ten-pixel bars, each showing every tenth sample: a tall one every three bars.
      {16667, true, 30, 40, "devtools_fps_graph_reduced.png"},
      // Frames of 8 ms round to no width: nothing is drawn.
      {8000, false, 0, 0, "devtools_fps_graph_fast.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.png);
    CQXFPSWidget widget;
    widget.OnClicked();
    widget.OnConfigurationItemClicked(4);
    if (c.reduce) widget.OnConfigurationItemClicked(8);
    CQXFPSWidget::FrameTimings timings;
    // 12.1 and 24.3 pixels high.
    timings.update = 5000;
    const std::vector<uint8_t> pixels = Draw(widget, c.frameUs, timings, c.png, 3);
    const Rgb orange{191, 96, 0};
    int changes = 0;
    for (int x = 58; x < 578; ++x) changes += Near(At(pixels, x, 217), orange) != Near(At(pixels, x + 1, 217), orange);
    EXPECT_GE(changes, c.minChanges);
    EXPECT_LE(changes, c.maxChanges);
    // Nothing is drawn left of the axis.
    EXPECT_TRUE(Near(At(pixels, 54, 230), {0, 0, 0}));
  }
}

}  // namespace
