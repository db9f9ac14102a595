#pragma once
// The controller of the React image components ("RCTImageView" and the bound "QxImageView"): it
// loads the "source" into the counterpart CQXImageView (choosing among several candidate sources
// by the node's laid-out area, again after every layout), maps "resizeMode" onto the view's scale
// and repeat modes, tints the image node's material with "tintColor", and turns the view's loaded
// and failed signals into "onLoad"/"onError" followed by "onLoadEnd". "onLoadStart" is raised when
// a new location is handed to the view; the location the view already shows changes nothing.
//
// The other image style props are only stored: the view controller draws them.
//
// Without a counterpart, props only store their values (nothing is raised).
//
// Threads: main thread only (props, layout and the view's signals).

#include <string>

#include "component/ReactComponent.h"
#include "controllers/ShadowController.h"
#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "props/DecoratorMap.h"
#include "props/PropEnums.h"
#include "props/PropValueTypes.h"
#include "props/UriSourcePropType.h"

class CQXImageView;

namespace qx::react {

// The node's event objects, filled by the image nodes.
struct ImageDirectEvents {
  ReactComponent::EventBase<0u>* onLoad = nullptr;
  ReactComponent::EventBase<0u>* onLoadEnd = nullptr;
  ReactComponent::EventBase<0u>* onLoadStart = nullptr;
  ReactComponent::EventBase<0u>* onError = nullptr;
};

class ImageController : public ShadowController<CQXImageView, ImageDirectEvents> {
 public:
  ImageController();
  ~ImageController() override;

  static void SetupDecoratorMap(DecoratorMap<ImageController>& map);

  void ApplyProps(const qx::dyn::Value& props);

  // Loads the stored source (the best fitting candidate of a list) into the counterpart.
  void SetImageSource();
  // Hands the location to the counterpart, after "onLoadStart", unless it already shows it.
  void ApplyImageUri(const std::string& uri);
  void ApplyTintColor();
  void ApplyResizeMode();

  void OnImageLoaded();
  void OnImageLoadFailed(const CQXString& message);
  void OnCounterpartSet(CQXImageView& view) override;
  void OnCounterpartCleared(CQXImageView& view) override;
  // A list source is chosen again for the new size.
  void OnLayoutApplied() override;

  // The candidate of list that fits area best (see SetImageSource); the first one when none has a
  // usable size. list must not be empty.
  static const UriSourcePropType& ChooseSource(const std::vector<UriSourcePropType>& list, float area);

  const ImageStylePropTypes::ResizeMode& GetResizeMode() const { return m_resizeMode; }
  const Nullable<CQXColor>& GetTintColor() const { return m_tintColor; }
  const ImageSource& GetSource() const { return m_source; }
  const std::string& GetTestId() const { return m_testId; }

 private:
  void SetBorderColor(CQXColor colour) { m_borderColor = colour; }
  void SetBackgroundColor(CQXColor colour) { m_backgroundColor = colour; }
  void SetTintColor(Nullable<CQXColor> colour);
  void SetBackfaceVisibility(ImageStylePropTypes::BackfaceVisibility value) { m_backfaceVisibility = value; }
  void SetOverflow(ImageStylePropTypes::Overflow value) { m_overflow = value; }
  void SetBorderBottomLeftRadius(float value) { m_borderBottomLeftRadius = value; }
  void SetBorderBottomRightRadius(float value) { m_borderBottomRightRadius = value; }
  void SetBorderRadius(float value) { m_borderRadius = value; }
  void SetBorderTopLeftRadius(float value) { m_borderTopLeftRadius = value; }
  void SetBorderTopRightRadius(float value) { m_borderTopRightRadius = value; }
  void SetBorderWidth(float value) { m_borderWidth = value; }
  void SetOpacity(float value) { m_opacity = value; }
  void SetResizeMode(ImageStylePropTypes::ResizeMode mode);
  void SetSource(ImageSource source);
  void SetBlurRadius(float value) { m_blurRadius = value; }
  void SetTestId(std::string testId) { m_testId = std::move(testId); }

  float m_blurRadius = 0.0f;
  std::string m_testId;
  ImageStylePropTypes::BackfaceVisibility m_backfaceVisibility;
  ImageStylePropTypes::Overflow m_overflow;
  CQXColor m_borderColor{0, 0, 0, 0};
  CQXColor m_backgroundColor{0, 0, 0, 0};
  Nullable<CQXColor> m_tintColor;
  float m_borderBottomLeftRadius = 0.0f;
  float m_borderBottomRightRadius = 0.0f;
  float m_borderRadius = 0.0f;
  float m_borderTopLeftRadius = 0.0f;
  float m_borderTopRightRadius = 0.0f;
  float m_borderWidth = 0.0f;
  float m_opacity = 1.0f;
  ImageStylePropTypes::ResizeMode m_resizeMode = ImageStylePropTypes::ResizeMode::FromString("cover");
  ImageSource m_source{UriSourcePropType()};
};

}  // namespace qx::react
