// The vector back end's queue (calls, vertices, fragment parameters), the draws a flush makes with
// their stencil passes (seen by a renderer that notes the render state at each draw), its textures
// and its assets in the asset manager, and the vertex buffer's re-make rule on a real GL buffer.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <memory>
#include <string>
#include <vector>

#include "../gpu/QxGPUTestSupport.h"
#include "../gpu/QxRenderTestSupport.h"
#include "QxLogCapture.h"
#include "QxRenderSystemGLTestSupport.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "gpu/QxBufferObject.h"
#include "gpu/QxRenderState.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxNanoVG.h"
#include "renderer/QxNanoVGBackEnd.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderer.h"
#include "signal/event/QxEventDispatcher.h"

namespace {

// Notes the render state and the mesh range of every draw; everything else does nothing.
class StencilRecordingRenderer final : public IQXRenderer {
 public:
  // One DrawMesh call as the tests compare it: the render state in force at that moment and the
  // range of the mesh. The defaulted comparison lets whole lists be checked with one EXPECT_EQ,
  // which covers the number and the order of the draws as well.
  struct Draw {
    int32_t stencilMode = 0;
    int32_t stencilLevel = 0;
    bool colorWrite = true;
    int32_t primitive = 0;
    int32_t start = 0;
    int32_t count = 0;
    bool operator==(const Draw&) const = default;
  };

  // The back end sets and pushes values on this render state, and DrawMesh reads them back from
  // it.
  StencilRecordingRenderer() {
    m_renderState = std::make_unique<CQXRenderStateNull>(64, 64);
    // On, so that a draw made with colour writes off shows.
    m_renderState->ColorWrite().Set(true);
  }

  // The state is read here and not after the flush, because the back end changes the stencil and
  // colour settings between draws. A material without a texture on slot 0 is noted as nullptr,
  // which keeps the lists in step. An absent world matrix becomes the zero matrix, which cannot be
  // mistaken for a model matrix. The sixteen floats fill glm::mat4 column by column.
  void DrawMesh(const std::shared_ptr<CQXMesh>& mesh, const std::shared_ptr<CQXMaterial>& material,
                const std::shared_ptr<IQXUniformBufferObject>&, const float* worldMatrix) override {
    CQXRenderState& state = *m_renderState;
    draws.push_back({state.StencilMode().Get(), state.StencilLevel().Get(), state.ColorWrite().Get(),
                     mesh->GetPrimitiveType(), mesh->GetDrawStart(), mesh->GetDrawCount()});
    textures.push_back(material->GetTextures().count(0) ? material->GetTextures().at(0) : nullptr);
    worlds.push_back(worldMatrix != nullptr
                         ? glm::mat4(worldMatrix[0], worldMatrix[1], worldMatrix[2], worldMatrix[3], worldMatrix[4],
                                     worldMatrix[5], worldMatrix[6], worldMatrix[7], worldMatrix[8], worldMatrix[9],
                                     worldMatrix[10], worldMatrix[11], worldMatrix[12], worldMatrix[13],
                                     worldMatrix[14], worldMatrix[15])
                         : glm::mat4(0.0f));
  }

  void SetDefaultFramebuffer(uint32_t) override {}
  void SetFrontFace(int32_t) override {}
  void SetDepthFunction(int32_t) override {}
  void SetBlendMode(int32_t) override {}
  void SetBlendColor(float, float, float, float) override {}
  void Render(const CQXDrawList&) override {}
  std::shared_ptr<IQXShaderProgram> GetShaderProgram() override { return nullptr; }
  void PushScissorRect(const CQXScissorRect&) override {}
  void PushScissorDisabled() override {}
  bool Init(CQXSurface*) override { return true; }
  void BindDefaultFramebuffer() override {}
  void DrawArrays(const int32_t*, const int32_t*, int32_t) override {}
  void DrawElements(const int32_t*, const int32_t*, int32_t) override {}
  void SetScissorTest(bool, const CQXScissorRect*) override {}
  void SetShaderProgram(const std::shared_ptr<IQXShaderProgram>&) override {}
  void ApplyRenderTarget(const std::shared_ptr<CQXRenderTarget>&) override {}
  void Clear() override {}
  void PopRenderTarget() override {}
  void SetRenderTarget(const std::shared_ptr<CQXRenderTarget>&) override {}
  void PushMatrix() override {}
  void MultiplyMatrix(const float*) override {}
  void PopMatrix() override {}
  void PushScissorBox(const CQXAABB&) override {}
  void PopScissor() override {}
  void PushRenderTarget(const std::shared_ptr<CQXRenderTarget>&) override {}
  void PushRenderTargetWithoutClear(const std::shared_ptr<CQXRenderTarget>&) override {}
  void SetPartialRedraw(bool) override {}
  void DamageWholeFrame() override {}

  // Index i means the same draw in the three lists until a test clears some of them. The stencil
  // pass test empties draws and worlds but not textures.
  std::vector<Draw> draws;
  std::vector<std::shared_ptr<CQXAssetTextureBase>> textures;
  std::vector<glm::mat4> worlds;
};

// Lets GoogleTest print readable draws when two sequences differ, in place of raw bytes.
std::ostream& operator<<(std::ostream& out, const StencilRecordingRenderer::Draw& d) {
  return out << "{mode " << d.stencilMode << ", level " << d.stencilLevel << ", colour " << d.colorWrite << ", prim "
             << d.primitive << ", " << d.start << "+" << d.count << "}";
}

constexpr uint32_t kAntiAliasAndStencilStrokes = QxNanoVGAntiAlias | QxNanoVGStencilStrokes;
constexpr int32_t kTriangles = CQXMesh::Triangles;
constexpr int32_t kStrip = CQXMesh::TriangleStrip;

// Goes through the context's own ColorPaint, so the back end is given the paint that the vector
// library makes for a plain colour.
QxVgPaint Plain(float r, float g, float b, float a) { return CQXVgContext::ColorPaint({r, g, b, a}); }

// Vertices numbered through x, so that a test can tell them apart.
std::vector<QxVgVertex> Numbered(int32_t count, float first = 0.0f) {
  std::vector<QxVgVertex> vertices;
  // A start value such as 100 or 200 keeps two lists apart once they are in the same queue. The
  // texture coordinates are the same for each vertex.
  for (int32_t i = 0; i < count; ++i) vertices.push_back({first + static_cast<float>(i), 0.0f, 0.5f, 1.0f});
  return vertices;
}

// The path borrows the vectors' memory and copies nothing, so a vector with vertices must outlive
// the Fill or Stroke call that reads the path. An empty list passed in place leaves a count of 0,
// so there is nothing to read behind its pointer.
QxVgPath PathOf(const std::vector<QxVgVertex>& fill, const std::vector<QxVgVertex>& stroke, bool convex) {
  QxVgPath path;
  path.fill = fill.data();
  path.fillCount = static_cast<int32_t>(fill.size());
  path.stroke = stroke.data();
  path.strokeCount = static_cast<int32_t>(stroke.size());
  path.convex = convex;
  return path;
}

// Left, top, right and bottom. The cover quad of a stencilled fill is made from these four.
const float kBounds[4] = {1.0f, 2.0f, 30.0f, 40.0f};

// A null render system, a draw dispatcher that runs GPU events, and an asset manager (with the
// system programs) behind the asset services.
class NanoVGBackEndTest : public ::testing::Test {
 protected:
  // The render system is already up, because m_null is constructed with the fixture. The
  // dispatcher and its runner go in before the asset manager is made, so that events raised while
  // it sets itself up have somewhere to go. The previous dispatcher is kept for TearDown.
  void SetUp() override {
    ASSERT_NE(CQXRenderSystem::GetInstance(), nullptr);
    m_previousDraw = CQXEventDispatcher::GetDrawDispatcher();
    m_draw = std::make_shared<CQXEventDispatcher>();
    m_draw->AddEventHandler(&m_runner);
    CQXEventDispatcher::SetDrawDispatcher(m_draw);
    m_manager = std::make_unique<CQXAssetManager>();
    m_services = std::make_unique<CQXAssetManagerServices>(*m_manager);
    IQXAssetServices::SetInstance(m_services.get());
  }
  // Takes things down in reverse order: the global pointer is cleared before the services it
  // points to are destroyed, and the services go before the manager they refer to.
  void TearDown() override {
    m_draw->ProcessEvents();
    IQXAssetServices::SetInstance(nullptr);
    m_services.reset();
    m_manager.reset();
    // Releasing the assets can raise further GPU events, so the queue runs once more while the
    // dispatcher and its runner are still in place.
    m_draw->ProcessEvents();
    CQXEventDispatcher::SetDrawDispatcher(m_previousDraw);
    m_draw->RemoveEventsFor(&m_runner);
    CQXRenderSystem::DestroyInstance();
  }

  // The back end draws through m_renderer, so its draws land in the recorded lists. The check is
  // an EXPECT because a fatal ASSERT needs a function that returns void.
  std::unique_ptr<QxNanoVGBackEnd> Make(const char* name, uint32_t flags = kAntiAliasAndStencilStrokes) {
    auto backEnd = std::make_unique<QxNanoVGBackEnd>(CQXString(name), flags, &m_renderer);
    EXPECT_TRUE(backEnd->Create());
    return backEnd;
  }

  // Declared first, so it is constructed before the other members and destroyed after them.
  qxtest::ScopedNullRenderer m_null;
  qxtest::GPUEventRunner m_runner;
  std::shared_ptr<CQXEventDispatcher> m_draw;
  std::shared_ptr<CQXEventDispatcher> m_previousDraw;
  std::unique_ptr<CQXAssetManager> m_manager;
  std::unique_ptr<CQXAssetManagerServices> m_services;
  StencilRecordingRenderer m_renderer;
};

// Factors are given as source colour, destination colour, source alpha, destination alpha. The
// listed pairs use the same factors for colour and alpha and map to their own modes. The two
// unsupported combinations fall back to mode 1, which is also the mode of the default blend, with
// one warning per call.
TEST(NanoVGBlend, PairsMapToRendererModesAndMixedPairsWarnAndFallBack) {
  struct Case {
    int32_t source;
    int32_t destination;
    int32_t mode;
  };
  const Case cases[] = {
      {QxVgOne, QxVgOneMinusSrcAlpha, 1},
      {QxVgOne, QxVgOne, 4},
      {QxVgOne, QxVgZero, 15},
      {QxVgDstAlpha, QxVgZero, 8},
      {QxVgDstAlpha, QxVgOneMinusSrcAlpha, 10},
      {QxVgOneMinusDstAlpha, QxVgZero, 9},
      {QxVgOneMinusDstAlpha, QxVgOne, 11},
      {QxVgOneMinusDstAlpha, QxVgSrcAlpha, 14},
      {QxVgOneMinusDstAlpha, QxVgOneMinusSrcAlpha, 16},
      {QxVgZero, QxVgSrcAlpha, 12},
      {QxVgZero, QxVgOneMinusSrcAlpha, 13},
  };
  qxtest::LogCapture log;
  for (const Case& c : cases)
    EXPECT_EQ(QxNanoVGBackEnd::BlendModeOf({c.source, c.destination, c.source, c.destination}), c.mode)
        << c.source << " / " << c.destination;
  // Checked before the unsupported calls, so an empty log here proves that no listed pair warned.
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(QxNanoVGBackEnd::BlendModeOf(QxVgBlend{}), 1);

  // Source alpha differs from source colour; a known pair with an unknown factor.
  EXPECT_EQ(QxNanoVGBackEnd::BlendModeOf({QxVgOne, QxVgOneMinusSrcAlpha, QxVgZero, QxVgOneMinusSrcAlpha}), 1);
  EXPECT_EQ(QxNanoVGBackEnd::BlendModeOf({QxVgSrcColor, QxVgOne, QxVgSrcColor, QxVgOne}), 1);
  const std::vector<qxtest::CapturedLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].tag, "QxNanoVG");
  EXPECT_EQ(lines[0].severity, CQXLogSeverity::Warning);
  // The message names both source factors before the destination ones, unlike the order in the
  // struct. One prints as 2, Zero as 1 and OneMinusSrcAlpha as 128.
  EXPECT_EQ(lines[0].message,
            "Unsupported Blend Mode Combination: srcRGB=2, srcA=1, dstRGB=128, dstA128. Please contact a developer.");
}

// Slot 11 of the record holds the shader type, which the first part checks for each kind of paint.
// A gradient between two equal colours needs no blending and gets the plain type 4. Mask codes
// travel in the paint's image field and give type 2, except for the code that also draws, which
// keeps type 4.
TEST(NanoVGPaint, PaintsChooseTheirShaderTypeAndCarryPremultipliedColoursAndTheInverseTransform) {
  const QxVgColor red{1.0f, 0.0f, 0.0f, 0.5f};
  const QxVgColor blue{0.0f, 0.0f, 1.0f, 1.0f};
  // Gradients as the vector library makes them: a linear one has radius 0, a radial one not.
  auto gradient = [&](const QxVgColor& inner, const QxVgColor& outer, float radius) {
    QxVgPaint paint;
    paint.extent[0] = 10.0f;
    paint.extent[1] = radius;
    paint.radius = radius;
    paint.feather = radius > 0.0f ? 6.0f : 0.0f;
    paint.innerColor = inner;
    paint.outerColor = outer;
    return paint;
  };
  QxVgPaint maskPaint = Plain(1, 1, 1, 1);
  struct Case {
    const char* what;
    QxVgPaint paint;
    int32_t image;
    float type;
  };
  const Case cases[] = {
      {"plain colour", CQXVgContext::ColorPaint(red), 0, 4.0f},
      {"linear gradient", gradient(red, blue, 0.0f), 0, 5.0f},
      {"radial gradient", gradient(red, blue, 5.0f), 0, 0.0f},
      {"gradient of one colour", gradient(blue, blue, 5.0f), 0, 4.0f},
      {"mask that draws", maskPaint, QxNanoVGMaskBeginDraw, 4.0f},
      {"mask begin", maskPaint, QxNanoVGMaskBegin, 2.0f},
      {"mask add", maskPaint, QxNanoVGMaskAdd, 2.0f},
      {"mask end", maskPaint, QxNanoVGMaskEnd, 2.0f},
      {"mask subtract", maskPaint, QxNanoVGMaskSubtract, 2.0f},
  };
  // Taken by value, because the mask code still has to be put into the paint's image field.
  for (Case c : cases) {
    c.paint.image = c.image;
    EXPECT_EQ(QxNanoVGBackEnd::FragUniforms(c.paint, 1.0f, 1.0f, -1.0f)[11], c.type) << c.what;
  }

  QxVgPaint paint = gradient(red, blue, 5.0f);
  // Scales by 2 and 4 and shifts by 10 and 20. The record holds the inverse, which takes a
  // position back into the paint's own space: 1 / 2 and 1 / 4, with the shift -10 / 2 = -5 and -20
  // / 4 = -5.
  paint.transform = {2.0f, 0.0f, 0.0f, 4.0f, 10.0f, 20.0f};
  const QxNanoVGBackEnd::Uniforms u = QxNanoVGBackEnd::FragUniforms(paint, 3.0f, 1.0f, 0.25f);
  const QxNanoVGBackEnd::Uniforms expected = {
      0.5f,  0.0f,  0.0f, 2.0f,   // inverse a, b; stroke multiplier (3 / 2 + 1 / 2) / 1
      0.0f,  0.25f, 0.0f, 0.25f,  // inverse c, d; threshold
      -5.0f, -5.0f, 1.0f, 0.0f,   // inverse e, f; radial gradient
      0.5f,  0.0f,  0.0f, 0.5f,   // red at half alpha, premultiplied
      0.0f,  0.0f,  1.0f, 1.0f,   // blue
      10.0f, 5.0f,  5.0f, 6.0f,   // extent, radius, feather
  };
  // An exact comparison works because each expected value, such as 0.25 or -5, fits a float
  // without rounding.
  EXPECT_EQ(u, expected);
}

// A fan of n vertices becomes n - 2 separate triangles around its first vertex, so 5 vertices give
// 3 * 3 = 9. A lone convex path is drawn directly. Several paths, or a concave one, go through the
// stencil and need a quad over the bounds to colour the marked pixels.
TEST_F(NanoVGBackEndTest, FansBecomeSeparateTrianglesAndConvexSinglePathsNeedNoCover) {
  auto backEnd = Make("fans");
  backEnd->Viewport(64, 64, 1.0f);
  const std::vector<QxVgVertex> fan5 = Numbered(5);
  const std::vector<QxVgVertex> fan2 = Numbered(2, 100.0f);
  const std::vector<QxVgVertex> fringe = Numbered(4, 200.0f);

  const QxVgPath convex = PathOf(fan5, fringe, true);
  backEnd->Fill(Plain(1, 0, 0, 1), QxVgBlend{}, 1.0f, kBounds, &convex, 1);
  ASSERT_EQ(backEnd->GetCalls().size(), 1u);
  // References into the back end's lists, read before the next Fill can grow those lists and move
  // their contents.
  const QxNanoVGBackEnd::Call& single = backEnd->GetCalls()[0];
  EXPECT_EQ(single.type, QxNanoVGBackEnd::kConvexFillCall);
  EXPECT_EQ(single.triangleCount, 0);
  EXPECT_EQ(single.pathCount, 1);
  EXPECT_EQ(backEnd->GetUniforms().size(), 1u);
  const QxNanoVGBackEnd::Path& path = backEnd->GetPaths()[0];
  ASSERT_EQ(path.fillCount, 9);
  std::vector<float> order;
  for (int32_t i = 0; i < path.fillCount; ++i) order.push_back(backEnd->GetVertices()[path.fillOffset + i].x);
  // Each triangle starts at vertex 0 and repeats the last vertex of the one before it.
  EXPECT_EQ(order, (std::vector<float>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
  ASSERT_EQ(path.strokeCount, 4);
  EXPECT_EQ(backEnd->GetVertices()[path.strokeOffset + 3].x, 203.0f);
  // 9 triangle vertices and 4 of the fringe, with no cover quad behind them.
  EXPECT_EQ(backEnd->GetVertices().size(), 13u);

  // Two paths, one with too few fan vertices to make a triangle, need the stencil and the cover.
  const QxVgPath two[2] = {PathOf(fan5, {}, true), PathOf(fan2, {}, true)};
  backEnd->Fill(Plain(1, 0, 0, 1), QxVgBlend{}, 1.0f, kBounds, two, 2);
  ASSERT_EQ(backEnd->GetCalls().size(), 2u);
  const QxNanoVGBackEnd::Call& fill = backEnd->GetCalls()[1];
  EXPECT_EQ(fill.type, QxNanoVGBackEnd::kFillCall);
  // Path 0 belongs to the first call, so the two-vertex fan is at index 2. It makes 2 - 2 = 0
  // triangles but keeps its place in the list.
  EXPECT_EQ(backEnd->GetPaths()[2].fillCount, 0);
  ASSERT_EQ(fill.triangleCount, 6);
  // The bounds from (1, 2) to (30, 40) as two triangles. The texture coordinates are equal at each
  // corner, so they do not vary across the cover.
  const float cover[6][2] = {{1, 40}, {30, 40}, {30, 2}, {1, 40}, {30, 2}, {1, 2}};
  for (int32_t i = 0; i < 6; ++i) {
    const QxVgVertex& v = backEnd->GetVertices()[fill.triangleOffset + i];
    EXPECT_EQ(v.x, cover[i][0]) << i;
    EXPECT_EQ(v.y, cover[i][1]) << i;
    EXPECT_EQ(v.u, 0.5f);
    EXPECT_EQ(v.v, 1.0f);
  }
  // The stencil pass's record is blank but for its type and threshold; the paint's follows.
  ASSERT_EQ(backEnd->GetUniforms().size(), 3u);
  QxNanoVGBackEnd::Uniforms stencil{};
  stencil[7] = -1.0f;
  stencil[11] = 2.0f;
  // The offset counts whole records, not floats: the stencil pass uses the one at the offset and
  // the cover the next.
  EXPECT_EQ(backEnd->GetUniforms()[fill.uniformOffset], stencil);
  EXPECT_EQ(backEnd->GetUniforms()[fill.uniformOffset + 1][11], 4.0f);

  const QxVgPath concave = PathOf(fan5, {}, false);
  backEnd->Fill(Plain(1, 0, 0, 1), QxVgBlend{}, 1.0f, kBounds, &concave, 1);
  EXPECT_EQ(backEnd->GetCalls().back().type, QxNanoVGBackEnd::kFillCall);
  EXPECT_EQ(backEnd->GetCalls().back().triangleCount, 6);

  // A path count of 0 queues nothing, so the number of calls stays at the three made above.
  backEnd->Fill(Plain(1, 0, 0, 1), QxVgBlend{}, 1.0f, kBounds, &concave, 0);
  EXPECT_EQ(backEnd->GetCalls().size(), 3u);
}

// A stroke's first record holds the multiplier, half the width plus half the fringe over the
// fringe, and the threshold -1. With the stencil stroke flag a second record follows, so the same
// stroke is queued under both flag sets and the records are counted.
TEST_F(NanoVGBackEndTest, StrokesAndTrianglesCarryTheirFragmentRecords) {
  const std::vector<QxVgVertex> strip = Numbered(6);
  const QxVgPath path = PathOf({}, strip, false);
  for (uint32_t flags : {static_cast<uint32_t>(QxNanoVGAntiAlias), kAntiAliasAndStencilStrokes}) {
    auto backEnd = Make(flags == QxNanoVGAntiAlias ? "plain-strokes" : "stencil-strokes", flags);
    backEnd->Stroke(Plain(0, 1, 0, 1), QxVgBlend{}, 1.0f, 4.0f, &path, 1);
    ASSERT_EQ(backEnd->GetCalls().size(), 1u);
    EXPECT_EQ(backEnd->GetCalls()[0].type, QxNanoVGBackEnd::kStrokeCall);
    EXPECT_EQ(backEnd->GetPaths()[0].strokeCount, 6);
    EXPECT_EQ(backEnd->GetPaths()[0].fillCount, 0);
    const std::vector<QxNanoVGBackEnd::Uniforms>& u = backEnd->GetUniforms();
    ASSERT_EQ(u.size(), (flags & QxNanoVGStencilStrokes) != 0 ? 2u : 1u);
    EXPECT_EQ(u[0][3], 2.5f);  // (4 / 2 + 1 / 2) / 1
    EXPECT_EQ(u[0][7], -1.0f);
    if (u.size() == 2) {
      // The threshold is 1 - 0.5 / 255 = 0.9980392, half an 8-bit step below full coverage.
      EXPECT_FLOAT_EQ(u[1][7], 0.9980392f);
    }
  }

  auto backEnd = Make("triangles");
  const std::vector<QxVgVertex> triangles = Numbered(3);
  backEnd->Triangles(Plain(1, 1, 1, 1), QxVgBlend{}, triangles.data(), 3);
  // Three vertices were queued just before; this call has a count of 0 and must add nothing, so
  // one call is expected from the two.
  backEnd->Triangles(Plain(1, 1, 1, 1), QxVgBlend{}, triangles.data(), 0);
  ASSERT_EQ(backEnd->GetCalls().size(), 1u);
  EXPECT_EQ(backEnd->GetCalls()[0].type, QxNanoVGBackEnd::kTrianglesCall);
  EXPECT_EQ(backEnd->GetCalls()[0].triangleCount, 3);
  EXPECT_EQ(backEnd->GetUniforms()[0][11], 3.0f);
  EXPECT_EQ(backEnd->GetUniforms()[0][3], 1.0f);
}

// A flush draws the queue but keeps it, so two flushes of one triangle call give two draws.
// Viewport begins a frame and empties the queue, after which a flush adds no draw. Cancel empties
// it without drawing.
TEST_F(NanoVGBackEndTest, TheQueueIsDrawnUntilAFrameBeginsOrIsCancelled) {
  auto backEnd = Make("queue");
  const std::vector<QxVgVertex> triangles = Numbered(3);
  backEnd->Viewport(64, 64, 1.0f);
  backEnd->Triangles(Plain(1, 1, 1, 1), QxVgBlend{}, triangles.data(), 3);
  backEnd->Flush();
  backEnd->Flush();
  EXPECT_EQ(m_renderer.draws.size(), 2u);

  backEnd->Viewport(64, 64, 1.0f);
  EXPECT_TRUE(backEnd->GetCalls().empty());
  EXPECT_TRUE(backEnd->GetVertices().empty());
  backEnd->Flush();
  EXPECT_EQ(m_renderer.draws.size(), 2u);

  backEnd->Triangles(Plain(1, 1, 1, 1), QxVgBlend{}, triangles.data(), 3);
  backEnd->Cancel();
  EXPECT_TRUE(backEnd->GetCalls().empty());
  EXPECT_TRUE(backEnd->GetUniforms().empty());
  EXPECT_TRUE(backEnd->GetPaths().empty());
}

using StencilDraw = StencilRecordingRenderer::Draw;

// Compares the exact sequence of draws for each shape and flag set. A convex fill leaves the
// stencil alone and draws its fringe before its inside. Another fill writes the stencil with
// colour off, then draws the fringe, then the cover. A stencil stroke draws the same strip three
// times, the last time with colour off. Without anti-aliasing both kinds of fill drop the fringe
// draw.
TEST_F(NanoVGBackEndTest, FillsAndStrokesDrawTheirStencilPassesInOrderAndRestoreTheState) {
  const std::vector<QxVgVertex> fan = Numbered(4);      // 6 triangle vertices
  const std::vector<QxVgVertex> fringe = Numbered(10);  // a strip
  const QxVgPath convex = PathOf(fan, fringe, true);
  const QxVgPath concave = PathOf(fan, fringe, false);
  const QxVgPath stroke = PathOf({}, fringe, false);

  struct Case {
    const char* what;
    uint32_t flags;
    int type;  // 1 convex fill, 2 fill, 3 stroke
    std::vector<StencilDraw> draws;
  };
  // Vertices: the fan's 6 triangle vertices at 0, the strip's 10 at 6, a fill's cover at 16.
  const std::vector<Case> cases = {
      {"convex fill", QxNanoVGAntiAlias, 1, {{0, 0, true, kStrip, 6, 10}, {0, 0, true, kTriangles, 0, 6}}},
      {"convex fill without anti-aliasing", 0, 1, {{0, 0, true, kTriangles, 0, 6}}},
      {"fill",
       QxNanoVGAntiAlias,
       2,
       {{3, 0, false, kTriangles, 0, 6}, {5, 0, true, kStrip, 6, 10}, {8, 0, true, kTriangles, 16, 6}}},
      {"fill without anti-aliasing", 0, 2, {{3, 0, false, kTriangles, 0, 6}, {8, 0, true, kTriangles, 16, 6}}},
      {"stroke", QxNanoVGAntiAlias, 3, {{0, 0, true, kStrip, 0, 10}}},
      {"stencil stroke",
       kAntiAliasAndStencilStrokes,
       3,
       {{4, 0, true, kStrip, 0, 10}, {5, 0, true, kStrip, 0, 10}, {8, 0, false, kStrip, 0, 10}}},
  };
  // Not the identity, so a draw made without the model matrix would show.
  const glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(5.0f, 6.0f, 0.0f));
  for (const Case& c : cases) {
    // A new back end per case starts with an empty queue, so the vertex offsets begin at 0 each
    // time. The fringe's vertices are queued even without anti-aliasing, which is why the cover is
    // still at 6 + 10 = 16 there.
    auto backEnd = Make(c.what, c.flags);
    backEnd->SetModelMatrix(model);
    backEnd->Viewport(64, 64, 1.0f);
    if (c.type == 1) backEnd->Fill(Plain(1, 0, 0, 1), QxVgBlend{}, 1.0f, kBounds, &convex, 1);
    if (c.type == 2) backEnd->Fill(Plain(1, 0, 0, 1), QxVgBlend{}, 1.0f, kBounds, &concave, 1);
    if (c.type == 3) backEnd->Stroke(Plain(1, 0, 0, 1), QxVgBlend{}, 1.0f, 2.0f, &stroke, 1);
    // The renderer is shared by the cases, so the draws of the previous one have to go first.
    m_renderer.draws.clear();
    m_renderer.worlds.clear();
    backEnd->Flush();
    EXPECT_EQ(m_renderer.draws, c.draws) << c.what;
    for (const glm::mat4& world : m_renderer.worlds) EXPECT_EQ(world, model) << c.what;

    // Both value and stack depth are checked: a push without its pop could leave the right value
    // behind and still let the stack grow with each flush.
    CQXRenderState& state = *m_renderer.GetRenderState();
    EXPECT_EQ(state.StencilMode().Get(), 0) << c.what;
    EXPECT_EQ(state.StencilMode().StackDepth(), 0u) << c.what;
    EXPECT_TRUE(state.ColorWrite().Get()) << c.what;
    EXPECT_EQ(state.ColorWrite().StackDepth(), 0u) << c.what;
  }
}

// Mask codes arrive as negative image numbers and turn a fill into an operation on clip levels.
// Opening raises the stencil level from 2 to 3, adding and cutting work at 3, and closing returns
// to 2. Each code is used on the same convex shape, so differences between the draws come from the
// code alone.
TEST_F(NanoVGBackEndTest, MaskCodesOpenWriteAndCloseClipLevels) {
  const std::vector<QxVgVertex> fan = Numbered(3);
  const std::vector<QxVgVertex> fringe = Numbered(4);
  const QxVgPath convex = PathOf(fan, fringe, true);
  auto backEnd = Make("masks");
  CQXRenderState& state = *m_renderer.GetRenderState();
  // Starting above 0 shows that a new level is counted from the current one and not from a fixed
  // value.
  state.StencilLevel().Set(2);  // inside an enclosing clip
  auto fillWith = [&](int32_t code) {
    QxVgPaint paint = Plain(1, 1, 1, 1);
    paint.image = code;
    backEnd->Fill(paint, QxVgBlend{}, 1.0f, kBounds, &convex, 1);
  };
  backEnd->Viewport(64, 64, 1.0f);
  // The order matters. -1 opens the level in which -3 and -5 work, and the first -4 closes it; -2
  // then opens a level for the second -4 to close. Openings and closings balance, so the stack is
  // empty at the end.
  for (int32_t code : {-1, -3, -5, -4, -2, -4}) fillWith(code);
  backEnd->Flush();

  // Vertices: the fan's 3 at 0 and the fringe's 4 at 3, six times over (7 apart).
  const std::vector<StencilDraw> expected = {
      {0, 2, true, kStrip, 3, 4},       {1, 3, true, kTriangles, 0, 3},  // -1: fringe, then the shape opens level 3
      {1, 3, false, kTriangles, 7, 3},                                   // -3: added at level 3, not drawn
      {2, 3, false, kTriangles, 14, 3},                                  // -5: cut from level 3
      {2, 3, false, kTriangles, 21, 3},                                  // -4: cut, and level 3 closes
      {1, 3, false, kTriangles, 28, 3},                                  // -2: opens level 3 again, not drawn
      {2, 3, false, kTriangles, 35, 3},                                  // -4: closes it
  };
  // Of the six fills, just the first draws its fringe and writes colour, so there are seven draws.
  EXPECT_EQ(m_renderer.draws, expected);
  EXPECT_EQ(state.StencilLevel().Get(), 2);
  EXPECT_EQ(state.StencilLevel().StackDepth(), 0u);
  EXPECT_EQ(state.StencilMode().Get(), 0);
  EXPECT_TRUE(state.ColorWrite().Get());
}

// Ids count up: after 1 is deleted the next texture is 2, so the old id does not reach the new
// texture. The id and the context's name form the asset name, NVG:1[tex] here, which keeps the
// textures of differently named contexts apart in one manager.
TEST_F(NanoVGBackEndTest, TexturesAreNamedRegisteredAndReuseFreedRecordsWithNewIds) {
  auto backEnd = Make("tex");
  const uint8_t pixels[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const int32_t first = backEnd->CreateTexture(EQXVgTextureType::RGBA, 2, 2,
                                               QxVgImageGenerateMipmaps | QxVgImageRepeatX | QxVgImageNearest, pixels);
  EXPECT_EQ(first, 1);
  std::shared_ptr<CQXAssetTextureRaw> texture = backEnd->GetTexture(first);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(m_manager->GetAsset(CQXString("NVG:1[tex]")), texture);
  EXPECT_EQ(texture->GetFormat(), 0);
  EXPECT_EQ(texture->GetUsage(), 0);
  EXPECT_EQ(std::vector<uint8_t>(texture->GetData(), texture->GetData() + 16),
            std::vector<uint8_t>(pixels, pixels + 16));
  EXPECT_TRUE(texture->GetMipmapping());
  // The nearest flag sets both filters to 1, and a repeat flag sets the wrap of its own axis to 2
  // and leaves the other at 0. The second texture repeats on the other axis and has no nearest
  // flag, so it shows the opposite values.
  EXPECT_EQ(texture->GetTextureParameters().minFilter, 1);
  EXPECT_EQ(texture->GetTextureParameters().magFilter, 1);
  EXPECT_EQ(texture->GetTextureParameters().wrapS, 2);
  EXPECT_EQ(texture->GetTextureParameters().wrapT, 0);

  EXPECT_TRUE(backEnd->DeleteTexture(first));
  // The first delete has already removed this id, so the second must report that it found nothing.
  EXPECT_FALSE(backEnd->DeleteTexture(first));
  EXPECT_EQ(backEnd->GetTexture(first), nullptr);
  // Created without pixels. The size is known all the same, and the data can come later through
  // UpdateTexture.
  const int32_t second = backEnd->CreateTexture(EQXVgTextureType::Alpha, 3, 2, QxVgImageRepeatY, nullptr);
  EXPECT_EQ(second, 2);
  int32_t width = 0;
  int32_t height = 0;
  EXPECT_TRUE(backEnd->GetTextureSize(second, &width, &height));
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
  EXPECT_FALSE(backEnd->GetTextureSize(first, &width, &height));
  std::shared_ptr<CQXAssetTextureRaw> alpha = backEnd->GetTexture(second);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->GetFormat(), 5);
  EXPECT_EQ(alpha->GetUsage(), 1);
  EXPECT_EQ(alpha->GetTextureParameters().minFilter, 0);
  EXPECT_EQ(alpha->GetTextureParameters().wrapS, 0);
  EXPECT_EQ(alpha->GetTextureParameters().wrapT, 2);
  EXPECT_EQ(m_manager->GetAsset(CQXString("NVG:2[tex]")), alpha);

  // Image paints bind their texture on slot 0; plain paints bind none.
  const std::vector<QxVgVertex> triangles = Numbered(3);
  QxVgPaint imagePaint = Plain(1, 1, 1, 1);
  imagePaint.image = second;
  backEnd->Viewport(64, 64, 1.0f);
  backEnd->Triangles(imagePaint, QxVgBlend{}, triangles.data(), 3);
  backEnd->Triangles(Plain(1, 1, 1, 1), QxVgBlend{}, triangles.data(), 3);
  backEnd->Flush();
  ASSERT_EQ(m_renderer.textures.size(), 2u);
  EXPECT_EQ(m_renderer.textures[0], alpha);
  EXPECT_EQ(m_renderer.textures[1], nullptr);

  qxtest::LogCapture log;
  // A side of 0 or less gives id 0, the value that a paint without an image carries. The first
  // real id is 1.
  EXPECT_EQ(backEnd->CreateTexture(EQXVgTextureType::RGBA, -1, 4, 0, nullptr), 0);
  EXPECT_EQ(backEnd->CreateTexture(EQXVgTextureType::RGBA, 4, 0, 0, nullptr), 0);
}

// The source pointer is to the start of a whole image and not of the rectangle, so the copy reads
// at the same x and y as it writes. For a 2 x 2 rectangle at (1, 1) in an image 4 wide, bytes 5,
// 6, 9 and 10 change and receive 6, 7, 10 and 11. The rest stays 0.
TEST_F(NanoVGBackEndTest, UpdatesCopyTheRectangleOfAFullSizeImage) {
  auto backEnd = Make("update");
  // 4 × 3 source images whose bytes count up, so a copied byte shows where it came from.
  std::vector<uint8_t> alphaSource(4 * 3);
  std::vector<uint8_t> rgbaSource(4 * 3 * 4);
  for (size_t i = 0; i < alphaSource.size(); ++i) alphaSource[i] = static_cast<uint8_t>(i + 1);
  for (size_t i = 0; i < rgbaSource.size(); ++i) rgbaSource[i] = static_cast<uint8_t>(i + 1);

  const int32_t alphaId = backEnd->CreateTexture(EQXVgTextureType::Alpha, 4, 3, 0, nullptr);
  ASSERT_TRUE(backEnd->UpdateTexture(alphaId, 1, 1, 2, 2, alphaSource.data()));
  std::shared_ptr<CQXAssetTextureRaw> alpha = backEnd->GetTexture(alphaId);
  ASSERT_NE(alpha->GetData(), nullptr);
  EXPECT_EQ(std::vector<uint8_t>(alpha->GetData(), alpha->GetData() + 12),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 6, 7, 0, 0, 10, 11, 0}));
  // New bytes alone are not enough: the update must also leave a dirty region behind as the record
  // of what changed.
  ASSERT_FALSE(alpha->GetDirtyRegions().empty());

  const int32_t rgbaId = backEnd->CreateTexture(EQXVgTextureType::RGBA, 4, 3, 0, nullptr);
  ASSERT_TRUE(backEnd->UpdateTexture(rgbaId, 3, 2, 1, 1, rgbaSource.data()));
  std::shared_ptr<CQXAssetTextureRaw> rgba = backEnd->GetTexture(rgbaId);
  std::vector<uint8_t> expected(48, 0);
  // Pixel (3, 2) is number 2 * 4 + 3 = 11. At four bytes per pixel it covers bytes 44 to 47, the
  // last of the image.
  for (int i = 44; i < 48; ++i) expected[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(std::vector<uint8_t>(rgba->GetData(), rgba->GetData() + 48), expected);

  qxtest::LogCapture log;
  // The refused updates are an unknown id, a null source, a rectangle ending at 3 + 2 = 5 in an
  // image 4 wide, and one with a negative y.
  EXPECT_FALSE(backEnd->UpdateTexture(99, 0, 0, 1, 1, alphaSource.data()));
  EXPECT_FALSE(backEnd->UpdateTexture(alphaId, 0, 0, 1, 1, nullptr));
  // A rectangle reaching past the image would write past the pixel buffer.
  EXPECT_FALSE(backEnd->UpdateTexture(alphaId, 3, 0, 2, 1, alphaSource.data()));
  EXPECT_FALSE(backEnd->UpdateTexture(alphaId, 0, -1, 1, 1, alphaSource.data()));
  // Byte 3 is the first one that the too-wide rectangle would have changed, to 4. It is still 0,
  // so the refusal came before any copying.
  EXPECT_EQ(alpha->GetData()[3], 0);
}

// The context's name is part of the asset name of its vertex buffer, so two contexts with one name
// collide. The second is still created: it logs an error and draws from a buffer that the manager
// does not hold under that name.
TEST_F(NanoVGBackEndTest, CreationRegistersTheVertexBufferAndLogsATakenName) {
  auto first = Make("canvas");
  ASSERT_NE(first->GetVertexBuffer(), nullptr);
  EXPECT_EQ(m_manager->GetAsset(CQXString("NanoVGVertices[canvas]")), first->GetVertexBuffer());
  EXPECT_EQ(first->GetVertexBuffer()->GetUsage(), 1);
  EXPECT_EQ(first->GetVertexBuffer()->GetBufferType(), 0);

  qxtest::LogCapture log;
  auto second = Make("canvas");
  std::vector<qxtest::CapturedLine> ours;
  // Lines from other sources may be in the log as well, so the back end's own tag picks out the
  // ones to count.
  for (const qxtest::CapturedLine& line : log.Lines())
    if (line.tag == "QxNanoVG") ours.push_back(line);
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_EQ(ours[0].severity, CQXLogSeverity::Error);
  EXPECT_EQ(ours[0].message,
            "Failed to add the created vertex buffer to the assets manager. Another NanoVG context may already exist.");
  // The second context still draws, from its own buffer.
  const std::vector<QxVgVertex> triangles = Numbered(3);
  second->Viewport(64, 64, 1.0f);
  second->Triangles(Plain(1, 1, 1, 1), QxVgBlend{}, triangles.data(), 3);
  second->Flush();
  EXPECT_EQ(m_renderer.draws.size(), 1u);
  // Going, it leaves the first context's entry alone.
  second.reset();
  // Removing the entry by name alone would have taken out the first context's buffer here.
  EXPECT_EQ(m_manager->GetAsset(CQXString("NanoVGVertices[canvas]")), first->GetVertexBuffer());
}

// The counter may already have been advanced before this test, so no fixed number is expected: the
// first name must consist of digits and the second must be one higher. This also shows that both
// creation functions draw on the same counter.
TEST_F(NanoVGBackEndTest, UnnamedContextsGetNamesFromACounter) {
  QxNanoVGContext a = QxNanoVGCreate(kAntiAliasAndStencilStrokes, CQXString());
  QxNanoVGContext b = QxNanoVGCreateContext(CQXString());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The context hands out its renderer through a base type, so the cast confirms that it is this
  // back end and gives access to its name.
  auto* backEndA = dynamic_cast<QxNanoVGBackEnd*>(a->GetRenderer());
  auto* backEndB = dynamic_cast<QxNanoVGBackEnd*>(b->GetRenderer());
  ASSERT_NE(backEndA, nullptr);
  ASSERT_NE(backEndB, nullptr);
  const std::string nameA = backEndA->GetName().GetCString();
  ASSERT_FALSE(nameA.empty());
  ASSERT_EQ(nameA.find_first_not_of("0123456789"), std::string::npos) << nameA;
  EXPECT_EQ(backEndB->GetName(), CQXString::FromValue(std::stoull(nameA) + 1));
  EXPECT_NE(m_manager->GetAsset(CQXString("NanoVGVertices[") + backEndB->GetName() + CQXString("]")), nullptr);
}

// Follows a mask code from the public fill call through the context into the queue. It must arrive
// unchanged as the call's image number and choose shader type 2. A square with corner radius 0 is
// one convex path, so a single direct fill is expected.
TEST_F(NanoVGBackEndTest, AColourImageFillCarriesItsMaskCodeToTheBackEnd) {
  QxNanoVGContext context = QxNanoVGCreateContext(CQXString("mask-fill"));
  ASSERT_NE(context, nullptr);
  auto* backEnd = dynamic_cast<QxNanoVGBackEnd*>(context->GetRenderer());
  ASSERT_NE(backEnd, nullptr);
  context->BeginFrame(64, 64, 1.0f);
  QxNanoVGFillColorImage(context.get(), QxNanoVGMaskBegin, {0.0f, 1.0f, 0.0f, 1.0f});
  context->BeginPath();
  context->RoundedRect(4.0f, 4.0f, 20.0f, 20.0f, 0.0f);
  context->Fill();
  ASSERT_EQ(backEnd->GetCalls().size(), 1u);
  EXPECT_EQ(backEnd->GetCalls()[0].type, QxNanoVGBackEnd::kConvexFillCall);
  EXPECT_EQ(backEnd->GetCalls()[0].image, QxNanoVGMaskBegin);
  EXPECT_EQ(backEnd->GetUniforms()[0][11], 2.0f);
  // The mask is opened and not closed here, so the frame is dropped without a flush.
  context->CancelFrame();
  EXPECT_TRUE(backEnd->GetCalls().empty());
}

// Deleting a context takes its vertex buffer and textures out of the asset manager, so that no
// canvas stays reachable after it is gone and a new one can take the same name.
TEST_F(NanoVGBackEndTest, DeletingAContextRemovesItsAssetsFromTheManager) {
  QxNanoVGContext context = QxNanoVGCreateContext(CQXString("gone"));
  ASSERT_NE(context, nullptr);
  const uint8_t pixel[4] = {1, 2, 3, 4};
  const int32_t image = context->CreateImage(EQXVgTextureType::RGBA, 1, 1, 0, pixel);
  ASSERT_GT(image, 0);
  const CQXString bufferName("NanoVGVertices[gone]");
  const CQXString textureName = CQXString("NVG:") + CQXString::FromValue(image) + CQXString("[gone]");
  // Weak pointers watch the assets without keeping them alive. Shared ones would make the expiry
  // checks below fail.
  std::weak_ptr<CQXAsset> buffer = m_manager->GetAsset(bufferName);
  std::weak_ptr<CQXAsset> texture = m_manager->GetAsset(textureName);
  ASSERT_FALSE(buffer.expired());
  ASSERT_FALSE(texture.expired());

  QxNanoVGDeleteContext(context);
  // The delete call clears the caller's variable too, so no pointer to the deleted context is left
  // in it.
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(m_manager->GetAsset(bufferName), nullptr);
  EXPECT_EQ(m_manager->GetAsset(textureName), nullptr);
  // Queued GPU events can still hold the assets, so they are run before asking whether the last
  // owner has gone.
  m_draw->ProcessEvents();
  EXPECT_TRUE(buffer.expired());
  EXPECT_TRUE(texture.expired());

  qxtest::LogCapture log;
  QxNanoVGContext again = QxNanoVGCreateContext(CQXString("gone"));
  ASSERT_NE(again, nullptr);
  // If the first context had left its buffer registered, this creation would have logged the error
  // about a taken name.
  EXPECT_FALSE(log.Contains("Another NanoVG context"));
}

// The vertex buffer on a real GL buffer: re-made when too small, or when the frame needs less than
// half of it (from 80 bytes on), and otherwise only written.
class NanoVGBackEndGL : public qxtest::RenderSystemGLTest<> {
 protected:
  // A fatal failure in the base class leaves its SetUp but not this one, so it is checked before
  // anything is built on a set-up that did not finish.
  void SetUp() override {
    qxtest::RenderSystemGLTest<>::SetUp();
    if (HasFatalFailure()) return;
    m_manager = std::make_unique<CQXAssetManager>();
    m_services = std::make_unique<CQXAssetManagerServices>(*m_manager);
    IQXAssetServices::SetInstance(m_services.get());
    // Runs the GPU work queued while the manager was made, before the test body starts.
    m_draw->ProcessEvents();
  }
  // The manager releases its assets before the base class takes down its own part, so GPU objects
  // freed here still have what they need.
  void TearDown() override {
    IQXAssetServices::SetInstance(nullptr);
    m_services.reset();
    m_manager.reset();
    qxtest::RenderSystemGLTest<>::TearDown();
  }

  std::unique_ptr<CQXAssetManager> m_manager;
  std::unique_ptr<CQXAssetManagerServices> m_services;
};

// A vertex is 16 bytes. 64 vertices need 1024, under half of 4096, so the buffer shrinks to that.
// 129 need 2064, just over the half of 2048, and it stays. 4 need 64, below the 80 bytes from
// which shrinking starts, and it stays too. 6 need 96, which does not fit into 64, so it grows to
// exactly 96.
TEST_F(NanoVGBackEndGL, TheVertexBufferIsRemadeWhenTooSmallOrMostlyUnused) {
  struct Case {
    uint32_t bytesBefore;
    int32_t vertices;
    uint32_t bytesAfter;
  };
  const Case cases[] = {
      {4096, 64, 1024},   // 1024 bytes, less than half of 4096
      {4096, 4, 4096},    // 64 bytes: too few to be worth a new buffer
      {4096, 129, 4096},  // 2064 bytes, more than half
      {64, 6, 96},        // too small
  };
  for (const Case& c : cases) {
    QxNanoVGBackEnd backEnd(CQXString("buffer"), QxNanoVGAntiAlias, m_renderer);
    ASSERT_TRUE(backEnd.Create());
    const std::shared_ptr<CQXAssetBufferObjectData>& buffer = backEnd.GetVertexBuffer();
    // Resize takes a number of elements and their size, so 4096 bytes are 256 vertices of 16. The
    // events run next load the GPU object, and the flush then meets an existing buffer of the size
    // under test.
    buffer->Resize(c.bytesBefore / 16, 16);
    m_draw->ProcessEvents();
    ASSERT_EQ(buffer->GetGPUObject()->GetState(), IQXGPUObject::Loaded);

    const std::vector<QxVgVertex> vertices = Numbered(c.vertices);
    backEnd.Viewport(64, 64, 1.0f);
    backEnd.Triangles(Plain(1, 1, 1, 1), QxVgBlend{}, vertices.data(), c.vertices);
    backEnd.Flush();
    EXPECT_EQ(buffer->GetDataSize(), c.bytesAfter) << c.vertices << " vertices";
    // Checked right after Flush with no events run in between: a re-made buffer has to be loaded
    // within the flush, because the draw needs it at once.
    EXPECT_EQ(buffer->GetGPUObject()->GetState(), IQXGPUObject::Loaded);
    auto object = std::dynamic_pointer_cast<CQXBufferObject>(buffer->GetGPUObject());
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->GetShadowData(), nullptr);
    const auto* shadow = reinterpret_cast<const QxVgVertex*>(object->GetShadowData());
    // Vertices are numbered from 0 through x, so finding the count minus one in the last place
    // shows that the write reached the end of the data.
    EXPECT_EQ(shadow[c.vertices - 1].x, static_cast<float>(c.vertices - 1));
    // Runs leftover events before the next case makes its own back end under the same name.
    m_draw->ProcessEvents();
  }
}

}  // namespace
