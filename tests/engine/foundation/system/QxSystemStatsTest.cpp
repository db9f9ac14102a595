// The device metrics from recorded /proc snapshots (exact figures) and from the live machine
// (against nproc, free and /proc/loadavg).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>

#include "QxTestFixtures.h"
#include "foundation/system/QxDeviceMetricsBridge.h"
#include "foundation/system/QxMonotonicTime.h"

namespace {

// The bridge takes this directory in place of /proc, so the figures expected from a snapshot are
// exact.
CQXString Snapshot(const char* name) {
  return CQXString((qxtest::SourceDir() / "tests/fixtures/proc" / name).string());
}

// Snapshots record memory in pages and CPU time in clock ticks. The expected values are scaled
// with the running machine's own units, so they hold whatever its page size or tick rate is.
uint64_t PageSize() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }
uint64_t Tick() { return static_cast<uint64_t>(sysconf(_SC_CLK_TCK)); }

TEST(SystemStatsTest, RecordedEightProcessorBox) {
  const CQXDeviceMetricsBridge bridge(Snapshot("stb8"));
  const auto memory = bridge.GetMemoryStatistics();
  EXPECT_EQ(memory.systemMemoryTotal, 24682156ull * 1024);
  // Used memory is the total less what is available: 24682156 - 22913356 = 1768800 kB, turned into
  // bytes.
  EXPECT_EQ(memory.systemMemoryUsed, (24682156ull - 22913356ull) * 1024);
  EXPECT_EQ(memory.systemMemoryValid, 1u);
  EXPECT_EQ(memory.processMemory, 2037 * PageSize());
  EXPECT_EQ(memory.processResidentMemory, 2037 * PageSize());
  EXPECT_EQ(memory.processMemoryValid, 1u);
  EXPECT_EQ(memory.assetMemory, 0u);

  std::vector<CQXDeviceMetricsBridge::PerCPUStatistics> perCPU;
  const uint64_t before = QxGetMonotonicTimeUs();
  const auto cpu = bridge.GetCPUStatistics(&perCPU);
  EXPECT_GE(cpu.sampleTime, before);
  EXPECT_EQ(cpu.processorCount, 8);
  EXPECT_EQ(cpu.idleTime, 1487589u);
  // The total covers every state listed here, idle included: 2644867 ticks, of which 1487589 are
  // idle.
  EXPECT_EQ(cpu.totalTime, 873774u + 0 + 275553 + 1487589 + 1273 + 0 + 6678);
  // User and system ticks are added and then multiplied before the division. At 100 ticks a
  // second, 45 ticks give 450000 us, while dividing first would give 0.
  EXPECT_EQ(cpu.processCPUTime, (21u + 24u) * 1000000 / Tick());
  EXPECT_FLOAT_EQ(cpu.loadAverage[0], 7.34f);
  EXPECT_FLOAT_EQ(cpu.loadAverage[1], 8.85f);
  EXPECT_FLOAT_EQ(cpu.loadAverage[2], 8.71f);
  ASSERT_EQ(perCPU.size(), 8u);
  // The tick counts are running totals, and this call leaves usage as NaN, so a caller must test
  // for that before using the figure.
  EXPECT_TRUE(std::isnan(perCPU[0].usage));
  EXPECT_EQ(perCPU[0].idleTime, 193299u);
  EXPECT_EQ(perCPU[0].totalTime, 101757u + 0 + 34471 + 193299 + 81 + 0 + 3221);
  EXPECT_EQ(perCPU[7].idleTime, 145523u);
  EXPECT_EQ(perCPU[7].totalTime, 141583u + 0 + 41820 + 145523 + 765 + 0 + 466);

  // Without a list the figures are the same.
  EXPECT_EQ(bridge.GetCPUStatistics().processorCount, 8);
}

TEST(SystemStatsTest, RecordedOldKernelWithFourProcessors) {
  const CQXDeviceMetricsBridge bridge(Snapshot("oldkernel4"));
  const auto memory = bridge.GetMemoryStatistics();
  // No MemAvailable: used = total - free - cached.
  EXPECT_EQ(memory.systemMemoryTotal, 1015848ull * 1024);
  // 1015848 - 212340 - 301216 = 502292 kB count as used.
  EXPECT_EQ(memory.systemMemoryUsed, (1015848ull - 212340 - 301216) * 1024);
  EXPECT_EQ(memory.processMemory, 14520 * PageSize());

  std::vector<CQXDeviceMetricsBridge::PerCPUStatistics> perCPU;
  const auto cpu = bridge.GetCPUStatistics(&perCPU);
  EXPECT_EQ(cpu.processorCount, 4);
  ASSERT_EQ(perCPU.size(), 4u) << "the system-wide line is not among them";
  EXPECT_EQ(cpu.idleTime, 9000u);
  EXPECT_EQ(cpu.totalTime, 420u + 3 + 210 + 9000 + 12 + 1 + 7);
  // This one processor has more idle ticks than the 9000 of the whole system in this snapshot, so
  // the overall figures must come from the system-wide line and not from a sum over the
  // processors.
  EXPECT_EQ(perCPU[3].idleTime, 192432u);
  // The command name "(my (odd) app)" holds blanks and parentheses.
  EXPECT_EQ(cpu.processCPUTime, (1234u + 567u) * 1000000 / Tick());
  EXPECT_FLOAT_EQ(cpu.loadAverage[0], 0.52f);
  EXPECT_FLOAT_EQ(cpu.loadAverage[2], 0.59f);
}

TEST(SystemStatsTest, MissingFilesLeaveTheFiguresZeroAndTheLoadUnknown) {
  const CQXDeviceMetricsBridge bridge("/nonexistent-proc");
  const auto memory = bridge.GetMemoryStatistics();
  EXPECT_EQ(memory.systemMemoryTotal, 0u);
  EXPECT_EQ(memory.systemMemoryUsed, 0u);
  EXPECT_EQ(memory.processMemory, 0u);
  std::vector<CQXDeviceMetricsBridge::PerCPUStatistics> perCPU;
  const auto cpu = bridge.GetCPUStatistics(&perCPU);
  EXPECT_EQ(cpu.processorCount, 0);
  EXPECT_EQ(cpu.totalTime, 0u);
  // Zero is a valid load, so an unreadable load is NaN, while the counts and sizes above fall back
  // to zero.
  EXPECT_TRUE(std::isnan(cpu.loadAverage[0]));
  EXPECT_TRUE(perCPU.empty());
  // The sample time comes from the clock and not from a file, so it is set even when nothing could
  // be read.
  EXPECT_NE(cpu.sampleTime, 0u);
}

TEST(SystemStatsTest, AssetMemoryComesFromTheInstalledReader) {
  CQXDeviceMetricsBridge::SetAssetMemoryReader([] { return uint64_t{123456}; });
  EXPECT_EQ(CQXDeviceMetricsBridge(Snapshot("stb8")).GetMemoryStatistics().assetMemory, 123456u);
  // The reader is static and shared by every bridge. Left installed, it would give later tests
  // 123456 where they expect 0.
  CQXDeviceMetricsBridge::SetAssetMemoryReader(nullptr);
  EXPECT_EQ(CQXDeviceMetricsBridge(Snapshot("stb8")).GetMemoryStatistics().assetMemory, 0u);
}

// A failed command is reported but does not stop the test here. Output that does not start with a
// number makes stoull throw, and the newline after the digits is ignored.
uint64_t Number(const std::string& command) {
  const auto result = qxtest::Run(command);
  EXPECT_EQ(result.status, 0) << command;
  return std::stoull(result.output);
}

TEST(SystemStatsTest, LiveFiguresAgreeWithTheSystemTools) {
  // A fresh test process may not have run for a whole clock tick yet, and the kernel counts its
  // CPU time in ticks: use a few first.
  while (std::clock() < 3 * CLOCKS_PER_SEC / 100) {
  }
  const CQXDeviceMetricsBridge bridge;
  std::vector<CQXDeviceMetricsBridge::PerCPUStatistics> perCPU;
  const auto cpu = bridge.GetCPUStatistics(&perCPU);
  // /proc/stat lists the online processors, whatever this process's affinity.
  EXPECT_EQ(cpu.processorCount, Number("getconf _NPROCESSORS_ONLN"));
  // nproc honours the affinity of the process, so it may give fewer processors than are online but
  // not more.
  EXPECT_GE(cpu.processorCount, Number("nproc"));
  EXPECT_EQ(perCPU.size(), cpu.processorCount);

  const auto memory = bridge.GetMemoryStatistics();
  const uint64_t total = Number("free -b | awk '/^Mem:/ {print $2}'");
  // Total less available, the same rule the bridge follows. The %.0f format keeps awk from writing
  // a large difference with an exponent, where stoull would stop early and read 8.1e+09 as 8.
  const uint64_t used = Number("free -b | awk '/^Mem:/ {printf \"%.0f\\n\", $2 - $7}'");
  EXPECT_EQ(memory.systemMemoryTotal, total);
  // Memory moves between the two reads; a tenth of the total is far more than it moves.
  EXPECT_NEAR(static_cast<double>(memory.systemMemoryUsed), static_cast<double>(used), total / 10.0);
  EXPECT_GT(memory.processMemory, 0u);

  float load[3] = {};
  std::ifstream("/proc/loadavg") >> load[0] >> load[1] >> load[2];
  // The load may be updated between the two reads, so the margin is half a unit plus a quarter of
  // the load: at a load of 4 the figures may differ by 1.5.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(cpu.loadAverage[i], load[i], 0.5f + load[i] * 0.25f) << i;
  EXPECT_GT(cpu.processCPUTime, 0u);
}

}  // namespace
