/*
 * Copies shader-object load parameters, both fields, through the implicit copy constructor.
 */
#include "asset/QxAssetLoadParams.h"

std::unique_ptr<CQXShaderObjectAssetLoadParams> CQXShaderObjectAssetLoadParams::Clone() const {
  return std::make_unique<CQXShaderObjectAssetLoadParams>(*this);
}
