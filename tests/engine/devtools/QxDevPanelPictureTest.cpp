// The open developer panel drawn on a headless GL context of 1280 × 720 and read back: the list
// with its header and logo, the rows with their shortcuts, titles, descriptions and ON/OFF boxes,
// the configure tabs, the focus frame, and the configuration sub-panel beside the list. The frame is
// written to dev_panel_frame.png among the test pictures and probed where it must show something
// definite; the same panel on a 720 × 480 surface, dev_panel_frame_720x480.png, is drawn at half
// scale.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "../overlay/QxGeometryBatchTestSupport.h"
#include "QxDevPanelTestSupport.h"
#include "QxLogCapture.h"
#include "QxPngFile.h"
#include "QxRgb.h"
#include "devtools/QxDevPanel.h"
#include "devtools/QxDevPanelViews.h"
#include "overlay/geo/QxGeoScene.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/time/QxTime.h"
#include "view/focus/QxFocusEngines.h"

namespace {

using qxtest::Rgb;

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr int kTolerance = 3;

class DevPanelPicture : public qxtest::GeometryBatchGLTest {
 protected:
  DevPanelPicture() {
    m_surfaceWidth = kWidth;
    m_surfaceHeight = kHeight;
  }
  void SetUp() override {
    GeometryBatchGLTest::SetUp();
    if (HasFatalFailure()) return;
    QxSetFrameworkTime(&m_clock);
    m_clock.SetFixedTimeStep(10000);
    m_sceneManager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    m_panel = std::make_unique<CQXDevPanel>(m_sceneManager.get(), nullptr);
  }
  void TearDown() override {
    m_panel.reset();
    m_sceneManager.reset();
    QxSetFrameworkTime(nullptr);
    GeometryBatchGLTest::TearDown();
  }

  Rgb At(int x, int y) const {
    const size_t i = static_cast<size_t>((y * m_surfaceWidth + x) * 4);
    return {m_pixels[i], m_pixels[i + 1], m_pixels[i + 2]};
  }
  void ExpectAt(const char* what, int x, int y, Rgb expected) const {
    const Rgb seen = At(x, y);
    EXPECT_TRUE(std::abs(seen.r - expected.r) <= kTolerance && std::abs(seen.g - expected.g) <= kTolerance &&
                std::abs(seen.b - expected.b) <= kTolerance)
        << what << " at (" << x << ", " << y << "): " << seen.r << ", " << seen.g << ", " << seen.b;
  }
  // Pixels of the rectangle whose colour is exactly white.
  int CountWhite(int left, int top, int right, int bottom) const {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        const Rgb c = At(x, y);
        if (c.r == 255 && c.g == 255 && c.b == 255) ++count;
      }
    }
    return count;
  }

  // Two rows of our own before the default widgets (so that both are on screen however many
  // there are), one On and configurable, one Off; the panel
  // opened with the first one's sub-panel, drawn, read back and written to pngName. Answers the
  // index of the On widget.
  uint32_t DrawOpenPanel(const char* pngName) {
    auto on = std::make_unique<qxtest::panel::RecordingWidget>("Recorder", nullptr);
    on->SetConfigurable(true);
    on->items = {{CQXString("First choice [ACTIVE]"), CQXString("What the first item does")},
                 {CQXString("Second choice"), CQXString()}};
    on->SetState(CQXDevWidget::On);
    qxtest::panel::RecordingWidget* onRaw = on.get();
    // The two rows go first, so that they are on screen however long the default list is.
    auto off = std::make_unique<qxtest::panel::RecordingWidget>("Switched off", nullptr);
    off->SetState(CQXDevWidget::Off);
    m_panel->AddWidget(std::move(off), false);
    m_panel->AddWidget(std::move(on), false);

    {
      qxtest::LogCapture log;
      m_panel->Open();
      m_panel->OnWidgetConfigureClicked(static_cast<int32_t>(onRaw->GetIndex()));
      for (int i = 0; i < 60; ++i) m_clock.Update();
      // An arrow key gives the panel's views the focus: a frame shows where it went.
      m_panel->HandleKeyEvent(qxtest::panel::Key(CQXKeyEvent::ArrowDown));
      m_draw->ProcessEvents();
      EXPECT_TRUE(m_panel->IsSubPanelOpen());
    }

    const CQXColor clear(0.2f, 0.3f, 0.5f, 1.0f);
    PushFrame(clear);
    {
      qxtest::LogCapture log;
      m_panel->Draw();
      for (const qxtest::CapturedLine& line : log.Lines())
        EXPECT_GT(static_cast<int>(line.severity), static_cast<int>(CQXLogSeverity::Warning))
            << line.tag << ": " << line.message;
    }
    PopFrame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    m_pixels = m_gl->ReadPixels();
    EXPECT_EQ(m_pixels.size(), static_cast<size_t>(m_surfaceWidth * m_surfaceHeight * 4));
    const std::filesystem::path png = qxtest::PicturePath(pngName);
    EXPECT_TRUE(qxtest::WritePng(png, m_surfaceWidth, m_surfaceHeight, m_pixels));
    std::printf("frame: %s\n", png.c_str());
    return onRaw->GetIndex();
  }

  CQXTime m_clock{[] { return uint64_t{0}; }};
  std::unique_ptr<CQXSceneManager> m_sceneManager;
  std::unique_ptr<CQXDevPanel> m_panel;
  std::vector<uint8_t> m_pixels;
};

TEST_F(DevPanelPicture, TheOpenPanelWithItsSubPanel) {
  const uint32_t onIndex = DrawOpenPanel("dev_panel_frame.png");
  ASSERT_FALSE(HasFailure());

  // Clear colour (51, 77, 128); the panels' black at 0.75 leaves a quarter of it; a row's black
  // at 0.5 over that leaves an eighth.
  const Rgb background{51, 77, 128};
  const Rgb panel{13, 19, 32};
  const Rgb row{6, 10, 16};
  ExpectAt("right of the sub-panel", 1200, 400, background);
  // The list stacks its rows 10 apart: the list's own black shows between them.
  ExpectAt("list between header and first row", 260, 105, panel);
  ExpectAt("sub-panel below its rows", 800, 700, panel);
  ExpectAt("header, between its text and close button", 400, 20, row);

  const uint32_t offIndex = onIndex + 1;
  // Rows are 100 high below the header, 10 apart.
  const int onTop = static_cast<int>(110 * (onIndex + 1));
  const int offTop = static_cast<int>(110 * (offIndex + 1));
  ASSERT_LT(offTop + 50, kHeight);
  // The ON box: lime at 0.75 over the row, centred 41 from the button's right edge.
  ExpectAt("ON box", 479 - 22, onTop + 50 - 22, {row.r / 4, 191 + row.g / 4, row.b / 4});
  ExpectAt("OFF box", 479 - 22, offTop + 50 - 22, {191 + row.r / 4, row.g / 4, row.b / 4});
  // Their captions and the row titles are white text.
  EXPECT_GT(CountWhite(479 - 25, onTop + 25, 479 + 25, onTop + 75), 20);
  EXPECT_GT(CountWhite(16, onTop + 10, 300, onTop + 60), 100);
  // The configure tab of the configurable row, between the button and the list's edge.
  ExpectAt("configure tab", 523, onTop + 50, panel);
  // The sub-panel's first item row has a title.
  EXPECT_GT(CountWhite(566, 110 + 10, 1000, 110 + 60), 100);
  // A disabled widget's title is grey, and like a Neutral one it has no ON/OFF box.
  const std::vector<CQXDevWidget*> widgets = m_panel->GetWidgets();
  for (size_t i = 0; i < widgets.size() && 110 * (i + 2) <= static_cast<size_t>(kHeight); ++i) {
    if (widgets[i]->GetState() != CQXDevWidget::Disabled) continue;
    const int top = static_cast<int>(110 * (i + 1));
    EXPECT_EQ(CountWhite(16, top + 10, 400, top + 60), 0) << i;
    int grey = 0;
    for (int y = top + 10; y < top + 60; ++y)
      for (int x = 16; x < 400; ++x) grey += At(x, y).r == 128 && At(x, y).g == 128 && At(x, y).b == 128;
    EXPECT_GT(grey, 100) << i;
    ExpectAt("no box", 479, top + 50 - 22, row);
  }
  // Nothing of the panel beyond the sub-panel.
  EXPECT_EQ(CountWhite(1075, 0, kWidth, kHeight), 0);
}

// On a 720 × 480 surface the panel draws at half scale: rows 50 high and 55 apart, the list 260
// wide, the boxes 25 square; only the rows' text keeps its unscaled 16-pixel margin.
class DevPanelSmallPicture : public DevPanelPicture {
 protected:
  DevPanelSmallPicture() {
    m_surfaceWidth = 720;
    m_surfaceHeight = 480;
  }
};

TEST_F(DevPanelSmallPicture, EverythingIsHalved) {
  const uint32_t onIndex = DrawOpenPanel("dev_panel_frame_720x480.png");
  ASSERT_FALSE(HasFailure());
  const Rgb background{51, 77, 128};
  const Rgb panel{13, 19, 32};
  const Rgb row{6, 10, 16};
  ExpectAt("list", 130, 52, panel);
  ExpectAt("between list and sub-panel", 267, 420, background);
  ExpectAt("sub-panel", 400, 470, panel);
  ExpectAt("right of the sub-panel", 540, 300, background);
  const int onTop = static_cast<int>(55 * (onIndex + 1));
  ExpectAt("row", 130, onTop + 2, row);
  // The ON box is 25 square, centred at x = 479 / 2.
  ExpectAt("ON box", 239 - 11, onTop + 25 - 11, {row.r / 4, 191 + row.g / 4, row.b / 4});
  ExpectAt("left of the ON box", 239 - 14, onTop + 25, row);
  // The title (scale 1) starts 16 pixels in.
  EXPECT_EQ(CountWhite(0, onTop + 5, 16, onTop + 45), 0);
  EXPECT_GT(CountWhite(16, onTop + 5, 200, onTop + 25), 30);
}

}  // namespace
