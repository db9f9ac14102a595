// The scrolling text view on the null renderer and a fixed-step clock: lines as list items built
// from a line template found by name, marked-up text split into lines that keep their runs, paging
// with Down and Up, the trackpad drag and where it hands a gesture on, and the scroll indicator.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../QxWidgetTestSupport.h"
#include "scene/nodes/QxAtlasTextSceneNode.h"
#include "signal/event/QxInputEvent.h"
#include "view/text/QxScrollingTextView.h"

namespace {

using qxtest::LogCapture;
using qxtest::WidgetChild;

constexpr float kLineHeight = 30.0f;
constexpr float kTextViewHeight = 300.0f;
// The column's spacing between lines.
constexpr float kSpacing = 10.0f;

// How tall n lines stand.
float ContentHeight(int lines) { return static_cast<float>(lines) * (kLineHeight + kSpacing) - kSpacing; }

class ScrollingTextViewTest : public qxtest::WidgetFixture {
 protected:
  void SetUp() override {
    WidgetFixture::SetUp();
    AddTemplate("line", "Placeholder-Text", true);
  }
  // A 600 × 30 line template registered under name, whose child of that name is a text node (or a
  // plain node).
  void AddTemplate(const char* name, const char* child, bool textNode) {
    auto description = Widget(600.0f, kLineHeight);
    WidgetChild text{child, {}, glm::vec3(600.0f, kLineHeight, 1.0f), {}};
    if (textNode) {
      text.make = [](CQXSceneManager*) -> std::unique_ptr<CQXSceneNode> {
        return std::make_unique<CQXAtlasTextSceneNode>();
      };
    }
    description->children = {text};
    auto asset = std::make_shared<CQXAssetViewTemplate>();
    asset->SetTemplate(description);
    asset->SetName(CQXString(name) + ".layout");
    // The asset manager holds its assets weakly.
    m_templates.push_back(asset);
    m_assets.manager.AddAsset(asset);
  }
  // A focusable 600 × 300 view with a 10-wide "scrollbar" of the view's height (its pivot at its
  // middle), initialised and staged.
  CQXScrollingTextView* MakeView(const char* itemTemplate = "line") {
    auto description = Widget(600.0f, kTextViewHeight);
    description->properties = {{"focusable", "true"}};
    description->children = {
        WidgetChild{"scrollbar", {590.0f, 150.0f, 0.0f}, glm::vec3(10.0f, kTextViewHeight, 1.0f), {}}};
    std::unique_ptr<CQXScrollingTextView> view = BuildWidget<CQXScrollingTextView>(description, "text");
    CQXSceneNode* indicator = view->FindNode("scrollbar");
    indicator->SetPivot(glm::vec3(0.0f, kTextViewHeight * 0.5f, 0.0f));
    indicator->SetProperty("layoutable", "false");
    EXPECT_TRUE(view->Init());
    if (itemTemplate != nullptr) {
      EXPECT_TRUE(view->SetItemTemplate(itemTemplate));
    }
    CQXScrollingTextView* raw = view.get();
    Stage(std::move(view), ("scene" + std::to_string(m_scenes++)).c_str());
    return raw;
  }
  static CQXTextSceneNode* TextOf(CQXScrollingTextView& view, uint32_t line) {
    CQXSceneNode* item = view.GetItemView(line);
    return item != nullptr ? item->FindNode<CQXTextSceneNode>("Placeholder-Text") : nullptr;
  }
  static bool Key(CQXScrollingTextView& view, CQXKeyEvent::KeyCode code) {
    CQXKeyEvent event(CQXEvent::KeyDown);
    event.m_eKeyCode = code;
    return view.HandleEvent(nullptr, &event);
  }
  static bool Trackpad(CQXScrollingTextView& view, CQXEvent::Type type, float x, float y) {
    CQXTrackpadEvent event(type);
    event.positionX = x;
    event.positionY = y;
    return view.HandleEvent(nullptr, &event);
  }
  static std::string Lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i > 0 ? "\n" : "") + std::string("line ") + std::to_string(i);
    return text;
  }

  int m_scenes = 0;
  std::vector<std::shared_ptr<CQXAssetViewTemplate>> m_templates;
};

TEST_F(ScrollingTextViewTest, EachLineIsAnItemAndABlankLineKeepsItsHeight) {
  CQXScrollingTextView* view = MakeView();
  view->SetText("first\n\nthird");
  Advance(10);
  ASSERT_EQ(view->GetLineCount(), 3u);
  const char* expected[] = {"first", " ", "third"};
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_NE(TextOf(*view, i), nullptr) << i;
    EXPECT_EQ(TextOf(*view, i)->GetText(), CQXString(expected[i])) << i;
    // Placed one under the other, each as tall as a line view.
    EXPECT_FLOAT_EQ(view->GetItemView(i)->GetParent()->GetPosition().y,
                    (kLineHeight + kSpacing) * static_cast<float>(i));
  }
  EXPECT_EQ(view->GetText(), CQXString("first\n\nthird"));
  EXPECT_EQ(view->GetSourceText(), view->GetText());
  // Short content: Down is not the view's to take.
  EXPECT_FALSE(Key(*view, CQXKeyEvent::ArrowDown));

  view->Clear();
  Advance(10);
  EXPECT_EQ(view->GetLineCount(), 0u);
  EXPECT_EQ(view->GetItemView(0), nullptr);
}

TEST_F(ScrollingTextViewTest, FiveHundredMarkedUpLinesPageWithDownAndUp) {
  CQXScrollingTextView* view = MakeView();
  // Every tenth line is red from its fifth character to the end of the next line.
  std::string text;
  for (int i = 0; i < 500; ++i) {
    if (i > 0) text += "\n";
    text += i % 10 == 0 ? "line\\{color:#ff0000}" + std::to_string(i) : "line " + std::to_string(i);
    if (i % 10 == 1) text += "\\{end}";
  }
  view->SetMarkedUpText(CQXString(text));
  Advance(10);
  ASSERT_EQ(view->GetLineCount(), 500u);
  EXPECT_EQ(view->GetSourceText(), CQXString(text));
  EXPECT_TRUE(view->GetText().StartsWith("line0\nline 1\nline 2"));
  // Line 0: plain up to "line", red after; line 1 red throughout; line 2 plain.
  const CQXColor red(1.0f, 0.0f, 0.0f, 1.0f);
  ASSERT_NE(TextOf(*view, 0), nullptr);
  EXPECT_NE(TextOf(*view, 0)->GetTextColor(0), red);
  EXPECT_EQ(TextOf(*view, 0)->GetTextColor(4), red);
  EXPECT_EQ(TextOf(*view, 1)->GetTextColor(0), red);
  EXPECT_NE(TextOf(*view, 2)->GetTextColor(0), red);

  // Each Down moves 0.4 of the view's height in 100 ms.
  const float step = 0.4f * kTextViewHeight / (ContentHeight(500) - kTextViewHeight);
  EXPECT_FLOAT_EQ(view->GetVerticalScrollFraction(), 0.0f);
  EXPECT_FALSE(Key(*view, CQXKeyEvent::ArrowUp));
  EXPECT_TRUE(Key(*view, CQXKeyEvent::ArrowDown));
  Advance(20, 6);
  EXPECT_NEAR(view->GetVerticalScrollFraction(), step, 1e-5f);
  EXPECT_TRUE(Key(*view, CQXKeyEvent::ArrowDown));
  Advance(20, 6);
  EXPECT_NEAR(view->GetVerticalScrollFraction(), 2.0f * step, 1e-5f);
  // The lines under the window are streamed in: the window starts at 240.
  EXPECT_NE(view->GetItemView(12), nullptr);
  EXPECT_TRUE(Key(*view, CQXKeyEvent::ArrowUp));
  Advance(20, 6);
  EXPECT_NEAR(view->GetVerticalScrollFraction(), step, 1e-5f);

  // Down to the end, where Down stops being the view's.
  view->ScrollToVerticalFraction(1.0f);
  Advance(10);
  EXPECT_FALSE(Key(*view, CQXKeyEvent::ArrowDown));
  EXPECT_NE(TextOf(*view, 499), nullptr);
  EXPECT_EQ(TextOf(*view, 499)->GetText(), CQXString("line 499"));
}

TEST_F(ScrollingTextViewTest, TheIndicatorShowsTheWindowAndNeverGetsShorterThanFivePercentOfTheView) {
  CQXScrollingTextView* view = MakeView();
  CQXSceneNode* indicator = view->FindNode("scrollbar");
  const auto expected = [](int lines) {
    const float content = ContentHeight(lines);
    return content > kTextViewHeight ? std::max(kTextViewHeight / content * kTextViewHeight, 0.05f * kTextViewHeight)
                                     : kTextViewHeight;
  };
  // 20 lines: 790 of content; 500: held at 5 % (15); 5: all of it in view.
  for (const int lines : {20, 500, 5}) {
    SCOPED_TRACE(lines);
    view->SetText(CQXString(Lines(lines)));
    Advance(10, 2);
    EXPECT_NEAR(indicator->GetSize().y, expected(lines), 1e-3f);
  }
  EXPECT_FLOAT_EQ(expected(500), 15.0f);
  // Placed by the fraction: its middle a half view down at the start, and travelling the content
  // less its own height.
  view->SetText(CQXString(Lines(20)));
  Advance(10, 2);
  view->ScrollToVerticalFraction(0.5f);
  Advance(10);
  EXPECT_NEAR(indicator->GetPosition().y, 0.5f * (ContentHeight(20) - expected(20)) + 150.0f, 1e-3f);
  view->ScrollToVerticalFraction(0.0f);
  Advance(10);
  EXPECT_FLOAT_EQ(indicator->GetPosition().y, 150.0f);
}

TEST_F(ScrollingTextViewTest, TheTrackpadDragsTheTextAndHandsOnASwipePastTheEnd) {
  CQXScrollingTextView* view = MakeView();
  view->SetText(CQXString(Lines(100)));
  Advance(10, 2);
  // No surface here: a trackpad unit is a thousand units of content, and swiping down moves the
  // window down the text (the controller counts the content's offset, the window's negated).
  EXPECT_TRUE(Trackpad(*view, CQXEvent::TrackpadDown, 0.0f, 0.0f));
  EXPECT_TRUE(Trackpad(*view, CQXEvent::TrackpadMove, 0.0f, 0.15f));
  EXPECT_NEAR(view->GetController(CQXScrollingView::Vertical)->GetPosition(), -150.0f, 1e-3f);
  // Sideways: the scrolling view's.
  const float before = view->GetController(CQXScrollingView::Vertical)->GetPosition();
  Trackpad(*view, CQXEvent::TrackpadMove, 0.3f, 0.2f);
  EXPECT_FLOAT_EQ(view->GetController(CQXScrollingView::Vertical)->GetPosition(), before);
  EXPECT_TRUE(Trackpad(*view, CQXEvent::TrackpadUp, 0.0f, 0.2f));

  // At the end a swipe down is handed on and the drag ends: later moves do not scroll.
  view->ScrollToVerticalFraction(1.0f);
  Advance(10);
  const float end = view->GetController(CQXScrollingView::Vertical)->GetPosition();
  EXPECT_TRUE(Trackpad(*view, CQXEvent::TrackpadDown, 0.0f, 0.0f));
  Trackpad(*view, CQXEvent::TrackpadMove, 0.0f, 0.3f);
  Trackpad(*view, CQXEvent::TrackpadMove, 0.0f, -0.1f);
  Advance(10, 30);
  EXPECT_FLOAT_EQ(view->GetController(CQXScrollingView::Vertical)->GetPosition(), end);
}

TEST_F(ScrollingTextViewTest, TemplatesAndTheirTextNodeAreFoundOrTheMissOneIsLogged) {
  CQXScrollingTextView* view = MakeView(nullptr);
  {
    LogCapture log;
    EXPECT_FALSE(view->SetItemTemplate("nowhere"));
    EXPECT_TRUE(qxtest::Logged(log, "ScrollingTextView", CQXLogSeverity::Error,
                               "Could not locate list item view template: nowhere"));
  }
  ASSERT_TRUE(view->SetItemTemplate("line"));
  view->SetText("one\ntwo");
  {
    LogCapture log;
    AddTemplate("bare", "Other", true);
    EXPECT_TRUE(view->SetItemTemplate("bare"));
    EXPECT_TRUE(qxtest::Logged(
        log, "ScrollingTextView", CQXLogSeverity::Warning,
        "A list item template has already been assigned to this scrolling text view. Any " "existing text will be cleared and the provided item template will be used instead."));
    EXPECT_EQ(view->GetLineCount(), 0u);
    EXPECT_TRUE(view->GetText().IsEmpty());
    view->SetText("one");
    EXPECT_TRUE(qxtest::Logged(log, "ScrollingTextView", CQXLogSeverity::Error,
                               "FindNode couldn't find node with name 'Placeholder-Text'"));
  }
  {
    LogCapture log;
    AddTemplate("plain", "Placeholder-Text", false);
    view->SetItemTemplate("plain");
    view->SetText("one");
    EXPECT_TRUE(qxtest::Logged(
        log, "CQXSceneNode", CQXLogSeverity::Error,
        "Node found by the name \"Placeholder-Text\" but failed to be dynamically cast to " "\"CQXTextSceneNode\"."));
    // The text is kept all the same.
    EXPECT_EQ(view->GetText(), CQXString("one"));
  }
}

}  // namespace
