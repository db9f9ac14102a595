#pragma once
// The controller of every React view's common props ("RCTView"'s): colours, borders, opacity,
// visibility, focusability, transform, test identifier, native id, z-index and the flexbox layout
// props, applied to the shadow node's engine counterpart (any CQXSceneNode; focus needs a
// CQXSceneView, background, border, corner radius and overflow a CQXDecoratedView). It also turns
// the counterpart's focus signals into the direct events "onFocus", "onBlur",
// "onFocusInDescendants" and "onBlurInDescendants" where the node registered them.
//
// Unknown props and values that do not convert are dropped without a log. "borderRadius" null
// takes the rounding away (radius 0).
//
// Threads: main thread only.

#include <memory>

#include "component/ReactComponent.h"
#include "controllers/ShadowController.h"
#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "props/DecoratorMap.h"
#include "props/PropEnums.h"
#include "props/PropValueTypes.h"
#include "props/Transform.h"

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

  // The yoga node is a shared placeholder, part of no layout tree, until the owner hands over its
  // own; layout props written before that are lost.
  ViewController();
  ~ViewController() override;

  static void SetupDecoratorMap(DecoratorMap<ViewController>& map);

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
  void SetBackfaceVisibility(ViewStylePropTypes::BackfaceVisibility visibility);
  void SetBackgroundColor(Nullable<CQXColor> colour);
  void SetBorderWidth(Nullable<float> width);
  void SetBorderColor(CQXColor colour);
  void SetBorderRadius(Nullable<float> radius);
  void SetFocusable(bool focusable);
  void SetNativeId(CQXString nativeId);
  void SetOverflow(EQXFlexOverflow overflow);
  void SetPointerEvents(ViewPropTypes::PointerEvents pointerEvents);
  void SetOpacity(Nullable<float> opacity);
  void SetTransform(Transform transform);
  void SetTestId(CQXString testId);
  void SetVisible(bool visible);
  void SetZIndex(Nullable<int> zIndex);

  bool IsRounded() const;
  // Paints the counterpart's background: a decorated view draws it rounded itself; otherwise a
  // plain one-colour mesh does.
  void ApplyBackground(const CQXColor& colour);
  // Sends the direct event with an empty object, when the owner registered it.
  void Raise(ReactComponent::EventBase<0u>* ViewDirectEvents::* event) const;

  CQXString m_nativeId;
  ViewProps m_viewProps;
};

}  // namespace qx::react
