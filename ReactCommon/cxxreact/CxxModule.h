#pragma once
// The interface a native module offers the core: its name, its constants and its method table.
// The core (CxxNativeModule) creates a module on first use, copies its method table once, and
// hands it a weak reference to the instance it belongs to, through which callbacks reach
// JavaScript.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dynamic/QxDynValue.h"

namespace facebook::react {
class Instance;
}

namespace facebook::xplat {

// Raised by a method body when its JavaScript arguments are unusable. Unlike other errors of a
// method body, which the core logs and drops, it leaves the module task for the queue's task runner.
class JsArgumentException : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

namespace module {

class CxxModule {
 public:
  using Callback = std::function<void(std::vector<qx::dyn::Value>)>;
  using AsyncFunction = std::function<void(qx::dyn::Value, Callback, Callback)>;
  using SyncFunction = std::function<qx::dyn::Value(qx::dyn::Value)>;

  // One exported method. It is synchronous when `asyncFunction` is empty; otherwise a promise
  // method (callbacks resolve and reject) when `isPromise`, else an ordinary asynchronous one.
  struct Method {
    std::string name;
    // How many trailing JavaScript arguments are callback ids: 0, 1 or 2.
    size_t callbackCount = 0;
    bool isPromise = false;
    AsyncFunction asyncFunction;
    SyncFunction syncFunction;

    Method() = default;
    // An asynchronous method without arguments or callbacks.
    Method(std::string methodName, std::function<void()> function);
    Method(std::string methodName, AsyncFunction function, size_t callbacks, bool promise = false);
    Method(std::string methodName, SyncFunction function);
  };

  CxxModule() = default;
  CxxModule(const CxxModule&) = delete;
  CxxModule& operator=(const CxxModule&) = delete;
  virtual ~CxxModule() = default;

  virtual std::string moduleName() = 0;
  virtual std::map<std::string, qx::dyn::Value> exportedConstants() { return {}; }
  virtual std::vector<Method> exportedMethods() = 0;

  void setInstance(std::weak_ptr<react::Instance> instance) { m_instance = std::move(instance); }
  std::weak_ptr<react::Instance> getInstance() const { return m_instance; }

 private:
  std::weak_ptr<react::Instance> m_instance;
};

}  // namespace module
}  // namespace facebook::xplat
