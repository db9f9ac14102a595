#pragma once
// The slider's shadow node, "RCTSlider": its counterpart is a CQXScrollBarView built from the
// composition "Slider_Slider" and stretched over the layout box by scaling (its own size stays
// the template's). Its props go to a SliderController, which raises "onValueChange" and
// "onSlidingComplete"; every props object also reaches the view controller.
//
// The flexbox node measures the slider as the offered size where it is exact, the template's size
// where the axis is open, and the smaller of the two at most.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "controllers/SliderController.h"
#include "dynamic/QxDynValue.h"
#include "view/indicator/QxScrollBarView.h"
#include "views/ShadowView.h"

class CQXSceneManager;
class CQXSceneNode;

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

}  // namespace qx::react
