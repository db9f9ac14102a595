#pragma once
// The "SecureAsyncLocalStorage" module: the JavaScript application's encrypted key/value store
// (text keys, text values), with the requests of "AsyncLocalStorage" and "setStore", which picks
// the named secure store the following requests work on. Each store name is a key space of its own
// in the program's one secure-storage file; the module starts on "SecureAsyncStorage" and keeps no
// choice across bridge starts. Requests are carried out by the storage back end, one entry per
// key, and an older single-record entry of the store is spread into entries on the first request.
// Arguments that do not convert answer the request's callback with the reason ("setStore" rejects
// with it). Requests run on the storage thread (StorageWorker) in the order of the calls, and are
// answered on the main thread in that order.
//
// Threads: made, called and destroyed on the main thread.

#include <string>
#include <vector>

#include "foundation/string/QxString.h"
#include "modules/core/NativeModule.h"
#include "modules/storage/StorageArguments.h"
#include "modules/storage/StorageWorker.h"
#include "signal/signal/QxSignalHandler.h"

namespace qx::react {

class SecureAsyncStorageModule : public NativeModule<SecureAsyncStorageModule>, public CQXSignalHandler {
 public:
  SecureAsyncStorageModule();
  ~SecureAsyncStorageModule() override;

  static const std::string& GetStaticName();
  // "SecureAsyncStorage".
  static const CQXString& GetDefaultStoreName();

  virtual void multiGet(Callback callback, KeyProps keys);
  virtual void multiSet(Callback callback, KeyValuePairProps pairs);
  virtual void multiRemove(Callback callback, KeyProps keys);
  virtual void multiMerge(Callback callback, KeyValuePairProps pairs);
  virtual void getAllKeys(Callback callback);
  virtual void clear(Callback callback);
  // Resolves with no value once the named store is selected (a new strategy, also for the current
  // name) for the requests that follow; an empty name is rejected and changes nothing.
  virtual void setStore(Callback resolve, Callback reject, CQXString name);

  const CQXString& GetStoreName() const { return m_storeName; }

  void ReportBadArguments(const std::string& method, qx::dyn::Value args,
                          std::vector<FollyDynamicArgsConversionReport> reports,
                          std::vector<Callback> callbacks) override;

 private:
  void SelectStore(const CQXString& name);

  StorageRequests m_requests;
  CQXString m_storeName;
};

}  // namespace qx::react
