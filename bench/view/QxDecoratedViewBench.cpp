// A frame of 300 decorated views (radius 6, border 2, overflow hidden, each clipping one child that
// overflows it) against a frame of 300 plain quads in their place with the same children, drawn by
// the same scene manager and renderer into the screen target of the tests' headless context at
// 1280 × 720. The decorated frame replays the views' recorded vector drawing (nothing changes
// between frames); a third variant changes every view's border colour before each frame, so that
// all 300 record again. Each frame is an update, the draw and glFinish, inside the clock. Counted
// once per variant, outside the timed loop, with the tests' GL call recorder: the draw calls
// (glDrawArrays, glDrawElements) per view. Prints the medians and the ratio.
//
//   build/bench/qx_bench_decorated_view [--benchmark_repetitions=9]

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "../QxBenchRendererEnvironment.h"
#include "QxGLCallRecorder.h"
#include "QxGPUTestSupport.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxGLWrangler.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "signal/event/QxEventDispatcher.h"
#include "view/decorated/QxDecoratedView.h"
#include "view/focus/QxFocusEngines.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kViews = 300;
constexpr int kColumns = 20;
constexpr float kViewWidth = 56.0f;
constexpr float kViewHeight = 40.0f;

const CQXColor kBlue(0.2f, 0.4f, 0.8f, 1.0f);
const CQXColor kGreen(0.2f, 0.8f, 0.4f, 1.0f);

// One scene of 300 views: decorated views, or plain quads of the views' colour; each with a child
// that reaches past its view's bottom-right corner.
class Frame {
 public:
  explicit Frame(bool decorated) {
    manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    std::unique_ptr<CQXSceneNode> scene =
        QxBenchScreenScene(manager.get(), kWidth, kHeight, CQXColor(0.5f, 0.5f, 0.5f, 1.0f));
    for (int i = 0; i < kViews; ++i) {
      const glm::vec3 position(8.0f + static_cast<float>(i % kColumns) * 63.0f,
                               8.0f + static_cast<float>(i / kColumns) * 47.0f, 0.0f);
      std::unique_ptr<CQXSceneNode> view;
      if (decorated) {
        auto box = std::make_unique<CQXDecoratedView>();
        box->SetSceneManager(manager.get());
        box->SetSize(glm::vec3(kViewWidth, kViewHeight, 0.1f));
        box->Init();
        box->SetBackgroundColor(kBlue);
        box->SetCornerRadius(6.0f);
        box->SetBorderThickness(2.0f);
        box->SetBorderColor(CQXColor(1.0f, 1.0f, 1.0f, 1.0f));
        box->SetOverflowVisible(0);
        views.push_back(box.get());
        view = std::move(box);
      } else {
        view = CQXSceneNodeUtility::CreateColoredNode(manager.get(), kBlue, kViewWidth, kViewHeight);
      }
      view->SetPosition(position);
      std::unique_ptr<CQXSceneNode> child = CQXSceneNodeUtility::CreateColoredNode(manager.get(), kGreen, 30.0f, 24.0f);
      child->SetPosition(glm::vec3(kViewWidth - 18.0f, kViewHeight - 14.0f, 0.0f));
      view->AddChild(std::move(child));
      scene->AddChild(std::move(view));
    }
    std::unique_ptr<CQXSceneNode> owned(std::move(scene));
    const CQXString name(decorated ? "decorated" : "plain");
    if (!manager->AddScene(name, owned, 0, false, nullptr) || !manager->StageScene(name)) {
      std::fprintf(stderr, "the scene could not be staged\n");
      std::exit(1);
    }
  }

  void Draw() {
    manager->Update(false, true);
    manager->Draw();
    glFinish();
  }

  std::unique_ptr<CQXSceneManager> manager;
  std::vector<CQXDecoratedView*> views;
};

class Bench {
 public:
  Bench() : m_gl(kWidth, kHeight) {
    decorated = std::make_unique<Frame>(true);
    plain = std::make_unique<Frame>(false);
    // The children's textures are uploaded by the draw thread's events; a first frame of each
    // records the decorations.
    decorated->Draw();
    plain->Draw();
    m_gl.ProcessDrawEvents();
    decorated->Draw();
    plain->Draw();
  }

  // Draw calls of one frame, per view.
  static double DrawCallsPerView(Frame& frame) {
    qxtest::GLCallRecorder recorder;
    frame.Draw();
    size_t draws = 0;
    for (const qxtest::GLCall& call : recorder.Take())
      draws += call.name == "glDrawArrays" || call.name == "glDrawElements";
    return static_cast<double>(draws) / kViews;
  }

  std::unique_ptr<Frame> decorated;
  std::unique_ptr<Frame> plain;

 private:
  QxBenchRendererEnvironment m_gl;
};

// Never destroyed: the render system and the dispatcher it uses would go first at exit.
Bench& TheBench() {
  static Bench* bench = new Bench;
  return *bench;
}

void BM_DecoratedViews(benchmark::State& state) {
  Frame& frame = *TheBench().decorated;
  const double draws = Bench::DrawCallsPerView(frame);
  for (auto _ : state) frame.Draw();
  state.counters["draws_per_view"] = draws;
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("GL reported an error");
}
BENCHMARK(BM_DecoratedViews)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DecoratedViewsRecording(benchmark::State& state) {
  Frame& frame = *TheBench().decorated;
  bool dark = false;
  const auto change = [&] {
    dark = !dark;
    const CQXColor border = dark ? CQXColor(0.0f, 0.0f, 0.0f, 1.0f) : CQXColor(1.0f, 1.0f, 1.0f, 1.0f);
    for (CQXDecoratedView* view : frame.views) view->SetBorderColor(border);
  };
  change();
  const double draws = Bench::DrawCallsPerView(frame);
  for (auto _ : state) {
    change();
    frame.Draw();
  }
  state.counters["draws_per_view"] = draws;
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("GL reported an error");
}
BENCHMARK(BM_DecoratedViewsRecording)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainQuads(benchmark::State& state) {
  Frame& frame = *TheBench().plain;
  const double draws = Bench::DrawCallsPerView(frame);
  for (auto _ : state) frame.Draw();
  state.counters["draws_per_view"] = draws;
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("GL reported an error");
}
BENCHMARK(BM_PlainQuads)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const auto decorated = reporter.medians.find("BM_DecoratedViews");
  const auto recording = reporter.medians.find("BM_DecoratedViewsRecording");
  const auto plain = reporter.medians.find("BM_PlainQuads");
  if (decorated != reporter.medians.end() && recording != reporter.medians.end() && plain != reporter.medians.end() &&
      plain->second.real > 0.0)
    std::printf(
        "frame of 300 (median, real): decorated %.0f us (recording every view %.0f us), plain quads %.0f us, " "ratio %.2f (%.2f)\n",
        decorated->second.real, recording->second.real, plain->second.real, decorated->second.real / plain->second.real,
        recording->second.real / plain->second.real);
  return 0;
}
