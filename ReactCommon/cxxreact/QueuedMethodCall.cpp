/*
 * Carries out a queued module call; runMethodCall wraps the call in an ordinary runOnQueue task,
 * and run executes when that task's turn comes.
 */
#include "cxxreact/QueuedMethodCall.h"

#include <glog/logging.h>

#include <exception>
#include <memory>
#include <string>

#include "cxxreact/MessageQueueThread.h"

namespace facebook::react {

void QueuedMethodCall::run() {
  // These stay empty for a method without callbacks, and asyncFunction is then handed two empty
  // functions.
  Callback first;
  Callback second;
  if (callbacks != nullptr) {
    first = std::move(callbacks->first);
    second = std::move(callbacks->second);
  }
  try {
    method->asyncFunction(std::move(args), std::move(first), std::move(second));
  } catch (const xplat::JsArgumentException&) {
    // This handler has to stay first, since a later one would log the exception and end it here.
    throw;
  } catch (const std::exception& error) {
    LOG(ERROR) << "std::exception. Method call " << method->name << " failed: " << error.what();
  } catch (const std::string& error) {
    LOG(ERROR) << "std::string. Method call " << method->name << " failed: " << error;
  } catch (...) {
    LOG(ERROR) << "Method call " << method->name << " failed. unknown error";
  }
}

void MessageQueueThread::runMethodCall(QueuedMethodCall&& call) {
  // A task is copyable, the call is not.
  runOnQueue([call = std::make_shared<QueuedMethodCall>(std::move(call))] { call->run(); });
}

}  // namespace facebook::react
