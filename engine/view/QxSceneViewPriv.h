#pragma once
// The scene view's private part and the helpers its source files share.
//
// Threads: the main thread only, as the view.

#include <cstdint>
#include <map>
#include <memory>

#include <glm/vec3.hpp>

#include "animation/QxAbstractTimeline.h"
#include "animation/QxParallelTimelineGroup.h"
#include "foundation/string/QxString.h"
#include "view/QxSceneView.h"

struct CQXSceneView::Priv {
  // An anchor holds its node weakly: application code may move or destroy a child the view
  // still lists.
  struct AnchorRecord {
    std::shared_ptr<CQXSceneNodeProxy> node;
    glm::vec3 baseScale{1.0f};
  };

  // Ascending type; records of one type in insertion order.
  std::multimap<int32_t, AnchorRecord> anchors;
  std::map<CQXString, std::unique_ptr<CQXAbstractTimeline>> ownTimelines;
  std::map<CQXString, std::unique_ptr<CQXParallelTimelineGroup>> recursiveGroups;
};

namespace QxSceneViewDetail {
constexpr const char* kTag = "CQXSceneView";

// node as a scene view: its kind bits say so and its class is one; else null.
CQXSceneView* AsView(CQXSceneNode* node);
// The view behind a focus handle, or null when it is empty, gone or no view.
CQXSceneView* ViewOf(const std::shared_ptr<CQXSceneNodeProxy>& handle);
}  // namespace QxSceneViewDetail
