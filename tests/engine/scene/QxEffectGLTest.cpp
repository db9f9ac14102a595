// Effects drawn for real on a headless GL context: a horizontal then vertical blur over a node's
// content, compared with the same blur done on the CPU with the blur programs' weights; and the
// alpha an adjustment layer gives its own drawing.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "QxSceneGLTestSupport.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "asset/gpu/QxShaderFactory.h"
#include "gpu/QxBuiltinShaders.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMeshFactory.h"
#include "scene/effect/QxEffect.h"
#include "scene/nodes/QxAdjustmentLayerSceneNode.h"

namespace {

constexpr int kSize = 64;
constexpr size_t kEffectVertexShader = 17;

// The effect vertex shader (the unit square over the whole target) with a fragment shader of the
// test's own.
std::shared_ptr<CQXAssetShaderProgram> EffectProgram(const char* fragment) {
  const char* vertex = QxGetBuiltinShaders()[kEffectVertexShader].text;
  std::shared_ptr<CQXAssetShaderProgram> program = CQXShaderFactory::CreateShaderProgramFromSource(
      vertex, static_cast<uint32_t>(std::strlen(vertex)), fragment, static_cast<uint32_t>(std::strlen(fragment)));
  program->SetAttribute(CQXString("QxVertexPosition"), 0);
  program->SetAttribute(CQXString("QxVertexTexCoord"), 1);
  return program;
}

constexpr const char* kCopyFragment =
    "precision mediump float;\n"
    "uniform sampler2D QxTexture0;\n"
    "varying vec2 QxInternalTexCoord;\n"
    "void main() { gl_FragColor = texture2D(QxTexture0, QxInternalTexCoord); }\n";

constexpr const char* kAlphaFragment =
    "precision mediump float;\n"
    "uniform float QxAlpha;\n"
    "void main() { gl_FragColor = vec4(QxAlpha, 0.0, 0.0, 1.0); }\n";

// The widest weight set (Blurriness 5.5 and above): the centre, then the taps 1 … 6 away.
constexpr std::array<float, 7> kWeights = {0.137f, 0.130f, 0.110f, 0.083f, 0.056f, 0.034f, 0.019f};

// One pass of the blur along x (dx 1) or y (dy 1) over RGBA bytes, rounded to bytes as a target
// stores it.
std::vector<uint8_t> BlurPass(const std::vector<uint8_t>& in, int dx, int dy) {
  std::vector<uint8_t> out(in.size());
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      for (int c = 0; c < 4; ++c) {
        auto at = [&](int k) {
          const int sx = std::clamp(x + k * dx, 0, kSize - 1);
          const int sy = std::clamp(y + k * dy, 0, kSize - 1);
          return static_cast<float>(in[(static_cast<size_t>(sy) * kSize + sx) * 4 + c]);
        };
        float sum = kWeights[0] * at(0);
        for (int k = 1; k < 7; ++k) sum += kWeights[static_cast<size_t>(k)] * (at(k) + at(-k));
        out[(static_cast<size_t>(y) * kSize + x) * 4 + c] =
            static_cast<uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
      }
    }
  }
  return out;
}

class EffectGL : public qxtest::SceneGLTest {
 protected:
  void SetUp() override {
    SceneGLTest::SetUp();
    if (HasFatalFailure()) return;
    m_assets = std::make_unique<qxtest::ScopedAssetServices>();
    m_draw->ProcessEvents();
  }
  void TearDown() override {
    m_assets.reset();
    SceneGLTest::TearDown();
  }

  std::unique_ptr<qxtest::ScopedAssetServices> m_assets;
};

TEST_F(EffectGL, AHorizontalThenVerticalBlurMatchesTheCPUConvolution) {
  // A red square and a green bar on black, at least a blur radius from every edge.
  std::vector<uint8_t> content(static_cast<size_t>(kSize) * kSize * 4, 0);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      uint8_t* p = &content[(static_cast<size_t>(y) * kSize + x) * 4];
      if (x >= 16 && x < 40 && y >= 24 && y < 44) p[0] = 255;
      if (x >= 8 && x < 56 && y >= 8 && y < 12) p[1] = 255;
      p[3] = 255;
    }
  }
  auto texture = std::make_shared<CQXAssetTextureRaw>(CQXAssetTextureBase::kUsageStatic, 0);
  texture->SetFilterMode(1, 1);
  texture->SetData(content.data(), kSize, kSize, 1);
  ASSERT_TRUE(texture->EnsureGPUObject());
  std::shared_ptr<CQXAssetShaderProgram> copy = EffectProgram(kCopyFragment);
  ASSERT_TRUE(copy->EnsureGPUObject());

  CQXSceneNode root("root");
  Scene(root, kSize, kSize, CQXColor(0.0f, 0.0f, 1.0f, 1.0f));
  CQXSceneNode* node = AddTo(root, "blurred");
  auto material = std::make_shared<CQXMaterial>();
  material->SetShaderProgram(copy);
  material->SetTexture(0, texture);
  node->SetMaterial(material, 0);

  CQXEffect::State state;
  state.passCount = 2;
  state.renderTargetWidth = state.contentWidth = kSize;
  state.renderTargetHeight = state.contentHeight = kSize;
  state.programNames = {QxSystemAssetName::PROGRAM_3D_EFFECT_BLUR_H, QxSystemAssetName::PROGRAM_3D_EFFECT_BLUR_V};
  auto parameter = [&state](const char* name, float value) {
    CQXEffect::ParameterInfo info;
    info.key = CQXUniformName(name);
    info.name = CQXString(name);
    info.type = CQXEffect::Float;
    info.defaultValue = CQXVariant(value);
    state.parameters.push_back(info);
  };
  // A step of exactly one texel: taps land on texel centres.
  parameter("Blurriness", 8.0f);
  parameter("widthstep", 1.0f / kSize);
  parameter("heightstep", 1.0f / kSize);
  auto effect = std::make_shared<CQXEffect>();
  ASSERT_TRUE(effect->BuildPasses(std::move(state), node));
  m_draw->ProcessEvents();

  std::unique_ptr<CQXBitmap> frame = Draw(root, "effect_blur.png");
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(effect->IsDirty());

  // Render targets keep their first row at the bottom and the passes copy without turning, so the
  // frame read back upright shows the content's first row at the bottom.
  const std::vector<uint8_t> expected = BlurPass(BlurPass(content, 1, 0), 0, 1);
  const uint8_t* pixels = frame->GetData();
  int maxDifference = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      for (int c = 0; c < 4; ++c) {
        const int got = pixels[(static_cast<size_t>(kSize - 1 - y) * kSize + x) * 4 + c];
        const int want = expected[(static_cast<size_t>(y) * kSize + x) * 4 + c];
        maxDifference = std::max(maxDifference, std::abs(got - want));
      }
    }
  }
  std::printf("largest difference from the CPU blur: %d\n", maxDifference);
  EXPECT_LE(maxDifference, 3);
  // Blurred, not copied: the square's corner is no longer full red.
  EXPECT_LT(pixels[(static_cast<size_t>(kSize - 1 - 24) * kSize + 16) * 4], 200);
  effect->SetSceneNode(nullptr);
}

TEST_F(EffectGL, AnAdjustmentLayerDrawsWithItsOwnOpacity) {
  std::shared_ptr<CQXAssetShaderProgram> alpha = EffectProgram(kAlphaFragment);
  ASSERT_TRUE(alpha->EnsureGPUObject());
  CQXSceneNode root("root");
  Scene(root, kSize, kSize, CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
  root.SetOpacity(0.8f);
  auto* layer = AddTo<CQXAdjustmentLayerSceneNode>(root, "layer");
  layer->SetOpacity(0.5f);
  auto material = std::make_shared<CQXMaterial>();
  material->SetShaderProgram(alpha);
  layer->SetMaterial(material, 0);
  layer->SetMesh(CQXRenderSystem::GetInstance()->GetMeshFactory()->CreateQuadMesh(true, glm::vec2(kSize)));
  m_draw->ProcessEvents();

  std::unique_ptr<CQXBitmap> frame = Draw(root, "adjustment_alpha.png");
  ASSERT_NE(frame, nullptr);
  EXPECT_FLOAT_EQ(layer->GetCompositeOpacity(), 0.8f);
  EXPECT_NEAR(frame->GetData()[0], 128, 1);
}

}  // namespace
