#include "app/QxFramework.h"

#include <atomic>
#include <mutex>

#include "signal/QxThreadPools.h"

namespace {

std::atomic<CQXFramework*> g_framework{nullptr};
std::mutex g_frameworkMutex;

}  // namespace

CQXFramework* CQXFramework::GetInstance() {
  CQXFramework* framework = g_framework.load(std::memory_order_acquire);
  if (framework != nullptr) {
    return framework;
  }
  std::lock_guard<std::mutex> lock(g_frameworkMutex);
  framework = g_framework.load(std::memory_order_acquire);
  if (framework == nullptr) {
    framework = new CQXFramework;
    g_framework.store(framework, std::memory_order_release);
  }
  return framework;
}

void CQXFramework::DestroyInstance() {
  std::lock_guard<std::mutex> lock(g_frameworkMutex);
  delete g_framework.exchange(nullptr, std::memory_order_acq_rel);
}

CQXFramework::CQXFramework() : m_threadPools(std::make_unique<CQXThreadPools>(true, 0)) {
  CQXThreadPools::SetInstance(m_threadPools.get());
}

CQXFramework::~CQXFramework() {
  // Tasks still finishing on the pools may look the registry up: they find none rather than one
  // being destroyed.
  CQXThreadPools::SetInstance(nullptr);
  m_threadPools.reset();
}

CQXThreadPools* CQXFramework::GetSystemThreadPool() const { return m_threadPools.get(); }
