/*
 * Tests a developer-panel widget that measures how often the pixels of a scene are covered and
 * shows the counts as a heat map. The first fixture runs it inside a panel and follows what a draw
 * leaves behind: a texture registered with the asset manager and a figure kept statically in the
 * calculator, both withdrawn on switching off. The second fixture replaces the walked scene with
 * stacked rectangles and compares single pixels on a headless GL context. Because the figure is
 * shared static state, the panel fixture clears it before it makes its widget.
 */
#include "devtools/widgets/QxOverdrawWidget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "../../overlay/QxGeometryBatchTestSupport.h"
#include "../../renderer/QxDrawListTestSupport.h"
#include "QxDevWidgetTestSupport.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetTexture.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "overlay/hud/QxHud.h"
#include "overlay/hud/QxHudSectionTable.h"
#include "overlay/samplers/QxOverdrawCalculator.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "view/focus/QxFocusEngines.h"

namespace {

class ViewOverdrawWidget : public qxtest::devwidgets::WidgetPanelFixture {
 protected:
  void SetUp() override {
    WidgetPanelFixture::SetUp();
    // The figure outlives a test, so one left by an earlier test would fail the check below that
    // nothing is valid before the first draw.
    CQXOverdrawCalculator::InvalidateCurrentOverdraw();
    auto owned = std::make_unique<CQXOverdrawWidget>();
    // The raw pointer is taken before the move; from then on the panel owns the widget, and this
    // pointer must not be used after the panel is gone.
    widget = owned.get();
    panel->AddWidget(std::move(owned), true);
    // The panel's own scene gives the widget the root of the displayed tree.
    OpenAndClosePanel();
  }

  CQXOverdrawWidget* widget = nullptr;
};

TEST_F(ViewOverdrawWidget, AFreshWidgetIsOffWithoutTexture) {
  EXPECT_EQ(widget->GetTitle(), CQXString("View Overdraw"));
  EXPECT_EQ(widget->GetDescription(), CQXString("Shows the overdraw of the current scenes."));
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  EXPECT_FALSE(widget->IsConfigurable());
  EXPECT_EQ(widget->GetTexture(), nullptr);
  auto created = QxCreateByName<CQXDevWidget>(CQXString("CQXOverdrawWidget"));
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->GetState(), CQXDevWidget::Off);
}

TEST_F(ViewOverdrawWidget, DrawingPublishesTheFigureAndSwitchingOffWithdrawsIt) {
  widget->OnClicked();
  ASSERT_EQ(widget->GetState(), CQXDevWidget::On);
  // Switching on publishes nothing by itself; the figure arrives with the first draw.
  EXPECT_FALSE(CQXOverdrawCalculator::IsCurrentOverdrawValid());
  panel->Draw();
  EXPECT_TRUE(CQXOverdrawCalculator::IsCurrentOverdrawValid());
  // Holding this reference keeps the first texture alive through the resize, so the new texture
  // cannot reuse its address and the inequality below is a real one.
  const std::shared_ptr<CQXAssetTexture> texture = widget->GetTexture();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetName(), CQXString("QorvexEngineDevPanel_Overdraw"));
  EXPECT_EQ(texture->GetWidth(), 320);
  EXPECT_EQ(texture->GetHeight(), 180);
  CQXAssetManager* manager = IQXAssetServices::GetInstance()->GetAssetManager();
  EXPECT_EQ(manager->GetAsset(CQXString("QorvexEngineDevPanel_Overdraw")), texture);
  // The same surface keeps the texture; another size makes a new one.
  panel->Draw();
  EXPECT_EQ(widget->GetTexture(), texture);
  surface.Resize(1000, 600);
  panel->Draw();
  ASSERT_NE(widget->GetTexture(), nullptr);
  EXPECT_NE(widget->GetTexture(), texture);
  // One texel stands for a cell of 4 by 4 pixels: 1000 / 4 = 250 and 600 / 4 = 150.
  EXPECT_EQ(widget->GetTexture()->GetWidth(), 250);
  EXPECT_EQ(widget->GetTexture()->GetHeight(), 150);

  widget->OnClicked();
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  EXPECT_EQ(widget->GetTexture(), nullptr);
  EXPECT_FALSE(CQXOverdrawCalculator::IsCurrentOverdrawValid());
  // The name must be gone from the manager even though this test still holds the first texture.
  EXPECT_EQ(manager->GetAsset(CQXString("QorvexEngineDevPanel_Overdraw")), nullptr);
}

TEST_F(ViewOverdrawWidget, ASurfaceSmallerThanOneCellGetsNoTextureAndPublishesNothing) {
  widget->OnClicked();
  // Integer division turns a side of 3 into 3 / 4 = 0 cells. The two sizes fail in one direction
  // each, so a zero in either width or height is enough to leave the texture out. The widget stays
  // On throughout, which lets the 4 by 4 surface below, exactly one cell, bring the texture back
  // without another click.
  for (const auto& size : {std::pair{3, 600}, std::pair{800, 3}}) {
    surface.Resize(size.first, size.second);
    panel->Draw();
    EXPECT_EQ(widget->GetTexture(), nullptr) << size.first;
    EXPECT_FALSE(CQXOverdrawCalculator::IsCurrentOverdrawValid()) << size.first;
  }
  surface.Resize(4, 4);
  panel->Draw();
  ASSERT_NE(widget->GetTexture(), nullptr);
  EXPECT_EQ(widget->GetTexture()->GetWidth(), 1);
}

TEST_F(ViewOverdrawWidget, TheOverlaysOverdrawLineFollowsTheWidgetOnlyWhileTheOverlayIsOn) {
  CQXHud* hud = app->GetHUD();
  ASSERT_NE(hud, nullptr);
  hud->SetSectionEnabled(HudSection::OverdrawSection, false);
  // Overlay off: the line is left alone.
  widget->OnClicked();
  EXPECT_FALSE(hud->IsSectionEnabled(HudSection::OverdrawSection));
  widget->OnClicked();
  // The overlay is enabled while the widget is Off, so the next click is a switch-on that must
  // carry the line with it.
  app->SetHUDEnabled(true);
  widget->OnClicked();
  EXPECT_TRUE(hud->IsSectionEnabled(HudSection::OverdrawSection));
  // This draw publishes a figure; without it the last check would hold even if switching off
  // withdrew nothing.
  panel->Draw();
  widget->OnClicked();
  EXPECT_FALSE(hud->IsSectionEnabled(HudSection::OverdrawSection));
  // Switched on by other means, the line computes the figure itself again.
  EXPECT_FALSE(CQXOverdrawCalculator::IsCurrentOverdrawValid());
}

// The figure is set by hand and this widget is never switched on, so the withdrawal has to come
// from its destruction, whatever its state.
TEST_F(ViewOverdrawWidget, DestroyingTheWidgetWithdrawsThePublishedFigure) {
  auto own = std::make_unique<CQXOverdrawWidget>();
  CQXOverdrawCalculator::SetCurrentOverdraw(2.0f);
  own.reset();
  EXPECT_FALSE(CQXOverdrawCalculator::IsCurrentOverdrawValid());
}

// The heat map of a small scene drawn over the screen on a headless GL context.
class ViewOverdrawWidgetGL : public qxtest::GeometryBatchGLTest {
 protected:
  // Set in the constructor so that the size is in place before the base SetUp runs.
  ViewOverdrawWidgetGL() {
    m_surfaceWidth = kWidth;
    m_surfaceHeight = kHeight;
  }

  // Walks the test's scene instead of the panel's.
  class SceneOverdrawWidget : public CQXOverdrawWidget {
   public:
    // Borrowed from the fixture; the test sets it before the first draw.
    CQXSceneNode* root = nullptr;

   protected:
    CQXSceneNode* GetOverdrawRoot() const override { return root; }
  };

  void SetUp() override {
    GeometryBatchGLTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the scene would be built on a failed setup.
    if (HasFatalFailure()) return;
    m_sceneManager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    m_root = std::make_unique<CQXSceneNode>(CQXString("root"));
    m_root->SetSceneManager(m_sceneManager.get());
    m_root->SetRenderTarget(
        std::make_shared<qxtest::TestRenderTarget>(CQXRenderTarget::Screen, CQXViewport(0, 0, kWidth, kHeight)));
    auto camera = std::make_unique<CQXOrthographicCameraSceneNode>(CQXString("camera"));
    camera->SetSceneManager(m_sceneManager.get());
    // With right and bottom equal to the surface size, one scene unit is one pixel and y grows
    // downwards, so the positions given to Layer can be read straight off the picture.
    camera->SetRight(static_cast<float>(kWidth));
    camera->SetBottom(static_cast<float>(kHeight));
    camera->SetViewport(CQXViewport(0, 0, kWidth, kHeight));
    m_root->AddChild(std::move(camera));
  }
  void TearDown() override {
    // The nodes hold a plain pointer to the scene manager, so the tree goes first, and both go
    // before the base takes the GL context down.
    m_root.reset();
    m_sceneManager.reset();
    GeometryBatchGLTest::TearDown();
  }

  // Adds one rectangle, in pixels, for the widget to count. The test draws the widget but not the
  // scene, so the colours in the picture come from the heat map alone.
  void Layer(float x, float y, float w, float h) {
    auto node = std::make_unique<CQXSceneNode>();
    node->SetSceneManager(m_sceneManager.get());
    node->SetMesh(std::make_shared<CQXMesh>());
    node->SetMaterial(std::make_shared<CQXMaterial>());
    node->SetSize(glm::vec3(w, h, 0.0f));
    node->SetPosition(glm::vec3(x, y, 0.0f));
    m_root->AddChild(std::move(node));
  }

  static constexpr int kWidth = 320;
  static constexpr int kHeight = 200;
  std::unique_ptr<CQXSceneManager> m_sceneManager;
  std::unique_ptr<CQXSceneNode> m_root;
};

TEST_F(ViewOverdrawWidgetGL, EachCountShowsInItsColourOverTheScreen) {
  // One, two and three layers side by side over the left half; the right half is uncovered.
  Layer(0.0f, 0.0f, 160.0f, 200.0f);
  Layer(40.0f, 0.0f, 120.0f, 200.0f);
  Layer(80.0f, 0.0f, 80.0f, 100.0f);
  m_root->Update();
  SceneOverdrawWidget widget;
  widget.root = m_root.get();
  widget.OnClicked();
  // The first frame computes and uploads; the second shows the same counts.
  for (int frame = 0; frame < 2; ++frame) {
    PushFrame(CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
    widget.Draw();
    PopFrame();
    m_draw->ProcessEvents();
  }
  ASSERT_TRUE(CQXOverdrawCalculator::IsCurrentOverdrawValid());
  // 32000 + 24000 + 8000 = 64000 covered pixels on a screen of 320 * 200 = 64000, so the expected
  // figure is 64000 / 64000 - 1 = 0. Zero is a real result here, which is why validity is checked
  // separately.
  const float covered = 160.0f * 200.0f + 120.0f * 200.0f + 80.0f * 100.0f;
  EXPECT_NEAR(CQXOverdrawCalculator::GetCurrentOverdraw(), covered / (kWidth * kHeight) - 1.0f, 1e-4f);
  EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath("devtools_overdraw_heat_map.png")));
  const std::vector<uint8_t> pixels = m_gl->ReadPixels();
  auto at = [&](int x, int y) {
    const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
    return std::vector<int>{pixels[i], pixels[i + 1], pixels[i + 2]};
  };
  // The tolerance takes up rounding in the blend: full white at 0.75 is 191.25.
  auto near = [](const std::vector<int>& a, const std::vector<int>& b) {
    for (int c = 0; c < 3; ++c)
      if (std::abs(a[c] - b[c]) > 4) return false;
    return true;
  };
  // The heat map's colours at 0.75 over black: white, blue, green, light grey.
  const struct {
    // A probe pixel and its colour. At x = 60 two layers overlap, giving blue; x = 100 lies under
    // three layers at y = 50 but under two at y = 150, since the third ends at y = 100; x = 240 is
    // uncovered.
    int x, y;
    std::vector<int> rgb;
  } cases[] = {{20, 100, {191, 191, 191}},
               {60, 150, {0, 0, 191}},
               {100, 50, {0, 191, 0}},
               {100, 150, {0, 0, 191}},
               {240, 100, {176, 176, 176}}};
  for (const auto& c : cases) EXPECT_TRUE(near(at(c.x, c.y), c.rgb)) << c.x << "," << c.y;
}

}  // namespace
