/*
 * Queues each storage call from JavaScript as a closure on m_requests, which later runs it with
 * the StorageModuleImplementation that does the work. The constructor queues the choice of
 * strategy before anything else, so the calls that follow find one set. A call's argument travels
 * inside its closure, while its callback goes to Run separately and comes back as the closure's
 * answer parameter. Calls whose arguments do not convert never reach the storage, yet their
 * answers go through the same m_requests.
 */
#include "modules/storage/AsyncStorageModule.h"

#include <memory>
#include <utility>

#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "foundation/file/QxDir.h"
#include "modules/storage/StorageStrategies.h"

namespace qx::react {

// The path is worked out when the closure is made, so the application object is read on the
// calling thread; only the strategy is built on the storage thread.
AsyncStorageModule::AsyncStorageModule() {
  m_requests.Run([path = GetStorePath()](StorageModuleImplementation& storage) {
    storage.SetStorageStrategy(std::make_unique<MultiKeyUpgradeUnencryptedStorageStrategy>(path));
  });
}

AsyncStorageModule::~AsyncStorageModule() { DisconnectAll(); }

const std::string& AsyncStorageModule::GetStaticName() {
  static const std::string NAME = "AsyncLocalStorage";
  return NAME;
}

CQXString AsyncStorageModule::GetStorePath() {
  const CQXApp* app = CQXAppContext::GetInstance()->GetApp();
  // With "/" as the separator, "/data/app" and "/data/app/" both end as
  // "/data/app/AsyncStorage.txt"; without an application the result is plain "AsyncStorage.txt".
  std::string path = app != nullptr ? app->GetDataPath().GetStdString() : std::string();
  const std::string& separator = CQXDir::GetSeparator().GetStdString();
  // Without a data path the file stays in the working folder rather than the root.
  if (!path.empty() && !path.ends_with(separator)) path += separator;
  return CQXString(path + "AsyncStorage.txt");
}

void AsyncStorageModule::multiGet(Callback callback, KeyProps keys) {
  m_requests.Run(
      [keys = std::move(keys)](StorageModuleImplementation& storage, Callback answer) mutable {
        // The closure is mutable so that its captured keys can be moved on; a const capture would
        // be copied instead. After one run it holds no keys, so it must not be run twice.
        storage.multiGet(std::move(answer), std::move(keys));
      },
      std::move(callback));
}

void AsyncStorageModule::multiSet(Callback callback, KeyValuePairProps pairs) {
  m_requests.Run(
      [pairs = std::move(pairs)](StorageModuleImplementation& storage, Callback answer) mutable {
        storage.multiSet(std::move(answer), std::move(pairs));
      },
      std::move(callback));
}

void AsyncStorageModule::multiRemove(Callback callback, KeyProps keys) {
  m_requests.Run(
      [keys = std::move(keys)](StorageModuleImplementation& storage, Callback answer) mutable {
        storage.multiRemove(std::move(answer), std::move(keys));
      },
      std::move(callback));
}

void AsyncStorageModule::multiMerge(Callback callback, KeyValuePairProps pairs) {
  m_requests.Run(
      [pairs = std::move(pairs)](StorageModuleImplementation& storage, Callback answer) mutable {
        storage.multiMerge(std::move(answer), std::move(pairs));
      },
      std::move(callback));
}

void AsyncStorageModule::getAllKeys(Callback callback) {
  m_requests.Run([](StorageModuleImplementation& storage, Callback answer) { storage.getAllKeys(std::move(answer)); },
                 std::move(callback));
}

void AsyncStorageModule::clear(Callback callback) {
  m_requests.Run([](StorageModuleImplementation& storage, Callback answer) { storage.clear(std::move(answer)); },
                 std::move(callback));
}

void AsyncStorageModule::ReportBadArguments(const std::string& method, qx::dyn::Value args,
                                            std::vector<FollyDynamicArgsConversionReport> reports,
                                            std::vector<Callback> callbacks) {
  // The reason has to be worked out before the next call, which moves args away.
  std::string reason = ExplainStorageArgumentsFailure(method, args);
  // The base gets an empty callback list because the callback is answered below.
  NativeModuleBase::ReportBadArguments(method, std::move(args), std::move(reports), {});
  // JavaScript waits for its callback; it learns why instead of waiting for ever, in turn with the
  // answers of the calls before.
  if (!callbacks.empty() && callbacks.front()) {
    // The text stands where a successful answer has null, as the first argument, and no result
    // follows it.
    m_requests.Answer(std::move(callbacks.front()), std::vector<qx::dyn::Value>{qx::dyn::Value(reason)});
  }
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(AsyncStorageModule, multiGet);
QX_REACT_METHOD(AsyncStorageModule, multiSet);
QX_REACT_METHOD(AsyncStorageModule, multiRemove);
QX_REACT_METHOD(AsyncStorageModule, multiMerge);
QX_REACT_METHOD(AsyncStorageModule, getAllKeys);
QX_REACT_METHOD(AsyncStorageModule, clear);

}  // namespace qx::react
