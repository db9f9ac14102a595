#pragma once
// The statistics overlay's processor line: average CPU usage, a small bar per CPU, the process's
// CPU usage, GPU usage (shown once the platform reports any) and the load averages.
//
// The group samples the system once a second, in Refresh, through the platform's CPU reader, and
// turns counters into usage ratios against the previous sample: an idle counter out of a total
// counter when the totals moved, else a busy counter in microseconds per elapsed microsecond. The
// system ratio counts one per fully busy CPU, so four busy CPUs read 4.0 (400%).
//
// The group builds its own children (labels, value sections, the per-CPU graph and the GPU group)
// with their HudSection ids, so the overlay only adds the group itself.
//
// Threads: the main thread only, inside the overlay's update and draw passes; the file reads of a
// refresh block it briefly once a second.

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "foundation/system/QxDeviceMetricsBridge.h"
#include "overlay/hud/QxHudSections.h"

class CQXProcessorSectionGroup : public CQXHud::SectionGroup {
 public:
  // What the CPU reader returns. A NaN usage is computed from the counters; a fresh sample has
  // all counters 0 and all usages and load averages NaN.
  struct CPUSample {
    CPUSample();

    // Monotonic microseconds when the sample was read.
    uint64_t timeStamp = 0;
    // Logical CPUs seen.
    uint16_t cpuCount = 0;
    float systemUsage;
    uint64_t systemIdle = 0;
    uint64_t systemTotal = 0;
    float processUsage;
    uint64_t processCounter = 0;
    uint64_t processTotal = 0;
    float gpuUsage;
    uint64_t gpuCounter = 0;
    uint64_t gpuTotal = 0;
    float loadAverage1;
    float loadAverage5;
    float loadAverage15;
  };

  // One logical CPU, in CPU order: usage (NaN: compute), idle and total counters. The platform's
  // record, so the reader fills the group's list without a copy.
  using PerCPUSample = CQXDeviceMetricsBridge::PerCPUStatistics;

  // Where the group reads from: the platform's bridge unless a test brings its own; null means
  // no reads (the values stay as they are).
  using BridgeSource = std::function<const CQXDeviceMetricsBridge*()>;

  // The usage rule: value when it is not NaN; else, when the totals did not move, the counter's
  // growth per elapsed microsecond (-1 when the counter is 0); else the counter's share of the
  // totals' growth, taken from 1 and multiplied by factor.
  static float ComputeUsage(float usage, uint64_t counter, uint64_t total, uint64_t previousCounter,
                            uint64_t previousTotal, uint64_t timeStamp, uint64_t previousTimeStamp,
                            float factor = 1.0f);

  // Builds the children; those whose id is in enabledSections start enabled.
  explicit CQXProcessorSectionGroup(const std::set<HudSection>& enabledSections = {}, BridgeSource source = nullptr);
  ~CQXProcessorSectionGroup() override;

  // Reads a new sample, computes the ratios against the last one, then refreshes the children.
  void Refresh() override;

  // -1 until the first refresh with a bridge. 1.0 for one fully busy CPU.
  float GetSystemUsageRatio() const { return m_systemUsageRatio; }
  float GetProcessUsageRatio() const { return m_processUsageRatio; }
  float GetGPUUsageRatio() const { return m_gpuUsageRatio; }
  // One per CPU seen in both of the last two samples; empty until the second refresh.
  const std::vector<float>& GetPerCPUUsageRatios() const { return m_perCPUUsageRatios; }
  // The latest sample once a refresh finished.
  const CPUSample& GetLastSample() const { return m_lastSample; }

 private:
  BridgeSource m_source;
  float m_systemUsageRatio = -1.0f;
  float m_processUsageRatio = -1.0f;
  float m_gpuUsageRatio = 0.0f;
  CPUSample m_lastSample;
  // Swapped at every refresh: the current list becomes the previous one, the old previous one is
  // emptied and refilled by the next read.
  std::vector<PerCPUSample> m_previousPerCPU;
  std::vector<PerCPUSample> m_currentPerCPU;
  std::vector<float> m_perCPUUsageRatios;
};

// One bar per CPU (a single wide bar of the average until per-CPU figures exist), green, yellow
// above 50% and red from 75%. The text grows by a space per CPU so layout reserves 9 px for each.
class CQXPerCPUUsageGraph : public CQXHud::Section {
 public:
  explicit CQXPerCPUUsageGraph(int32_t id);
  void Draw(CQXGeometryBatch& batch, float x, float y) override;

 private:
  std::vector<float> m_fallbackValues;
};

// The processor group's system CPU usage in percent ("N/A" before there is one).
class CQXSystemCPUUsageSection : public CQXPercentageSection4 {
 public:
  explicit CQXSystemCPUUsageSection(int32_t id);
  void Refresh() override;
};

// The process's own CPU usage in percent.
class CQXProcessCPUUsageSection : public CQXPercentageSection4 {
 public:
  explicit CQXProcessCPUUsageSection(int32_t id);
  void Refresh() override;
};

// Hidden until the platform reports GPU usage above 0; then shown for good.
class CQXGPUUsageSectionGroup : public CQXHud::SectionGroup {
 public:
  CQXGPUUsageSectionGroup();
  void Refresh() override;
};

// The GPU usage in percent, from the processor group above the GPU group.
class CQXGPUUsageSection : public CQXPercentageSection3 {
 public:
  explicit CQXGPUUsageSection(int32_t id);
  void Refresh() override;
};

// Colours a load average against the CPU count: yellow above 0.75 per CPU, red from one per CPU.
class CQXLoadAverageColorUpdater {
 protected:
  // Sets the section's colours and thresholds when the CPU count differs from the cached one.
  void UpdateLoadAverageColors(CQXColoredNumericSection<float>& section, uint16_t cpuCount);

 private:
  uint16_t m_cpuCount = 0;
};

class CQXLoadAverage1Section : public CQXFloatWidth5Section, public CQXLoadAverageColorUpdater {
 public:
  explicit CQXLoadAverage1Section(int32_t id);
  void Refresh() override;
};

class CQXLoadAverage5Section : public CQXFloatWidth4Section, public CQXLoadAverageColorUpdater {
 public:
  explicit CQXLoadAverage5Section(int32_t id);
  void Refresh() override;
};

class CQXLoadAverage15Section : public CQXFloatWidth4Section, public CQXLoadAverageColorUpdater {
 public:
  explicit CQXLoadAverage15Section(int32_t id);
  void Refresh() override;
};
