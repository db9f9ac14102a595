/*
 * Runs JavaScript's storage calls against a secure store that can be changed between calls.
 * Choosing a store is itself a closure queued on m_requests, so it takes effect between the
 * requests made before it and those made after it. No request carries a store name: each works on
 * whichever strategy is installed when its turn comes. m_storeName, in contrast, changes at once
 * on the calling thread and can run ahead of the storage thread.
 */
#include "modules/storage/SecureAsyncStorageModule.h"

#include <memory>
#include <utility>

#include "modules/storage/StorageStrategies.h"
#include "storage/QxSecureStorageBridge.h"

namespace qx::react {

// Queues the default store first, so a request made before any setStore already has a strategy.
SecureAsyncStorageModule::SecureAsyncStorageModule() { SelectStore(GetDefaultStoreName()); }

SecureAsyncStorageModule::~SecureAsyncStorageModule() { DisconnectAll(); }

const std::string& SecureAsyncStorageModule::GetStaticName() {
  static const std::string NAME = "SecureAsyncLocalStorage";
  return NAME;
}

const CQXString& SecureAsyncStorageModule::GetDefaultStoreName() {
  static const CQXString NAME("SecureAsyncStorage");
  return NAME;
}

void SecureAsyncStorageModule::SelectStore(const CQXString& name) {
  // Kept for GetStoreName and for the text of a rejected setStore; the requests themselves do not
  // read it.
  m_storeName = name;
  // The stores are the storage thread's, as are the requests after this one.
  m_requests.Run([name](StorageModuleImplementation& storage) {
    // A fresh strategy is built even when the name is the current one. It replaces and destroys
    // the one held, so the next request loads the store again.
    storage.SetStorageStrategy(
        std::make_unique<MultiKeyUpgradeEncryptedStorageStrategy>(CQXSecureStorageBridgeBase::GetBridge(name)));
  });
}

// After setStore("A"), multiGet, setStore("B"), the keys are read from "A", since the second
// selection is queued behind the read.
void SecureAsyncStorageModule::multiGet(Callback callback, KeyProps keys) {
  m_requests.Run(
      [keys = std::move(keys)](StorageModuleImplementation& storage, Callback answer) mutable {
        storage.multiGet(std::move(answer), std::move(keys));
      },
      std::move(callback));
}

void SecureAsyncStorageModule::multiSet(Callback callback, KeyValuePairProps pairs) {
  m_requests.Run(
      [pairs = std::move(pairs)](StorageModuleImplementation& storage, Callback answer) mutable {
        storage.multiSet(std::move(answer), std::move(pairs));
      },
      std::move(callback));
}

void SecureAsyncStorageModule::multiRemove(Callback callback, KeyProps keys) {
  m_requests.Run(
      [keys = std::move(keys)](StorageModuleImplementation& storage, Callback answer) mutable {
        storage.multiRemove(std::move(answer), std::move(keys));
      },
      std::move(callback));
}

void SecureAsyncStorageModule::multiMerge(Callback callback, KeyValuePairProps pairs) {
  m_requests.Run(
      [pairs = std::move(pairs)](StorageModuleImplementation& storage, Callback answer) mutable {
        // Reading the old values and writing the merged ones happen within this one closure, so no
        // other request queued here comes between them.
        storage.multiMerge(std::move(answer), std::move(pairs));
      },
      std::move(callback));
}

void SecureAsyncStorageModule::getAllKeys(Callback callback) {
  m_requests.Run([](StorageModuleImplementation& storage, Callback answer) { storage.getAllKeys(std::move(answer)); },
                 std::move(callback));
}

void SecureAsyncStorageModule::clear(Callback callback) {
  m_requests.Run([](StorageModuleImplementation& storage, Callback answer) { storage.clear(std::move(answer)); },
                 std::move(callback));
}

void SecureAsyncStorageModule::setStore(Callback resolve, Callback reject, CQXString name) {
  if (name.IsEmpty()) {
    qx::dyn::Value error = qx::dyn::Value::makeObject();
    // If "A" was selected last, the message ends with "previous store name (A)."; m_storeName and
    // the strategy both stay as they are.
    error.insert("message", "Store name must not be empty. Continuing to use previous store name (" +
                                m_storeName.GetStdString() + ").");
    if (reject) m_requests.Answer(std::move(reject), {std::move(error)});
    return;
  }
  SelectStore(name);
  // Queued after the selection, so JavaScript hears of success only once the storage thread has
  // had its turn at switching. The empty list resolves with no value.
  if (resolve) m_requests.Answer(std::move(resolve), {});
}

void SecureAsyncStorageModule::ReportBadArguments(const std::string& method, qx::dyn::Value args,
                                                  std::vector<FollyDynamicArgsConversionReport> reports,
                                                  std::vector<Callback> callbacks) {
  const bool isSetStore = method == "setStore";
  // ExplainStorageArgumentsFailure would judge the store name as a list of keys, so setStore has a
  // text of its own. Either way the reason is needed before args is moved away below.
  std::string reason = isSetStore ? "Bad arguments passed to method 'setStore': the store name is not text"
                                  : ExplainStorageArgumentsFailure(method, args);
  NativeModuleBase::ReportBadArguments(method, std::move(args), std::move(reports), {});
  // JavaScript waits for its callback or promise; it learns why instead of waiting for ever, in turn
  // with the answers of the calls before.
  if (isSetStore) {
    // The callbacks of setStore come as resolve, then reject. Without a reject there is nobody to
    // tell, and resolve is not called in its place.
    if (callbacks.size() < 2 || !callbacks[1]) return;
    qx::dyn::Value error = qx::dyn::Value::makeObject();
    error.insert("message", reason);
    m_requests.Answer(std::move(callbacks[1]), {std::move(error)});
  } else if (!callbacks.empty() && callbacks.front()) {
    // The other methods take the reason as plain text in the error position, not as an object with
    // a message.
    m_requests.Answer(std::move(callbacks.front()), {qx::dyn::Value(reason)});
  }
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(SecureAsyncStorageModule, multiGet);
QX_REACT_METHOD(SecureAsyncStorageModule, multiSet);
QX_REACT_METHOD(SecureAsyncStorageModule, multiRemove);
QX_REACT_METHOD(SecureAsyncStorageModule, multiMerge);
QX_REACT_METHOD(SecureAsyncStorageModule, getAllKeys);
QX_REACT_METHOD(SecureAsyncStorageModule, clear);
// Stands last, so the six methods before it have the same places as in AsyncStorageModule.
QX_REACT_METHOD(SecureAsyncStorageModule, setStore);

}  // namespace qx::react
