#pragma once
// A React screen drawn on Mesa's headless EGL: the application on a 1280 x 720 surface, the screen
// view controller staged, and a React view controller running an inline bundle of steps
// (ReactMountBundle). Tests call StartScreen from their SetUp, then draw frames and read them back.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QxHeadlessGL.h"
#include "ReactHostTestSupport.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/ReactBridge.h"
#include "bridge/ReactNativeView.h"
#include "bridge/ReactNativeViewController.h"
#include "bridge/ScreenViewController.h"
#include "component/ReactComponent.h"
#include "egl/QxSurfaceStrellan.h"
#include "modules/core/NativeModuleBase.h"
#include "shadow/ShadowTree.h"
#include "support/QxLogCapture.h"

namespace qxtest {

class ReactScreenGLTest : public HeadlessGLTest {
 protected:
  ReactScreenGLTest() {
    m_surfaceWidth = 1280;
    m_surfaceHeight = 720;
  }
  // Starts the application (with the asset folder, when given) and the bundle of steps.
  void StartScreen(const std::map<std::string, std::string>& steps, const std::string& assetsPath = "") {
    CQXSurfaceCreationInfo info;
    info.width = m_surfaceWidth;
    info.height = m_surfaceHeight;
    surface = QxSurface::CreateSurface(info, 1);
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(surface->GetStrellanSurface(), nullptr);
    surface->GetStrellanSurface()->SetNativeHandles(m_gl->Display(), m_gl->Surface());
    app = StartReactHostApp(surface.get(), m_surfaceWidth, m_surfaceHeight, assetsPath);
    ASSERT_NE(app, nullptr);
    app->SetClearColor(CQXColor(0.0f, 0.0f, 0.0f, 1.0f));

    screen = std::make_unique<qx::react::ScreenViewController>(app->GetSceneManager(), app.get());
    ASSERT_TRUE(screen->Init());
    ASSERT_NE(screen->GetReactNativeView(), nullptr);
    screen->StageAndShow();
    controller = std::make_unique<CQXReactNativeViewController>();
    controller->Init(screen->GetReactNativeView(),
                     std::make_unique<qx::react::JsBundleLoaderInlineString>(ReactMountBundle(steps)));
    controller->Start();
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const CapturedLine& line : log.Lines()) {
        std::fprintf(stderr, "  log: %s: %s\n", line.tag.c_str(), line.message.c_str());
      }
    }
    controller.reset();
    screen.reset();
    if (app != nullptr) StopReactHostApp(app);
    surface.reset();
    qx::react::NativeModuleBase::ClearDeferredCalls();
    HeadlessGLTest::TearDown();
  }

  qx::react::ShadowTree* Tree() const { return controller->GetBridge()->GetShadowTree(); }
  qx::react::ReactComponent* Node(uint64_t tag) const {
    return Tree() != nullptr ? Tree()->GetShadowRegistry().Get(tag) : nullptr;
  }
  // One update pass and its frame, read back into pixels (RGBA rows, top row first).
  void Frame() {
    app->Update(true, true);
    app->Draw();
    pixels = m_gl->ReadPixels();
    app->FinishFrame();
  }
  // Frames until done holds after a frame; false after a generous bound.
  bool FramesUntil(const std::function<bool()>& done) {
    for (int frame = 0; frame < 2000; ++frame) {
      Frame();
      if (done()) return true;
    }
    return false;
  }

  LogCapture log;
  std::unique_ptr<CQXSurface> surface;
  std::unique_ptr<ReactHostApp> app;
  std::unique_ptr<qx::react::ScreenViewController> screen;
  std::unique_ptr<CQXReactNativeViewController> controller;
  std::vector<uint8_t> pixels;
};

}  // namespace qxtest
