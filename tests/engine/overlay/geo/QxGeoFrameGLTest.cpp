// Geo trees drawn through the real geometry batch on a headless GL context: a small panel with a
// title, a scrolled list of buttons (one focused, one pressed), a clipped label and a close
// button, read back, probed and written to PNG for a person to look at; and the label's text
// measurement, which needs the batch's font.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "../../renderer/QxRenderSystemGLTestSupport.h"
#include "QxGeoTestSupport.h"
#include "QxPngFile.h"
#include "app/QxFramework.h"
#include "appcontext/QxAppContext.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "gpu/QxSurface.h"
#include "overlay/QxGeometryBatch.h"
#include "overlay/geo/QxGeoButton.h"
#include "overlay/geo/QxGeoLabel.h"
#include "overlay/geo/QxGeoList.h"
#include "overlay/geo/QxGeoScene.h"
#include "renderer/QxRenderTarget.h"

namespace {

constexpr int32_t kFrameWidth = 480;
constexpr int32_t kFrameHeight = 320;

// The GL render system with an asset manager (and so the batch's shader program), a surface of
// the frame's size in the application context, a stepped clock, and the batch made on this
// context and deleted with the application's teardown queue before the context goes.
class GeoGLTest : public qxtest::RenderSystemGLTest<> {
 protected:
  GeoGLTest() {
    m_surfaceWidth = kFrameWidth;
    m_surfaceHeight = kFrameHeight;
  }
  void SetUp() override {
    RenderSystemGLTest::SetUp();
    if (HasFatalFailure()) return;
    m_manager = std::make_unique<CQXAssetManager>();
    m_loader = std::make_unique<CQXAssetLoader>();
    QxRegisterAssetDecoders(*m_loader);
    m_services = std::make_unique<CQXAssetManagerServices>(*m_manager, m_loader.get());
    IQXAssetServices::SetInstance(m_services.get());
    CQXSurfaceCreationInfo info;
    info.width = kFrameWidth;
    info.height = kFrameHeight;
    m_surface = QxSurface::CreateSurface(info, 1);
    ASSERT_NE(m_surface, nullptr);
    CQXAppContext::GetInstance()->SetSurface(m_surface.get());
    ASSERT_TRUE(m_renderer->Init(m_surface.get()));
    CQXAppContext::GetInstance()->SetScreen(std::make_unique<CQXScreen>(kFrameWidth, kFrameHeight, 120, 120));
    QxSetFrameworkTime(&m_clock);
    m_clock.SetFixedTimeStep(10000);
    m_draw->ProcessEvents();
    m_batch = CQXGeometryBatch::GetInstance();
    m_draw->ProcessEvents();
    ASSERT_TRUE(m_batch->IsEnabled());
  }
  void TearDown() override {
    CQXAppLifecycleDeleteQueue::Destroy();
    QxSetFrameworkTime(nullptr);
    CQXAppContext::Destroy();
    if (m_draw != nullptr) m_draw->ProcessEvents();
    IQXAssetServices::SetInstance(nullptr);
    m_services.reset();
    m_manager.reset();
    m_loader.reset();
    m_surface.reset();
    RenderSystemGLTest::TearDown();
  }

  // The batch draws over whatever target the frame's scene drawing left current: here the
  // screen, cleared to a dark blue.
  void Frame(CQXGeoScene& scene) {
    auto screen =
        std::shared_ptr<CQXRenderTarget>(CQXScreenRenderTarget::Create(CQXViewport(0, 0, kFrameWidth, kFrameHeight)));
    screen->SetClearColor(CQXColor(0.1f, 0.2f, 0.3f, 1.0f));
    m_renderer->PushRenderTarget(screen);
    m_batch->Begin();
    scene.Draw(*m_batch);
    m_batch->End();
    m_renderer->PopRenderTarget();
    m_draw->ProcessEvents();
    glFinish();
  }

  CQXTime m_clock;
  std::unique_ptr<CQXAssetManager> m_manager;
  std::unique_ptr<CQXAssetLoader> m_loader;
  std::unique_ptr<CQXAssetManagerServices> m_services;
  std::unique_ptr<CQXSurface> m_surface;
  CQXGeometryBatch* m_batch = nullptr;
};

class GeoFrame : public GeoGLTest {};
class GeoLabel : public GeoGLTest {};

struct Rgba {
  int r, g, b, a;
};

Rgba At(const std::vector<uint8_t>& rgba, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * kFrameWidth + static_cast<size_t>(x)) * 4;
  return Rgba{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

bool Near(const Rgba& c, int r, int g, int b, int tolerance = 3) {
  return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

// How many pixels of the rectangle are white text (all three channels above 200).
int WhitePixels(const std::vector<uint8_t>& rgba, int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Rgba c = At(rgba, x, y);
      if (c.r > 200 && c.g > 200 && c.b > 200) ++count;
    }
  }
  return count;
}

}  // namespace

TEST_F(GeoFrame, APanelWithAScrolledListDrawsWhereItWasLaidOut) {
  auto scene = std::make_shared<CQXGeoScene>(glm::vec2(0.0f), glm::vec2(100.0f));
  scene->layoutFlags = CQXGeoView::FillWidth | CQXGeoView::FillHeight;

  auto panel = std::make_shared<CQXGeoView>(glm::vec2(20.0f, 20.0f), glm::vec2(300.0f, 280.0f));
  panel->backgroundColor = CQXColor(0.0f, 0.0f, 0.0f, 0.75f);
  panel->layoutFlags = CQXGeoView::Vertical;
  panel->padding = 10.0f;
  panel->spacing = 6.0f;
  scene->AddChild(panel);

  auto title = std::make_shared<CQXGeoLabel>(glm::vec2(0.0f), glm::vec2(100.0f));
  title->layoutFlags = CQXGeoView::FitWidth | CQXGeoView::FitHeight;
  CQXGeometryBatch::TextStyle titleStyle;
  titleStyle.scale = 2.0f;
  title->SetText(CQXString("Geo ^292panel"), titleStyle);
  panel->AddChild(title);

  auto list = std::make_shared<CQXGeoList>(glm::vec2(0.0f), glm::vec2(0.0f, 150.0f));
  list->layoutFlags = CQXGeoView::Vertical | CQXGeoView::FillWidth;
  list->spacing = 4.0f;
  list->backgroundColor = CQXColor(0.2f, 0.2f, 0.2f, 1.0f);
  panel->AddChild(list);
  std::vector<std::shared_ptr<CQXGeoButton>> rows;
  for (int i = 0; i < 6; ++i) {
    auto row = std::make_shared<CQXGeoButton>(glm::vec2(0.0f), glm::vec2(0.0f, 40.0f));
    row->layoutFlags = CQXGeoView::FillWidth;
    row->caption = CQXString("Row ") + CQXString::FromValue(i);
    row->backgroundColor = i % 2 == 0 ? CQXColor(0.5f, 0.0f, 0.0f, 1.0f) : CQXColor(0.0f, 0.4f, 0.0f, 1.0f);
    list->AddChild(row);
    rows.push_back(row);
  }

  auto note = std::make_shared<CQXGeoLabel>(glm::vec2(0.0f), glm::vec2(0.0f, 40.0f));
  note->layoutFlags = CQXGeoView::FillWidth;
  note->SetText(CQXString("A fixed label whose text runs far past its right edge"), false);
  note->backgroundColor = CQXColor(0.0f, 0.0f, 0.5f, 1.0f);
  panel->AddChild(note);

  // Wrapped tiles to the right of the panel, two to a row.
  auto tiles = std::make_shared<CQXGeoView>(glm::vec2(340.0f, 20.0f), glm::vec2(100.0f, 280.0f));
  tiles->layoutFlags = CQXGeoView::Horizontal | CQXGeoView::Wrap;
  tiles->padding = 5.0f;
  tiles->spacing = 5.0f;
  tiles->backgroundColor = CQXColor(0.3f, 0.3f, 0.3f, 1.0f);
  scene->AddChild(tiles);
  for (int i = 0; i < 7; ++i) {
    auto tile = std::make_shared<CQXGeoView>(glm::vec2(0.0f), glm::vec2(40.0f, 30.0f));
    tile->backgroundColor = CQXColor::Named()[i % 2 == 0 ? CQXColor::Orange : CQXColor::Magenta];
    tiles->AddChild(tile);
  }

  // In the screen's top right corner.
  auto close = std::make_shared<CQXGeoCloseButton>(40.0f);
  close->layoutFlags = CQXGeoView::AlignRight | CQXGeoView::AlignTop;
  close->backgroundColor = CQXColor(0.6f, 0.0f, 0.0f, 1.0f);
  scene->AddChild(close);

  // One layout, then scroll the list by one row and a half through the focus: focusing row 4
  // brings its bottom to the list's bottom.
  Frame(*scene);
  scene->FocusView(rows[4]);
  for (int i = 0; i < 15; ++i) m_clock.Update();
  ASSERT_TRUE(qxtest::Pointer(*scene, CQXEvent::ActionDown, 100, list->GetWorldPosition().y + 5));
  Frame(*scene);

  const std::vector<uint8_t> rgba = m_gl->ReadPixels();
  const std::filesystem::path png = qxtest::PicturePath("geo_panel_frame.png");
  ASSERT_TRUE(m_gl->SavePng(png));
  std::printf("frame: %s\n", png.c_str());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // The layout the frame should show.
  EXPECT_EQ(scene->size, glm::vec2(kFrameWidth, kFrameHeight));
  EXPECT_EQ(title->GetWorldPosition(), glm::vec2(20, 30));  // stacking keeps x
  EXPECT_FLOAT_EQ(title->size.x, 9.0f * 9.0f * 2.0f);       // colour codes take no room
  EXPECT_FLOAT_EQ(title->size.y, 32.0f);
  EXPECT_EQ(list->GetWorldPosition(), glm::vec2(30, 68));
  EXPECT_FLOAT_EQ(list->size.x, 280.0f);
  EXPECT_EQ(close->GetWorldPosition(), glm::vec2(440, 0));
  EXPECT_EQ(note->GetWorldPosition(), glm::vec2(30, 224));
  // Row 4 spans 176–216 in the list's content; its bottom now meets the list's bottom at 218.
  EXPECT_NEAR(rows[4]->GetWorldPosition().y + 40.0f, 218.0f, 1e-3);
  EXPECT_TRUE(rows[1]->IsPressed() || rows[2]->IsPressed());

  // Outside everything: the clear colour.
  EXPECT_TRUE(Near(At(rgba, 5, 5), 26, 51, 77));
  // The panel's own background: black at 0.75 over the clear colour.
  EXPECT_TRUE(Near(At(rgba, 25, 300 - 5), 6, 13, 19, 4));
  // The focus frame: two yellow pixels inside the focused row's top-left corner.
  const int focusY = static_cast<int>(rows[4]->GetWorldPosition().y);
  EXPECT_TRUE(Near(At(rgba, 60, focusY), 255, 255, 0)) << At(rgba, 60, focusY).r;
  EXPECT_TRUE(Near(At(rgba, 60, focusY + 1), 255, 255, 0));
  EXPECT_TRUE(Near(At(rgba, 60, focusY + 3), 128, 0, 0, 4));  // row 4's red below the frame
  // The close button's X crosses at its centre.
  EXPECT_TRUE(Near(At(rgba, 460, 20), 255, 255, 255, 8));
  // The list clips its rows: no row colour or caption below its bottom edge (218, then 6 of
  // spacing before the label at 224).
  for (int x = 30; x < 310; x += 7) EXPECT_TRUE(Near(At(rgba, x, 220), 6, 13, 19, 4)) << x;
  // The label's text is clipped at its right edge (310), the panel's padding beyond stays dark.
  EXPECT_GT(WhitePixels(rgba, 30, 224, 310, 240), 100);
  EXPECT_EQ(WhitePixels(rgba, 311, 224, 320, 264), 0);
  // The tiles wrapped into rows of two: the third starts the second row.
  EXPECT_TRUE(Near(At(rgba, 345 + 20, 60 + 15), 255, 165, 0));
  EXPECT_TRUE(Near(At(rgba, 390 + 20, 25 + 15), 255, 0, 255));
}

TEST_F(GeoLabel, FitsItsTextAndMeasuresAgainOnlyWhenAsked) {
  auto scene = std::make_shared<CQXGeoScene>(glm::vec2(0.0f), glm::vec2(400.0f));
  auto label = std::make_shared<CQXGeoLabel>(glm::vec2(10.0f), glm::vec2(100.0f));
  label->layoutFlags = CQXGeoView::FitWidth | CQXGeoView::FitHeight;
  scene->AddChild(label);
  label->SetText(CQXString("abcd"), false);
  scene->Layout(*m_batch);
  EXPECT_EQ(label->size, glm::vec2(36, 16));
  EXPECT_FALSE(label->DoesTextOverflow());

  // The cache holds: a size written by hand survives the next layouts...
  label->size.x = 5.0f;
  scene->Layout(*m_batch);
  scene->Layout(*m_batch);
  EXPECT_FLOAT_EQ(label->size.x, 5.0f);
  // ...until the text is set again, even to the same text, or the world scale changes.
  label->SetText(label->GetText(), label->GetTextStyle());
  scene->Layout(*m_batch);
  EXPECT_FLOAT_EQ(label->size.x, 36.0f);
  scene->SetScale(2.0f);
  scene->Layout(*m_batch);
  EXPECT_EQ(label->size, glm::vec2(36, 16));  // local units: the same text at twice the scale
  const CQXGeometryBatch::TextStyle drawn = label->GetDrawTextStyle();
  EXPECT_EQ(drawn.position, glm::vec2(20, 20));
  EXPECT_FLOAT_EQ(drawn.scale, 2.0f);
  EXPECT_FLOAT_EQ(drawn.wrapWidth, 72.0f);

  // An empty text measures as nothing.
  label->SetText(CQXString(""), false);
  scene->Layout(*m_batch);
  EXPECT_EQ(label->size, glm::vec2(0, 0));
}

TEST_F(GeoLabel, OverflowDecidesClipping) {
  struct Case {
    uint16_t flags;
    bool wordWrap;
    bool overflows;
  } cases[] = {
      {0, false, true},                                              // fixed size, one line
      {0, true, true},                                               // wraps, but the height is fixed
      {CQXGeoView::FitHeight, true, false},                          // wraps and grows downwards
      {CQXGeoView::FitHeight, false, true},                          // one line may run out sideways
      {CQXGeoView::FitWidth, true, false},                           // never clipped
      {CQXGeoView::FillWidth | CQXGeoView::FitHeight, true, false},  // a page line
  };
  auto scene = std::make_shared<CQXGeoScene>(glm::vec2(0.0f), glm::vec2(400.0f));
  for (const Case& c : cases) {
    auto label = std::make_shared<CQXGeoLabel>(glm::vec2(0.0f), glm::vec2(50.0f, 16.0f));
    label->layoutFlags = c.flags;
    label->SetText(CQXString("words that do not fit"), c.wordWrap);
    scene->AddChild(label);
    scene->Layout(*m_batch);
    EXPECT_EQ(label->DoesTextOverflow(), c.overflows) << c.flags << " " << c.wordWrap;
    scene->RemoveChild(label);
  }
  // A wrapping label that fits its height grows to the lines the width allows: 5 glyphs a line.
  auto page = std::make_shared<CQXGeoLabel>(glm::vec2(0.0f), glm::vec2(50.0f, 16.0f));
  page->layoutFlags = CQXGeoView::FitHeight;
  page->SetText(CQXString("aaaa bbbb cccc"), true);
  scene->AddChild(page);
  scene->Layout(*m_batch);
  EXPECT_FLOAT_EQ(page->size.y, 48.0f);
}

TEST_F(GeoFrame, CaptionsCentreByCodePointsAndTheCloseButtonDrawsAnX) {
  auto scene = std::make_shared<CQXGeoScene>(glm::vec2(0.0f), glm::vec2(kFrameWidth, kFrameHeight));
  auto close = std::make_shared<CQXGeoCloseButton>(50.0f);
  scene->AddChild(close);
  // Two code points each, one of them two bytes long: both lie in 100 - 9 .. 100 + 9.
  const char* captions[] = {"ab", "\xC3\xA9" "a"};
  std::vector<std::shared_ptr<CQXGeoButton>> buttons;
  for (int i = 0; i < 2; ++i) {
    auto button = std::make_shared<CQXGeoButton>(glm::vec2(0.0f, 60.0f + 50.0f * static_cast<float>(i)),
                                                 glm::vec2(200.0f, 40.0f));
    button->caption = CQXString(captions[i]);
    scene->AddChild(button);
    buttons.push_back(button);
  }
  Frame(*scene);
  const std::vector<uint8_t> rgba = m_gl->ReadPixels();
  const std::filesystem::path png = qxtest::PicturePath("geo_captions_frame.png");
  ASSERT_TRUE(m_gl->SavePng(png));
  std::printf("frame: %s\n", png.c_str());

  for (int i = 0; i < 2; ++i) {
    const int top = 60 + 50 * i;
    int minX = kFrameWidth;
    int maxX = -1;
    int minY = kFrameHeight;
    int maxY = -1;
    for (int y = top; y < top + 40; ++y) {
      for (int x = 0; x < 200; ++x) {
        const Rgba c = At(rgba, x, y);
        if (c.r < 200 || c.g < 200 || c.b < 200) continue;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
    }
    // Glyph cells 91..108 by top + 12 .. top + 27; the glyphs use the cells' inner pixels.
    EXPECT_GE(minX, 91) << captions[i];
    EXPECT_LE(maxX, 108) << captions[i];
    EXPECT_LE(minX, 93) << captions[i];
    EXPECT_GE(maxX, 104) << captions[i];
    EXPECT_GE(minY, top + 12) << captions[i];
    EXPECT_LE(maxY, top + 27) << captions[i];
  }

  // The X: white along both diagonals between the 16 % insets, nothing white in the corners or
  // the middle of the edges.
  for (int d : {12, 25, 38}) {
    EXPECT_TRUE(Near(At(rgba, d + 1, d + 1), 255, 255, 255, 8)) << d;
    EXPECT_TRUE(Near(At(rgba, d + 1, 50 - d + 1), 255, 255, 255, 8)) << d;
  }
  EXPECT_TRUE(Near(At(rgba, 2, 2), 26, 51, 77));
  EXPECT_TRUE(Near(At(rgba, 25, 5), 26, 51, 77));
  EXPECT_TRUE(Near(At(rgba, 5, 25), 26, 51, 77));
}
