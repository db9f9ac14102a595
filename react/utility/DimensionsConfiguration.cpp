/*
 * Computes the logical size and the scale that maps it onto the surface. GetDimensions runs the
 * installed strategy at each call and stores no result, so with the default strategy a changed
 * surface size shows in the next read. The constructor installs FitLogicalScreen, so the instance
 * works without a setup call.
 */
#include "utility/DimensionsConfiguration.h"

#include <cstdint>

#include "appcontext/QxAppContext.h"
#include "gpu/QxSurface.h"

namespace qx::react {

namespace {

// The one logical screen JavaScript lays out on, turned upright on a surface that is not wider than
// high.
constexpr float kLogicalLongSide = 1920.0f;
constexpr float kLogicalShortSide = 1080.0f;
constexpr float kLogicalDepth = 0.1f;

DimensionsConfiguration::Dimensions FitLogicalScreen() {
  const CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  // Without a surface the logical screen stands unscaled.
  const int32_t surfaceWidth = surface != nullptr ? surface->GetWidth() : static_cast<int32_t>(kLogicalLongSide);
  const int32_t surfaceHeight = surface != nullptr ? surface->GetHeight() : static_cast<int32_t>(kLogicalShortSide);
  // A square surface counts as upright: 1000 by 1000 gives a logical 1080 by 1920.
  const bool landscape = surfaceWidth > surfaceHeight;
  DimensionsConfiguration::Dimensions dimensions;
  dimensions.sizeX = landscape ? kLogicalLongSide : kLogicalShortSide;
  dimensions.sizeY = landscape ? kLogicalShortSide : kLogicalLongSide;
  dimensions.sizeZ = kLogicalDepth;
  // Each axis is scaled on its own, so proportions can change: a 1280 by 800 surface gives 1280 /
  // 1920 = 0.667 and 800 / 1080 = 0.741, and pixelScale is their mean, 0.704.
  dimensions.scaleX = static_cast<float>(surfaceWidth) / dimensions.sizeX;
  dimensions.scaleY = static_cast<float>(surfaceHeight) / dimensions.sizeY;
  dimensions.scaleZ = 1.0f;
  dimensions.pixelScale = (dimensions.scaleX + dimensions.scaleY) / 2.0f;
  return dimensions;
}

}  // namespace

DimensionsConfiguration::DimensionsConfiguration() { ResetDefaultStrategy(); }

DimensionsConfiguration& DimensionsConfiguration::GetInstance() {
  static DimensionsConfiguration instance;
  return instance;
}

void DimensionsConfiguration::SetStrategy(Strategy strategy) { m_strategy = std::move(strategy); }

void DimensionsConfiguration::ResetDefaultStrategy() { m_strategy = FitLogicalScreen; }

DimensionsConfiguration::Dimensions DimensionsConfiguration::GetDimensions() const {
  return m_strategy ? m_strategy() : Dimensions{};
}

}  // namespace qx::react
