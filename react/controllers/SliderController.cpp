/*
 * Keeps a React slider's value in step with a scroll bar whose position is a fraction of the
 * range. Setters store the limits, step and value, and ApplyProps settles them together, moves the
 * bar and reads the value back; user changes arrive through the listener calls. Both paths go
 * through ValueFromBar, so steps apply alike. Tracks and thumb each have an image node and a solid
 * node, and a tint or a loaded image shows one and hides the other. Images arrive by callback and
 * are used only while the controller lives.
 */
#include "controllers/SliderController.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "asset/core/QxAsset.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "bitmap/QxBitmap.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxUrl.h"
#include "props/FollyDynamicUtilities.h"
#include "scene/node/QxSceneNode.h"
#include "utility/AssetLoader.h"
#include "utility/ViewUtilities.h"
#include "view/image/QxImageView.h"

namespace qx::react {

namespace {

constexpr const char* kSliderTag = "SliderController";
// Below this a range is empty: every value sits at the start of the bar.
constexpr float kSliderRangeEpsilon = 1.1920929e-7f;

void WarnMissingSliderPart(const char* name, const char* prop) {
  QX_LOG(kSliderTag, CQXLogSeverity::Warning, "Missing '%s' node; slider unable to support %s prop.", name, prop);
}

// The text JavaScript gave for an image: a source's "uri", a list's first one; none for an asset
// identifier or an empty list.
std::string SliderImageLocation(const ImageSource& source) {
  std::string location;
  source.Visit([&location](const auto& alternative) {
    using Alternative = std::remove_cvref_t<decltype(alternative)>;
    // The alternatives are told apart at compile time; a type that matches neither branch leaves
    // the location empty.
    if constexpr (std::is_same_v<Alternative, UriSourcePropType>) {
      location = alternative.uri;
    } else if constexpr (std::is_same_v<Alternative, std::vector<UriSourcePropType>>) {
      if (!alternative.empty()) location = alternative.front().uri;
    }
  });
  return location;
}

}  // namespace

// Image callbacks hold weak pointers to m_alive, so they expire when the controller, its lasting
// owner, is destroyed.
SliderController::SliderController() : m_alive(std::make_shared<SliderController*>(this)) {}

// The proxy is asked for its node because the counterpart is a bare pointer and cannot tell
// whether the bar still exists.
SliderController::~SliderController() {
  // A bar that outlives the controller must not call back into it.
  if (GetCounterpart() != nullptr && m_barProxy != nullptr && m_barProxy->GetNode() != nullptr) {
    GetCounterpart()->RemoveListener(this);
  }
}

void SliderController::SetupDecoratorMap(DecoratorMap<SliderController>& map) {
  map.SetDecorator("disabled", &SliderController::SetDisabled);
  map.SetDecorator("maximumTrackImage", &SliderController::SetMaximumTrackImage);
  map.SetDecorator("maximumTrackTintColor", &SliderController::SetMaximumTrackTintColor);
  map.SetDecorator("maximumValue", &SliderController::SetMaximumValue);
  map.SetDecorator("minimumTrackImage", &SliderController::SetMinimumTrackImage);
  map.SetDecorator("minimumTrackTintColor", &SliderController::SetMinimumTrackTintColor);
  map.SetDecorator("minimumValue", &SliderController::SetMinimumValue);
  map.SetDecorator("step", &SliderController::SetStep);
  map.SetDecorator("thumbImage", &SliderController::SetThumbImage);
  map.SetDecorator("thumbTintColor", &SliderController::SetThumbTintColor);
  map.SetDecorator("trackImage", &SliderController::SetTrackImage);
  map.SetDecorator("value", &SliderController::SetValue);
}

// All sliders share one loader, made on first use and never deleted, so its destructor does not
// run at program exit.
AssetLoader& SliderController::GetAssetLoader() {
  static AssetLoader* const s_loader = new AssetLoader();
  return *s_loader;
}

// The old value is read before the setters run, since new limits or a new step change what
// ValueFromBar returns. Limits are checked after the whole batch, so the order of the props does
// not matter. Without a bar the value is only stored within its limits, and no event is raised.
void SliderController::ApplyProps(const qx::dyn::Value& props) {
  CQXScrollBarView* bar = GetCounterpart();
  const float previous = bar != nullptr ? ValueFromBar() : m_value;
  DecoratorMap<SliderController>::Get().Decorate(*this, props);
  // A maximum below the minimum collapses the range onto the minimum: 10 to 5 becomes 10 to 10
  // with value 10. This also keeps std::clamp's rule that the low bound is not above the high one.
  if (m_maximumValue < m_minimumValue) {
    m_maximumValue = m_minimumValue;
    m_value = m_minimumValue;
  } else {
    m_value = std::clamp(m_value, m_minimumValue, m_maximumValue);
  }
  if (bar == nullptr) return;
  MoveBarTo(m_value);
  // Reading back applies the step: value 5 in 0 to 10 with step 3 puts the bar at 0.5, and round(5
  // / 3) = 2 steps make the value 6.
  m_value = ValueFromBar();
  if (m_value != previous) Raise(&SliderDirectEvents::onValueChange, m_value);
}

float SliderController::ValueFromBar() const {
  const CQXScrollBarView* bar = GetCounterpart();
  const float position = bar != nullptr ? bar->GetValue() : 0.0f;
  const float range = m_maximumValue - m_minimumValue;
  // A step that is zero, negative or larger than the range is ignored, and the value runs
  // continuously.
  if (m_step > 0.0f && m_step <= range) {
    const float stepped = m_minimumValue + m_step * std::round(range * position / m_step);
    // The last step can overshoot: in 0 to 10 with step 4, position 1 rounds 2.5 to 3 steps, or
    // 12, which is held at 10.
    return std::clamp(stepped, m_minimumValue, m_maximumValue);
  }
  return m_minimumValue + range * position;
}

// Reverses the unstepped case of ValueFromBar: 5 in 0 to 10 gives 0.5. An empty range gives
// position 0 instead of a division by zero.
void SliderController::MoveBarTo(float value) {
  CQXScrollBarView* bar = GetCounterpart();
  if (bar == nullptr) return;
  const float range = m_maximumValue - m_minimumValue;
  bar->SetValue(std::fabs(range) >= kSliderRangeEpsilon ? (value - m_minimumValue) / range : 0.0f);
}

// The pointer to member picks the event from the record, so one body serves both events; a null
// entry ends the call before a payload is built.
void SliderController::Raise(ReactComponent::EventBase<0u>* SliderDirectEvents::* event, float value) const {
  ReactComponent::EventBase<0u>* raise = GetDirectEvents().*event;
  if (raise == nullptr) return;
  qx::dyn::Value payload = qx::dyn::Value::makeObject();
  payload.insert("value", static_cast<double>(value));
  (*raise)(std::move(payload));
}

// The table holds references to the member pointers, so the loop fills the members themselves. A
// missing part is logged and stays null, which is why later uses test for null.
void SliderController::OnCounterpartSet(CQXScrollBarView& bar) {
  struct Part {
    const char* imageName;
    const char* imageProp;
    const char* solidName;
    const char* tintProp;
    CQXImageView*& image;
    CQXSceneNode*& solid;
  };
  const Part parts[] = {
      {"Min-Track-Image", "minimumTrackImage", "Min-Track-Solid", "minimumTrackTintColor", m_minimumTrackImageNode,
       m_minimumTrackSolidNode},
      {"Max-Track-Image", "maximumTrackImage", "Max-Track-Solid", "maximumTrackTintColor", m_maximumTrackImageNode,
       m_maximumTrackSolidNode},
      {"Thumb-Image", "thumbImage", "Thumb-Solid", "thumbTintColor", m_thumbImageNode, m_thumbSolidNode},
  };
  for (const Part& part : parts) {
    part.image = bar.FindNode<CQXImageView>(CQXString(part.imageName));
    if (part.image != nullptr) {
      part.image->Show();
    } else {
      WarnMissingSliderPart(part.imageName, part.imageProp);
    }
    part.solid = bar.FindNode(CQXString(part.solidName));
    if (part.solid != nullptr) {
      // At first the solid is visible only where no image node was found; a later tint can bring
      // it back.
      part.solid->SetVisibility(part.image == nullptr);
    } else {
      WarnMissingSliderPart(part.solidName, part.tintProp);
    }
  }
  m_barProxy = bar.GetProxy();
  bar.AddListener(this);
}

// The part nodes were found inside this bar, so their pointers are dropped with it. An image that
// arrives afterwards finds null and is ignored.
void SliderController::OnCounterpartCleared(CQXScrollBarView& bar) {
  m_minimumTrackImageNode = nullptr;
  m_maximumTrackImageNode = nullptr;
  m_thumbImageNode = nullptr;
  m_minimumTrackSolidNode = nullptr;
  m_maximumTrackSolidNode = nullptr;
  m_thumbSolidNode = nullptr;
  m_barProxy.reset();
  bar.RemoveListener(this);
}

// The position argument is not used: the value is read again with the step applied, so movement
// within one step raises nothing. In 0 to 10 with step 1, positions 0.51 and 0.54 both give 5.
void SliderController::OnValueChanged(CQXScrollBarView* /*bar*/, float /*position*/) {
  const float previous = m_value;
  m_value = ValueFromBar();
  if (m_value != previous) Raise(&SliderDirectEvents::onValueChange, m_value);
}

void SliderController::OnChangeStarted(CQXScrollBarView* /*bar*/) {}

// Completion is reported even when the value is the one last sent with onValueChange.
void SliderController::OnChangeEnded(CQXScrollBarView* /*bar*/) {
  m_value = ValueFromBar();
  Raise(&SliderDirectEvents::onSlidingComplete, m_value);
}

void SliderController::SetDisabled(bool disabled) {
  m_disabled = disabled;
  if (CQXScrollBarView* bar = GetCounterpart()) bar->SetEnabled(!disabled);
}

// The source is stored in any case, but a load starts only when the bar has a node to show it in.
// The slot travels with the request and tells the callback which part to update.
void SliderController::SetMaximumTrackImage(ImageSource source) {
  m_maximumTrackImage = std::move(source);
  if (m_maximumTrackImageNode != nullptr) LoadImage(m_maximumTrackImage, ImageSlot::MaximumTrack);
}

void SliderController::SetMaximumTrackTintColor(CQXColor colour) {
  m_maximumTrackTint = colour;
  Tint(m_maximumTrackSolidNode, m_maximumTrackImageNode, colour);
}

// Stored unchecked, because the minimum of the same batch may still be to come; ApplyProps
// compares the two afterwards.
void SliderController::SetMaximumValue(float value) { m_maximumValue = value; }

void SliderController::SetMinimumTrackImage(ImageSource source) {
  m_minimumTrackImage = std::move(source);
  if (m_minimumTrackImageNode != nullptr) LoadImage(m_minimumTrackImage, ImageSlot::MinimumTrack);
}

void SliderController::SetMinimumTrackTintColor(CQXColor colour) {
  m_minimumTrackTint = colour;
  Tint(m_minimumTrackSolidNode, m_minimumTrackImageNode, colour);
}

void SliderController::SetMinimumValue(float value) { m_minimumValue = value; }

void SliderController::SetStep(float step) { m_step = step; }

void SliderController::SetThumbImage(ImageSource source) {
  m_thumbImage = std::move(source);
  if (m_thumbImageNode != nullptr) LoadImage(m_thumbImage, ImageSlot::Thumb);
}

void SliderController::SetThumbTintColor(CQXColor colour) {
  m_thumbTint = colour;
  Tint(m_thumbSolidNode, m_thumbImageNode, colour);
}

// One image serves both tracks, so either image node is reason enough to load it.
void SliderController::SetTrackImage(ImageSource source) {
  m_trackImage = std::move(source);
  if (m_minimumTrackImageNode != nullptr || m_maximumTrackImageNode != nullptr) {
    LoadImage(m_trackImage, ImageSlot::Track);
  }
}

void SliderController::SetValue(float value) { m_value = value; }

// Does the reverse of ShowImage, so whichever of tint and loaded image comes later decides what is
// seen. Without a solid node the image stays as it is.
void SliderController::Tint(CQXSceneNode* solid, CQXImageView* image, const CQXColor& colour) {
  if (solid == nullptr) return;
  ViewUtilities::SetBackgroundColor(*solid, colour);
  solid->Show();
  if (image != nullptr) image->Hide();
}

void SliderController::LoadImage(const ImageSource& source, ImageSlot slot) {
  std::string location = SliderImageLocation(source);
  ResolveUri(location, &CQXAssetTextureBase::GetClassTypeInfo());
  const CQXUrl url = location.empty() ? CQXUrl() : CQXUrl(CQXString(location.c_str()));
  // The callback gets a weak pointer instead of this, because the load may finish after the
  // controller is gone.
  std::weak_ptr<SliderController*> alive = m_alive;
  GetAssetLoader().LoadAsset(url, [alive = std::move(alive), slot](const std::shared_ptr<CQXAsset>& asset) {
    const std::shared_ptr<SliderController*> controller = alive.lock();
    if (controller == nullptr) return;
    // An asset that does not cast to a texture leaves the part unchanged, and OnImageLoaded can
    // read the width without a null test.
    if (std::shared_ptr<CQXAssetTexture> texture = QxAssetCast<CQXAssetTexture>(asset)) {
      (*controller)->OnImageLoaded(slot, texture);
    }
  });
}

// A track takes one column of its image: the minimum track the first, the maximum track the last,
// a shared image the middle. For an image 9 wide these are columns 0, 8 and 4. The thumb takes the
// whole texture. Nodes are tested again because the bar may have been detached during the load.
void SliderController::OnImageLoaded(ImageSlot slot, const std::shared_ptr<CQXAssetTexture>& texture) {
  switch (slot) {
    case ImageSlot::MaximumTrack:
      if (m_maximumTrackImageNode == nullptr) return;
      ShowImage(m_maximumTrackImageNode, m_maximumTrackSolidNode, MakeTrackTexture(texture, texture->GetWidth() - 1));
      return;
    case ImageSlot::MinimumTrack:
      if (m_minimumTrackImageNode == nullptr) return;
      ShowImage(m_minimumTrackImageNode, m_minimumTrackSolidNode, MakeTrackTexture(texture, 0));
      return;
    case ImageSlot::Track: {
      if (m_minimumTrackImageNode == nullptr && m_maximumTrackImageNode == nullptr) return;
      const std::shared_ptr<CQXAssetTexture> track = MakeTrackTexture(texture, texture->GetWidth() / 2);
      if (m_minimumTrackImageNode != nullptr) ShowImage(m_minimumTrackImageNode, m_minimumTrackSolidNode, track);
      if (m_maximumTrackImageNode != nullptr) ShowImage(m_maximumTrackImageNode, m_maximumTrackSolidNode, track);
      return;
    }
    case ImageSlot::Thumb:
      if (m_thumbImageNode != nullptr) ShowImage(m_thumbImageNode, m_thumbSolidNode, texture);
      return;
  }
}

void SliderController::ShowImage(CQXImageView* image, CQXSceneNode* solid,
                                 const std::shared_ptr<CQXAssetTextureBase>& texture) {
  if (texture != nullptr) image->SetImageAsset(texture, false);
  image->Show();
  if (solid != nullptr) solid->Hide();
}

// Copies one column of the source into a new texture one pixel wide and equally tall. Returns null
// when the source, its size, its pixels or the column cannot serve.
std::shared_ptr<CQXAssetTexture> SliderController::MakeTrackTexture(const std::shared_ptr<CQXAssetTexture>& source,
                                                                    int32_t column) {
  if (source == nullptr) {
    QX_LOG(kSliderTag, CQXLogSeverity::Warning,
           "pSourceTexture is invalid; a valid texture is needed to create a track texture");
    return nullptr;
  }
  if (source->GetWidth() <= 0) {
    QX_LOG(kSliderTag, CQXLogSeverity::Warning,
           "pSourceTexture doesn't have a width; a texture with a valid width is needed to create a track texture");
    return nullptr;
  }
  if (source->GetHeight() <= 0) {
    QX_LOG(kSliderTag, CQXLogSeverity::Warning,
           "pSourceTexture doesn't have a height; a texture with a valid height is needed to create a track texture");
    return nullptr;
  }
  if (source->PeekBitmap() == nullptr) {
    // Once on the GPU a static texture may have dropped its pixels: read the file again.
    source->Unload();
    source->Load();
  }
  const std::shared_ptr<CQXBitmap> bitmap = source->PeekBitmap();
  // The pixels may still be absent after the reload, and the caller took the column from the
  // texture's width, so it is checked against the bitmap actually read.
  if (bitmap == nullptr || column < 0 || column >= bitmap->GetWidth()) return nullptr;
  auto strip = std::make_unique<CQXBitmap>();
  if (!strip->Create(1, bitmap->GetHeight())) return nullptr;
  // A 9 by 4 image with column 8 becomes a 1 by 4 strip of its right edge.
  for (int y = 0; y < bitmap->GetHeight(); ++y) strip->SetPixel(0, y, bitmap->GetPixel(column, y));
  auto texture = std::make_shared<CQXAssetTexture>();
  texture->SetBitmap(std::move(strip));
  texture->EnsureGPUObject();
  return texture;
}

}  // namespace qx::react
