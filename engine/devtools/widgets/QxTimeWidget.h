#pragma once
// "Time Dilation": runs the application's engine clock slower or faster, or in fixed 16 ms steps,
// chosen in the configuration sub-panel; a click on the row restores real time.
//
// Threads: the main thread only.

#include <cstdint>
#include <vector>

#include "devtools/QxDevWidget.h"

class CQXTimeWidget : public CQXDevWidget {
  QX_RTTI_SCRIPTABLE_CLASS(CQXTimeWidget, QX_RTTI_INSTANTIABLE, CQXDevWidget)

 public:
  CQXTimeWidget();
  ~CQXTimeWidget() override;

  void OnClicked() override;
  void RefreshState() override;
  void OnConfigurationItemClicked(uint32_t index) override;
  std::vector<ConfigurationItem> GetConfigurationItems() override;

  // 0 (fastest) to 6 (slowest); 3 is real time.
  int32_t GetSpeedIndex() const { return m_speedIndex; }
  bool IsFixedTime() const { return m_fixedTime; }

 private:
  void Apply();

  int32_t m_speedIndex = 3;
  bool m_fixedTime = false;
};
