// CPU usage as the overlay's processor line computes it: the usage rule over counters, the
// processor group refreshed over /proc files the test writes between refreshes (busy, idle and
// unchanged ticks, CPUs appearing), its sections' texts and colours, the load averages coloured
// by the CPU count, the GPU group that stays hidden, and this machine's own figures.

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <memory>

#include "QxSamplersTestSupport.h"
#include "overlay/samplers/QxProcessorSectionGroup.h"

namespace {

using Group = CQXProcessorSectionGroup;

// No usage given: the rule works it out from the counters.
constexpr float kNoUsage = std::numeric_limits<float>::quiet_NaN();

TEST(CpuUsage, TheRuleReadsIdleSharesOrBusyTimePerElapsedTime) {
  struct Case {
    const char* what;
    float usage;
    uint64_t counter, total, previousCounter, previousTotal, time, previousTime;
    float factor;
    float expected;
  };
  const Case cases[] = {
      {"a given usage wins", 0.42f, 5, 10, 0, 0, 2000, 1000, 4.0f, 0.42f},
      {"idle out of total", kNoUsage, 150, 1000, 100, 800, 2000, 1000, 1.0f, 0.75f},
      {"times the CPU count", kNoUsage, 150, 1000, 100, 800, 2000, 1000, 4.0f, 3.0f},
      {"all idle", kNoUsage, 300, 1000, 100, 800, 2000, 1000, 4.0f, 0.0f},
      {"totals still, counter non-zero: per elapsed time", kNoUsage, 1500, 0, 1000, 0, 3000, 1000, 4.0f, 0.25f},
      {"totals still, counter unchanged", kNoUsage, 1000, 7, 1000, 7, 3000, 1000, 1.0f, 0.0f},
      {"totals still, counter 0: no value", kNoUsage, 0, 0, 0, 0, 3000, 1000, 1.0f, -1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(Group::ComputeUsage(c.usage, c.counter, c.total, c.previousCounter, c.previousTotal, c.time,
                                        c.previousTime, c.factor),
                    c.expected)
        << c.what;
  }
}

void ExpectRatios(const Group& group, const std::vector<float>& expected) {
  ASSERT_EQ(group.GetPerCPUUsageRatios().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(group.GetPerCPUUsageRatios()[i], expected[i]) << i;
}

class CpuUsageGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    std::set<HudSection> all;
    for (int id = 30; id <= 34; ++id) all.insert(static_cast<HudSection>(id));
    m_group = std::make_unique<Group>(all, [this] { return m_bridge; });
    for (const auto& entry : m_group->GetEntries()) {
      if (auto* system = dynamic_cast<CQXSystemCPUUsageSection*>(entry.section.get())) m_system = system;
      if (auto* process = dynamic_cast<CQXProcessCPUUsageSection*>(entry.section.get())) m_process = process;
      if (auto* gpu = dynamic_cast<CQXGPUUsageSectionGroup*>(entry.section.get())) m_gpu = gpu;
      if (auto* load = dynamic_cast<CQXLoadAverage1Section*>(entry.section.get())) m_load1 = load;
      if (auto* load = dynamic_cast<CQXLoadAverage5Section*>(entry.section.get())) m_load5 = load;
      if (auto* load = dynamic_cast<CQXLoadAverage15Section*>(entry.section.get())) m_load15 = load;
    }
    ASSERT_TRUE(m_system && m_process && m_gpu && m_load1 && m_load5 && m_load15);
  }

  static std::string Text(const CQXHud::Section& section) { return section.GetText().GetStdString(); }

  qxtest::FakeProc m_proc;
  const CQXDeviceMetricsBridge* m_bridge = m_proc.Bridge();
  std::unique_ptr<Group> m_group;
  CQXSystemCPUUsageSection* m_system = nullptr;
  CQXProcessCPUUsageSection* m_process = nullptr;
  CQXGPUUsageSectionGroup* m_gpu = nullptr;
  CQXLoadAverage1Section* m_load1 = nullptr;
  CQXLoadAverage5Section* m_load5 = nullptr;
  CQXLoadAverage15Section* m_load15 = nullptr;
};

TEST_F(CpuUsageGroup, ItsChildrenAreTheProcessorLine) {
  std::vector<std::pair<int32_t, std::string>> line;
  for (const auto& entry : m_group->GetEntries()) line.emplace_back(entry.section->GetId(), Text(*entry.section));
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {30, "CPU:"}, {30, "     "},     {31, " "},     {32, "Proc:"}, {32, "     "},
      {0, ""},      {34, "Load Avg:"}, {34, "     "}, {34, "    "},  {34, "    "}};
  EXPECT_EQ(line, expected);
  std::vector<float> gaps;
  for (const auto& entry : m_group->GetEntries()) gaps.push_back(entry.gap);
  EXPECT_EQ(gaps, (std::vector<float>{9, 0, 4, 9, 0, 9, 9, 0, 9, 9}));
  EXPECT_TRUE(m_gpu->IsHidden());
  ASSERT_EQ(m_gpu->GetEntries().size(), 2u);
  EXPECT_EQ(Text(*m_gpu->GetEntries()[0].section), "GPU:");
  EXPECT_EQ(Text(*m_gpu->GetEntries()[1].section), "    ");

  // Only the ids asked for start enabled.
  Group some({HudSection::AverageCPUUsageSection}, [] { return nullptr; });
  EXPECT_TRUE(some.IsSectionEnabled(30));
  EXPECT_FALSE(some.IsSectionEnabled(31));
  EXPECT_FALSE(some.IsSectionEnabled(34));
}

TEST_F(CpuUsageGroup, FourBusyCPUsReadFourHundredPercentAndPerCPUFiguresFollowFromTheSecondRefresh) {
  m_proc.WriteStat({1000, 1000}, {{250, 250}, {250, 250}, {250, 250}, {250, 250}});
  m_proc.WriteSelfStat(0, 0);
  m_proc.WriteLoadAverage("2.9 3.1 4.0 1/123 4567\n");
  m_group->Refresh();
  // Against the fresh record: the average since the counters started.
  EXPECT_FLOAT_EQ(m_group->GetSystemUsageRatio(), 2.0f);
  EXPECT_TRUE(m_group->GetPerCPUUsageRatios().empty());
  EXPECT_EQ(m_group->GetLastSample().cpuCount, 4);
  EXPECT_EQ(Text(*m_system), " 200%");
  EXPECT_EQ(m_system->GetColor(), CQXHud::kRed);
  // No process time and no process total: no value.
  EXPECT_EQ(Text(*m_process), "  N/A");
  EXPECT_EQ(Text(*m_load1), "  2.9");
  EXPECT_EQ(Text(*m_load5), " 3.1");
  EXPECT_EQ(Text(*m_load15), " 4.0");

  // 1000 more ticks per CPU, none of them idle.
  m_proc.WriteStat({5000, 1000}, {{1250, 250}, {1250, 250}, {1250, 250}, {1250, 250}});
  m_group->Refresh();
  EXPECT_FLOAT_EQ(m_group->GetSystemUsageRatio(), 4.0f);
  EXPECT_EQ(Text(*m_system), " 400%");
  ExpectRatios(*m_group, {1.0f, 1.0f, 1.0f, 1.0f});

  // The load thresholds came with the first sample's four CPUs and colour from this refresh on:
  // 3 and 4 are the limits.
  EXPECT_EQ(m_load1->GetColor(), CQXHud::kWhite);
  EXPECT_EQ(m_load5->GetColor(), CQXHud::kYellow);
  EXPECT_EQ(m_load15->GetColor(), CQXHud::kRed);
  EXPECT_FLOAT_EQ(m_load1->GetLowerThreshold(), 3.0f);
  EXPECT_FLOAT_EQ(m_load1->GetUpperThreshold(), 4.0f);

  // 1000 more ticks per CPU again, 30, 60, 75 and 100 % of them busy.
  m_proc.WriteStat({7650, 2350}, {{1550, 950}, {1850, 650}, {2000, 500}, {2250, 250}});
  m_group->Refresh();
  EXPECT_FLOAT_EQ(m_group->GetSystemUsageRatio(), 2.65f);
  EXPECT_EQ(Text(*m_system), " 265%");
  ExpectRatios(*m_group, {0.3f, 0.6f, 0.75f, 1.0f});
  EXPECT_TRUE(m_gpu->IsHidden()) << "the platform reports no GPU usage";
}

TEST_F(CpuUsageGroup, UnchangedTicksReadIdleTimePerElapsedTimeOrNoValue) {
  m_proc.WriteStat({100, 900}, {{50, 450}, {50, 450}});
  m_proc.WriteSelfStat(3, 2);
  m_group->Refresh();
  m_group->Refresh();
  // The idle counter did not move in the elapsed microseconds.
  EXPECT_FLOAT_EQ(m_group->GetSystemUsageRatio(), 0.0f);
  EXPECT_EQ(Text(*m_system), "   0%");
  EXPECT_FLOAT_EQ(m_group->GetProcessUsageRatio(), 0.0f);
  ExpectRatios(*m_group, {0.0f, 0.0f});

  m_proc.WriteStat({1000, 0}, {{500, 0}, {500, 0}});
  m_group->Refresh();
  m_group->Refresh();
  EXPECT_FLOAT_EQ(m_group->GetSystemUsageRatio(), -1.0f);
  EXPECT_EQ(Text(*m_system), "  N/A");
}

TEST_F(CpuUsageGroup, AChangingCPUCountComparesTheCommonCPUsAndMissingFilesShowNoValue) {
  m_proc.WriteStat({0, 400}, {{0, 100}, {0, 100}, {0, 100}, {0, 100}});
  m_group->Refresh();
  m_proc.WriteStat({200, 600}, {{100, 100}, {100, 100}});
  m_group->Refresh();
  ExpectRatios(*m_group, {1.0f, 1.0f});
  m_proc.WriteStat({400, 800}, {{100, 200}, {100, 200}, {0, 100}});
  m_group->Refresh();
  ExpectRatios(*m_group, {0.0f, 0.0f});

  // Without a bridge nothing is read: the figures stay.
  m_bridge = nullptr;
  m_group->Refresh();
  EXPECT_EQ(m_group->GetLastSample().cpuCount, 3);

  // The files gone: no totals, so the usages have no value and the load averages are unknown.
  m_bridge = m_proc.Bridge();
  m_proc.Remove("stat");
  m_proc.Remove("loadavg");
  m_group->Refresh();
  m_group->Refresh();
  EXPECT_EQ(Text(*m_system), "  N/A");
  EXPECT_EQ(Text(*m_load1), "  N/A");
  EXPECT_EQ(Text(*m_load5), " N/A");
  EXPECT_TRUE(m_group->GetPerCPUUsageRatios().empty());
}

TEST(CpuUsage, ThisMachinesProcessorsAndThisProcessShowUsage) {
  CQXDeviceMetricsBridge bridge;
  Group group({}, [&] { return &bridge; });
  group.Refresh();
  // Burn a few clock ticks of CPU time, so that the process counter moves.
  const std::clock_t start = std::clock();
  while (std::clock() - start < 5 * CLOCKS_PER_SEC / 100) {
  }
  group.Refresh();
  const uint16_t cpus = group.GetLastSample().cpuCount;
  EXPECT_GT(cpus, 0);
  EXPECT_EQ(group.GetPerCPUUsageRatios().size(), cpus);
  EXPECT_GE(group.GetSystemUsageRatio(), 0.0f);
  EXPECT_LE(group.GetSystemUsageRatio(), cpus * 1.01f);
  for (const float ratio : group.GetPerCPUUsageRatios()) {
    EXPECT_GE(ratio, 0.0f);
    EXPECT_LE(ratio, 1.0f);
  }
  EXPECT_GT(group.GetProcessUsageRatio(), 0.0f);
  EXPECT_FALSE(std::isnan(group.GetLastSample().loadAverage15));
}

}  // namespace
