/*
 * Fills a new overlay with its built-in content: a top-left area of measurements and a
 * bottom-right area of version and build facts. One builder serves both areas and holds the ids of
 * the Default preset, from which most sections take their first enabled flag. The order of the add
 * calls is the order on screen, and the gap passed with a section is the space in front of it.
 * Pieces that must appear together, such as a label and its value, carry the same id, so a single
 * switch reaches them all.
 */
#include <array>
#include <memory>
#include <set>

#include "app/QxVersion.h"
#include "overlay/hud/QxHud.h"
#include "overlay/hud/QxHudSections.h"
#include "overlay/samplers/QxMemorySectionGroup.h"
#include "overlay/samplers/QxProcessorSectionGroup.h"

namespace {

// One character cell of the pixel font, so it looks like a blank between two texts.
constexpr float kGap = 9.0f;
// Between the logo and the version number.
constexpr float kVersionGap = 2.0f;
// Between a memory figure and what it belongs to.
constexpr float kMemoryGap = 4.0f;
// Characters of the engine's revision shown.
constexpr uint32_t kShortHashLength = 7;

using Getter = CQXStatisticsSection::Getter;

class ContentBuilder {
 public:
  // The preset is looked up once and kept, so both areas and the processor group start from the
  // same set of ids.
  ContentBuilder() : m_enabled(CQXHudSectionTable::GetPresetSections(CQXHudSectionTable::Default)) {}

  bool IsEnabled(HudSection id) const { return m_enabled.count(id) != 0; }

  // Adds a section whose initial enabled flag is its id's membership in the Default preset.
  void Add(CQXHud::SectionGroup& group, std::unique_ptr<CQXHud::Section> section, float gap) {
    // The id has to be read before the move, which leaves the pointer empty; the section must not
    // be null. Groups carry id 0, which the Default preset does not contain, so they are added
    // through AddSection with a flag of their own.
    const bool enabled = IsEnabled(static_cast<HudSection>(section->GetId()));
    group.AddSection(std::move(section), enabled, gap);
  }

  void AddLabel(CQXHud::SectionGroup& group, const char* text, HudSection id, float gap = kGap) {
    Add(group, CQXHud::MakeLabel(text, static_cast<int32_t>(id), CQXHud::kGrey), gap);
  }

  // A label, then up to three values separated by "/": the ids decide which of them show.
  template <typename Value>
  void AddTimingRow(CQXStatisticsSectionGroup& group, const char* label, HudSection labelId,
                    const std::array<HudSection, 3>& ids, const std::array<HudSection, 2>& separatorIds,
                    const std::array<Getter, 3>& getters) {
    // The label takes the id of the value that can stand alone, and each separator the id of the
    // values that join it. For "Frame:" with only the maximum enabled, the row is the label and
    // the maximum, with no stray "/"; with both ids enabled it reads minimum / average / maximum.
    // Values follow with gap 0, while each "/" has the default 9 px in front.
    AddLabel(group, label, labelId);
    for (size_t i = 0; i < 3; ++i) {
      if (i > 0) {
        AddLabel(group, "/", separatorIds[i - 1]);
      }
      Add(group, std::make_unique<Value>(static_cast<int32_t>(ids[i]), getters[i]), 0.0f);
    }
  }

  // The order of the getters must match that of the ids in each row. The time rows tie their
  // separators to the minimum and average, as the maximum can stand alone; the frame rate row ties
  // them to the average and maximum, as there the minimum can.
  std::unique_ptr<CQXStatisticsSectionGroup> BuildStatistics() {
    using H = HudSection;
    using G = CQXStatisticsSectionGroup;
    auto group = std::make_unique<G>();
    AddTimingRow<CQXFrameSection>(*group, "Frame:", H::FrameTimeMaxSection,
                                  {H::FrameTimeMinAvgSection, H::FrameTimeMinAvgSection, H::FrameTimeMaxSection},
                                  {H::FrameTimeMinAvgSection, H::FrameTimeMinAvgSection},
                                  {&G::GetFrameTimeMin, &G::GetFrameTimeAverage, &G::GetFrameTimeMax});
    AddLabel(*group, "Miss:", H::MissedFramesSection);
    Add(*group, std::make_unique<CQXMissedFramesSection>(static_cast<int32_t>(H::MissedFramesSection)), 0.0f);
    AddTimingRow<CQXStatisticsSection>(
        *group, "Updt:", H::UpdateTimeMaxSection,
        {H::UpdateTimeMinAvgSection, H::UpdateTimeMinAvgSection, H::UpdateTimeMaxSection},
        {H::UpdateTimeMinAvgSection, H::UpdateTimeMinAvgSection},
        {&G::GetUpdateTimeMin, &G::GetUpdateTimeAverage, &G::GetUpdateTimeMax});
    AddTimingRow<CQXStatisticsSection>(*group, "Draw:", H::DrawTimeMaxSection,
                                       {H::DrawTimeMinAvgSection, H::DrawTimeMinAvgSection, H::DrawTimeMaxSection},
                                       {H::DrawTimeMinAvgSection, H::DrawTimeMinAvgSection},
                                       {&G::GetDrawTimeMin, &G::GetDrawTimeAverage, &G::GetDrawTimeMax});
    AddTimingRow<CQXStatisticsSection>(*group, "Swap:", H::SwapTimeMaxSection,
                                       {H::SwapTimeMinAvgSection, H::SwapTimeMinAvgSection, H::SwapTimeMaxSection},
                                       {H::SwapTimeMinAvgSection, H::SwapTimeMinAvgSection},
                                       {&G::GetSwapTimeMin, &G::GetSwapTimeAverage, &G::GetSwapTimeMax});
    AddTimingRow<CQXStatisticsSection>(*group, "Tool:", H::ToolsTimeMaxSection,
                                       {H::ToolsTimeMinAvgSection, H::ToolsTimeMinAvgSection, H::ToolsTimeMaxSection},
                                       {H::ToolsTimeMinAvgSection, H::ToolsTimeMinAvgSection},
                                       {&G::GetToolsTimeMin, &G::GetToolsTimeAverage, &G::GetToolsTimeMax});
    // The minimum rate comes first: it is the one the Default preset shows.
    AddTimingRow<CQXFPSSection>(
        *group, "FPS:", H::FPSMinSection, {H::FPSMinSection, H::FPSAvgMaxSection, H::FPSAvgMaxSection},
        {H::FPSAvgMaxSection, H::FPSAvgMaxSection}, {&G::GetFPSMin, &G::GetFPSAverage, &G::GetFPSMax});
    return group;
  }

  void BuildTopLeft(CQXHud::Area& area) {
    using H = HudSection;
    area.AddSection(std::make_unique<CQXDrawIndicatorSection>(
                        "|/-\\", " ", static_cast<int32_t>(H::DrawIndicatorSection), CQXHud::kGrey),
                    true, kGap);
    // Enabled from the start, since a disabled group entry would keep Layout from reaching the
    // preset's sections inside it.
    area.AddSection(BuildStatistics(), true, kGap);
    // This is the group that area.AddSection adds to, so what follows is placed after the
    // indicator and the statistics.
    CQXHud::SectionGroup& root = area.GetRootGroup();
    // In these pairs the label and the value share an id and are added one after the other, so
    // they are switched together and stay side by side.
    AddLabel(root, "update:", H::LegacyUpdateSection);
    Add(root, std::make_unique<CQXLegacyUpdateSection>(static_cast<int32_t>(H::LegacyUpdateSection)), 0.0f);
    AddLabel(root, "draw:", H::LegacyDrawSection);
    Add(root, std::make_unique<CQXLegacyDrawSection>(static_cast<int32_t>(H::LegacyDrawSection)), 0.0f);
    AddLabel(root, "swap:", H::LegacySwapSection);
    Add(root, std::make_unique<CQXLegacySwapSection>(static_cast<int32_t>(H::LegacySwapSection)), 0.0f);
    AddLabel(root, "fps:", H::LegacyFPSSection);
    Add(root, std::make_unique<CQXLegacyFPSSection>(static_cast<int32_t>(H::LegacyFPSSection)), 0.0f);
    AddLabel(root, "Overdraw:", H::OverdrawSection);
    Add(root, std::make_unique<CQXOverdrawSection>(static_cast<int32_t>(H::OverdrawSection)), 0.0f);
    AddLabel(root, "Text:", H::TextAtlasUsageSection);
    Add(root, std::make_unique<CQXTextAtlasSection>(static_cast<int32_t>(H::TextAtlasUsageSection)), 0.0f);
    AddLabel(root, "SDF:", H::SDFAtlasUsageSection);
    Add(root, std::make_unique<CQXSDFAtlasSection>(static_cast<int32_t>(H::SDFAtlasUsageSection)), 0.0f);

    auto user = std::make_unique<CQXUserTextSectionGroup>();
    const int32_t userId = static_cast<int32_t>(H::UserTextSection);
    Add(*user, std::make_unique<CQXUserTextLabelSection>(CQXString(), userId, CQXHud::kGrey), kGap);
    Add(*user, std::make_unique<CQXUserTextSection>(CQXString(), userId, CQXHud::kWhite), kGap);
    // The group's flag is looked up with the same id as its two children; if it were false while
    // theirs were true, Layout would skip them. The children go in first, because the move gives
    // up the pointer.
    root.AddSection(std::move(user), IsEnabled(H::UserTextSection), kGap);

    // For this group and the next, one id stands in for the whole group, and only for the first
    // flag: the first SetSectionEnabled call on the overlay recomputes it from the children.
    root.AddSection(std::make_unique<CQXProcessorSectionGroup>(m_enabled), IsEnabled(H::AverageCPUUsageSection), kGap);
    root.AddSection(BuildMemory(), IsEnabled(H::UsedSystemMemorySection), kGap);
  }

  std::unique_ptr<CQXMemorySectionGroup> BuildMemory() {
    using H = HudSection;
    auto id = [](H section) { return static_cast<int32_t>(section); };
    auto group = std::make_unique<CQXMemorySectionGroup>();
    AddLabel(*group, "Sys:", H::UsedSystemMemorySection);
    Add(*group, std::make_unique<CQXSystemMemoryUsedSection>(id(H::UsedSystemMemorySection)), kMemoryGap);
    // Carries the id of the total, not of the used figure, so the separator goes away together
    // with the total.
    Add(*group, std::make_unique<CQXSystemMemorySeparatorSection>(id(H::TotalSystemMemorySection), CQXHud::kGrey),
        kMemoryGap);
    Add(*group, std::make_unique<CQXSystemMemoryTotalSection>(id(H::TotalSystemMemorySection)), kMemoryGap);
    AddLabel(*group, "Sys Mem:", H::SystemMemoryUsageSection);
    Add(*group, std::make_unique<CQXSystemMemoryPercentageSection>(id(H::SystemMemoryUsageSection)), 0.0f);
    Add(*group, std::make_unique<CQXUnifiedMemorySection>("Proc", id(H::ProcessUsedMemorySection), CQXHud::kGrey),
        kGap);
    Add(*group, std::make_unique<CQXProcessMemorySection>(id(H::ProcessUsedMemorySection)), kMemoryGap);
    Add(*group, std::make_unique<CQXUnifiedMemorySection>("RSS", id(H::RSSMemorySection), CQXHud::kGrey), kGap);
    Add(*group, std::make_unique<CQXRSSMemorySection>(id(H::RSSMemorySection)), kMemoryGap);
    Add(*group, std::make_unique<CQXEstimatedGPUMemorySection>("GPU", id(H::UsedGPUMemorySection), CQXHud::kGrey),
        kGap);
    Add(*group, std::make_unique<CQXGPUMemorySection>(id(H::UsedGPUMemorySection)), kMemoryGap);
    // Nested so that the separator and the total can be laid out or left out as one entry. The 9
    // px come from this group's entry in the outer group; the "/" is first in its own group, so
    // its own gap is not added on top. The total then follows after 4 px.
    auto total = std::make_unique<CQXGPUMemoryTotalSectionGroup>();
    AddLabel(*total, "/", H::TotalGPUMemorySection);
    Add(*total, std::make_unique<CQXGPUMemoryTotalSection>(id(H::TotalGPUMemorySection)), kMemoryGap);
    group->AddSection(std::move(total), IsEnabled(H::TotalGPUMemorySection), kGap);
    AddLabel(*group, "GPU Mem:", H::GPUMemoryUsageSection);
    Add(*group, std::make_unique<CQXGPUMemoryPercentageSection>(id(H::GPUMemoryUsageSection)), 0.0f);
    return group;
  }

  void BuildBottomRight(CQXHud::Area& area) {
    using H = HudSection;
    const CQXVersion& engine = CQXBuildInformation::GetInstance();
    CQXHud::SectionGroup& root = area.GetRootGroup();
    Add(root, std::make_unique<CQXLogoSection>(static_cast<int32_t>(H::EngineVersionSection)), kGap);
    Add(root,
        CQXHud::MakeLabel(CQXString("v") + engine.ToString(), static_cast<int32_t>(H::EngineVersionSection),
                          CQXHud::kWhite),
        kVersionGap);
    // A section has a single colour, so the bracketed revision is made of three sections with one
    // id. Gap 0 closes them up: with seven characters between the brackets they take 9 + 63 + 9 =
    // 81 px.
    Add(root, CQXHud::MakeLabel("(", static_cast<int32_t>(H::EngineHashSection), CQXHud::kWhite), kGap);
    Add(root,
        CQXHud::MakeLabel(engine.GetSourceRevision().Left(kShortHashLength), static_cast<int32_t>(H::EngineHashSection),
                          CQXHud::kYellow),
        0.0f);
    Add(root, CQXHud::MakeLabel(")", static_cast<int32_t>(H::EngineHashSection), CQXHud::kWhite), 0.0f);
    Add(root,
        std::make_unique<CQXAppVersionSection>(static_cast<int32_t>(H::ApplicationVersionSection), CQXHud::kWhite),
        kGap);
    Add(root, CQXHud::MakeLabel("REL", static_cast<int32_t>(H::BuildConfigurationSection), CQXHud::kRed), kGap);
  }

 private:
  std::set<HudSection> m_enabled;
};

}  // namespace

// Defined where CQXTextSection is a complete type, which creating and deleting the object
// requires; the overlay's header only declares the class.
std::unique_ptr<CQXTextSection> CQXHud::MakeLabel(const CQXString& text, int32_t id, const CQXColor& color) {
  return std::make_unique<CQXTextSection>(text, id, color);
}

// The areas are filled through references into the overlay's list, which stay valid when the
// second area is added. The two anchors differ, so neither area shifts the other when drawn.
std::unique_ptr<CQXHud> CQXHud::BuildSections() {
  auto hud = std::make_unique<CQXHud>();
  ContentBuilder builder;
  builder.BuildTopLeft(*hud->AddArea(TopLeft));
  builder.BuildBottomRight(*hud->AddArea(BottomRight));
  return hud;
}
