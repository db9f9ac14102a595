/*
 * Copies load parameters through a base pointer without slicing off subclass values.
 */
#include "asset/core/QxAssetLoadParams.h"

std::unique_ptr<CQXAssetLoadParams> CQXAssetLoadParams::Clone() const { return std::make_unique<CQXAssetLoadParams>(); }

std::unique_ptr<CQXAssetLoadParams> CQXShaderObjectAssetLoadParams::Clone() const {
  return std::make_unique<CQXShaderObjectAssetLoadParams>(*this);
}

std::unique_ptr<CQXAssetLoadParams> CQXImageAssetLoadParams::Clone() const {
  // Copies the destination bitmap's pointer, not its pixels: both objects name one bitmap.
  return std::make_unique<CQXImageAssetLoadParams>(*this);
}
