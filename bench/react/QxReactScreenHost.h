#pragma once
// A started application with the React screen staged and a bridge running a hand-written bundle on
// it, driven frame by frame by the benches that measure what JavaScript makes on screen.
// Threads: the benchmark's thread is the application's main thread.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "QxBatchedBridgeScript.h"
#include "QxReactBenchSupport.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/ReactBridge.h"
#include "bridge/ReactNativeView.h"
#include "bridge/ReactNativeViewController.h"
#include "bridge/ScreenViewController.h"
#include "component/ReactComponent.h"
#include "cxxreact/JSBigString.h"
#include "scene/manager/QxSceneManager.h"
#include "shadow/ShadowTree.h"
#include "signal/event/QxEventDispatcher.h"

namespace qxbench {

// The text components' default font as the benches give it: DejaVu Sans under the name the
// application asks for.
inline constexpr const char* kBenchFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kBenchFontName = "qx_Arial-Regular.ttf";

// An asset folder holding only that font, made before the application starts (a base of the
// bench's host, ahead of ReactScreenHost) and removed after it has gone.
struct DefaultFontAssets {
  explicit DefaultFontAssets(const std::string& benchName)
      : path(std::filesystem::temp_directory_path() / ("qx_bench_" + benchName + "_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
    std::filesystem::copy_file(kBenchFontFile, path / kBenchFontName);
  }
  ~DefaultFontAssets() { std::filesystem::remove_all(path); }
  DefaultFontAssets(const DefaultFontAssets&) = delete;
  DefaultFontAssets& operator=(const DefaultFontAssets&) = delete;
  std::filesystem::path path;
};

class ReactScreenHost {
 public:
  // The bundle is the body QxBatchedBridgeScript wraps; an asset folder, when given, is the
  // application's (ending in "/"). Started() says whether the screen and the bridge came up.
  explicit ReactScreenHost(const std::string& bundleBody, const std::string& assetsPath = "") {
    app.PrepareQuietly(surface);
    if (!assetsPath.empty()) app.SetAssetsPath(CQXString(assetsPath.c_str()));
    if (!app.Init()) return;
    app.SetRenderingThrottled(false);
    screen = std::make_unique<qx::react::ScreenViewController>(app.GetSceneManager(), &app);
    if (!screen->Init() || screen->GetReactNativeView() == nullptr) return;
    screen->StageAndShow();
    controller = std::make_unique<CQXReactNativeViewController>();
    controller->Init(screen->GetReactNativeView(),
                     std::make_unique<qx::react::JsBundleLoaderInlineString>(
                         std::make_unique<facebook::react::JSBigStdString>(QxBatchedBridgeScript(bundleBody))));
    controller->Start();
    m_started = true;
  }

  bool Started() const { return m_started; }
  qx::react::ShadowTree* Tree() { return controller->GetBridge()->GetShadowTree(); }
  // The scene node of a view JavaScript made, or null while there is none.
  CQXSceneNode* Counterpart(uint64_t tag) {
    qx::react::ShadowTree* tree = Tree();
    qx::react::ReactComponent* node = tree != nullptr ? tree->GetShadowRegistry().Get(tag) : nullptr;
    return node != nullptr ? node->GetCounterpart() : nullptr;
  }
  // A frame as the program's loop makes it: work queued on the draw loop asks for a redraw, then an
  // update pass, drawn (on the null renderer, which runs the GPU work the pass posted) only when it
  // found a change. Forced passes would mark the whole scene dirty each time and measure that.
  void Frame() {
    const std::shared_ptr<CQXEventDispatcher> drawLoop = CQXEventDispatcher::GetDrawDispatcher();
    CQXSceneManager* manager = app.GetSceneManager();
    if (drawLoop && manager != nullptr && drawLoop->GetQueuedEventCount() != 0) manager->RequestRedraw();
    if (!app.Update(false, true)) return;
    app.Draw();
    app.FinishFrame();
  }
  // Update passes until one found a change and drew it (at most limit): the native counterparts
  // of the benches make their change and wait for the frame that shows it. False if none did.
  bool DrawNextChange(int limit = 100) {
    for (int frames = 0; frames < limit; ++frames) {
      if (!app.Update(false, true)) continue;
      app.Draw();
      app.FinishFrame();
      return true;
    }
    return false;
  }
  // Frames until done; false once the limit has passed (a broken path reports instead of hanging).
  bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      Frame();
    }
    return true;
  }

  NullSurface surface;
  HeadlessApp app;
  std::unique_ptr<qx::react::ScreenViewController> screen;
  // Goes first: the bridge's views live on the screen's scene.
  std::unique_ptr<CQXReactNativeViewController> controller;

 private:
  bool m_started = false;
};

}  // namespace qxbench
