// A frame with 10 video surface views against a frame of the same screen without them, from the
// same scene manager and renderer into the screen target of the tests' headless context at
// 1280 × 720, in the same run. Each view is 300 × 200 and shows a 1920 × 1080 platform surface that
// follows its rectangle, so every frame each view refits its video and captions nodes, projects its
// video node to the screen for the surface, and draws the letterboxed hole. A frame is the engine
// clock's update (the views' per-frame work), the scene update, the draw and glFinish. Prints the
// medians and the cost of one view.
//
//   build/bench/qx_bench_video_views [--benchmark_repetitions=9]

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../QxBenchMedians.h"
#include "../QxBenchRendererEnvironment.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "gpu/QxSurface.h"
#include "player/QxVideoSurface.h"
#include "player/QxVideoSurfaceView.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "signal/time/QxTime.h"
#include "view/focus/QxFocusEngines.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kVideoViews = 10;
constexpr float kViewWidth = 300.0f;
constexpr float kViewHeight = 200.0f;

// A platform surface that takes the rectangle as a platform would, and does nothing with it.
class FollowingSurface final : public CQXVideoSurfacePlatform {
 public:
  FollowingSurface() : CQXVideoSurfacePlatform(FollowsRectangle) {}
  void SetVideoRectangle(int32_t x, int32_t y, int32_t width, int32_t height) override {
    benchmark::DoNotOptimize(x + y + width + height);
  }
};

// One screen: a grey ground and, for the video frame, the views with their surfaces.
class Frame {
 public:
  explicit Frame(int views) {
    QxSetFrameworkTime(&clock);
    manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    std::unique_ptr<CQXSceneNode> scene =
        QxBenchScreenScene(manager.get(), kWidth, kHeight, CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
    scene->AddChild(
        CQXSceneNodeUtility::CreateColoredNode(manager.get(), CQXColor(0.5f, 0.5f, 0.5f, 1.0f), kWidth, kHeight));
    for (int i = 0; i < views; ++i) {
      auto view = std::make_unique<CQXVideoSurfaceView>();
      view->SetSceneManager(manager.get());
      view->SetSize(glm::vec3(kViewWidth, kViewHeight, 0.1f));
      view->SetPosition(
          glm::vec3(10.0f + static_cast<float>(i % 4) * 310.0f, 10.0f + static_cast<float>(i / 4) * 210.0f, 0.0f));
      if (!view->Init()) {
        std::fprintf(stderr, "a video view did not initialise\n");
        std::exit(1);
      }
      surfaces.push_back(std::make_unique<FollowingSurface>());
      surfaces.back()->SetVideoSize({1920, 1080});
      view->SetVideoSurface(surfaces.back().get());
      scene->AddChild(std::move(view));
    }
    std::unique_ptr<CQXSceneNode> owned(std::move(scene));
    const CQXString name(views > 0 ? "videos" : "empty");
    if (!manager->AddScene(name, owned, 0, false, nullptr) || !manager->StageScene(name)) {
      std::fprintf(stderr, "the scene could not be staged\n");
      std::exit(1);
    }
  }

  void Draw() {
    clock.Update();
    manager->Update(false, true);
    manager->Draw();
    glFinish();
  }

  CQXTime clock;
  std::vector<std::unique_ptr<FollowingSurface>> surfaces;
  std::unique_ptr<CQXSceneManager> manager;
};

class Bench {
 public:
  Bench() : m_gl(kWidth, kHeight) {
    videos = std::make_unique<Frame>(kVideoViews);
    empty = std::make_unique<Frame>(0);
    // Textures and meshes are uploaded by the draw thread's events after a first frame.
    videos->Draw();
    empty->Draw();
    m_gl.ProcessDrawEvents();
  }

  std::unique_ptr<Frame> videos;
  std::unique_ptr<Frame> empty;

 private:
  QxBenchRendererEnvironment m_gl;
};

// Never destroyed: the render system and the dispatcher it uses would go first at exit.
Bench& TheBench() {
  static Bench* bench = new Bench;
  return *bench;
}

void Run(benchmark::State& state, Frame& frame) {
  QxSetFrameworkTime(&frame.clock);
  for (auto _ : state) frame.Draw();
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("GL reported an error");
}

void BM_FrameWithTenVideoViews(benchmark::State& state) { Run(state, *TheBench().videos); }
BENCHMARK(BM_FrameWithTenVideoViews)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_EmptyFrame(benchmark::State& state) { Run(state, *TheBench().empty); }
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const double videos = reporter.Real("BM_FrameWithTenVideoViews");
  const double empty = reporter.Real("BM_EmptyFrame");
  if (videos > 0.0 && empty > 0.0)
    std::printf("frame (median, real): 10 video views %.0f us, empty %.0f us, %.1f us per view\n", videos, empty,
                (videos - empty) / kVideoViews);
  return 0;
}
