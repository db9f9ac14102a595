/*
 * Turns raw processor, process and GPU counters into usage ratios and feeds them to a line of
 * overlay sections. The group's Refresh reads one sample, compares it with the stored previous one
 * through ComputeUsage, stores it, and then refreshes its children. The value sections and the
 * graph hold no link to the data: they walk up their parent chain to the group and pull the figure
 * they show. The order inside Refresh therefore matters, since a child refreshed before the ratios
 * are computed would show the previous figures.
 */
#include "overlay/samplers/QxProcessorSectionGroup.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <glm/vec4.hpp>

#include "appcontext/QxPlatformBridgeLocator.h"
#include "overlay/QxGeometryBatch.h"
#include "overlay/samplers/QxSystemReaders.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The ids of the processor line.
constexpr int32_t kCPUId = 30;
constexpr int32_t kPerCPUId = 31;
constexpr int32_t kProcessId = 32;
constexpr int32_t kGPUId = 33;
constexpr int32_t kLoadAverageId = 34;

// The search goes past the direct parent because sections may sit deeper: the GPU value's parent
// is the GPU group, which fails the cast, and the next one up is the processor group. Outside such
// a group the result is null, and the callers then keep their old value or draw nothing.
const CQXProcessorSectionGroup* FindProcessorGroup(const CQXHud::Section& section) {
  for (const CQXHud::Section* current = section.GetParent(); current != nullptr; current = current->GetParent()) {
    if (const auto* group = dynamic_cast<const CQXProcessorSectionGroup*>(current)) return group;
  }
  return nullptr;
}

// Both limits are in the unit of the section's own value: percent for the usages, plain load for
// the load averages.
void SetUsageColors(CQXColoredNumericSection<float>& section, float lower, float upper) {
  section.SetColors(CQXHud::kWhite, CQXHud::kYellow, CQXHud::kRed);
  section.SetThresholds(lower, upper);
}

}  // namespace

// ---- The group ----

CQXProcessorSectionGroup::CPUSample::CPUSample()
    : systemUsage(kNaN),
      processUsage(kNaN),
      gpuUsage(kNaN),
      loadAverage1(kNaN),
      loadAverage5(kNaN),
      loadAverage15(kNaN) {}

float CQXProcessorSectionGroup::ComputeUsage(float usage, uint64_t counter, uint64_t total, uint64_t previousCounter,
                                             uint64_t previousTotal, uint64_t timeStamp, uint64_t previousTimeStamp,
                                             float factor) {
  // NaN is the request to compute. Any other reading is returned as it stands, without factor
  // applied.
  if (!std::isnan(usage)) return usage;
  // Equal totals also cover a source that reports no total, where both stay 0. The counter is then
  // busy time: growth of 500000 over 1000000 elapsed microseconds gives 0.5, and two busy CPUs
  // give 2.0. A counter of 0 yields -1, the mark for an unknown ratio.
  if (total == previousTotal) {
    if (counter == 0) return -1.0f;
    return static_cast<float>(counter - previousCounter) / static_cast<float>(timeStamp - previousTimeStamp);
  }
  // Here the counter is idle time, so its share is taken from 1. With a factor of 4, idle growing
  // by 300 while the total grows by 400 gives (1 - 0.75) * 4 = 1.0, one CPU's worth of work.
  return (1.0f - static_cast<float>(counter - previousCounter) / static_cast<float>(total - previousTotal)) * factor;
}

CQXProcessorSectionGroup::CQXProcessorSectionGroup(const std::set<HudSection>& enabledSections, BridgeSource source)
    : m_source(std::move(source)) {
  // A label and its value are separate sections with the same id, so one entry in enabledSections
  // switches both.
  auto enabled = [&](int32_t id) { return enabledSections.count(static_cast<HudSection>(id)) != 0; };
  auto label = [](const char* text, int32_t id) { return std::make_unique<CQXTextSection>(text, id, CQXHud::kGrey); };

  AddSection(label("CPU:", kCPUId), enabled(kCPUId), 9.0f);
  AddSection(std::make_unique<CQXSystemCPUUsageSection>(kCPUId), enabled(kCPUId), 0.0f);
  AddSection(std::make_unique<CQXPerCPUUsageGraph>(kPerCPUId), enabled(kPerCPUId), 4.0f);
  AddSection(label("Proc:", kProcessId), enabled(kProcessId), 9.0f);
  AddSection(std::make_unique<CQXProcessCPUUsageSection>(kProcessId), enabled(kProcessId), 0.0f);
  // The GPU label and value get a group of their own so that they can be hidden together. Both are
  // added before the group is moved away, because gpu is null afterwards.
  auto gpu = std::make_unique<CQXGPUUsageSectionGroup>();
  gpu->AddSection(label("GPU:", kGPUId), enabled(kGPUId), 9.0f);
  gpu->AddSection(std::make_unique<CQXGPUUsageSection>(kGPUId), enabled(kGPUId), 0.0f);
  AddSection(std::move(gpu), enabled(kGPUId), 9.0f);
  AddSection(label("Load Avg:", kLoadAverageId), enabled(kLoadAverageId), 9.0f);
  AddSection(std::make_unique<CQXLoadAverage1Section>(kLoadAverageId), enabled(kLoadAverageId), 0.0f);
  AddSection(std::make_unique<CQXLoadAverage5Section>(kLoadAverageId), enabled(kLoadAverageId), 9.0f);
  AddSection(std::make_unique<CQXLoadAverage15Section>(kLoadAverageId), enabled(kLoadAverageId), 9.0f);
}

CQXProcessorSectionGroup::~CQXProcessorSectionGroup() = default;

void CQXProcessorSectionGroup::Refresh() {
  // A source given to the constructor wins over the locator. Without a bridge the sample, the
  // ratios and both lists stay as they were, yet the children are still refreshed below.
  const CQXDeviceMetricsBridge* bridge = m_source ? m_source() : CQXPlatformBridgeLocator::GetDeviceMetricsBridge();
  if (bridge != nullptr) {
    // The reader appends, and after the swap below this list still holds the records from two
    // reads ago.
    m_currentPerCPU.clear();
    const CPUSample sample = CQXSystemCPUReader::Read(bridge, m_currentPerCPU);
    // A reference, not a copy: m_lastSample must not be overwritten until the last ratio is
    // computed, or the differences would all be 0.
    const CPUSample& last = m_lastSample;

    m_systemUsageRatio = ComputeUsage(sample.systemUsage, sample.systemIdle, sample.systemTotal, last.systemIdle,
                                      last.systemTotal, sample.timeStamp, last.timeStamp, sample.cpuCount);

    // Only CPUs present in both samples can be compared. The first read has no previous list, so
    // count is 0 and the graph falls back to its average bar; if the list shrinks from 8 to 6
    // records, 6 ratios remain.
    const size_t count = std::min(m_previousPerCPU.size(), m_currentPerCPU.size());
    m_perCPUUsageRatios.resize(count, 0.0f);
    for (size_t i = 0; i < count; ++i) {
      const PerCPUSample& now = m_currentPerCPU[i];
      const PerCPUSample& before = m_previousPerCPU[i];
      m_perCPUUsageRatios[i] = ComputeUsage(now.usage, now.idleTime, now.totalTime, before.idleTime, before.totalTime,
                                            sample.timeStamp, last.timeStamp);
    }

    // The reader leaves processTotal at 0, so this takes the busy-time branch; the GPU counters it
    // leaves at 0 give -1 below.
    m_processUsageRatio = ComputeUsage(sample.processUsage, sample.processCounter, sample.processTotal,
                                       last.processCounter, last.processTotal, sample.timeStamp, last.timeStamp);
    m_gpuUsageRatio = ComputeUsage(sample.gpuUsage, sample.gpuCounter, sample.gpuTotal, last.gpuCounter, last.gpuTotal,
                                   sample.timeStamp, last.timeStamp);

    m_lastSample = sample;
    m_previousPerCPU.swap(m_currentPerCPU);
  }
  SectionGroup::Refresh();
}

// ---- Per-CPU graph ----

CQXPerCPUUsageGraph::CQXPerCPUUsageGraph(int32_t id) : Section(id, " ", CQXHud::kWhite) {}

void CQXPerCPUUsageGraph::Draw(CQXGeometryBatch& batch, float x, float y) {
  const CQXProcessorSectionGroup* group = FindProcessorGroup(*this);
  if (group == nullptr) return;
  const std::vector<float>& ratios = group->GetPerCPUUsageRatios();
  const uint32_t cpuCount = group->GetLastSample().cpuCount;

  // The text only grows, so the layout reserves a cell for every CPU ever seen from the next frame on.
  const size_t cells = std::max<size_t>(ratios.size(), cpuCount);
  if (static_cast<size_t>(GetText().GetLength()) < cells) {
    CQXString text = GetText();
    while (static_cast<size_t>(text.GetLength()) < cells) text.Append(" ");
    SetText(text);
  }

  constexpr float kAdvance = CQXHud::kCharacterAdvance;
  constexpr float kCellHeight = CQXHud::kRowHeight - 2.0f;
  constexpr float kBarHeight = CQXHud::kRowHeight - 4.0f;
  const std::vector<float>* values = &ratios;
  float cellWidth = kAdvance - 1.0f;
  const bool fallback = ratios.empty();
  if (fallback) {
    if (cpuCount != 0) {
      // The system ratio is a sum over CPUs, so it is divided back to a share: 2.0 on 8 CPUs fills
      // a quarter of the bar. The single cell spans all 8 advances less the 1 pixel gap.
      m_fallbackValues.assign(1, group->GetSystemUsageRatio() / static_cast<float>(cpuCount));
      cellWidth = kAdvance * static_cast<float>(cpuCount) - 1.0f;
    } else {
      // Without a CPU count there is nothing to divide by or to size the cell with, so the loop
      // below draws nothing.
      m_fallbackValues.clear();
    }
    values = &m_fallbackValues;
  }

  float cellX = x + 1.0f;
  for (const float value : *values) {
    batch.DrawRectOutline(glm::vec4(cellX, y + 1.0f, cellWidth, kCellHeight), CQXHud::kWhite, 0, 1.0f);
    // An unknown ratio of -1 clamps to an empty bar, and an overshoot past 1 stays inside the
    // cell.
    const float height = std::clamp(value, 0.0f, 1.0f) * kBarHeight;
    const CQXColor& color = value >= 0.75f ? CQXHud::kRed : value > 0.5f ? CQXHud::kYellow : CQXHud::kGreen;
    // The bottom edge is fixed at y + 14 and the top rises with the height. The inset of 1 pixel
    // on either side keeps the outline visible.
    batch.AddRect(glm::vec4(cellX + 1.0f, y + 14.0f - height, cellWidth - 2.0f, height), color);
    cellX += kAdvance;
  }
  if (fallback) {
    // Starts at 1 because the lines go between CPUs: 8 CPUs get 7 lines.
    for (uint32_t i = 1; i < cpuCount; ++i)
      batch.AddRect(glm::vec4(x + kAdvance * static_cast<float>(i), y + 3.0f, 1.0f, 10.0f), CQXHud::kGrey);
  }
}

// ---- Usage sections ----

CQXSystemCPUUsageSection::CQXSystemCPUUsageSection(int32_t id) : CQXPercentageSection4(id, false) {
  // The limits apply to a sum over CPUs, so one fully busy CPU reads 100 and is past both, however
  // many CPUs there are.
  SetUsageColors(*this, 50.0f, 75.0f);
}

void CQXSystemCPUUsageSection::Refresh() {
  if (const CQXProcessorSectionGroup* group = FindProcessorGroup(*this))
    SetValue(group->GetSystemUsageRatio() * 100.0f);
}

CQXProcessCPUUsageSection::CQXProcessCPUUsageSection(int32_t id) : CQXPercentageSection4(id, false) {
  SetUsageColors(*this, 50.0f, 75.0f);
}

void CQXProcessCPUUsageSection::Refresh() {
  if (const CQXProcessorSectionGroup* group = FindProcessorGroup(*this))
    SetValue(group->GetProcessUsageRatio() * 100.0f);
}

CQXGPUUsageSectionGroup::CQXGPUUsageSectionGroup() { SetHidden(true); }

void CQXGPUUsageSectionGroup::Refresh() {
  // Tested only while hidden, so a later drop to 0 does not hide the group again. Both the initial
  // 0 and the unknown mark -1 fail the test.
  if (IsHidden()) {
    const CQXProcessorSectionGroup* group = FindProcessorGroup(*this);
    if (group != nullptr && group->GetGPUUsageRatio() > 0.0f) SetHidden(false);
  }
  SectionGroup::Refresh();
}

CQXGPUUsageSection::CQXGPUUsageSection(int32_t id) : CQXPercentageSection3(id, false) {
  SetUsageColors(*this, 50.0f, 75.0f);
}

void CQXGPUUsageSection::Refresh() {
  if (const CQXProcessorSectionGroup* group = FindProcessorGroup(*this)) SetValue(group->GetGPUUsageRatio() * 100.0f);
}

// ---- Load averages ----

void CQXLoadAverageColorUpdater::UpdateLoadAverageColors(CQXColoredNumericSection<float>& section, uint16_t cpuCount) {
  // The cached count starts at 0, so calls before the first sample return here and leave the
  // colours alone. With 8 CPUs the thresholds become 6 and 8, and stay until the count changes.
  if (cpuCount == m_cpuCount) return;
  m_cpuCount = cpuCount;
  SetUsageColors(section, 0.75f * static_cast<float>(cpuCount), static_cast<float>(cpuCount));
}

CQXLoadAverage1Section::CQXLoadAverage1Section(int32_t id) : CQXFloatWidth5Section(id, 100.0f) {}

void CQXLoadAverage1Section::Refresh() {
  const CQXProcessorSectionGroup* group = FindProcessorGroup(*this);
  if (group == nullptr) return;
  // The value and the CPU count behind its thresholds come from the same stored sample; the load
  // is NaN until a read supplies one.
  SetValue(group->GetLastSample().loadAverage1);
  UpdateLoadAverageColors(*this, group->GetLastSample().cpuCount);
}

CQXLoadAverage5Section::CQXLoadAverage5Section(int32_t id) : CQXFloatWidth4Section(id, 100.0f) {}

void CQXLoadAverage5Section::Refresh() {
  const CQXProcessorSectionGroup* group = FindProcessorGroup(*this);
  if (group == nullptr) return;
  SetValue(group->GetLastSample().loadAverage5);
  UpdateLoadAverageColors(*this, group->GetLastSample().cpuCount);
}

CQXLoadAverage15Section::CQXLoadAverage15Section(int32_t id) : CQXFloatWidth4Section(id, 100.0f) {}

void CQXLoadAverage15Section::Refresh() {
  const CQXProcessorSectionGroup* group = FindProcessorGroup(*this);
  if (group == nullptr) return;
  SetValue(group->GetLastSample().loadAverage15);
  // The cached count lives in each section's own updater base, so the three load sections set
  // their colours independently.
  UpdateLoadAverageColors(*this, group->GetLastSample().cpuCount);
}
