/*
 * Copies the device-metrics bridge's figures into the sample records of the processor and memory
 * groups. Fields the bridge does not supply keep their defaults, which the processor group's usage
 * rule depends on, and the GPU memory figure comes from the asset manager instead.
 */
#include "overlay/samplers/QxSystemReaders.h"

#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "foundation/system/QxDeviceMetricsBridge.h"

namespace {

// What the asset manager estimates its assets (system assets included: they live on the GPU too)
// hold in GPU memory; 0 without a manager.
uint64_t EstimatedGPUMemory() {
  // Either step may yield null, for the services or for their manager, and both cases end in 0.
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  CQXAssetManager* manager = services != nullptr ? services->GetAssetManager() : nullptr;
  return manager != nullptr ? manager->GetTotalApproximateSize(true).gpuMemory : 0;
}

}  // namespace

CQXProcessorSectionGroup::CPUSample CQXSystemCPUReader::Read(
    const CQXDeviceMetricsBridge* bridge, std::vector<CQXProcessorSectionGroup::PerCPUSample>& perCPU) {
  CQXProcessorSectionGroup::CPUSample sample;
  if (bridge == nullptr) return sample;
  // The per-CPU records go straight into the caller's list, while the totals come back by value.
  const CQXDeviceMetricsBridge::CPUStatistics statistics = bridge->GetCPUStatistics(&perCPU);
  sample.timeStamp = statistics.sampleTime;
  sample.cpuCount = statistics.processorCount;
  sample.systemIdle = statistics.idleTime;
  sample.systemTotal = statistics.totalTime;
  // processTotal stays 0 on purpose of the usage rule: with totals that never move, ComputeUsage
  // divides this counter's growth by elapsed time.
  sample.processCounter = statistics.processCPUTime;
  sample.loadAverage1 = statistics.loadAverage[0];
  sample.loadAverage5 = statistics.loadAverage[1];
  sample.loadAverage15 = statistics.loadAverage[2];
  return sample;
}

CQXMemorySectionGroup::MemorySample CQXSystemMemoryReader::Read(const CQXDeviceMetricsBridge* bridge) {
  CQXMemorySectionGroup::MemorySample sample;
  // Set before the null check, so a sample without a bridge carries it too, unlike estimated
  // below.
  sample.unified = 1;
  if (bridge == nullptr) return sample;
  const CQXDeviceMetricsBridge::MemoryStatistics statistics = bridge->GetMemoryStatistics();
  sample.usedSystemMemory = statistics.systemMemoryUsed;
  sample.totalSystemMemory = statistics.systemMemoryTotal;
  sample.processMemory = statistics.processMemory;
  sample.residentSetSize = statistics.processResidentMemory;
  sample.estimated = 1;
  sample.usedGPUMemory = EstimatedGPUMemory();
  return sample;
}
