// The damage of a frame: what each kind of change between two frames damages, and what a back
// buffer of a given age must have redrawn.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "renderer/QxDamageTracker.h"

namespace {

// The off-screen cases are worked out against this size: a 200x200 rectangle at 1200,700 keeps
// 1280 - 1200 = 80 columns and 720 - 700 = 20 rows.
constexpr int32_t kTrackedWidth = 1280;
constexpr int32_t kTrackedHeight = 720;

// An item without a rectangle plays a node that cannot tell its place. The state is an arbitrary
// number: what counts is whether it differs from the one given for the same item in the frame
// before.
struct TrackedItem {
  uint64_t identity;
  std::optional<CQXScissorRect> rect;
  uint64_t state;
};

// One call is one complete frame, compared with the frame of the call before it. A missing
// rectangle is passed as a null pointer; a present one is passed by its address inside the items,
// which stay alive until the frame has ended.
void TrackFrame(CQXDamageTracker& tracker, const std::vector<TrackedItem>& items) {
  tracker.BeginFrame();
  for (const TrackedItem& item : items) tracker.AddItem(item.identity, item.rect ? &*item.rect : nullptr, item.state);
  tracker.EndFrame();
}

// The three places do not touch: the tile covers x 100 to 300 and y 100 to 220, the title ends at
// y 60, and the third starts at x 900. A change to one therefore cannot hide in the damage of
// another.
const CQXScissorRect kTrackedTile{100, 100, 200, 120};
const CQXScissorRect kTrackedTitle{40, 20, 400, 40};
const CQXScissorRect kTrackedOther{900, 500, 100, 100};

std::string RectText(const CQXScissorRect& rect) {
  return std::to_string(rect.x) + "," + std::to_string(rect.y) + " " + std::to_string(rect.width) + "x" +
         std::to_string(rect.height);
}

// The rectangles top to bottom, left to right, joined by " + ".
std::string RegionText(const std::vector<CQXScissorRect>& rects) {
  std::vector<CQXScissorRect> sorted = rects;
  // The order in which the tracker holds its rectangles is not part of what is tested, so both the
  // expected and the actual list go through this sort before they are compared.
  std::sort(sorted.begin(), sorted.end(),
            [](const CQXScissorRect& a, const CQXScissorRect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  std::string text;
  // The separator is added once there is text before it, so a single rectangle reads the same as
  // its RectText and an empty list gives an empty string.
  for (const CQXScissorRect& rect : sorted) text += (text.empty() ? "" : " + ") + RectText(rect);
  return text;
}

// No region means that the whole screen must be redrawn, while a region without rectangles means
// that nothing must. The two stay apart as "whole" and the empty string.
std::string RegionText(const std::optional<CQXDamageRegion>& region) {
  if (!region) return "whole";
  return RegionText(std::vector<CQXScissorRect>(region->begin(), region->end()));
}

using Rects = std::optional<std::vector<CQXScissorRect>>;

TEST(DamageTracker, EachChangeDamagesItsOldAndNewPlace) {
  const std::vector<TrackedItem> before = {{1, kTrackedTile, 10}, {2, kTrackedTitle, 20}, {3, kTrackedOther, 30}};
  struct Case {
    const char* change;
    std::vector<TrackedItem> after;
    Rects damage;
  };
  // Where an item moves, the expected damage is the box around both places if that wastes little.
  // From x 100 to x 150 the tile covers 100 to 350, so 250 wide. From x 100 to x 320 it covers 100
  // to 520, so 420 wide with just the 20 columns between 300 and 320 wasted. The scaled tile
  // contains its old place, so the new rectangle alone is enough.
  const Case cases[] = {
      {"a colour change",
       {{1, kTrackedTile, 11}, {2, kTrackedTitle, 20}, {3, kTrackedOther, 30}},
       Rects{{kTrackedTile}}},
      {"a move",
       {{1, CQXScissorRect{150, 100, 200, 120}, 10}, {2, kTrackedTitle, 20}, {3, kTrackedOther, 30}},
       Rects{{CQXScissorRect{100, 100, 250, 120}}}},
      {"a move past its width, where the union wastes little: one rectangle",
       {{1, CQXScissorRect{320, 100, 200, 120}, 10}, {2, kTrackedTitle, 20}, {3, kTrackedOther, 30}},
       Rects{{CQXScissorRect{100, 100, 420, 120}}}},
      {"a clip that grows",
       {{1, kTrackedTile, 10}, {2, CQXScissorRect{40, 20, 400, 80}, 20}, {3, kTrackedOther, 30}},
       Rects{{CQXScissorRect{40, 20, 400, 80}}}},
      {"a removed node", {{1, kTrackedTile, 10}, {2, kTrackedTitle, 20}}, Rects{{kTrackedOther}}},
      {"an added node",
       {{1, kTrackedTile, 10}, {2, kTrackedTitle, 20}, {3, kTrackedOther, 30}, {4, CQXScissorRect{0, 600, 10, 10}, 1}},
       Rects{{CQXScissorRect{0, 600, 10, 10}}}},
      {"a transform (scaled about its centre)",
       {{1, CQXScissorRect{80, 88, 240, 144}, 12}, {2, kTrackedTitle, 20}, {3, kTrackedOther, 30}},
       Rects{{CQXScissorRect{80, 88, 240, 144}}}},
      {"a title and two tiles far apart: a rectangle each, not the box between",
       {{1, kTrackedTile, 11}, {2, kTrackedTitle, 21}, {3, kTrackedOther, 31}},
       Rects{{kTrackedTitle, kTrackedTile, kTrackedOther}}},
      {"a node that cannot tell its place changes",
       {{1, std::nullopt, 10}, {2, kTrackedTitle, 20}, {3, kTrackedOther, 30}},
       std::nullopt},
      {"nothing changed, yet a frame was drawn", before, std::nullopt},
      {"a move partly off the screen: clipped to it",
       {{1, kTrackedTile, 10}, {2, kTrackedTitle, 20}, {3, CQXScissorRect{1200, 700, 200, 200}, 30}},
       Rects{{kTrackedOther, CQXScissorRect{1200, 700, 80, 20}}}},
      {"a change wholly off the screen: nothing to redraw",
       {{1, kTrackedTile, 10}, {2, kTrackedTitle, 20}, {3, kTrackedOther, 30}, {4, CQXScissorRect{0, 800, 10, 10}, 1}},
       Rects{std::vector<CQXScissorRect>{}}},
  };
  for (const Case& c : cases) {
    // A new tracker for each case keeps the frames of one case out of the history of the next. Its
    // first frame has nothing to be compared with and is whole; the second is the one under test.
    CQXDamageTracker tracker;
    tracker.SetScreenSize(kTrackedWidth, kTrackedHeight);
    TrackFrame(tracker, before);
    EXPECT_EQ(RegionText(tracker.GetFrameDamage()), "whole") << "the first frame";
    TrackFrame(tracker, c.after);
    EXPECT_EQ(RegionText(tracker.GetFrameDamage()), c.damage ? RegionText(*c.damage) : "whole") << c.change;
  }
}

// Changes scattered over the screen: never more than a few rectangles, which cover every change
// and never overlap (a pixel is redrawn once).
TEST(DamageRegion, ManyRectanglesBecomeAFewThatCoverThemAll) {
  CQXDamageRegion region;
  std::vector<CQXScissorRect> added;
  for (int32_t i = 0; i < 40; ++i) {
    // The factors spread the corners over the screen without randomness, so a failure repeats: i =
    // 1 gives 397,211 and i = 4 wraps round to 388,164. Sizes vary from 20x16 to 26x20.
    added.push_back(CQXScissorRect{(i * 397) % 1200, (i * 211) % 680, 20 + i % 7, 16 + i % 5});
    region.Add(added.back());
    // Checked after each addition, since the limit must hold while the region grows and not just
    // at the end.
    ASSERT_LE(region.GetCount(), CQXDamageRegion::kMaxRects);
  }
  for (const CQXScissorRect& rect : added) {
    bool covered = false;
    // An intersection equal to the rectangle itself means that the held one contains it. A
    // rectangle covered by two held ones together would not pass.
    for (const CQXScissorRect& held : region) covered |= QxIntersectScissorRects(rect, held) == rect;
    EXPECT_TRUE(covered) << RectText(rect);
  }
  // Starting b after a visits each pair once and never compares a rectangle with itself.
  for (const CQXScissorRect* a = region.begin(); a != region.end(); ++a)
    for (const CQXScissorRect* b = a + 1; b != region.end(); ++b)
      EXPECT_TRUE(QxIntersectScissorRects(*a, *b).IsEmpty()) << RectText(*a) << " and " << RectText(*b);
}

// Both items carry identity 1, so the identity alone cannot tell them apart. Only the border's
// state changes, from 2 to 3. The border lies inside the tile, so if the tile were damaged too,
// the result would be larger than the 10x10 expected.
TEST(DamageTracker, ANodeThatDrawsTwiceKeepsEachItem) {
  CQXDamageTracker tracker;
  tracker.SetScreenSize(kTrackedWidth, kTrackedHeight);
  const CQXScissorRect border{100, 100, 10, 10};
  TrackFrame(tracker, {{1, kTrackedTile, 1}, {1, border, 2}});
  TrackFrame(tracker, {{1, kTrackedTile, 1}, {1, border, 3}});
  EXPECT_EQ(RegionText(tracker.GetFrameDamage()), RectText(border));
}

TEST(DamageTracker, ABufferOfAgeNRedrawsTheDamageOfTheLastNFrames) {
  CQXDamageTracker tracker;
  tracker.SetScreenSize(kTrackedWidth, kTrackedHeight);
  const CQXScissorRect a{0, 0, 10, 10};
  const CQXScissorRect b{600, 0, 10, 10};
  const CQXScissorRect c{0, 600, 10, 10};
  TrackFrame(tracker, {{1, a, 0}, {2, b, 0}, {3, c, 0}});
  EXPECT_EQ(RegionText(tracker.GetRegion(1)), "whole") << "nothing before the first frame";
  // After the whole first frame, each of the next three changes one item: a, then b, then c. Age 1
  // therefore needs c, age 2 needs b and c, and age 3 needs all three.
  TrackFrame(tracker, {{1, a, 1}, {2, b, 0}, {3, c, 0}});
  TrackFrame(tracker, {{1, a, 1}, {2, b, 1}, {3, c, 0}});
  TrackFrame(tracker, {{1, a, 1}, {2, b, 1}, {3, c, 1}});
  struct Case {
    int32_t age;
    Rects region;
  };
  const Case cases[] = {
      {0, std::nullopt},  // unknown content
      {1, Rects{{c}}},       {2, Rects{{b, c}}},
      {3, Rects{{a, b, c}}}, {4, std::nullopt},  // reaches the first frame, which was whole
      {5, std::nullopt},                         // older than what is remembered
  };
  // Inside this loop c is the case and hides the rectangle c, which the table above still used.
  for (const Case& c : cases)
    EXPECT_EQ(RegionText(tracker.GetRegion(c.age)), c.region ? RegionText(*c.region) : "whole") << "age " << c.age;

  // Drawing over the frame afterwards makes it, and the frame that takes the drawing away, whole.
  tracker.DamageAllAfterDraw();
  EXPECT_EQ(RegionText(tracker.GetRegion(1)), "whole");
  // Only a changes here, yet the result is whole, because the drawing made over the last frame has
  // to disappear as well.
  TrackFrame(tracker, {{1, a, 2}, {2, b, 1}, {3, c, 1}});
  EXPECT_EQ(RegionText(tracker.GetFrameDamage()), "whole");
  // Now the damage is a alone again for a buffer one frame old. A buffer two frames old still
  // reaches back to the whole frame before.
  TrackFrame(tracker, {{1, a, 3}, {2, b, 1}, {3, c, 1}});
  EXPECT_EQ(RegionText(tracker.GetRegion(1)), RectText(a));
  EXPECT_EQ(RegionText(tracker.GetRegion(2)), "whole");

  // A new screen size forgets every frame.
  tracker.SetScreenSize(640, 360);
  TrackFrame(tracker, {{1, a, 3}, {2, b, 1}, {3, c, 1}});
  EXPECT_EQ(RegionText(tracker.GetFrameDamage()), "whole");
}

}  // namespace
