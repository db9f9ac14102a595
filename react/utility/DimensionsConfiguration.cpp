#include "utility/DimensionsConfiguration.h"

namespace qx::react {

DimensionsConfiguration::DimensionsConfiguration() { ResetDefaultStrategy(); }

DimensionsConfiguration& DimensionsConfiguration::GetInstance() {
  static DimensionsConfiguration instance;
  return instance;
}

void DimensionsConfiguration::SetStrategy(Strategy strategy) { m_strategy = std::move(strategy); }

void DimensionsConfiguration::ResetDefaultStrategy() {
  // SKELETON: the default strategy (one logical screen fitted onto the current surface).
  m_strategy = [] { return Dimensions{}; };
}

DimensionsConfiguration::Dimensions DimensionsConfiguration::GetDimensions() const {
  return m_strategy ? m_strategy() : Dimensions{};
}

}  // namespace qx::react
