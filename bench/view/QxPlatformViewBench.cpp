// A frame of 50 resting platform views against a frame of 50 plain scene views in their place, drawn
// by the same scene manager and renderer into the screen target of the tests' headless context at
// 1280 × 720. Each platform view has a proxy and rests live: per frame it reports its visibility and
// finds its rounded screen rectangle unchanged, and its surface node punches its hole. Each frame is
// the clock's pass, an update, the draw and glFinish. Prints the medians and the ratio.
//
//   build/bench/qx_bench_platform_view [--benchmark_repetitions=9]

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../QxBenchMedians.h"
#include "../QxBenchRendererEnvironment.h"
#include "foundation/value/QxColor.h"
#include "renderer/QxMaterial.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "signal/time/QxTime.h"
#include "view/QxSceneView.h"
#include "view/focus/QxFocusEngines.h"
#include "view/web/QxPlatformView.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kViews = 50;
constexpr int kColumns = 10;
constexpr float kViewWidth = 112.0f;
constexpr float kViewHeight = 120.0f;

// A native surface that is never drawn: the bench measures the engine's side.
class IdleProxy final : public CQXPlatformViewProxy {
 public:
  IdleProxy() : m_material(std::make_shared<CQXMaterial>()) {}
  void SetLive(bool) override {}
  void SetRect(const int32_t* rect) override { benchmark::DoNotOptimize(rect[0]); }
  void SetVisible(bool visible) override { benchmark::DoNotOptimize(visible); }
  const std::shared_ptr<CQXMaterial>& GetMaterial() override { return m_material; }

 private:
  std::shared_ptr<CQXMaterial> m_material;
};

class Frame {
 public:
  explicit Frame(bool platform) {
    manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    std::unique_ptr<CQXSceneNode> scene =
        QxBenchScreenScene(manager.get(), kWidth, kHeight, CQXColor(0.5f, 0.5f, 0.5f, 1.0f));
    for (int i = 0; i < kViews; ++i) {
      const glm::vec3 position(10.0f + static_cast<float>(i % kColumns) * 126.0f,
                               10.0f + static_cast<float>(i / kColumns) * 140.0f, 0.0f);
      std::unique_ptr<CQXSceneView> view;
      if (platform) {
        auto surface = std::make_unique<CQXPlatformView>();
        surface->SetSceneManager(manager.get());
        surface->SetSize(glm::vec3(kViewWidth, kViewHeight, 0.0f));
        if (!surface->Init()) {
          std::fprintf(stderr, "a platform view failed to initialise\n");
          std::exit(1);
        }
        proxies.push_back(std::make_unique<IdleProxy>());
        surface->SetProxy(proxies.back().get());
        view = std::move(surface);
      } else {
        view = std::make_unique<CQXSceneView>();
        view->SetSceneManager(manager.get());
        view->SetSize(glm::vec3(kViewWidth, kViewHeight, 0.0f));
        view->AddChild(CQXSceneNodeUtility::CreateColoredNode(manager.get(), CQXColor(0.0f, 0.0f, 0.0f, 1.0f),
                                                              kViewWidth, kViewHeight));
      }
      view->SetPosition(position);
      scene->AddChild(std::move(view));
    }
    const CQXString name(platform ? "platform" : "plain");
    if (!manager->AddScene(name, scene, 0, false, nullptr) || !manager->StageScene(name)) {
      std::fprintf(stderr, "the scene could not be staged\n");
      std::exit(1);
    }
  }

  void Draw() {
    QxGetFrameworkTime().Update();
    manager->Update(false, true);
    manager->Draw();
    glFinish();
  }

  std::vector<std::unique_ptr<IdleProxy>> proxies;
  std::unique_ptr<CQXSceneManager> manager;
};

class Bench {
 public:
  Bench() : m_gl(kWidth, kHeight) {
    platform = std::make_unique<Frame>(true);
    plain = std::make_unique<Frame>(false);
    platform->Draw();
    plain->Draw();
    m_gl.ProcessDrawEvents();
    // Past the settling timers: the platform views rest live.
    for (int i = 0; i < 60; ++i) {
      platform->Draw();
      plain->Draw();
    }
  }

  std::unique_ptr<Frame> platform;
  std::unique_ptr<Frame> plain;

 private:
  QxBenchRendererEnvironment m_gl;
};

// Never destroyed: the render system and the dispatcher it uses would go first at exit.
Bench& TheBench() {
  static Bench* bench = new Bench;
  return *bench;
}

void BM_RestingPlatformViews(benchmark::State& state) {
  Frame& frame = *TheBench().platform;
  for (auto _ : state) frame.Draw();
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("GL reported an error");
}
BENCHMARK(BM_RestingPlatformViews)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainSceneViews(benchmark::State& state) {
  Frame& frame = *TheBench().plain;
  for (auto _ : state) frame.Draw();
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("GL reported an error");
}
BENCHMARK(BM_PlainSceneViews)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const double platform = reporter.Real("BM_RestingPlatformViews");
  const double plain = reporter.Real("BM_PlainSceneViews");
  if (platform > 0.0 && plain > 0.0)
    std::printf("frame of 50 (median, real): resting platform views %.0f us, plain scene views %.0f us, ratio %.2f\n",
                platform, plain, platform / plain);
  return 0;
}
