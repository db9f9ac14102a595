#pragma once
// The slider's shadow nodes. "RCTSlider" (ShadowSlider) owns a CQXScrollBarView built from the
// composition "Slider_Slider" and stretched over the layout box by scaling (its own size stays
// the template's); its flexbox node measures the offered size where it is exact, the template's
// size where the axis is open, and the smaller of the two at most. "QxScrollBarView"
// (ShadowSliderRef) binds by its "name" to a scroll bar of a composition loaded above it; a layer
// of that name of another class is logged by the lookup and leaves it unbound.
//
// Both hand their props to a SliderController, which raises "onValueChange" and
// "onSlidingComplete"; every props object also reaches the node's view controller.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "controllers/SliderController.h"
#include "dynamic/QxDynValue.h"
#include "shadow/ShadowView.h"
#include "shadow/ShadowViewRef.h"
#include "view/indicator/QxScrollBarView.h"

class CQXSceneManager;
class CQXSceneNode;
class CQXSceneView;

namespace qx::react {

class ShadowSlider : public ShadowView {
  QX_RTTI_CLASS(ShadowSlider, QX_RTTI_INSTANTIABLE, ShadowView)

 public:
  ShadowSlider();
  ~ShadowSlider() override;

  qx::dyn::Value GetDefaultProps() override;
  std::string GetName() override;
  qx::dyn::Value GetNativeProps() override;
  CQXScrollBarView* GetCounterpart() const override;
  CQXScrollBarView* GetCounterpart() override;
  void ApplyProps(qx::dyn::Value props) override;
  CQXTypedObject GetRuntimeTypePair() override;
  std::unique_ptr<CQXSceneNode> CreateCounterpart(CQXSceneManager* sceneManager) override;
  // Places and scales the bar on the rounded layout box and reports "onLayout" when it changed; no
  // z-ordering, transform or layout animation.
  void OnLayoutApplied() override;
  bool OnInitialized() override;

  SliderController& GetSliderController() { return m_sliderController; }

 private:
  SliderController m_sliderController;
  EventBase<0u> m_slidingCompleteEvent;
  EventBase<0u> m_valueChangeEvent;
};

class ShadowSliderRef : public ShadowViewRef {
  QX_RTTI_CLASS(ShadowSliderRef, QX_RTTI_INSTANTIABLE, ShadowViewRef)

 public:
  ShadowSliderRef();
  ~ShadowSliderRef() override;

  std::string GetName() override;
  qx::dyn::Value GetNativeProps() override;
  CQXScrollBarView* GetCounterpart() const override;
  CQXScrollBarView* GetCounterpart() override;
  CQXTypedObject GetRuntimeTypePair() override;
  CQXSceneNode* FindNode(CQXSceneView* parentView) override;
  void ApplyKindProps(qx::dyn::Value props) override;
  void OnKindCounterpartSet() override;
  void OnKindCounterpartCleared() override;

  SliderController& GetSliderController() { return m_sliderController; }

 private:
  SliderController m_sliderController;
  EventBase<0u> m_slidingCompleteEvent;
  EventBase<0u> m_valueChangeEvent;
};

}  // namespace qx::react
