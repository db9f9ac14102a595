#pragma once
// The scrolling view's private part and the helpers its source files share.
//
// Threads: the main thread only, as the view.

#include <array>
#include <cstdint>
#include <memory>
#include <set>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "animation/QxParallelTimelineGroup.h"
#include "gpu/QxAABB.h"
#include "view/scroll/QxMagnetScrollController.h"
#include "view/scroll/QxPagingStrategy.h"
#include "view/scroll/QxScrollingView.h"
#include "view/timeline/QxStartDetectingTimelineGroup.h"

class CQXPerspectiveCameraSceneNode;

struct CQXScrollingView::Priv {
  uint32_t revealDuration = 300;
  std::array<std::unique_ptr<PagingStrategy>, 2> paging;
  bool dragging = false;
  bool needsVisibilityRefresh = false;
  bool needsMagnetRefresh = false;
  glm::vec3 downScene{0.0f};
  glm::vec2 downScreen{0.0f};
  glm::vec3 previousSize{0.0f};
  bool pointerDown = false;
  std::array<float, 2> trackpadThreshold{0.3f, 0.3f};
  std::array<bool, 2> scrollEnabled{true, true};
  std::array<int32_t, 2> overpullRule{OverpullIfOverflowing, OverpullIfOverflowing};
  std::array<float, 2> overpull{0.0f, 0.0f};
  std::array<bool, 2> overflowing{false, false};
  std::array<int32_t, 2> layoutMode{FitContentIfOverflowing, FitContentIfOverflowing};
  glm::vec3 measuredContentSize{0.0f};
  CQXAABB contentBounds;
  std::array<CQXPerspectiveCameraSceneNode*, 4> cameras{};
  CQXSceneNode* cameraRoot = nullptr;
  std::array<int32_t, 2> carouselMode{CarouselNever, CarouselNever};
  std::array<bool, 2> carouselActive{false, false};
  std::array<int32_t, 2> revealAlignment{0, 0};
  std::array<std::unique_ptr<CQXMagnetScrollController>, 2> controllers;
  std::array<int32_t, 2> magnetKind{Magnets::None, Magnets::None};
  // Per axis (begin, end); a centre offset stands in the begin slot.
  std::array<std::array<float, 2>, 2> magnetOffsets{};
  std::set<CQXSceneNode*> visibleChildren;
  // The children's groups go after the wrappers that hold them.
  std::array<std::unique_ptr<CQXParallelTimelineGroup>, 2> cascadeChildren;
  std::array<std::unique_ptr<StartDetectingTimelineGroup>, 2> cascadeWrappers;
  int32_t cascadeDelay = 50;
  std::array<int32_t, 2> lastRevealedAlignment{0, 0};
  std::shared_ptr<CQXSceneNodeProxy> lastRevealedChild;
  std::array<bool, 2> scrolling{false, false};

  // The axis animation is a reveal's, which a later reveal retargets instead of restarting.
  std::array<bool, 2> revealAnimating{false, false};
  // The camera a pick goes through while the view tries its cameras in turn.
  CQXSceneNode* pickCamera = nullptr;
  // Set while the view's own measure or arrange runs: no nested layout request then.
  bool inLayoutPass = false;
};

namespace QxScrollingViewDetail {
constexpr const char* kTag = "CQXScrollingView";

// A node's box on the x and y axes, in its parent's space.
struct Box {
  glm::vec2 min{0.0f};
  glm::vec2 max{0.0f};
  float Length(int axis) const { return max[axis] - min[axis]; }
};
// Through the node's local matrix: its bounding box when that has an extent, else its size.
Box BoxInParent(CQXSceneNode& node);
}  // namespace QxScrollingViewDetail
