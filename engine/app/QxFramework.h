#pragma once
// The process-wide framework object that holds the engine's services. So far it holds the
// thread-pool registry, which it creates first among its services and destroys with itself.
//
// Threads: GetInstance and the accessors may be called from any thread. DestroyInstance belongs
// to the application's shutdown on the main thread, once nothing else uses the framework; it must
// not run on a pool worker or a one-off worker.

#include <memory>

class CQXThreadPools;

class CQXFramework {
 public:
  // Created on the first call; never null.
  static CQXFramework* GetInstance();
  // Destroys the framework (and so its thread pools); the next GetInstance creates a new one.
  static void DestroyInstance();

  ~CQXFramework();
  CQXFramework(const CQXFramework&) = delete;
  CQXFramework& operator=(const CQXFramework&) = delete;

  // The registry of all thread pools, not a single pool; null when the framework has none.
  CQXThreadPools* GetSystemThreadPool() const;

 private:
  CQXFramework();
  std::unique_ptr<CQXThreadPools> m_threadPools;
};
