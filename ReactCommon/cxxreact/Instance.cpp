/*
 * Carries the host's requests to the bridge that runs JavaScript, and turns failures into readable
 * text. initializeBridge builds the bridge on the JavaScript thread while the caller waits, and it
 * has to come first: the queued operations log and do nothing without a bridge. Loads take one of
 * two ways, either queued through the bridge or run on the calling thread once the ready flag is
 * set. Queued loads and calls into JavaScript are announced to the host's callback before they are
 * handed to the bridge.
 */
#include "cxxreact/Instance.h"

#include <glog/logging.h>

#include <fstream>

#include "cxxreact/JSBundleType.h"
#include "cxxreact/JSIndexedRAMBundle.h"
#include "cxxreact/NativeToJsBridge.h"

namespace facebook::react {

namespace {

// Rethrows the error to learn its type, appends its message and then calls itself for the
// exception nested in it. An outer "load failed" around an inner "no such file" becomes "load
// failed: no such file". A thrown std::string is used as the message; other types become "unknown
// error".
void describeInto(std::string& text, const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    if (!text.empty()) text += ": ";
    text += exception.what();
    try {
      // Does nothing when no exception is nested, which ends the recursion.
      std::rethrow_if_nested(exception);
    } catch (...) {
      describeInto(text, std::current_exception());
    }
  } catch (const std::string& message) {
    if (!text.empty()) text += ": ";
    text += message;
  } catch (...) {
    if (!text.empty()) text += ": ";
    text += "unknown error";
  }
}

}  // namespace

std::string describeException(const std::exception_ptr& error) {
  std::string text;
  // rethrow_exception must not be given a null pointer, so no error yields an empty text.
  if (error) describeInto(text, error);
  return text;
}

void InstanceCallback::onJsTaskError(std::exception_ptr error) {
  LOG(ERROR) << "JavaScript task failed: " << describeException(error);
}

std::string describeNativeCallError(const NativeCallError& error) {
  return "Native call to module " + error.module + ", method " + error.method + " failed: " + error.reason;
}

// The count covers only the calls left out: 13 refused calls with 10 reported give "3 more native
// calls".
std::string describeUnreportedNativeCallErrors(size_t count) {
  return std::to_string(count) + " more native calls of the batch failed (the first " +
         std::to_string(kReportedRefusalsPerBatch) + " are reported)";
}

void InstanceCallback::onNativeCallError(const NativeCallError& error) { LOG(ERROR) << describeNativeCallError(error); }

void InstanceCallback::onNativeCallErrorsUnreported(size_t count) {
  LOG(ERROR) << describeUnreportedNativeCallErrors(count);
}

Instance::Instance() = default;

// The bridge is shut down explicitly while the other members still exist. There is none if the
// instance was never started or its executor could not be made.
Instance::~Instance() {
  if (nativeToJsBridge_) nativeToJsBridge_->destroy();
}

// The callback and the registry are stored first because the task passes both to the bridge it
// builds. The task may refer to jsef and startError on this stack frame only because
// runOnQueueSync returns after the task has finished.
void Instance::initializeBridge(std::unique_ptr<InstanceCallback> callback, std::shared_ptr<JSExecutorFactory> jsef,
                                std::shared_ptr<MessageQueueThread> jsQueue,
                                std::shared_ptr<ModuleRegistry> moduleRegistry) {
  callback_ = std::move(callback);
  moduleRegistry_ = std::move(moduleRegistry);
  // An executor that cannot be made is the host's to handle, not the JavaScript thread's.
  std::exception_ptr startError;
  jsQueue->runOnQueueSync([this, &jsef, jsQueue, &startError]() mutable {
    try {
      nativeToJsBridge_ = std::make_unique<NativeToJsBridge>(jsef.get(), moduleRegistry_, jsQueue, callback_);
    } catch (...) {
      // The error is carried over to the waiting thread and raised there; the ready flag stays
      // false.
      startError = std::current_exception();
      return;
    }
    // The flag changes under the mutex, and only after the bridge is stored, so a thread waiting
    // in loadApplicationWhenReady cannot miss the signal or find the bridge absent.
    std::lock_guard<std::mutex> lock(readyMutex_);
    bridgeReady_ = true;
    readyCondition_.notify_all();
  });
  if (startError) std::rethrow_exception(startError);
  // Stops the program if the task neither built a bridge nor reported an error, for example
  // because the queue did not run it.
  CHECK(nativeToJsBridge_);
}

bool Instance::checkStarted(const char* operation) const {
  if (nativeToJsBridge_) return true;
  LOG(ERROR) << "Instance::" << operation << " before initializeBridge; ignored";
  return false;
}

// The null registry marks a plain script, one without a RAM bundle behind it.
void Instance::loadBundleText(std::unique_ptr<const JSBigString> script, std::string sourceURL,
                              bool loadSynchronously) {
  if (loadSynchronously) {
    loadApplicationWhenReady(nullptr, std::move(script), std::move(sourceURL));
  } else {
    queueApplicationLoad(nullptr, std::move(script), std::move(sourceURL));
  }
}

// Opens the bundle on the calling thread, whichever way it is then loaded.
void Instance::loadRamBundleFile(const std::string& bundlePath, const std::string& sourceURL, bool loadSynchronously) {
  auto bundle = std::make_unique<JSIndexedRAMBundle>(bundlePath.c_str());
  // The startup code has to be taken out before the bundle moves into the registry, as the pointer
  // is null afterwards.
  std::unique_ptr<const JSBigString> startupScript = bundle->takeStartupCode();
  auto registry = RAMBundleRegistry::multipleBundlesRegistry(std::move(bundle), JSIndexedRAMBundle::buildFactory());
  loadRamBundle(std::move(registry), std::move(startupScript), sourceURL, loadSynchronously);
}

void Instance::loadRamBundle(std::unique_ptr<RAMBundleRegistry> bundleRegistry,
                             std::unique_ptr<const JSBigString> startupScript, std::string startupScriptSourceURL,
                             bool loadSynchronously) {
  if (loadSynchronously) {
    loadApplicationWhenReady(std::move(bundleRegistry), std::move(startupScript), std::move(startupScriptSourceURL));
  } else {
    queueApplicationLoad(std::move(bundleRegistry), std::move(startupScript), std::move(startupScriptSourceURL));
  }
}

// Looks only at the header. A file that cannot be opened, or that is shorter than the 12 header
// bytes, counts as no RAM bundle instead of raising an error.
bool Instance::isIndexedRamBundleFile(const char* sourcePath) {
  std::ifstream bundle(sourcePath, std::ios_base::in | std::ios_base::binary);
  if (!bundle) return false;
  BundleHeader header;
  if (!bundle.read(reinterpret_cast<char*>(header.bytes), BundleHeader::kSize)) return false;
  return bundleTypeOfHeader(header) == BundleType::RamBundle;
}

void Instance::setScriptSourceUrl(std::string sourceURL) {
  if (!checkStarted("setScriptSourceUrl")) return;
  // The host hears of the call before it is queued; in the other order the JavaScript thread could
  // finish the work before the host knew it was pending.
  callback_->addPendingJsCall();
  nativeToJsBridge_->loadApplication(nullptr, nullptr, std::move(sourceURL));
}

void Instance::queueApplicationLoad(std::unique_ptr<RAMBundleRegistry> bundleRegistry,
                                    std::unique_ptr<const JSBigString> script, std::string sourceURL) {
  if (!checkStarted("queueApplicationLoad")) return;
  callback_->addPendingJsCall();
  nativeToJsBridge_->loadApplication(std::move(bundleRegistry), std::move(script), std::move(sourceURL));
}

// Unlike the queued way, this one waits for the bridge instead of giving up, and it does not
// announce a pending call.
void Instance::loadApplicationWhenReady(std::unique_ptr<RAMBundleRegistry> bundleRegistry,
                                        std::unique_ptr<const JSBigString> script, std::string sourceURL) {
  std::unique_lock<std::mutex> lock(readyMutex_);
  // The condition is tested before sleeping and after each wake-up, so a bridge that is already
  // there causes no wait and a spurious wake-up is harmless. The mutex stays locked during the
  // load, so two synchronous loads of one instance run one after the other.
  readyCondition_.wait(lock, [this] { return bridgeReady_; });
  nativeToJsBridge_->loadApplicationOnCurrentThread(std::move(bundleRegistry), std::move(script), std::move(sourceURL));
}

void Instance::callJsModuleFunction(std::string&& module, std::string&& method, qx::dyn::Value&& params) {
  if (!checkStarted("callJsModuleFunction")) return;
  callback_->addPendingJsCall();
  nativeToJsBridge_->callFunction(std::move(module), std::move(method), std::move(params));
}

void Instance::invokeJsCallback(uint64_t callbackId, qx::dyn::Value&& params) {
  if (!checkStarted("invokeJsCallback")) return;
  callback_->addPendingJsCall();
  // The bridge takes the id as a double, which represents whole numbers exactly up to 2^53.
  nativeToJsBridge_->invokeCallback(static_cast<double>(callbackId), std::move(params));
}

void Instance::registerBundle(uint32_t bundleId, const std::string& bundlePath) {
  if (checkStarted("registerBundle")) nativeToJsBridge_->registerBundle(bundleId, bundlePath);
}

void Instance::setGlobalVariable(std::string propName, std::unique_ptr<const JSBigString> jsonValue) {
  if (checkStarted("setGlobalVariable"))
    nativeToJsBridge_->setGlobalVariable(std::move(propName), std::move(jsonValue));
}

void Instance::handleMemoryPressure(int pressureLevel) {
  if (checkStarted("handleMemoryPressure")) nativeToJsBridge_->handleMemoryPressure(pressureLevel);
}

void* Instance::javaScriptContext() { return nativeToJsBridge_ ? nativeToJsBridge_->javaScriptContext() : nullptr; }

bool Instance::inspectable() { return nativeToJsBridge_ ? nativeToJsBridge_->inspectable() : false; }

}  // namespace facebook::react
