// The shape-layer conversion: shape trees, written as text-format messages or read from protoc-made
// composition streams (tests/fixtures/composition), turned into a vector canvas's commands. The
// order is checked on the command dump (each command's description and id); the values the
// descriptions do not show on the commands' fields.

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "../../libs/vector/QxVgRecordingRenderer.h"
#include "QxCompositionFixtures.h"
#include "QxLogCapture.h"
#include "asset/decoders/QxAEFilterUtilities.h"
#include "composition/AEFilter.pb.h"
#include "composition/QxAEFilterStream.h"
#include "composition/QxAEShapeLayer.h"
#include "scene/nodes/QxVectorCanvasCommands.h"
#include "scene/nodes/QxVectorCanvasNode.h"
#include "vector/QxVgContext.h"

namespace {

using Fixtures = qxtest::CompositionFixtures;

// Each test feeds shape items into a CQXVectorCanvasNode and inspects the commands that come out,
// without needing a window or a GPU. Small cases go through Convert, which chains Group,
// BuildShapeGroup and Dump and compares whole lists of lines; cases about single fields keep the
// canvas and pick one command out of it with Only. NestingOf, IdsOf and ErrorsOf boil a large
// canvas or a log down to a few facts for the depth limits. Every conversion gets its own canvas,
// because commands pile up in a canvas and both Dump and Only look at the whole of it. The stream
// tests at the end do the same with parsed fixtures, and one also plays the canvas into a
// recording renderer.
constexpr const char* kTag = "QxAEFilterUtilities";

// Required fields may be left out: the conversion reads absent members as their defaults, and
// what a stream really carries is covered by the fixture tests below.
aefilter::AEShapeGroup Group(const std::string& text) {
  // A parse error is reported with the offending text but does not stop the test, so the caller
  // carries on with whatever the parser had filled in.
  aefilter::AEShapeGroup group;
  google::protobuf::TextFormat::Parser parser;
  // Without this the text parser would refuse a message that lacks a required field, and the short
  // snippets in these tests would need every member spelled out.
  parser.AllowPartialMessage(true);
  EXPECT_TRUE(parser.ParseFromString(text, &group)) << text;
  return group;
}

// Writes one line per command in canvas order, the description followed by " #" and the id. A
// command that stems from no item, or from an item without a subid, shows as "#-1", so a line can
// be traced back to the item that caused it.
std::vector<std::string> Dump(const CQXVectorCanvasNode& canvas) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < canvas.GetCommandCount(); ++i) {
    const CQXVectorCanvasNode::ShapeCommand* command = canvas.GetCommand(i);
    lines.push_back(std::string(command->GetDescription().GetCString()) + " #" + std::to_string(command->id));
  }
  return lines;
}

// The canvas dies at the end of the call, which is fine because the lines are copies. Tests that
// look at command fields cannot use this and must hold their own canvas.
std::vector<std::string> Convert(const std::string& text) {
  CQXVectorCanvasNode canvas;
  CQXAEFilterUtilities::BuildShapeGroup(canvas, Group(text));
  return Dump(canvas);
}

// The one command of the type T the conversion made, failing when there is not exactly one.
template <typename T>
const T* Only(const CQXVectorCanvasNode& canvas) {
  // The result points into the canvas and lives no longer than it. With several matches the last
  // one is returned and the test has already failed; with none it is null, so callers assert on
  // the pointer before reading fields. The checks are EXPECTs because googletest's ASSERT macros
  // cannot be used in a function that returns a value.
  const T* found = nullptr;
  for (size_t i = 0; i < canvas.GetCommandCount(); ++i) {
    if (const T* command = dynamic_cast<const T*>(canvas.GetCommand(i))) {
      EXPECT_EQ(found, nullptr) << "more than one";
      found = command;
    }
  }
  EXPECT_NE(found, nullptr);
  return found;
}

// Groups and repeaters open at once, at most, and whether every one of them was closed.
struct Nesting {
  // Highest number open at the same moment, counting the one just opened: a single group around a
  // rectangle gives 1.
  int32_t deepest = 0;
  bool balanced = true;
};

// Walks the commands once with a counter: kinds 0 and 2 raise it, kind 1 and PopGroup lower it.
// PopGroup is recognised by its class rather than by its kind number.
Nesting NestingOf(const CQXVectorCanvasNode& canvas) {
  Nesting nesting;
  int32_t open = 0;
  for (size_t i = 0; i < canvas.GetCommandCount(); ++i) {
    const CQXVectorCanvasNode::ShapeCommand* command = canvas.GetCommand(i);
    if (command->GetKind() == 0 || command->GetKind() == 2) {
      // The counter is raised before the comparison, so the command being opened is part of the
      // depth.
      nesting.deepest = std::max(nesting.deepest, ++open);
    } else if (command->GetKind() == 1 || dynamic_cast<const qorvex_private::PopGroup*>(command)) {
      // Once false this stays false. A close that comes before its open, such as pop then push,
      // takes the counter to -1 and back to 0 and would slip past the final check on its own.
      nesting.balanced = nesting.balanced && open > 0;
      --open;
    }
  }
  // Catches the opposite case, something opened and left open at the end of the list.
  nesting.balanced = nesting.balanced && open == 0;
  return nesting;
}

// Commands that share an id fold into one entry, so a count of 1 means that at least one command
// carries the id, not exactly one. Paths drawn for several paints, and the many commands with id
// -1, rely on this.
std::set<int32_t> IdsOf(const CQXVectorCanvasNode& canvas) {
  std::set<int32_t> ids;
  for (size_t i = 0; i < canvas.GetCommandCount(); ++i) ids.insert(canvas.GetCommand(i)->id);
  return ids;
}

// Collects the messages the conversion logged. A line under its tag with another severity fails
// the test but is still collected, so the count covers everything the conversion said.
std::vector<std::string> ErrorsOf(const qxtest::LogCapture& log) {
  std::vector<std::string> errors;
  for (const qxtest::CapturedLine& line : log.Lines()) {
    // Lines logged by other parts of the engine under their own tags are left out and cannot upset
    // the expected counts.
    if (line.tag != kTag) continue;
    EXPECT_EQ(line.severity, CQXLogSeverity::Error) << line.message;
    errors.push_back(line.message);
  }
  return errors;
}

// The sample items carry different subids, 1 to 6, so that the id at the end of a dump line names
// the item even where two descriptions look alike.
const std::string kRectA = "child { type: AE_SHAPE_TYPE_RECT subid: 1 rect { size { x: 2 y: 2 } } }";
const std::string kRectB = "child { type: AE_SHAPE_TYPE_RECT subid: 3 rect { size { x: 4 y: 4 } } }";
// The colour's alpha is 0 and yet the expected dump is opaque: the alpha of a paint comes from its
// opacity, here 100 percent, and not from the colour.
const std::string kFill1 =
    "child { type: AE_SHAPE_TYPE_FILL subid: 2 fill { color { alpha: 0 red: 1 green: 0 blue: 0 } opacity: 100 } }";
// Opacity 50 becomes an alpha of 0.5, the 80 at the end of kFill2Dump.
const std::string kFill2 =
    "child { type: AE_SHAPE_TYPE_FILL subid: 4 fill { color { alpha: 0 red: 0 green: 0 blue: 1 } opacity: 50 } }";
// No colour is given, so the default one is read and the stroke comes out black; its alpha still
// follows the opacity of 100.
const std::string kStroke = "child { type: AE_SHAPE_TYPE_STROKE subid: 5 stroke { opacity: 100 strokeWidth: 2 } }";
// The scale is in percent, so 100 leaves the size of the copies unchanged.
const std::string kRepeater =
    "child { type: AE_SHAPE_TYPE_REPEATER subid: 6 repeater { copies: 3 scale { x: 100 y: 100 } } }";

// The conversion adds this command by itself to start a new path before a run of paints, and so it
// has no item id.
const std::string kBeginPath = "PushBeginPath #-1";
const std::string kRectADump = "RectanglePath (pos: (0, 0), size: (2, 2), roundness: 0) #1";
const std::string kRectBDump = "RectanglePath (pos: (0, 0), size: (4, 4), roundness: 0) #3";
// Colours are printed as red, green, blue and alpha, two hex digits each: red 1 gives FF0000 and
// opacity 100 gives the last FF.
const std::string kFill1Dump = "Fill (color: #FF0000FF) #2";
const std::string kFill2Dump = "Fill (color: #0000FF80) #4";
const std::string kStrokeDump = "Stroke (color: #000000FF, width: 2) #5";

// ---- Order ----

struct OrderCase {
  // The name is printed when a row fails, group is the text handed to Convert, and dump is the
  // full list of lines expected from it.
  const char* name;
  std::string group;
  std::vector<std::string> dump;
};

// The item list is read from its end to its start. Each run of neighbouring paints begins a path,
// takes in the paths listed above it, again last one first, and then paints in reverse order. With
// A, fill 1, B, fill 2 this gives B, A, fill 2, followed by a fresh path with A and fill 1.
TEST(ShapeLayerOrder, PaintsDrawThePathsListedAboveThemLowerItemsFirst) {
  // A path can turn up once for every run of paints below it, which is why rectangle A is listed
  // twice in several rows. Groups and repeaters that wrap such paths are opened and closed again
  // each time.
  const std::vector<OrderCase> cases = {
      // Fill 2 paints both rectangles under fill 1, which paints A alone on top.
      {"worked order",
       kRectA + kFill1 + kRectB + kFill2,
       {kBeginPath, kRectBDump, kRectADump, kFill2Dump, kBeginPath, kRectADump, kFill1Dump}},
      {"empty root", "name: \"root\"", {}},
      {"paint first, a rectangle below it", kFill1 + kRectB, {kBeginPath, kFill1Dump}},
      {"two paints under one rectangle", kRectA + kStroke + kFill1, {kBeginPath, kRectADump, kFill1Dump, kStrokeDump}},
      {"a run of paints paints once per run",
       kRectA + kFill1 + kStroke + kRectB + kFill2,
       {kBeginPath, kRectBDump, kRectADump, kFill2Dump, kBeginPath, kRectADump, kStrokeDump, kFill1Dump}},
      // The group's paths join the fill's path, then the group draws itself with its own paint.
      {"nested group above a fill",
       "child { type: AE_SHAPE_TYPE_GROUP subid: 9 shapeGroup { opacity: 50 " + kRectA + kFill1 + " } }" + kFill2,
       {kBeginPath, "PushGroup (opacity: 0.5) #9", kRectADump, "PopGroup #-1", kFill2Dump,
        "PushGroup (opacity: 0.5) #9", kBeginPath, kRectADump, kFill1Dump, "PopGroup #-1"}},
      // The group's own push comes back later and, empty, is dropped by the canvas.
      {"repeater between a rectangle and a fill",
       kRectA + kRepeater + kFill1,
       {kBeginPath, "PushRepeater (copies: 3) #6", kRectADump, "PopRepeater #-1", kFill1Dump}},
      {"repeater repeats what is drawn after it at its level",
       kRectA + kFill1 + kRepeater + kRectB + kFill2,
       {kBeginPath, kRectBDump, "PushRepeater (copies: 3) #6", kRectADump, "PopRepeater #-1", kFill2Dump,
        "PushRepeater (copies: 3) #6", kBeginPath, kRectADump, kFill1Dump, "PopRepeater #-1"}},
      {"paths without a paint below draw nothing", kFill1 + kRectA + kRectB, {kBeginPath, kFill1Dump}},
  };
  for (const OrderCase& c : cases) {
    // Whole lists are compared, so a missing, extra or misplaced command fails the row, and the
    // remaining rows still run.
    EXPECT_EQ(Convert(c.group), c.dump) << c.name;
  }
}

// The repeater is listed between the rectangles and the fill, so it must open before the paths and
// close before the fill is issued. Otherwise the fill itself would be repeated.
TEST(ShapeLayerOrder, RepeaterOpenedForAPathIsClosedAfterIt) {
  CQXVectorCanvasNode canvas;
  CQXAEFilterUtilities::BuildShapeGroup(canvas, Group(kRectA + kRectB + kRepeater + kFill1));
  // Only also proves here that one push is left on the canvas; a second, empty one would fail the
  // test.
  const auto* repeater = Only<qorvex_private::PushRepeater>(canvas);
  ASSERT_NE(repeater, nullptr);
  // Both rectangles and the PopRepeater.
  EXPECT_EQ(repeater->blockLength, 3);
  EXPECT_TRUE(NestingOf(canvas).balanced);
}

// The type is the ending of the enum name, put after AE_SHAPE_TYPE_ by the loop. The dump holds
// the lines of the path alone, since the loop adds what surrounds them.
struct WindingCase {
  const char* name;
  const char* type;
  std::string item;
  std::vector<std::string> dump;
};

// A reversed path is followed at once by a SetWinding command; a forward or absent winding adds
// nothing. The same rectangle runs through all three states, so the winding is the sole difference
// between those rows.
TEST(ShapeLayerOrder, ReversedPathsAreFollowedByTheirWinding) {
  // The winding is a command of its own and does not take over the path's id, hence -1 and not 11.
  const std::string reverse = "SetWinding (winding: reverse (CW)) #-1";
  const std::string rect = "RectanglePath (pos: (1, 2), size: (3, 4), roundness: 0.5) #11";
  // The ellipse item is 3 by 4 but its command holds half of each, 1.5 and 2, while the rectangle
  // above keeps its full size.
  const std::string ellipse = "EllipsePath (pos: (1, 2), size: (1.5, 2) #11";
  const std::vector<WindingCase> cases = {
      {"rectangle reverse",
       "RECT",
       "rect { position { x: 1 y: 2 } size { x: 3 y: 4 } roundness: 0.5 winding: AE_WINDING_ORDER_REVERSE }",
       {rect, reverse}},
      {"rectangle forward",
       "RECT",
       "rect { position { x: 1 y: 2 } size { x: 3 y: 4 } roundness: 0.5 winding: AE_WINDING_ORDER_FORWARD }",
       {rect}},
      {"rectangle without winding",
       "RECT",
       "rect { position { x: 1 y: 2 } size { x: 3 y: 4 } roundness: 0.5 }",
       {rect}},
      {"ellipse reverse",
       "ELLIPSE",
       "ellipse { position { x: 1 y: 2 } size { x: 3 y: 4 } winding: AE_WINDING_ORDER_REVERSE }",
       {ellipse, reverse}},
      {"ellipse forward", "ELLIPSE", "ellipse { position { x: 1 y: 2 } size { x: 3 y: 4 } }", {ellipse}},
      {"path reverse",
       "PATH",
       "path { winding: AE_WINDING_ORDER_REVERSE is_closed: false }",
       {"Path (vertices: 0, closed? no) #11", reverse}},
  };
  for (const WindingCase& c : cases) {
    // A path with no paint below it is not issued, so the loop lists a fill after the item. Its
    // line and the opening PushBeginPath are therefore added around each expected dump.
    std::vector<std::string> dump = {kBeginPath};
    dump.insert(dump.end(), c.dump.begin(), c.dump.end());
    dump.push_back(kFill1Dump);
    EXPECT_EQ(Convert(std::string("child { type: AE_SHAPE_TYPE_") + c.type + " subid: 11 " + c.item + " }" + kFill1),
              dump)
        << c.name;
  }
}

// The item types the conversion knows nothing of (and items whose member is absent) add nothing of
// their own and read their default instances.
TEST(ShapeLayerOrder, AbsentMembersReadAsDefaults) {
  // The items appear as ellipse, then rectangle, the reverse of their listing. Without a subid
  // each gets -1, and the fill without a fill message has opacity 0, which leaves it fully
  // transparent.
  EXPECT_EQ(
      Convert(
          "child { type: AE_SHAPE_TYPE_RECT } child { type: AE_SHAPE_TYPE_ELLIPSE }" "child { type: AE_SHAPE_TYPE_FILL }"),
      (std::vector<std::string>{kBeginPath, "EllipsePath (pos: (0, 0), size: (0, 0) #-1",
                                "RectanglePath (pos: (0, 0), size: (0, 0), roundness: 0) #-1",
                                "Fill (color: #00000000) #-1"}));
  // A group without children adds nothing: its push is dropped by the canvas.
  EXPECT_EQ(Convert("child { type: AE_SHAPE_TYPE_GROUP }" + kFill1),
            (std::vector<std::string>{kBeginPath, kFill1Dump}));
}

// ---- Values ----

TEST(ShapeLayerValues, GroupTransformIsScaledAndSkewIsInRadians) {
  // The values are chosen so that each conversion shows: scale 50 and 200 percent become 0.5 and
  // 2, opacity 25 becomes 0.25, and the rotation stays in degrees while the skew turns into
  // radians.
  CQXVectorCanvasNode canvas;
  CQXAEFilterUtilities::BuildShapeGroup(
      canvas,
      Group(
          "child { type: AE_SHAPE_TYPE_GROUP subid: 4 shapeGroup { anchorPoint { x: 1 y: 2 } " "position { x: 3 y: 4 } scale { x: 50 y: 200 } skew { x: 30 y: 45 } rotation: 90 opacity: 25 " +
          kRectA + kFill1 + "} }"));
  // No paint follows the group at the root, so it is pushed once, for its own drawing. With a fill
  // listed below it there would be a second push for the group's paths and Only would fail.
  const auto* group = Only<qorvex_private::PushGroup>(canvas);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->id, 4);
  EXPECT_EQ(group->anchor, glm::vec2(1.0f, 2.0f));
  EXPECT_EQ(group->position, glm::vec2(3.0f, 4.0f));
  // Exact comparison works here because 0.5, 2 and 0.25 have exact float values; the two angles
  // below go through a conversion with pi and get a tolerance.
  EXPECT_EQ(group->scale, glm::vec2(0.5f, 2.0f));
  EXPECT_EQ(group->rotation, 90.0f);
  EXPECT_EQ(group->opacity, 0.25f);
  // The first skew value, 30 degrees, in radians.
  EXPECT_FLOAT_EQ(group->skew, 0.5235988f);
  // The axis is measured from 180 degrees: 180 - 45 = 135 degrees, or 2.3561945. That is also why
  // an absent skew does not give an axis of 0.
  EXPECT_FLOAT_EQ(group->skewAxis, 2.3561945f);
  EXPECT_TRUE(group->axisSkew);
}

// An absent scale or opacity is read as 0 percent, not as 100. The group is pushed all the same,
// and a default of 1 slipped in here would change what such a stream draws.
TEST(ShapeLayerValues, GroupWithoutScaleOrOpacityIsPushedWithZeros) {
  CQXVectorCanvasNode canvas;
  CQXAEFilterUtilities::BuildShapeGroup(
      canvas, Group("child { type: AE_SHAPE_TYPE_GROUP shapeGroup { name: \"bare\" " + kRectA + kFill1 + "} }"));
  const auto* group = Only<qorvex_private::PushGroup>(canvas);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->id, -1);
  EXPECT_EQ(group->scale, glm::vec2(0.0f));
  EXPECT_EQ(group->opacity, 0.0f);
  EXPECT_EQ(group->anchor, glm::vec2(0.0f));
  EXPECT_EQ(group->skew, 0.0f);
  // The axis of an absent skew is 180 degrees, not 0.
  EXPECT_FLOAT_EQ(group->skewAxis, 3.1415927f);
}

// below is the expected stacking, the one result in which the rows differ.
struct RepeaterCase {
  const char* name;
  std::string repeater;
  bool below;
};

// The repeater is added directly, without a shape tree around it, so the canvas holds its push
// alone. Copies and offset pass through with their fractions and signs, while scale and opacities
// are divided by 100: 90 becomes 0.9 and 20 becomes 0.2.
TEST(ShapeLayerValues, RepeaterTakesItsValuesAndStacksBelowUnlessAbove) {
  // Shared by the rows, which append the order or leave it out. The trailing space keeps the next
  // field apart from the last number.
  const std::string values =
      "copies: 2.5 offset: -1 anchorPoint { x: 5 y: 6 } position { x: 7 y: 8 } scale { x: 90 y: 110 } rotation: 15 " "startOpacity: 100 endOpacity: 20 ";
  const std::vector<RepeaterCase> cases = {
      {"above", values + "order: AE_COMPOSITE_ORDER_ABOVE", false},
      {"below", values + "order: AE_COMPOSITE_ORDER_BELOW", true},
      {"without order", values, true},
  };
  for (const RepeaterCase& c : cases) {
    CQXVectorCanvasNode canvas;
    // child(0) refers into a temporary group, which lives until the end of this statement; the
    // reference must not be kept beyond the call.
    CQXAEFilterUtilities::AddShapeRepeater(
        canvas, Group("child { type: AE_SHAPE_TYPE_REPEATER subid: 12 repeater { " + c.repeater + " } }").child(0));
    const auto* repeater = Only<qorvex_private::PushRepeater>(canvas);
    ASSERT_NE(repeater, nullptr) << c.name;
    // The command holds its flag as a number, so it is turned into a bool before the comparison.
    EXPECT_EQ(repeater->below != 0, c.below) << c.name;
    EXPECT_EQ(repeater->id, 12);
    EXPECT_EQ(repeater->copies, 2.5f);
    EXPECT_EQ(repeater->offset, -1.0f);
    EXPECT_EQ(repeater->anchor, glm::vec2(5.0f, 6.0f));
    EXPECT_EQ(repeater->position, glm::vec2(7.0f, 8.0f));
    EXPECT_EQ(repeater->scale, glm::vec2(0.9f, 1.1f));
    EXPECT_EQ(repeater->rotation, 15.0f);
    EXPECT_EQ(repeater->startOpacity, 1.0f);
    EXPECT_EQ(repeater->endOpacity, 0.2f);
  }

  // A repeater item without its repeater reads the default one: all zero, stacked below.
  CQXVectorCanvasNode canvas;
  // This second half goes through AddShapeGeometry, which picks the repeater by the item's type
  // alone even though the repeater message is not set.
  aefilter::AEShapeVariant item;
  item.set_type(aefilter::AE_SHAPE_TYPE_REPEATER);
  // A repeater yields 1, whereas the path item in PathTakesTheVerticesAllThreeListsHave yields 0.
  EXPECT_EQ(CQXAEFilterUtilities::AddShapeGeometry(canvas, item), 1);
  const auto* repeater = Only<qorvex_private::PushRepeater>(canvas);
  ASSERT_NE(repeater, nullptr);
  EXPECT_EQ(repeater->id, -1);
  EXPECT_EQ(repeater->copies, 0.0f);
  EXPECT_EQ(repeater->scale, glm::vec2(0.0f));
  EXPECT_EQ(repeater->endOpacity, 0.0f);
  // Stacking below is the default: a missing order acts like AE_COMPOSITE_ORDER_BELOW, as in the
  // row without order.
  EXPECT_NE(repeater->below, 0);
}

// style is the text for cap and join, followed by the numbers the command must hold for them.
struct StrokeCase {
  const char* style;
  uint8_t cap;
  uint8_t join;
};

// Caps map to butt 0, round 1 and projecting 2, joins to miter 0, round 1 and bevel 2, and leaving
// both out gives 0 and 0. Note that round is 1 in both lists but the values 2 mean different
// things.
TEST(ShapeLayerValues, StrokeColourCapsAndJoins) {
  // The first two rows are mirror images, 1 and 2 against 2 and 1, so swapping cap and join in the
  // conversion would fail both.
  const std::vector<StrokeCase> cases = {
      {"lineCap: AE_LINE_CAP_ROUND lineJoin: AE_LINE_JOIN_BEVEL", 1, 2},
      {"lineCap: AE_LINE_CAP_PROJECTING lineJoin: AE_LINE_JOIN_ROUND", 2, 1},
      {"lineCap: AE_LINE_CAP_BUTT lineJoin: AE_LINE_JOIN_MITER", 0, 0},
      {"", 0, 0},
  };
  for (const StrokeCase& c : cases) {
    CQXVectorCanvasNode canvas;
    CQXAEFilterUtilities::BuildShapeGroup(
        canvas,
        Group(
            kRectA +
            "child { type: AE_SHAPE_TYPE_STROKE stroke { color { alpha: 0.25 red: 0.1 green: 0.2 " "blue: 0.3 } opacity: 40 strokeWidth: 3 miterLimit: 6 " +
            c.style + " } }"));
    const auto* stroke = Only<qorvex_private::Stroke>(canvas);
    ASSERT_NE(stroke, nullptr) << c.style;
    EXPECT_EQ(stroke->lineCap, c.cap) << c.style;
    EXPECT_EQ(stroke->lineJoin, c.join) << c.style;
    EXPECT_EQ(stroke->width, 3.0f);
    EXPECT_EQ(stroke->miterLimit, 6.0f);
    // Narrowed from doubles; the alpha of the colour is not used, the paint's opacity is.
    EXPECT_EQ(stroke->color.GetRed(), 0.1f);
    EXPECT_EQ(stroke->color.GetGreen(), 0.2f);
    EXPECT_EQ(stroke->color.GetBlue(), 0.3f);
    // Opacity 40 gives 0.4. The colour's alpha of 0.25 is there to expose a mix-up: using it would
    // give 0.25, and multiplying by it 0.1.
    EXPECT_EQ(stroke->color.GetAlpha(), 0.4f);
    EXPECT_EQ(stroke->id, -1);
  }
}

// Two alpha stops and three colour stops, so the lists differ in length and must be read
// separately. The alphas inside the colours, 0, 1 and 0, contradict the alpha stops and must leave
// no trace in the result.
const std::string kStops =
    "alphaStops { location: 0 midpoint: 0.5 opacity: 0.5 } alphaStops { location: 1 midpoint: 0.5 opacity: 0.25 } "
    "colorStops { location: 0 midpoint: 0.5 color { alpha: 0 red: 1 green: 0 blue: 0 } } "
    "colorStops { location: 0.5 midpoint: 0.5 color { alpha: 1 red: 0 green: 1 blue: 0 } } "
    "colorStops { location: 1 midpoint: 0.5 color { alpha: 0 red: 0 green: 0 blue: 1 } } ";

// The item holds the type and members of the paint; the loop adds the subid of 7 and the braces.
struct GradientCase {
  const char* name;
  std::string item;
  // Empty when no paint is made.
  std::string dump;
};

// Gradient paints with the stops and the paint opacity they use; the descriptions show the colours.
TEST(ShapeLayerValues, GradientsTakeTheirFirstAndLastStops) {
  // Type and points are the same in every row, since the descriptions show colours and not
  // geometry.
  const std::string linear = "type: AE_GRADIENT_TYPE_LINEAR startPoint { x: 1 y: 2 } endPoint { x: 3 y: 4 } ";
  const std::vector<GradientCase> cases = {
      // The middle (green) stop has no effect; alphas are 0.8 × 0.5 and 0.8 × 0.25.
      {"three colour stops",
       "type: AE_SHAPE_TYPE_GRADIENT_FILL fill { opacity: 80 } gradient { " + linear + kStops + "}",
       "GradientFill (startColor: #FF000066, endColor: #0000FF33) #7"},
      {"without fill, both alphas are 0", "type: AE_SHAPE_TYPE_GRADIENT_FILL gradient { " + linear + kStops + "}",
       "GradientFill (startColor: #FF000000, endColor: #0000FF00) #7"},
      {"the color message replaces the own stops",
       "type: AE_SHAPE_TYPE_GRADIENT_FILL fill { opacity: 100 } gradient { " + linear + kStops +
           "color { alphaStops { location: 0 midpoint: 0 opacity: 1 } " "colorStops { location: 0 midpoint: 0 color { alpha: 1 red: 1 green: 1 blue: 1 } } } }",
       "GradientFill (startColor: #FFFFFFFF, endColor: #FFFFFFFF) #7"},
      {"a color message without alpha stops draws nothing",
       "type: AE_SHAPE_TYPE_GRADIENT_FILL fill { opacity: 100 } gradient { " + linear + kStops +
           "color { colorStops { location: 0 midpoint: 0 color { alpha: 1 red: 1 green: 1 blue: 1 } } } }",
       ""},
      {"a color message without colour stops draws nothing",
       "type: AE_SHAPE_TYPE_GRADIENT_STROKE stroke { opacity: 100 strokeWidth: 1 } gradient { " + linear + kStops +
           "color { alphaStops { location: 0 midpoint: 0 opacity: 1 } } }",
       ""},
      {"no stops at all draws nothing",
       "type: AE_SHAPE_TYPE_GRADIENT_FILL fill { opacity: 100 } gradient { " + linear + "}", ""},
      {"gradient stroke takes its opacity from the stroke",
       "type: AE_SHAPE_TYPE_GRADIENT_STROKE fill { opacity: 100 } stroke { opacity: 40 strokeWidth: 2 } gradient { " +
           linear + kStops + "}",
       "Gradient Stroke (startColor: #FF000033, endColor: #0000FF19, width: 2) #7"},
  };
  for (const GradientCase& c : cases) {
    // The path is begun and the rectangle added even if the paint is then left out, so these two
    // lines are expected in every row.
    std::vector<std::string> dump = {kBeginPath, kRectADump};
    if (!c.dump.empty()) dump.push_back(c.dump);
    EXPECT_EQ(Convert(kRectA + "child { subid: 7 " + c.item + " }"), dump) << c.name;
  }
}

// A linear gradient keeps both points. A radial one keeps its start as the centre and replaces the
// end by (0, radius), the radius being the distance between the points: from (10, 10) to (13, 14)
// that is the root of 9 + 16, which is 5.
TEST(ShapeLayerValues, LinearAndRadialGradientGeometry) {
  const std::string radial = "type: AE_GRADIENT_TYPE_RADIAL startPoint { x: 10 y: 10 } endPoint { x: 13 y: 14 } ";
  const std::string linear = "type: AE_GRADIENT_TYPE_LINEAR startPoint { x: 10 y: 10 } endPoint { x: 13 y: 14 } ";
  // Width, cap, join and miter limit differ from their defaults, so a gradient stroke that failed
  // to copy one of them would be noticed.
  const std::string stroke =
      "stroke { opacity: 100 strokeWidth: 2.5 miterLimit: 3 lineCap: AE_LINE_CAP_ROUND lineJoin: AE_LINE_JOIN_BEVEL } ";
  {
    // Each block has its own canvas because Only accepts a single fill gradient per canvas.
    CQXVectorCanvasNode canvas;
    CQXAEFilterUtilities::BuildShapeGroup(
        canvas, Group(kRectA + "child { type: AE_SHAPE_TYPE_GRADIENT_FILL fill { opacity: 100 } gradient { " + radial +
                      kStops + "} }"));
    const auto* fill = Only<qorvex_private::GradientFill>(canvas);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->gradientType, 1);
    // This flag tells a reader of the command that endPoint holds radii and not a position.
    EXPECT_TRUE(fill->radiiGiven);
    EXPECT_EQ(fill->startPoint, glm::vec2(10.0f, 10.0f));
    EXPECT_EQ(fill->endPoint, glm::vec2(0.0f, 5.0f));
    EXPECT_EQ(fill->id, -1);
  }
  {
    CQXVectorCanvasNode canvas;
    // There is no fill message here, so both alphas are 0, yet the geometry is still filled in.
    CQXAEFilterUtilities::BuildShapeGroup(
        canvas, Group(kRectA + "child { type: AE_SHAPE_TYPE_GRADIENT_FILL gradient { " + linear + kStops + "} }"));
    const auto* fill = Only<qorvex_private::GradientFill>(canvas);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->gradientType, 0);
    EXPECT_EQ(fill->startPoint, glm::vec2(10.0f, 10.0f));
    EXPECT_EQ(fill->endPoint, glm::vec2(13.0f, 14.0f));
  }
  // The same stroke is run with both gradient kinds, and the expected type and end point are
  // chosen by comparing the text with the radial one.
  for (const std::string& gradient : {radial, linear}) {
    CQXVectorCanvasNode canvas;
    CQXAEFilterUtilities::BuildShapeGroup(canvas, Group(kRectA + "child { type: AE_SHAPE_TYPE_GRADIENT_STROKE " +
                                                        stroke + "gradient { " + gradient + kStops + "} }"));
    const auto* paint = Only<qorvex_private::GradientStroke>(canvas);
    ASSERT_NE(paint, nullptr) << gradient;
    EXPECT_EQ(paint->gradientType, gradient == radial ? 1 : 0);
    EXPECT_EQ(paint->endPoint, gradient == radial ? glm::vec2(0.0f, 5.0f) : glm::vec2(13.0f, 14.0f));
    EXPECT_EQ(paint->width, 2.5f);
    EXPECT_EQ(paint->miterLimit, 3.0f);
    EXPECT_EQ(paint->lineCap, 1);
    EXPECT_EQ(paint->lineJoin, 2);
    // With the stroke at 100 percent the alphas are those of the first and last alpha stop, 0.5
    // and 0.25.
    EXPECT_EQ(paint->color.GetAlpha(), 0.5f);
    EXPECT_EQ(paint->endColor.GetAlpha(), 0.25f);
  }
}

// There are five vertices and five in-tangents but four out-tangents, so the shortest list decides
// and the vertex at (8, 9) is dropped.
TEST(ShapeLayerValues, PathTakesTheVerticesAllThreeListsHave) {
  CQXVectorCanvasNode canvas;
  const aefilter::AEShapeGroup group = Group(
      "child { type: AE_SHAPE_TYPE_PATH subid: 8 path { is_closed: true "
      "vertices { x: 0 y: 1 } vertices { x: 2 y: 3 } vertices { x: 4 y: 5 } vertices { x: 6 y: 7 } vertices { x: 8 y: 9 } "
      "inTangents { x: 10 y: 11 } inTangents { x: 12 y: 13 } inTangents { x: 14 y: 15 } inTangents { x: 16 y: 17 } "
      "inTangents { x: 18 y: 19 } "
      "outTangents { x: 20 y: 21 } outTangents { x: 22 y: 23 } outTangents { x: 24 y: 25 } outTangents { x: 26 y: 27 } "
      "} }");
  // The path is added directly, so the dump below holds no PushBeginPath and no paint is needed.
  EXPECT_EQ(CQXAEFilterUtilities::AddShapeGeometry(canvas, group.child(0)), 0);
  EXPECT_EQ(Dump(canvas), std::vector<std::string>{"Path (vertices: 4, closed? yes) #8"});
  const auto* path = Only<qorvex_private::Path>(canvas);
  ASSERT_NE(path, nullptr);
  // Stops the test before the loop would index past the end of a shorter path.
  ASSERT_EQ(path->vertices.size(), 4u);
  for (size_t v = 0; v < 4; ++v) {
    // Vertex v sits at (2v, 2v + 1), with its tangents offset by 10 and 20. For v = 3 that is (6,
    // 7), (16, 17) and (26, 27), so a list read out of step shows up at once.
    const float i = static_cast<float>(2 * v);
    EXPECT_EQ(path->vertices[v].position, glm::vec2(i, i + 1)) << v;
    EXPECT_EQ(path->vertices[v].inTangent, glm::vec2(i + 10, i + 11)) << v;
    EXPECT_EQ(path->vertices[v].outTangent, glm::vec2(i + 20, i + 21)) << v;
  }
}

// ---- Nesting ----

// Levels of nested groups, each listing [the next group, rectangle k, fill], and at the bottom
// [rectangle 1000, the repeaters, fill 2000].
aefilter::AEShapeGroup Nested(int32_t groups, int32_t repeaters) {
  aefilter::AEShapeGroup root;
  // level walks down the tree and is the group that receives the next items. The pointers into the
  // messages stay valid as more children are added, because protobuf allocates the elements of a
  // repeated message field one by one.
  aefilter::AEShapeGroup* level = &root;
  for (int32_t k = 0; k < groups; ++k) {
    aefilter::AEShapeVariant* next = level->add_child();
    next->set_type(aefilter::AE_SHAPE_TYPE_GROUP);
    // Group ids start at 501 and stay clear of the rectangle ids k and of the bottom's 1000 and
    // 2000, so IdsOf can tell them apart.
    next->set_subid(500 + k + 1);
    aefilter::AEShapeVariant* rect = level->add_child();
    rect->set_type(aefilter::AE_SHAPE_TYPE_RECT);
    rect->set_subid(k);
    level->add_child()->set_type(aefilter::AE_SHAPE_TYPE_FILL);
    // Descends into the group just added. On the last round this creates the group that receives
    // the bottom items.
    level = next->mutable_shapegroup();
  }
  aefilter::AEShapeVariant* rect = level->add_child();
  rect->set_type(aefilter::AE_SHAPE_TYPE_RECT);
  rect->set_subid(1000);
  for (int32_t r = 0; r < repeaters; ++r) {
    aefilter::AEShapeVariant* repeater = level->add_child();
    repeater->set_type(aefilter::AE_SHAPE_TYPE_REPEATER);
    repeater->mutable_repeater()->set_copies(2.0f);
  }
  // Listed after the repeaters, the fill stands outside them while they wrap the rectangle above
  // it.
  aefilter::AEShapeVariant* fill = level->add_child();
  fill->set_type(aefilter::AE_SHAPE_TYPE_FILL);
  fill->set_subid(2000);
  return root;
}

// bottomDrawn says whether rectangle 1000, the most deeply nested item, reaches the canvas.
struct DepthCase {
  int32_t groups;
  int32_t repeaters;
  bool bottomDrawn;
};

// The vector state stack holds 32 states, the frame's base state one of them: 31 groups and
// repeaters may be open at once. Deeper items are not added and the first one is logged.
TEST(ShapeLayerNesting, GroupsAndRepeatersOpenAtMost31Deep) {
  // Groups and repeaters count together: 29 + 2 = 31 still fits, 30 + 2 = 32 does not. The last
  // row goes far over in both to show that the number of errors does not grow with the excess.
  const std::vector<DepthCase> cases = {
      {31, 0, true}, {32, 0, false}, {0, 31, true}, {0, 32, false}, {29, 2, true}, {30, 2, false}, {40, 40, false},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.groups << " groups, " << c.repeaters << " repeaters");
    // Must be in place before the conversion runs, or its error would go unseen.
    qxtest::LogCapture log;
    CQXVectorCanvasNode canvas;
    CQXAEFilterUtilities::BuildShapeGroup(canvas, Nested(c.groups, c.repeaters));
    const Nesting nesting = NestingOf(canvas);
    EXPECT_TRUE(nesting.balanced);
    EXPECT_LE(nesting.deepest, 31);
    const std::set<int32_t> ids = IdsOf(canvas);
    EXPECT_EQ(ids.count(1000) == 1, c.bottomDrawn);
    // The bottom fill sits inside the groups only, not inside the repeaters it paints.
    EXPECT_EQ(ids.count(2000) == 1, c.groups <= 31);
    if (c.bottomDrawn) {
      // The rows that draw the bottom each add up to 31, so they must reach the limit exactly; a
      // limit set one too low would fail here.
      EXPECT_EQ(nesting.deepest, 31);
    }
    // Every group level that fits is drawn with its rectangle, the 31st group's included.
    for (int32_t k = 0; k < std::min(c.groups, 32); ++k) EXPECT_EQ(ids.count(k), 1u) << k;
    // Rectangle 32 would need 32 open groups. It exists in the row of 40 groups and must be
    // dropped there.
    EXPECT_EQ(ids.count(32), 0u);
    const std::vector<std::string> errors = ErrorsOf(log);
    EXPECT_EQ(errors.size(), c.bottomDrawn ? 0u : 1u);
  }
}

// ---- Streams ----

aefilter::AELayout ReadLayout(const std::string& fixture) {
  const std::string bytes = Fixtures::Get().Read(fixture);
  // The stream is handed the address of the bytes, which stay in scope until the layout has been
  // parsed.
  CQXAEFilterUtilities::MemoryIStream stream(bytes.data(), bytes.size());
  aefilter::AELayout layout;
  EXPECT_TRUE(CQXAEFilterUtilities::ParseLayoutStream(layout, stream)) << fixture;
  return layout;
}

// The shape layer of the sample composition: a group with its own paints above a radial gradient
// fill, an unpainted path and a repeater stacking its copies above.
TEST(ShapeLayerStream, SampleCompositionShapeLayer) {
  const aefilter::AELayout layout = ReadLayout("layout_2_12.bin");
  ASSERT_EQ(layout.activecomp().layer_size(), 2);
  CQXVectorCanvasNode canvas;
  // The shape layer is the second of the two layers, hence the size check before it.
  CQXAEFilterUtilities::BuildShapeGroup(canvas, layout.activecomp().layer(1).shapelayer());
  // The group's paths are expected twice, first as part of the gradient's path and then under the
  // group's own stroke and fill, so they are written down once.
  const std::vector<std::string> inner = {
      "EllipsePath (pos: (1, 2), size: (3, 3) #-1",
      "RectanglePath (pos: (0, 0), size: (32, 24), roundness: 4) #2",
      "SetWinding (winding: reverse (CW)) #-1",
  };
  // The repeater is listed last and so encloses everything above it. Its push comes before the
  // first PushBeginPath and its pop closes the list.
  std::vector<std::string> expected = {"PushRepeater (copies: 3) #-1", kBeginPath, "PushGroup (opacity: 0) #1"};
  expected.insert(expected.end(), inner.begin(), inner.end());
  // 0.6 × 0.5 of the color message's stops; the gradient's own stops are not used.
  expected.insert(expected.end(), {"PopGroup #-1", "GradientFill (startColor: #FFFFFF4C, endColor: #FFFFFF4C) #3",
                                   "PushGroup (opacity: 0) #1", kBeginPath});
  expected.insert(expected.end(), inner.begin(), inner.end());
  expected.insert(expected.end(), {"Stroke (color: #0000FFFF, width: 2.5) #-1", "Fill (color: #FF0000CC) #-1",
                                   "PopGroup #-1", "PopRepeater #-1"});
  EXPECT_EQ(Dump(canvas), expected);

  const auto* repeater = dynamic_cast<const qorvex_private::PushRepeater*>(canvas.GetCommand(0));
  ASSERT_NE(repeater, nullptr);
  EXPECT_EQ(repeater->below, 0);
  EXPECT_EQ(repeater->position, glm::vec2(12.0f, 0.0f));
  EXPECT_EQ(repeater->endOpacity, 0.25f);
  // Everything but the push itself belongs to the block, the closing PopRepeater included.
  EXPECT_EQ(repeater->blockLength, static_cast<int32_t>(canvas.GetCommandCount()) - 1);
  const auto* stroke = Only<qorvex_private::Stroke>(canvas);
  ASSERT_NE(stroke, nullptr);
  EXPECT_EQ(stroke->lineCap, 1);
  EXPECT_EQ(stroke->lineJoin, 2);
  EXPECT_EQ(stroke->miterLimit, 4.0f);
  const auto* gradient = Only<qorvex_private::GradientFill>(canvas);
  ASSERT_NE(gradient, nullptr);
  // Radial again, so this is (0, radius) and not the end point from the stream.
  EXPECT_EQ(gradient->endPoint, glm::vec2(0.0f, 10.0f));
}

// Forty repeaters listed in one group: the stream's nesting limit does not bound them. The items
// inside more than 31 of them are dropped with one error; the ellipse and fills around them stay.
TEST(ShapeLayerStream, RepeaterFloodIsCutAtTheStateStackDepth) {
  const aefilter::AELayout layout = ReadLayout("shapes_repeater_flood.bin");
  ASSERT_EQ(layout.activecomp().layer_size(), 1);
  qxtest::LogCapture log;
  CQXVectorCanvasNode canvas;
  CQXAEFilterUtilities::BuildShapeGroup(canvas, layout.activecomp().layer(0).shapelayer());
  // Both paints keep their PushBeginPath. Fill 8 is left with an empty path because what it would
  // have painted was dropped, while the ellipse under fill 10 is untouched.
  EXPECT_EQ(Dump(canvas),
            (std::vector<std::string>{kBeginPath, "EllipsePath (pos: (8, 8), size: (2, 1) #9",
                                      "Fill (color: #0000FFFF) #10", kBeginPath, "Fill (color: #FF0000FF) #8"}));
  EXPECT_EQ(ErrorsOf(log).size(), 1u);
}

// Repeaters in one group repeat one another: the copies multiply. Whatever the copy counts, a shape
// layer draws its content at most the per-repeater bound of times, and an inner repeater is cut to
// what its enclosing copies leave, with one error.
TEST(ShapeLayerStream, NestedRepeatersDrawAtMostTheBoundOfCopiesInAll) {
  // Both fixtures must end at the same total, although they nest their repeaters differently.
  for (const char* fixture : {"shapes_repeaters_nested.bin", "shapes_repeaters_cubed.bin"}) {
    SCOPED_TRACE(fixture);
    const aefilter::AELayout layout = ReadLayout(fixture);
    ASSERT_EQ(layout.activecomp().layer_size(), 1);
    CQXVectorCanvasNode canvas;
    CQXAEFilterUtilities::BuildShapeGroup(canvas, layout.activecomp().layer(0).shapelayer());
    // Declared ahead of the context, whose renderer holds a pointer to it, so that it is destroyed
    // after the context.
    qxtest::VgRecording recording;
    std::unique_ptr<CQXVgContext> context =
        CQXVgContext::Create(std::make_unique<qxtest::VgRecordingRenderer>(&recording), true);
    ASSERT_NE(context, nullptr);
    // Opened after the conversion: the cut to the copy bound happens while the canvas is played,
    // and that is the error to be counted.
    qxtest::LogCapture log;
    // The canvas is played between BeginFrame and EndFrame, and the draws are counted once the
    // frame has ended.
    context->BeginFrame(64, 64, 1.0f);
    canvas.Play(*context, 1.0f);
    context->EndFrame();
    const auto fills = std::count_if(recording.draws.begin(), recording.draws.end(),
                                     [](const auto& draw) { return draw.kind == qxtest::VgRecordedDraw::Kind::Fill; });
    // Equality, not an upper limit: the cut must leave exactly the bound and not drop more copies
    // than needed.
    EXPECT_EQ(fills, CQXVectorCanvasNode::kMaxRepeaterCopies);
    const std::vector<qxtest::CapturedLine> lines = log.Lines();
    // ErrorsOf does not fit here because it keeps lines of the conversion's tag, and this error
    // comes from the canvas node.
    const auto cuts = std::count_if(lines.begin(), lines.end(), [](const qxtest::CapturedLine& line) {
      return line.tag == "CQXVectorCanvasNode" && line.severity == CQXLogSeverity::Error;
    });
    EXPECT_EQ(cuts, 1);
  }
}

}  // namespace
