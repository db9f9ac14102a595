/*
 * Stores the image props and pushes source, resize mode and tint into the bound view, then reports
 * the view's loading results as events. A source runs from SetSource through SetImageSource, which
 * picks one location, to ApplyImageUri, which resolves it and starts the load. Mode and tint need
 * an image node, so they are kept in the controller and applied again from OnImageLoaded. Layout
 * can restart the path at SetImageSource, as the choice within a list depends on the node's size.
 */
#include "controllers/ImageController.h"

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "asset/gpu/QxAssetTextureBase.h"
#include "asset/gpu/QxSystemAssets.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxUrl.h"
#include "props/FollyDynamicUtilities.h"
#include "renderer/QxMaterial.h"
#include "scene/node/QxSceneNode.h"
#include "view/image/QxImageView.h"

namespace qx::react {

namespace {

constexpr const char* kImageControllerTag = "ImageController";

struct ImageScaling {
  const char* resizeMode;
  CQXImageView::ScaleMode scale;
  CQXImageView::RepeatMode repeat;
};

// Each row sets both modes, so leaving "repeat" for "cover" also turns the tiling off.
constexpr ImageScaling kImageScalings[] = {
    {"cover", CQXImageView::Fill, CQXImageView::None},        {"contain", CQXImageView::Fit, CQXImageView::None},
    {"stretch", CQXImageView::Stretch, CQXImageView::None},   {"repeat", CQXImageView::ActualSize, CQXImageView::Tile},
    {"center", CQXImageView::ActualSize, CQXImageView::None},
};

}  // namespace

ImageController::ImageController() = default;

ImageController::~ImageController() = default;

void ImageController::SetupDecoratorMap(DecoratorMap<ImageController>& map) {
  map.SetDecorator("borderColor", &ImageController::SetBorderColor);
  map.SetDecorator("backgroundColor", &ImageController::SetBackgroundColor);
  map.SetDecorator("tintColor", &ImageController::SetTintColor);
  map.SetDecorator("backfaceVisibility", &ImageController::SetBackfaceVisibility);
  map.SetDecorator("overflow", &ImageController::SetOverflow);
  map.SetDecorator("borderBottomLeftRadius", &ImageController::SetBorderBottomLeftRadius);
  map.SetDecorator("borderBottomRightRadius", &ImageController::SetBorderBottomRightRadius);
  map.SetDecorator("borderRadius", &ImageController::SetBorderRadius);
  map.SetDecorator("borderTopLeftRadius", &ImageController::SetBorderTopLeftRadius);
  map.SetDecorator("borderTopRightRadius", &ImageController::SetBorderTopRightRadius);
  map.SetDecorator("borderWidth", &ImageController::SetBorderWidth);
  map.SetDecorator("opacity", &ImageController::SetOpacity);
  map.SetDecorator("resizeMode", &ImageController::SetResizeMode);
  map.SetDecorator("source", &ImageController::SetSource);
  map.SetDecorator("blurRadius", &ImageController::SetBlurRadius);
  map.SetDecorator("testId", &ImageController::SetTestId);
}

void ImageController::ApplyProps(const qx::dyn::Value& props) {
  DecoratorMap<ImageController>::Get().Decorate(*this, props);
}

// The value is stored first: if there is no image node yet, OnImageLoaded applies it later.
void ImageController::SetTintColor(Nullable<CQXColor> colour) {
  m_tintColor = std::move(colour);
  ApplyTintColor();
}

void ImageController::SetResizeMode(ImageStylePropTypes::ResizeMode mode) {
  m_resizeMode = mode;
  ApplyResizeMode();
}

void ImageController::SetSource(ImageSource source) {
  m_source = std::move(source);
  SetImageSource();
}

// Scores each candidate by how far its pixel count, width * height * scale squared, is from area
// as a ratio. For an area of 10000, a 50 x 50 source at scale 2 has 10000 pixels and scores 0,
// while a 100 x 50 one at scale 1 scores 0.5, so the first wins. An area of 0 makes every score
// infinite, which never beats the starting value, and the first list entry is returned.
const UriSourcePropType& ImageController::ChooseSource(const std::vector<UriSourcePropType>& list, float area) {
  const UriSourcePropType* chosen = nullptr;
  float best = std::numeric_limits<float>::infinity();
  for (const UriSourcePropType& candidate : list) {
    // Missing or sub-unit dimensions give no meaningful pixel count, so such a candidate is
    // reachable only through the fallback to the front.
    if (candidate.width < 1.0f || candidate.height < 1.0f) continue;
    // A scale of 0 counts as unset; used as it is, it would wipe out the candidate's pixel count.
    const float scale = candidate.scale == 0.0f ? 1.0f : candidate.scale;
    const float score = std::fabs(1.0f - (candidate.width * candidate.height * scale * scale) / area);
    // A NaN score never wins; a tie keeps the earlier candidate.
    if (score < best) {
      best = score;
      chosen = &candidate;
    }
  }
  // A best match with an empty uri also falls back to the first entry, not to the second best. The
  // returned reference points into list and is valid only as long as list is unchanged.
  if (chosen != nullptr && !chosen->uri.empty()) return *chosen;
  return list.front();
}

void ImageController::SetImageSource() {
  // Taken outside the lambda, where __func__ would name the lambda's call operator instead of this
  // method.
  const char* const function = __func__;
  m_source.Visit([this, function](const auto& alternative) {
    using Alternative = std::remove_cvref_t<decltype(alternative)>;
    if constexpr (std::is_same_v<Alternative, UriSourcePropType>) {
      ApplyImageUri(alternative.uri);
    } else if constexpr (std::is_same_v<Alternative, std::vector<UriSourcePropType>>) {
      // ChooseSource reads the front of the list, so an empty one has to stop here; the view keeps
      // its current picture.
      if (alternative.empty()) {
        const unsigned long long tag = GetOwner() != nullptr ? GetOwner()->GetTag() : 0;
        QX_LOG_FROM(function, kImageControllerTag, CQXLogSeverity::Error,
                    "Empty uri source array provided to image with tag %llu.", tag);
        return;
      }
      // A lone candidate needs no scoring, so it loads whatever its size or the layout.
      if (alternative.size() == 1) {
        ApplyImageUri(alternative.front().uri);
        return;
      }
      // Without a yoga node there is no laid-out size: an area of 0 takes the first candidate.
      const glm::vec2 size = GetYogaNode() != nullptr ? GetYogaNode()->GetLayoutSize() : glm::vec2(0.0f);
      ApplyImageUri(ChooseSource(alternative, size.x * size.y).uri);
    }
    // An asset identifier has no location this port can load: it is accepted and ignored.
  });
}

void ImageController::ApplyImageUri(const std::string& uri) {
  CQXImageView* view = GetCounterpart();
  if (view == nullptr) return;
  // Asset-folder and development-machine forms become what the texture loaders open.
  std::string location = uri;
  // Resolving works on a copy, which leaves the stored source in its original form for the next
  // pass.
  ResolveUri(location, &CQXAssetTextureBase::GetClassTypeInfo());
  const CQXUrl url{CQXString(location)};
  // The comparison uses resolved locations. Without it, each layout of a list source would raise
  // "onLoadStart" and load the same picture again.
  if (view->GetImageUrl().ToString(CQXUrl::All, false) == url.ToString(CQXUrl::All, false)) return;
  // Raised before SetImageUrl so that it precedes any loaded or failed signal that call may cause.
  if (ReactComponent::EventBase<0u>* start = GetDirectEvents().onLoadStart) (*start)();
  view->SetImageUrl(url);
}

void ImageController::ApplyTintColor() {
  CQXImageView* view = GetCounterpart();
  CQXSceneNode* node = view != nullptr ? view->GetImageNode() : nullptr;
  if (node == nullptr) {
    QX_LOG(kImageControllerTag, CQXLogSeverity::Warning,
           "Image tintColor prop was not set. The image node is either not a CQXImageSceneNode or no value was set.");
    return;
  }
  const std::shared_ptr<CQXMaterial> material = node->GetMaterial(0);
  if (material == nullptr) return;
  if (m_tintColor.HasValue()) {
    material->SetColor(m_tintColor.Value());
    material->SetShaderProgram(QxSystemAssets::QX_PROGRAM_3D_EFFECT_COLOR_REPLACE.GetSystemAsset());
  } else {
    // Without a tint, white and the plain program are written back, which undoes a tint set
    // earlier on the same material.
    material->SetColor(CQXColor::Named()[CQXColor::White]);
    material->SetShaderProgram(QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
  }
}

void ImageController::ApplyResizeMode() {
  CQXImageView* view = GetCounterpart();
  if (view == nullptr) return;
  // A missing node is normal before the first picture arrives; the stored mode is applied once it
  // has loaded.
  if (!m_resizeMode.HasValue() || view->GetImageNode() == nullptr) {
    QX_LOG(kImageControllerTag, CQXLogSeverity::Warning,
           "Image resize mode prop was not set. The image node is either not a CQXImageSceneNode or no value was set.");
    return;
  }
  const CQXString name = m_resizeMode.ToString();
  for (const ImageScaling& scaling : kImageScalings) {
    if (name != scaling.resizeMode) continue;
    view->SetScaleMode(scaling.scale);
    view->SetRepeatMode(scaling.repeat);
    return;
  }
}

void ImageController::OnImageLoaded() {
  // The view gives every new picture a material of its own: mode and tint go onto it again.
  ApplyResizeMode();
  ApplyTintColor();
  // Raised last, so a handler finds the picture with its mode and tint already in place.
  if (ReactComponent::EventBase<0u>* load = GetDirectEvents().onLoad) (*load)();
}

void ImageController::OnImageLoadFailed(const CQXString& message) {
  ReactComponent::EventBase<0u>* error = GetDirectEvents().onError;
  if (error == nullptr) return;
  qx::dyn::Value payload = qx::dyn::Value::makeObject();
  payload.insert("error", message.GetStdString());
  (*error)(std::move(payload));
}

void ImageController::OnCounterpartSet(CQXImageView& view) {
  view.ImageFailed.Connect(*this, &ImageController::OnImageLoadFailed);
  view.ImageAssigned.Connect(*this, &ImageController::OnImageLoaded);
  // "onLoadEnd" follows the outcome's own event: these connections come after the ones above.
  if (ReactComponent::EventBase<0u>* end = GetDirectEvents().onLoadEnd) {
    // The event object is the receiver here, not the controller, so these connections have to be
    // removed separately under that pointer.
    view.ImageAssigned.Connect(*end, [end] { (*end)(); });
    view.ImageFailed.Connect(*end, [end](const CQXString&) { (*end)(); });
  }
}

void ImageController::OnCounterpartCleared(CQXImageView& view) {
  // The pointer is looked up again, so "onLoadEnd" must still be the object that OnCounterpartSet
  // connected.
  if (ReactComponent::EventBase<0u>* end = GetDirectEvents().onLoadEnd) {
    view.ImageAssigned.DisconnectReceiver(end);
    view.ImageFailed.DisconnectReceiver(end);
  }
  view.ImageFailed.DisconnectReceiver(this);
  view.ImageAssigned.DisconnectReceiver(this);
}

void ImageController::OnLayoutApplied() {
  // Only a list is chosen by size; other sources would resolve to the same location after a
  // layout.
  if (m_source.Index() == 1) SetImageSource();
}

}  // namespace qx::react
