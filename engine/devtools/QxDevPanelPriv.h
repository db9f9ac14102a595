#pragma once
// The developer panel's private part and the small rules its source files share.
//
// Threads: the main thread only, like the panel.

#include <cstdint>
#include <memory>
#include <vector>

#include "devtools/QxDevPanel.h"
#include "devtools/QxDevWidget.h"

class CQXAssetTextureBase;
class CQXDevPanelItemView;
class CQXGeoList;
class CQXGeoScene;
class CQXGeoView;

namespace qx::devpanel {

inline constexpr const char* kTag = "CQXDevPanel";

// Widgets On or Neutral get update, draw and input.
inline bool TakesInput(const CQXDevWidget* widget) {
  const CQXDevWidget::State state = widget->GetState();
  return state == CQXDevWidget::On || state == CQXDevWidget::Neutral;
}

// The surface the application draws to; false (and 0 × 0) without one.
bool GetSurfaceSize(int32_t& width, int32_t& height);

}  // namespace qx::devpanel

class CQXDevPanelPriv {
 public:
  CQXDevPanelPriv(CQXSceneManager* manager, CQXApp* application) : sceneManager(manager), app(application) {}

  std::shared_ptr<CQXAssetTextureBase> logoTexture;
  std::vector<std::unique_ptr<CQXDevWidget>> widgets;
  CQXSceneView* mainView = nullptr;
  CQXSceneView* widgetsView = nullptr;
  bool open = false;
  bool defaultWidgetsAdded = false;
  CQXDevWidget* configuringWidget = nullptr;
  bool subPanelOpen = false;
  uint8_t tapCount = 0;
  uint64_t lastTapTime = 0;
  std::vector<CQXDevPanel::KeySequence> keySequences;
  bool swallowNextKeyUp = false;
  bool lastRedrawRequest = false;
  uint64_t animationDuration = CQXDevPanel::kAnimationDurationMs;
  bool trackpadGesture = false;
  float trackpadAnchorX = 0.0f;
  float trackpadAnchorY = 0.0f;
  CQXSceneManager* sceneManager;
  CQXApp* app;

  std::shared_ptr<CQXGeoScene> rootScene;
  std::shared_ptr<CQXGeoView> slidingContainer;
  std::shared_ptr<CQXGeoList> widgetList;
  std::shared_ptr<CQXGeoView> subPanelContainer;
  std::shared_ptr<CQXGeoList> configurationList;
  std::vector<std::shared_ptr<CQXDevPanelItemView>> itemViews;

  void AddSequence(const uint8_t* codes, uint32_t length) {
    CQXDevPanel::KeySequence sequence;
    sequence.keyCodes = codes;
    sequence.length = length;
    keySequences.push_back(sequence);
  }
};
