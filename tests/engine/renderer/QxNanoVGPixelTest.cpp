// Vector drawing on the headless GL context, into an offscreen target with a depth-stencil
// attachment, inside a draw list's callback as a canvas draws: shapes built by hand through the
// back end (exact, no fringes), then shapes built through a vector context compared with cairo's
// rendering of the same paths (tests/tools/make_vector_references.py, run at test time).

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "../gpu/QxGPUTestSupport.h"
#include "QxDrawListTestSupport.h"
#include "QxHeadlessGL.h"
#include "QxLogCapture.h"
#include "QxPngFile.h"
#include "QxTestFixtures.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "bitmap/QxBitmap.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxGLWrangler.h"
#include "renderer/QxDrawList.h"
#include "renderer/QxGPUExportUtilities.h"
#include "renderer/QxNanoVG.h"
#include "renderer/QxNanoVGBackEnd.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"
#include "scene/nodes/QxVectorCanvasNode.h"
#include "signal/event/QxEventDispatcher.h"

namespace {

using qxtest::TestNode;

constexpr int32_t kFrameSize = 96;

// RGBA bytes, top row first, premultiplied.
using Frame = std::vector<uint8_t>;

// The GL render system, a draw dispatcher that runs GPU events, an asset manager (with the system
// programs) behind the asset services, and an offscreen target with depth and stencil, cleared to
// transparent black, so that a pixel's alpha is the coverage of white shapes.
class NanoVGPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    m_gl = std::make_unique<qxtest::HeadlessGL>(kFrameSize, kFrameSize);
    ASSERT_TRUE(m_gl->IsReady()) << m_gl->Error();
    ASSERT_TRUE(QxGLWrangler::Init());
    m_wasNull = CQXRenderSystem::IsNullRenderer();
    CQXRenderSystem::SetNullRenderer(false);
    m_previousDraw = CQXEventDispatcher::GetDrawDispatcher();
    m_draw = std::make_shared<CQXEventDispatcher>();
    m_draw->AddEventHandler(&m_runner);
    CQXEventDispatcher::SetDrawDispatcher(m_draw);
    m_renderer = CQXRenderSystem::GetInstance()->GetRenderer();
    ASSERT_TRUE(m_renderer->Init(nullptr));
    m_manager = std::make_unique<CQXAssetManager>();
    m_services = std::make_unique<CQXAssetManagerServices>(*m_manager);
    IQXAssetServices::SetInstance(m_services.get());
    m_camera.camera = true;
    m_camera.cameraProjectionView = glm::ortho(0.0f, float(kFrameSize), float(kFrameSize), 0.0f, -1.0f, 1.0f);
    m_draw->ProcessEvents();
  }
  void TearDown() override {
    m_owner.target.reset();
    m_target.reset();
    m_draw->ProcessEvents();
    IQXAssetServices::SetInstance(nullptr);
    m_services.reset();
    m_manager.reset();
    m_draw->ProcessEvents();
    CQXRenderSystem::DestroyInstance();
    CQXEventDispatcher::SetDrawDispatcher(m_previousDraw);
    m_draw->RemoveEventsFor(&m_runner);
    CQXRenderSystem::SetNullRenderer(m_wasNull);
    m_gl.reset();
  }

  // Walks a draw list that draws into the target through the callback, and reads the target back
  // (top row first: the top-down camera puts y = 0 on GL's first row, which the read-back keeps).
  Frame Draw(const std::function<void()>& draw) {
    // A fresh target each time: one pushed again right after itself keeps what it holds.
    m_target = CQXOffscreenRenderTarget::Create(CQXRenderTarget::ColorDepthStencil, kFrameSize, kFrameSize);
    m_target->SetClearColor(CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
    m_owner.target = m_target;
    m_draw->ProcessEvents();
    CQXDrawList list;
    list.Add(CQXDrawList::PushRenderTarget, &m_owner);
    list.Add(CQXDrawList::LoadCameraMatrix, &m_camera);
    list.AddCallback([&] {
      GLint stencilBits = 0;
      glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
      EXPECT_GE(stencilBits, 8) << "the target has no stencil to fill with";
      draw();
    });
    list.Add(CQXDrawList::PopRenderTarget);
    {
      qxtest::LogCapture log;
      m_renderer->Render(list);
      for (const qxtest::CapturedLine& line : log.Lines()) ADD_FAILURE() << line.tag << ": " << line.message;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::unique_ptr<CQXBitmap> bitmap =
        QxGPUExportUtilities::ReadPixels(*m_target, CQXViewport(0, 0, kFrameSize, kFrameSize), false);
    if (bitmap == nullptr) {
      ADD_FAILURE() << "no read-back";
      return Frame(kFrameSize * kFrameSize * 4, 0);
    }
    return Frame(bitmap->GetData(), bitmap->GetData() + kFrameSize * kFrameSize * 4);
  }

  static uint8_t Alpha(const Frame& frame, int x, int y) {
    return frame[static_cast<size_t>((y * kFrameSize + x) * 4 + 3)];
  }

  std::unique_ptr<qxtest::HeadlessGL> m_gl;
  qxtest::GPUEventRunner m_runner;
  std::shared_ptr<CQXEventDispatcher> m_draw;
  std::shared_ptr<CQXEventDispatcher> m_previousDraw;
  std::unique_ptr<CQXAssetManager> m_manager;
  std::unique_ptr<CQXAssetManagerServices> m_services;
  std::shared_ptr<CQXRenderTarget> m_target;
  TestNode m_owner;
  TestNode m_camera;
  IQXRenderer* m_renderer = nullptr;
  bool m_wasNull = false;
};

std::vector<QxVgVertex> Polygon(std::initializer_list<std::pair<float, float>> points) {
  std::vector<QxVgVertex> vertices;
  for (const auto& [x, y] : points) vertices.push_back({x, y, 0.5f, 1.0f});
  return vertices;
}

// Without anti-aliasing the stencil passes alone decide coverage, so every pixel is exactly in or
// out: a concave L filled by winding count, a square with a hole wound the other way, and a clip
// mask that limits a later fill to a disc's bounding square.
TEST_F(NanoVGPixels, StencilFillsAndMasksCoverExactlyTheirShapes) {
  QxNanoVGBackEnd backEnd(CQXString("exact"), 0);
  ASSERT_TRUE(backEnd.Create());
  const QxVgPaint white = CQXVgContext::ColorPaint({1.0f, 1.0f, 1.0f, 1.0f});

  // An L whose fan around its first vertex reaches into the notch, where two fan triangles of
  // opposite winding overlap and must cancel.
  const std::vector<QxVgVertex> ell = Polygon({{40, 8}, {40, 24}, {24, 24}, {24, 40}, {8, 40}, {8, 8}});
  // A square (counter-clockwise on screen) with a square hole (clockwise).
  const std::vector<QxVgVertex> outer = Polygon({{56, 8}, {56, 40}, {88, 40}, {88, 8}});
  const std::vector<QxVgVertex> hole = Polygon({{64, 16}, {80, 16}, {80, 32}, {64, 32}});
  // A mask square at (8..40, 56..88), then a fill over (0..48, 48..96) clipped to it.
  const std::vector<QxVgVertex> maskSquare = Polygon({{8, 56}, {8, 88}, {40, 88}, {40, 56}});
  const std::vector<QxVgVertex> big = Polygon({{0, 48}, {0, 96}, {48, 96}, {48, 48}});
  auto path = [](const std::vector<QxVgVertex>& fill, bool convex) {
    QxVgPath p;
    p.fill = fill.data();
    p.fillCount = static_cast<int32_t>(fill.size());
    p.convex = convex;
    return p;
  };

  const Frame frame = Draw([&] {
    backEnd.Viewport(kFrameSize, kFrameSize, 1.0f);
    const float ellBounds[4] = {8, 8, 40, 40};
    const QxVgPath ellPath = path(ell, false);
    backEnd.Fill(white, QxVgBlend{}, 1.0f, ellBounds, &ellPath, 1);
    const float squareBounds[4] = {56, 8, 88, 40};
    const QxVgPath withHole[2] = {path(outer, true), path(hole, true)};
    backEnd.Fill(white, QxVgBlend{}, 1.0f, squareBounds, withHole, 2);

    QxVgPaint mask = white;
    mask.image = QxNanoVGMaskBegin;
    const float maskBounds[4] = {8, 56, 40, 88};
    const QxVgPath maskPath = path(maskSquare, true);
    backEnd.Fill(mask, QxVgBlend{}, 1.0f, maskBounds, &maskPath, 1);
    const float bigBounds[4] = {0, 48, 48, 96};
    const QxVgPath bigPath = path(big, true);
    backEnd.Fill(white, QxVgBlend{}, 1.0f, bigBounds, &bigPath, 1);
    mask.image = QxNanoVGMaskEnd;
    backEnd.Fill(mask, QxVgBlend{}, 1.0f, maskBounds, &maskPath, 1);
    // After the clip closed, this one is drawn whole.
    const std::vector<QxVgVertex> after = Polygon({{56, 56}, {56, 88}, {88, 88}, {88, 56}});
    const float afterBounds[4] = {56, 56, 88, 88};
    const QxVgPath afterPath = path(after, true);
    backEnd.Fill(white, QxVgBlend{}, 1.0f, afterBounds, &afterPath, 1);
    backEnd.Flush();
  });
  const std::filesystem::path written = qxtest::PicturePath("nanovg_exact.png");
  ASSERT_TRUE(qxtest::WritePng(written, kFrameSize, kFrameSize, frame));

  struct Probe {
    const char* what;
    int x;
    int y;
    uint8_t alpha;
  };
  const Probe probes[] = {
      {"L, upper arm", 36, 12, 255},
      {"L, lower arm", 12, 36, 255},
      {"L, corner", 12, 12, 255},
      {"L, lower arm inside", 20, 30, 255},
      {"outside the L's notch", 32, 32, 0},
      {"L's fans cancel", 26, 30, 0},
      {"square", 60, 12, 255},
      {"square, right", 84, 36, 255},
      {"the hole", 72, 24, 0},
      {"inside the clip", 24, 72, 255},
      {"clipped away, left", 4, 72, 0},
      {"clipped away, below", 24, 92, 0},
      {"clipped away, above", 24, 52, 0},
      {"after the clip", 72, 72, 255},
      {"background", 48, 48, 0},
  };
  for (const Probe& probe : probes)
    EXPECT_EQ(Alpha(frame, probe.x, probe.y), probe.alpha) << probe.what << "; the frame is at " << written;
  // Exact edges: the L's upper arm covers x 8..39 on row 12 and nothing beyond.
  EXPECT_EQ(Alpha(frame, 7, 12), 0);
  EXPECT_EQ(Alpha(frame, 8, 12), 255);
  EXPECT_EQ(Alpha(frame, 39, 12), 255);
  EXPECT_EQ(Alpha(frame, 40, 12), 0);
}

// --- Against cairo -------------------------------------------------------------------------------

const QxVgColor kWhitePaint{1.0f, 1.0f, 1.0f, 1.0f};

void Zigzag(CQXVgContext& vg) {
  vg.BeginPath();
  vg.MoveTo(14.0f, 72.0f);
  vg.LineTo(34.0f, 22.0f);
  vg.LineTo(56.0f, 74.0f);
  vg.LineTo(82.0f, 30.0f);
}

std::function<void(CQXVgContext&)> StrokeScene(EQXVgLineCap cap, EQXVgLineJoin join) {
  return [cap, join](CQXVgContext& vg) {
    Zigzag(vg);
    vg.SetStrokeColor(kWhitePaint);
    vg.SetStrokeWidth(9.0f);
    vg.SetLineCap(cap);
    vg.SetLineJoin(join);
    vg.SetMiterLimit(10.0f);
    vg.Stroke();
  };
}

struct Scene {
  const char* name;
  std::function<void(CQXVgContext&)> draw;
};

std::shared_ptr<CQXVectorCanvasNode> RepeaterCanvas() {
  auto canvas = std::make_shared<CQXVectorCanvasNode>(CQXString("repeater"));
  canvas->AddPushRepeater({0.0f, 0.0f}, 2.5f, 0.0f, {30.0f, 0.0f}, 0.0f, 1.0f, {1.0f, 1.0f}, 1.0f, false, 1);
  canvas->AddBeginPath();
  canvas->AddRectangle({6.0f, 36.0f}, {24.0f, 24.0f}, false, 0.0f, 2);
  canvas->AddFill(CQXColor(1.0f, 1.0f, 1.0f, 1.0f), 3);
  canvas->AddPopRepeater();
  return canvas;
}

// The same scenes as tests/tools/make_vector_references.py.
std::vector<Scene> Scenes() {
  return {
      {"rect",
       [](CQXVgContext& vg) {
         vg.BeginPath();
         vg.RoundedRect(10.5f, 12.25f, 60.0f, 50.0f, 0.0f);
         vg.SetFillColor(kWhitePaint);
         vg.Fill();
       }},
      {"rounded_rect",
       [](CQXVgContext& vg) {
         vg.BeginPath();
         vg.RoundedRect(10.0f, 14.0f, 72.0f, 64.0f, 16.0f);
         vg.SetFillColor(kWhitePaint);
         vg.Fill();
       }},
      {"ellipse",
       [](CQXVgContext& vg) {
         vg.BeginPath();
         vg.Ellipse(48.0f, 48.0f, 38.0f, 24.0f);
         vg.SetFillColor(kWhitePaint);
         vg.Fill();
       }},
      {"star_with_hole",
       [](CQXVgContext& vg) {
         vg.BeginPath();
         for (int k = 0; k < 10; ++k) {
           const double radius = k % 2 == 0 ? 42.0 : 17.0;
           const double angle = -M_PI / 2 + k * M_PI / 5;
           const float x = static_cast<float>(48.0 + radius * std::cos(angle));
           const float y = static_cast<float>(50.0 + radius * std::sin(angle));
           if (k == 0)
             vg.MoveTo(x, y);
           else
             vg.LineTo(x, y);
         }
         vg.ClosePath();
         vg.Ellipse(48.0f, 50.0f, 8.0f, 8.0f);
         vg.PathWinding(EQXVgWinding::Hole);
         vg.SetFillColor(kWhitePaint);
         vg.Fill();
       }},
      {"stroke_butt_miter", StrokeScene(EQXVgLineCap::Butt, EQXVgLineJoin::Miter)},
      {"stroke_round_round", StrokeScene(EQXVgLineCap::Round, EQXVgLineJoin::Round)},
      {"stroke_square_bevel", StrokeScene(EQXVgLineCap::Square, EQXVgLineJoin::Bevel)},
      {"linear_gradient",
       [](CQXVgContext& vg) {
         vg.BeginPath();
         vg.RoundedRect(6.0f, 6.0f, 84.0f, 84.0f, 0.0f);
         vg.SetFillPaint(CQXVgContext::LinearGradient(16.0f, 20.0f, 80.0f, 76.0f, {1, 0, 0, 1}, {0, 0, 1, 1}));
         vg.Fill();
       }},
      {"radial_gradient",
       [](CQXVgContext& vg) {
         vg.BeginPath();
         vg.RoundedRect(4.0f, 4.0f, 88.0f, 88.0f, 0.0f);
         vg.SetFillPaint(CQXVgContext::RadialGradient(48.0f, 48.0f, 10.0f, 40.0f, {1, 1, 0, 1}, {0, 0.5f, 1, 1}));
         vg.Fill();
       }},
      // A canvas's command list: 2.5 copies of a square make three, the last at half opacity.
      {"repeater", [canvas = RepeaterCanvas()](CQXVgContext& vg) { canvas->Play(vg, 1.0f); }},
  };
}

// How far a frame is from the reference, per channel in 0..1 of premultiplied colour.
struct Difference {
  double meanCoverage = 0.0;  // mean |alpha difference| over the frame
  double area = 0.0;          // |Σ alpha − Σ reference alpha| ÷ Σ reference alpha
  double meanColour = 0.0;    // mean |difference| of the premultiplied colour channels
  double maxChannel = 0.0;    // the largest difference of any channel of any pixel
  double beyondHalf = 0.0;    // share of pixels with a channel off by more than 0.5
};

Difference Compare(const Frame& frame, const std::vector<uint8_t>& reference) {
  Difference d;
  double sum = 0.0;
  double referenceSum = 0.0;
  size_t beyond = 0;
  const size_t pixels = frame.size() / 4;
  for (size_t i = 0; i < pixels; ++i) {
    const double referenceAlpha = reference[i * 4 + 3] / 255.0;
    const double alpha = frame[i * 4 + 3] / 255.0;
    sum += alpha;
    referenceSum += referenceAlpha;
    double worst = std::abs(alpha - referenceAlpha);
    d.meanCoverage += worst;
    for (size_t c = 0; c < 3; ++c) {
      // The PNG holds straight colour; the frame holds premultiplied colour.
      const double expected = reference[i * 4 + c] / 255.0 * referenceAlpha;
      const double diff = std::abs(frame[i * 4 + c] / 255.0 - expected);
      d.meanColour += diff / 3.0;
      worst = std::max(worst, diff);
    }
    d.maxChannel = std::max(d.maxChannel, worst);
    if (worst > 0.5) ++beyond;
  }
  d.meanCoverage /= static_cast<double>(pixels);
  d.meanColour /= static_cast<double>(pixels);
  d.area = referenceSum > 0.0 ? std::abs(sum - referenceSum) / referenceSum : 0.0;
  d.beyondHalf = static_cast<double>(beyond) / static_cast<double>(pixels);
  return d;
}

// The two rasterise edges differently: cairo takes each pixel's exact covered area, the vector
// library fades a one-pixel fringe centred on the edge, and its curves are flattened into
// segments. Measured on llvmpipe, the shapes and strokes stay within 0.002 of mean coverage
// difference and 0.7 % of area, no pixel's channel off by more than 0.48 (at square caps and
// bevels); the gradients within 0.004 per pixel. The bounds leave about three times that room:
// a lost or doubled fringe, a shifted edge or a missing join moves the area of these shapes
// (1,000 to 5,000 pixels, outlines of about 200) by 4 % or more and the mean by 0.01 or more.
// A handful of pixels (0.1 %, 9 of them) may be off by more than half.
constexpr double kMeanTolerance = 0.005;
constexpr double kAreaTolerance = 0.02;
constexpr double kBeyondHalfTolerance = 0.001;

// Runs tests/tools/make_vector_references.py into the folder; false when it fails.
bool MakeReferences(const qxtest::TempDir& references) {
  const qxtest::CommandResult made =
      qxtest::Run(qxtest::ShellQuote(qxtest::Python()) + " " +
                  qxtest::ShellQuote((qxtest::ToolsDir() / "make_vector_references.py").string()) + " " +
                  qxtest::ShellQuote(references.Path().string()));
  return made.status == 0;
}

std::vector<uint8_t> ReadReference(const qxtest::TempDir& references, const std::string& name) {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> reference = qxtest::ReadPng(references / (name + ".png"), &width, &height);
  EXPECT_EQ(width, kFrameSize);
  EXPECT_EQ(height, kFrameSize);
  return reference;
}

TEST_F(NanoVGPixels, ShapesStrokesAndGradientsMatchCairo) {
  qxtest::TempDir references;
  ASSERT_TRUE(MakeReferences(references)) << "the references need python3-cairo (scripts/install-deps)";

  QxNanoVGContext context = QxNanoVGCreateContext(CQXString("cairo"));
  ASSERT_NE(context, nullptr);
  for (const Scene& scene : Scenes()) {
    SCOPED_TRACE(scene.name);
    const Frame frame = Draw([&] {
      context->BeginFrame(kFrameSize, kFrameSize, 1.0f);
      scene.draw(*context);
      context->EndFrame();
    });
    const std::filesystem::path written = qxtest::PicturePath(std::string("nanovg_") + scene.name + ".png");
    ASSERT_TRUE(qxtest::WritePng(written, kFrameSize, kFrameSize, frame));

    const std::vector<uint8_t> reference = ReadReference(references, scene.name);
    ASSERT_EQ(reference.size(), frame.size());
    const Difference d = Compare(frame, reference);
    std::printf("%-20s mean coverage %.4f  area %.4f  mean colour %.4f  max %.3f  beyond half %.4f\n", scene.name,
                d.meanCoverage, d.area, d.meanColour, d.maxChannel, d.beyondHalf);
    EXPECT_LE(d.meanCoverage, kMeanTolerance) << written;
    EXPECT_LE(d.area, kAreaTolerance) << written;
    EXPECT_LE(d.meanColour, kMeanTolerance) << written;
    EXPECT_LE(d.beyondHalf, kBeyondHalfTolerance) << written;

    // Drawn again from the recorded calls, the frame is the same.
    const Frame replayed = Draw([&] { QxNanoVGRedraw(context.get()); });
    EXPECT_EQ(replayed, frame);
  }

  // The model matrix moves what is drawn again: the last scene's frame, 7 right and 5 down.
  const Frame before = Draw([&] { QxNanoVGRedraw(context.get()); });
  QxNanoVGSetModelMatrix(context.get(), glm::translate(glm::mat4(1.0f), glm::vec3(7.0f, 5.0f, 0.0f)));
  const Frame moved = Draw([&] { QxNanoVGRedraw(context.get()); });
  size_t mismatched = 0;
  for (int y = 0; y + 5 < kFrameSize; ++y)
    for (int x = 0; x + 7 < kFrameSize; ++x)
      for (int c = 0; c < 4; ++c)
        if (moved[static_cast<size_t>(((y + 5) * kFrameSize + x + 7) * 4 + c)] !=
            before[static_cast<size_t>((y * kFrameSize + x) * 4 + c)])
          ++mismatched;
  EXPECT_EQ(mismatched, 0u);
  EXPECT_EQ(Alpha(moved, 2, 2), 0);
  QxNanoVGDeleteContext(context);
}

// A V of two arms, 14 wide with butt ends and a bevel join, at each turn of the table (the scenes
// "bevel_TURN_ARM" of make_vector_references.py). cairo covers each pixel by its exact area; the
// vector library's fading edge must follow the same outline. Along the bevel's chord, the coverage
// lost or gained, spread over the chord's length, moves the edge by less than a quarter pixel.
// With arms 34 long no pixel of the frame is off by more than a quarter. Arms 6 long end before
// the inner miter point would, on the normals through the corner, where the fade by the chord's
// ends is not exact; there no pixel may be off by half, as a gap or a doubled fringe would be.
TEST_F(NanoVGPixels, BevelJoinsLieOnCairosOutlineAtEveryTurn) {
  qxtest::TempDir references;
  ASSERT_TRUE(MakeReferences(references)) << "the references need python3-cairo (scripts/install-deps)";
  constexpr float kCornerX = 48.3f;
  constexpr float kCornerY = 50.6f;
  constexpr float kHeading = 0.35f;
  constexpr float kWidth = 14.0f;
  struct Case {
    int turn;  // degrees
    int arm;
    double worstPixel;
  };
  const Case cases[] = {{20, 34, 0.25},  {45, 34, 0.25},  {60, 34, 0.25},  {90, 34, 0.25}, {120, 34, 0.25},
                        {135, 34, 0.25}, {150, 34, 0.25}, {170, 34, 0.25}, {90, 6, 0.5},   {150, 6, 0.5}};
  QxNanoVGContext context = QxNanoVGCreateContext(CQXString("bevels"));
  ASSERT_NE(context, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "turn " << c.turn << ", arms " << c.arm);
    const float turn = static_cast<float>(c.turn) * std::numbers::pi_v<float> / 180.0f;
    const float arm = static_cast<float>(c.arm);
    const float inX = std::cos(kHeading), inY = std::sin(kHeading);
    const float outX = std::cos(kHeading + turn), outY = std::sin(kHeading + turn);
    const Frame frame = Draw([&] {
      context->BeginFrame(kFrameSize, kFrameSize, 1.0f);
      context->BeginPath();
      context->MoveTo(kCornerX - arm * inX, kCornerY - arm * inY);
      context->LineTo(kCornerX, kCornerY);
      context->LineTo(kCornerX + arm * outX, kCornerY + arm * outY);
      context->SetStrokeColor(kWhitePaint);
      context->SetStrokeWidth(kWidth);
      context->SetLineCap(EQXVgLineCap::Butt);
      context->SetLineJoin(EQXVgLineJoin::Bevel);
      context->Stroke();
      context->EndFrame();
    });
    const std::string name = "bevel_" + std::to_string(c.turn) + "_" + std::to_string(c.arm);
    const std::filesystem::path written = std::filesystem::path(::testing::TempDir()) / ("nanovg_" + name + ".png");
    ASSERT_TRUE(qxtest::WritePng(written, kFrameSize, kFrameSize, frame));
    const std::vector<uint8_t> reference = ReadReference(references, name);
    ASSERT_EQ(reference.size(), frame.size());

    // The chord joins the arms' outer corners: (width / 2) cos(turn / 2) out along the outward
    // bisector, width × sin(turn / 2) long.
    const float bisectorX = inX - outX, bisectorY = inY - outY;
    const float twoSin = std::hypot(bisectorX, bisectorY);
    const float chordDistance = kWidth * 0.5f * std::cos(turn * 0.5f);
    const float chordLength = kWidth * twoSin * 0.5f;
    double lost = 0.0;
    double worst = 0.0;
    for (int y = 0; y < kFrameSize; ++y) {
      for (int x = 0; x < kFrameSize; ++x) {
        const double difference =
            (reference[static_cast<size_t>((y * kFrameSize + x) * 4 + 3)] - Alpha(frame, x, y)) / 255.0;
        worst = std::max(worst, std::abs(difference));
        const float dx = x + 0.5f - kCornerX, dy = y + 0.5f - kCornerY;
        const bool nearCorner = std::hypot(dx, dy) <= kWidth * 0.5f + 1.5f;
        const bool nearChord = (dx * bisectorX + dy * bisectorY) / twoSin >= chordDistance - 1.5f;
        if (nearCorner && nearChord) lost += difference;
      }
    }
    const double inset = lost / chordLength;
    std::printf("bevel, turn %3d, arms %2d: edge %+.3f px inside cairo's, worst pixel %.3f\n", c.turn, c.arm, inset,
                worst);
    EXPECT_LE(std::abs(inset), 0.25) << written;
    EXPECT_LE(worst, c.worstPixel) << written;
  }
  QxNanoVGDeleteContext(context);
}

}  // namespace
