// The overlay's frame: section identifiers and presets, layout of groups into rows, placement of
// areas by anchor and their stacking, switching sections by id, and the update cadence.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "QxHudTestSupport.h"
#include "overlay/hud/QxHud.h"
#include "overlay/hud/QxHudSections.h"

namespace {

using qxtest::RenderRows;
using Sections = std::set<HudSection>;

Sections Ids(std::initializer_list<int> ids) {
  Sections sections;
  for (const int id : ids) sections.insert(static_cast<HudSection>(id));
  return sections;
}

TEST(HudSectionTable, DescriptorsListEveryIdOnceInTheWidgetsOrder) {
  const auto rows = CQXHudSectionTable::GetSectionDescriptors();
  ASSERT_EQ(rows.size(), 40u);
  std::set<int> ids;
  for (const auto& row : rows) ids.insert(static_cast<int>(row.id));
  EXPECT_EQ(ids.size(), 40u);
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), 40);
  // Not in value order: the min/avg line is listed before the max line, the legacy lines last.
  EXPECT_EQ(rows[1].id, HudSection::FrameTimeMinAvgSection);
  EXPECT_EQ(rows[1].name, "Frame Time (Min/Avg)");
  EXPECT_EQ(rows[3].description, "The number of frames longer than 16ms since app start.");
  EXPECT_EQ(rows[15].id, HudSection::TextAtlasUsageSection);
  EXPECT_EQ(rows[33].description, "The build config of the engine (e.g. DEBug or RELease)");
  EXPECT_EQ(rows[36].id, HudSection::LegacyUpdateSection);
  EXPECT_EQ(rows[39].name, "Legacy FPS");
}

TEST(HudSectionTable, PresetSets) {
  const Sections facts = Ids({35, 36, 37, 38, 39});
  auto with = [&](std::initializer_list<int> ids) {
    Sections sections = facts;
    for (const int id : ids) sections.insert(static_cast<HudSection>(id));
    return sections;
  };
  const Sections base = with({1, 2, 4, 5, 7, 9, 13});
  EXPECT_EQ(CQXHudSectionTable::GetPresetSections(0), base);
  EXPECT_EQ(CQXHudSectionTable::GetPresetSections(1), with({1, 2, 4, 5, 7, 9, 13, 3, 6, 8, 10, 14}));
  // Resources leaves out Missed Frames, which Default shows.
  EXPECT_EQ(CQXHudSectionTable::GetPresetSections(2), with({1, 2, 5, 7, 9, 13, 22, 23, 25, 27, 28, 30, 31, 32, 33}));
  EXPECT_EQ(CQXHudSectionTable::GetPresetSections(3), with({1, 2, 4, 5, 7, 9, 13, 20, 21}));
  EXPECT_EQ(CQXHudSectionTable::GetPresetSections(4), with({16, 17, 18, 19}));
  for (const uint32_t preset : {5u, 6u, 7u, 1000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(CQXHudSectionTable::GetPresetSections(preset), base) << preset;
  }
  for (uint32_t preset = 0; preset < CQXHudSectionTable::kPresetCount; ++preset) {
    EXPECT_EQ(CQXHudSectionTable::GetPresetSections(preset).count(HudSection::UserSection), 0u) << preset;
  }
  EXPECT_EQ(CQXHudSectionTable::GetPresetDescriptor(4).title, "Preset: Legacy");
  EXPECT_EQ(CQXHudSectionTable::GetPresetDescriptor(5).description, "User-configured HUD.");
}

// A leaf that counts the calls it gets.
class CountingSection : public CQXTextSection {
 public:
  CountingSection(const CQXString& text, int32_t id) : CQXTextSection(text, id, CQXHud::kWhite) {}
  void Sample() override { ++samples; }
  void Refresh() override { ++refreshes; }
  int samples = 0;
  int refreshes = 0;
};

std::unique_ptr<CQXTextSection> Text(const char* text, int32_t id) {
  return CQXHud::MakeLabel(text, id, CQXHud::kWhite);
}

TEST(HudLayout, GapsSeparateOnlyItemsOfOneGroupAndRowsWrapWithoutThem) {
  CQXHud::Area area(CQXHud::TopLeft);
  area.AddSection(Text("ab", 1), true, 9.0f);
  auto group = std::make_unique<CQXHud::SectionGroup>();
  // The gap of a group's first child is ignored: the parent's gap for the group applies.
  group->AddSection(Text("cd", 2), true, 27.0f);
  group->AddSection(Text("ef", 3), true, 0.0f);
  group->AddSection(Text("gh", 4), true, 9.0f);
  area.AddSection(std::move(group), true, 9.0f);
  area.AddSection(Text("ijk", 5), true, 9.0f);

  // Wide enough for everything: "ab" "cdef" "gh" "ijk" with one cell between them.
  EXPECT_EQ(area.Layout(1000.0f, 500.0f, 0.0f), 16.0f);
  EXPECT_EQ(RenderRows(area), (std::vector<std::string>{"ab.cdef.gh.ijk|126"}));

  // 85 px of text (89 screen px): "gh" would fit without its gap (63 + 18) but the fit test
  // counts it (63 + 9 + 18), so "gh" starts the next row at its left edge, without the gap.
  EXPECT_EQ(area.Layout(89.0f, 500.0f, 0.0f), 32.0f);
  EXPECT_EQ(RenderRows(area), (std::vector<std::string>{"ab.cdef|63", "gh.ijk|54"}));

  // No room at all (no surface): every item starts its own row, the first one included.
  area.Layout(0.0f, 0.0f, 0.0f);
  EXPECT_EQ(RenderRows(area), (std::vector<std::string>{"ab|18", "cd|18", "ef|18", "gh|18", "ijk|27"}));
}

TEST(HudLayout, GroupThatPlacesNothingGivesBackItsGap) {
  CQXHud::Area area(CQXHud::TopLeft);
  area.AddSection(Text("ab", 1), true, 9.0f);
  auto empty = std::make_unique<CQXHud::SectionGroup>();
  // An empty text takes no room and is not placed.
  empty->AddSection(Text("", 2), true, 9.0f);
  area.AddSection(std::move(empty), true, 90.0f);
  auto hidden = std::make_unique<CQXHud::SectionGroup>();
  hidden->AddSection(Text("zz", 3), true, 9.0f);
  hidden->SetHidden(true);
  area.AddSection(std::move(hidden), true, 90.0f);
  area.AddSection(Text("cd", 4), true, 9.0f);
  area.Layout(1000.0f, 500.0f, 0.0f);
  EXPECT_EQ(RenderRows(area), (std::vector<std::string>{"ab.cd|45"}));
}

TEST(HudLayout, NestedGroupThatWrapsAfterPlacingKeepsTheGapInItsFirstRow) {
  // root: "aa", group A (gap 9) { "bb", group B (gap 9) { "cc", "dd" (gap 9) } }, "ee".
  // With 60 px, B places "cc" in the first row and wraps before "dd"; A placed into that row as
  // well, so the gap the root gave A stays in the first row's width (which spans "cc").
  CQXHud::Area area(CQXHud::TopLeft);
  area.AddSection(Text("aa", 1), true, 9.0f);
  auto groupA = std::make_unique<CQXHud::SectionGroup>();
  auto groupB = std::make_unique<CQXHud::SectionGroup>();
  groupB->AddSection(Text("cc", 3), true, 9.0f);
  groupB->AddSection(Text("dd", 4), true, 9.0f);
  groupA->AddSection(std::move(groupB), true, 9.0f);
  area.AddSection(std::move(groupA), true, 9.0f);
  area.AddSection(Text("ee", 5), true, 9.0f);
  area.Layout(64.0f, 500.0f, 0.0f);
  EXPECT_EQ(RenderRows(area), (std::vector<std::string>{"aa.cc|45", "dd.ee|45"}));
}

TEST(HudLayout, DisablingEveryChildDisablesTheGroupEntry) {
  CQXHud::Area area(CQXHud::TopLeft);
  area.AddSection(Text("ab", 1), true, 9.0f);
  auto group = std::make_unique<CQXHud::SectionGroup>();
  auto counted = std::make_unique<CountingSection>("cd", 2);
  CountingSection* child = counted.get();
  group->AddSection(std::move(counted), true, 9.0f);
  group->AddSection(Text("ef", 3), false, 9.0f);
  CQXHud::SectionGroup* groupPointer =
      static_cast<CQXHud::SectionGroup*>(area.AddSection(std::move(group), true, 9.0f));
  EXPECT_EQ(child->GetParent(), groupPointer);
  EXPECT_EQ(groupPointer->GetParent(), &area.GetRootGroup());

  area.Sample();
  EXPECT_EQ(child->samples, 1);
  EXPECT_TRUE(area.IsSectionEnabled(2));
  EXPECT_FALSE(area.IsSectionEnabled(3));
  EXPECT_FALSE(area.IsSectionEnabled(99));

  EXPECT_TRUE(area.SetSectionEnabled(2, false));  // "ab" stays on
  EXPECT_FALSE(area.GetRootGroup().GetEntries()[1].enabled);
  area.Sample();
  area.Refresh();
  EXPECT_EQ(child->samples, 1);
  EXPECT_EQ(child->refreshes, 0);
  area.Layout(1000.0f, 500.0f, 0.0f);
  EXPECT_EQ(RenderRows(area), (std::vector<std::string>{"ab|18"}));

  // Another child switched on brings the group back, with its gap.
  area.SetSectionEnabled(3, true);
  EXPECT_TRUE(area.GetRootGroup().GetEntries()[1].enabled);
  area.Layout(1000.0f, 500.0f, 0.0f);
  EXPECT_EQ(RenderRows(area), (std::vector<std::string>{"ab.ef|45"}));
}

TEST(HudArea, RowsArePlacedByAnchor) {
  struct Case {
    uint32_t anchor;
    float textX0, y0, textX1, y1;
  };
  // Screen 204 x 100, offset 10. Row 0 "aaaaaaaaaaaa" (108 px) + "bbbbbbbbbb" (90 px) does not fit
  // in 200 px, so row 1 holds the 90 px; the rows are aligned separately.
  const Case cases[] = {
      {CQXHud::TopLeft, 2, 10, 2, 26},        {CQXHud::TopCenter, 48, 10, 57, 26},
      {CQXHud::TopRight, 94, 10, 112, 26},    {CQXHud::Center, 48, 34, 57, 50},
      {CQXHud::BottomLeft, 2, 58, 2, 74},     {CQXHud::BottomCenter, 48, 58, 57, 74},
      {CQXHud::BottomRight, 94, 58, 112, 74}, {7, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CQXHud::Area area(c.anchor);
    area.AddSection(Text("aaaaaaaaaaaa", 1), true, 9.0f);
    area.AddSection(Text("bbbbbbbbbb", 2), true, 9.0f);
    EXPECT_EQ(area.Layout(204.0f, 100.0f, 10.0f), 32.0f);
    const auto& rows = area.GetRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FLOAT_EQ(rows[0].textX, c.textX0) << c.anchor;
    EXPECT_FLOAT_EQ(rows[0].y, c.y0) << c.anchor;
    EXPECT_FLOAT_EQ(rows[1].textX, c.textX1) << c.anchor;
    EXPECT_FLOAT_EQ(rows[1].y, c.y1) << c.anchor;
  }
}

TEST(HudArea, AreasOfOneAnchorStayTogetherInTheirOrder) {
  CQXHud hud;
  CQXHud::Area* first = hud.AddArea(CQXHud::TopLeft);
  CQXHud::Area* other = hud.AddArea(CQXHud::BottomRight);
  CQXHud::Area* second = hud.AddArea(CQXHud::TopLeft);
  CQXHud::Area* third = hud.AddArea(CQXHud::TopLeft);
  // The pointers handed out earlier stay valid.
  first->AddSection(Text("one", 1), true, 9.0f);
  EXPECT_EQ(hud.GetAreas(), (std::vector<CQXHud::Area*>{first, second, third, other}));
}

TEST(HudArea, SectionsAreSwitchedInEveryArea) {
  CQXHud hud;
  hud.AddArea(CQXHud::TopLeft)->AddSection(Text("a", 7), false, 9.0f);
  hud.AddArea(CQXHud::BottomLeft)->AddSection(Text("b", 7), false, 9.0f);
  EXPECT_FALSE(hud.IsSectionEnabled(HudSection::DrawTimeMaxSection));
  hud.SetSectionEnabled(HudSection::DrawTimeMaxSection, true);
  for (CQXHud::Area* area : hud.GetAreas()) EXPECT_TRUE(area->GetRootGroup().GetEntries()[0].enabled);
  hud.SetSectionEnabled(12345, true);
  EXPECT_FALSE(hud.IsSectionEnabled(12345));
}

uint64_t g_now = 0;
uint64_t TestClock() { return g_now; }

TEST(HudUpdate, RefreshesAtMostOnceASecondAndWhenTheClockGoesBack) {
  CQXHud hud(&TestClock);
  auto counted = std::make_unique<CountingSection>("x", 1);
  CountingSection* section = counted.get();
  hud.AddArea(CQXHud::TopLeft)->AddSection(std::move(counted), true, 9.0f);

  struct Step {
    uint64_t now;
    bool refreshed;
  };
  // The first update refreshes once the clock reads more than a second.
  const Step steps[] = {
      {1000000, false}, {1000001, true},  {1500000, false}, {2000001, false},
      {2000002, true},  {2000002, false}, {1999999, true},  {3000000, true},
  };
  int expectedRefreshes = 0;
  int samples = 0;
  for (const Step& step : steps) {
    g_now = step.now;
    EXPECT_EQ(hud.Update(), step.refreshed) << step.now;
    expectedRefreshes += step.refreshed ? 1 : 0;
    EXPECT_EQ(section->refreshes, expectedRefreshes);
    EXPECT_EQ(section->samples, ++samples);
  }
}

}  // namespace
