// The blur and tint effects of composition layers: which of them a layer carries, and the
// multi-pass effect built from them on the layer's node.

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "composition/AEFilter.pb.h"
#include "composition/QxAELayerUtilities.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/value/QxVariant.h"
#include "gpu/QxBuiltinShaders.h"
#include "gpu/QxUniformName.h"
#include "renderer/QxMesh.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/effect/QxEffect.h"

namespace CQXAEFilterUtilities {

namespace {

// Turns a layer's effect messages into render passes with uniforms and has CQXEffect build them on
// the layer's node. ApplyEffects drives it: FindSupportedEffects picks the effects, MeasureLayer
// gives the sizes, and the pass and uniform helpers fill one CQXEffect::State, which is then moved
// into BuildPasses. The sizes must be in the state before the blur uniforms are added, since the
// step values are computed from them. When the layer has no usable effect or a size is below one
// pixel, the node is left untouched.
constexpr const char* kAELayerEffectsTag = "QxAEFilterUtilities";

// These labels are compared with the parameter names in the message, so they must match character
// for character. The two effect names are matched as prefixes, the other labels as whole names.
constexpr const char* kBlurName = "Fast Blur";
constexpr const char* kTintName = "Tint";
constexpr const char* kBlurriness = "Fast Blur_Blurriness";
constexpr const char* kBlurDimensions = "Fast Blur_Blur Dimensions";
constexpr const char* kTintBlack = "Tint_Map Black To";
constexpr const char* kTintWhite = "Tint_Map White To";
constexpr const char* kTintAmount = "Tint_Amount to Tint";
// The label of a uniform that no effect parameter feeds.
constexpr const char* kNoParameter = "NoAE";

// Blur dimensions that keep one direction; any other value blurs both.
constexpr int32_t kHorizontalOnly = 2;
constexpr int32_t kVerticalOnly = 3;

// A text shorter than the prefix compares unequal: "Tint_Amount to Tint" begins with "Tint", while
// "Tin" does not.
bool BeginsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The name of the effect's first parameter, which names the effect; null without parameters.
const std::string* EffectName(const aefilter::AEEffect& effect) {
  return effect.param_size() > 0 ? &effect.param(0).name() : nullptr;
}

// The last parameter of that name; null when there is none.
const aefilter::AEEffectParam* FindParameter(const aefilter::AEEffect& effect, const char* name) {
  const aefilter::AEEffectParam* found = nullptr;
  // The loop does not stop at a match, so a later parameter of the same name replaces an earlier
  // one.
  for (const aefilter::AEEffectParam& parameter : effect.param())
    if (parameter.name() == name) found = &parameter;
  return found;
}

// The defaults map black to black and white to white with an amount of zero; ReadTint keeps them
// for whatever parameter the effect does not name.
struct TintValues {
  glm::vec3 black{0.0f, 0.0f, 0.0f};
  glm::vec3 white{1.0f, 1.0f, 1.0f};
  float amount = 0.0f;
};

TintValues ReadTint(const aefilter::AEEffect& effect) {
  TintValues values;
  if (const aefilter::AEEffectParam* black = FindParameter(effect, kTintBlack))
    values.black = glm::vec3(black->fvalue1(), black->fvalue2(), black->fvalue3());
  if (const aefilter::AEEffectParam* white = FindParameter(effect, kTintWhite))
    values.white = glm::vec3(white->fvalue1(), white->fvalue2(), white->fvalue3());
  if (const aefilter::AEEffectParam* amount = FindParameter(effect, kTintAmount)) values.amount = amount->fvalue1();
  return values;
}

float ReadBlurriness(const aefilter::AEEffect& effect) {
  const aefilter::AEEffectParam* blurriness = FindParameter(effect, kBlurriness);
  return blurriness != nullptr ? blurriness->fvalue1() : 0.0f;
}

// The order must match the keys array in UniformKey, which is indexed by these values; a new key
// goes to the same place in both.
enum UniformKeyIndex { kBlurrinessKey, kWidthStepKey, kHeightStepKey, kTintBlackKey, kTintWhiteKey, kTintAmountKey };

// The uniform keys are made once and shared by every effect of the process.
const CQXUniformName& UniformKey(UniformKeyIndex which) {
  // Being local, the array is built on the first call rather than during static initialisation.
  static const CQXUniformName keys[] = {
      CQXUniformName("Blurriness"), CQXUniformName("widthstep"), CQXUniformName("heightstep"),
      CQXUniformName("TintBlack"),  CQXUniformName("TintWhite"), CQXUniformName("TintAmount"),
  };
  return keys[which];
}

void AddUniform(CQXEffect::State& state, UniformKeyIndex key, const char* label, int32_t type,
                const CQXVariant& value) {
  CQXEffect::ParameterInfo info;
  info.key = UniformKey(key);
  info.name = CQXString(label);
  info.type = type;
  info.count = 1;
  info.defaultValue = value;
  state.parameters.push_back(std::move(info));
}

void AddBlurUniforms(CQXEffect::State& state, float blurriness) {
  AddUniform(state, kBlurrinessKey, kBlurriness, CQXEffect::Float, CQXVariant(blurriness));
  // Each step is one pixel as a fraction of the content size: a width of 1000 gives 0.001. The
  // content size must be set and non-zero by now, which ApplyEffects sees to before it calls this.
  AddUniform(state, kWidthStepKey, kNoParameter, CQXEffect::Float,
             CQXVariant(1.0f / static_cast<float>(state.contentWidth)));
  AddUniform(state, kHeightStepKey, kNoParameter, CQXEffect::Float,
             CQXVariant(1.0f / static_cast<float>(state.contentHeight)));
}

void AddTintUniforms(CQXEffect::State& state, const TintValues& tint) {
  AddUniform(state, kTintBlackKey, kTintBlack, CQXEffect::FloatVec3, CQXVariant(tint.black));
  AddUniform(state, kTintWhiteKey, kTintWhite, CQXEffect::FloatVec3, CQXVariant(tint.white));
  AddUniform(state, kTintAmountKey, kTintAmount, CQXEffect::Float, CQXVariant(tint.amount));
}

// The blur passes for the dimensions, then the final copy (which tints as well when asked).
void SetBlurPasses(CQXEffect::State& state, int32_t dimensions, bool tinted) {
  const CQXString& copy =
      tinted ? QxSystemAssetName::PROGRAM_3D_EFFECT_TINT_FLIP_COPY : QxSystemAssetName::PROGRAM_3D_EFFECT_FLIP_COPY;
  // One direction gives two passes, blur and copy; both directions give three: vertical,
  // horizontal, copy. passCount is taken from the list so that the two cannot disagree.
  if (dimensions == kHorizontalOnly) {
    state.programNames = {QxSystemAssetName::PROGRAM_3D_EFFECT_BLUR_H, copy};
  } else if (dimensions == kVerticalOnly) {
    state.programNames = {QxSystemAssetName::PROGRAM_3D_EFFECT_BLUR_V, copy};
  } else {
    state.programNames = {QxSystemAssetName::PROGRAM_3D_EFFECT_BLUR_V, QxSystemAssetName::PROGRAM_3D_EFFECT_BLUR_H,
                          copy};
  }
  state.passCount = static_cast<int32_t>(state.programNames.size());
}

struct EffectSizes {
  int32_t targetWidth = 0;
  int32_t targetHeight = 0;
  int32_t secondWidth = 0;
  int32_t secondHeight = 0;
};

// The composition's size, unless the node's quad or the layer's source says how large the layer is.
EffectSizes MeasureLayer(const aefilter::AEComposition& composition, const aefilter::AELayer& layer,
                         const CQXSceneNode* node, const SourceList& sources) {
  EffectSizes sizes;
  sizes.targetWidth = sizes.secondWidth = static_cast<int32_t>(composition.width());
  sizes.targetHeight = sizes.secondHeight = static_cast<int32_t>(composition.height());
  // A mesh on the node decides both sizes from the diagonal of its matrix. Without one, a source
  // record changes the target size alone: a 200 x 100 source in a 1080 x 1920 composition gives a
  // target of 200 x 100 and a second size of 1080 x 1920. The casts cut fractions off, so 0.9
  // becomes 0 and is turned away by ApplyEffects.
  if (const std::shared_ptr<CQXMesh>& mesh = node->GetMesh()) {
    const glm::mat4& matrix = mesh->GetMatrix();
    sizes.targetWidth = sizes.secondWidth = static_cast<int32_t>(matrix[0][0]);
    sizes.targetHeight = sizes.secondHeight = static_cast<int32_t>(matrix[1][1]);
  } else if (const SourceRecord* record = layer.has_sourceid() ? FindSource(layer, sources) : nullptr) {
    sizes.targetWidth = static_cast<int32_t>(record->width);
    sizes.targetHeight = static_cast<int32_t>(record->height);
  }
  return sizes;
}

}  // namespace

SupportedEffects FindSupportedEffects(const aefilter::AELayer& layer) {
  SupportedEffects found;
  // When a layer holds several effects of one kind, the index of the last one stays, since each
  // match overwrites the one before. Effects without parameters have no name to go by and are
  // passed over.
  for (int i = 0; i < layer.effect_size(); ++i) {
    const std::string* name = EffectName(layer.effect(i));
    if (name == nullptr) continue;
    if (BeginsWith(*name, kBlurName)) {
      found.bits |= kFastBlurEffect;
      found.blurIndex = i;
    } else if (BeginsWith(*name, kTintName)) {
      found.bits |= kTintEffect;
      found.tintIndex = i;
    }
  }
  return found;
}

void ApplyEffects(const aefilter::AEComposition& composition, const aefilter::AELayer& layer, CQXSceneNode* node,
                  const SourceList& sources) {
  if (node == nullptr || layer.effect_size() == 0) return;
  const SupportedEffects supported = FindSupportedEffects(layer);
  if (supported.bits == 0) return;

  // An index in supported means something only when its bit is set, so the bits are tested first.
  const aefilter::AEEffect* blur = (supported.bits & kFastBlurEffect) ? &layer.effect(supported.blurIndex) : nullptr;
  const aefilter::AEEffect* tint = (supported.bits & kTintEffect) ? &layer.effect(supported.tintIndex) : nullptr;
  // Every "Blur Dimensions" the blur names would build the effect anew, each build replacing the
  // one before: only the last one counts. A blur that names none gives no effect, tint or not.
  const aefilter::AEEffectParam* dimensions = blur != nullptr ? FindParameter(*blur, kBlurDimensions) : nullptr;
  if (blur != nullptr && dimensions == nullptr) return;

  // The steps divide by the second size and the camera's aspect by the target's height.
  const EffectSizes sizes = MeasureLayer(composition, layer, node, sources);
  if (sizes.targetWidth < 1 || sizes.targetHeight < 1 || sizes.secondWidth < 1 || sizes.secondHeight < 1) {
    QX_LOG(kAELayerEffectsTag, CQXLogSeverity::Warning,
           "Layer [%s] gets no effect: its effect size %d x %d or %d x %d is below one pixel.", layer.name().c_str(),
           sizes.targetWidth, sizes.targetHeight, sizes.secondWidth, sizes.secondHeight);
    return;
  }

  auto effect = std::make_shared<CQXEffect>();
  CQXEffect::State state;
  CQXEffect::ResetState(state);
  state.renderTargetWidth = static_cast<uint32_t>(sizes.targetWidth);
  state.renderTargetHeight = static_cast<uint32_t>(sizes.targetHeight);
  state.contentWidth = static_cast<uint32_t>(sizes.secondWidth);
  state.contentHeight = static_cast<uint32_t>(sizes.secondHeight);

  // The field of view is fitted to the target size, not the content size. The camera takes the
  // node's scene manager, which CreateLayerNodes sets before it calls this.
  std::unique_ptr<CQXPerspectiveCameraSceneNode> camera =
      CQXPerspectiveCameraSceneNode::Create(CQXString("AE Effects"));
  camera->SetSceneManager(node->GetSceneManager());
  camera->SetFieldOfViewForSize(composition.defaultcameradistance(), static_cast<float>(sizes.targetWidth),
                                static_cast<float>(sizes.targetHeight));
  state.camera = std::move(camera);
  state.recentre = layer.has_textinfo();

  if (blur != nullptr) {
    // The value arrives as a float and is truncated, so 2.0 and 2.9 both count as horizontal only.
    // With a blur present the tint happens in the final copy, so it needs its uniforms but no pass
    // of its own.
    SetBlurPasses(state, static_cast<int32_t>(dimensions->fvalue1()), tint != nullptr);
    AddBlurUniforms(state, ReadBlurriness(*blur));
    if (tint != nullptr) AddTintUniforms(state, ReadTint(*tint));
  } else {
    // Here tint cannot be null: some bit is set and it is not the blur's.
    state.programNames = {QxSystemAssetName::PROGRAM_3D_EFFECT_TINT, QxSystemAssetName::PROGRAM_3D_EFFECT_FLIP_COPY};
    state.passCount = 2;
    AddTintUniforms(state, ReadTint(*tint));
  }

  // The state is moved away here and must not be read afterwards.
  if (!effect->BuildPasses(std::move(state), node))
    QX_LOG(kAELayerEffectsTag, CQXLogSeverity::Warning, "Failed to init effect asset.");
}

}  // namespace CQXAEFilterUtilities
