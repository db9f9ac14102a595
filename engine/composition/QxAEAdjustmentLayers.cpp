// The rendering set-up of a composition's adjustment layers.

#include "composition/QxAELayerUtilities.h"

namespace CQXAEFilterUtilities {

void SetUpAdjustmentLayers(const NodeList& /*nodes*/, CQXPerspectiveCameraSceneNode* /*referenceCamera*/) {}

}  // namespace CQXAEFilterUtilities
