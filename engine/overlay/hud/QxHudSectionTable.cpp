/*
 * Holds the fixed data behind the overlay's section choices: a name and description for each
 * listed section and preset, and the set of section ids a preset switches on. The sets are built
 * up in layers, from build facts to a base set to the additions of a single preset. The shared
 * layers are function-local statics, made at first use and handed out as copies, so a caller can
 * change its set without affecting later calls.
 */
#include "overlay/hud/QxHudSectionTable.h"

#include <initializer_list>

namespace {

using Sections = std::set<HudSection>;

// The starting set is taken by value, so passing a shared layer copies it and leaves the original
// as it was. The numbers are the underlying values of HudSection and must change along with that
// enum; an id already in the set is not added twice.
Sections Join(std::initializer_list<uint8_t> ids, Sections into) {
  for (const uint8_t id : ids) {
    into.insert(static_cast<HudSection>(id));
  }
  return into;
}

// Every preset shows the build facts and the user text.
const Sections& BuildFacts() {
  static const Sections sections = Join({35, 36, 37, 38, 39}, {});
  return sections;
}

// Frame, missed frames and the maxima of update, draw and swap, and the minimum frame rate.
const Sections& BaseSet() {
  // Calling BuildFacts here makes sure the lower layer exists before it is copied, whichever of
  // the two is asked for first. The 7 ids here and the 5 build facts give 12.
  static const Sections sections = Join({1, 2, 4, 5, 7, 9, 13}, BuildFacts());
  return sections;
}

}  // namespace

// Returns a copy of the whole table at each call, so a caller that needs it repeatedly does better
// to keep the result.
std::vector<CQXHudSectionTable::SectionDescriptor> CQXHudSectionTable::GetSectionDescriptors() {
  // Each row names its own section, so a row is found by comparing ids, not by using the id as an
  // index. The order of the rows is the order in which callers receive them.
  static const std::vector<SectionDescriptor> table = {
      {HudSection::DrawIndicatorSection, "Draw Indicator", "Visually indicates when a frame is drawn."},
      {HudSection::FrameTimeMinAvgSection, "Frame Time (Min/Avg)", "The min/avg frame time over the last 3s."},
      {HudSection::FrameTimeMaxSection, "Frame Time (Max)", "The maximum frame time over the last 3s."},
      {HudSection::MissedFramesSection, "Missed Frames", "The number of frames longer than 16ms since app start."},
      {HudSection::UpdateTimeMinAvgSection, "Update Time (Min/Avg)", "The min/avg update time over the last 3s."},
      {HudSection::UpdateTimeMaxSection, "Update Time (Max)", "The maximum update time over the last 3s."},
      {HudSection::DrawTimeMinAvgSection, "Draw Time (Min/Avg)", "The min/avg draw time over the last 3s."},
      {HudSection::DrawTimeMaxSection, "Draw Time (Max)", "The maximum draw time over the last 3s."},
      {HudSection::SwapTimeMinAvgSection, "Swap Time (Min/Avg)", "The min/avg swap time over the last 3s."},
      {HudSection::SwapTimeMaxSection, "Swap Time (Max)", "The maximum swap time over the last 3s."},
      {HudSection::ToolsTimeMinAvgSection, "Tools Time (Min/Avg)", "The min/avg dev tools time over the last 3s."},
      {HudSection::ToolsTimeMaxSection, "Tools Time (Max)", "The maximum dev tools time over the last 3s."},
      {HudSection::FPSMinSection, "FPS (Min)", "The minimum frames per second over the last 3s."},
      {HudSection::FPSAvgMaxSection, "FPS (Avg/Max)", "The avg/max frames per second over the last 3s."},
      {HudSection::OverdrawSection, "Overdraw", "The number of times a pixel has been drawn over."},
      {HudSection::TextAtlasUsageSection, "Text Atlas Usage", "The occupancy of the 'regular' text atlas."},
      {HudSection::SDFAtlasUsageSection, "SDF Atlas Usage", "The occupancy of the 'SDF' text atlas."},
      {HudSection::AverageCPUUsageSection, "Average CPU Usage", "100% indicates a single maxed out logical CPU."},
      {HudSection::PerCPUUsageGraphSection, "Per-CPU Usage Graph",
       "Shows a bar graph showing utilization for each CPU."},
      {HudSection::ProcessCPUUsageSection, "Process CPU Usage", "The CPU usage of this app."},
      {HudSection::AverageGPUUsageSection, "Average GPU Usage", "The GPU usage as a percentage."},
      {HudSection::LoadAveragesSection, "Load Averages", "The 1, 5 and 15 minutes load averages."},
      {HudSection::UsedSystemMemorySection, "Used System Memory", "The amount of used system memory."},
      {HudSection::TotalSystemMemorySection, "Total System Memory", "The total amount of system memory."},
      {HudSection::SystemMemoryUsageSection, "System Memory Usage", "The used system memory as a percentage."},
      {HudSection::ProcessUsedMemorySection, "Process Used Memory", "The total memory used by this app."},
      {HudSection::RSSMemorySection, "RSS Memory", "The Resident Set Size of this app."},
      {HudSection::UsedGPUMemorySection, "Used GPU Memory", "The amount of GPU memory used by this app."},
      {HudSection::TotalGPUMemorySection, "Total GPU Memory", "The total amount of GPU memory."},
      {HudSection::GPUMemoryUsageSection, "GPU Memory Usage", "The used GPU memory as a percentage."},
      {HudSection::EngineVersionSection, "Qorvex Engine Version", "The version of the engine used to build this app."},
      {HudSection::EngineHashSection, "Qorvex Engine Hash", "The version control ID of the engine."},
      {HudSection::ApplicationVersionSection, "Application Version",
       "The version of the app as set with CQXApp::SetVersion."},
      {HudSection::BuildConfigurationSection, "Build Configuration",
       "The build config of the engine (e.g. DEBug or RELease)"},
      {HudSection::UserTextSection, "User-assigned Text", "Text set through CQXHud::SetUserText."},
      {HudSection::UserSection, "User-defined Sections", "HUD sections of type HudSection::UserSection."},
      {HudSection::LegacyUpdateSection, "Legacy Update", "The average update time over the last 16 frames."},
      {HudSection::LegacyDrawSection, "Legacy Draw", "The average draw time over the last 16 frames."},
      {HudSection::LegacySwapSection, "Legacy Swap", "The average swap time over the last 16 frames."},
      {HudSection::LegacyFPSSection, "Legacy FPS", "The average FPS calculated over the last 16 frames."},
  };
  return table;
}

// Detailed adds 5 ids to the base set's 12 and gives 17; Text adds 2 and gives 14. The value is a
// plain integer, so numbers outside the known presets can arrive and are taken by the default
// branch.
std::set<HudSection> CQXHudSectionTable::GetPresetSections(uint32_t preset) {
  switch (preset) {
    case Detailed:
      return Join({3, 6, 8, 10, 14}, BaseSet());
    case Resources: {
      // Needs a named set because an id is also taken away: 9 additions and the base set make 21
      // ids before the erase. Erasing an id that is not in the set does nothing.
      Sections sections = Join({22, 23, 25, 27, 28, 30, 31, 32, 33}, BaseSet());
      sections.erase(HudSection::MissedFramesSection);
      return sections;
    }
    case Text:
      return Join({20, 21}, BaseSet());
    case Legacy:
      // Starts from the build facts instead of the base set, so the usual timing rows do not
      // appear beside the legacy ones; the result is 4 + 5 = 9 ids.
      return Join({16, 17, 18, 19}, BuildFacts());
    default:
      // Default has no case of its own and ends here, as do Custom and unknown numbers, so a
      // custom selection starts out from the default one.
      return BaseSet();
  }
}

const CQXHudSectionTable::PresetDescriptor& CQXHudSectionTable::GetPresetDescriptor(uint32_t preset) {
  // Indexed directly by the preset's value, so the rows must stay in the order of the preset
  // constants. Being static, a row can be returned by reference and stays valid after the call.
  static const PresetDescriptor table[kPresetCount] = {
      {"Preset: Default", "The default HUD configuration."},
      {"Preset: Detailed", "Shows min/avg/max for each entry."},
      {"Preset: Resources", "Include CPU/GPU/Memory data."},
      {"Preset: Text", "Include text-related data."},
      {"Preset: Legacy", "The 'legacy' update/draw/swap/fps data."},
      {"Preset: Custom", "User-configured HUD."},
  };
  // The bound is checked before indexing, and any number past the end gets the Custom row. The
  // parameter is unsigned, so a negative number converted to it is also caught as too large.
  return table[preset < kPresetCount ? preset : Custom];
}
