#pragma once
// What the benchmarks of shadow nodes run on: a bridge that drops everything the nodes send, an
// application without a window of its own, and a surface that presents nothing.

#include <memory>
#include <string>
#include <vector>

#include "app/QxApp.h"
#include "component/events/Event.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxSurface.h"
#include "modules/core/IBridge.h"
#include "renderer/QxRenderSystem.h"

namespace qxbench {

class SilentBridge : public qx::react::IBridge {
 public:
  void AddUpdateSubscriber(UpdateSubscriber*) override {}
  void RemoveUpdateSubscriber(UpdateSubscriber*) override {}
  void CallJSFunction(const std::string&, const std::string&, qx::dyn::Value) override {}
  void InvokeCallback(uint64_t, qx::dyn::Value) override {}
  void DispatchEvent(std::unique_ptr<qx::react::Event>) override {}
  void ShowErrorScreen(const std::vector<std::string>&) override {}
  void ShowLoadingScreen() override {}
  facebook::react::ModuleRegistry* GetModuleRegistry() override { return nullptr; }
  qx::react::FontRegistry* GetFontRegistry() override { return nullptr; }
  qx::react::ShadowTree* GetShadowTree() override { return nullptr; }
  const std::vector<qx::react::NativeModuleBase*>* GetNativeModules() override { return nullptr; }
};

class HeadlessApp : public CQXApp {
 public:
  bool UserInit() override { return true; }
  bool UserStart() override { return true; }

  // Before Init: no banner and no log lines, the null renderer, and the surface at 1280 x 720.
  void PrepareQuietly(CQXSurface& surface) {
    CQXApp::SuppressVersionBanner();
    QxLogSetEnabled(false);
    CQXRenderSystem::SetNullRenderer(true);
    SetSurfaceSize(1280, 720, 120, 120);
    SetSurface(&surface);
  }
};

class NullSurface : public CQXSurface {
 public:
  NullSurface() { Resize(1280, 720); }
  void SwapBuffers() override {}
};

}  // namespace qxbench
