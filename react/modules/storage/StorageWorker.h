#pragma once
// The storage thread, "StorageWorker": the storage modules' requests run there, file reads and
// writes included, one at a time and in the order they were given, so that the main thread never
// waits for the disk. One per process, started by the first request; when the process ends it
// finishes what it was given before it stops.
//
// StorageRequests is a module's side of it: it owns the module's storage back end (only the
// storage thread touches it) and hands every answer back to the module's thread, where the
// JavaScript callback is called. Answers that arrive after their module has gone are dropped; its
// requests still run, so nothing it was asked to store is lost.
//
// Threads: StorageWorker's Post and WaitUntilIdle from any thread but the storage thread;
// StorageRequests is made, used and destroyed on its module's thread.

#include <functional>
#include <memory>
#include <vector>

#include "dynamic/QxDynValue.h"
#include "modules/storage/StorageModuleImplementation.h"
#include "signal/signal/QxSignalHandler.h"

namespace qx::react {

class StorageWorker {
 public:
  static StorageWorker& GetInstance();

  // Runs work on the storage thread after everything posted before it. What it raises is logged.
  void Post(std::function<void()> work);
  // Returns once everything posted before the call has run.
  void WaitUntilIdle();

 private:
  class Thread;

  StorageWorker();
  ~StorageWorker();

  std::unique_ptr<Thread> m_thread;
};

class StorageRequests : public CQXSignalHandler {
 public:
  using Callback = StorageModuleImplementation::Callback;
  using Request = std::function<void(StorageModuleImplementation& storage, Callback answer)>;

  StorageRequests();
  ~StorageRequests() override;
  StorageRequests(const StorageRequests&) = delete;
  StorageRequests& operator=(const StorageRequests&) = delete;

  // Runs the request on the storage thread over the back end; what it answers reaches the callback
  // on this object's thread.
  void Run(Request request, Callback callback);
  // Runs work on the back end (choosing its strategy) in turn with the requests.
  void Run(std::function<void(StorageModuleImplementation& storage)> work);
  // Answers the callback in turn with the requests, without touching the back end.
  void Answer(Callback callback, std::vector<qx::dyn::Value> arguments);

 private:
  struct Shared;
  std::shared_ptr<Shared> m_shared;
};

}  // namespace qx::react
