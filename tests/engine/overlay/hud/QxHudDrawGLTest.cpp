// The built-in overlay drawn through the geometry batch on a headless GL context, read back and
// written to frames/hud_overlay.png for looking at.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "../QxGeometryBatchTestSupport.h"
#include "overlay/hud/QxHud.h"
#include "overlay/hud/QxHudSections.h"

namespace {

struct Pixel {
  int r, g, b;
};

class HudDrawGL : public qxtest::GeometryBatchGLTest {
 protected:
  HudDrawGL() {
    m_surfaceWidth = 640;
    m_surfaceHeight = 360;
  }
  Pixel At(const std::vector<uint8_t>& rgba, int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * m_surfaceWidth + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }
  // Pixels in [x0, x1) × [y0, y1) (rows from the top) whose channels are each within 40 of c.
  int Count(const std::vector<uint8_t>& rgba, int x0, int y0, int x1, int y1, Pixel c) const {
    int count = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const Pixel p = At(rgba, x, y);
        if (std::abs(p.r - c.r) < 40 && std::abs(p.g - c.g) < 40 && std::abs(p.b - c.b) < 40) ++count;
      }
    }
    return count;
  }
};

TEST_F(HudDrawGL, BuiltInOverlayDrawsItsRowsOverTheFrame) {
  std::unique_ptr<CQXHud> hud = CQXHud::BuildSections();
  CQXHud::Area* topLeft = hud->GetAreas()[0];
  auto* statistics = dynamic_cast<CQXStatisticsSectionGroup*>(topLeft->GetRootGroup().GetEntries()[1].section.get());
  ASSERT_NE(statistics, nullptr);
  // One slow frame (red), then the refresh.
  statistics->AddTimings({21000, 1000, 4000, 500, 2000, 27000});
  CQXHud::SetUserText("HUD on GL");
  ASSERT_TRUE(hud->Update());

  // A mid-blue frame, the overlay drawn twice: the draw indicator turns once per drawn frame.
  const CQXColor clear(0.2f, 0.4f, 0.8f, 1.0f);
  PushFrame(clear);
  const CQXHud::Section* indicator = topLeft->GetRootGroup().GetEntries()[0].section.get();
  hud->Draw();
  EXPECT_EQ(indicator->GetText(), "|");
  hud->Draw();
  EXPECT_EQ(indicator->GetText(), "/");
  EXPECT_EQ(CQXGeometryBatch::GetInstance()->GetPendingQuads(), 0);
  EXPECT_EQ(CQXGeometryBatch::GetInstance()->GetClipDepth(), 0);
  glFinish();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const std::vector<uint8_t> rgba = m_gl->ReadPixels();
  PopFrame();

  const std::filesystem::path frames = qxtest::PicturePath("frames");
  std::filesystem::create_directories(frames);
  EXPECT_TRUE(m_gl->SavePng(frames / "hud_overlay.png"));
  std::printf("frame: %s\n", (frames / "hud_overlay.png").c_str());

  // The frame shows outside the rows; a row background is black at 0.75 over it (the frame
  // drawn twice darkens it to a sixteenth).
  const Pixel background = At(rgba, 630, 180);
  EXPECT_NEAR(background.b, 204, 2);
  const Pixel row = At(rgba, 0, 15);
  EXPECT_LE(row.b, 204 / 4 + 2);
  EXPECT_GT(row.b, 0);
  // 636 px of room: the user text does not fit behind the frame rate and starts a second row.
  ASSERT_EQ(topLeft->GetRows().size(), 2u);
  const int rowEnd = static_cast<int>(topLeft->GetRows()[0].width) + 4;
  EXPECT_NEAR(At(rgba, rowEnd + 2, 8).b, 204, 2);
  EXPECT_EQ(topLeft->GetRows()[1].width, 9.0f * 15);
  EXPECT_LE(At(rgba, 9 * 15 + 2, 24).b, 204 / 4 + 2);
  EXPECT_NEAR(At(rgba, 9 * 15 + 5, 24).b, 204, 2);

  // Grey labels and white values in the top row; the 20 ms maxima are red, the 37 fps minimum
  // yellow. Bottom right: the logo's red, the yellow hash, "REL" in red.
  const Pixel grey{128, 128, 128}, white{255, 255, 255}, red{255, 0, 0}, yellow{255, 255, 0};
  EXPECT_GT(Count(rgba, 0, 0, rowEnd, 16, grey), 100);
  EXPECT_GT(Count(rgba, 0, 0, rowEnd, 16, white), 30);
  EXPECT_GT(Count(rgba, 0, 0, rowEnd, 16, red), 30);
  EXPECT_GT(Count(rgba, 0, 0, rowEnd, 16, yellow), 10);
  const CQXHud::Area* bottomRight = hud->GetAreas()[1];
  const CQXHud::Row& facts = bottomRight->GetRows()[0];
  EXPECT_FLOAT_EQ(facts.y, 344.0f);
  const int factsX = static_cast<int>(facts.textX);
  EXPECT_GT(Count(rgba, factsX, 344, factsX + 16, 360, {230, 28, 60}), 40);
  EXPECT_GT(Count(rgba, factsX, 344, 640, 360, yellow), 20);
  EXPECT_GT(Count(rgba, 640 - 2 - 27, 344, 640, 360, red), 15);
  CQXHud::SetUserText(CQXString());
}

}  // namespace

namespace {

TEST_F(HudDrawGL, AreasOfOneAnchorStackAwayFromTheirEdge) {
  CQXHud hud;
  auto add = [&](uint32_t anchor, std::initializer_list<const char*> texts) {
    CQXHud::Area* area = hud.AddArea(anchor);
    for (const char* text : texts) area->AddSection(CQXHud::MakeLabel(text, 40, CQXHud::kWhite), true, 9.0f);
    return area;
  };
  // 636 px of room: after 70 characters "bbbb" starts a second row of the first area.
  const std::string long70(70, 'a');
  CQXHud::Area* first = add(CQXHud::TopLeft, {long70.c_str(), "bbbb"});
  CQXHud::Area* bottom = add(CQXHud::BottomLeft, {"cccc"});
  CQXHud::Area* second = add(CQXHud::TopLeft, {"dddd"});
  CQXHud::Area* empty = add(CQXHud::TopLeft, {""});
  CQXHud::Area* third = add(CQXHud::TopLeft, {"eeee"});
  CQXHud::Area* bottom2 = add(CQXHud::BottomLeft, {"ffff"});
  PushFrame(CQXColor(0.2f, 0.4f, 0.8f, 1.0f));
  hud.Draw();
  PopFrame();
  EXPECT_EQ(first->GetRows().size(), 2u);
  EXPECT_EQ(second->GetRows()[0].y, 32.0f);
  // An area with nothing to show adds no height.
  EXPECT_EQ(empty->GetPlacements().size(), 0u);
  EXPECT_EQ(third->GetRows()[0].y, 48.0f);
  EXPECT_EQ(bottom->GetRows()[0].y, 344.0f);
  EXPECT_EQ(bottom2->GetRows()[0].y, 328.0f);
}

}  // namespace

namespace {

class HudDrawAllGL : public HudDrawGL {
 protected:
  HudDrawAllGL() {
    m_surfaceWidth = 1280;
    m_surfaceHeight = 720;
  }
};

TEST_F(HudDrawAllGL, EverySectionSwitchedOnWrapsIntoRowsAndDraws) {
  std::unique_ptr<CQXHud> hud = CQXHud::BuildSections();
  for (int id = 1; id <= 40; ++id) hud->SetSectionEnabled(id, true);
  CQXHud::Area* topLeft = hud->GetAreas()[0];
  auto* statistics = dynamic_cast<CQXStatisticsSectionGroup*>(topLeft->GetRootGroup().GetEntries()[1].section.get());
  ASSERT_NE(statistics, nullptr);
  statistics->AddTimings({9000, 800, 5000, 400, 1500, 16700});
  statistics->AddTimings({12000, 900, 6000, 300, 1700, 16600});
  CQXHud::SetUserText("all sections");
  ASSERT_TRUE(hud->Update());
  // The per-CPU graph learns the CPU count in its first draw and takes its room from the next
  // layout on: the frame looked at is the second.
  hud->Draw();
  PushFrame(CQXColor(0.1f, 0.5f, 0.3f, 1.0f));
  hud->Draw();
  glFinish();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  PopFrame();
  const std::filesystem::path frames = qxtest::PicturePath("frames");
  std::filesystem::create_directories(frames);
  EXPECT_TRUE(m_gl->SavePng(frames / "hud_overlay_all.png"));
  std::printf("frame: %s\n", (frames / "hud_overlay_all.png").c_str());
  // Every row fits the screen: 1276 px of room.
  EXPECT_GE(topLeft->GetRows().size(), 2u);
  for (const CQXHud::Row& row : topLeft->GetRows()) EXPECT_LE(row.width, 1276.0f);
  CQXHud::SetUserText(CQXString());
}

}  // namespace
