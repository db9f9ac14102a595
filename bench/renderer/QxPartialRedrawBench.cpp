// A frame redrawn whole against the same frame redrawn only where it changed, on the tests'
// headless 1280 × 720 context (Mesa's software rasteriser, as on this machine's window), for
// three changes a TV screen makes: a focus change on a grid of 40 tiles (two tiles and the title
// change), 100 boxes that all move a little every frame, and a step of a 1,000-item list in a
// column. The partial variants redraw into back buffers of age 1 and of age 2 (what a swap chain
// of two buffers reports: the damage of two frames is redrawn).
//
// Each frame is timed from the change to the end of glFinish in processor time of the whole
// process, so the rasteriser's threads count; the counter "pixels" is the area redrawn per frame.
//
//   build/bench/qx_bench_partial_redraw --benchmark_repetitions=9 --benchmark_report_aggregates_only=true

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <glm/gtc/matrix_transform.hpp>

#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "../QxBenchGLEnvironment.h"
#include "QxDrawListTestSupport.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxSystemAssets.h"
#include "bitmap/QxBitmap.h"
#include "gpu/QxMaterialFactory.h"
#include "gpu/QxSurface.h"
#include "gpu/QxSurfacePriv.h"
#include "gpu/QxUniformBuffer.h"
#include "gpu/QxUniformName.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRendererPriv.h"

namespace {

using qxtest::TestNode;

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

double ProcessSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The pbuffer keeps its pixels from frame to frame: a back buffer of whatever age the bench says.
class AgedBuffer final : public CQXSurfacePriv {
 public:
  AgedBuffer() { SetSize(kWidth, kHeight); }
  int32_t GetBufferAge() const override { return age; }
  int32_t age = 1;
};

glm::mat4 Place(float x, float y) { return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, 0.0f)); }

struct Screen {
  Screen() : environment(kWidth, kHeight) {
    surface = std::make_unique<CQXSurface>(std::unique_ptr<CQXSurfacePriv>(buffer = new AgedBuffer));
    renderer = dynamic_cast<CQXRendererPriv*>(CQXRenderSystem::GetInstance()->GetRenderer());
    renderer->Init(surface.get());
    manager = std::make_unique<CQXAssetManager>();
    services = std::make_unique<CQXAssetManagerServices>(*manager);
    IQXAssetServices::SetInstance(services.get());
    program = QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset();
    auto bitmap = std::make_unique<CQXBitmap>();
    bitmap->Create(2, 2);
    bitmap->SetPixel(0, 0, CQXColor(230, 60, 40, 255));
    bitmap->SetPixel(1, 0, CQXColor(40, 160, 230, 255));
    bitmap->SetPixel(0, 1, CQXColor(40, 200, 90, 255));
    bitmap->SetPixel(1, 1, CQXColor(240, 240, 240, 255));
    texture = std::make_shared<CQXAssetTexture>();
    texture->SetBitmap(std::move(bitmap));
    texture->EnsureGPUObject();
    target = CQXScreenRenderTarget::Create(CQXViewport(0, 0, kWidth, kHeight));
    target->SetClearColor(CQXColor(0.1f, 0.1f, 0.15f, 1.0f));
    root.target = target;
    root.revision = 1;
    camera.camera = true;
    camera.cameraProjectionView = glm::ortho(0.0f, float(kWidth), float(kHeight), 0.0f, -1.0f, 1.0f);
    camera.revision = 1;
    environment.ProcessDrawEvents();
  }
  ~Screen() {
    nodes.clear();
    environment.ProcessDrawEvents();
    IQXAssetServices::SetInstance(nullptr);
    services.reset();
    manager.reset();
    environment.ProcessDrawEvents();
    renderer->Init(nullptr);
    CQXRenderSystem::DestroyInstance();
  }
  TestNode& Quad(float width, float height, float x, float y) {
    nodes.push_back(std::make_unique<TestNode>());
    TestNode& node = *nodes.back();
    node.mesh = meshes.CreateQuadMesh(true, glm::vec2(width, height));
    node.material = std::make_shared<CQXMaterial>();
    node.material->SetShaderProgram(program);
    node.material->SetTexture(0, texture);
    node.uniforms = IQXMaterialFactory::GetInstance()->CreateUniformBuffer();
    SetAlpha(node, 1.0f);
    node.world = Place(x, y);
    node.revision = 1;
    return node;
  }
  static void SetAlpha(TestNode& node, float alpha) {
    node.uniforms->SetUniform(CQXUniformName::Get(CQXUniformName::QxAlpha), QX_UNIFORM_FLOAT, 1, &alpha);
  }
  // The list of the nodes in order, with a clip box around those from clipFrom on.
  void Build(size_t clipFrom, TestNode* clip) {
    list.Reset();
    list.Add(CQXDrawList::PushRenderTarget, &root);
    list.Add(CQXDrawList::LoadCameraMatrix, &camera);
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (clip != nullptr && i == clipFrom) list.Add(CQXDrawList::PushClipBox, clip);
      list.Add(CQXDrawList::DrawNode, nodes[i].get());
    }
    if (clip != nullptr) list.Add(CQXDrawList::PopClip);
    list.Add(CQXDrawList::PopRenderTarget);
  }

  QxBenchGLEnvironment environment;
  AgedBuffer* buffer = nullptr;
  std::unique_ptr<CQXSurface> surface;
  CQXRendererPriv* renderer = nullptr;
  std::unique_ptr<CQXAssetManager> manager;
  std::unique_ptr<CQXAssetManagerServices> services;
  std::shared_ptr<CQXAssetShaderProgram> program;
  std::shared_ptr<CQXAssetTexture> texture;
  std::shared_ptr<CQXRenderTarget> target;
  CQXMeshFactory meshes;
  TestNode root, camera;
  std::vector<std::unique_ptr<TestNode>> nodes;
  CQXDrawList list;
};

// Draws frames of the change; range(0): 0 whole, else the back buffer's age.
void RunFrames(benchmark::State& state, const std::function<std::function<void(int)>(Screen&)>& make) {
  Screen screen;
  const int32_t age = static_cast<int32_t>(state.range(0));
  screen.renderer->SetPartialRedraw(age > 0);
  screen.buffer->age = age;
  const std::function<void(int)> change = make(screen);
  int frame = 0;
  double pixels = 0;
  for (int warm = 0; warm < 4; ++warm) {
    change(frame++);
    screen.renderer->Render(screen.list);
    screen.surface->SwapBuffers();
  }
  glFinish();
  for (auto _ : state) {
    const double start = ProcessSeconds();
    change(frame++);
    screen.renderer->Render(screen.list);
    glFinish();
    state.SetIterationTime(ProcessSeconds() - start);
    screen.surface->SwapBuffers();
    const std::optional<CQXDamageRegion>& region = screen.renderer->GetLastRedrawRegion();
    pixels += region ? double(region->GetArea()) : double(kWidth) * kHeight;
  }
  state.counters["pixels"] = benchmark::Counter(pixels / double(state.iterations()));
}

// 8 × 5 tiles of 140 × 100 under a title; focus moves one tile on each frame.
void FocusChange(benchmark::State& state) {
  RunFrames(state, [](Screen& screen) {
    TestNode& title = screen.Quad(600, 48, 40, 24);
    std::vector<TestNode*> tiles;
    for (int row = 0; row < 5; ++row)
      for (int column = 0; column < 8; ++column)
        tiles.push_back(&screen.Quad(140, 100, 40 + column * 152.0f, 110 + row * 118.0f));
    screen.Build(0, nullptr);
    return [&title, tiles](int frame) {
      const size_t focused = static_cast<size_t>(frame) % tiles.size();
      const size_t before = (focused + tiles.size() - 1) % tiles.size();
      Screen::SetAlpha(*tiles[before], 0.6f);
      Screen::SetAlpha(*tiles[focused], 1.0f);
      Screen::SetAlpha(title, frame % 2 == 0 ? 1.0f : 0.9f);
    };
  });
}

// 100 boxes of 40 × 40 over the screen, each a pixel further on each frame.
void AnimatedBoxes(benchmark::State& state) {
  RunFrames(state, [](Screen& screen) {
    std::vector<TestNode*> boxes;
    for (int i = 0; i < 100; ++i) boxes.push_back(&screen.Quad(40, 40, 20 + (i % 20) * 60.0f, 40 + (i / 20) * 130.0f));
    screen.Build(0, nullptr);
    return [boxes](int frame) {
      for (size_t i = 0; i < boxes.size(); ++i)
        boxes[i]->world = Place(20 + (i % 20) * 60.0f + float(frame % 20), 40 + (i / 20) * 130.0f);
    };
  });
}

// 1,000 items of 400 × 44 in a column clipped to (80, 0)–(480, 720); each frame steps the list by
// one item, as holding Down does.
void ListStep(benchmark::State& state) {
  RunFrames(state, [](Screen& screen) {
    std::vector<TestNode*> items;
    for (int i = 0; i < 1000; ++i) items.push_back(&screen.Quad(400, 44, 80, i * 48.0f));
    auto clip = std::make_shared<TestNode>();
    clip->box = CQXAABB(glm::vec3(80, 0, 0), glm::vec3(480, 720, 0));
    clip->revision = 1;
    screen.Build(0, clip.get());
    return [items, clip](int frame) {
      const float offset = -48.0f * float(frame % 900);
      for (size_t i = 0; i < items.size(); ++i) items[i]->world = Place(80, float(i) * 48.0f + offset);
    };
  });
}

}  // namespace

BENCHMARK(FocusChange)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(AnimatedBoxes)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ListStep)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
