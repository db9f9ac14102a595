// The blur and tint effects of composition layers.

#include "composition/QxAELayerUtilities.h"

namespace CQXAEFilterUtilities {

SupportedEffects FindSupportedEffects(const aefilter::AELayer& /*layer*/) { return SupportedEffects(); }

void ApplyEffects(const aefilter::AEComposition& /*composition*/, const aefilter::AELayer& /*layer*/,
                  CQXSceneNode* /*node*/, const SourceList& /*sources*/) {}

}  // namespace CQXAEFilterUtilities
