/*
 * Offers a list of clock speeds plus a fixed-step switch and writes the choice to the framework
 * clock. A picked item updates the speed index or the fixed-step flag, Apply pushes both to the
 * clock, and the panel is asked to configure the widget again. The speed table runs from fastest
 * to slowest while the item list runs the other way, so code that crosses between them mirrors the
 * index.
 */
#include "devtools/widgets/QxTimeWidget.h"

#include "devtools/QxDevPanel.h"
#include "signal/time/QxTime.h"

namespace {

constexpr int32_t kRealTimeIndex = 3;
constexpr int32_t kSpeedCount = 7;
// The fixed-step item comes right after the seven speeds, which take items 0 to 6.
constexpr uint32_t kFixedTimeItem = 7;
constexpr uint64_t kFixedTimeStepUs = 16000;
// Indexed by the speed index: from 15 times faster to 15 times slower.
constexpr float kDilationFactors[kSpeedCount] = {15.0f, 5.0f, 2.0f, 1.0f, 0.5f, 0.2f, 1.0f / 15.0f};

struct SpeedItem {
  const char* title;
  const char* description;
};

// In item order, which is slowest first: item i stands for speed index 6 - i.
constexpr SpeedItem kSpeedItems[kSpeedCount] = {
    {"Slowest", "Update time in the app 15x slower"}, {"Slower", "Update time in the app 5x slower"},
    {"Slow", "Update time in the app 2x slower"},     {"Real Time", "Update time in the app at normal speed"},
    {"Fast", "Update time in the app 2x faster"},     {"Faster", "Update time in the app 5x faster"},
    {"Fastest", "Update time in the app 15x faster"},
};

const char kActiveMarker[] = " [ACTIVE]";

}  // namespace

QX_RTTI_REGISTER(CQXTimeWidget);

CQXTimeWidget::CQXTimeWidget() : CQXDevWidget(CQXString("Time Dilation"), CQXString("Run the app in slow-motion.")) {
  SetState(Off);
  SetConfigurable(true);
}

CQXTimeWidget::~CQXTimeWidget() = default;

void CQXTimeWidget::OnClicked() {
  if (GetState() == On) {
    SetState(Off);
    CQXTime& clock = QxGetFrameworkTime();
    clock.SetTimeDilation(1.0f);
    clock.ClearFixedTimeStep();
    m_speedIndex = kRealTimeIndex;
  } else {
    // Switching on leaves the clock alone; its speed changes once an item is picked.
    SetState(On);
  }
}

// The clock is the source of this flag, so a fixed step set or cleared elsewhere shows up here.
void CQXTimeWidget::RefreshState() { m_fixedTime = QxGetFrameworkTime().HasFixedTimeStep(); }

std::vector<CQXDevWidget::ConfigurationItem> CQXTimeWidget::GetConfigurationItems() {
  const int32_t marked = GetState() == On ? m_speedIndex : kRealTimeIndex;
  std::vector<ConfigurationItem> items;
  items.reserve(kSpeedCount + 1);
  for (int32_t item = 0; item < kSpeedCount; ++item) {
    ConfigurationItem entry{CQXString(kSpeedItems[item].title), CQXString(kSpeedItems[item].description)};
    // Mirrors the item into a speed index: item 0, "Slowest", gives 7 - 1 - 0 = 6, whose factor is
    // 1/15.
    if (kSpeedCount - 1 - item == marked) {
      entry.title.Append(kActiveMarker);
    }
    items.push_back(std::move(entry));
  }
  ConfigurationItem fixed{CQXString("Fixed Time"), CQXString("Run with static 16ms time deltas")};
  if (m_fixedTime) {
    fixed.title.Append(kActiveMarker);
  }
  items.push_back(std::move(fixed));
  return items;
}

void CQXTimeWidget::OnConfigurationItemClicked(uint32_t index) {
  if (GetState() == Off) {
    SetState(On);
  }
  if (index < static_cast<uint32_t>(kSpeedCount)) {
    m_speedIndex = kSpeedCount - 1 - static_cast<int32_t>(index);
  } else if (index == kFixedTimeItem) {
    m_fixedTime = !m_fixedTime;
  }
  Apply();
  // The marker is part of the item titles, so a list built before this click still marks the old
  // choice.
  if (CQXDevPanel* panel = GetPanel()) {
    panel->ConfigureWidget(this);
  }
}

void CQXTimeWidget::Apply() {
  CQXTime& clock = QxGetFrameworkTime();
  // Step mode and speed factor are both written on each call, so toggling fixed time keeps the
  // chosen speed.
  if (m_fixedTime) {
    clock.SetFixedTimeStep(kFixedTimeStepUs);
  } else {
    clock.ClearFixedTimeStep();
  }
  const bool known = m_speedIndex >= 0 && m_speedIndex < kSpeedCount;
  clock.SetTimeDilation(known ? kDilationFactors[m_speedIndex] : 1.0f);
}
