// The built-in overlay: which lines the Default preset shows in the top-left and bottom-right
// corners, how switching ids changes a timing row, and its values after a refresh.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QxHudTestSupport.h"
#include "app/QxVersion.h"
#include "overlay/hud/QxHud.h"
#include "overlay/hud/QxHudSections.h"

namespace {

using qxtest::RenderRows;

class HudContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CQXHud::SetUserText(CQXString());
    hud = CQXHud::BuildSections();
    areas = hud->GetAreas();
    ASSERT_EQ(areas.size(), 2u);
  }
  CQXStatisticsSectionGroup& Statistics() {
    return *dynamic_cast<CQXStatisticsSectionGroup*>(areas[0]->GetRootGroup().GetEntries()[1].section.get());
  }

  std::unique_ptr<CQXHud> hud;
  std::vector<CQXHud::Area*> areas;
};

TEST_F(HudContentTest, DefaultPresetShowsTheTimingLinesAndTheBuildFacts) {
  EXPECT_EQ(areas[0]->GetAnchor(), CQXHud::TopLeft);
  EXPECT_EQ(areas[1]->GetAnchor(), CQXHud::BottomRight);
  const auto preset = CQXHudSectionTable::GetPresetSections(0);
  for (int id = 1; id <= 40; ++id) {
    EXPECT_EQ(hud->IsSectionEnabled(id), preset.count(static_cast<HudSection>(id)) != 0) << id;
  }

  // Before the first refresh the values are blanks of their width; the user-text group is empty.
  areas[0]->Layout(1920.0f, 1080.0f, 0.0f);
  EXPECT_EQ(RenderRows(*areas[0]),
            (std::vector<std::string>{" .Frame:     .Miss:    .Updt:     .Draw:     .Swap:     .FPS:     |594"}));

  const CQXVersion& engine = CQXBuildInformation::GetInstance();
  const std::string version = "v" + engine.ToString().GetStdString();
  const std::string hash = engine.GetSourceRevision().Left(7).GetStdString();
  EXPECT_EQ(hash.size(), 7u);
  EXPECT_EQ(areas[1]->Layout(1280.0f, 720.0f, 0.0f), 16.0f);
  const auto& placements = areas[1]->GetPlacements();
  std::vector<std::pair<float, std::string>> placed;
  for (const auto& p : placements) placed.emplace_back(p.x, p.section->GetText().GetStdString());
  // Logo, version 2 px after it, "(" hash ")", the (empty) application version, "REL".
  const float afterVersion = 20.0f + 9.0f * version.size();
  EXPECT_EQ(placed, (std::vector<std::pair<float, std::string>>{{0.0f, "  "},
                                                                {20.0f, version},
                                                                {afterVersion + 9.0f, "("},
                                                                {afterVersion + 18.0f, hash},
                                                                {afterVersion + 81.0f, ")"},
                                                                {afterVersion + 99.0f, "REL"}}));
  const float width = afterVersion + 126.0f;
  EXPECT_FLOAT_EQ(areas[1]->GetRows()[0].width, width);
  EXPECT_FLOAT_EQ(areas[1]->GetRows()[0].textX, 1280.0f - width - 2.0f);
  EXPECT_FLOAT_EQ(areas[1]->GetRows()[0].y, 704.0f);
  EXPECT_EQ(placements[2].section->GetColor().GetGreenByte(), 255);
  EXPECT_EQ(placements[3].section->GetColor().GetBlueByte(), 0);   // the hash is yellow
  EXPECT_EQ(placements[5].section->GetColor().GetGreenByte(), 0);  // "REL" is red
}

TEST_F(HudContentTest, MinAvgWithoutMaxShowsNeitherLabelNorMaximum) {
  hud->SetSectionEnabled(HudSection::FrameTimeMaxSection, false);
  hud->SetSectionEnabled(HudSection::FrameTimeMinAvgSection, true);
  hud->SetSectionEnabled(HudSection::FPSAvgMaxSection, true);
  areas[0]->Layout(1920.0f, 1080.0f, 0.0f);
  EXPECT_EQ(RenderRows(*areas[0]),
            (std::vector<std::string>{
                " .     ./     ./.Miss:    .Updt:     .Draw:     .Swap:     .FPS:     ./     ./     |747"}));

  // With every timing line off the statistics group is off too, and sampling stops.
  for (int id = 2; id <= 14; ++id) hud->SetSectionEnabled(id, false);
  EXPECT_FALSE(areas[0]->GetRootGroup().GetEntries()[1].enabled);
  areas[0]->Layout(1920.0f, 1080.0f, 0.0f);
  EXPECT_EQ(RenderRows(*areas[0]), (std::vector<std::string>{" |9"}));
}

TEST_F(HudContentTest, RefreshFillsTheValuesAndTheUserText) {
  Statistics().AddTimings({12000, 1000, 3000, 500, 2000, 16000});
  CQXHud::SetUserText("QA build");
  // The platform clock has run for more than a second since boot: the first update refreshes.
  EXPECT_TRUE(hud->Update());
  EXPECT_FALSE(hud->Update());
  areas[0]->Layout(1920.0f, 1080.0f, 0.0f);
  // Without an application nothing else is sampled; the frame took 11 + 3 + 2 ms.
  EXPECT_EQ(RenderRows(*areas[0]),
            (std::vector<std::string>{
                " .Frame: 16.0.Miss:   0.Updt: 11.0.Draw:  3.0.Swap:  2.0.FPS: 62.5.User:.QA build|729"}));
  CQXHud::SetUserText(CQXString());
}

TEST_F(HudContentTest, ResourcesAndTextPresetsShowTheSamplersAndAtlases) {
  const auto resources = CQXHudSectionTable::GetPresetSections(CQXHudSectionTable::Resources);
  for (int id = 1; id < 40; ++id) hud->SetSectionEnabled(id, resources.count(static_cast<HudSection>(id)) != 0);
  hud->SetSectionEnabled(HudSection::TextAtlasUsageSection, true);
  hud->SetSectionEnabled(HudSection::SDFAtlasUsageSection, true);
  const auto& entries = areas[0]->GetRootGroup().GetEntries();
  ASSERT_EQ(entries.size(), 19u);
  EXPECT_TRUE(entries[17].enabled);  // processor
  EXPECT_TRUE(entries[18].enabled);  // memory
  areas[0]->Layout(1920.0f, 1080.0f, 0.0f);
  const auto rows = RenderRows(*areas[0]);
  ASSERT_GE(rows.size(), 1u);
  std::string all;
  for (const auto& row : rows) all += row + "\n";
  for (const char* label : {"Text:", "SDF:", "CPU:", "Proc:", "Sys:", "GPU:"}) {
    EXPECT_NE(all.find(label), std::string::npos) << label << "\n" << all;
  }
  // Resources leaves out the missed frames, the load averages and the resident set.
  for (const char* label : {"Miss:", "Load Avg:", "RSS:"}) {
    EXPECT_EQ(all.find(label), std::string::npos) << label << "\n" << all;
  }
}

}  // namespace
