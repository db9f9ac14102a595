// The overdraw of a scene seen through a pixel-space camera on a 1280 × 720 surface: full-screen
// layers, faint and hidden subtrees, decorated views' backgrounds, mask clips and borders, quads
// that reach off screen, the heat map's cells and colours (written to a PNG to look at), and the
// value the overdraw widget publishes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "../../view/QxSceneViewTestSupport.h"
#include "QxLogCapture.h"
#include "QxPngFile.h"
#include "bitmap/QxBitmap.h"
#include "foundation/value/QxColor.h"
#include "overlay/samplers/QxOverdrawCalculator.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "view/decorated/QxDecoratedView.h"

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
constexpr uint32_t kCell = 4;

class OverdrawCalculator : public qxtest::SceneViewFixture {
 protected:
  void SetUp() override {
    SceneViewFixture::SetUp();
    m_root = std::make_unique<CQXSceneNode>(CQXString("root"));
    m_root->SetSceneManager(m_manager.get());
    m_root->SetRenderTarget(std::make_shared<qxtest::TestRenderTarget>(CQXRenderTarget::Screen,
                                                                       CQXViewport(0, 0, kScreenWidth, kScreenHeight)));
    auto camera = std::make_unique<CQXOrthographicCameraSceneNode>(CQXString("camera"));
    camera->SetSceneManager(m_manager.get());
    camera->SetRight(static_cast<float>(kScreenWidth));
    camera->SetBottom(static_cast<float>(kScreenHeight));
    camera->SetViewport(CQXViewport(0, 0, kScreenWidth, kScreenHeight));
    m_root->AddChild(std::move(camera));
  }
  // The tree goes before the scene manager that holds its transforms.
  void TearDown() override {
    m_root.reset();
    SceneViewFixture::TearDown();
  }

  // A node that draws a mesh with a material over x, y, w × h.
  CQXSceneNode* Layer(CQXSceneNode& parent, float x, float y, float w, float h) {
    auto node = std::make_unique<CQXSceneNode>();
    node->SetSceneManager(m_manager.get());
    node->SetMesh(std::make_shared<CQXMesh>());
    node->SetMaterial(std::make_shared<CQXMaterial>());
    node->SetSize(glm::vec3(w, h, 0.0f));
    node->SetPosition(glm::vec3(x, y, 0.0f));
    return parent.AddChild(std::move(node));
  }

  CQXDecoratedView* Decorated(float x, float y, float w, float h) {
    auto description = Template(w, h);
    auto view = std::make_unique<CQXDecoratedView>();
    EXPECT_TRUE(view->BuildTree(m_manager.get(), qxtest::TemplateAsset(description), 0));
    EXPECT_TRUE(view->Init());
    view->SetPosition(glm::vec3(x, y, 0.0f));
    return static_cast<CQXDecoratedView*>(m_root->AddChild(std::move(view)));
  }

  std::unique_ptr<CQXBitmap> HeatMap() {
    auto bitmap = std::make_unique<CQXBitmap>();
    EXPECT_TRUE(bitmap->Create(kScreenWidth / kCell, kScreenHeight / kCell));
    return bitmap->CopyAndChangeColorMode(CQXBitmap::RGBA4444, CQXBitmap::None);
  }

  float Compute(CQXBitmap* heatMap = nullptr) {
    m_root->Update();
    return CQXOverdrawCalculator(m_root.get(), heatMap, kCell).Compute();
  }

  // Cells of each colour value.
  static std::map<uint16_t, int> Histogram(const CQXBitmap& heatMap) {
    std::map<uint16_t, int> counts;
    for (int y = 0; y < heatMap.GetHeight(); ++y)
      for (int x = 0; x < heatMap.GetWidth(); ++x) ++counts[static_cast<uint16_t>(heatMap.GetRawPixel(x, y))];
    return counts;
  }

  std::unique_ptr<CQXSceneNode> m_root;
};

TEST_F(OverdrawCalculator, FullScreenLayersCountOnceEachEverywhere) {
  const int cells = (kScreenWidth / kCell) * (kScreenHeight / kCell);
  struct Case {
    int layers;
    uint16_t color;
  };
  for (const Case c : {Case{1, 0xFFFF}, Case{2, 0x00FF}, Case{3, 0x0F0F}}) {
    SCOPED_TRACE(c.layers);
    while (m_root->GetChildCount() > 1) m_root->RemoveChild(m_root->GetChild(1));
    for (int i = 0; i < c.layers; ++i) Layer(*m_root, 0.0f, 0.0f, kScreenWidth, kScreenHeight);

    EXPECT_NEAR(Compute(), c.layers - 1.0f, 1e-4f);
    auto heatMap = HeatMap();
    EXPECT_NEAR(Compute(heatMap.get()), c.layers - 1.0f, 1e-4f);
    EXPECT_EQ(Histogram(*heatMap), (std::map<uint16_t, int>{{c.color, cells}}));
  }
}

TEST_F(OverdrawCalculator, HiddenAndFaintSubtreesAddNothing) {
  Layer(*m_root, 0.0f, 0.0f, kScreenWidth, kScreenHeight);
  CQXSceneNode* faint = Layer(*m_root, 0.0f, 0.0f, kScreenWidth, kScreenHeight);
  Layer(*faint, 0.0f, 0.0f, kScreenWidth, kScreenHeight);
  faint->SetOpacity(0.02f);
  CQXSceneNode* hidden = Layer(*m_root, 0.0f, 0.0f, kScreenWidth, kScreenHeight);
  Layer(*hidden, 0.0f, 0.0f, kScreenWidth, kScreenHeight);
  hidden->SetVisibility(false);
  // A node without a material draws nothing either.
  Layer(*m_root, 0.0f, 0.0f, kScreenWidth, kScreenHeight)->SetMaterial(nullptr);
  EXPECT_NEAR(Compute(), 0.0f, 1e-4f);

  faint->SetOpacity(0.04f);
  EXPECT_NEAR(Compute(), 2.0f, 1e-4f);
}

TEST_F(OverdrawCalculator, QuadsReachingOffScreenCountOnlyTheirVisiblePart) {
  const float screen = static_cast<float>(kScreenWidth) * kScreenHeight;
  // 300 × 200 of it on screen, and one entirely off screen.
  Layer(*m_root, -100.0f, -100.0f, 400.0f, 300.0f);
  Layer(*m_root, 2000.0f, 100.0f, 400.0f, 300.0f);
  EXPECT_NEAR(Compute(), 300.0f * 200.0f / screen - 1.0f, 1e-5f);

  auto heatMap = HeatMap();
  EXPECT_NEAR(Compute(heatMap.get()), 75.0f * 50.0f / (320.0f * 180.0f) - 1.0f, 1e-5f);
  EXPECT_EQ(heatMap->GetRawPixel(74, 49), 0xFFFFu);
  EXPECT_EQ(heatMap->GetRawPixel(75, 49), 0xEEEFu);
  EXPECT_EQ(heatMap->GetRawPixel(74, 50), 0xEEEFu);

  // Turned by 45 degrees about its corner at the screen's top-left corner: whichever way it
  // turns, a screen edge cuts the diamond in half. The sampled heat map agrees within its cells.
  while (m_root->GetChildCount() > 1) m_root->RemoveChild(m_root->GetChild(1));
  CQXSceneNode* turned = Layer(*m_root, 0.0f, 0.0f, 200.0f, 200.0f);
  turned->SetRotation(glm::vec3(0.0f, 0.0f, 45.0f));
  EXPECT_NEAR(Compute(), 20000.0f / screen - 1.0f, 1e-5f);
  const float sampled = (Compute(heatMap.get()) + 1.0f) * 320.0f * 180.0f * 16.0f;
  EXPECT_NEAR(sampled, 20000.0f, 20000.0f * 0.05f);
}

TEST_F(OverdrawCalculator, DecoratedViewsWeighTheirBackgroundMaskAndBorder) {
  const float screen = static_cast<float>(kScreenWidth) * kScreenHeight;
  // A mask clip costs two fills even with a transparent background.
  CQXDecoratedView* masked = Decorated(0.0f, 0.0f, 400.0f, 200.0f);
  masked->SetOverflowVisible(0);
  masked->SetCornerRadius(8.0f);
  masked->SetBackgroundColor(CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
  ASSERT_TRUE(masked->ClipsWithMask());
  EXPECT_NEAR(Compute(), 2.0f * 400.0f * 200.0f / screen - 1.0f, 1e-5f);
  auto heatMap = HeatMap();
  Compute(heatMap.get());
  EXPECT_EQ(heatMap->GetRawPixel(10, 10), 0x00FFu);

  // A scissor clip does not: only a visible background counts.
  masked->SetCornerRadius(0.0f);
  ASSERT_FALSE(masked->ClipsWithMask());
  EXPECT_NEAR(Compute(), -1.0f, 1e-5f);
  masked->SetBackgroundColor(CQXColor(1.0f, 0.0f, 0.0f, 0.5f));
  EXPECT_NEAR(Compute(), 400.0f * 200.0f / screen - 1.0f, 1e-5f);
  masked->SetOpacity(0.02f);
  EXPECT_NEAR(Compute(), -1.0f, 1e-5f);
  m_root->RemoveChild(masked);

  // A border weighs its ring's share of the view: ((101)(51) - (99)(49)) / 5000 = 0.06, which
  // rounds to nothing in the heat map.
  CQXDecoratedView* bordered = Decorated(100.0f, 100.0f, 100.0f, 50.0f);
  bordered->SetBackgroundColor(CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
  bordered->SetBorderThickness(2.0f);
  bordered->SetBorderColor(CQXColor(1.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_NEAR(Compute(), 0.06f * 5000.0f / screen - 1.0f, 1e-6f);
  EXPECT_NEAR(Compute(heatMap.get()), -1.0f, 1e-6f);
  EXPECT_EQ(Histogram(*heatMap), (std::map<uint16_t, int>{{0xEEEF, 320 * 180}}));
}

TEST_F(OverdrawCalculator, HeatMapShowsEachCountInItsColourAndIsWrittenToAPicture) {
  const uint16_t expected[] = {0xEEEF, 0xFFFF, 0x00FF, 0x0F0F, 0xF88F, 0xF00F, 0xF04F, 0xF08F, 0xF0FF, 0xF0FF};
  for (uint32_t count = 0; count < 10; ++count) EXPECT_EQ(CQXOverdrawCalculator::HeatMapColor(count), expected[count]);
  EXPECT_EQ(CQXOverdrawCalculator::HeatMapColor(65535), 0xF0FFu);

  // A staircase of 1 to 9 overlapping columns of 128 px, over the upper half of the screen.
  for (int i = 0; i < 9; ++i) Layer(*m_root, 128.0f * i, 0.0f, kScreenWidth - 128.0f * i, 360.0f);
  // A node of size 0 covers nothing.
  Layer(*m_root, 640.0f, 500.0f, 0.0f, 0.0f);
  auto heatMap = HeatMap();
  const float overdraw = Compute(heatMap.get());
  float total = 0.0f;
  // Ten bands of 32 × 90 cells; band k lies under min(k + 1, 9) layers.
  for (int band = 0; band < 10; ++band) total += std::min(band + 1, 9) * 32.0f * 90.0f;
  EXPECT_NEAR(overdraw, total / (320.0f * 180.0f) - 1.0f, 1e-5f);
  for (int column = 0; column < 9; ++column)
    EXPECT_EQ(heatMap->GetRawPixel(column * 32 + 16, 45), expected[column + 1]);
  EXPECT_EQ(heatMap->GetRawPixel(160, 125), 0xEEEFu);

  auto picture = heatMap->CopyAndChangeColorMode(CQXBitmap::RGBA8888, CQXBitmap::None);
  ASSERT_NE(picture, nullptr);
  std::vector<uint8_t> rgba(static_cast<size_t>(picture->GetWidth()) * picture->GetHeight() * 4);
  for (int y = 0; y < picture->GetHeight(); ++y)
    std::memcpy(&rgba[static_cast<size_t>(y) * picture->GetWidth() * 4], picture->GetData() + y * picture->GetStride(),
                static_cast<size_t>(picture->GetWidth()) * 4);
  EXPECT_TRUE(qxtest::WritePng(qxtest::PicturePath("overlay_overdraw_heat_map.png"), picture->GetWidth(),
                               picture->GetHeight(), rgba));
}

TEST_F(OverdrawCalculator, AHeatMapOfTheWrongKindIsRefusedAndTheAreaIsComputed) {
  Layer(*m_root, 0.0f, 0.0f, kScreenWidth, kScreenHeight);
  Layer(*m_root, 0.0f, 0.0f, kScreenWidth / 2, kScreenHeight);
  auto wide = std::make_unique<CQXBitmap>();
  ASSERT_TRUE(wide->Create(kScreenWidth / kCell, kScreenHeight / kCell));
  wide->Fill(CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
  qxtest::LogCapture log;
  m_root->Update();
  EXPECT_NEAR(CQXOverdrawCalculator(m_root.get(), wide.get(), kCell).Compute(), 0.5f, 1e-5f);
  EXPECT_EQ(wide->GetPixelValue(0, 0), 0u) << "the 32-bit bitmap is left alone";
  auto heatMap = HeatMap();
  EXPECT_NEAR(CQXOverdrawCalculator(m_root.get(), heatMap.get(), 0).Compute(), 0.5f, 1e-5f);
  EXPECT_EQ(log.Count("16-bit bitmap"), 1u);
  EXPECT_EQ(log.Count("cell size above 0"), 1u);
}

TEST_F(OverdrawCalculator, ThePublishedValueIsValidUntilInvalidated) {
  CQXOverdrawCalculator::InvalidateCurrentOverdraw();
  EXPECT_FALSE(CQXOverdrawCalculator::IsCurrentOverdrawValid());
  CQXOverdrawCalculator::SetCurrentOverdraw(1.25f);
  EXPECT_TRUE(CQXOverdrawCalculator::IsCurrentOverdrawValid());
  EXPECT_EQ(CQXOverdrawCalculator::GetCurrentOverdraw(), 1.25f);
  CQXOverdrawCalculator::InvalidateCurrentOverdraw();
  EXPECT_FALSE(CQXOverdrawCalculator::IsCurrentOverdrawValid());
}

}  // namespace
