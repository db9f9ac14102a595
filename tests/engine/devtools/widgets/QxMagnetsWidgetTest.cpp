// The magnets debugger: its label texts, its state and options through the panel, and the outline,
// magnet lines, item markers and labels it draws over a scene on a headless GL context.
#include "devtools/widgets/QxMagnetsWidget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../../overlay/QxGeometryBatchTestSupport.h"
#include "../../renderer/QxDrawListTestSupport.h"
#include "QxDevWidgetTestSupport.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "renderer/QxMesh.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/transform/QxTransformSystem.h"
#include "view/scroll/QxScrollingView.h"

namespace {

using Magnets = CQXScrollingView::Magnets;

// ---- Texts ----

TEST(MagnetsText, LongAndShortFormsColourEachPartAndDropNeedlessDecimals) {
  // One magnet setting with the exact long and short strings expected for it, colour codes
  // included.
  struct Case {
    Magnets setting;
    const char* longText;
    const char* shortText;
  };
  // The three digits after each caret are a colour code and the rest is the value: "^90950" is
  // code 909 then 50, and "^0098" is code 009 then 8. The long form keeps decimals that matter
  // (7.75, -12.25), while the short form gives whole numbers (8, -12). The last row holds a type
  // value, 17, that matches no named magnet and must read as None.
  const Case cases[] = {
      {Magnets::MakeBeginAndEnd(50.0f, 100.0f), "^999Edge [^90950^999, ^009100^999]",
       "^999[^90950^999,^009100^999]^950"},
      {Magnets::MakeCenter(-12.25f), "^999Center [^480-12.25^999]", "^480-12^950"},
      {Magnets::MakeBegin(0.0f), "^999Begin [^9090^999]", "^9090^950"},
      {Magnets::MakeEnd(7.75f), "^999End [^0097.75^999]", "^0098^950"},
      {Magnets::MakeNone(), "^999None", "^999None"},
      {Magnets{17, 1.0f, 2.0f, 3.0f}, "^999None", "^999None"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.longText);
    const CQXMagnetsWidget::ColoredText longText = CQXMagnetsWidget::FormatMagnetLong(c.setting);
    const CQXMagnetsWidget::ColoredText shortText = CQXMagnetsWidget::FormatMagnetShort(c.setting);
    EXPECT_STREQ(longText.text.GetCString(), c.longText);
    EXPECT_STREQ(shortText.text.GetCString(), c.shortText);
    // Every code is four characters that take no room.
    const auto visible = [](const std::string& text) {
      uint32_t count = 0;
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '^') {
          // Skips the three digits; the loop's own increment then passes the caret, so four
          // characters go uncounted.
          i += 3;
        } else {
          ++count;
        }
      }
      // Each visible character is nine pixels wide, so "^999None" measures 4 * 9 = 36.
      return count * 9;
    };
    EXPECT_EQ(longText.GetVisibleWidth(), visible(c.longText));
    EXPECT_EQ(shortText.GetVisibleWidth(), visible(c.shortText));
  }
}

// A channel byte becomes a digit from 0 to 9 by value * 9 / 255 with the fraction dropped: 165
// gives 5.8 and so 5, 124 gives 4.4 and so 4, 252 gives 8.9 and so 8.
TEST(MagnetsText, ColourCodesAreNinthsOfTheChannelBytes) {
  CQXMagnetsWidget::ColoredText text;
  text.AppendColor(CQXColor(255, 165, 0, 255)).Append(CQXString("ab")).AppendColor(CQXColor(124, 252, 0, 255));
  // Float channels outside 0 to 1 must still give one digit each: 2.0 ends as 9 and -1.0 as 0,
  // while 0.5 gives 4.
  text.AppendColor(CQXColor(2.0f, -1.0f, 0.5f, 1.0f));
  EXPECT_STREQ(text.text.GetCString(), "^950ab^480^904");
  // Three codes of four characters each; only "ab" is left to take room, 2 * 9 = 18 pixels.
  EXPECT_EQ(text.codeCount, 12u);
  EXPECT_EQ(text.GetVisibleWidth(), 18u);
}

// ---- State and options ----

class MagnetsWidget : public qxtest::devwidgets::WidgetPanelFixture {
 protected:
  void SetUp() override {
    WidgetPanelFixture::SetUp();
    auto owned = std::make_unique<CQXMagnetsWidget>();
    // The raw pointer is taken before the move, because the panel owns the widget afterwards and
    // the tests only borrow it.
    widget = owned.get();
    panel->AddWidget(std::move(owned), true);
  }
  // Flattens each configuration row to "title=description", so one comparison checks the rows'
  // number, order and text.
  std::vector<std::string> Values() {
    std::vector<std::string> values;
    for (const CQXDevWidget::ConfigurationItem& item : widget->GetConfigurationItems()) {
      values.push_back(std::string(item.title.GetCString()) + "=" + item.description.GetCString());
    }
    return values;
  }
  CQXMagnetsWidget* widget = nullptr;
};

TEST_F(MagnetsWidget, StartsOffConfigurableAndTogglesBackToOffFromAnyOtherState) {
  EXPECT_STREQ(widget->GetTitle().GetCString(), "Magnets Debugger");
  EXPECT_STREQ(widget->GetDescription().GetCString(), "Shows information about list magnets.");
  EXPECT_STREQ(widget->GetRuntimeTypeInfo()->GetName().GetCString(), "CQXMagnetsWidget");
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  EXPECT_TRUE(widget->IsConfigurable());
  const struct {
    CQXDevWidget::State from;
    CQXDevWidget::State to;
  } cases[] = {{CQXDevWidget::Off, CQXDevWidget::On},
               {CQXDevWidget::On, CQXDevWidget::Off},
               {CQXDevWidget::Neutral, CQXDevWidget::Off},
               {CQXDevWidget::Disabled, CQXDevWidget::Off}};
  for (const auto& c : cases) {
    // Sets the start state outright, so no case depends on where the previous toggle ended.
    widget->SetState(c.from);
    widget->ToggleActive();
    EXPECT_EQ(widget->GetState(), c.to) << c.from;
  }
}

TEST_F(MagnetsWidget, ConfigurationRowsSwitchTheirAxisAndSwitchTheWidgetOn) {
  EXPECT_EQ(Values(), (std::vector<std::string>{"Draw Horizontal Magnets=ACTIVE", "Draw Vertical Magnets=ACTIVE"}));
  OpenAndClosePanel();
  // The widget is still off here; clicking a row both flips that axis and turns the widget on.
  widget->OnConfigurationItemClicked(0);
  EXPECT_EQ(widget->GetState(), CQXDevWidget::On);
  EXPECT_EQ(Values(), (std::vector<std::string>{"Draw Horizontal Magnets=Inactive", "Draw Vertical Magnets=ACTIVE"}));
  widget->OnConfigurationItemClicked(1);
  // Index 2 is past the two rows, so this click must change neither the options nor the state.
  widget->OnConfigurationItemClicked(2);
  EXPECT_EQ(widget->GetState(), CQXDevWidget::On);
  EXPECT_EQ(Values(), (std::vector<std::string>{"Draw Horizontal Magnets=Inactive", "Draw Vertical Magnets=Inactive"}));
  // A second click on the same row turns its axis back on and leaves the other axis as it was.
  widget->OnConfigurationItemClicked(0);
  EXPECT_TRUE(widget->IsDrawingHorizontalMagnets());
  EXPECT_FALSE(widget->IsDrawingVerticalMagnets());
}

// ---- Drawing ----

// A 640 × 240 screen: a root with the screen target seen through a camera fitted to pixel scale,
// holding the scrolling views.
class MagnetsWidgetGL : public qxtest::GeometryBatchGLTest {
 protected:
  // The size is set in the constructor so that it is in place before SetUp runs; the viewport, the
  // camera and the frame's row width all use it.
  MagnetsWidgetGL() {
    m_surfaceWidth = 640;
    m_surfaceHeight = 240;
  }
  void SetUp() override {
    GeometryBatchGLTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so the rest of the setup has
    // to be stopped here.
    if (HasFatalFailure()) return;
    // The system and the nodes are given the address of this owning pointer, not of the system
    // itself, so the member must stay in place while they live.
    m_transforms = std::make_unique<CQXTransformSystem>(&m_transforms);
    m_root = std::make_unique<CQXSceneNode>(CQXString("root"));
    m_root->SetTransformSystem(&m_transforms);
    m_root->SetRenderTarget(std::make_shared<qxtest::TestRenderTarget>(
        CQXRenderTarget::Screen, CQXViewport(0, 0, m_surfaceWidth, m_surfaceHeight)));
    auto camera = std::make_unique<CQXPerspectiveCameraSceneNode>(CQXString("camera"));
    camera->SetTransformSystem(&m_transforms);
    camera->SetFieldOfViewForSize(1000.0f, static_cast<float>(m_surfaceWidth), static_cast<float>(m_surfaceHeight));
    m_root->AddChild(std::move(camera));
  }
  void TearDown() override {
    // The nodes refer to the transform system through m_transforms, so the tree goes first, while
    // the system still exists.
    m_root.reset();
    m_transforms.reset();
    GeometryBatchGLTest::TearDown();
  }
  // Builds a node of type T with a mesh and hands it to the parent, which owns it from then on.
  // The returned pointer is borrowed and ends with the tree. Position and size read as screen
  // pixels, with y growing downwards.
  template <class T>
  T* Add(CQXSceneNode& parent, const char* name, const glm::vec2& position, const glm::vec2& size) {
    auto node = std::make_unique<T>();
    node->SetName(CQXString(name));
    node->SetTransformSystem(&m_transforms);
    node->SetMesh(std::make_shared<CQXMesh>());
    node->SetSize(glm::vec3(size, 0.001f));
    node->SetPosition(glm::vec3(position, 0.0f));
    return static_cast<T*>(parent.AddChild(std::move(node)));
  }
  // Brings transforms and then the tree up to date. It has to run after nodes are added and before
  // anything is drawn; DrawFrame does this itself.
  void Walk() {
    m_transforms->UpdateAll();
    m_root->Update();
  }
  // Frame pixels as RGB.
  struct Frame {
    std::vector<uint8_t> rgba;
    int width;
    // Four bytes per pixel, row after row: (91, 80) in a 640-wide frame starts at (80 * 640 + 91)
    // * 4 = 205164. Alpha is left out of the result, and x and y must lie inside the frame.
    std::vector<int> At(int x, int y) const {
      const size_t i = (static_cast<size_t>(y) * width + x) * 4;
      return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
    // Pixels of that colour in the column x from y0 to y1 (exclusive) or the row y from x0 to x1.
    int CountColumn(int x, int y0, int y1, const std::vector<int>& rgb) const {
      int n = 0;
      // Only an exact colour match counts, so a blended pixel is not included.
      for (int y = y0; y < y1; ++y) n += At(x, y) == rgb ? 1 : 0;
      return n;
    }
    int CountRow(int y, int x0, int x1, const std::vector<int>& rgb) const {
      int n = 0;
      for (int x = x0; x < x1; ++x) n += At(x, y) == rgb ? 1 : 0;
      return n;
    }
  };
  Frame DrawFrame(CQXMagnetsWidget& widget, const char* png) {
    Walk();
    // This grey is 51 per channel, which the label checks rely on: the black band lets about a
    // quarter of it through, leaving 13.
    PushFrame(CQXColor(0.2f, 0.2f, 0.2f, 1.0f));
    widget.DrawScene(m_root.get());
    PopFrame();
    // A non-fatal check, so the pixels are still read and tested when the picture cannot be
    // written.
    EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath(png)));
    return {m_gl->ReadPixels(), m_surfaceWidth};
  }

  std::unique_ptr<CQXTransformSystem> m_transforms;
  std::unique_ptr<CQXSceneNode> m_root;
};

// Begin magnets are magenta, end magnets blue, centre magnets lawn green and the outline orange,
// in step with the label codes 909, 009, 480 and 950.
const std::vector<int> kMagenta{255, 0, 255};
const std::vector<int> kBlue{0, 0, 255};
const std::vector<int> kLawnGreen{124, 252, 0};
const std::vector<int> kOrange{255, 165, 0};

TEST_F(MagnetsWidgetGL, EdgeAndCentreMagnetsDrawDashedLinesInsideAnOrangeOutlineUnderTheLongLabel) {
  // 500 × 160 at (40, 60): edges 50 and 100 across, centre 0 down; a plain node is passed over.
  auto* view = Add<CQXScrollingView>(*m_root, "list", glm::vec2(40.0f, 60.0f), glm::vec2(500.0f, 160.0f));
  // The end offset counts back from the far edge: 500 - 100 = 400, which puts the blue line at x =
  // 440 on screen.
  view->SetHorizontalMagnet(Magnets::MakeBeginAndEnd(50.0f, 100.0f));
  view->SetVerticalMagnet(Magnets::MakeCenter(0.0f));
  Add<CQXSceneNode>(*m_root, "plain", glm::vec2(560.0f, 10.0f), glm::vec2(60.0f, 60.0f));
  CQXMagnetsWidget widget;
  widget.OnClicked();
  const Frame frame = DrawFrame(widget, "devtools_magnets.png");
  // Magenta at 10 % and blue at 80 % of the width, dashed: some pixels of the column, not all.
  const int magenta = frame.CountColumn(40 + 50 + 1, 80, 215, kMagenta);
  const int blue = frame.CountColumn(40 + 400 + 1, 80, 215, kBlue);
  // The window has 135 rows, from 80 to 215, inside the view's 60 to 220 and below the label rows
  // tested further down. More than 20 matches prove a line is there, and fewer than 130 prove it
  // has gaps.
  EXPECT_GT(magenta, 20);
  EXPECT_LT(magenta, 130);
  EXPECT_GT(blue, 20);
  // The centre line through the middle of the height.
  EXPECT_GT(frame.CountRow(60 + 80 + 1, 100, 400, kLawnGreen), 50);
  // Nothing of either colour beside the lines.
  EXPECT_EQ(frame.CountColumn(40 + 25, 80, 215, kMagenta), 0);
  EXPECT_EQ(frame.CountRow(60 + 40, 100, 400, kLawnGreen), 0);
  // The outline's sides, solid.
  EXPECT_GE(frame.CountColumn(40, 80, 215, kOrange), 130);
  // The view's last column is 40 + 500 - 1 = 539. At least 130 of 135 rows must match, which a
  // dashed side would not reach.
  EXPECT_GE(frame.CountColumn(40 + 499, 80, 215, kOrange), 130);
  // Column 600 runs through the plain node, which spans 560 to 620, so an outline around it would
  // show up here.
  EXPECT_EQ(frame.CountColumn(600, 0, 240, kOrange), 0);
  // The long label starts at the view's corner on black: its first letter "H" is in the font's
  // orange code (^950, green 5/9).
  EXPECT_GT(frame.CountRow(60 + 8, 40, 40 + 9, {255, 142, 0}), 0);
  EXPECT_EQ(frame.At(40 + 4, 60 + 14), (std::vector<int>{13, 13, 13}));
}

TEST_F(MagnetsWidgetGL, WithBothAxesOffOnlyOutlineAndLabelRemainAndANarrowViewGetsTheShortLabel) {
  auto* wide = Add<CQXScrollingView>(*m_root, "wide", glm::vec2(40.0f, 20.0f), glm::vec2(500.0f, 80.0f));
  wide->SetHorizontalMagnet(Magnets::MakeBegin(100.0f));
  // The end offset on an 80-pixel height gives 80 - 10 = 70, so this line would lie at y = 90 if
  // its axis were drawn.
  wide->SetVerticalMagnet(Magnets::MakeEnd(10.0f));
  // No magnets are set on this view, so both axes read None in its label.
  auto* narrow = Add<CQXScrollingView>(*m_root, "narrow", glm::vec2(40.0f, 140.0f), glm::vec2(100.0f, 80.0f));
  (void)narrow;
  CQXMagnetsWidget widget;
  widget.OnClicked();
  // Both axes start active, so one click on each row turns them off.
  widget.OnConfigurationItemClicked(0);
  widget.OnConfigurationItemClicked(1);
  const Frame frame = DrawFrame(widget, "devtools_magnets_options_off.png");
  EXPECT_EQ(frame.CountColumn(40 + 100 + 1, 40, 100, kMagenta), 0);
  EXPECT_EQ(frame.CountRow(20 + 70 + 1, 50, 500, kBlue), 0);
  EXPECT_GE(frame.CountColumn(40, 40, 100, kOrange), 55);
  // "{None, None}" is 12 characters: its black band ends at 108 pixels, past the 100-pixel view.
  const std::vector<int> shaded{13, 13, 13};
  EXPECT_EQ(frame.At(40 + 104, 140 + 14), shaded);
  // Offset 112 is just past the 108-pixel band. A text of 13 characters or more would reach 117
  // and shade this pixel too, so the check also rules out a longer label.
  EXPECT_NE(frame.At(40 + 112, 140 + 14), shaded);
}

TEST_F(MagnetsWidgetGL, ItemMarkersAndMagnetLinesFollowTheAxisAndRefuseANullNode) {
  auto* item = Add<CQXSceneNode>(*m_root, "item", glm::vec2(100.0f, 40.0f), glm::vec2(200.0f, 100.0f));
  // The drawing functions are called directly here, without DrawFrame, so the test updates the
  // scene and handles the frame and the batch itself.
  Walk();
  PushFrame(CQXColor(0.2f, 0.2f, 0.2f, 1.0f));
  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  batch->Begin();
  // A marker on the horizontal axis is a vertical stroke placed by a fraction of the width: 100 +
  // 0.5 * 200 = 200.
  EXPECT_TRUE(CQXMagnetsWidget::DrawItemMarker(CQXScrollingView::Horizontal, item, CQXColor(0, 0, 255, 255), 0.5f));
  // On the vertical axis the fraction applies to the height, 40 + 0.25 * 100 = 65, and the line
  // runs across the item.
  EXPECT_TRUE(CQXMagnetsWidget::DrawMagnetLine(CQXScrollingView::Vertical, item, CQXColor(255, 0, 255, 255), 0.25f,
                                               3.0f, CQXGeometryBatch::LineSolid));
  // A null node must be reported by the return value, even with a batch open.
  EXPECT_FALSE(CQXMagnetsWidget::DrawItemMarker(CQXScrollingView::Horizontal, nullptr, CQXColor(0, 0, 255, 255), 0.5f));
  EXPECT_FALSE(CQXMagnetsWidget::DrawMagnetLine(CQXScrollingView::Vertical, nullptr, CQXColor(0, 0, 255, 255), 0.5f,
                                                3.0f, CQXGeometryBatch::LineDash));
  batch->End();
  PopFrame();
  EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath("devtools_magnets_markers.png")));
  const Frame frame{m_gl->ReadPixels(), m_surfaceWidth};
  // A one-pixel vertical marker at x = 200 from y = 40 to 140.
  const int marker = frame.CountColumn(200, 0, 240, kBlue) + frame.CountColumn(201, 0, 240, kBlue);
  // Columns 200 and 201 are added up because the stroke may land on either. The upper limit of 101
  // rules out a two-pixel stroke, and the lower one leaves room for the three rows where the
  // magenta line crosses.
  EXPECT_GE(marker, 95);
  EXPECT_LE(marker, 101);
  EXPECT_EQ(frame.CountColumn(200, 0, 38, kBlue) + frame.CountColumn(200, 142, 240, kBlue), 0);
  EXPECT_EQ(frame.CountColumn(198, 0, 240, kBlue) + frame.CountColumn(203, 0, 240, kBlue), 0);
  // A three-pixel horizontal line at y = 65 from x = 100 to 300.
  EXPECT_GE(frame.CountRow(66, 102, 298, kMagenta), 195);
  // Row 60 lies five pixels above the line's centre, beyond its three-pixel thickness.
  EXPECT_EQ(frame.CountRow(60, 0, 640, kMagenta), 0);
}

}  // namespace
