#pragma once
// The "AsyncLocalStorage" module: the JavaScript application's persistent, unencrypted key/value
// store (text keys, text values) in "AsyncStorage.txt" of the application's data folder, one
// record per key. It keeps no data itself: each method hands its callback and argument to the
// storage back end on the storage thread (StorageWorker), which loads the file on the first call,
// persists every change before it answers and answers the callback once; the callback is called
// on the main thread, in the order of the calls. A call whose argument does not convert answers
// its callback with the conversion's error text.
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

class AsyncStorageModule : public NativeModule<AsyncStorageModule>, public CQXSignalHandler {
 public:
  AsyncStorageModule();
  ~AsyncStorageModule() override;

  static const std::string& GetStaticName();
  // The store file: the application's data path, "/" unless it ends with one, "AsyncStorage.txt".
  static CQXString GetStorePath();

  virtual void multiGet(Callback callback, KeyProps keys);
  virtual void multiSet(Callback callback, KeyValuePairProps pairs);
  virtual void multiRemove(Callback callback, KeyProps keys);
  virtual void multiMerge(Callback callback, KeyValuePairProps pairs);
  virtual void getAllKeys(Callback callback);
  virtual void clear(Callback callback);

  void ReportBadArguments(const std::string& method, qx::dyn::Value args,
                          std::vector<FollyDynamicArgsConversionReport> reports,
                          std::vector<Callback> callbacks) override;

 private:
  StorageRequests m_requests;
};

}  // namespace qx::react
