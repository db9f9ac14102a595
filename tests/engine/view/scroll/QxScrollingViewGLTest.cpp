// A clipped horizontal carousel drawn by the scene manager on a headless GL context and read
// back: scrolled past the end of its content, the window shows the content's end and then its
// start again, joined without a seam, and nothing of it outside the view.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../renderer/QxRenderSystemGLTestSupport.h"
#include "../../scene/QxSceneNodeTestSupport.h"
#include "../QxSceneViewTestSupport.h"
#include "QxLogCapture.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "view/focus/QxFocusEngines.h"
#include "view/scroll/QxScrollingView.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 240;
// The view's box in the frame.
constexpr int32_t kLeft = 120;
constexpr int32_t kTop = 70;
constexpr int32_t kViewWidth = 400;
constexpr int32_t kViewHeight = 100;

class ScrollingViewGL : public qxtest::RenderSystemGLTest<> {
 protected:
  ScrollingViewGL() {
    m_surfaceWidth = kWidth;
    m_surfaceHeight = kHeight;
  }

  std::shared_ptr<CQXAssetTextureRaw> Texture(std::vector<uint8_t>& rgba) {
    auto texture = std::make_shared<CQXAssetTextureRaw>(CQXAssetTextureBase::kUsageStatic, 0);
    texture->SetFilterMode(1, 1);
    texture->SetData(rgba.data(), 1, 1, 1);
    EXPECT_TRUE(texture->EnsureGPUObject());
    m_draw->ProcessEvents();
    return texture;
  }
};

TEST_F(ScrollingViewGL, AHorizontalCarouselWrapsWithoutASeam) {
  qxtest::ScopedAssetServices assets;
  m_draw->ProcessEvents();
  std::unique_ptr<CQXSurface> surface = qxtest::MakeRendererSurface(kWidth, kHeight);
  ASSERT_NE(surface, nullptr);
  {
    qxtest::LogCapture log;
    ASSERT_TRUE(m_renderer->Init(surface.get()));
  }
  auto manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
  auto scene = std::make_unique<CQXSceneNode>("scene");
  scene->SetSceneManager(manager.get());
  scene->SetSize(glm::vec3(kWidth, kHeight, 0.0f));
  std::shared_ptr<CQXRenderTarget> target = CQXScreenRenderTarget::Create(CQXViewport(0, 0, kWidth, kHeight));
  target->SetClearColor(CQXColor(0.5f, 0.5f, 0.5f, 1.0f));
  scene->SetRenderTarget(target);
  auto camera = CQXPerspectiveCameraSceneNode::Create("camera");
  camera->SetSceneManager(manager.get());
  camera->SetFieldOfViewForSize(1000.0f, static_cast<float>(kWidth), static_cast<float>(kHeight));
  scene->AddChild(std::move(camera));

  // Four bands of 250 across a 400-wide clipped window: red, green, blue, yellow.
  std::vector<std::vector<uint8_t>> colours{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
  std::vector<std::shared_ptr<CQXAssetTextureRaw>> textures;
  for (std::vector<uint8_t>& colour : colours) textures.push_back(Texture(colour));
  auto description = std::make_shared<qxtest::FakeViewTemplate>();
  description->width = static_cast<float>(kViewWidth);
  description->height = static_cast<float>(kViewHeight);
  description->properties = {{"horizontal-carousel", "always"}, {"vertical-scroll", "false"}, {"clip", "true"}};
  auto view = std::make_unique<CQXScrollingView>();
  view->SetName("carousel");
  ASSERT_TRUE(view->BuildTree(manager.get(), qxtest::TemplateAsset(description), 0));
  for (size_t i = 0; i < textures.size(); ++i) {
    auto band = std::make_unique<CQXSceneNode>(CQXString(("band" + std::to_string(i)).c_str()));
    band->SetSceneManager(manager.get());
    ASSERT_TRUE(CQXSceneNodeBuilder::MakeTexturedNode(*band, textures[i], 250.0f, static_cast<float>(kViewHeight)));
    band->SetSize(glm::vec3(250.0f, kViewHeight, 1.0f));
    band->SetPosition(glm::vec3(250.0f * static_cast<float>(i), 0.0f, 0.0f));
    view->AddChild(std::move(band));
  }
  ASSERT_TRUE(view->Init());
  view->SetPosition(glm::vec3(kLeft, kTop, 0.0f));
  CQXScrollingView* carousel = view.get();
  scene->AddChild(std::move(view));
  std::unique_ptr<CQXSceneNode> owned(std::move(scene));
  ASSERT_TRUE(manager->AddScene("main", owned, 0, false, nullptr));
  ASSERT_TRUE(manager->StageScene("main"));
  ASSERT_TRUE(carousel->IsCarouselActive(0));

  struct Frame {
    float fraction;
    const char* png;
    // The colour index at each 100-unit column of the window, and where the join lies.
    int left;
    int right;
    int join;
  };
  // At 0.8 the window shows 800..1000 (yellow) and then 0..200 (red); at 0.5, 500..900; at 0.8123
  // the join falls inside a pixel, which goes to one band or the other but never to the clear
  // colour.
  for (const Frame& frame :
       {Frame{0.8f, "carousel_wrapped.png", 3, 0, 200}, Frame{0.5f, "carousel_middle.png", 2, 3, 250},
        Frame{0.8123f, "carousel_subpixel.png", 3, 0, 188}}) {
    SCOPED_TRACE(frame.png);
    carousel->ScrollToHorizontalFraction(frame.fraction);
    qxtest::LogCapture log;
    ASSERT_TRUE(manager->Update(false, true));
    manager->Draw();
    EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0].message;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const std::vector<uint8_t> rgba = m_gl->ReadPixels();
    const std::filesystem::path png = qxtest::PicturePath(frame.png);
    EXPECT_TRUE(m_gl->SavePng(png));
    std::printf("frame: %s\n", png.c_str());
    // Left of the join one band's colour, right of it the next's; the clear colour around the view.
    const uint8_t* clear = &rgba[0];
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool inView = x >= kLeft && x < kLeft + kViewWidth && y >= kTop && y < kTop + kViewHeight;
        const uint8_t* expected =
            !inView ? clear : colours[static_cast<size_t>(x < kLeft + frame.join ? frame.left : frame.right)].data();
        const uint8_t* pixel = &rgba[(static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4];
        const auto is = [pixel](const uint8_t* colour) {
          return pixel[0] == colour[0] && pixel[1] == colour[1] && pixel[2] == colour[2];
        };
        const bool atJoin = inView && (x == kLeft + frame.join - 1 || x == kLeft + frame.join);
        if (atJoin && (is(colours[static_cast<size_t>(frame.left)].data()) ||
                       is(colours[static_cast<size_t>(frame.right)].data())))
          continue;
        if (!is(expected)) {
          if (wrong < 5) ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
          ++wrong;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    // A pointer finds the band it sees, through whichever camera draws it there.
    for (const int x : {kLeft + 10, kLeft + kViewWidth - 10}) {
      const int band = x < kLeft + frame.join ? frame.left : frame.right;
      CQXSceneNode* hit = manager->FindNodeAtScreenPosition(x, kTop + kViewHeight / 2);
      ASSERT_NE(hit, nullptr) << x;
      EXPECT_EQ(hit->GetName(), CQXString(("band" + std::to_string(band)).c_str())) << x;
    }
  }
}

}  // namespace
