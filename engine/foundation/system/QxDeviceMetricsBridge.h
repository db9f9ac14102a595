#pragma once
// The device-metrics bridge: memory and processor figures of the system and of this process, for
// the statistics overlay. The engine declares it; the platform port reads them from the kernel's
// process-information files (platform/device).
//
// Threads: the bridge keeps no state of its own; any thread may read, and several at once.

#include <cstdint>
#include <limits>
#include <vector>

#include "foundation/string/QxString.h"

class CQXDeviceMetricsBridge {
 public:
  struct MemoryStatistics {
    uint64_t systemMemoryUsed = 0;   // bytes
    uint64_t systemMemoryTotal = 0;  // bytes
    uint32_t systemMemoryValid = 0;
    uint64_t processMemory = 0;          // resident bytes
    uint64_t processResidentMemory = 0;  // the same figure, for the resident-set section
    uint32_t processMemoryValid = 0;
    uint64_t assetMemory = 0;  // bytes of loaded assets
  };

  struct PerCPUStatistics {
    float usage = 0.0f;      // NaN: the reader of two samples computes it
    uint64_t idleTime = 0;   // kernel ticks
    uint64_t totalTime = 0;  // kernel ticks
  };

  struct CPUStatistics {
    uint64_t sampleTime = 0;  // the monotonic clock, microseconds
    uint16_t processorCount = 0;
    uint64_t idleTime = 0;        // kernel ticks, all processors
    uint64_t totalTime = 0;       // kernel ticks, all processors
    uint64_t processCPUTime = 0;  // microseconds of user and system time
    // Over 1, 5 and 15 minutes; NaN when they cannot be read, so that no figure shows 0 for "unknown".
    float loadAverage[3] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::quiet_NaN()};
  };

  // Reads the total of loaded asset memory; the asset manager installs one when it exists.
  using AssetMemoryReader = uint64_t (*)();

  // procRoot is where the process-information files are read from ("/proc" on the device; tests
  // point it at recorded snapshots).
  explicit CQXDeviceMetricsBridge(const CQXString& procRoot = "/proc");

  // Files that cannot be read leave their figures 0.
  MemoryStatistics GetMemoryStatistics() const;
  // perCPU, when given, gets one entry appended per processor (the system-wide line not among
  // them). Files that cannot be read leave their figures as in a fresh record.
  CPUStatistics GetCPUStatistics(std::vector<PerCPUStatistics>* perCPU = nullptr) const;

  // Null reads 0, which is also what the bridge reports until a reader is installed.
  static void SetAssetMemoryReader(AssetMemoryReader reader);

 private:
  CQXString m_procRoot;
};
