// The platform readers as the overlay takes them, over a recorded box, over missing, short and
// garbled files and over this machine's own /proc; and the memory group's sections over figures
// written for them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

#include "../../scene/QxSceneNodeTestSupport.h"
#include "QxSamplersTestSupport.h"
#include "QxTestFixtures.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "overlay/samplers/QxMemorySectionGroup.h"
#include "overlay/samplers/QxSystemReaders.h"

namespace {

using CPUSample = CQXProcessorSectionGroup::CPUSample;
using PerCPUSample = CQXProcessorSectionGroup::PerCPUSample;
using MemorySample = CQXMemorySectionGroup::MemorySample;

constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

// Process times in self/stat are counted in these ticks, so expected times are worked out from the
// running machine's rate and not from a fixed 100.
uint64_t Tick() { return static_cast<uint64_t>(sysconf(_SC_CLK_TCK)); }
// self/statm counts pages, so a byte figure expected from it depends on this machine's page size.
uint64_t PageSize() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

// std::stoull stops at the newline that ends the output, and throws if there is no leading number.
// A non-zero exit status is reported with the command's text but does not stop the test.
uint64_t Number(const std::string& command) {
  const auto result = qxtest::Run(command);
  EXPECT_EQ(result.status, 0) << command;
  return std::stoull(result.output);
}

// Checks a record that took no figures: counters stand at 0, while usages and load averages are
// NaN, which keeps "not known" apart from a true 0. NaN is unequal even to itself, so these need
// std::isnan and not EXPECT_EQ.
void ExpectFresh(const CPUSample& sample) {
  EXPECT_EQ(sample.cpuCount, 0);
  EXPECT_EQ(sample.systemIdle, 0u);
  EXPECT_EQ(sample.systemTotal, 0u);
  EXPECT_EQ(sample.processCounter, 0u);
  EXPECT_TRUE(std::isnan(sample.systemUsage));
  EXPECT_TRUE(std::isnan(sample.processUsage));
  EXPECT_TRUE(std::isnan(sample.gpuUsage));
  EXPECT_TRUE(std::isnan(sample.loadAverage1));
  EXPECT_TRUE(std::isnan(sample.loadAverage5));
  EXPECT_TRUE(std::isnan(sample.loadAverage15));
}

TEST(SystemSampler, ReadersTakeARecordedBoxsFigures) {
  qxtest::ScopedNullRenderer null;
  // The reader's GPU figure is compared with this manager's total further down, so the services
  // are set up before the read and stay alive until the end of the test.
  qxtest::ScopedAssetServices assets;
  const CQXDeviceMetricsBridge bridge(CQXString((qxtest::SourceDir() / "tests/fixtures/proc/stb8").string()));
  std::vector<PerCPUSample> perCPU;
  const CPUSample cpu = CQXSystemCPUReader::Read(&bridge, perCPU);
  EXPECT_EQ(cpu.cpuCount, 8);
  EXPECT_EQ(cpu.systemIdle, 1487589u);
  // The idle ticks are part of the total: the five columns add up to 2,644,867, of which 1,487,589
  // are idle.
  EXPECT_EQ(cpu.systemTotal, 873774u + 275553 + 1487589 + 1273 + 6678);
  // User and system ticks are added and turned into microseconds. The multiplication comes before
  // the integer division to keep the fraction: at 100 ticks a second, 45 ticks give 450,000.
  EXPECT_EQ(cpu.processCounter, (21u + 24u) * 1000000 / Tick());
  EXPECT_EQ(cpu.processTotal, 0u);
  EXPECT_EQ(cpu.gpuCounter, 0u);
  EXPECT_EQ(cpu.gpuTotal, 0u);
  // One read fills the counters only. The usages stay NaN even though the idle and total ticks are
  // known.
  EXPECT_TRUE(std::isnan(cpu.systemUsage) && std::isnan(cpu.processUsage) && std::isnan(cpu.gpuUsage));
  EXPECT_FLOAT_EQ(cpu.loadAverage1, 7.34f);
  EXPECT_FLOAT_EQ(cpu.loadAverage5, 8.85f);
  EXPECT_FLOAT_EQ(cpu.loadAverage15, 8.71f);
  EXPECT_NE(cpu.timeStamp, 0u);
  ASSERT_EQ(perCPU.size(), 8u);
  // The last of the eight entries, so the list has to keep the CPUs in the order of their numbers.
  EXPECT_EQ(perCPU[7].idleTime, 145523u);
  EXPECT_TRUE(std::isnan(perCPU[7].usage));

  const MemorySample memory = CQXSystemMemoryReader::Read(&bridge);
  EXPECT_EQ(memory.totalSystemMemory, 24682156ull * 1024);
  // The used figure is a difference, 1,768,800 KiB here, and is scaled to bytes like the total.
  EXPECT_EQ(memory.usedSystemMemory, (24682156ull - 22913356ull) * 1024);
  // Both process figures come from the same resident page count: 2037 pages are 8,343,552 bytes
  // where a page has 4096.
  EXPECT_EQ(memory.processMemory, 2037 * PageSize());
  EXPECT_EQ(memory.residentSetSize, 2037 * PageSize());
  EXPECT_EQ(memory.unified, 1);
  EXPECT_EQ(memory.estimated, 1);
  // The GPU figure is the asset manager's approximate size, which goes with the estimated flag
  // above.
  EXPECT_EQ(memory.usedGPUMemory, assets.manager.GetTotalApproximateSize(true).gpuMemory);
  EXPECT_EQ(memory.totalGPUMemory, 0u);
  EXPECT_EQ(memory.dedicatedGPUMemory, 0u);
  EXPECT_EQ(memory.processMemoryCriticalLevel, 0u);
}

TEST(SystemSampler, MissingShortAndGarbledFilesLeaveTheFreshRecord) {
  std::vector<PerCPUSample> perCPU;
  // A null bridge is accepted and gives the same untouched record as a bridge that finds no files.
  ExpectFresh(CQXSystemCPUReader::Read(nullptr, perCPU));
  const MemorySample none = CQXSystemMemoryReader::Read(nullptr);
  // The unified flag is set even with nothing to read from, so it cannot serve as a sign that
  // figures arrived.
  EXPECT_EQ(none.unified, 1);
  EXPECT_EQ(none.totalSystemMemory, 0u);

  // Only the directory and its "self" folder exist at this point, so opening a file below them
  // fails.
  qxtest::FakeProc empty;
  ExpectFresh(CQXSystemCPUReader::Read(empty.Bridge(), perCPU));
  EXPECT_TRUE(perCPU.empty());
  EXPECT_EQ(CQXSystemMemoryReader::Read(empty.Bridge()).totalSystemMemory, 0u);

  qxtest::FakeProc garbled;
  // The aggregate line ends after two numbers, before the idle column, which is the fourth; the
  // CPU line has words for numbers and must add no entry to the list.
  garbled.Write("stat", "cpu 1 2\ncpu0 x y z\n");
  // The text breaks off inside the parenthesised command name, so the tick fields that follow its
  // closing parenthesis are absent.
  garbled.Write("self/stat", "4242 (qx");
  // One valid number where three are expected: the short line is dropped whole, so even the first
  // average stays NaN.
  garbled.Write("loadavg", "0.5");
  // A label without a value and a label followed by a word: both must leave their figures at 0.
  garbled.Write("meminfo", "MemTotal:\nMemFree: lots\n");
  garbled.Write("self/statm", "");
  ExpectFresh(CQXSystemCPUReader::Read(garbled.Bridge(), perCPU));
  EXPECT_TRUE(perCPU.empty());
  const MemorySample memory = CQXSystemMemoryReader::Read(garbled.Bridge());
  EXPECT_EQ(memory.totalSystemMemory, 0u);
  EXPECT_EQ(memory.usedSystemMemory, 0u);
  EXPECT_EQ(memory.processMemory, 0u);
}

TEST(SystemSampler, ThisMachinesProcAgreesWithTheSystemTools) {
  const CQXDeviceMetricsBridge bridge;
  std::vector<PerCPUSample> perCPU;
  const CPUSample cpu = CQXSystemCPUReader::Read(&bridge, perCPU);
  // Compared with the CPUs that are online. The tools run here and below (getconf, free, awk) must
  // exist on the machine.
  EXPECT_EQ(cpu.cpuCount, Number("getconf _NPROCESSORS_ONLN"));
  EXPECT_EQ(perCPU.size(), cpu.cpuCount);
  EXPECT_GT(cpu.systemTotal, cpu.systemIdle);
  EXPECT_FALSE(std::isnan(cpu.loadAverage1));

  const MemorySample memory = CQXSystemMemoryReader::Read(&bridge);
  // free -b prints bytes, the unit of the sample. The total can be compared exactly because it
  // stands still between the two reads; the used figure moves, so it only gets bounds.
  EXPECT_EQ(memory.totalSystemMemory, Number("free -b | awk '/^Mem:/ {print $2}'"));
  EXPECT_GT(memory.usedSystemMemory, 0u);
  EXPECT_LT(memory.usedSystemMemory, memory.totalSystemMemory);
  EXPECT_GT(memory.residentSetSize, 0u);
}

TEST(SystemSampler, TheLocatorsBridgeLivesUntilTheApplicationsTeardown) {
  CQXDeviceMetricsBridge* bridge = CQXPlatformBridgeLocator::GetDeviceMetricsBridge();
  ASSERT_NE(bridge, nullptr);
  // A second request must hand out the same object, not build another bridge.
  EXPECT_EQ(CQXPlatformBridgeLocator::GetDeviceMetricsBridge(), bridge);
  EXPECT_GT(bridge->GetMemoryStatistics().systemMemoryTotal, 0u) << "it reads this machine's /proc";
  CQXAppLifecycleDeleteQueue::Destroy();
  // After the teardown the old pointer must not be used. The new one is not compared with it,
  // since a freed address may be handed out again.
  CQXDeviceMetricsBridge* next = CQXPlatformBridgeLocator::GetDeviceMetricsBridge();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(CQXPlatformBridgeLocator::GetDeviceMetricsBridge(), next);
  // Takes down the second bridge too, so that nothing made here is left for a later test.
  CQXAppLifecycleDeleteQueue::Destroy();
}

// ---- The memory group ----

class SystemSamplerMemory : public ::testing::Test {
 protected:
  // The memory line as the overlay builds it, reading from the test's /proc.
  void SetUp() override {
    // The lambda captures this and reads m_bridge when it is called, so a test may exchange the
    // bridge, even for null, after the group is built.
    m_group = std::make_unique<CQXMemorySectionGroup>([this] { return m_bridge; });
    m_used = Add<CQXSystemMemoryUsedSection>(22);
    m_separator = Add<CQXSystemMemorySeparatorSection>(23, CQXHud::kGrey);
    m_total = Add<CQXSystemMemoryTotalSection>(23);
    m_percentage = Add<CQXSystemMemoryPercentageSection>(24);
    m_unified = Add<CQXUnifiedMemorySection>(CQXString("Proc"), 25, CQXHud::kGrey);
    m_process = Add<CQXProcessMemorySection>(25);
    m_rss = Add<CQXRSSMemorySection>(26);
    m_estimated = Add<CQXEstimatedGPUMemorySection>(CQXString("GPU"), 27, CQXHud::kGrey);
    m_gpu = Add<CQXGPUMemorySection>(27);
    auto totalGroup = std::make_unique<CQXGPUMemoryTotalSectionGroup>();
    // The raw pointer stays valid when totalGroup is moved into m_group below, because moving a
    // unique_ptr does not move the object it owns.
    m_gpuTotal = static_cast<CQXGPUMemoryTotalSection*>(
        totalGroup->AddSection(std::make_unique<CQXGPUMemoryTotalSection>(28), true, 4.0f));
    m_gpuTotalGroup =
        static_cast<CQXGPUMemoryTotalSectionGroup*>(m_group->AddSection(std::move(totalGroup), true, 9.0f));
    m_gpuPercentage = Add<CQXGPUMemoryPercentageSection>(29);
  }

  // The group takes ownership and the test keeps a plain pointer. The cast holds only as long as
  // AddSection returns the section it was given.
  template <class T, class... Args>
  T* Add(Args&&... args) {
    return static_cast<T*>(m_group->AddSection(std::make_unique<T>(std::forward<Args>(args)...), true, 4.0f));
  }

  static std::string Text(const CQXHud::Section& section) { return section.GetText().GetStdString(); }

  qxtest::ScopedNullRenderer m_null;
  qxtest::ScopedAssetServices m_assets;
  qxtest::FakeProc m_proc;
  // Initialised from m_proc, so it must be declared after it. m_group comes later still and is
  // therefore destroyed before the bridge it reads from.
  const CQXDeviceMetricsBridge* m_bridge = m_proc.Bridge();
  std::unique_ptr<CQXMemorySectionGroup> m_group;
  CQXSystemMemoryUsedSection* m_used = nullptr;
  CQXSystemMemorySeparatorSection* m_separator = nullptr;
  CQXSystemMemoryTotalSection* m_total = nullptr;
  CQXSystemMemoryPercentageSection* m_percentage = nullptr;
  CQXUnifiedMemorySection* m_unified = nullptr;
  CQXProcessMemorySection* m_process = nullptr;
  CQXRSSMemorySection* m_rss = nullptr;
  CQXEstimatedGPUMemorySection* m_estimated = nullptr;
  CQXGPUMemorySection* m_gpu = nullptr;
  CQXGPUMemoryTotalSectionGroup* m_gpuTotalGroup = nullptr;
  CQXGPUMemoryTotalSection* m_gpuTotal = nullptr;
  CQXGPUMemoryPercentageSection* m_gpuPercentage = nullptr;
};

TEST_F(SystemSamplerMemory, WithoutFiguresEverythingIsNotAvailableAndTakesNoExtraRoom) {
  m_bridge = nullptr;
  m_group->Refresh();
  // Placeholders are padded to the width of real values, five characters for sizes (" 829M") and
  // six for percentages (" 80.9%"), so the line does not shift when figures arrive.
  EXPECT_EQ(Text(*m_used), "  N/A");
  EXPECT_EQ(Text(*m_separator), "");
  EXPECT_EQ(Text(*m_total), "");
  EXPECT_EQ(Text(*m_percentage), "   N/A");
  EXPECT_EQ(Text(*m_process), "  N/A");
  EXPECT_EQ(Text(*m_gpuPercentage), "   N/A");
  EXPECT_TRUE(m_gpuTotalGroup->IsHidden());
  // Not read, so the flags of the reader never arrived either.
  EXPECT_EQ(Text(*m_unified), "Proc:");
  EXPECT_EQ(Text(*m_estimated), "GPU:");

  // A /proc without the files: the reader's own flags, no figures.
  m_bridge = m_proc.Bridge();
  CQXMemorySectionGroup fresh([this] { return m_bridge; });
  fresh.Refresh();
  EXPECT_EQ(fresh.GetSample().unified, 1);
  EXPECT_EQ(fresh.GetSample().totalSystemMemory, 0u);
}

TEST_F(SystemSamplerMemory, OneGibibyteOfSystemMemorySetsTheProcessThresholdsOnce) {
  // 1 GiB in all, 200,000 KiB available, 200 MiB resident.
  m_proc.WriteMemInfo(1048576, 100000, 200000, 50000);
  // 200 MiB as a page count: 51,200 pages of 4096 bytes.
  m_proc.WriteStatm(200 * 1024 * 1024 / PageSize());
  m_group->Refresh();

  // Used is total less available: 1,048,576 - 200,000 = 848,576 KiB, or 828.7 MiB, rounded to 829.
  // Taking the free figure of 100,000 instead would give 926.
  EXPECT_EQ(Text(*m_used), " 829M");
  EXPECT_EQ(Text(*m_separator), "/");
  EXPECT_EQ(Text(*m_total), "1024M");
  EXPECT_EQ(Text(*m_percentage), " 80.9%");
  EXPECT_EQ(m_percentage->GetColor(), CQXHud::kYellow);
  // The "^" shows the unified flag and the "~" below the estimated flag; both marks are missing
  // until a read has succeeded in reaching a bridge.
  EXPECT_EQ(Text(*m_unified), "Proc^:");
  EXPECT_EQ(Text(*m_estimated), "~GPU:");
  EXPECT_EQ(Text(*m_process), " 200M");
  EXPECT_EQ(Text(*m_rss), " 200M");
  // Three quarters of the upper level: 288 MiB against 384 MiB for 1 GiB of system memory. The 200
  // MiB in use lie below both, hence white.
  EXPECT_EQ(m_process->GetLowerThreshold(), static_cast<unsigned long long>(0.28125 * kGiB));
  EXPECT_EQ(m_process->GetUpperThreshold(), static_cast<unsigned long long>(0.375 * kGiB));
  EXPECT_EQ(m_process->GetColor(), CQXHud::kWhite);

  // The colour follows the value from the next refresh; the levels stay though the total grows.
  m_proc.WriteMemInfo(4 * 1048576, 100000, 262144, 50000);
  // 350 MiB lie between the kept levels of 288 and 384 MiB. Levels taken anew from 4 GiB would
  // start at 1152 MiB and leave the text white.
  m_proc.WriteStatm(350 * 1024 * 1024 / PageSize());
  m_group->Refresh();
  EXPECT_EQ(m_process->GetColor(), CQXHud::kYellow);
  EXPECT_EQ(m_process->GetUpperThreshold(), static_cast<unsigned long long>(0.375 * kGiB));
  EXPECT_EQ(Text(*m_total), "4096M");
}

TEST_F(SystemSamplerMemory, SharedGPUMemoryIsAShareOfTheSystemMemoryAndTheGPUTotalStaysHidden) {
  m_proc.WriteMemInfo(1048576, 100000, 262144, 50000);
  m_group->Refresh();
  const uint64_t gpu = m_group->GetSample().usedGPUMemory;
  EXPECT_EQ(gpu, m_assets.manager.GetTotalApproximateSize(true).gpuMemory);
  EXPECT_TRUE(m_gpuTotalGroup->IsHidden());
  // The approximate size depends on what the asset services hold, so both outcomes are covered; a
  // size of 0 counts as no figure and shows N/A.
  if (gpu == 0) {
    EXPECT_EQ(Text(*m_gpuPercentage), "   N/A");
    EXPECT_EQ(Text(*m_gpu), "  N/A");
  } else {
    char expected[16];
    // With no GPU total the share is taken of the 1 GiB of system memory: 64 MiB would read "
    // 6.2%".
    std::snprintf(expected, sizeof expected, "%5.1f%%", static_cast<float>(gpu) * 100.0f / static_cast<float>(kGiB));
    EXPECT_EQ(Text(*m_gpuPercentage), expected);
  }
  // Critical at 3/8 of the system memory, warning at 3/4 of that, as for the process.
  EXPECT_EQ(m_gpu->GetUpperThreshold(), static_cast<unsigned long long>(0.375 * kGiB));
}

}  // namespace
