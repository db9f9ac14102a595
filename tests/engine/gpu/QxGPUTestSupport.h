#pragma once
// Fixtures for tests of GPU objects and the assets behind them.

#include <memory>

#include "gpu/QxGLBindingCache.h"
#include "gpu/QxGPUEvent.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxEventHandler.h"

namespace qxtest {

// A GL context fixture (HeadlessGLTest, GLES2OverrideTest) with a binding cache installed, as the
// renderer installs one.
template <class GLFixture>
class WithBindingCache : public GLFixture {
 protected:
  void SetUp() override {
    GLFixture::SetUp();
    CQXGLBindingCache::Install(&m_cache);
  }
  void TearDown() override {
    CQXGLBindingCache::Install(nullptr);
    GLFixture::TearDown();
  }

  CQXGLBindingCache m_cache;
};

// Runs GPU events the way the application's draw step does.
class GPUEventRunner final : public CQXEventHandler {
 public:
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent* event) override {
    auto* gpuEvent = dynamic_cast<CQXGPUEvent*>(event);
    if (gpuEvent == nullptr) return false;
    gpuEvent->Process();
    return true;
  }
};

}  // namespace qxtest
