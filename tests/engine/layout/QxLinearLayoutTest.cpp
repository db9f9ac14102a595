// The linear layouts on small trees of plain nodes: their words, lines under each overflow mode,
// children that fill along or across the lines, line gravity, justify and mixed gravity groups.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QxLayoutTestSupport.h"
#include "QxLogCapture.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "layout/QxLinearLayout.h"

namespace {

using qxtest::AtMost;
using qxtest::Exactly;
using qxtest::Unspecified;
using Words = qxtest::Words;

constexpr float kAway = 1000000.0f;

class LinearLayout : public qxtest::LayoutFixture {
 protected:
  // count children "c0", "c1", … of the given size (depth 1: a child without depth takes no room),
  // the root's words set, visited first to last, and the layout attached and configured.
  std::vector<CQXSceneNode*> Tree(CQXLayout& layout, Words rootWords, int count,
                                  const glm::vec3& size = glm::vec3(100.0f, 40.0f, 1.0f)) {
    m_root->SetProperty("reverse-order", "false");
    qxtest::SetWords(*m_root, rootWords);
    std::vector<CQXSceneNode*> children;
    for (int i = 0; i < count; ++i) children.push_back(Child(("c" + std::to_string(i)).c_str(), size));
    layout.Attach(m_root.get());
    layout.ConfigureFromAttachedNode();
    return children;
  }

  static std::vector<glm::vec3> Positions(const std::vector<CQXSceneNode*>& children) {
    std::vector<glm::vec3> positions;
    for (const CQXSceneNode* child : children) positions.push_back(child->GetPosition());
    return positions;
  }
};

TEST_F(LinearLayout, NewLayoutsHaveTheirDefaultsAndOrientation) {
  CQXLinearLayout linear;
  EXPECT_EQ(linear.GetSpacing(), 10.0f);
  EXPECT_FALSE(linear.GetJustify());
  EXPECT_EQ(linear.GetOrientation(), CQXLinearLayout::Horizontal);
  EXPECT_EQ(linear.GetOverflow(), CQXLinearLayout::Ignore);
  EXPECT_EQ(linear.GetLineGravity(), CQXLinearLayout::Default);
  EXPECT_TRUE(linear.GetReverseChildrenOrder());

  const struct {
    const char* name;
    int32_t orientation;
  } classes[] = {{"CQXLinearLayout", 0}, {"CQXRowLayout", 0}, {"CQXColumnLayout", 1}, {"CQXShaftLayout", 2}};
  for (const auto& entry : classes) {
    SCOPED_TRACE(entry.name);
    std::unique_ptr<IQXLayout> made = QxCreateByName<IQXLayout>(entry.name);
    auto* layout = dynamic_cast<CQXLinearLayout*>(made.get());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->GetOrientation(), entry.orientation);
  }
}

TEST_F(LinearLayout, ConfigureReadsItsWords) {
  const struct {
    const char* word;
    const char* value;
    int32_t orientation;
    int32_t overflow;
    int32_t lineGravity;
    const char* error;  // or empty
  } cases[] = {
      {"orientation", "Column", 1, 0, 0, ""},
      {"orientation", "depth", 2, 0, 0, ""},
      {"orientation", "diagonal", 0, 0, 0, "Unsupported orientation [diagonal] -- defaulting to 'horizontal'."},
      {"overflow", "offscreen-and-wrap", 0, 3, 0, ""},
      {"overflow", "WRAP", 0, 2, 0, ""},
      {"overflow", "spill", 0, 0, 0, "Unsupported overflow [spill] -- defaulting to 'ignore'."},
      {"line-gravity", "bottom", 0, 0, 3, ""},
      {"line-gravity", "justified", 0, 0, 4, ""},
      {"line-gravity", "ignore", 0, 0, 0, ""},
      {"line-gravity", "default", 0, 0, 0, "Unsupported line gravity [default] -- defaulting to 'default'."},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::string(entry.word) + "=" + entry.value);
    auto node = Make("node");
    node->SetProperty(entry.word, entry.value);
    node->SetProperty("spacing", "4.5");
    node->SetProperty("justify", "true");
    CQXLinearLayout layout;
    // A value set earlier gives way to the unsupported word's default.
    layout.SetOrientation(CQXLinearLayout::Shaft);
    layout.SetOverflow(CQXLinearLayout::Wrap);
    layout.SetLineGravity(CQXLinearLayout::End);
    if (std::string(entry.word) != "orientation") layout.SetOrientation(CQXLinearLayout::Horizontal);
    if (std::string(entry.word) != "overflow") layout.SetOverflow(CQXLinearLayout::Ignore);
    if (std::string(entry.word) != "line-gravity") layout.SetLineGravity(CQXLinearLayout::Default);
    qxtest::LogCapture log;
    layout.Attach(node.get());
    layout.ConfigureFromAttachedNode();
    EXPECT_EQ(layout.GetSpacing(), 4.5f);
    EXPECT_TRUE(layout.GetJustify());
    EXPECT_EQ(layout.GetOrientation(), entry.orientation);
    EXPECT_EQ(layout.GetOverflow(), entry.overflow);
    EXPECT_EQ(layout.GetLineGravity(), entry.lineGravity);
    if (*entry.error != '\0') {
      EXPECT_EQ(log.Count(entry.error), 1u);
    } else {
      EXPECT_TRUE(log.Lines().empty());
    }
    layout.Detach();
  }
}

TEST_F(LinearLayout, FixedOrientationsIgnoreTheOrientationWordUntilSetInCode) {
  qxtest::LogCapture log;
  CQXRowLayout row;
  Tree(row, {{"orientation", "vertical"}}, 2);
  EXPECT_EQ(row.GetOrientation(), CQXLinearLayout::Horizontal);
  EXPECT_TRUE(
      log.Contains("The 'orientation' property is ignored for instances of CQXRowLayout (configured on node [root])."));
  row.Detach();

  // A column set to horizontal in code lays out a row until it is configured again.
  auto node = Make("column");
  node->SetProperty("reverse-order", "false");
  CQXSceneNode* a = Child("a", glm::vec3(100.0f, 40.0f, 1.0f), {}, node.get());
  CQXSceneNode* b = Child("b", glm::vec3(100.0f, 40.0f, 1.0f), {}, node.get());
  CQXColumnLayout column;
  column.Attach(node.get());
  column.ConfigureFromAttachedNode();
  column.SetOrientation(CQXLinearLayout::Horizontal);
  Pass(column, Exactly(500), Exactly(500));
  EXPECT_EQ(b->GetPosition(), glm::vec3(110.0f, 0.0f, 0.0f));
  column.ConfigureFromAttachedNode();
  EXPECT_EQ(column.GetOrientation(), CQXLinearLayout::Vertical);
  Pass(column, Exactly(500), Exactly(500));
  EXPECT_EQ(a->GetPosition(), glm::vec3(0.0f));
  EXPECT_EQ(b->GetPosition(), glm::vec3(0.0f, 50.0f, 0.0f));
  column.Detach();
}

TEST_F(LinearLayout, EachOrientationStacksAlongItsMainAxis) {
  const struct {
    const char* layout;
    glm::vec3 second;  // where the second of two 100 × 40 × 20 children goes
    glm::vec3 measured;
  } cases[] = {
      {"CQXRowLayout", {110.0f, 0.0f, 0.0f}, {210.0f, 40.0f, 20.0f}},
      {"CQXColumnLayout", {0.0f, 50.0f, 0.0f}, {100.0f, 90.0f, 20.0f}},
      {"CQXShaftLayout", {0.0f, 0.0f, 30.0f}, {100.0f, 40.0f, 50.0f}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.layout);
    m_root = Make("root");
    std::unique_ptr<IQXLayout> made = QxCreateByName<IQXLayout>(entry.layout);
    auto* layout = dynamic_cast<CQXLinearLayout*>(made.get());
    ASSERT_NE(layout, nullptr);
    // The main axis is not relaxed by fit-content; an unbounded constraint lets it grow.
    auto children = Tree(*layout, {{"fit-content", "true"}}, 2, glm::vec3(100.0f, 40.0f, 20.0f));
    Pass(*layout, AtMost(1000), AtMost(1000), AtMost(1000));
    EXPECT_EQ(m_root->GetMeasuredSize(), entry.measured);
    EXPECT_EQ(children[0]->GetPosition(), glm::vec3(0.0f));
    EXPECT_EQ(children[1]->GetPosition(), entry.second);
    layout->Detach();
  }
}

TEST_F(LinearLayout, ContentSumsExtentsAndSpacingsOfChildrenThatTakeRoom) {
  CQXRowLayout row;
  auto children = Tree(row, {{"fit-content", "true"}}, 3);
  Pass(row, AtMost(1000), AtMost(1000));
  EXPECT_EQ(m_root->GetMeasuredSize(), glm::vec3(320.0f, 40.0f, 1.0f));
  EXPECT_EQ(children[2]->GetPosition(), glm::vec3(220.0f, 0.0f, 0.0f));

  // A child of zero width (or without depth) adds neither extent nor spacing and does not move the
  // next child; it sits where that child starts.
  children[1]->SetSize(glm::vec3(0.0f, 40.0f, 1.0f), false);
  Pass(row, AtMost(1000), AtMost(1000));
  EXPECT_EQ(m_root->GetMeasuredSize(), glm::vec3(210.0f, 40.0f, 1.0f));
  EXPECT_EQ(children[1]->GetPosition(), glm::vec3(110.0f, 0.0f, 0.0f));
  EXPECT_EQ(children[2]->GetPosition(), glm::vec3(110.0f, 0.0f, 0.0f));
  children[1]->SetSize(glm::vec3(100.0f, 40.0f, 0.0f), false);
  Pass(row, AtMost(1000), AtMost(1000));
  EXPECT_EQ(m_root->GetMeasuredSize(), glm::vec3(210.0f, 40.0f, 1.0f));
  row.Detach();

  // Without children the content is empty: no spacing either.
  auto empty = Make("empty");
  empty->SetProperty("fit-content", "true");
  CQXRowLayout bare;
  bare.Attach(empty.get());
  bare.ConfigureFromAttachedNode();
  Pass(bare, AtMost(1000), AtMost(1000), AtMost(1000));
  EXPECT_EQ(empty->GetMeasuredSize(), glm::vec3(0.0f));
  bare.Detach();
}

TEST_F(LinearLayout, ReverseOrderStartsWithTheLastChild) {
  CQXRowLayout row;
  auto children = Tree(row, {{"reverse-order", "true"}}, 3);
  Pass(row, Exactly(500), Exactly(100));
  EXPECT_EQ(children[2]->GetPosition(), glm::vec3(0.0f));
  EXPECT_EQ(children[0]->GetPosition(), glm::vec3(220.0f, 0.0f, 0.0f));
  row.Detach();
}

TEST_F(LinearLayout, ArrangeBeforeMeasurePlacesNothing) {
  CQXRowLayout row;
  auto children = Tree(row, {}, 2);
  children[1]->SetPosition(glm::vec3(7.0f, 8.0f, 0.0f));
  row.Arrange();
  EXPECT_EQ(children[1]->GetPosition(), glm::vec3(7.0f, 8.0f, 0.0f));
  row.Detach();
}

// Four (or more) children 100 × 40 in a row 250 wide and `height` high.
TEST_F(LinearLayout, OverflowModesBreakChildrenIntoLines) {
  const glm::vec3 away(kAway);
  const struct {
    const char* overflow;
    float width;
    float height;
    int count;
    std::vector<glm::vec3> positions;
    float fitHeight;  // the measured height of a fit-content root of that width
  } cases[] = {
      // All children in one line, past the end of the row.
      {"ignore", 250, 100, 4, {{0, 0, 0}, {110, 0, 0}, {220, 0, 0}, {330, 0, 0}}, 40},
      {"wrap", 250, 100, 4, {{0, 0, 0}, {110, 0, 0}, {0, 50, 0}, {110, 50, 0}}, 90},
      // A wrapped line's budget was not charged a spacing: it holds 210 in a row 205 wide.
      {"wrap", 205, 100, 3, {{0, 0, 0}, {0, 50, 0}, {110, 50, 0}}, 90},
      // The excess goes out of sight and counts for nothing.
      {"offscreen",
       250,
       100,
       4,
       {{0, 0, 0}, {110, 0, 0}, away + glm::vec3(0, 50, 0), away + glm::vec3(110, 50, 0)},
       40},
      // The first line stays even when it does not fit across; the second goes.
      {"wrap-and-offscreen",
       250,
       10,
       4,
       {{0, 0, 0}, {110, 0, 0}, away + glm::vec3(0, 50, 0), away + glm::vec3(110, 50, 0)},
       40},
      // Once a line is out of sight every later child joins it.
      {"wrap-and-offscreen",
       250,
       60,
       7,
       {{0, 0, 0},
        {110, 0, 0},
        away + glm::vec3(0, 50, 0),
        away + glm::vec3(110, 50, 0),
        away + glm::vec3(220, 50, 0),
        away + glm::vec3(330, 50, 0),
        away + glm::vec3(440, 50, 0)},
       40},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::string(entry.overflow) + " " + std::to_string(entry.count));
    m_root = Make("root");
    CQXRowLayout row;
    auto children = Tree(row, {{"overflow", entry.overflow}}, entry.count);
    Pass(row, Exactly(entry.width), Exactly(entry.height));
    EXPECT_EQ(Positions(children), entry.positions);
    row.Detach();

    m_root = Make("root");
    CQXRowLayout fit;
    Tree(fit, {{"overflow", entry.overflow}, {"height", "fit-content"}}, entry.count);
    Pass(fit, Exactly(entry.width), AtMost(entry.height < 40 ? 1000.0f : entry.height));
    EXPECT_EQ(m_root->GetMeasuredSize().y, entry.fitHeight);
    fit.Detach();
  }
}

TEST_F(LinearLayout, AChildLongerThanTheLayoutStaysAloneInItsLine) {
  CQXRowLayout row;
  auto children = Tree(row, {{"overflow", "wrap"}}, 3);
  children[0]->SetSize(glm::vec3(400.0f, 40.0f, 1.0f), false);
  Pass(row, Exactly(250), Exactly(200));
  EXPECT_EQ(Positions(children), (std::vector<glm::vec3>{{0, 0, 0}, {0, 50, 0}, {110, 50, 0}}));
  row.Detach();
}

TEST_F(LinearLayout, IgnoredOverflowAlignsAcrossTheWholeInnerLength) {
  CQXRowLayout row;
  auto children = Tree(row, {{"gravity", "bottom-left"}, {"padding", "5"}}, 2);
  children[1]->SetSize(glm::vec3(100.0f, 20.0f, 1.0f), false);
  qxtest::Words centred = {{"item-gravity", "center"}};
  CQXSceneNode* third = Child("c2", glm::vec3(100.0f, 10.0f, 1.0f), centred);
  Pass(row, Exactly(500), Exactly(110));
  // Inner height 100: by the layout's gravity at the bottom, or by the child's own.
  EXPECT_EQ(children[0]->GetPosition(), glm::vec3(5.0f, 65.0f, 0.0f));
  EXPECT_EQ(children[1]->GetPosition(), glm::vec3(115.0f, 85.0f, 0.0f));
  EXPECT_EQ(third->GetPosition(), glm::vec3(225.0f, 50.0f, 0.0f));
  row.Detach();
}

TEST_F(LinearLayout, ChildrenFillingTheMainAxisShareTheFreeLength) {
  // Two filling children after a fixed 100 in a row of 320: 200 free.
  const struct {
    const char* name;
    const char* maxFirst;
    const char* maxSecond;
    float first;
    float second;
  } cases[] = {
      {"equal shares", "none", "none", 100, 100},
      {"first held at 50", "50", "none", 50, 150},
      {"second held at 50", "none", "50", 150, 50},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    m_root = Make("root");
    CQXRowLayout row;
    auto children = Tree(row, {}, 1);
    CQXSceneNode* first =
        Child("f0", glm::vec3(10.0f, 40.0f, 1.0f), {{"width", "fill"}, {"max-width", entry.maxFirst}});
    CQXSceneNode* second =
        Child("f1", glm::vec3(10.0f, 40.0f, 1.0f), {{"width", "fill"}, {"max-width", entry.maxSecond}});
    row.Detach();
    row.Attach(m_root.get());
    Pass(row, Exactly(320), Exactly(100));
    EXPECT_EQ(first->GetSize().x, entry.first);
    EXPECT_EQ(second->GetSize().x, entry.second);
    EXPECT_EQ(first->GetPosition().x, 110.0f);
    EXPECT_EQ(second->GetPosition().x, 120.0f + entry.first);
    row.Detach();
  }
}

TEST_F(LinearLayout, ChildrenFillingAcrossTakeTheirLineAndAShareOfTheRest) {
  CQXRowLayout row;
  auto children = Tree(row, {{"overflow", "wrap"}}, 3);
  children[1]->SetProperty("height", "fill");
  children[1]->SetSize(glm::vec3(100.0f, 5.0f, 1.0f), false);
  children[2]->SetSize(glm::vec3(100.0f, 60.0f, 1.0f), false);
  row.Detach();
  row.Attach(m_root.get());
  // Lines 0-1 (cross 40) and 2 (cross 60) with one spacing leave 90 of 200 unused, all to the one
  // line that has a filling child; the next line starts below the grown one.
  Pass(row, Exactly(250), Exactly(200));
  EXPECT_EQ(children[1]->GetSize().y, 130.0f);
  EXPECT_EQ(children[2]->GetPosition(), glm::vec3(0.0f, 140.0f, 0.0f));
  row.Detach();
}

TEST_F(LinearLayout, LineGravityPlacesTheBlockOfLines) {
  const struct {
    const char* lineGravity;
    float first;
    float second;
  } cases[] = {
      {"middle", 50, 100},
      {"justify", 0, 150},
      {"end", 100, 150},
      {"start", 0, 50},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.lineGravity);
    m_root = Make("root");
    CQXRowLayout row;
    // The layout's own gravity (bottom) gives way to the line gravity.
    auto children = Tree(row, {{"overflow", "wrap"}, {"line-gravity", entry.lineGravity}, {"gravity", "bottom"}}, 2);
    Pass(row, Exactly(150), Exactly(190));
    EXPECT_EQ(children[0]->GetPosition().y, entry.first);
    EXPECT_EQ(children[1]->GetPosition().y, entry.second);
    row.Detach();
  }
}

TEST_F(LinearLayout, JustifySpreadsALineOfTwoOrMore) {
  CQXRowLayout row;
  auto children = Tree(row, {{"justify", "true"}, {"padding", "10"}, {"gravity", "right"}}, 3);
  Pass(row, Exactly(520), Exactly(100));
  EXPECT_EQ(children[0]->GetPosition().x, 10.0f);
  EXPECT_EQ(children[1]->GetPosition().x, 210.0f);
  EXPECT_EQ(children[2]->GetPosition().x, 410.0f);
  row.Detach();

  // Alone in its line a child goes by gravity.
  m_root = Make("root");
  CQXRowLayout single;
  auto alone = Tree(single, {{"justify", "true"}, {"padding", "10"}, {"gravity", "right"}}, 1);
  Pass(single, Exactly(520), Exactly(100));
  EXPECT_EQ(alone[0]->GetPosition().x, 410.0f);
  single.Detach();
}

TEST_F(LinearLayout, MixedGravityGroupsChildrenAtStartCentreAndEnd) {
  const struct {
    const char* name;
    float startWidth;
    bool justify;
    std::vector<float> x;  // start, centre, end child
  } cases[] = {
      // Row 500: start at 0, centre 50 wide centred at 225, end at 400.
      {"three groups", 100, false, {0, 225, 400}},
      // The start group reaches past the centred block: the centre block follows it.
      {"start group pushes the centre", 240, false, {0, 250, 400}},
      // Justify groups nothing: the three spread over the row.
      {"justify", 240, true, {0, 295, 400}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    m_root = Make("root");
    m_root->SetProperty("reverse-order", "false");
    m_root->SetProperty("gravity", "center");
    m_root->SetProperty("justify", entry.justify ? "true" : "false");
    CQXSceneNode* start = Child("start", glm::vec3(entry.startWidth, 40.0f, 1.0f), {{"item-gravity", "left"}});
    CQXSceneNode* centre = Child("centre", glm::vec3(50.0f, 40.0f, 1.0f));
    CQXSceneNode* end = Child("end", glm::vec3(100.0f, 40.0f, 1.0f), {{"item-gravity", "right"}});
    CQXRowLayout row;
    row.Attach(m_root.get());
    row.ConfigureFromAttachedNode();
    Pass(row, Exactly(500), Exactly(40));
    EXPECT_EQ(Positions({start, centre, end}),
              (std::vector<glm::vec3>{{entry.x[0], 0, 0}, {entry.x[1], 0, 0}, {entry.x[2], 0, 0}}));
    row.Detach();
  }
}

TEST_F(LinearLayout, HiddenAndBackgroundChildrenTakeNoPlaceInTheLine) {
  CQXRowLayout row;
  auto children = Tree(row, {{"padding", "5"}}, 3);
  children[0]->Hide();
  children[1]->SetProperty("background", "true");
  row.Detach();
  row.Attach(m_root.get());
  Pass(row, Exactly(300), Exactly(100));
  // The background child covers the whole box, padding aside; the next child starts the line.
  EXPECT_EQ(children[1]->GetSize(), glm::vec3(300.0f, 100.0f, 0.0f));
  EXPECT_EQ(children[1]->GetPosition(), glm::vec3(0.0f));
  EXPECT_EQ(children[2]->GetPosition(), glm::vec3(5.0f, 5.0f, 0.0f));
  row.Detach();
}

}  // namespace
