#pragma once
// The statistics overlay's memory line: used and total system memory and their percentage, the
// process's memory and resident set, and GPU memory with its total (shown once the platform
// reports one) and percentage.
//
// The group reads a new sample once a second, in Refresh, through the platform's memory reader,
// then refreshes its children, which take their figures from the group's sample (however deep
// they sit below it). The overlay's builder adds the children with their HudSection ids; the
// GPU-total group holds the "/" label and the total.
//
// Threads: the main thread only, inside the overlay's update and draw passes.

#include <cstdint>
#include <functional>

#include "overlay/hud/QxHudSections.h"

class CQXDeviceMetricsBridge;

class CQXMemorySectionGroup : public CQXHud::SectionGroup {
 public:
  // What the memory reader returns; sizes in bytes, 0 when the reader has no value.
  struct MemorySample {
    uint64_t usedSystemMemory = 0;
    uint64_t totalSystemMemory = 0;
    // Non-zero: GPU memory is separate from system memory.
    uint32_t dedicatedGPUMemory = 0;
    // Non-zero: the process memory includes GPU memory.
    uint8_t unified = 0;
    uint64_t processMemory = 0;
    uint64_t residentSetSize = 0;
    // 0: derived from the totals.
    uint64_t processMemoryWarningLevel = 0;
    uint64_t processMemoryCriticalLevel = 0;
    // Non-zero: the GPU memory figure is an estimate.
    uint8_t estimated = 0;
    uint64_t usedGPUMemory = 0;
    uint64_t totalGPUMemory = 0;
    uint64_t gpuMemoryWarningLevel = 0;
    uint64_t gpuMemoryCriticalLevel = 0;
  };

  // Where the group reads from: the platform's bridge unless a test brings its own; null means
  // no reads (the values stay as they are).
  using BridgeSource = std::function<const CQXDeviceMetricsBridge*()>;

  explicit CQXMemorySectionGroup(BridgeSource source = nullptr);

  void Refresh() override;
  const MemorySample& GetSample() const { return m_sample; }

  // The memory group the section sits in, at any depth; null when there is none.
  static const CQXMemorySectionGroup* Find(const CQXHud::Section& section);

 private:
  BridgeSource m_source;
  MemorySample m_sample;
};

// Used system memory.
class CQXSystemMemoryUsedSection : public CQXBytesSection {
 public:
  explicit CQXSystemMemoryUsedSection(int32_t id);
  void Refresh() override;
};

// Empty (no room taken) until a total is known, then "/".
class CQXSystemMemorySeparatorSection : public CQXTextSection {
 public:
  CQXSystemMemorySeparatorSection(int32_t id, const CQXColor& color);
  void Refresh() override;
};

// Total system memory; empty until a total is known.
class CQXSystemMemoryTotalSection : public CQXBytesSection {
 public:
  explicit CQXSystemMemoryTotalSection(int32_t id);
  void Refresh() override;
};

// Used out of total system memory, in percent with one decimal ("N/A" without both figures).
class CQXSystemMemoryPercentageSection : public CQXPercentageSection3 {
 public:
  explicit CQXSystemMemoryPercentageSection(int32_t id);
  void Refresh() override;
};

// label + ":"; label + "^:" from the first refresh on when the process memory includes GPU memory.
class CQXUnifiedMemorySection : public CQXTextSection {
 public:
  CQXUnifiedMemorySection(const CQXString& label, int32_t id, const CQXColor& color);
  void Refresh() override;

 private:
  CQXString m_label;
  bool m_done = false;
};

// The process's memory; yellow from the warning level, red from the critical level, both set
// once at the first refresh (from the sample, else from the totals).
class CQXProcessMemorySection : public CQXBytesSection {
 public:
  explicit CQXProcessMemorySection(int32_t id);
  void Refresh() override;

 private:
  bool m_thresholdsDone = false;
};

// The process's resident set.
class CQXRSSMemorySection : public CQXBytesSection {
 public:
  explicit CQXRSSMemorySection(int32_t id);
  void Refresh() override;
};

// label + ":"; "~" + label + ":" from the first refresh on when the GPU figure is an estimate.
class CQXEstimatedGPUMemorySection : public CQXTextSection {
 public:
  CQXEstimatedGPUMemorySection(const CQXString& label, int32_t id, const CQXColor& color);
  void Refresh() override;

 private:
  CQXString m_label;
  bool m_done = false;
};

// Used GPU memory, with thresholds set once like the process memory's.
class CQXGPUMemorySection : public CQXBytesSection {
 public:
  explicit CQXGPUMemorySection(int32_t id);
  void Refresh() override;

 private:
  bool m_thresholdsDone = false;
};

// Hidden until the platform reports a total GPU memory; then shown for good.
class CQXGPUMemoryTotalSectionGroup : public CQXHud::SectionGroup {
 public:
  CQXGPUMemoryTotalSectionGroup();
  void Refresh() override;
};

// Total GPU memory.
class CQXGPUMemoryTotalSection : public CQXBytesSection {
 public:
  explicit CQXGPUMemoryTotalSection(int32_t id);
  void Refresh() override;
};

// Used GPU memory in percent of the GPU total, else (GPU memory shared) of the system total.
class CQXGPUMemoryPercentageSection : public CQXPercentageSection3 {
 public:
  explicit CQXGPUMemoryPercentageSection(int32_t id);
  void Refresh() override;
};
