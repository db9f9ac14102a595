#pragma once
// The controller of every React view's common props ("RCTView"'s): colours, borders, opacity,
// visibility, focusability, transform, test identifier, native id, z-index and the flexbox layout
// props, applied to the shadow node's engine counterpart (any CQXSceneNode; focus needs a
// CQXSceneView, background, border, corner radius and overflow a CQXDecoratedView). It also turns
// the counterpart's focus signals into the direct events "onFocus", "onBlur",
// "onFocusInDescendants" and "onBlurInDescendants" where the node registered them.
//
// Unknown props and values that do not convert are dropped without a log.
//
// Threads: main thread only.

#include <memory>

#include "controllers/ShadowController.h"
#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "nodes/ReactComponent.h"
#include "props/PropEnums.h"

class CQXMaterial;
class CQXSceneNode;

namespace qx::react {

// The direct events a view node may register; null where the node kind has none.
struct ViewDirectEvents {
  ReactComponent::EventBase<0u>* onLayout = nullptr;
  ReactComponent::EventBase<0u>* onTimelinesLoaded = nullptr;
  ReactComponent::EventBase<0u>* onFocus = nullptr;
  ReactComponent::EventBase<0u>* onBlur = nullptr;
  ReactComponent::EventBase<0u>* onFocusInDescendants = nullptr;
  ReactComponent::EventBase<0u>* onBlurInDescendants = nullptr;
};

class ViewController : public ShadowController<CQXSceneNode, ViewDirectEvents> {
 public:
  // The values the owning node reads back.
  struct ViewProps {
    ViewPropTypes::PointerEvents pointerEvents;
    bool focusable = false;
    ViewStylePropTypes::BackfaceVisibility backfaceVisibility;
    CQXColor backgroundColor{0, 0, 0, 0};
    float borderRadius = 0;
    float borderWidth = 0;
    float opacity = 0;
    int zIndex = 0;
    std::shared_ptr<CQXMaterial> rememberedMaterial;
  };

  ViewController();
  ~ViewController() override;

  // Applies the props through the controller's decorator map; then repaints the background when
  // its colour or the rounded state changed.
  void ApplyProps(const qx::dyn::Value& props);
  const ViewProps& GetViewProps() const { return m_viewProps; }
  const CQXString& GetNativeId() const { return m_nativeId; }

  void OnCounterpartSet(CQXSceneNode& counterpart) override;
  void OnCounterpartCleared(CQXSceneNode& counterpart) override;

  // The decorator map's fallback: does nothing.
  void IgnoreProp(const CQXString& name, const qx::dyn::Value& value);

 private:
  CQXString m_nativeId;
  ViewProps m_viewProps;
};

}  // namespace qx::react
