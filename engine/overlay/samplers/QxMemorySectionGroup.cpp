/*
 * Turns one memory sample into the figures, labels and colours of the overlay's memory line. The
 * memory group replaces its stored sample and then refreshes its children, and each section here
 * finds that group by climbing its parents and takes what it needs from the sample. A section that
 * finds no group keeps its value. Values follow the sample on each refresh, while label marks and
 * colour thresholds are settled once and guarded by a flag in the section.
 */
#include "overlay/samplers/QxMemorySectionGroup.h"

#include "appcontext/QxPlatformBridgeLocator.h"
#include "overlay/samplers/QxSystemReaders.h"

namespace {

using MemoryFigures = CQXMemorySectionGroup::MemorySample;

// The levels of one quantity as the sample gives them, else derived from the totals: critical at
// half of a separate GPU memory or 3/8 of the system memory, warning at 3/4 of critical. The
// colours change only when both levels are known.
void SetMemoryThresholds(CQXBytesSection& section, const MemoryFigures& sample, uint64_t warning, uint64_t critical) {
  // Zero means that the sample gave no level. With a separate GPU memory of 8 GiB critical becomes
  // 4 GiB and warning 3 GiB; with shared memory and 16 GiB of system memory they become 6 GiB and
  // 4.5 GiB.
  if (critical == 0) {
    critical = sample.dedicatedGPUMemory != 0
                   ? static_cast<uint64_t>(static_cast<float>(sample.totalGPUMemory) * 0.5f)
                   : static_cast<uint64_t>(static_cast<float>(sample.totalSystemMemory) * 0.375f);
  }
  // Must follow the critical level, because it is derived from it, whether that level was given or
  // computed above.
  if (warning == 0) warning = static_cast<uint64_t>(static_cast<float>(critical) * 0.75f);
  // With neither levels nor totals in the sample both values are still 0 here, and the section
  // keeps its colours.
  if (warning == 0 || critical == 0) return;
  section.SetColors(CQXHud::kWhite, CQXHud::kYellow, CQXHud::kRed);
  section.SetThresholds(warning, critical);
}

// The limits are on the 0 to 100 scale that both percentage sections pass to SetValue, not
// fractions of 1.
void SetPercentageColors(CQXPercentageSection3& section) {
  section.SetColors(CQXHud::kWhite, CQXHud::kYellow, CQXHud::kRed);
  section.SetThresholds(75.0f, 90.0f);
}

}  // namespace

// ---- The group ----

CQXMemorySectionGroup::CQXMemorySectionGroup(BridgeSource source) : m_source(std::move(source)) {}

void CQXMemorySectionGroup::Refresh() {
  // The bridge is looked up anew on each refresh, so one that appears later is picked up. A source
  // that returns null does not fall back to the locator.
  const CQXDeviceMetricsBridge* bridge = m_source ? m_source() : CQXPlatformBridgeLocator::GetDeviceMetricsBridge();
  if (bridge != nullptr) m_sample = CQXSystemMemoryReader::Read(bridge);
  // Comes after the read, since the children take their figures from m_sample during this call;
  // the other way round they would show the previous sample.
  SectionGroup::Refresh();
}

// The search starts at the parent, so a memory group passed in does not find itself, and the
// nearest group wins. Parents of another type, such as the GPU total's group, fail the cast and
// are climbed past.
const CQXMemorySectionGroup* CQXMemorySectionGroup::Find(const CQXHud::Section& section) {
  for (const CQXHud::Section* current = section.GetParent(); current != nullptr; current = current->GetParent()) {
    if (const auto* group = dynamic_cast<const CQXMemorySectionGroup*>(current)) return group;
  }
  return nullptr;
}

// ---- System memory ----

CQXSystemMemoryUsedSection::CQXSystemMemoryUsedSection(int32_t id) : CQXBytesSection(id, true) {}

void CQXSystemMemoryUsedSection::Refresh() {
  if (const CQXMemorySectionGroup* group = CQXMemorySectionGroup::Find(*this))
    SetValue(group->GetSample().usedSystemMemory);
}

CQXSystemMemorySeparatorSection::CQXSystemMemorySeparatorSection(int32_t id, const CQXColor& color)
    : CQXTextSection(CQXString(), id, color) {}

void CQXSystemMemorySeparatorSection::Refresh() {
  // The text doubles as the done flag: once "/" is set it stays, and the lookup is skipped from
  // then on.
  if (!GetText().IsEmpty()) return;
  const CQXMemorySectionGroup* group = CQXMemorySectionGroup::Find(*this);
  if (group != nullptr && group->GetSample().totalSystemMemory != 0) SetText("/");
}

CQXSystemMemoryTotalSection::CQXSystemMemoryTotalSection(int32_t id) : CQXBytesSection(id, true) {
  // Starts empty, which Refresh reads as "no total shown yet".
  SetText(CQXString());
}

void CQXSystemMemoryTotalSection::Refresh() {
  const CQXMemorySectionGroup* group = CQXMemorySectionGroup::Find(*this);
  // A total of 0 leaves the section alone: empty before the first known total, the last total
  // afterwards.
  if (group == nullptr || group->GetSample().totalSystemMemory == 0) return;
  if (GetText().IsEmpty()) SetText("     ");
  SetValue(group->GetSample().totalSystemMemory);
}

CQXSystemMemoryPercentageSection::CQXSystemMemoryPercentageSection(int32_t id) : CQXPercentageSection3(id, true) {
  SetPercentageColors(*this);
}

void CQXSystemMemoryPercentageSection::Refresh() {
  const CQXMemorySectionGroup* group = CQXMemorySectionGroup::Find(*this);
  if (group == nullptr) return;
  const MemoryFigures& sample = group->GetSample();
  // Either figure being 0 means unknown and gives -1, which also keeps a zero total out of the
  // division. 6 GiB used of 16 GiB gives 37.5.
  SetValue(sample.usedSystemMemory != 0 && sample.totalSystemMemory != 0
               ? static_cast<float>(sample.usedSystemMemory) * 100.0f / static_cast<float>(sample.totalSystemMemory)
               : -1.0f);
}

// ---- Process memory ----

CQXUnifiedMemorySection::CQXUnifiedMemorySection(const CQXString& label, int32_t id, const CQXColor& color)
    : CQXTextSection(label + ":", id, color), m_label(label) {}

void CQXUnifiedMemorySection::Refresh() {
  if (m_done) return;
  // Set before the lookup, so the first refresh settles the label whatever it finds. The section
  // must therefore sit under its group, with a sample read, by then.
  m_done = true;
  const CQXMemorySectionGroup* group = CQXMemorySectionGroup::Find(*this);
  // Built from m_label because the current text already ends in a colon: "MEM:" becomes "MEM^:".
  if (group != nullptr && group->GetSample().unified != 0) SetText(m_label + "^:");
}

CQXProcessMemorySection::CQXProcessMemorySection(int32_t id) : CQXBytesSection(id, true) {}

void CQXProcessMemorySection::Refresh() {
  const CQXMemorySectionGroup* group = CQXMemorySectionGroup::Find(*this);
  if (group == nullptr) return;
  const MemoryFigures& sample = group->GetSample();
  SetValue(sample.processMemory);
  // The return for a missing group comes before this point, so the thresholds wait for the first
  // refresh that finds one.
  if (m_thresholdsDone) return;
  SetMemoryThresholds(*this, sample, sample.processMemoryWarningLevel, sample.processMemoryCriticalLevel);
  m_thresholdsDone = true;
}

CQXRSSMemorySection::CQXRSSMemorySection(int32_t id) : CQXBytesSection(id, true) {}

void CQXRSSMemorySection::Refresh() {
  if (const CQXMemorySectionGroup* group = CQXMemorySectionGroup::Find(*this))
    SetValue(group->GetSample().residentSetSize);
}

// ---- GPU memory ----

CQXEstimatedGPUMemorySection::CQXEstimatedGPUMemorySection(const CQXString& label, int32_t id, const CQXColor& color)
    : CQXTextSection(label + ":", id, color), m_label(label) {}

void CQXEstimatedGPUMemorySection::Refresh() {
  if (m_done) return;
  m_done = true;
  const CQXMemorySectionGroup* group = CQXMemorySectionGroup::Find(*this);
  // Decided once, like the unified label; "GPU:" becomes "~GPU:".
  if (group != nullptr && group->GetSample().estimated != 0) SetText(CQXString("~") + m_label + ":");
}

CQXGPUMemorySection::CQXGPUMemorySection(int32_t id) : CQXBytesSection(id, true) {}

void CQXGPUMemorySection::Refresh() {
  const CQXMemorySectionGroup* group = CQXMemorySectionGroup::Find(*this);
  if (group == nullptr) return;
  const MemoryFigures& sample = group->GetSample();
  SetValue(sample.usedGPUMemory);
  if (m_thresholdsDone) return;
  SetMemoryThresholds(*this, sample, sample.gpuMemoryWarningLevel, sample.gpuMemoryCriticalLevel);
  m_thresholdsDone = true;
}

CQXGPUMemoryTotalSectionGroup::CQXGPUMemoryTotalSectionGroup() { SetHidden(true); }

void CQXGPUMemoryTotalSectionGroup::Refresh() {
  if (IsHidden()) {
    const CQXMemorySectionGroup* group = CQXMemorySectionGroup::Find(*this);
    // Unhidden before the base refresh below, so the pass that first sees a total already
    // refreshes the group as a shown one.
    if (group != nullptr && group->GetSample().totalGPUMemory != 0) SetHidden(false);
  }
  SectionGroup::Refresh();
}

CQXGPUMemoryTotalSection::CQXGPUMemoryTotalSection(int32_t id) : CQXBytesSection(id, true) {}

void CQXGPUMemoryTotalSection::Refresh() {
  if (const CQXMemorySectionGroup* group = CQXMemorySectionGroup::Find(*this))
    SetValue(group->GetSample().totalGPUMemory);
}

CQXGPUMemoryPercentageSection::CQXGPUMemoryPercentageSection(int32_t id) : CQXPercentageSection3(id, true) {
  SetPercentageColors(*this);
}

void CQXGPUMemoryPercentageSection::Refresh() {
  const CQXMemorySectionGroup* group = CQXMemorySectionGroup::Find(*this);
  if (group == nullptr) return;
  const MemoryFigures& sample = group->GetSample();
  float value = -1.0f;
  if (sample.usedGPUMemory != 0) {
    uint64_t denominator = sample.totalGPUMemory;
    // Shared GPU memory without a total of its own is measured against system memory: 2 GiB of 16
    // GiB gives 12.5. A separate GPU memory without a total keeps -1, since system memory says
    // nothing about its share.
    if (denominator == 0 && sample.dedicatedGPUMemory == 0) denominator = sample.totalSystemMemory;
    // Without any total there is no share to show (rather than an infinite one).
    if (denominator != 0) value = static_cast<float>(sample.usedGPUMemory) * 100.0f / static_cast<float>(denominator);
  }
  SetValue(value);
}
