#pragma once
// The controller of every React view's common props ("RCTView"'s): colours, borders, opacity,
// visibility, focusability, transform, test identifier, native id, z-index and the flexbox layout
// props, applied to the shadow node's engine counterpart (any CQXSceneNode; focus needs a
// CQXSceneView, background, border, corner radius and overflow a CQXDecoratedView). It also turns
// the counterpart's focus signals into the direct events "onFocus", "onBlur",
// "onFocusInDescendants" and "onBlurInDescendants" where the node registered them.
//
// Unknown props and values that do not convert are dropped without a log. Null, which JavaScript
// sends for a style key that went away, gives every prop back the value the view had before any
// prop reached it: what the counterpart held when it was handed over (visibility, border colour,
// overflow, focusability, pivot, rotation and scale, no test id) or the record's and the fresh
// flexbox node's starting values. "borderRadius" null takes the rounding away (radius 0).
//
// A view whose counterpart stands in a slot of a list (a scroll view's item) is placed relative to
// that slot: its layout position is the list's business, only the transform moves it.
//
// Threads: main thread only.

#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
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

class CQXDecoratedView;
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

  // Whether the counterpart's origin is the top-left of a list's slot rather than its layout
  // position (the scroll content sets it on its items).
  void SetPlacedInSlot(bool placedInSlot) { m_placedInSlot = placedInSlot; }
  bool IsPlacedInSlot() const { return m_placedInSlot; }
  // Gives the counterpart the pivot, rotation and scale of transform for a layout box of
  // layoutSize, and answers where the counterpart goes when the box's top-left is at origin:
  // moved by the translation and the pivot (the engine places a node by its pivot).
  glm::vec3 ApplyTransform(const Transform& transform, const glm::vec3& origin, const glm::vec2& layoutSize);

  // The decorator map's fallback: does nothing.
  void IgnoreProp(const CQXString& name, const qx::dyn::Value& value);

 private:
  // What the counterpart held when it was handed over, before any prop: where null goes back to.
  struct Pristine {
    bool visible = true;
    bool focusable = false;
    glm::vec3 pivot{0.0f};
    glm::vec3 rotation{0.0f};
    glm::vec3 scale{1.0f};
    CQXColor borderColor{0, 0, 0, 0};
    int32_t overflowVisible = 1;
    bool clipping = false;
    bool hasTestId = false;
    CQXString testId;
  };

  void SetBackfaceVisibility(Nullable<ViewStylePropTypes::BackfaceVisibility> visibility);
  void SetBackgroundColor(Nullable<CQXColor> colour);
  void SetBorderWidth(Nullable<float> width);
  void SetBorderColor(Nullable<CQXColor> colour);
  void SetBorderRadius(Nullable<float> radius);
  void SetFocusable(Nullable<bool> focusable);
  void SetNativeId(Nullable<CQXString> nativeId);
  void SetOverflow(Nullable<EQXFlexOverflow> overflow);
  void SetPointerEvents(Nullable<ViewPropTypes::PointerEvents> pointerEvents);
  void SetOpacity(Nullable<float> opacity);
  void SetTransform(Nullable<Transform> transform);
  void SetTestId(Nullable<CQXString> testId);
  void SetVisible(Nullable<bool> visible);
  void SetZIndex(Nullable<int> zIndex);

  bool IsRounded() const;
  // Paints the counterpart's background: a decorated view draws it rounded itself; otherwise a
  // plain one-colour mesh does.
  void ApplyBackground(const CQXColor& colour);
  // Sends the direct event with an empty object, when the owner registered it.
  void Raise(ReactComponent::EventBase<0u>* ViewDirectEvents::* event) const;

  CQXString m_nativeId;
  ViewProps m_viewProps;
  Pristine m_pristine;
  // The counterpart as a decorated view, or null when it is none (or there is none): found once
  // when it is handed over, not at every prop.
  CQXDecoratedView* m_decorated = nullptr;
  bool m_placedInSlot = false;
};

}  // namespace qx::react
