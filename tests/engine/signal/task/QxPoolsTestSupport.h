#pragma once
// Helpers shared by the task, pool and registry tests.

#include <dirent.h>
#include <pthread.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "signal/event/QxEventDispatcher.h"
#include "signal/thread/QxThread.h"

namespace qxtest {

// A dispatcher registered for the test's thread and installed as the default one, removed again
// when the test ends.
class MainDispatcher {
 public:
  MainDispatcher() : m_dispatcher(std::make_shared<CQXEventDispatcher>()) {
    CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), m_dispatcher);
    CQXEventDispatcher::SetDefaultDispatcher(m_dispatcher);
  }
  ~MainDispatcher() {
    CQXEventDispatcher::SetDefaultDispatcher(nullptr);
    CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
  }
  MainDispatcher(const MainDispatcher&) = delete;
  MainDispatcher& operator=(const MainDispatcher&) = delete;

  CQXEventDispatcher& operator*() const { return *m_dispatcher; }
  CQXEventDispatcher* operator->() const { return m_dispatcher.get(); }

  // Processes events until done holds; false when it still does not after a generous bound
  // (a hang guard, not a timing check).
  bool ProcessUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > giveUp) {
        return false;
      }
      if (!m_dispatcher->ProcessEvents()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return true;
  }

 private:
  std::shared_ptr<CQXEventDispatcher> m_dispatcher;
};

// Polls until done holds; false after a generous bound (a hang guard, not a timing check).
inline bool EventuallyTrue(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline std::string CurrentThreadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// The names the kernel holds for the process's threads.
inline std::set<std::string> KernelThreadNames() {
  std::set<std::string> names;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) {
    return names;
  }
  while (const dirent* entry = readdir(tasks)) {
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name)) {
      names.insert(name);
    }
  }
  closedir(tasks);
  return names;
}

}  // namespace qxtest
