// The view outlines: configuration rows and the reset on closing, which nodes are drawn, and the
// overlay drawn over a scene on a headless GL context.
#include "devtools/widgets/QxOutliningWidget.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../overlay/QxGeometryBatchTestSupport.h"
#include "../../renderer/QxDrawListTestSupport.h"
#include "QxDevWidgetTestSupport.h"
#include "layout/QxLinearLayout.h"
#include "renderer/QxMesh.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/transform/QxTransformSystem.h"
#include "view/QxSceneView.h"
#include "view/scroll/QxScrollingView.h"

namespace {

class ViewOutlinesWidget : public qxtest::devwidgets::WidgetPanelFixture {
 protected:
  void SetUp() override {
    WidgetPanelFixture::SetUp();
    auto owned = std::make_unique<CQXOutliningWidget>();
    widget = owned.get();
    panel->AddWidget(std::move(owned), true);
    widget->SettingsChanged.Connect([this] { ++changes; });
  }
  std::string Row(size_t i) {
    const CQXDevWidget::ConfigurationItem item = widget->GetConfigurationItems().at(i);
    return std::string(item.title.GetCString()) + " | " + item.description.GetCString();
  }
  CQXOutliningWidget* widget = nullptr;
  int changes = 0;
};

TEST_F(ViewOutlinesWidget, RowsNameTheNextModeAndFlipTheirFeature) {
  EXPECT_STREQ(widget->GetTitle().GetCString(), "View Outlines");
  EXPECT_STREQ(widget->GetDescription().GetCString(), "Show the bounds of scene nodes.");
  EXPECT_STREQ(widget->GetRuntimeTypeInfo()->GetName().GetCString(), "CQXOutliningWidget");
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  EXPECT_TRUE(widget->IsConfigurable());
  EXPECT_EQ(widget->GetConfigurationItems().size(), 11u);
  EXPECT_EQ(Row(0), "Draw Size as Thick Lines | Current: 'Thin Lines'");
  EXPECT_EQ(Row(3), "Draw Layout Info | ACTIVE");
  EXPECT_EQ(Row(10), "Display Node Sizes | Inactive");
  OpenAndClosePanel();
  // A click while Off switches the widget On through the panel; five steps come back round.
  widget->OnConfigurationItemClicked(0);
  EXPECT_TRUE(widget->IsActive());
  EXPECT_EQ(Row(0), "Draw Size as Filled Solids | Current: 'Thick Lines'");
  for (int i = 0; i < 4; ++i) widget->OnConfigurationItemClicked(0);
  EXPECT_EQ(widget->GetSizeOutlineMode(), CQXOutliningWidget::ThinLines);
  // The switch-on and five mode steps, then layout info, magnets and names; other rows are quiet.
  EXPECT_EQ(changes, 6);
  for (uint32_t row = 1; row <= 10; ++row) widget->OnConfigurationItemClicked(row);
  EXPECT_EQ(changes, 9);
  EXPECT_EQ(Row(1), "Outline Invisible Items | ACTIVE");
  EXPECT_EQ(Row(3), "Draw Layout Info | Inactive");
  EXPECT_EQ(Row(9), "Display Node Names | ACTIVE");
  EXPECT_EQ(widget->GetPalette().size(), 7u);
}

TEST_F(ViewOutlinesWidget, ClosingWithNothingToDrawSwitchesOffAndRestoresTheDefaults) {
  OpenAndClosePanel();
  widget->SetActive(true);
  EXPECT_TRUE(widget->IsActive());
  widget->SetSizeOutlineMode(CQXOutliningWidget::NoOutline);
  widget->SetLayoutInfoEnabled(false);
  // Anchor points still on do not count.
  widget->OnConfigurationItemClicked(5);
  widget->OnConfigurationItemClicked(10);
  widget->OnConfigurationClosed();
  EXPECT_TRUE(widget->IsActive());
  widget->OnConfigurationItemClicked(10);
  widget->OnConfigurationClosed();
  EXPECT_FALSE(widget->IsActive());
  EXPECT_EQ(widget->GetSizeOutlineMode(), CQXOutliningWidget::ThinLines);
  EXPECT_TRUE(widget->IsLayoutInfoEnabled());
  // Switching off from application code resets the same way.
  widget->SetActive(true);
  widget->SetSizeOutlineMode(CQXOutliningWidget::NoOutline);
  widget->SetLayoutInfoEnabled(false);
  widget->SetActive(false);
  EXPECT_FALSE(widget->IsActive());
  EXPECT_EQ(widget->GetSizeOutlineMode(), CQXOutliningWidget::ThinLines);
}

TEST_F(ViewOutlinesWidget, ClassifiesNodesByVisibilitySizeKindAndName) {
  CQXSceneNode plain(CQXString("plain"));
  plain.SetSize(glm::vec3(10.0f, 10.0f, 0.0f));
  CQXSceneNode empty(CQXString("empty"));
  CQXSceneNode clear(CQXString("clear"));
  clear.SetSize(glm::vec3(10.0f, 10.0f, 0.0f));
  clear.SetOpacity(0.0f);
  CQXSceneNode panelNode(CQXString("xQorvexEngineDevPanelRow"));
  panelNode.SetSize(glm::vec3(10.0f, 10.0f, 0.0f));
  CQXPerspectiveCameraSceneNode camera(CQXString("camera"));
  CQXSceneView view;
  view.SetSize(glm::vec3(10.0f, 10.0f, 0.0f));
  struct Case {
    const char* what;
    CQXSceneNode* node;
    CQXOutliningWidget::NodeClass plain;
    CQXOutliningWidget::NodeClass invisibleItems;
    CQXOutliningWidget::NodeClass viewsOnly;
  };
  using C = CQXOutliningWidget;
  const Case cases[] = {
      {"plain", &plain, C::DrawIt, C::DrawIt, C::SkipNodeOnly},
      {"zero size", &empty, C::SkipNodeOnly, C::DrawIt, C::SkipNodeOnly},
      {"opacity 0", &clear, C::SkipSubtree, C::DrawIt, C::SkipSubtree},
      {"panel's name", &panelNode, C::SkipSubtree, C::SkipSubtree, C::SkipSubtree},
      {"camera", &camera, C::SkipSubtree, C::SkipSubtree, C::SkipSubtree},
      {"view", &view, C::DrawIt, C::DrawIt, C::DrawIt},
  };
  for (const Case& c : cases) EXPECT_EQ(widget->ClassifyNode(c.node), c.plain) << c.what;
  widget->OnConfigurationItemClicked(1);
  for (const Case& c : cases) EXPECT_EQ(widget->ClassifyNode(c.node), c.invisibleItems) << c.what;
  widget->OnConfigurationItemClicked(1);
  widget->OnConfigurationItemClicked(2);
  for (const Case& c : cases) EXPECT_EQ(widget->ClassifyNode(c.node), c.viewsOnly) << c.what;
}

// ---- Drawing on a headless GL context: a 640 × 320 screen seen pixel for pixel ----

class ViewOutlinesGL : public qxtest::GeometryBatchGLTest {
 protected:
  ViewOutlinesGL() {
    m_surfaceWidth = 640;
    m_surfaceHeight = 320;
  }
  void SetUp() override {
    GeometryBatchGLTest::SetUp();
    if (HasFatalFailure()) return;
    m_transforms = std::make_unique<CQXTransformSystem>(&m_transforms);
    m_root = std::make_unique<CQXSceneNode>(CQXString("root"));
    m_root->SetTransformSystem(&m_transforms);
    m_root->SetRenderTarget(std::make_shared<qxtest::TestRenderTarget>(
        CQXRenderTarget::Screen, CQXViewport(0, 0, m_surfaceWidth, m_surfaceHeight)));
    auto camera = std::make_unique<CQXPerspectiveCameraSceneNode>(CQXString("camera"));
    camera->SetTransformSystem(&m_transforms);
    camera->SetFieldOfViewForSize(1000.0f, static_cast<float>(m_surfaceWidth), static_cast<float>(m_surfaceHeight));
    m_root->AddChild(std::move(camera));
    m_widget.OnClicked();
  }
  void TearDown() override {
    m_root.reset();
    m_transforms.reset();
    GeometryBatchGLTest::TearDown();
  }
  template <class T = CQXSceneNode>
  T* Add(CQXSceneNode& parent, const char* name, const glm::vec2& position, const glm::vec2& size) {
    auto node = std::make_unique<T>();
    node->SetName(CQXString(name));
    node->SetTransformSystem(&m_transforms);
    node->SetSize(glm::vec3(size, 0.0f));
    node->SetPosition(glm::vec3(position, 0.0f));
    return static_cast<T*>(parent.AddChild(std::move(node)));
  }
  struct Pixels {
    std::vector<uint8_t> rgba;
    int width;
    std::vector<int> At(int x, int y) const {
      const size_t i = (static_cast<size_t>(y) * width + x) * 4;
      return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
    // Pixels of the colour (within 3 per channel) in the rectangle.
    int Count(int x0, int y0, int x1, int y1, const std::vector<int>& rgb) const {
      int n = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const std::vector<int> p = At(x, y);
          if (std::abs(p[0] - rgb[0]) <= 3 && std::abs(p[1] - rgb[1]) <= 3 && std::abs(p[2] - rgb[2]) <= 3) ++n;
        }
      }
      return n;
    }
  };
  Pixels DrawFrame(const char* png) {
    m_transforms->UpdateAll();
    m_root->Update();
    PushFrame(CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
    m_widget.DrawScene(m_root.get());
    PopFrame();
    EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath(png)));
    return {m_gl->ReadPixels(), m_surfaceWidth};
  }

  std::unique_ptr<CQXTransformSystem> m_transforms;
  std::unique_ptr<CQXSceneNode> m_root;
  CQXOutliningWidget m_widget;
};

// The palette at alpha 0.75 over black.
const std::vector<int> kOutlineOrange{191, 124, 0};
const std::vector<int> kOutlineBlue{0, 0, 191};
const std::vector<int> kOutlineLime{0, 191, 0};

TEST_F(ViewOutlinesGL, ThinOutlinesInDepthColoursAndARotatedNodeAsFourLines) {
  CQXSceneNode* a = Add(*m_root, "a", glm::vec2(20.0f, 20.0f), glm::vec2(200.0f, 100.0f));
  CQXSceneNode* b = Add(*a, "b", glm::vec2(10.0f, 10.0f), glm::vec2(50.0f, 40.0f));
  Add(*b, "c", glm::vec2(5.0f, 5.0f), glm::vec2(20.0f, 20.0f));
  // A node of zero size draws nothing itself, but its children are drawn.
  CQXSceneNode* holder = Add(*m_root, "holder", glm::vec2(20.0f, 200.0f), glm::vec2(0.0f, 0.0f));
  Add(*holder, "inner", glm::vec2(0.0f, 0.0f), glm::vec2(60.0f, 60.0f));
  CQXSceneNode* turned = Add(*m_root, "turned", glm::vec2(400.0f, 100.0f), glm::vec2(120.0f, 80.0f));
  turned->SetRotation(glm::vec3(0.0f, 0.0f, 30.0f));
  CQXSceneNode* hidden = Add(*m_root, "hidden", glm::vec2(300.0f, 200.0f), glm::vec2(60.0f, 60.0f));
  hidden->SetOpacity(0.0f);
  Add(*hidden, "under hidden", glm::vec2(10.0f, 10.0f), glm::vec2(20.0f, 20.0f));

  const Pixels px = DrawFrame("devtools_outlines_depth.png");
  // Depth 1 orange, 2 blue, 3 lime: the left edge of each.
  EXPECT_GE(px.Count(20, 30, 21, 110, kOutlineOrange), 75);
  EXPECT_GE(px.Count(30, 35, 31, 65, kOutlineBlue), 25);
  EXPECT_GE(px.Count(35, 40, 36, 55, kOutlineLime), 12);
  EXPECT_EQ(px.Count(21, 30, 29, 110, kOutlineOrange), 0);
  // Below the empty holder (depth 1) the inner node is depth 2.
  EXPECT_EQ(px.Count(0, 190, 300, 320, kOutlineOrange), 0);
  EXPECT_GE(px.Count(20, 205, 21, 255, kOutlineBlue), 45);
  // Opacity 0 hides the whole subtree.
  EXPECT_EQ(px.Count(290, 190, 380, 280, kOutlineOrange) + px.Count(290, 190, 380, 280, kOutlineBlue), 0);
  // The turned node: orange along its slanted top edge, none along the unturned one.
  const int slanted = px.Count(440, 115, 470, 135, kOutlineOrange);
  EXPECT_GT(slanted, 10);
  EXPECT_EQ(px.Count(480, 99, 515, 102, kOutlineOrange), 0);
}

TEST_F(ViewOutlinesGL, PaddingArrowsShowOnlyFromFifteenPixelsOnScreen) {
  auto addView = [&](const char* name, const glm::vec2& position, float scale) {
    auto* view = Add<CQXSceneView>(*m_root, name, position, glm::vec2(200.0f, 100.0f));
    view->SetScale(glm::vec3(scale, scale, 1.0f));
    auto layout = std::make_unique<CQXLinearLayout>();
    layout->SetPadding(CQXLayout::Edges{10.0f, 10.0f, 0.0f, 10.0f, 10.0f, 0.0f});
    view->SetLayout(std::move(layout));
    return view;
  };
  // At scale 1 the 10-pixel padding is too short for an arrow; at scale 1.6 it is 16 pixels.
  addView("small", glm::vec2(20.0f, 20.0f), 1.0f);
  addView("large", glm::vec2(260.0f, 20.0f), 1.6f);
  const Pixels px = DrawFrame("devtools_outlines_padding.png");
  // The top arrow runs down the middle column from the top edge to the inner box.
  EXPECT_EQ(px.Count(119, 23, 122, 29, kOutlineOrange), 0);
  EXPECT_GE(px.Count(419, 23, 422, 34, kOutlineOrange), 8);
  // The layout's name in a box at the top left, 12 pixels in.
  EXPECT_GT(px.Count(32, 20, 32 + 54, 36, kOutlineOrange), 100);
}

TEST_F(ViewOutlinesGL, NamesSizesAnchorsClippingAndMagnets) {
  m_widget.OnConfigurationItemClicked(3);  // layout info off, so that only the asked-for marks show
  for (uint32_t row : {4u, 5u, 7u, 9u, 10u}) m_widget.OnConfigurationItemClicked(row);
  Add(*m_root, "box", glm::vec2(40.0f, 40.0f), glm::vec2(200.0f, 100.0f));
  CQXSceneNode* clip = Add(*m_root, "", glm::vec2(40.0f, 200.0f), glm::vec2(100.0f, 60.0f));
  clip->EnableClipping();
  clip->SetClipBox(CQXAABB(glm::vec3(40.0f, 200.0f, 0.0f), glm::vec3(140.0f, 260.0f, 1.0f)));
  auto* list = Add<CQXScrollingView>(*m_root, "list", glm::vec2(300.0f, 40.0f), glm::vec2(300.0f, 200.0f));
  list->SetHorizontalMagnet(CQXScrollingView::Magnets::MakeBeginAndEnd(50.0f, 100.0f));
  const Pixels px = DrawFrame("devtools_outlines_features.png");
  // Name and size boxes around the centre (140, 90): "box" above it, "200x100" from it down.
  EXPECT_GT(px.Count(127, 74, 153, 90, kOutlineOrange), 150);
  EXPECT_GT(px.Count(109, 90, 171, 106, kOutlineOrange), 350);
  EXPECT_EQ(px.Count(100, 60, 108, 110, kOutlineOrange), 0);
  // The anchor cross at the pivot, the node's top left: 11 pixels across, one row above the edge.
  EXPECT_GE(px.Count(34, 39, 46, 40, kOutlineOrange), 9);
  EXPECT_EQ(px.Count(60, 39, 200, 40, kOutlineOrange), 0);
  // The clip box shaded whole; an unnamed node shows only its size.
  EXPECT_GT(px.Count(41, 201, 139, 259, kOutlineOrange), 4000);
  // Dashed magnet lines 50 pixels in and 100 pixels before the end.
  const int begin = px.Count(350, 45, 353, 235, kOutlineOrange);
  const int end = px.Count(500, 45, 503, 235, kOutlineOrange);
  EXPECT_GT(begin, 60);
  EXPECT_LT(begin, 480);
  EXPECT_GT(end, 60);
  EXPECT_EQ(px.Count(420, 45, 440, 115, kOutlineOrange), 0);
}

}  // namespace
