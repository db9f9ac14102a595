// Layer effects on the null renderer: which supported effects a layer carries, and the effect
// built on its node: passes and programs by the effects and the blur dimensions, uniforms with
// their labels and values, target and second sizes from the node's quad, the source or the
// composition, the effects camera and the text-layer flag; and the layers that get no effect.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "../gpu/QxRenderTestSupport.h"
#include "../scene/QxSceneNodeTestSupport.h"
#include "QxLayerBuildTestSupport.h"
#include "QxLogCapture.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "gpu/QxBuiltinShaders.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/effect/QxEffect.h"
#include "scene/manager/QxSceneManager.h"
#include "view/focus/QxFocusEngines.h"

namespace {

using namespace CQXAEFilterUtilities;
using qxtest::AddBlur;
using qxtest::AddEffect;
using qxtest::AddGreyTint;
using qxtest::MakeComposition;
using qxtest::MakeLayer;

// Fixture for the tests below. Each test makes a node with Node(), runs ApplyEffects on it and
// reads the built effect back through EffectOf(), Uniforms() and the two value lookups, so nothing
// is drawn. A node is a local of its test body and is gone before TearDown() drops the manager it
// was given.
class LayerEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, but TearDown() still runs, with
    // m_manager then empty.
    ASSERT_NE(CQXRenderSystem::GetInstance(), nullptr);
    m_manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
  }
  void TearDown() override {
    // The manager goes while the render system still exists. The asset services and the null
    // renderer are members, so they outlast both calls.
    m_manager.reset();
    CQXRenderSystem::DestroyInstance();
  }

  // A node of the manager's; with a size, it carries a quad of that size as an image layer does.
  std::unique_ptr<CQXSceneNode> Node(const glm::vec2& quad = glm::vec2(0.0f)) {
    auto node = std::make_unique<CQXSceneNode>(CQXString("layer"));
    node->SetSceneManager(m_manager.get());
    // One side other than zero is enough for a quad. The default of (0, 0) leaves the node without
    // a mesh, the case in which the size has to come from the source or the composition.
    if (quad.x != 0.0f || quad.y != 0.0f)
      node->SetMesh(CQXRenderSystem::GetInstance()->GetMeshFactory()->CreateQuadMesh(true, quad));
    return node;
  }

  // The cast gives null when the node's first effect is not a CQXEffect.
  static std::shared_ptr<CQXEffect> EffectOf(const CQXSceneNode& node) {
    return std::dynamic_pointer_cast<CQXEffect>(node.GetEffect(0));
  }

  // "uniform label type" per uniform, in order.
  static std::vector<std::string> Uniforms(const CQXEffect::State& state) {
    std::vector<std::string> out;
    for (const CQXEffect::ParameterInfo& info : state.parameters) {
      // The type is printed as its number, and the count is added only when it is not 1. A uniform
      // that became an array would therefore no longer match the expected lists.
      out.push_back(info.key.GetName().GetStdString() + " " + info.name.GetStdString() + " " +
                    std::to_string(info.type) + (info.count == 1 ? "" : " count " + std::to_string(info.count)));
    }
    return out;
  }

  // Looks a uniform up by its shader name, not by its label. A missing one is reported without
  // ending the test, and the NAN returned compares equal to nothing, so the caller's check fails
  // too.
  static float FloatValue(const CQXEffect::State& state, const char* uniform) {
    for (const CQXEffect::ParameterInfo& info : state.parameters)
      if (info.key.GetName() == CQXString(uniform)) return info.defaultValue.GetAsFloat();
    ADD_FAILURE() << "no uniform " << uniform;
    return NAN;
  }

  // The same lookup for the vector uniforms; a vector of NANs is unequal to any expected colour.
  static glm::vec3 VectorValue(const CQXEffect::State& state, const char* uniform) {
    for (const CQXEffect::ParameterInfo& info : state.parameters)
      if (info.key.GetName() == CQXString(uniform)) return info.defaultValue.GetAsFloatVec3();
    ADD_FAILURE() << "no uniform " << uniform;
    return glm::vec3(NAN);
  }

  // The order of these members matters: the renderer is set up before the asset services and is
  // torn down after them.
  qxtest::ScopedNullRenderer m_null;
  qxtest::ScopedAssetServices m_assets;
  std::unique_ptr<CQXSceneManager> m_manager;
};

// Type 0 belongs to the uniforms read as a single float, type 2 below to those read as a vec3. The
// lists are compared in order, so moving a uniform in the effect breaks the tests.
const std::vector<std::string> kBlurUniforms = {"Blurriness Fast Blur_Blurriness 0", "widthstep NoAE 0",
                                                "heightstep NoAE 0"};
const std::vector<std::string> kTintUniforms = {"TintBlack Tint_Map Black To 2", "TintWhite Tint_Map White To 2",
                                                "TintAmount Tint_Amount to Tint 0"};

// The first list is taken by value, so the shared constant passed in is not changed.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An effect's kind is read from the start of its first parameter's name, and case counts. Later
// parameters play no part.
TEST_F(LayerEffects, FindSupportedEffectsGoesByTheFirstParametersName) {
  struct Case {
    const char* name;
    std::vector<const char*> firstParameters;  // one effect per entry; null: an effect without parameters
    uint32_t bits;
    // An index counts all effects of the layer, unsupported ones too, and is -1 when the kind is
    // absent. In the case with both kinds, the tints stand at 0 and 2 and the blurs at 1 and 3, so
    // the tint index is 2 and the blur index 3.
    int32_t blurIndex;
    int32_t tintIndex;
  };
  const Case cases[] = {
      {"none", {}, 0, -1, -1},
      {"a blur", {"Fast Blur_Blurriness"}, kFastBlurEffect, 0, -1},
      {"a tint after another effect", {"Drop Shadow_Opacity", "Tint_Amount to Tint"}, kTintEffect, -1, 1},
      {"both, the last of each kind counts",
       {"Tint_Map Black To", "Fast Blur_Blurriness", "Tint_Amount to Tint", "Fast Blur_Blur Dimensions"},
       kFastBlurEffect | kTintEffect,
       3,
       2},
      {"only the four characters of Tint are compared", {"Tintenfisch"}, kTintEffect, -1, 0},
      {"nine characters of Fast Blur", {"Fast Blu_Blurriness", "fast blur_Blurriness"}, 0, -1, -1},
      {"an effect without parameters", {nullptr}, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    aefilter::AELayer layer = MakeLayer("layer", 1, 2);
    for (const char* first : c.firstParameters) {
      if (first == nullptr) {
        layer.add_effect();
      } else {
        AddEffect(layer, {{first, 1.0f}});
      }
    }
    const SupportedEffects found = FindSupportedEffects(layer);
    EXPECT_EQ(found.bits, c.bits);
    EXPECT_EQ(found.blurIndex, c.blurIndex);
    EXPECT_EQ(found.tintIndex, c.tintIndex);
  }
}

// Dimensions 2 blur horizontally, 3 vertically, and 0 and 1 both ways, with the vertical pass
// first. A last pass copies the result. A tint alone takes a pass of its own before that copy, but
// beside a blur it moves into the copy: blur both ways plus tint is three passes, not four. Which
// of the two effects comes first in the layer changes neither the passes nor the order of the
// uniforms.
TEST_F(LayerEffects, PassesAndUniformsFollowTheEffectsAndTheBlurDimensions) {
  const CQXString& blurH = QxSystemAssetName::PROGRAM_3D_EFFECT_BLUR_H;
  const CQXString& blurV = QxSystemAssetName::PROGRAM_3D_EFFECT_BLUR_V;
  const CQXString& tint = QxSystemAssetName::PROGRAM_3D_EFFECT_TINT;
  const CQXString& copy = QxSystemAssetName::PROGRAM_3D_EFFECT_FLIP_COPY;
  const CQXString& tintCopy = QxSystemAssetName::PROGRAM_3D_EFFECT_TINT_FLIP_COPY;
  const std::vector<std::string> all = Concat(kBlurUniforms, kTintUniforms);
  enum Effects { kBlur, kTint, kBlurThenTint, kTintThenBlur };
  struct Case {
    const char* name;
    Effects effects;
    // Has no effect on the tint case, where no blur is added.
    float dimensions;
    std::vector<CQXString> programs;
    std::vector<std::string> uniforms;
  };
  const Case cases[] = {
      {"blur in both directions", kBlur, 1.0f, {blurV, blurH, copy}, kBlurUniforms},
      {"horizontal blur", kBlur, 2.0f, {blurH, copy}, kBlurUniforms},
      {"vertical blur", kBlur, 3.0f, {blurV, copy}, kBlurUniforms},
      {"dimensions 0 blur both ways", kBlur, 0.0f, {blurV, blurH, copy}, kBlurUniforms},
      {"tint", kTint, 0.0f, {tint, copy}, kTintUniforms},
      {"blur then tint, horizontal", kBlurThenTint, 2.0f, {blurH, tintCopy}, all},
      {"tint then blur, vertical", kTintThenBlur, 3.0f, {blurV, tintCopy}, all},
      {"tint then blur, both ways", kTintThenBlur, 1.0f, {blurV, blurH, tintCopy}, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    aefilter::AELayer layer = MakeLayer("layer", 1, 2);
    // The checks on both sides of AddBlur put the tint before or after the blur in the layer's
    // effect list.
    if (c.effects == kTint || c.effects == kTintThenBlur) AddGreyTint(layer);
    if (c.effects != kTint) AddBlur(layer, 4.0f, c.dimensions);
    if (c.effects == kBlurThenTint) AddGreyTint(layer);
    std::unique_ptr<CQXSceneNode> node = Node(glm::vec2(200.0f, 100.0f));
    ApplyEffects(MakeComposition(1280.0f, 720.0f), layer, node.get(), SourceList());

    ASSERT_EQ(node->GetEffectCount(), 1);
    std::shared_ptr<CQXEffect> effect = EffectOf(*node);
    ASSERT_NE(effect, nullptr);
    const CQXEffect::State& state = effect->GetState();
    EXPECT_EQ(state.passCount, static_cast<int32_t>(c.programs.size()));
    EXPECT_EQ(state.programNames, c.programs);
    EXPECT_EQ(Uniforms(state), c.uniforms);
    // Each pass runs its program.
    for (size_t i = 0; i < c.programs.size(); ++i) {
      // Pass materials are asked for from 1 on, while the program list starts at 0, so programs[0]
      // is compared with material 1.
      std::shared_ptr<CQXMaterial> material = effect->GetPassMaterial(static_cast<int32_t>(i) + 1);
      ASSERT_NE(material, nullptr);
      ASSERT_NE(material->GetShaderProgram(), nullptr);
      EXPECT_EQ(material->GetShaderProgram()->GetName(), c.programs[i]);
    }
    effect->SetSceneNode(nullptr);
  }
}

TEST_F(LayerEffects, UniformValuesComeFromTheParametersTheLastOfANameWinning) {
  aefilter::AELayer layer = MakeLayer("layer", 1, 2);
  // These values must not show up. If the first tint won, the amount would be 10; if the two tints
  // were merged, white would be (0.9, 0.8, 0.7).
  AddEffect(layer, {{"Tint_Amount to Tint", 10.0f}, {"Tint_Map White To", 0.9f, 0.8f, 0.7f}});
  // The later tint is the one used; within it, the later of two amounts.
  AddEffect(layer,
            {{"Tint_Map Black To", 0.1f, 0.2f, 0.3f}, {"Tint_Amount to Tint", 40.0f}, {"Tint_Amount to Tint", 60.0f}});
  // The blur is added last, yet its uniforms come first in the effect.
  AddBlur(layer, 4.5f, 1.0f);
  std::unique_ptr<CQXSceneNode> node = Node(glm::vec2(200.0f, 100.0f));
  ApplyEffects(MakeComposition(1280.0f, 720.0f), layer, node.get(), SourceList());
  std::shared_ptr<CQXEffect> effect = EffectOf(*node);
  ASSERT_NE(effect, nullptr);
  const CQXEffect::State& state = effect->GetState();
  EXPECT_FLOAT_EQ(FloatValue(state, "Blurriness"), 4.5f);
  EXPECT_EQ(VectorValue(state, "TintBlack"), glm::vec3(0.1f, 0.2f, 0.3f));
  // The white mapping of the earlier tint is not taken: the default stands.
  EXPECT_EQ(VectorValue(state, "TintWhite"), glm::vec3(1.0f));
  EXPECT_FLOAT_EQ(FloatValue(state, "TintAmount"), 60.0f);
  // The effect's parameters start at these values, and their labels bind timeline tracks.
  ASSERT_EQ(effect->GetParameterCount(), 6);
  // Parameters 0 to 2 are the blur's and 3 to 5 the tint's, so 5 is TintAmount.
  EXPECT_FLOAT_EQ(effect->GetParameterValue(5)->value.GetAsFloat(), 60.0f);
  // A track is bound by the label, not by the uniform's name. Only parameter 0 carries this label;
  // parameter 1, widthstep, stays unbound at -1.
  effect->BindTimelineTrack(CQXString("Fast Blur_Blurriness"), 7);
  EXPECT_EQ(effect->GetParameterValue(0)->trackId, 7);
  EXPECT_EQ(effect->GetParameterValue(1)->trackId, -1);
  effect->SetSceneNode(nullptr);

  // A tint without parameters: black (0, 0, 0), white (1, 1, 1), amount 0; a blur without
  // blurriness: 0.
  aefilter::AELayer bare = MakeLayer("bare", 1, 2);
  AddEffect(bare, {{"Tint"}});
  // The dimensions have to be given here, because a blur without them would leave the node with no
  // effect to look at.
  AddEffect(bare, {{"Fast Blur_Blur Dimensions", 2.0f}});
  std::unique_ptr<CQXSceneNode> other = Node(glm::vec2(10.0f, 10.0f));
  ApplyEffects(MakeComposition(1280.0f, 720.0f), bare, other.get(), SourceList());
  std::shared_ptr<CQXEffect> defaults = EffectOf(*other);
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(VectorValue(defaults->GetState(), "TintBlack"), glm::vec3(0.0f));
  EXPECT_EQ(VectorValue(defaults->GetState(), "TintWhite"), glm::vec3(1.0f));
  EXPECT_FLOAT_EQ(FloatValue(defaults->GetState(), "TintAmount"), 0.0f);
  EXPECT_FLOAT_EQ(FloatValue(defaults->GetState(), "Blurriness"), 0.0f);
  defaults->SetSceneNode(nullptr);
}

// A quad decides both sizes. Without one, the target takes the size of the source whose id the
// layer names, while the second size is the composition's; without such a source the composition
// gives both. The plain node on its source thus draws into 300 × 300 but steps by 1/1280 and
// 1/720.
TEST_F(LayerEffects, SizesComeFromTheQuadTheSourceOrTheComposition) {
  struct Case {
    const char* name;
    glm::vec2 quad;
    int32_t sourceId;
    uint32_t target[2];
    uint32_t second[2];
  };
  // The layer's source 7 is 300 × 300; source 8 is someone else's.
  const Case cases[] = {
      {"an image layer's quad", glm::vec2(200.0f, 100.0f), 7, {200, 100}, {200, 100}},
      {"a quad of a fraction is cut to whole pixels", glm::vec2(200.9f, 100.5f), 7, {200, 100}, {200, 100}},
      {"a plain node on its source", glm::vec2(0.0f), 7, {300, 300}, {1280, 720}},
      {"a plain node without a source record", glm::vec2(0.0f), 9, {1280, 720}, {1280, 720}},
  };
  SourceList sources(2);
  // The other source comes first and is 50 × 50, so a lookup that took the first record instead of
  // matching the id would show in the sizes.
  sources[0].hasId = true;
  sources[0].id = 8;
  sources[0].width = sources[0].height = 50.0f;
  sources[1].hasId = true;
  sources[1].id = 7;
  sources[1].width = 300.0f;
  sources[1].height = 300.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    aefilter::AELayer layer = MakeLayer("layer", 1, c.sourceId);
    AddBlur(layer, 2.0f, 1.0f);
    std::unique_ptr<CQXSceneNode> node = Node(c.quad);
    // The third argument is the camera distance that the checks below expect in the field of view
    // and the position.
    ApplyEffects(MakeComposition(1280.0f, 720.0f, 1500.0f), layer, node.get(), sources);
    std::shared_ptr<CQXEffect> effect = EffectOf(*node);
    ASSERT_NE(effect, nullptr);
    const CQXEffect::State& state = effect->GetState();
    EXPECT_EQ(state.renderTargetWidth, c.target[0]);
    EXPECT_EQ(state.renderTargetHeight, c.target[1]);
    EXPECT_EQ(state.contentWidth, c.second[0]);
    EXPECT_EQ(state.contentHeight, c.second[1]);
    // The steps are one pixel of the second size: 1/200 and 1/100 for the image layer.
    EXPECT_FLOAT_EQ(FloatValue(state, "widthstep"), 1.0f / static_cast<float>(c.second[0]));
    EXPECT_FLOAT_EQ(FloatValue(state, "heightstep"), 1.0f / static_cast<float>(c.second[1]));
    EXPECT_EQ(effect->GetPassRenderTarget(0)->GetViewport().width, static_cast<int32_t>(c.target[0]));

    // The effects camera fills its view with the target at the composition's camera distance.
    auto* camera = dynamic_cast<CQXPerspectiveCameraSceneNode*>(effect->GetCamera());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetName(), CQXString("AE Effects"));
    EXPECT_EQ(camera->GetSceneManager(), m_manager.get());
    const float height = static_cast<float>(c.target[1]);
    // The factor turns radians into degrees. For the target of 200 × 100 this is 2 · atan(50 /
    // 1500), about 3.82 degrees, seen from (100, 50, -1500).
    EXPECT_NEAR(camera->GetFieldOfView(), 2.0f * std::atan(height * 0.5f / 1500.0f) * 57.29578f, 1e-3f);
    EXPECT_FLOAT_EQ(camera->GetAspectRatio(), static_cast<float>(c.target[0]) / height);
    EXPECT_EQ(camera->GetPosition(), glm::vec3(static_cast<float>(c.target[0]) * 0.5f, height * 0.5f, -1500.0f));
    // None of these layers has text; the test after this one covers a layer that does.
    EXPECT_FALSE(state.recentre);
    effect->SetSceneNode(nullptr);
  }
}

TEST_F(LayerEffects, ATextLayerSetsTheTextLayerFlag) {
  aefilter::AELayer layer = MakeLayer("text", 1, 2);
  // Setting a field through the mutable accessor also makes the text info present in the layer.
  layer.mutable_textinfo()->set_fontname("Sans");
  AddGreyTint(layer);
  std::unique_ptr<CQXSceneNode> node = Node(glm::vec2(100.0f, 20.0f));
  ApplyEffects(MakeComposition(1280.0f, 720.0f), layer, node.get(), SourceList());
  std::shared_ptr<CQXEffect> effect = EffectOf(*node);
  ASSERT_NE(effect, nullptr);
  EXPECT_TRUE(effect->GetState().recentre);
  effect->SetSceneNode(nullptr);
}

// Missing dimensions are not the same as dimensions of 0: the latter blur both ways, while without
// them no effect is built, and a tint on the same layer is lost with the blur. All of these cases
// stay silent, unlike a size below one pixel, which logs a warning.
TEST_F(LayerEffects, LayersWithoutAUsableEffectGetNone) {
  struct Case {
    const char* name;
    // The lambdas below capture nothing, so they convert to this plain function pointer.
    void (*build)(aefilter::AELayer&);
  };
  const Case cases[] = {
      {"no effect", [](aefilter::AELayer&) {}},
      {"an unsupported effect", [](aefilter::AELayer& l) { AddEffect(l, {{"Drop Shadow_Opacity", 50.0f}}); }},
      {"an effect without parameters", [](aefilter::AELayer& l) { l.add_effect(); }},
      {"a blur without dimensions", [](aefilter::AELayer& l) { AddEffect(l, {{"Fast Blur_Blurriness", 4.0f}}); }},
      {"a blur without dimensions takes the tint along",
       [](aefilter::AELayer& l) {
         AddEffect(l, {{"Fast Blur_Blurriness", 4.0f}});
         AddGreyTint(l);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    aefilter::AELayer layer = MakeLayer("layer", 1, 2);
    c.build(layer);
    std::unique_ptr<CQXSceneNode> node = Node(glm::vec2(200.0f, 100.0f));
    qxtest::LogCapture log;
    ApplyEffects(MakeComposition(1280.0f, 720.0f), layer, node.get(), SourceList());
    EXPECT_EQ(node->GetEffectCount(), 0);
    EXPECT_TRUE(log.Lines().empty());
  }
}

// The dimensions are 2 first and 3 last, so only the vertical pass is built. The first value would
// have given the horizontal program, and using both would have given two blur passes.
TEST_F(LayerEffects, ABlurNamingItsDimensionsTwiceBuildsWithTheLast) {
  aefilter::AELayer layer = MakeLayer("layer", 1, 2);
  AddEffect(layer,
            {{"Fast Blur_Blur Dimensions", 2.0f}, {"Fast Blur_Blurriness", 3.0f}, {"Fast Blur_Blur Dimensions", 3.0f}});
  std::unique_ptr<CQXSceneNode> node = Node(glm::vec2(200.0f, 100.0f));
  ApplyEffects(MakeComposition(1280.0f, 720.0f), layer, node.get(), SourceList());
  ASSERT_EQ(node->GetEffectCount(), 1);
  std::shared_ptr<CQXEffect> effect = EffectOf(*node);
  // The parentheses keep the macro from splitting its argument at the comma inside the braces.
  EXPECT_EQ(effect->GetState().programNames, (std::vector<CQXString>{QxSystemAssetName::PROGRAM_3D_EFFECT_BLUR_V,
                                                                     QxSystemAssetName::PROGRAM_3D_EFFECT_FLIP_COPY}));
  ASSERT_NE(effect->GetCamera(), nullptr);
  effect->SetSceneNode(nullptr);
}

// Sizes are cut to whole pixels, so 0.5 and 0.9 become 0, and one side of 0 is enough to refuse
// the effect. A source of no height is refused as well, rather than replaced by the composition's
// size.
TEST_F(LayerEffects, ASizeBelowOnePixelGivesNoEffectAndAWarning) {
  struct Case {
    const char* name;
    glm::vec2 composition;
    glm::vec2 quad;
    // Below zero means that the list holds no source at all; 0 is a real record without height,
    // which is why the check in the loop includes zero.
    float sourceHeight;
  };
  const Case cases[] = {
      {"a composition half a pixel wide", glm::vec2(0.5f, 720.0f), glm::vec2(0.0f), -1.0f},
      {"a composition of no height", glm::vec2(1280.0f, 0.0f), glm::vec2(0.0f), -1.0f},
      {"a quad 0.9 wide", glm::vec2(1280.0f, 720.0f), glm::vec2(0.9f, 100.0f), -1.0f},
      {"a source of no height", glm::vec2(1280.0f, 720.0f), glm::vec2(0.0f), 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceList sources;
    if (c.sourceHeight >= 0.0f) {
      sources.resize(1);
      sources[0].hasId = true;
      // Matches the source id given to MakeLayer below.
      sources[0].id = 2;
      sources[0].width = 300.0f;
      sources[0].height = c.sourceHeight;
    }
    aefilter::AELayer layer = MakeLayer("small", 1, 2);
    AddBlur(layer, 2.0f, 1.0f);
    std::unique_ptr<CQXSceneNode> node = Node(c.quad);
    qxtest::LogCapture log;
    ApplyEffects(MakeComposition(c.composition.x, c.composition.y), layer, node.get(), sources);
    EXPECT_EQ(node->GetEffectCount(), 0);
    // Fatal, because the checks after it read the first line.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Warning);
    EXPECT_EQ(log.Lines()[0].tag, "QxAEFilterUtilities");
    EXPECT_NE(log.Lines()[0].message.find("Layer [small] gets no effect"), std::string::npos);
  }
}

}  // namespace
