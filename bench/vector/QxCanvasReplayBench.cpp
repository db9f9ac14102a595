// Drawing an unchanged vector frame again: QxNanoVGRedraw of a recorded frame of 50 shapes (25
// filled rounded rectangles, 25 stroked ellipses, anti-aliased, stencil strokes) against the bare
// IQXRenderer::DrawMesh calls that replay issues: the same number of calls, over the same vertex
// buffer with the same vertex layout, program and vertex ranges, but without the back end's
// per-call uniforms, textures, blend modes and stencil passes. Both draw inside a draw list's
// callback into an offscreen target with depth and stencil on the tests' headless context, and
// both call glFinish inside the clock so the GPU's work is counted alike. Prints the medians and
// the ratio.
//
//   build/bench/qx_bench_canvas_replay [--benchmark_repetitions=9]

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "../QxBenchGLEnvironment.h"
#include "../QxBenchMedians.h"
#include "QxDrawListTestSupport.h"
#include "QxGPUTestSupport.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxGLWrangler.h"
#include "renderer/QxDrawList.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxNanoVG.h"
#include "renderer/QxNanoVGBackEnd.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"
#include "signal/event/QxEventDispatcher.h"

namespace {

constexpr int kSize = 256;
constexpr int kShapes = 50;

struct Range {
  int32_t primitive = CQXMesh::Triangles;
  int32_t start = 0;
  int32_t count = 0;
};

// The DrawMesh ranges the back end's flush issues for its queued frame, in order, for a context
// with anti-aliasing and stencil strokes.
std::vector<Range> RangesOf(const QxNanoVGBackEnd& backEnd) {
  std::vector<Range> ranges;
  const std::vector<QxNanoVGBackEnd::Path>& paths = backEnd.GetPaths();
  auto fills = [&](const QxNanoVGBackEnd::Call& call) {
    for (int32_t i = call.pathOffset; i < call.pathOffset + call.pathCount; ++i)
      if (paths[static_cast<size_t>(i)].fillCount > 0)
        ranges.push_back(
            {CQXMesh::Triangles, paths[static_cast<size_t>(i)].fillOffset, paths[static_cast<size_t>(i)].fillCount});
  };
  auto strokes = [&](const QxNanoVGBackEnd::Call& call) {
    for (int32_t i = call.pathOffset; i < call.pathOffset + call.pathCount; ++i)
      if (paths[static_cast<size_t>(i)].strokeCount > 0)
        ranges.push_back({CQXMesh::TriangleStrip, paths[static_cast<size_t>(i)].strokeOffset,
                          paths[static_cast<size_t>(i)].strokeCount});
  };
  for (const QxNanoVGBackEnd::Call& call : backEnd.GetCalls()) {
    switch (call.type) {
      case QxNanoVGBackEnd::kTrianglesCall:
        ranges.push_back({CQXMesh::Triangles, call.triangleOffset, call.triangleCount});
        break;
      case QxNanoVGBackEnd::kConvexFillCall:
        strokes(call);
        fills(call);
        break;
      case QxNanoVGBackEnd::kFillCall:
        fills(call);
        strokes(call);
        ranges.push_back({CQXMesh::Triangles, call.triangleOffset, call.triangleCount});
        break;
      case QxNanoVGBackEnd::kStrokeCall:
        for (int pass = 0; pass < 3; ++pass) strokes(call);
        break;
      default:
        break;
    }
  }
  return ranges;
}

class Scene {
 public:
  Scene() : m_gl(kSize, kSize) {
    renderer = CQXRenderSystem::GetInstance()->GetRenderer();
    renderer->Init(nullptr);
    m_manager = std::make_unique<CQXAssetManager>();
    m_services = std::make_unique<CQXAssetManagerServices>(*m_manager);
    IQXAssetServices::SetInstance(m_services.get());
    m_gl.ProcessDrawEvents();

    m_target = CQXOffscreenRenderTarget::Create(CQXRenderTarget::ColorDepthStencil, kSize, kSize);
    m_target->SetClearColor(CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
    m_owner.target = m_target;
    m_camera.camera = true;
    m_camera.cameraProjectionView = glm::ortho(0.0f, float(kSize), float(kSize), 0.0f, -1.0f, 1.0f);
    m_gl.ProcessDrawEvents();

    context = QxNanoVGCreateContext(CQXString("replay"));
    if (!context) std::exit(1);
    // Recorded once; the frame draws at EndFrame, which also uploads the vertices both variants use.
    Frame([this] {
      context->BeginFrame(kSize, kSize, 1.0f);
      for (int i = 0; i < kShapes; ++i) {
        const float x = 4.0f + static_cast<float>(i % 10) * 25.0f;
        const float y = 4.0f + static_cast<float>(i / 10) * 50.0f;
        context->BeginPath();
        if (i % 2 == 0) {
          context->RoundedRect(x, y, 22.0f, 40.0f, 6.0f);
          context->SetFillColor({1.0f, 0.5f, 0.25f, 1.0f});
          context->Fill();
        } else {
          context->Ellipse(x + 11.0f, y + 20.0f, 10.0f, 18.0f);
          context->SetStrokeColor({0.25f, 0.5f, 1.0f, 1.0f});
          context->SetStrokeWidth(3.0f);
          context->Stroke();
        }
      }
      context->EndFrame();
    });

    auto* backEnd = dynamic_cast<QxNanoVGBackEnd*>(context->GetRenderer());
    ranges = RangesOf(*backEnd);
    // The back end keeps its mesh and material to itself: the baseline's are made the same way,
    // over the back end's vertex buffer.
    mesh = std::make_shared<CQXMesh>();
    mesh->RemoveVertexBuffer(0);
    mesh->AddVertexBuffer(backEnd->GetVertexBuffer(), 1);
    const int32_t stride = static_cast<int32_t>(sizeof(QxVgVertex));
    mesh->SetVertexAttributes({{0, 0, 2, stride, 0}, {0, 1, 2, stride, 8}});
    mesh->SetDepthTestEnabled(false);
    material = std::make_shared<CQXMaterial>();
    material->SetShaderProgram(
        std::dynamic_pointer_cast<CQXAssetShaderProgram>(m_manager->GetAsset(CQXString("PROGRAM_2D_NANOVG"))));
  }

  // One frame: the target pushed, the camera loaded, draw called from the list, then glFinish.
  void Frame(const std::function<void()>& draw) {
    CQXDrawList list;
    list.Add(CQXDrawList::PushRenderTarget, &m_owner);
    list.Add(CQXDrawList::LoadCameraMatrix, &m_camera);
    list.AddCallback(draw);
    list.Add(CQXDrawList::PopRenderTarget);
    renderer->Render(list);
    glFinish();
  }

  void DrawBare() {
    for (const Range& range : ranges) {
      mesh->SetPrimitiveType(range.primitive);
      mesh->SetDrawStart(range.start);
      mesh->SetDrawCount(range.count);
      renderer->DrawMesh(mesh, material, nullptr, &m_model[0][0]);
    }
  }

  IQXRenderer* renderer = nullptr;
  QxNanoVGContext context;
  std::vector<Range> ranges;
  std::shared_ptr<CQXMesh> mesh;
  std::shared_ptr<CQXMaterial> material;

 private:
  QxBenchGLEnvironment m_gl;
  std::unique_ptr<CQXAssetManager> m_manager;
  std::unique_ptr<CQXAssetManagerServices> m_services;
  std::shared_ptr<CQXRenderTarget> m_target;
  qxtest::TestNode m_owner;
  qxtest::TestNode m_camera;
  glm::mat4 m_model{1.0f};
};

// Never destroyed: the render system and the dispatcher it uses would go first at exit.
Scene& TheScene() {
  static Scene* scene = new Scene;
  return *scene;
}

void BM_CanvasReplay(benchmark::State& bench) {
  Scene& scene = TheScene();
  for (auto _ : bench) scene.Frame([&] { QxNanoVGRedraw(scene.context.get()); });
  bench.counters["draws"] = static_cast<double>(scene.ranges.size());
}
BENCHMARK(BM_CanvasReplay)->Unit(benchmark::kMicrosecond);

void BM_BareDrawMesh(benchmark::State& bench) {
  Scene& scene = TheScene();
  for (auto _ : bench) scene.Frame([&] { scene.DrawBare(); });
  bench.counters["draws"] = static_cast<double>(scene.ranges.size());
}
BENCHMARK(BM_BareDrawMesh)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const auto replay = reporter.medians.find("BM_CanvasReplay");
  const auto bare = reporter.medians.find("BM_BareDrawMesh");
  if (replay != reporter.medians.end() && bare != reporter.medians.end() && bare->second.real > 0.0)
    std::printf("frame (median, real / CPU): replay %.1f / %.1f us, bare DrawMesh %.1f / %.1f us, ratio %.2f / %.2f\n",
                replay->second.real, replay->second.cpu, bare->second.real, bare->second.cpu,
                replay->second.real / bare->second.real, replay->second.cpu / bare->second.cpu);
  return 0;
}
