// A marked-up text in a clipped scrolling text view, drawn by the scene manager on a headless GL
// context and read back before and after paging down and back up: each line's ink stands in its
// own band of the window, the red runs in the lines the markup made red, and nothing is drawn
// outside the view.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../renderer/QxRenderSystemGLTestSupport.h"
#include "../../scene/QxSceneNodeTestSupport.h"
#include "../QxWidgetTestSupport.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/nodes/QxAtlasTextSceneNode.h"
#include "signal/event/QxInputEvent.h"
#include "signal/time/QxTime.h"
#include "text/QxTextEngine.h"
#include "view/focus/QxFocusEngines.h"
#include "view/text/QxScrollingTextView.h"

namespace {

using qxtest::kDejaVuSans;

constexpr int32_t kFrameWidth = 640;
constexpr int32_t kFrameHeight = 240;
// The view's box in the frame, and its lines.
constexpr int32_t kBoxLeft = 20;
constexpr int32_t kBoxTop = 20;
constexpr int32_t kBoxWidth = 600;
constexpr int32_t kBoxHeight = 200;
constexpr int32_t kLinePitch = 25;
constexpr int kLines = 500;

class ScrollingTextViewGL : public qxtest::RenderSystemGLTest<> {
 protected:
  ScrollingTextViewGL() : m_clock([] { return uint64_t{0}; }) {
    m_surfaceWidth = kFrameWidth;
    m_surfaceHeight = kFrameHeight;
    QxSetFrameworkTime(&m_clock);
  }
  ~ScrollingTextViewGL() override { QxSetFrameworkTime(nullptr); }

  CQXTime m_clock;
};

// Where the lit pixels of a frame stand: per line band of the window, white and red ones; and lit
// ones outside the view.
struct Ink {
  std::vector<int> white;
  std::vector<int> red;
  int outside = 0;
};

Ink Census(const std::vector<uint8_t>& rgba, float windowTop) {
  Ink ink;
  ink.white.assign(kLines, 0);
  ink.red.assign(kLines, 0);
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      const uint8_t* pixel = &rgba[(static_cast<size_t>(y) * kFrameWidth + static_cast<size_t>(x)) * 4];
      if (pixel[0] < 100 && pixel[1] < 100 && pixel[2] < 100) continue;
      const bool inView = x >= kBoxLeft && x < kBoxLeft + kBoxWidth && y >= kBoxTop && y < kBoxTop + kBoxHeight;
      if (!inView) {
        ++ink.outside;
        continue;
      }
      const int line = static_cast<int>((static_cast<float>(y - kBoxTop) + windowTop) / kLinePitch);
      if (line < 0 || line >= kLines) continue;
      const bool red = pixel[0] > 150 && pixel[1] < 90 && pixel[2] < 90;
      const bool white = pixel[0] > 150 && pixel[1] > 150 && pixel[2] > 150;
      ink.red[static_cast<size_t>(line)] += red ? 1 : 0;
      ink.white[static_cast<size_t>(line)] += white ? 1 : 0;
    }
  }
  return ink;
}

TEST_F(ScrollingTextViewGL, FiveHundredLinesStandInTheirBandsWhilePagingDownAndUp) {
  qxtest::ScopedAssetServices assets;
  m_draw->ProcessEvents();
  std::unique_ptr<CQXSurface> surface = qxtest::MakeRendererSurface(kFrameWidth, kFrameHeight);
  ASSERT_NE(surface, nullptr);
  {
    qxtest::LogCapture log;
    ASSERT_TRUE(m_renderer->Init(surface.get()));
  }
  CQXTextEngine engine;
  ASSERT_TRUE(engine.Init(0, {{CQXTextEngine::TextType::Atlas, 512}}));
  const int32_t font = engine.AddFont(CQXString(kDejaVuSans));
  ASSERT_GE(font, 0);
  QxSetFrameworkTextEngine(&engine);

  auto manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
  auto scene = std::make_unique<CQXSceneNode>("scene");
  scene->SetSceneManager(manager.get());
  scene->SetSize(glm::vec3(kFrameWidth, kFrameHeight, 0.0f));
  std::shared_ptr<CQXRenderTarget> target = CQXScreenRenderTarget::Create(CQXViewport(0, 0, kFrameWidth, kFrameHeight));
  target->SetClearColor(CQXColor(0.1f, 0.1f, 0.2f, 1.0f));
  scene->SetRenderTarget(target);
  auto camera = CQXPerspectiveCameraSceneNode::Create("camera");
  camera->SetSceneManager(manager.get());
  camera->SetFieldOfViewForSize(1000.0f, static_cast<float>(kFrameWidth), static_cast<float>(kFrameHeight));
  scene->AddChild(std::move(camera));

  // A line: white 16-pixel text, its baseline 19 down a 25-high item.
  auto line = std::make_shared<qxtest::WidgetTemplate>();
  line->width = static_cast<float>(kBoxWidth);
  line->height = static_cast<float>(kLinePitch);
  line->children = {qxtest::WidgetChild{
      "Placeholder-Text", {4.0f, 19.0f, 0.0f}, {}, [font](CQXSceneManager*) -> std::unique_ptr<CQXSceneNode> {
        auto text = std::make_unique<CQXAtlasTextSceneNode>();
        text->SetFont(font);
        text->SetFontSize(16);
        text->SetTextColor(CQXColor(1.0f, 1.0f, 1.0f, 1.0f));
        return text;
      }}};
  auto lineAsset = std::make_shared<CQXAssetViewTemplate>();
  lineAsset->SetTemplate(line);
  lineAsset->SetName("text_line.layout");
  assets.manager.AddAsset(lineAsset);

  auto description = std::make_shared<qxtest::WidgetTemplate>();
  description->width = static_cast<float>(kBoxWidth);
  description->height = static_cast<float>(kBoxHeight);
  description->properties = {{"clip", "true"}, {"focusable", "true"}, {"layout", "CQXColumnLayout"}, {"spacing", "0"}};
  auto view = std::make_unique<CQXScrollingTextView>();
  view->SetName("reader");
  ASSERT_TRUE(view->BuildTree(
      manager.get(),
      [&] {
        auto asset = std::make_shared<CQXAssetViewTemplate>();
        asset->SetTemplate(description);
        return asset;
      }(),
      0));
  ASSERT_TRUE(view->Init());
  ASSERT_TRUE(view->SetItemTemplate("text_line"));
  view->SetPosition(glm::vec3(kBoxLeft, kBoxTop, 0.0f));
  CQXScrollingTextView* reader = view.get();
  scene->AddChild(std::move(view));
  std::unique_ptr<CQXSceneNode> owned(std::move(scene));
  ASSERT_TRUE(manager->AddScene("main", owned, 0, false, nullptr));
  ASSERT_TRUE(manager->StageScene("main"));

  // Every fifth line is red (the text layout gives a line the style of its first run).
  std::string text;
  for (int i = 0; i < kLines; ++i) {
    if (i > 0) text += "\n";
    text += i % 5 == 0 ? "\\{color:#ff2020}Line " + std::to_string(i) + " in red\\{end}" : "Line " + std::to_string(i);
  }
  reader->SetMarkedUpText(CQXString(text));

  const auto frame = [&](const char* png, float windowTop) {
    // Two frames: the first puts the glyphs into the atlas, the second shows them.
    for (int pass = 0; pass < 2; ++pass) {
      m_clock.SetFixedTimeStep(20000);
      m_clock.Update();
      manager->Update(false, true);
      m_draw->ProcessEvents();
      manager->Draw();
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::filesystem::path path = qxtest::PicturePath(png);
    EXPECT_TRUE(m_gl->SavePng(path));
    std::printf("frame: %s\n", path.c_str());
    return Census(m_gl->ReadPixels(), windowTop);
  };

  // Lines wholly in the window have their ink, lines outside none; a line the window cuts is left
  // alone.
  const auto check = [](const Ink& ink, float windowTop) {
    EXPECT_EQ(ink.outside, 0);
    for (int i = 0; i < kLines; ++i) {
      SCOPED_TRACE(i);
      const float top = static_cast<float>(i * kLinePitch);
      const float bottom = top + static_cast<float>(kLinePitch);
      const size_t index = static_cast<size_t>(i);
      if (bottom <= windowTop || top >= windowTop + kBoxHeight) {
        EXPECT_EQ(ink.white[index] + ink.red[index], 0);
      } else if (top >= windowTop && bottom <= windowTop + kBoxHeight) {
        const bool red = i % 5 == 0;
        EXPECT_GT(red ? ink.red[index] : ink.white[index], 40);
        EXPECT_EQ(red ? ink.white[index] : ink.red[index], 0);
      }
    }
  };

  // At the top the window shows lines 0 to 7.
  check(frame("scrolling_text_top.png", 0.0f), 0.0f);

  // A page is 0.4 × 200 = 80, animated over 100 ms.
  const auto page = [&](CQXKeyEvent::KeyCode code) {
    CQXKeyEvent key(CQXEvent::KeyDown);
    key.m_eKeyCode = code;
    EXPECT_TRUE(reader->HandleEvent(nullptr, &key));
    for (int i = 0; i < 8; ++i) {
      m_clock.SetFixedTimeStep(20000);
      m_clock.Update();
      manager->Update(false, false);
    }
  };
  // Two pages down: 160, the lower part of line 6 to the upper part of line 14.
  page(CQXKeyEvent::ArrowDown);
  page(CQXKeyEvent::ArrowDown);
  EXPECT_NEAR(-reader->GetController(CQXScrollingView::Vertical)->GetPosition(), 160.0f, 0.01f);
  check(frame("scrolling_text_paged.png", 160.0f), 160.0f);
  // One page up: 80, the lower part of line 3 to the upper part of line 11.
  page(CQXKeyEvent::ArrowUp);
  EXPECT_NEAR(-reader->GetController(CQXScrollingView::Vertical)->GetPosition(), 80.0f, 0.01f);
  check(frame("scrolling_text_paged_up.png", 80.0f), 80.0f);

  manager.reset();
  QxSetFrameworkTextEngine(nullptr);
  m_draw->ProcessEvents();
}

}  // namespace
