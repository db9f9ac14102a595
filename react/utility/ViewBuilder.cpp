#include "utility/ViewBuilder.h"

#include "view/QxSceneView.h"

namespace qx::react::ViewBuilder {

// SKELETON
std::unique_ptr<CQXSceneView> Create(CQXSceneManager* /*sceneManager*/, const CQXString& /*className*/,
                                     const std::function<void(CQXSceneView*)>& /*callback*/) {
  return nullptr;
}

std::unique_ptr<CQXSceneView> CreateReactRootScene(CQXSceneManager* /*sceneManager*/) { return nullptr; }

}  // namespace qx::react::ViewBuilder
