/*
 * Checks the widget that shows a page of text, from splitting the text into line labels to the
 * pixels on screen. Lines belong to the widget and exist without a page; a click on the widget's
 * row turns it on and builds the page around them. The back button or the close button turns it
 * off and drops the page again. Minimising shrinks the page to a corner box that lets input
 * through. Back button listeners are global, so the fixtures clear them after each test.
 */
#include "devtools/widgets/QxDevWidgetWithText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "../../overlay/QxGeometryBatchTestSupport.h"
#include "QxDevWidgetTestSupport.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "overlay/geo/QxGeoButton.h"
#include "overlay/geo/QxGeoLabel.h"
#include "overlay/geo/QxGeoList.h"
#include "overlay/geo/QxGeoScene.h"
#include "scene/manager/QxBackButtonHandler.h"

namespace {

using Flag = CQXGeoView::LayoutFlag;
using qxtest::devwidgets::MakeKey;

std::vector<CQXString> LineTexts(const CQXDevWidgetWithText& widget) {
  std::vector<CQXString> texts;
  for (const auto& line : widget.GetLines()) texts.push_back(line->GetText());
  return texts;
}

TEST(DevWidgetText, TextIsSplitIntoItsNonEmptyLines) {
  CQXDevWidgetWithText widget(CQXString("Lines"), CQXString());
  CQXGeometryBatch::TextStyle style;
  style.scale = 1.5f;
  widget.SetText(CQXString("^999first\n\n^292second\n"), style);
  // The doubled and the trailing newline give empty pieces, which are dropped, so four pieces
  // become two lines. The ^999 and ^292 prefixes stay in the label's text.
  EXPECT_EQ(LineTexts(widget), (std::vector<CQXString>{CQXString("^999first"), CQXString("^292second")}));
  for (const auto& line : widget.GetLines()) {
    EXPECT_FLOAT_EQ(line->GetTextStyle().scale, 1.5f);
    // The style handed in never set a wrap mode, and the line must still end up wrapping words.
    EXPECT_EQ(line->GetTextStyle().wrapMode, CQXGeometryBatch::WrapWords);
    EXPECT_EQ(line->layoutFlags, Flag::FillWidth | Flag::FitHeight);
  }
  widget.SetText(CQXString(), style);
  // SetText replaces the earlier lines, so an empty text leaves none.
  EXPECT_TRUE(widget.GetLines().empty());
  // Only a direct call can add an empty line, which shows a space.
  widget.AddLine(CQXString(), style);
  EXPECT_EQ(LineTexts(widget), std::vector<CQXString>{CQXString(" ")});
}

TEST(DevWidgetText, CreatedByNameItIsAnUntitledTextWidgetThatStartsOff) {
  auto created = QxCreateByName<CQXDevWidget>(CQXString("CQXDevWidgetWithText"));
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->GetTitle(), CQXString("Untitled Text Widget"));
  EXPECT_TRUE(created->GetDescription().IsEmpty());
  // Unlike a plain widget, which starts Neutral, this one starts Off, so its first click turns it
  // on.
  EXPECT_EQ(created->GetState(), CQXDevWidget::Off);
}

class DevWidgetTextPanel : public qxtest::devwidgets::WidgetPanelFixture {
 protected:
  void SetUp() override {
    WidgetPanelFixture::SetUp();
    auto owned = std::make_unique<CQXDevWidgetWithText>(CQXString("Text Page"), CQXString("Shows text."));
    // Taken before the move; the panel owns the widget from the next line on.
    widget = owned.get();
    panel->AddWidget(std::move(owned), true);
    OpenAndClosePanel();
  }
  void TearDown() override {
    // The listener list is static and outlasts the fixture. It is emptied before the base class
    // destroys the panel and the widget with it, as a test may end with its page still open.
    CQXBackButtonHandler::RemoveAllListeners();
    WidgetPanelFixture::TearDown();
  }

  CQXDevWidgetWithText* widget = nullptr;
};

TEST_F(DevWidgetTextPanel, ARowClickShowsThePageAndTheBackButtonSwitchesItOff) {
  bool stop = false;
  EXPECT_FALSE(widget->Update(&stop));
  // Goes through the panel by index, the way a click on the row does, instead of calling the
  // widget directly.
  panel->OnWidgetClicked(widget->GetIndex());
  EXPECT_EQ(widget->GetState(), CQXDevWidget::On);
  ASSERT_NE(widget->GetPageRoot(), nullptr);
  EXPECT_EQ(widget->GetTitleLabel()->GetText(), CQXString("Text Page"));
  // Update answers true only while the page is shown; the same call returned false before the
  // click.
  EXPECT_TRUE(widget->Update(&stop));
  // The page takes keys while shown.
  EXPECT_TRUE(panel->HandleKeyEvent(MakeKey(CQXEvent::KeyDown, CQXKeyEvent::ArrowDown)));

  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  EXPECT_EQ(widget->GetPageRoot(), nullptr);
  // With the page gone nothing takes the press any more, so a second one is left to the
  // application.
  EXPECT_FALSE(CQXBackButtonHandler::NotifyBackButtonPressed());
}

TEST_F(DevWidgetTextPanel, TheCloseButtonSwitchesTheWidgetOff) {
  panel->OnWidgetClicked(widget->GetIndex());
  ASSERT_NE(widget->GetCloseButton(), nullptr);
  // The signal is emitted by hand with the button as its own sender. The page holding that button
  // goes away while the emission is still running.
  widget->GetCloseButton()->Clicked.Emit(widget->GetCloseButton());
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  EXPECT_EQ(widget->GetPageRoot(), nullptr);
}

TEST_F(DevWidgetTextPanel, LinesSetBeforeThePageExistAreShownInOrder) {
  CQXGeometryBatch::TextStyle style;
  widget->SetText(CQXString("one\ntwo\nthree"), style);
  panel->OnWidgetClicked(widget->GetIndex());
  const auto& children = widget->GetLineList()->GetChildren();
  ASSERT_EQ(children.size(), 3u);
  // The list must hold the very same label objects as the widget, not copies, so that later
  // changes to a line show on the page.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(children[i], widget->GetLines()[i]);
  // With the page already open, a new line has to reach the visible list as well as the widget's
  // own lines.
  widget->AddLine(CQXString("four"), style);
  EXPECT_EQ(widget->GetLineList()->GetChildren().size(), 4u);
}

TEST_F(DevWidgetTextPanel, MinimisedThePageLetsTheBackKeyKeysAndOutsidePointersThrough) {
  panel->OnWidgetClicked(widget->GetIndex());
  // The full page's settings are checked first, so that each change made by minimising is measured
  // against a known start.
  EXPECT_TRUE(widget->GetPageRoot()->inputBlocking);
  EXPECT_EQ(widget->GetPagePanel()->layoutFlags, Flag::Vertical | Flag::FillHeight | Flag::FillWidth);
  EXPECT_EQ(widget->GetLineList()->focusState, CQXGeoView::Focusable);
  EXPECT_TRUE(widget->GetCloseButton()->visible);

  widget->SetMinimized(true);
  EXPECT_FALSE(widget->GetPageRoot()->inputBlocking);
  EXPECT_EQ(widget->GetPagePanel()->size, glm::vec2(397.0f, 200.0f));
  // The fill flags are gone: the box keeps its set width, fits its height to the content and is
  // placed by its alignment.
  EXPECT_EQ(widget->GetPagePanel()->layoutFlags, Flag::AlignTop | Flag::AlignRight | Flag::Vertical | Flag::FitHeight);
  EXPECT_FLOAT_EQ(widget->GetPagePanel()->padding, 5.0f);
  EXPECT_EQ(widget->GetLineList()->layoutFlags, Flag::Vertical | Flag::FillWidth | Flag::FitHeight);
  // Out of focus, the list cannot hold on to keys meant for the application.
  EXPECT_EQ(widget->GetLineList()->focusState, CQXGeoView::NotFocusable);
  EXPECT_FALSE(widget->GetCloseButton()->visible);

  EXPECT_FALSE(CQXBackButtonHandler::NotifyBackButtonPressed());
  // The ignored press must not have switched the widget off either.
  EXPECT_EQ(widget->GetState(), CQXDevWidget::On);
  EXPECT_FALSE(widget->HandleKeyEvent(MakeKey(CQXEvent::KeyDown, CQXKeyEvent::ArrowDown)));
  // Asked through the panel too, since a widget that is On is fed by it and the key has to pass
  // both.
  EXPECT_FALSE(panel->HandleKeyEvent(MakeKey(CQXEvent::KeyDown, CQXKeyEvent::ArrowDown)));
  // The box sits in the top right corner; a press far from it reaches the application.
  panel->Draw();
  // A box 397 wide at the right edge of a 1280 surface starts near x = 883, so x = 100 is well
  // outside it.
  EXPECT_FALSE(widget->HandlePointerInput(100, 600, 0, 0, CQXEvent::ActionDown, 0, 0));

  widget->SetMinimized(false);
  EXPECT_TRUE(widget->GetPageRoot()->inputBlocking);
  EXPECT_TRUE(widget->GetCloseButton()->visible);
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
}

TEST_F(DevWidgetTextPanel, FourClicksOnTheMinimisedBoxBringItBackToItsFirstCorner) {
  panel->OnWidgetClicked(widget->GetIndex());
  const auto& box = widget->GetPagePanel();
  // Not minimised, a click does not move anything.
  box->Clicked.Emit(box);
  // Top right is the starting corner, and a click on the full page must not advance it.
  EXPECT_EQ(widget->GetMinimizedAlignment(), Flag::AlignTop | Flag::AlignRight);
  widget->SetMinimized(true);
  // The order is bottom left, top left, bottom right, top right, so the fourth click closes the
  // cycle.
  const uint16_t corners[] = {Flag::AlignBottom | Flag::AlignLeft, Flag::AlignTop | Flag::AlignLeft,
                              Flag::AlignBottom | Flag::AlignRight, Flag::AlignTop | Flag::AlignRight};
  for (uint16_t corner : corners) {
    box->Clicked.Emit(box);
    EXPECT_EQ(widget->GetMinimizedAlignment(), corner);
    // The stored alignment and the flags on the live box have to move together.
    EXPECT_EQ(box->layoutFlags, corner | Flag::Vertical | Flag::FitHeight);
  }
}

// The page drawn on a headless GL context.
class DevWidgetTextGL : public qxtest::GeometryBatchGLTest {
 protected:
  // The size is set in the constructor, which runs before any SetUp.
  DevWidgetTextGL() {
    m_surfaceWidth = 480;
    m_surfaceHeight = 270;
  }
  void TearDown() override {
    CQXBackButtonHandler::RemoveAllListeners();
    GeometryBatchGLTest::TearDown();
  }
  std::vector<int> At(const std::vector<uint8_t>& pixels, int x, int y) const {
    // Four bytes per pixel, row by row: (2, 2) starts at byte (2 × 480 + 2) × 4 = 3848. The fourth
    // byte is left out of the result.
    const size_t i = (static_cast<size_t>(y) * m_surfaceWidth + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }
};

TEST_F(DevWidgetTextGL, ThePageCoversTheScreenAndTheMinimisedBoxSitsInItsCorner) {
  CQXDevWidgetWithText widget(CQXString("Page Title"), CQXString());
  CQXGeometryBatch::TextStyle style;
  widget.SetText(CQXString("^999White line\n^292Green line\n^922Red line"), style);
  // No panel is involved here; the test turns the widget on and draws it itself.
  widget.OnClicked();
  const CQXColor clear(0.0f, 0.0f, 1.0f, 1.0f);

  // The page is drawn every frame while shown; the title bar's fitted height, which centres the
  // title, is settled from the second layout on.
  for (int frame = 0; frame < 2; ++frame) {
    PushFrame(clear);
    widget.Draw();
    PopFrame();
  }
  EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath("devtools_text_page.png")));
  std::vector<uint8_t> pixels = m_gl->ReadPixels();
  // Black at 0.75 over the blue everywhere the page reaches, corners included.
  EXPECT_EQ(At(pixels, 2, 2), (std::vector<int>{0, 0, 64}));
  // Blue keeps a quarter of its 255, which is 63.75 and reads back as 64. The point lies two
  // pixels in from the far corner of the 480 × 270 surface.
  EXPECT_EQ(At(pixels, 477, 267), (std::vector<int>{0, 0, 64}));

  widget.SetMinimized(true);
  PushFrame(clear);
  widget.Draw();
  PopFrame();
  EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath("devtools_text_page_minimised.png")));
  pixels = m_gl->ReadPixels();
  // Both left corners are back to the bare clear colour, so the page no longer covers the screen.
  EXPECT_EQ(At(pixels, 2, 2), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(At(pixels, 2, 267), (std::vector<int>{0, 0, 255}));
  // Top right shows the same darkened blue as the full page did, so the box reaches to within two
  // pixels of the corner.
  EXPECT_EQ(At(pixels, 477, 2), (std::vector<int>{0, 0, 64}));
}

}  // namespace
