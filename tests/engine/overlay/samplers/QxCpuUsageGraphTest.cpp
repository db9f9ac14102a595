// The per-CPU usage graph drawn through the geometry batch on a headless GL context and read
// back: one wide bar of the average with grey separators before per-CPU figures exist, then a bar
// per CPU coloured by its usage. The frame is written to a PNG to look at.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "../QxGeometryBatchTestSupport.h"
#include "QxRgb.h"
#include "QxSamplersTestSupport.h"
#include "overlay/QxGeometryBatch.h"
#include "overlay/hud/QxHud.h"
#include "overlay/samplers/QxMemorySectionGroup.h"
#include "overlay/samplers/QxProcessorSectionGroup.h"

namespace {

using qxtest::Rgb;

class CpuUsageGraphGL : public qxtest::GeometryBatchGLTest {
 protected:
  CpuUsageGraphGL() {
    m_surfaceWidth = 64;
    m_surfaceHeight = 40;
  }

  CQXPerCPUUsageGraph* Graph(CQXProcessorSectionGroup& group) {
    for (const auto& entry : group.GetEntries())
      if (auto* graph = dynamic_cast<CQXPerCPUUsageGraph*>(entry.section.get())) return graph;
    return nullptr;
  }

  Rgb At(const std::vector<uint8_t>& rgba, int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * m_surfaceWidth + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }

  qxtest::FakeProc m_proc;
};

// What the graph draws: over the cleared frame, its outline and separators, and bars coloured by
// usage.
constexpr Rgb kBackground{0, 0, 0};
constexpr Rgb kOutline{255, 255, 255};
constexpr Rgb kSeparator{128, 128, 128};
constexpr Rgb kLowUsage{0, 255, 0};
constexpr Rgb kMiddleUsage{255, 255, 0};
constexpr Rgb kHighUsage{255, 0, 0};

TEST_F(CpuUsageGraphGL, OneAverageBarUntilPerCPUFiguresThenABarPerCPU) {
  CQXProcessorSectionGroup group({HudSection::PerCPUUsageGraphSection}, [this] { return m_proc.Bridge(); });
  CQXPerCPUUsageGraph* graph = Graph(group);
  ASSERT_NE(graph, nullptr);

  // Half of all ticks idle so far: 2.0 of 4 CPUs, a green half-height bar over all four cells.
  m_proc.WriteStat({1000, 1000}, {{250, 250}, {250, 250}, {250, 250}, {250, 250}});
  group.Refresh();
  CQXGeometryBatch& batch = *CQXGeometryBatch::GetInstance();
  ASSERT_TRUE(batch.IsEnabled());
  PushFrame(CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
  batch.Begin();
  graph->Draw(batch, 4.0f, 2.0f);
  EXPECT_EQ(graph->GetText().GetLength(), 4) << "a cell of room per CPU from the next layout on";

  // Then 30, 60, 75 and 100 % of the next 1000 ticks of each CPU were busy.
  m_proc.WriteStat({3650, 2350}, {{550, 950}, {850, 650}, {1000, 500}, {1250, 250}});
  group.Refresh();
  graph->Draw(batch, 4.0f, 22.0f);
  batch.End();
  PopFrame();
  EXPECT_EQ(graph->GetText().GetLength(), 4);

  const std::vector<uint8_t> frame = m_gl->ReadPixels();
  ASSERT_TRUE(m_gl->SavePng(qxtest::PicturePath("overlay_per_cpu_graph.png")));

  // The average: outline from x 5 over 35 px and rows 3 to 16, a bar 6 px high above row 16,
  // separators at x 13, 22 and 31 over rows 5 to 14.
  EXPECT_EQ(At(frame, 20, 3), kOutline) << "outline top";
  EXPECT_EQ(At(frame, 5, 10), kOutline) << "outline left";
  EXPECT_EQ(At(frame, 39, 10), kOutline) << "outline right";
  EXPECT_EQ(At(frame, 8, 14), kLowUsage);
  EXPECT_EQ(At(frame, 37, 14), kLowUsage);
  EXPECT_EQ(At(frame, 8, 7), kBackground) << "above the half-height bar";
  for (const int x : {13, 22, 31}) {
    EXPECT_EQ(At(frame, x, 6), kSeparator) << x;
    EXPECT_EQ(At(frame, x, 14), kSeparator) << x;
    EXPECT_EQ(At(frame, x + 2, 14), kLowUsage) << x;
  }
  EXPECT_EQ(At(frame, 45, 10), kBackground) << "nothing right of the graph";

  // A cell per CPU, 9 px apart, each 8 px wide with a 6 px bar: 3.6, 7.2, 9 and 12 px high.
  // The bars end at row 36; a row belongs to a bar when its centre lies inside it.
  const struct {
    Rgb color;
    int top;    // the bar's first row
    Rgb above;  // the row above it: empty, or the outline over a full bar
  } bars[] = {{kLowUsage, 32, kBackground},
              {kMiddleUsage, 29, kBackground},
              {kHighUsage, 27, kBackground},
              {kHighUsage, 24, kOutline}};
  for (int i = 0; i < 4; ++i) {
    const int x = 5 + 9 * i;
    EXPECT_EQ(At(frame, x + 3, 23), kOutline) << "outline top of cell " << i;
    EXPECT_EQ(At(frame, x + 7, 30), kOutline) << "outline right of cell " << i;
    EXPECT_EQ(At(frame, x + 1, 35), bars[i].color) << "cell " << i;
    EXPECT_EQ(At(frame, x + 4, bars[i].top), bars[i].color) << "cell " << i;
    EXPECT_EQ(At(frame, x + 4, bars[i].top - 1), bars[i].above) << "above the bar of cell " << i;
  }
  EXPECT_EQ(At(frame, 13, 30), kBackground) << "between two cells";
}

// The memory line on the same context, where assets are loaded on the GPU.
class SystemSamplerGL : public CpuUsageGraphGL {};

TEST_F(SystemSamplerGL, GPUMemoryOfLoadedAssetsIsAShareOfTheSystemMemory) {
  // The batch's buffers and textures are on the GPU now, so the asset manager's estimate counts.
  CQXGeometryBatch::GetInstance();
  m_draw->ProcessEvents();
  m_proc.WriteMemInfo(1048576, 100000, 200000, 50000);
  CQXMemorySectionGroup group([this] { return m_proc.Bridge(); });
  auto* percentage = static_cast<CQXGPUMemoryPercentageSection*>(
      group.AddSection(std::make_unique<CQXGPUMemoryPercentageSection>(29), true, 0.0f));
  auto* total = static_cast<CQXGPUMemoryTotalSectionGroup*>(
      group.AddSection(std::make_unique<CQXGPUMemoryTotalSectionGroup>(), true, 9.0f));
  group.Refresh();
  const uint64_t used = group.GetSample().usedGPUMemory;
  ASSERT_GT(used, 0u);
  EXPECT_EQ(used, m_manager->GetTotalApproximateSize(true).gpuMemory);
  char expected[16];
  std::snprintf(expected, sizeof expected, "%5.1f%%", static_cast<float>(used) * 100.0f / (1024.0f * 1024 * 1024));
  EXPECT_EQ(percentage->GetText().GetStdString(), expected);
  EXPECT_TRUE(total->IsHidden()) << "no GPU total reported";
}

}  // namespace

namespace {

// The built-in overlay with the processor and memory lines switched on, over this machine's /proc:
// the rows are looked at in the PNG; the test checks what does not depend on the machine's load.
class SystemSamplerOverlayGL : public CpuUsageGraphGL {
 protected:
  SystemSamplerOverlayGL() {
    m_surfaceWidth = 720;
    m_surfaceHeight = 64;
  }
};

TEST_F(SystemSamplerOverlayGL, TheProcessorAndMemoryLinesLayOutAndDraw) {
  std::unique_ptr<CQXHud> hud = CQXHud::BuildSections();
  ASSERT_NE(hud, nullptr);
  for (int32_t id = 1; id <= 40; ++id) hud->SetSectionEnabled(id, id >= 22 && id <= 34);
  CQXGeometryBatch& batch = *CQXGeometryBatch::GetInstance();
  const float width = static_cast<float>(m_surfaceWidth);
  const float height = static_cast<float>(m_surfaceHeight);

  // Two refreshes, so that per-CPU figures exist; two frames, so that the graph's room is laid out.
  for (CQXHud::Area* area : hud->GetAreas()) area->Refresh();
  // A few ticks of work in between, so that the bars show something.
  const std::clock_t start = std::clock();
  while (std::clock() - start < 10 * CLOCKS_PER_SEC / 100) {
  }
  for (CQXHud::Area* area : hud->GetAreas()) area->Refresh();
  for (int frame = 0; frame < 2; ++frame) {
    PushFrame(CQXColor(0.1f, 0.2f, 0.4f, 1.0f));
    batch.Begin();
    hud->DrawAreas(batch, width, height);
    batch.End();
    PopFrame();
  }
  ASSERT_TRUE(m_gl->SavePng(qxtest::PicturePath("overlay_processor_and_memory_lines.png")));

  const CQXHud::Area* topLeft = hud->GetAreas().front();
  const CQXPerCPUUsageGraph* graph = nullptr;
  std::vector<std::string> texts;
  for (const CQXHud::PlacedSection& placed : topLeft->GetPlacements()) {
    if (auto* found = dynamic_cast<const CQXPerCPUUsageGraph*>(placed.section)) graph = found;
    texts.push_back(placed.section->GetText().GetStdString());
  }
  ASSERT_NE(graph, nullptr);
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  EXPECT_EQ(graph->GetWidth(), 9.0f * static_cast<float>(cpus));
  for (const char* label :
       {"CPU:", "Proc:", "Load Avg:", "Sys:", "/", "Sys Mem:", "Proc^:", "RSS^:", "~GPU:", "GPU Mem:"}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), label), texts.end()) << label;
  }
  EXPECT_GE(topLeft->GetRows().size(), 2u) << "the lines wrap at the screen's width";
}

}  // namespace
