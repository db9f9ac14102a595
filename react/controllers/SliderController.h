#pragma once
// The controller of the React slider ("RCTSlider" and the bound "QxScrollBarView"): it maps the
// slider's value range onto a CQXScrollBarView's position (0 to 1), tints and pictures the bar's
// named parts and raises "onValueChange" and "onSlidingComplete" from the bar's listener calls.
//
// The bar's parts, looked up when it is attached: "Min-Track-Image", "Max-Track-Image" and
// "Thumb-Image" (CQXImageViews) and their partners "Min-Track-Solid", "Max-Track-Solid" and
// "Thumb-Solid" (any node, filled with the tints). A missing part is warned about under
// "SliderController"; the props that need it then only store their values. A track image becomes
// a one-pixel-wide texture of one of its columns (first, last or middle), stretched by its node.
//
// Images load through one asset loader shared by every slider. A load still running when the
// controller goes delivers to nobody; the controller also leaves the bar's listeners when it goes
// while attached.
//
// Without an attached bar, props only store their values (and the range is settled); nothing is
// raised.
//
// Threads: main thread only (props, the bar's listener calls and load completions).

#include <memory>

#include "component/ReactComponent.h"
#include "controllers/ShadowController.h"
#include "dynamic/QxDynValue.h"
#include "foundation/value/QxColor.h"
#include "props/DecoratorMap.h"
#include "props/UriSourcePropType.h"
#include "view/indicator/QxScrollBarView.h"

class CQXAssetTexture;
class CQXAssetTextureBase;
class CQXImageView;
class CQXSceneNode;
class CQXSceneNodeProxy;

namespace qx::react {

class AssetLoader;

struct SliderDirectEvents {
  ReactComponent::EventBase<0u>* onSlidingComplete = nullptr;
  ReactComponent::EventBase<0u>* onValueChange = nullptr;
};

class SliderController : public ShadowController<CQXScrollBarView, SliderDirectEvents>,
                         public CQXScrollBarView::Listener {
 public:
  SliderController();
  ~SliderController() override;

  static void SetupDecoratorMap(DecoratorMap<SliderController>& map);
  // The loader every slider's images go through.
  static AssetLoader& GetAssetLoader();

  // Stores the props, settles range and value, moves the bar and raises "onValueChange" when the
  // slider's value changed.
  void ApplyProps(const qx::dyn::Value& props);

  void OnCounterpartSet(CQXScrollBarView& bar) override;
  void OnCounterpartCleared(CQXScrollBarView& bar) override;

  // CQXScrollBarView::Listener
  void OnValueChanged(CQXScrollBarView* bar, float position) override;
  void OnChangeStarted(CQXScrollBarView* bar) override;
  void OnChangeEnded(CQXScrollBarView* bar) override;

  bool IsDisabled() const { return m_disabled; }
  float GetMinimumValue() const { return m_minimumValue; }
  float GetMaximumValue() const { return m_maximumValue; }
  float GetStep() const { return m_step; }
  float GetValue() const { return m_value; }

  // A 1 × height texture of the column of the source's bitmap; null (warned) for a source
  // without a texture, width or height.
  static std::shared_ptr<CQXAssetTexture> MakeTrackTexture(const std::shared_ptr<CQXAssetTexture>& source,
                                                           int32_t column);

 private:
  enum class ImageSlot { MaximumTrack, MinimumTrack, Track, Thumb };

  void SetDisabled(bool disabled);
  void SetMaximumTrackImage(ImageSource source);
  void SetMaximumTrackTintColor(CQXColor colour);
  void SetMaximumValue(float value);
  void SetMinimumTrackImage(ImageSource source);
  void SetMinimumTrackTintColor(CQXColor colour);
  void SetMinimumValue(float value);
  void SetStep(float step);
  void SetThumbImage(ImageSource source);
  void SetThumbTintColor(CQXColor colour);
  void SetTrackImage(ImageSource source);
  void SetValue(float value);

  // The slider value the bar's position stands for, the step applied.
  float ValueFromBar() const;
  // Puts the bar's thumb where the value lies in the range.
  void MoveBarTo(float value);
  void Raise(ReactComponent::EventBase<0u>* SliderDirectEvents::* event, float value) const;
  void Tint(CQXSceneNode* solid, CQXImageView* image, const CQXColor& colour);
  void LoadImage(const ImageSource& source, ImageSlot slot);
  void OnImageLoaded(ImageSlot slot, const std::shared_ptr<CQXAssetTexture>& texture);
  // Shows the texture in the image node and hides its solid partner.
  static void ShowImage(CQXImageView* image, CQXSceneNode* solid, const std::shared_ptr<CQXAssetTextureBase>& texture);

  CQXImageView* m_minimumTrackImageNode = nullptr;
  CQXImageView* m_maximumTrackImageNode = nullptr;
  CQXImageView* m_thumbImageNode = nullptr;
  CQXSceneNode* m_minimumTrackSolidNode = nullptr;
  CQXSceneNode* m_maximumTrackSolidNode = nullptr;
  CQXSceneNode* m_thumbSolidNode = nullptr;
  bool m_disabled = false;
  ImageSource m_maximumTrackImage{UriSourcePropType()};
  CQXColor m_maximumTrackTint{0, 0, 0, 0};
  float m_maximumValue = 1.0f;
  ImageSource m_minimumTrackImage{UriSourcePropType()};
  CQXColor m_minimumTrackTint{0, 0, 0, 0};
  float m_minimumValue = 0.0f;
  float m_step = 0.0f;
  ImageSource m_thumbImage{UriSourcePropType()};
  CQXColor m_thumbTint{0, 0, 0, 0};
  ImageSource m_trackImage{UriSourcePropType()};
  float m_value = 0.0f;
  // The attached bar's weak handle: the bar may go before the controller does.
  std::shared_ptr<CQXSceneNodeProxy> m_barProxy;
  // Load completions hold it weakly and deliver only while the controller lives.
  std::shared_ptr<SliderController*> m_alive;
};

}  // namespace qx::react
