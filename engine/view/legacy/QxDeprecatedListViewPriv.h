/*
 * Holds the state the list view keeps between calls, from layout and wrapping to dragging,
 * scrolling and focus. The item streamer and the scroll controller are created along with it,
 * while the layout and the two timeline groups start out null.
 */
#pragma once
// The older list view's private part, shared by its source files.
//
// Threads: the main thread only, as the view.

#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>

#include "animation/QxParallelTimelineGroup.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "view/legacy/QxDeprecatedListLayout.h"
#include "view/legacy/QxDeprecatedListView.h"
#include "view/legacy/QxDeprecatedStreamer.h"
#include "view/scroll/QxScrollController.h"

namespace qx::deprecated {

// Members are destroyed from the last one up, so items still in streamer then stream out after
// controller and both groups are gone, but before layout goes.
struct CQXListView::Priv {
  int32_t orientation = Vertical;
  float contentLength = 0.0f;
  bool wrapRequested = false;
  bool wrapAllowed = false;
  bool inputEnabled = true;
  float overpullBefore = 0.0f;
  float overpullAfter = 0.0f;
  CQXSceneNode* listRoot = nullptr;
  glm::vec3 listRootOffset{0.0f};
  glm::vec3 listRootHome{0.0f};
  bool dragging = false;
  float pressCoordinate = 0.0f;
  uint64_t pressTime = 0;
  float lastCoordinate = 0.0f;
  int32_t wheelStep = 50;
  int32_t dragThreshold = 15;
  uint32_t focusScrollDuration = 300;
  bool pressed = false;
  float scrollbarScale = 1.0f;
  glm::vec3 trackStart{0.0f};
  glm::vec3 trackEnd{0.0f};
  CQXSceneNode* scrollbar = nullptr;
  std::unique_ptr<CQXListLayout> layout;
  // Both listeners are plain pointers that this struct does not delete.
  ListOutOfRangeListener* outOfRangeListener = nullptr;
  ListListener* listListener = nullptr;
  std::unique_ptr<CQXStreamer> streamer = std::make_unique<CQXStreamer>();
  std::unique_ptr<CQXScrollController> controller = std::make_unique<CQXScrollController>();
  std::unique_ptr<CQXParallelTimelineGroup> inGroup;
  std::unique_ptr<CQXParallelTimelineGroup> outGroup;
  bool visibilityTest = true;
  bool streamingRefreshPending = false;
  std::shared_ptr<CQXAssetViewTemplate> itemTemplate;
  // Written by the spatial part of FindFocusWithin and reset when focus enters from outside the
  // list.
  int32_t wrapMemo = WrapNone;
};

}  // namespace qx::deprecated
