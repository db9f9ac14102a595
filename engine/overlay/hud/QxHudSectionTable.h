#pragma once
// The vocabulary the statistics overlay and its toggle widget share: the identifiers of the
// overlay's sections with the names and descriptions the widget lists, and the preset section sets.
// The tables live here, below the developer panel, so that the overlay can take its initial
// sections from them whether or not a widget exists; the HUD toggle widget derives from
// CQXHudSectionTable and so reaches them as its own static members.
//
// Threads: the tables are built once on first use (thread-safe static initialisation) and only
// read afterwards.

#include <cstdint>
#include <set>
#include <vector>

#include "foundation/string/QxString.h"

// The overlay addresses its sections by these values (stored as int32_t; 0 marks a group).
enum class HudSection : uint8_t {
  DrawIndicatorSection = 1,
  FrameTimeMaxSection = 2,
  FrameTimeMinAvgSection = 3,
  MissedFramesSection = 4,
  UpdateTimeMaxSection = 5,
  UpdateTimeMinAvgSection = 6,
  DrawTimeMaxSection = 7,
  DrawTimeMinAvgSection = 8,
  SwapTimeMaxSection = 9,
  SwapTimeMinAvgSection = 10,
  ToolsTimeMaxSection = 11,
  ToolsTimeMinAvgSection = 12,
  FPSMinSection = 13,
  FPSAvgMaxSection = 14,
  OverdrawSection = 15,
  LegacyUpdateSection = 16,
  LegacyDrawSection = 17,
  LegacySwapSection = 18,
  LegacyFPSSection = 19,
  TextAtlasUsageSection = 20,
  SDFAtlasUsageSection = 21,
  UsedSystemMemorySection = 22,
  TotalSystemMemorySection = 23,
  SystemMemoryUsageSection = 24,
  ProcessUsedMemorySection = 25,
  RSSMemorySection = 26,
  UsedGPUMemorySection = 27,
  TotalGPUMemorySection = 28,
  GPUMemoryUsageSection = 29,
  AverageCPUUsageSection = 30,
  PerCPUUsageGraphSection = 31,
  ProcessCPUUsageSection = 32,
  AverageGPUUsageSection = 33,
  LoadAveragesSection = 34,
  EngineVersionSection = 35,
  EngineHashSection = 36,
  ApplicationVersionSection = 37,
  BuildConfigurationSection = 38,
  UserTextSection = 39,
  // For sections an application adds to an area itself; no preset sets or tests it.
  UserSection = 40,
};

class CQXHudSectionTable {
 public:
  CQXHudSectionTable() = default;
  virtual ~CQXHudSectionTable() = default;

  struct SectionDescriptor {
    HudSection id;
    CQXString name;
    CQXString description;
  };

  enum Preset : uint32_t {
    Default = 0,
    Detailed = 1,
    Resources = 2,
    Text = 3,
    Legacy = 4,
    // The enabled sections match no preset; never reached by stepping.
    Custom = 5,
  };
  static constexpr uint32_t kPresetCount = 6;

  // Title and description of a preset's configuration entry.
  struct PresetDescriptor {
    CQXString title;
    CQXString description;
  };

  // The 40 sections in the order the widget lists them (not in value order).
  static std::vector<SectionDescriptor> GetSectionDescriptors();
  // The sections a preset enables; any number other than 1..4 gives the Default set.
  static std::set<HudSection> GetPresetSections(uint32_t preset);
  // Numbers of 6 and above give the Custom entry.
  static const PresetDescriptor& GetPresetDescriptor(uint32_t preset);
};
