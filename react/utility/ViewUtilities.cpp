#include "utility/ViewUtilities.h"

namespace qx::react::ViewUtilities {

// SKELETON
void SetBackgroundColor(CQXSceneNode& /*node*/, const CQXColor& /*colour*/) {}
void SetFillLayoutConfig(CQXSceneNode& /*node*/) {}

}  // namespace qx::react::ViewUtilities
