// Multi-pass effects on the null render system: the pass graph an effect builds on a node, what it
// saves and gives back, program lookup and registration, resizing, and its parameters.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "../asset/QxAssetLocatorTestSupport.h"
#include "QxLogCapture.h"
#include "QxSceneNodeTestSupport.h"
#include "QxTestFixtures.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetLocator.h"
#include "asset/decoders/QxAssetDataDecoders.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "gpu/QxBuiltinShaders.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/effect/QxEffect.h"
#include "scene/nodes/QxAdjustmentLayerSceneNode.h"

namespace {

// A shader folder with the file pair "fx" (enough for the null renderer, which compiles nothing),
// the default locator on it, and an asset manager whose loader reads shader objects.
class Effect : public qxtest::SceneNodeFixture {
 protected:
  // The saved locator is a member initialiser, so it has read the previous default before this
  // body replaces it. The trailing slash lets file names be appended directly to the folder.
  Effect() {
    for (const char* file : {"shader/default/fx.vert", "shader/default/fx.frag"}) {
      std::filesystem::create_directories((dir / file).parent_path());
      std::ofstream((dir / file).string()) << "void main() {}";
    }
    CQXAssetLocator locator;
    locator.SetAssetsPath(CQXString(dir.Path().string() + "/"));
    CQXAssetLocator::SetDefault(locator);
    std::unique_ptr<CQXAssetDecoder> decoder = std::make_unique<CQXAssetDecoderShaderObject>();
    loader.AddDecoder(decoder);
  }
  ~Effect() override { CQXAssetLocator::SetDefault(savedLocator); }

  // The services refer to the manager and the loader, so the manager is made first and the
  // instance is installed last.
  void SetUp() override {
    SceneNodeFixture::SetUp();
    manager = std::make_unique<CQXAssetManager>();
    services = std::make_unique<CQXAssetManagerServices>(*manager, &loader);
    IQXAssetServices::SetInstance(services.get());
  }
  // Takes things down in the reverse order: the global instance is cleared before the services it
  // points to are destroyed, and the services go before the manager they use.
  void TearDown() override {
    IQXAssetServices::SetInstance(nullptr);
    services.reset();
    manager.reset();
    SceneNodeFixture::TearDown();
  }

  // Describes a horizontal and a vertical blur pass with one program name per pass. Content and
  // target share one size; tests change single fields before handing the state to BuildPasses.
  static CQXEffect::State TwoPasses(uint32_t width = 64, uint32_t height = 32) {
    CQXEffect::State state;
    state.passCount = 2;
    state.renderTargetWidth = state.contentWidth = width;
    state.renderTargetHeight = state.contentHeight = height;
    state.programNames = {QxSystemAssetName::PROGRAM_3D_EFFECT_BLUR_H, QxSystemAssetName::PROGRAM_3D_EFFECT_BLUR_V};
    return state;
  }

  // Looks in the same manager the effect uses, so comparing the result with a material's program
  // checks that the very same object is shared.
  std::shared_ptr<CQXAssetShaderProgram> SystemProgram(const CQXString& name) {
    return QxAssetCast<CQXAssetShaderProgram>(manager->GetAsset(name));
  }

  // The texture a pass writes, to be compared with the texture the next material reads.
  static std::shared_ptr<CQXAssetTextureBase> Colour(const std::shared_ptr<CQXRenderTarget>& target) {
    return target->GetFramebuffer()->GetAttachment(CQXAssetFramebuffer::kColorAttachment);
  }

  // Initialised before the constructor body runs and put back by the destructor, so later tests
  // see the locator they had before.
  const CQXAssetLocator savedLocator = CQXAssetLocator::GetDefault();
  qxtest::FakeDevice device{1280, 720, 120};
  qxtest::TempDir dir;
  CQXAssetLoader loader{nullptr};
  std::unique_ptr<CQXAssetManager> manager;
  std::unique_ptr<CQXAssetManagerServices> services;
};

// The content is drawn into T0, M0 draws T0 into T1, and M1 draws T1 into the node's own target.
// Material indices therefore run one ahead of the passes: 0 is the content, 1 is M0 and 2 is M1.
TEST_F(Effect, TwoPassesOnANodeChainTheirTargetsAndTheNodeDrawsTheLast) {
  auto node = Make("layer");
  auto content = std::make_shared<CQXMaterial>();
  auto mesh = CQXRenderSystem::GetInstance()->GetMeshFactory()->CreateQuadMesh(true, glm::vec2(10.0f, 10.0f));
  // Sized unlike the passes' 64 by 32, and set on the node so that the fallback for indices
  // outside the passes can be told from a null target.
  auto nodeTarget = std::shared_ptr<CQXRenderTarget>(CQXOffscreenRenderTarget::Create(2, 8, 8));
  node->SetMaterial(content, 0);
  node->SetMesh(mesh);
  node->SetRenderTarget(nodeTarget);

  auto effect = std::make_shared<CQXEffect>();
  EXPECT_TRUE(effect->IsDirty());
  EXPECT_TRUE(effect->BuildPasses(TwoPasses(), node.get()));

  ASSERT_EQ(effect->GetPassCount(), 2);
  std::shared_ptr<CQXRenderTarget> t0 = effect->GetPassRenderTarget(0);
  std::shared_ptr<CQXRenderTarget> t1 = effect->GetPassRenderTarget(1);
  for (const auto& target : {t0, t1}) {
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetType(), CQXRenderTarget::ColorOnly);
    EXPECT_EQ(target->GetViewport().width, 64);
    EXPECT_EQ(target->GetViewport().height, 32);
    // Transparent: the passes carry premultiplied colour, and what the node leaves uncovered must
    // stay see-through.
    EXPECT_EQ(target->GetClearColor(), CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(target->GetClearFlags(), CQXRenderTarget::ClearColor | CQXRenderTarget::ClearDepthStencil);
  }
  EXPECT_NE(t0, t1);

  // M0 runs P0 over T0, M1 runs P1 over T1; the node now draws with M1 over its own mesh.
  std::shared_ptr<CQXMaterial> m0 = effect->GetPassMaterial(1);
  std::shared_ptr<CQXMaterial> m1 = effect->GetPassMaterial(2);
  ASSERT_NE(m0, nullptr);
  ASSERT_NE(m1, nullptr);
  EXPECT_EQ(m0->GetShaderProgram(), SystemProgram(QxSystemAssetName::PROGRAM_3D_EFFECT_BLUR_H));
  EXPECT_EQ(m1->GetShaderProgram(), SystemProgram(QxSystemAssetName::PROGRAM_3D_EFFECT_BLUR_V));
  EXPECT_EQ(m0->GetTexture(0), Colour(t0));
  EXPECT_EQ(m1->GetTexture(0), Colour(t1));
  EXPECT_EQ(node->GetMaterial(0), m1);
  // The node had a mesh, so it keeps it; the effect replaces its material alone.
  EXPECT_EQ(node->GetMesh(), mesh);
  ASSERT_EQ(node->GetEffectCount(), 1);
  EXPECT_EQ(node->GetEffect(0), effect);
  EXPECT_EQ(effect->GetSceneNode(), node.get());

  // Pass 0 draws the node's own content; past the passes the defaults take over.
  EXPECT_EQ(effect->GetPassMaterial(0), content);
  EXPECT_EQ(effect->GetPassMaterial(3), nullptr);
  EXPECT_EQ(effect->GetPassMaterial(-1), nullptr);
  EXPECT_EQ(effect->GetPassRenderTarget(2), nodeTarget);
  EXPECT_EQ(effect->GetPassRenderTarget(-1), nodeTarget);

  ASSERT_NE(effect->GetMesh(), nullptr);
  // The quad's size sits in the scale of its matrix, so the diagonal holds the target's width and
  // height.
  EXPECT_FLOAT_EQ(effect->GetMesh()->GetMatrix()[0][0], 64.0f);
  EXPECT_FLOAT_EQ(effect->GetMesh()->GetMatrix()[1][1], 32.0f);

  auto replacement = std::shared_ptr<CQXRenderTarget>(CQXOffscreenRenderTarget::Create(2, 4, 4));
  effect->SetPassRenderTarget(replacement, 1);
  // Two passes have targets 0 and 1. Index 2 is out of range, so this call changes nothing and the
  // node's target is still returned for it.
  effect->SetPassRenderTarget(replacement, 2);
  EXPECT_EQ(effect->GetPassRenderTarget(1), replacement);
  EXPECT_EQ(effect->GetPassRenderTarget(2), nodeTarget);
  // The node lists the effect and the effect points back at the node; detaching undoes both links
  // before the locals are destroyed.
  effect->SetSceneNode(nullptr);
}

// An effect swaps the node's material, and its mesh if it has none. Both ways of letting go,
// switching off and detaching, must put back exactly what was there, including a missing mesh.
TEST_F(Effect, DetachingAndSwitchingOffGiveTheNodeBackWhatItHad) {
  struct Case {
    const char* name;
    bool withMesh;
  };
  for (const Case c : {Case{"with a mesh", true}, Case{"without a mesh", false}}) {
    SCOPED_TRACE(c.name);
    auto node = Make("layer");
    auto content = std::make_shared<CQXMaterial>();
    std::shared_ptr<CQXMesh> mesh;
    if (c.withMesh) mesh = CQXRenderSystem::GetInstance()->GetMeshFactory()->CreateQuadMesh(true, glm::vec2(5.0f));
    node->SetMaterial(content, 0);
    node->SetMesh(mesh);
    auto effect = std::make_shared<CQXEffect>();
    effect->BuildPasses(TwoPasses(), node.get());
    // A node without a mesh draws the effect's quad.
    EXPECT_EQ(node->GetMesh(), c.withMesh ? mesh : effect->GetMesh());

    // Switching off hands the node its own material and mesh back, but the effect still remembers
    // the node: switching on again needs no new attachment.
    effect->SetEnabled(false);
    EXPECT_EQ(node->GetMaterial(0), content);
    // Without a mesh this expects null, so the effect's quad must have been taken away again.
    EXPECT_EQ(node->GetMesh(), mesh);
    effect->SetEnabled(true);
    EXPECT_EQ(node->GetMaterial(0), effect->GetPassMaterial(2));
    EXPECT_EQ(node->GetMesh(), c.withMesh ? mesh : effect->GetMesh());

    effect->SetSceneNode(nullptr);
    EXPECT_EQ(node->GetMaterial(0), content);
    EXPECT_EQ(node->GetMesh(), mesh);
    EXPECT_EQ(node->GetEffectCount(), 0);
    EXPECT_EQ(effect->GetSceneNode(), nullptr);
    // Material 0 is read from the attached node, so with no node there is nothing to return.
    EXPECT_EQ(effect->GetPassMaterial(0), nullptr);
  }
}

TEST_F(Effect, MovingToAnotherNodeRestoresTheFirst) {
  auto first = Make("first");
  auto second = Make("second");
  auto a = std::make_shared<CQXMaterial>();
  auto b = std::make_shared<CQXMaterial>();
  first->SetMaterial(a, 0);
  second->SetMaterial(b, 0);
  auto effect = std::make_shared<CQXEffect>();
  effect->BuildPasses(TwoPasses(), first.get());
  // Moves without detaching first, so the effect itself has to restore the old node before it
  // saves the new node's content.
  effect->SetSceneNode(second.get());
  EXPECT_EQ(first->GetMaterial(0), a);
  // The first node had no mesh and was lent the quad; the move must take that back too.
  EXPECT_EQ(first->GetMesh(), nullptr);
  EXPECT_EQ(first->GetEffectCount(), 0);
  EXPECT_EQ(second->GetMaterial(0), effect->GetPassMaterial(2));
  // The content drawn by pass 0 follows the attachment and is now the second node's material.
  EXPECT_EQ(effect->GetPassMaterial(0), b);
  effect->SetSceneNode(nullptr);
}

TEST_F(Effect, RecentringCancelsTheTranslationOfTheNodesMesh) {
  auto node = Make("layer");
  auto mesh = CQXRenderSystem::GetInstance()->GetMeshFactory()->CreateQuadMesh(true, glm::vec2(5.0f));
  mesh->SetMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(5.0f, 6.0f, 7.0f)));
  node->SetMesh(mesh);
  CQXEffect::State state = TwoPasses();
  // With this set, the effect's matrix becomes the inverse of the mesh's translation: (5, 6, 7)
  // gives (-5, -6, -7). Before the build it is the identity.
  state.recentre = true;
  auto effect = std::make_shared<CQXEffect>();
  EXPECT_EQ(effect->GetMatrix(), glm::mat4(1.0f));
  effect->BuildPasses(std::move(state), node.get());
  EXPECT_EQ(effect->GetMatrix(), glm::translate(glm::mat4(1.0f), glm::vec3(-5.0f, -6.0f, -7.0f)));
  effect->SetSceneNode(nullptr);
}

// On this kind of node pass 0 has no target of its own, so the first effect material gets no
// texture from it. The later targets are named framebuffers that the asset manager can find.
TEST_F(Effect, AnAdjustmentLayerDrawsItsFirstPassIntoTheCurrentTargetAndNamesTheOthers) {
  auto layer = Make<CQXAdjustmentLayerSceneNode>("Blur Layer");
  CQXEffect::State state = TwoPasses();
  state.passCount = 3;
  // A third program to go with the third pass, keeping one name per pass.
  state.programNames.push_back(QxSystemAssetName::PROGRAM_3D_EFFECT_FLIP_COPY);
  auto effect = std::make_shared<CQXEffect>();
  effect->BuildPasses(std::move(state), layer.get());

  EXPECT_EQ(effect->GetPassRenderTarget(0), nullptr);
  EXPECT_EQ(effect->GetPassMaterial(1)->GetTexture(0), nullptr);
  const std::string id = std::to_string(layer->GetSequenceNumber());
  for (int pass : {1, 2}) {
    std::shared_ptr<CQXRenderTarget> target = effect->GetPassRenderTarget(pass);
    ASSERT_NE(target, nullptr);
    // The number in the name counts the named targets, not the passes: the target of pass 1 ends
    // in Pass0 and that of pass 2 in Pass1. The sequence number tells apart layers that share a
    // name.
    const std::string expected = "FrameBufferAsset[Blur Layer-" + id + "]-Pass" + std::to_string(pass - 1);
    EXPECT_EQ(std::string(target->GetFramebuffer()->GetName().GetCString()), expected);
    // The target is registered as well as named: looking up the name returns the same framebuffer.
    EXPECT_EQ(manager->GetAsset(CQXString(expected.c_str())), target->GetFramebuffer());
    // Material pass + 1 reads what this pass wrote, the same chain as on an ordinary node.
    EXPECT_EQ(effect->GetPassMaterial(pass + 1)->GetTexture(0), Colour(target));
  }
  effect->SetSceneNode(nullptr);
}

TEST_F(Effect, ProgramsMadeFromFilesAreRegisteredAndFoundByTheNextBuild) {
  CQXEffect::State state = TwoPasses();
  state.programNames = {CQXString("fx"), CQXString("fx")};
  auto node = Make("layer");
  auto effect = std::make_shared<CQXEffect>();
  // A first build with the system programs, so the next one replaces existing passes on a node
  // that already carries the effect.
  effect->BuildPasses(CQXEffect::State(TwoPasses()), node.get());
  qxtest::LogCapture log;
  effect->BuildPasses(std::move(state), node.get());
  std::shared_ptr<CQXAssetShaderProgram> made = effect->GetPassMaterial(1)->GetShaderProgram();
  ASSERT_NE(made, nullptr);
  // Loading the file pair registers the program under its plain name, which is how the later
  // builds come to share it.
  EXPECT_EQ(manager->GetAsset(CQXString("fx")), made);
  // The second pass of the same build already finds it.
  EXPECT_EQ(effect->GetPassMaterial(2)->GetShaderProgram(), made);

  // Rebuilding, and building another effect, reuse it.
  state = TwoPasses();
  // The previous build was given the state by move, so it is filled in afresh before each use.
  state.programNames = {CQXString("fx"), CQXString("fx")};
  effect->BuildPasses(std::move(state), node.get());
  EXPECT_EQ(effect->GetPassMaterial(1)->GetShaderProgram(), made);
  auto other = std::make_shared<CQXEffect>();
  auto otherNode = Make("other");
  state = TwoPasses();
  state.programNames = {CQXString("fx"), CQXString("fx")};
  other->BuildPasses(std::move(state), otherNode.get());
  EXPECT_EQ(other->GetPassMaterial(1)->GetShaderProgram(), made);

  // A pass whose files are missing keeps a material without a program; building goes on.
  state = TwoPasses();
  // Only the first name has no files behind it, which shows that the failure stays with its own
  // pass: the build returns true and the second pass gets its program.
  state.programNames = {CQXString("missing"), CQXString("fx")};
  EXPECT_TRUE(effect->BuildPasses(std::move(state), node.get()));
  ASSERT_NE(effect->GetPassMaterial(1), nullptr);
  EXPECT_EQ(effect->GetPassMaterial(1)->GetShaderProgram(), nullptr);
  EXPECT_EQ(effect->GetPassMaterial(2)->GetShaderProgram(), made);
  EXPECT_GE(log.Count("could not be loaded"), 1u);
  // A failed load leaves no entry behind under that name.
  EXPECT_EQ(manager->GetAsset(CQXString("missing")), nullptr);
  effect->SetSceneNode(nullptr);
  other->SetSceneNode(nullptr);
}

// A build and a resize differ in three ways checked here: a resize gives pass 0 a target even on
// an adjustment layer, leaves the targets unnamed, and does not load programs from files.
TEST_F(Effect, ResizingRemakesEveryTargetWithDepthAndOnlyLooksProgramsUp) {
  auto layer = Make<CQXAdjustmentLayerSceneNode>("Blur Layer");
  CQXEffect::State state = TwoPasses();
  state.programNames[1] = CQXString("fx");
  auto camera = std::make_unique<CQXOrthographicCameraSceneNode>("camera");
  // The state takes ownership of the camera, so a plain pointer is kept to look at it after the
  // build.
  CQXOrthographicCameraSceneNode* ortho = camera.get();
  state.camera = std::move(camera);
  auto effect = std::make_shared<CQXEffect>();
  effect->BuildPasses(std::move(state), layer.get());
  EXPECT_EQ(effect->GetCamera(), ortho);
  EXPECT_EQ(effect->GetCameraNode(), ortho);
  const std::shared_ptr<CQXMesh> quad = effect->GetMesh();
  // Holding the old material lets the checks below tell whether the node was touched by the
  // resize.
  const std::shared_ptr<CQXMaterial> attached = layer->GetMaterial(0);
  // Registered under its name by the build; a resize finds it there, but makes nothing new.
  manager->RemoveAsset(manager->GetAsset(CQXString("fx")));

  effect->SetSize(200, 100);
  EXPECT_EQ(effect->GetState().renderTargetWidth, 200u);
  EXPECT_EQ(effect->GetState().renderTargetHeight, 100u);
  // The orthographic camera follows the new size, with its right and bottom edges at 200 and 100.
  EXPECT_FLOAT_EQ(ortho->GetRight(), 200.0f);
  EXPECT_FLOAT_EQ(ortho->GetBottom(), 100.0f);
  std::shared_ptr<CQXRenderTarget> t0 = effect->GetPassRenderTarget(0);
  ASSERT_NE(t0, nullptr);
  // The first target gets depth and stencil, as it receives the scene's drawing; the second takes
  // a flat pass and has colour alone.
  EXPECT_EQ(t0->GetType(), CQXRenderTarget::ColorDepthStencil);
  EXPECT_EQ(t0->GetViewport().width, 200);
  EXPECT_EQ(effect->GetPassMaterial(1)->GetTexture(0), Colour(t0));
  EXPECT_EQ(effect->GetPassRenderTarget(1)->GetType(), CQXRenderTarget::ColorOnly);
  EXPECT_TRUE(effect->GetPassRenderTarget(1)->GetFramebuffer()->GetName().IsEmpty());
  EXPECT_EQ(effect->GetPassMaterial(1)->GetShaderProgram(), SystemProgram(QxSystemAssetName::PROGRAM_3D_EFFECT_BLUR_H));
  EXPECT_EQ(effect->GetPassMaterial(2)->GetShaderProgram(), nullptr);
  // The quad and the node keep what they had until the effect is attached again.
  EXPECT_EQ(effect->GetMesh(), quad);
  EXPECT_EQ(layer->GetMaterial(0), attached);
  // The resize made new materials, so the node goes on drawing with one the effect no longer hands
  // out.
  EXPECT_NE(attached, effect->GetPassMaterial(2));
  // Switching off and on attaches the effect again, and the node picks up the new last material.
  effect->SetEnabled(false);
  effect->SetEnabled(true);
  EXPECT_EQ(layer->GetMaterial(0), effect->GetPassMaterial(2));

  auto perspectiveNode = Make("perspective");
  CQXEffect::State perspectiveState = TwoPasses();
  auto perspective = std::make_unique<CQXPerspectiveCameraSceneNode>("camera");
  CQXPerspectiveCameraSceneNode* lens = perspective.get();
  perspectiveState.camera = std::move(perspective);
  auto second = std::make_shared<CQXEffect>();
  second->BuildPasses(std::move(perspectiveState), perspectiveNode.get());
  second->SetSize(160, 90);
  // A perspective camera has no edges to set; it takes the ratio of the new size, 160 / 90.
  EXPECT_FLOAT_EQ(lens->GetAspectRatio(), 160.0f / 90.0f);
  effect->SetSceneNode(nullptr);
  second->SetSceneNode(nullptr);
}

// ---- Parameters ----

class EffectParameters : public Effect {
 protected:
  // Builds an effect with one parameter of each compared type and one of another type. The shader
  // key is the bare name, while the parameter's name carries the effect's prefix, and tracks are
  // matched against the latter.
  void SetUp() override {
    Effect::SetUp();
    node = Make("layer");
    CQXEffect::State state = TwoPasses();
    auto add = [&state](const char* name, int32_t type, const CQXVariant& value) {
      CQXEffect::ParameterInfo info;
      info.key = CQXUniformName(name);
      info.name = CQXString("Fast Blur_") + CQXString(name);
      info.type = type;
      info.defaultValue = value;
      state.parameters.push_back(info);
    };
    add("Blurriness", CQXEffect::Float, CQXVariant(2.0f));
    add("Offset", CQXEffect::FloatVec2, CQXVariant(glm::vec2(1.0f, 2.0f)));
    add("TintBlack", CQXEffect::FloatVec3, CQXVariant(glm::vec3(0.1f, 0.2f, 0.3f)));
    add("Steps", CQXEffect::Integer, CQXVariant(3));
    add("Other", 3, CQXVariant(1.0f));
    effect = std::make_shared<CQXEffect>();
    effect->BuildPasses(std::move(state), node.get());
    // Parameter i is bound to track 10 + i, a rule the tests use to get from a track back to its
    // index.
    for (int32_t i = 0; i < effect->GetParameterCount(); ++i)
      effect->BindTimelineTrack(effect->GetState().parameters[static_cast<size_t>(i)].name, 10 + i);
  }
  // The effect lets go of the node before either is destroyed, and both are gone before the base
  // class takes down the services.
  void TearDown() override {
    effect->SetSceneNode(nullptr);
    effect.reset();
    node.reset();
    Effect::TearDown();
  }

  // Cleans the effect and the node, so that what a call marks shows.
  void Clean() {
    // Both must be cleaned, since a changed parameter marks the effect and the appearance of its
    // node; Update clears the node's flags.
    effect->SetDirty(false);
    node->Update();
  }

  std::unique_ptr<CQXSceneNode> node;
  std::shared_ptr<CQXEffect> effect;
};

TEST_F(EffectParameters, DefaultsAndBindingsComeFromTheDescription) {
  ASSERT_EQ(effect->GetParameterCount(), 5);
  EXPECT_EQ(effect->GetParameterValue(0)->value, CQXVariant(2.0f));
  EXPECT_EQ(effect->GetParameterValue(0)->count, 1);
  EXPECT_EQ(effect->GetParameterValue(4)->trackId, 14);
  // Five parameters have indices 0 to 4; one past the end gives null.
  EXPECT_EQ(effect->GetParameterValue(5), nullptr);

  // Only parameters named as the track are bound to it.
  effect->BindTimelineTrack(CQXString("Fast Blur_Blurriness"), 99);
  // The bare name matches no parameter, as the names carry the prefix, so 98 is bound to nothing
  // and parameter 0 keeps 99.
  effect->BindTimelineTrack(CQXString("Blurriness"), 98);
  EXPECT_EQ(effect->GetParameterValue(0)->trackId, 99);
  EXPECT_EQ(effect->GetParameterValue(1)->trackId, 11);
}

TEST_F(EffectParameters, ATrackValueMarksDirtyOnlyWhenItDiffersByTheParametersType) {
  struct Case {
    const char* name;
    int32_t track;
    CQXVariant value;
    bool dirty;
  };
  // Neighbouring floats at 2 lie about 2.4e-7 apart, so adding 1e-8 gives exactly 2 again, while
  // 1e-6 is a real step. Each value is compared with the default, as every case restores what it
  // changed.
  const Case cases[] = {
      {"float within 1e-8", 10, CQXVariant(2.0f + 1e-8f), false},
      {"float by 1e-6", 10, CQXVariant(2.0f + 1e-6f), true},
      {"vec2, second component", 11, CQXVariant(glm::vec2(1.0f, 2.5f)), true},
      {"vec2 unchanged", 11, CQXVariant(glm::vec2(1.0f, 2.0f)), false},
      {"vec3, third component", 12, CQXVariant(glm::vec3(0.1f, 0.2f, 0.4f)), true},
      {"integer unchanged", 13, CQXVariant(3), false},
      {"integer changed", 13, CQXVariant(4), true},
      {"another type is never compared", 14, CQXVariant(7.0f), false},
      {"no parameter on the track", 77, CQXVariant(7.0f), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clean();
    // Track 77 gives 67, beyond the five parameters, so the reads below are guarded by the index.
    const int32_t index = c.track - 10;
    const CQXVariant before = index < 5 ? effect->GetParameterValue(index)->value : CQXVariant();
    effect->SetParameterValueById(c.track, c.value);
    EXPECT_EQ(effect->IsDirty(), c.dirty);
    EXPECT_EQ((node->GetDirtyFlags() & CQXSceneNode::DirtyAppearance) != 0, c.dirty);
    // The value is stored either way.
    if (index < 5) {
      EXPECT_EQ(effect->GetParameterValue(index)->value, c.value);
      // Restoring may itself mark the effect dirty; the Clean at the start of the next case
      // removes that.
      effect->SetParameterValueById(c.track, before);
    }
  }

  // The node hands custom track values on under the track's id.
  Clean();
  // Track 13 belongs to parameter 3, the integer, whose value goes from 3 to 8.
  node->SetCustomProperty(13, CQXVariant(8));
  EXPECT_EQ(effect->GetParameterValue(3)->value, CQXVariant(8));
  EXPECT_TRUE(effect->IsDirty());
}

TEST_F(EffectParameters, SettingByIndexAlwaysMarksDirtyWithinTheParameters) {
  Clean();
  // Indices on either side of the valid 0 to 4 are ignored and mark nothing.
  effect->SetParameterValue(5, CQXVariant(1.0f));
  effect->SetParameterValue(-1, CQXVariant(1.0f));
  EXPECT_FALSE(effect->IsDirty());
  EXPECT_EQ(node->GetDirtyFlags() & CQXSceneNode::DirtyAppearance, 0);
  // This is the value the parameter already has. Setting by index does not compare, unlike setting
  // by track, so effect and node are marked all the same.
  effect->SetParameterValue(0, CQXVariant(2.0f));
  EXPECT_TRUE(effect->IsDirty());
  EXPECT_NE(node->GetDirtyFlags() & CQXSceneNode::DirtyAppearance, 0);
}

}  // namespace
