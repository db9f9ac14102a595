#pragma once
// The platform's processor and memory readers as the statistics overlay's groups take them: the
// device-metrics bridge's figures brought into the groups' sample records. Usages come back NaN
// (the processor group computes them from the counters), the GPU counters 0, and the GPU memory
// is the asset manager's estimate of what its assets hold on the GPU.
//
// Threads: the main thread (the asset manager's estimate is read there); the file reads block
// briefly.

#include <vector>

#include "overlay/samplers/QxMemorySectionGroup.h"
#include "overlay/samplers/QxProcessorSectionGroup.h"

class CQXDeviceMetricsBridge;

class CQXSystemCPUReader {
 public:
  // Appends one record per CPU to perCPU (which the caller empties). A null bridge or files that
  // cannot be read leave the fresh record's values.
  static CQXProcessorSectionGroup::CPUSample Read(const CQXDeviceMetricsBridge* bridge,
                                                  std::vector<CQXProcessorSectionGroup::PerCPUSample>& perCPU);
};

class CQXSystemMemoryReader {
 public:
  // A null bridge or files that cannot be read leave their figures 0.
  static CQXMemorySectionGroup::MemorySample Read(const CQXDeviceMetricsBridge* bridge);
};
