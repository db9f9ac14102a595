/*
 * Checks the command list of a vector canvas without a GPU: how commands are appended, removed
 * when empty, changed by id and played. Tests fill the list through the Add calls, then either
 * inspect commands by index, count the callback entries that BuildDrawList emits, or play the list
 * straight into a vector context and compare the recorded fills. The id given to a command links
 * it to SetShapeProperty, and a timeline reaches it through a track's sub-target. Expected command
 * indices follow from the order of the Add calls, so inserting a command in a test shifts the
 * indices after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../libs/vector/QxVgRecordingRenderer.h"
#include "../animation/QxTimelineTestSupport.h"
#include "QxLogCapture.h"
#include "animation/QxTimeline.h"
#include "animation/QxTimelineBackingStore.h"
#include "foundation/value/QxVariant.h"
#include "renderer/QxDrawList.h"
#include "scene/nodes/QxVectorCanvasCommands.h"
#include "scene/nodes/QxVectorCanvasNode.h"
#include "scene/transform/QxTransformSystem.h"
#include "vector/QxVgContext.h"

namespace {

namespace qp = qorvex_private;
using Kind = qxtest::VgRecordedDraw::Kind;

// Opaque red makes a recorded fill's alpha equal to the product of the opacities applied to it.
// The blue has an alpha of its own, 0.5, which shows up in the recorded paint and as 80 in the
// printed colour.
const CQXColor kRedPaint(1.0f, 0.0f, 0.0f, 1.0f);
const CQXColor kTranslucentBlue(0.0f, 0.0f, 1.0f, 0.5f);

// A canvas that draws shows up in the list as one callback entry, so this count is 1 for a drawn
// canvas and 0 for one left out.
size_t CallbackEntries(const CQXDrawList& list) {
  return static_cast<size_t>(std::count_if(list.GetEntries().begin(), list.GetEntries().end(),
                                           [](const auto& entry) { return entry.command == CQXDrawList::Callback; }));
}

// Canvases in a transform system of their own, played into a vector context whose renderer keeps
// every fill and stroke it is handed.
class VectorCanvasTest : public ::testing::Test {
 protected:
  // The transform system is created first because the canvas is handed the address of the slot
  // holding it. The renderer keeps a pointer to m_recording.
  VectorCanvasTest() {
    m_slot = std::make_unique<CQXTransformSystem>(&m_slot);
    m_canvas.SetTransformSystem(&m_slot);
    m_context = CQXVgContext::Create(std::make_unique<qxtest::VgRecordingRenderer>(&m_recording), true);
  }

  // One frame of the canvas's list; returns the draws it made.
  const std::vector<qxtest::VgRecordedDraw>& Play(float alpha = 1.0f) {
    // Playing has to happen between BeginFrame and EndFrame. The result is a reference into the
    // shared recording, which holds only the latest frame's draws, so a caller that wants to
    // compare two plays must copy what it needs before the second.
    m_context->BeginFrame(400, 400, 1.0f);
    m_canvas.Play(*m_context, alpha);
    m_context->EndFrame();
    return m_recording.draws;
  }

  // A 5 × 5 square at the origin, filled red.
  void AddSquare(int32_t id = -1) {
    // The path begin takes no id, so a property sent to the given id can reach the rectangle and
    // the fill but not this command.
    m_canvas.AddBeginPath();
    m_canvas.AddRectangle({0.0f, 0.0f}, {5.0f, 5.0f}, false, 0.0f, id);
    m_canvas.AddFill(kRedPaint, id);
  }

  // A repeater of the square, one copy every 10 units along x, opacities from start to end.
  void AddRepeatedSquare(float copies, float startOpacity, float endOpacity, bool below) {
    // The repeater has id 1 while the square inside keeps −1, so a property sent to id 1 changes
    // the repeater alone.
    m_canvas.AddPushRepeater({0.0f, 0.0f}, copies, 0.0f, {10.0f, 0.0f}, 0.0f, startOpacity, {1.0f, 1.0f}, endOpacity,
                             below, 1);
    AddSquare();
    m_canvas.AddPopRepeater();
  }

  // Members are destroyed in reverse order, so this order is needed: the canvas goes before the
  // slot it points to, and the context with its renderer goes before the recording.
  std::unique_ptr<CQXTransformSystem> m_slot;
  CQXVectorCanvasNode m_canvas{CQXString("canvas")};
  qxtest::VgRecording m_recording;
  std::unique_ptr<CQXVgContext> m_context;
};

// ---- Building the list ----

TEST_F(VectorCanvasTest, EmptyGroupsLeaveNoCommandsAndTheCanvasIsNotDrawn) {
  // Closing a group that holds nothing takes its push out again instead of adding a pop. Once the
  // inner group is gone the outer one is empty too, so the second pop removes that as well and the
  // count returns to 0.
  m_canvas.AddPushGroup({1.0f, 2.0f}, {1.0f, 1.0f}, 0.0f, 1.0f, 3);
  m_canvas.AddPushGroup({1.0f, 2.0f}, {1.0f, 1.0f}, 0.0f, 1.0f, 4);
  m_canvas.AddPopGroup();
  m_canvas.AddPopGroup();
  EXPECT_EQ(m_canvas.GetCommandCount(), 0u);
  CQXDrawList empty;
  m_canvas.BuildDrawList(empty);
  EXPECT_EQ(CallbackEntries(empty), 0u);
  // The removed groups left no bindings behind.
  m_canvas.SetShapeProperty(17, 3, CQXVariant(0.5f));
  m_canvas.SetShapeProperty(17, 4, CQXVariant(0.5f));
  EXPECT_EQ(m_canvas.GetCommandCount(), 0u);

  // The same id is used again, now with content: push, path begin, rectangle, fill and pop make
  // five commands, the last at index 4. Asking for an index past the end gives null.
  m_canvas.AddPushGroup({0.0f, 0.0f}, {1.0f, 1.0f}, 0.0f, 1.0f, 3);
  AddSquare();
  m_canvas.AddPopGroup();
  ASSERT_EQ(m_canvas.GetCommandCount(), 5u);
  EXPECT_EQ(m_canvas.GetCommand(4)->GetDescription(), CQXString("PopGroup"));
  EXPECT_EQ(m_canvas.GetCommand(5), nullptr);
  CQXDrawList drawn;
  m_canvas.BuildDrawList(drawn);
  EXPECT_EQ(CallbackEntries(drawn), 1u);

  // Nearly transparent canvases stay out of the list too.
  m_canvas.SetOpacity(0.03f);
  CQXDrawList faint;
  m_canvas.BuildDrawList(faint);
  EXPECT_EQ(CallbackEntries(faint), 0u);
}

// A node of many children leaves out of its builds the children that drew nothing and did not
// change since; a canvas's first command makes it draw even where the command marks nothing dirty.
TEST_F(VectorCanvasTest, ACanvasAmongManyChildrenDrawsFromItsFirstCommand) {
  // The parent and its children all use the fixture's transform system. The canvas comes after 70
  // plain children, and ownership passes to the parent, so the test keeps the raw pointer that
  // AddChild returns.
  CQXSceneNode parent("parent");
  parent.SetTransformSystem(&m_slot);
  for (int i = 0; i < 70; ++i) {
    auto child = std::make_unique<CQXSceneNode>("child");
    child->SetTransformSystem(&m_slot);
    parent.AddChild(std::move(child));
  }
  auto owned = std::make_unique<CQXVectorCanvasNode>(CQXString("listed"));
  owned->SetTransformSystem(&m_slot);
  auto* canvas = static_cast<CQXVectorCanvasNode*>(parent.AddChild(std::move(owned)));
  // This first build lets the parent see the canvas draw nothing, which is the state in which it
  // may be left out of later builds.
  parent.Update();
  CQXDrawList empty;
  parent.BuildDrawList(empty);
  EXPECT_EQ(CallbackEntries(empty), 0u);

  // An open group is enough to count as a command; nothing has to be closed or filled. The parent
  // is not updated again before the next build, so the canvas itself has to make the parent
  // include it.
  canvas->AddPushGroup({0.0f, 0.0f}, {1.0f, 1.0f}, 0.0f, 1.0f, 3);
  CQXDrawList drawn;
  parent.BuildDrawList(drawn);
  EXPECT_EQ(CallbackEntries(drawn), 1u);
}

// A pop closes the innermost open repeater and writes the distance between the two into that
// repeater's blockLength. The length stays 0 while the repeater is open, and playing can use it to
// step over the whole block.
TEST_F(VectorCanvasTest, RepeatersRecordTheirBlockAndEmptyOnesAreRemoved) {
  auto repeater = [this](int32_t id) {
    m_canvas.AddPushRepeater({0.0f, 0.0f}, 2.0f, 0.0f, {1.0f, 0.0f}, 0.0f, 1.0f, {1.0f, 1.0f}, 1.0f, false, id);
  };
  auto blockOf = [this](size_t index) {
    return static_cast<const qp::PushRepeater*>(m_canvas.GetCommand(index))->blockLength;
  };
  repeater(1);                     // 0
  m_canvas.AddBeginPath();         // 1
  repeater(2);                     // 2
  m_canvas.AddFill(kRedPaint, 3);  // 3
  repeater(4);                     // removed: nothing inside
  m_canvas.AddPopRepeater();
  EXPECT_EQ(m_canvas.GetCommandCount(), 4u);
  EXPECT_EQ(blockOf(2), 0);
  m_canvas.AddPopRepeater();  // 4, closes 2
  m_canvas.AddPopRepeater();  // 5, closes 0
  ASSERT_EQ(m_canvas.GetCommandCount(), 6u);
  // The inner repeater runs from 2 to 4, a length of 2, and the outer from 0 to 5, a length of 5.
  // The outer length therefore counts the nested push and pop as well.
  EXPECT_EQ(blockOf(2), 2);
  EXPECT_EQ(blockOf(0), 5);
  EXPECT_EQ(m_canvas.GetCommand(5)->GetKind(), 1);

  // A close with nothing open only appends.
  m_canvas.Clear();
  m_canvas.AddPopRepeater();
  ASSERT_EQ(m_canvas.GetCommandCount(), 1u);
  EXPECT_EQ(m_canvas.GetCommand(0)->GetKind(), 1);
}

// Only three commands have a kind of their own: 0 for a repeater's push, 1 for its pop and 2 for a
// group's push. The others here share kind 3, the group's pop among them.
TEST_F(VectorCanvasTest, KindsAndDescriptions) {
  m_canvas.AddPushGroup({0.0f, 0.0f}, {1.0f, 1.0f}, 0.0f, 0.25f, -1);
  m_canvas.AddPushRepeater({0.0f, 0.0f}, 2.5f, 0.0f, {0.0f, 0.0f}, 0.0f, 1.0f, {1.0f, 1.0f}, 1.0f, false, -1);
  m_canvas.AddBeginPath();
  m_canvas.AddSetWinding(1, -1);
  m_canvas.AddSetWinding(0, -1);
  m_canvas.AddEllipse({1.5f, 2.0f}, {3.0f, 4.0f}, -1);
  m_canvas.AddRectangle({1.0f, 2.0f}, {30.0f, 40.0f}, true, 0.125f, -1);
  m_canvas.AddPath({{}, {}, {}}, true, -1);
  m_canvas.AddPath({}, false, -1);
  m_canvas.AddStroke(kRedPaint, 0, 0, 2.5f, 4.0f, -1);
  m_canvas.AddLinearGradientStroke(kRedPaint, kTranslucentBlue, {0.0f, 0.0f}, 3.0f, 4.0f, {1.0f, 1.0f}, 1, 1, -1);
  m_canvas.AddFill(kTranslucentBlue, -1);
  m_canvas.AddRadialGradientFill(kRedPaint, kTranslucentBlue, {0.0f, 0.0f}, 1.0f, 2.0f, -1);
  m_canvas.AddPopRepeater();
  m_canvas.AddPopGroup();
  // Rows stand in the order of the Add calls above. Alpha 0.5 prints as 80 because 0.5 × 255
  // rounds to 128, which is hexadecimal 80.
  const struct {
    int32_t kind;
    const char* text;
  } expected[] = {
      {2, "PushGroup (opacity: 0.25)"},
      {0, "PushRepeater (copies: 2.5)"},
      {3, "PushBeginPath"},
      {3, "SetWinding (winding: reverse (CW))"},
      {3, "SetWinding (winding: forward(CCW))"},
      {3, "EllipsePath (pos: (1.5, 2), size: (3, 4)"},
      {3, "RectanglePath (pos: (1, 2), size: (30, 40), roundness: 0.125)"},
      {3, "Path (vertices: 3, closed? yes)"},
      {3, "Path (vertices: 0, closed? no)"},
      {3, "Stroke (color: #FF0000FF, width: 2.5)"},
      {3, "Gradient Stroke (startColor: #FF0000FF, endColor: #0000FF80, width: 3)"},
      {3, "Fill (color: #0000FF80)"},
      {3, "GradientFill (startColor: #FF0000FF, endColor: #0000FF80)"},
      {1, "PopRepeater"},
      {3, "PopGroup"},
  };
  // The counts must agree before the loop runs, since GetCommand returns null past the end and the
  // loop dereferences its result.
  ASSERT_EQ(m_canvas.GetCommandCount(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(m_canvas.GetCommand(i)->GetKind(), expected[i].kind) << i;
    EXPECT_EQ(m_canvas.GetCommand(i)->GetDescription(), CQXString(expected[i].text)) << i;
  }
}

// The class is found by its name as a string, so renaming the class breaks this lookup. IsA is
// checked before the instance is cast, and the caller owns what CreateInstance returns.
TEST(VectorCanvasType, CanvasesAreMadeByClassName) {
  const CQXRuntimeTypeInfo* type = CQXRuntimeTypeInfo::FindByName("CQXVectorCanvasNode");
  ASSERT_NE(type, nullptr);
  EXPECT_TRUE(type->IsA(&CQXSceneNode::GetClassTypeInfo()));
  std::unique_ptr<CQXVectorCanvasNode> canvas(static_cast<CQXVectorCanvasNode*>(type->CreateInstance()));
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->GetCommandCount(), 0u);
  EXPECT_FALSE(canvas->IsBuilt());
}

// ---- Properties ----

TEST(VectorCanvasProperties, EachCommandTakesTheTrackTypesOfItsTable) {
  // Degrees to radians. A group's skew of 30 is stored as 30 × k, about 0.524, and a skew axis of
  // 30 as (180 − 30) × k, about 2.618, while rotation keeps the number it was given.
  constexpr float k = 0.017453292f;
  auto near2 = [](const glm::vec2& a, const glm::vec2& b) {
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f;
  };
  // Eight floats hold two colours of four channels: the first four become the start colour and the
  // last four the end colour, matching the two constants below. The other float list below is one
  // value short of that.
  const std::vector<float> eight{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
  const std::vector<float> seven(eight.begin(), eight.begin() + 7);
  const CQXColor start(0.1f, 0.2f, 0.3f, 0.4f);
  const CQXColor end(0.5f, 0.6f, 0.7f, 0.8f);
  // As a size for an ellipse this vector is halved into radii of (1.5, 2); a rectangle takes it
  // unchanged as (3, 4).
  const glm::vec2 v(3.0f, 4.0f);
  // One row per command class and track type. The path row passes 13 floats: six make a vertex
  // (position, in tangent, out tangent), so two vertices result and the thirteenth value is
  // dropped.
  const struct {
    const char* name;
    std::function<std::unique_ptr<qp::ShapeCommand>()> make;
    uint8_t type;
    CQXVariant value;
    // Null: the type is refused.
    std::function<bool(const qp::ShapeCommand&)> check;
  } cases[] = {
#define CASE(Class, type, value, expression)                                     \
  {#Class " " #type, [] { return std::make_unique<qp::Class>(1); }, type, value, \
   [=](const qp::ShapeCommand& command) {                                        \
     const auto& c = static_cast<const qp::Class&>(command);                     \
     return static_cast<bool>(expression);                                       \
   }}
#define REFUSED(Class, type) \
  {#Class " " #type, [] { return std::make_unique<qp::Class>(1); }, type, CQXVariant(1.0f), nullptr}
      CASE(PushGroup, 13, CQXVariant(v), near2(c.position, v)),
      CASE(PushGroup, 15, CQXVariant(30.0f), c.rotation == 30.0f),
      CASE(PushGroup, 16, CQXVariant(v), near2(c.scale, v)),
      CASE(PushGroup, 17, CQXVariant(0.5f), c.opacity == 0.5f),
      CASE(PushGroup, 19, CQXVariant(v), near2(c.anchor, v)),
      CASE(PushGroup, 21, CQXVariant(30.0f), std::fabs(c.skew - 30.0f * k) < 1e-6f),
      CASE(PushGroup, 22, CQXVariant(30.0f), std::fabs(c.skewAxis - 150.0f * k) < 1e-6f),
      REFUSED(PushGroup, 14),
      REFUSED(PushGroup, 20),
      CASE(PushRepeater, 13, CQXVariant(v), near2(c.position, v)),
      CASE(PushRepeater, 15, CQXVariant(30.0f), c.rotation == 30.0f),
      CASE(PushRepeater, 16, CQXVariant(v), near2(c.scale, v)),
      CASE(PushRepeater, 17, CQXVariant(0.25f), c.startOpacity == 0.25f),
      CASE(PushRepeater, 18, CQXVariant(0.75f), c.endOpacity == 0.75f),
      CASE(PushRepeater, 19, CQXVariant(v), near2(c.anchor, v)),
      CASE(PushRepeater, 30, CQXVariant(6.5f), c.copies == 6.5f),
      CASE(PushRepeater, 31, CQXVariant(2.0f), c.offset == 2.0f),
      REFUSED(PushRepeater, 21),
      CASE(EllipsePath, 13, CQXVariant(v), near2(c.centre, v)),
      CASE(EllipsePath, 20, CQXVariant(v), near2(c.radii, v * 0.5f)),
      REFUSED(EllipsePath, 23),
      CASE(RectanglePath, 13, CQXVariant(v), near2(c.position, v)),
      CASE(RectanglePath, 20, CQXVariant(v), near2(c.size, v)),
      CASE(RectanglePath, 23, CQXVariant(2.0f), c.roundness == 2.0f),
      REFUSED(RectanglePath, 17),
      CASE(Path, 32, CQXVariant(std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}),
           c.vertices.size() == 2 && near2(c.vertices[1].position, {7, 8}) && near2(c.vertices[1].inTangent, {9, 10}) &&
               near2(c.vertices[1].outTangent, {11, 12})),
      REFUSED(Path, 13),
      CASE(Fill, 17, CQXVariant(0.5f), c.opacity == 0.5f),
      CASE(Fill, 24, CQXVariant(0.1f, 0.2f, 0.3f), c.color == CQXColor(0.1f, 0.2f, 0.3f, 1.0f)),
      REFUSED(Fill, 25),
      REFUSED(Fill, 28),
      CASE(Stroke, 17, CQXVariant(0.5f), c.opacity == 0.5f),
      CASE(Stroke, 24, CQXVariant(0.1f, 0.2f, 0.3f), c.color == CQXColor(0.1f, 0.2f, 0.3f, 1.0f)),
      CASE(Stroke, 28, CQXVariant(3.0f), c.width == 3.0f),
      CASE(Stroke, 29, CQXVariant(7.0f), c.miterLimit == 7.0f),
      REFUSED(Stroke, 26),
      CASE(GradientFill, 13, CQXVariant(v), near2(c.startPoint, v)),
      CASE(GradientFill, 14, CQXVariant(v), near2(c.endPoint, v)),
      CASE(GradientFill, 17, CQXVariant(0.5f), c.opacity == 0.5f),
      CASE(GradientFill, 25, CQXVariant(std::vector<float>(eight)), c.color == start && c.endColor == end),
      // Seven values are not two colours: both stay, and the value still counts as taken.
      CASE(GradientFill, 25, CQXVariant(std::vector<float>(seven)), c.color == CQXColor() && c.endColor == CQXColor()),
      REFUSED(GradientFill, 24),
      REFUSED(GradientFill, 27),
      CASE(GradientStroke, 13, CQXVariant(v), near2(c.startPoint, v)),
      CASE(GradientStroke, 14, CQXVariant(v), near2(c.endPoint, v)),
      CASE(GradientStroke, 17, CQXVariant(0.5f), c.opacity == 0.5f),
      CASE(GradientStroke, 25, CQXVariant(std::vector<float>(eight)), c.color == start && c.endColor == end),
      CASE(GradientStroke, 28, CQXVariant(3.0f), c.width == 3.0f),
      CASE(GradientStroke, 29, CQXVariant(7.0f), c.miterLimit == 7.0f),
      REFUSED(GradientStroke, 24),
      REFUSED(SetWinding, 13),
      REFUSED(PushBeginPath, 13),
      REFUSED(PopGroup, 17),
      REFUSED(PopRepeater, 30),
#undef CASE
#undef REFUSED
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh command for each row keeps one row's value from satisfying the check of another.
    std::unique_ptr<qp::ShapeCommand> command = c.make();
    // The return value tells whether the command knows the track type, not whether the value was
    // usable: the row with seven floats returns true and leaves both colours at their defaults.
    EXPECT_EQ(command->SetProperty(c.type, c.value), c.check != nullptr);
    if (c.check) {
      EXPECT_TRUE(c.check(*command));
    }
  }
}

TEST_F(VectorCanvasTest, ShapePropertiesReachEveryCommandOfTheirId) {
  AddSquare(7);  // begin path (−1), rectangle 7, fill 7
  m_canvas.AddStroke(kRedPaint, 0, 0, 1.0f, 4.0f, 8);
  // These look the command up by index on every call instead of holding a pointer. The indices
  // stay right because the group added later goes to the end of the list and is removed from
  // there.
  auto fill = [this] { return static_cast<const qp::Fill*>(m_canvas.GetCommand(2)); };
  auto rectangle = [this] { return static_cast<const qp::RectanglePath*>(m_canvas.GetCommand(1)); };
  auto stroke = [this] { return static_cast<const qp::Stroke*>(m_canvas.GetCommand(3)); };

  m_canvas.SetShapeProperty(17, 7, CQXVariant(0.5f));                   // the fill takes it, the rectangle not
  m_canvas.SetShapeProperty(20, 7, CQXVariant(glm::vec2(8.0f, 9.0f)));  // the rectangle only
  EXPECT_FLOAT_EQ(fill()->opacity, 0.5f);
  EXPECT_EQ(rectangle()->size, glm::vec2(8.0f, 9.0f));
  EXPECT_FLOAT_EQ(stroke()->opacity, 1.0f);
  // An id without commands and a type that the command refuses are both ignored, which leaves the
  // stroke's opacity at 1.
  m_canvas.SetShapeProperty(17, 99, CQXVariant(0.1f));  // unknown id
  m_canvas.SetShapeProperty(26, 8, CQXVariant(0.1f));   // a type no command takes
  EXPECT_FLOAT_EQ(stroke()->opacity, 1.0f);
  m_canvas.SetShapeProperty(17, 8, CQXVariant(0.25f));
  EXPECT_FLOAT_EQ(stroke()->opacity, 0.25f);

  // An empty group of id 8 is removed again; the stroke stays the id's one command.
  m_canvas.AddPushGroup({0.0f, 0.0f}, {1.0f, 1.0f}, 0.0f, 1.0f, 8);
  m_canvas.AddPopGroup();
  // Removing the empty group must drop only the group's own link to id 8. If the whole id were
  // dropped, the stroke would stay at 0.25.
  m_canvas.SetShapeProperty(17, 8, CQXVariant(0.75f));
  EXPECT_FLOAT_EQ(stroke()->opacity, 0.75f);

  m_canvas.Clear();
  EXPECT_EQ(m_canvas.GetCommandCount(), 0u);
  EXPECT_FALSE(m_canvas.IsBuilt());
  // Clearing also has to forget which commands belonged to id 7, or this call would look for
  // commands that are gone.
  m_canvas.SetShapeProperty(17, 7, CQXVariant(0.5f));  // nothing left to reach
}

// ---- Playing the list ----

// Alpha of each fill in drawing order, and the whole x where each begins (fills are inset by half
// the fringe).
struct Copies {
  std::vector<float> alphas;
  std::vector<float> xs;
};

// Copies the values out, so the result outlives the next Play. Strokes are skipped, and rounding
// the left edge down turns a fill that begins slightly inside x = 10 back into 10.
Copies FillsOf(const std::vector<qxtest::VgRecordedDraw>& draws) {
  Copies copies;
  for (const auto& draw : draws) {
    if (draw.kind != Kind::Fill) continue;
    copies.alphas.push_back(draw.paint.innerColor.a);
    copies.xs.push_back(std::floor(draw.bounds[0]));
  }
  return copies;
}

// The size check returns from this helper alone, so the indexing below stays in range while the
// calling test carries on.
void ExpectFloats(const std::vector<float>& actual, const std::vector<float>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5f) << i;
}

TEST_F(VectorCanvasTest, RepeaterCopiesStepTheirOpacityWhicheverWayTheyStack) {
  AddRepeatedSquare(4.0f, 1.0f, 0.0f, false);
  Copies above = FillsOf(Play());
  ExpectFloats(above.alphas, {1.0f, 0.75f, 0.5f, 0.25f});
  ExpectFloats(above.xs, {0.0f, 10.0f, 20.0f, 30.0f});

  m_canvas.Clear();
  AddRepeatedSquare(4.0f, 1.0f, 0.0f, true);
  Copies below = FillsOf(Play());
  ExpectFloats(below.alphas, {0.25f, 0.5f, 0.75f, 1.0f});
  ExpectFloats(below.xs, {30.0f, 20.0f, 10.0f, 0.0f});

  // The canvas's alpha and an enclosing group's scale every copy.
  m_canvas.Clear();
  m_canvas.AddPushGroup({0.0f, 0.0f}, {1.0f, 1.0f}, 0.0f, 0.5f, -1);
  // The two copies have opacities 1 and 0.75. Times 0.5 from the group and 0.5 from the canvas,
  // that makes 0.25 and 0.1875.
  AddRepeatedSquare(2.0f, 1.0f, 0.5f, false);
  m_canvas.AddPopGroup();
  ExpectFloats(FillsOf(Play(0.5f)).alphas, {0.25f, 0.1875f});
}

TEST_F(VectorCanvasTest, FractionalCopiesFadeTheLastCopyAndNoCopiesSkipTheBlock) {
  // 2.5 copies are drawn as three, the last with its opacity multiplied by the remaining 0.5.
  // Stacked below, that faded copy is drawn first.
  AddRepeatedSquare(2.5f, 1.0f, 1.0f, false);
  Copies fractional = FillsOf(Play());
  ExpectFloats(fractional.alphas, {1.0f, 1.0f, 0.5f});
  ExpectFloats(fractional.xs, {0.0f, 10.0f, 20.0f});

  m_canvas.Clear();
  AddRepeatedSquare(2.5f, 1.0f, 1.0f, true);
  ExpectFloats(FillsOf(Play()).alphas, {0.5f, 1.0f, 1.0f});

  // No copies: the block is skipped, what follows it still plays.
  m_canvas.Clear();
  AddRepeatedSquare(0.0f, 1.0f, 1.0f, false);
  m_canvas.AddBeginPath();
  m_canvas.AddRectangle({50.0f, 0.0f}, {5.0f, 5.0f}, false, 0.0f, -1);
  m_canvas.AddFill(kTranslucentBlue, -1);
  // Only the rectangle at 50 is left, and its alpha of 0.5 is the paint's own.
  Copies none = FillsOf(Play());
  ExpectFloats(none.xs, {50.0f});
  ExpectFloats(none.alphas, {0.5f});
}

// A copy count can come from an animated value, so playing limits it: a billion copies are cut to
// kMaxRepeaterCopies, and NaN plays none.
TEST_F(VectorCanvasTest, RepeaterCopiesAreBounded) {
  AddRepeatedSquare(1e9f, 1.0f, 1.0f, false);
  EXPECT_EQ(FillsOf(Play()).alphas.size(), static_cast<size_t>(CQXVectorCanvasNode::kMaxRepeaterCopies));
  m_canvas.SetShapeProperty(30, 1, CQXVariant(std::nanf("")));
  EXPECT_TRUE(FillsOf(Play()).alphas.empty());
}

TEST_F(VectorCanvasTest, NestingBeyondTheStateStackSkipsTheBlockAndKeepsTheEnclosingState) {
  qxtest::LogCapture log;
  // An outer group moves everything 100 along x; inside it a chain of groups deeper than the
  // context can save, then a square that must still lie at the outer group's place.
  m_canvas.AddPushGroup({100.0f, 0.0f}, {1.0f, 1.0f}, 0.0f, 1.0f, -1);
  // Four more levels than the context has states, so both the groups and the repeaters run past
  // the limit.
  const int chain = CQXVgContext::kMaxStates + 4;
  for (int i = 0; i < chain; ++i) m_canvas.AddPushGroup({1.0f, 0.0f}, {1.0f, 1.0f}, 0.0f, 1.0f, -1);
  AddSquare();
  for (int i = 0; i < chain; ++i) m_canvas.AddPopGroup();
  AddSquare();
  m_canvas.AddPopGroup();
  // Repeaters nested as deep as the chain: the innermost copies cannot be saved either.
  for (int i = 0; i < chain; ++i)
    m_canvas.AddPushRepeater({0.0f, 0.0f}, 1.0f, 0.0f, {0.0f, 0.0f}, 0.0f, 1.0f, {1.0f, 1.0f}, 1.0f, false, -1);
  AddSquare();
  for (int i = 0; i < chain; ++i) m_canvas.AddPopRepeater();
  m_canvas.AddBeginPath();
  m_canvas.AddRectangle({200.0f, 0.0f}, {5.0f, 5.0f}, false, 0.0f, -1);
  m_canvas.AddFill(kTranslucentBlue, -1);

  // The squares inside the two chains are missing. The one after the group chain begins at 100, so
  // the outer group's shift survived the overflow, and the last begins at 200 rather than 300, so
  // that shift ended with its pop.
  Copies copies = FillsOf(Play());
  ExpectFloats(copies.xs, {100.0f, 200.0f});
  // Back at the base state: a save without its restore would leave the depth higher.
  EXPECT_EQ(m_context->GetStateDepth(), 1);
  // Once per play, however many blocks overflow.
  EXPECT_EQ(log.Count("nested deeper than"), 1u);
}

TEST_F(VectorCanvasTest, RadialGradientsTakeAnAnimatedEndPointAsTheirOuterRadius) {
  m_canvas.AddBeginPath();
  m_canvas.AddEllipse({0.0f, 0.0f}, {20.0f, 20.0f}, -1);
  m_canvas.AddRadialGradientFill(kRedPaint, kTranslucentBlue, {0.0f, 0.0f}, 2.0f, 6.0f, 5);
  // Returns the paint by value, and a default one when nothing was drawn, because front() on an
  // empty vector is undefined.
  auto paintOf = [this] {
    const auto& draws = Play();
    return draws.empty() ? QxVgPaint() : draws.front().paint;
  };
  const QxVgColor red{1, 0, 0, 1}, blue{0, 0, 1, 0.5f};
  const QxVgPaint given = CQXVgContext::RadialGradient(0, 0, 2, 6, red, blue);
  EXPECT_FLOAT_EQ(paintOf().radius, given.radius);
  EXPECT_FLOAT_EQ(paintOf().feather, given.feather);

  // The distance from the centre (0, 0) to (3, 4) is 5, which becomes the outer radius, and the
  // inner radius drops from 2 to 0. The fill's id, 5, is unrelated to that radius.
  m_canvas.SetShapeProperty(14, 5, CQXVariant(glm::vec2(3.0f, 4.0f)));
  const QxVgPaint animated = CQXVgContext::RadialGradient(0, 0, 0, 5, red, blue);
  EXPECT_FLOAT_EQ(paintOf().radius, animated.radius);
  EXPECT_FLOAT_EQ(paintOf().feather, animated.feather);
}

// ---- Timelines ----

TEST_F(VectorCanvasTest, KeyframeTimelinesAnimateTheShapeTracksOfTheirSubTarget) {
  // Time moves only when the test steps the clock, so the halfway point can be checked exactly.
  qxtest::FixedClock clock;
  auto store = std::make_shared<CQXTimelineBackingStore>();
  auto addTrack = [&store](int32_t id, uint8_t type, int32_t subTarget, CQXVariant from, CQXVariant to) {
    CQXTimelineTrack* track = store->AddTrack(id, type, CQXString("shapes"));
    track->SetSubTargetId(subTarget);
    CQXTimelineKeyTimeDescription key;
    key.kind = CQXTimelineKeyTime::Linear;
    key.value = std::move(from);
    track->AddKeyTime(key);
    // The second key reuses the description, so it keeps the linear kind and changes only the
    // duration and the value.
    key.duration = 100;
    key.value = std::move(to);
    track->AddKeyTime(key);
  };
  addTrack(0, CQXTimelineTrack::ShapeOpacity, 7, CQXVariant(1.0f), CQXVariant(0.0f));
  addTrack(1, CQXTimelineTrack::ShapeSize, 7, CQXVariant(glm::vec2(0.0f, 0.0f)), CQXVariant(glm::vec2(10.0f, 20.0f)));
  // The duration is updated once both tracks have their keys and before a timeline is created from
  // the store.
  store->UpdateDuration();
  AddSquare(7);
  std::unique_ptr<CQXTimeline> timeline = store->CreateTimeline(nullptr);
  // Both tracks point at the same canvas. The sub-target, 7, picks the commands, and the track
  // type decides which of them responds: opacity goes to the fill and size to the rectangle.
  timeline->SetTrackTarget(0, &m_canvas);
  timeline->SetTrackTarget(1, &m_canvas);
  timeline->Start();
  // Halfway through the 100 long key, opacity has gone from 1 to 0.5 and the size from (0, 0) to
  // (5, 10).
  clock.Step(50);
  EXPECT_NEAR(static_cast<const qp::Fill*>(m_canvas.GetCommand(2))->opacity, 0.5f, 1e-5f);
  const glm::vec2 size = static_cast<const qp::RectanglePath*>(m_canvas.GetCommand(1))->size;
  EXPECT_NEAR(size.x, 5.0f, 1e-4f);
  EXPECT_NEAR(size.y, 10.0f, 1e-4f);
  // Playing afterwards shows that the animated opacity reaches the recorded paint and not just the
  // command's field.
  ExpectFloats(FillsOf(Play()).alphas, {0.5f});
}

}  // namespace
