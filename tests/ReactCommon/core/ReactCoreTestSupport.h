#pragma once
// Pieces the core's tests share: a capture of glog lines, an instance callback that records what
// it is told, a toy "Echo" module, and an executor that records the operations it receives.

#include <glog/logging.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cxxreact/CxxModule.h"
#include "cxxreact/Instance.h"
#include "cxxreact/JSExecutor.h"
#include "cxxreact/ModuleRegistry.h"
#include "dynamic/QxDynValue.h"
#include "jsi/jsi.h"

namespace qxtest {

// "what: nested what: ..." with a JavaScript error's message in place of its text with the stack.
inline void describeInto(std::string& text, const std::exception_ptr& error) {
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : ": ") + part; };
  try {
    std::rethrow_exception(error);
  } catch (const facebook::jsi::JSError& exception) {
    add(exception.message());
  } catch (const std::exception& exception) {
    add(exception.what());
    try {
      std::rethrow_if_nested(exception);
    } catch (...) {
      describeInto(text, std::current_exception());
    }
  } catch (...) {
    add("unknown error");
  }
}

inline std::string describe(const std::exception_ptr& error) {
  std::string text;
  describeInto(text, error);
  return text;
}

// What the call raised, described; "no exception" when it raised nothing.
inline std::string describeJsError(const std::function<void()>& call) {
  try {
    call();
  } catch (...) {
    return describe(std::current_exception());
  }
  return "no exception";
}

// glog lines of every severity, while the object lives.
class GlogCapture : public google::LogSink {
 public:
  GlogCapture() { google::AddLogSink(this); }
  ~GlogCapture() override { google::RemoveLogSink(this); }

  void send(google::LogSeverity severity, const char*, const char*, int, const google::LogMessageTime&,
            const char* message, size_t length) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back({severity, std::string(message, length)});
  }
  size_t Count(const std::string& text, google::LogSeverity severity = google::GLOG_ERROR) {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t count = 0;
    for (const auto& line : m_lines) count += line.severity == severity && line.text == text;
    return count;
  }

 private:
  struct Line {
    google::LogSeverity severity;
    std::string text;
  };
  std::mutex m_mutex;
  std::vector<Line> m_lines;
};

// Waits, without a time limit that decides the test's outcome, for a condition set by another
// thread; the generous limit only keeps a broken build from hanging the suite.
class Waiter {
 public:
  template <typename Predicate>
  bool WaitFor(Predicate predicate) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_condition.wait_for(lock, std::chrono::seconds(30), predicate);
  }
  template <typename Change>
  void Update(Change change) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      change();
    }
    m_condition.notify_all();
  }
  std::mutex& Mutex() { return m_mutex; }

 private:
  std::mutex m_mutex;
  std::condition_variable m_condition;
};

// Polls a condition that nothing signals (such as a queue's length).
template <typename Predicate>
bool PollUntil(Predicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// What an instance told its host. Shared so that a test keeps reading it after handing the
// callback to the instance.
struct CallbackLog {
  Waiter waiter;
  int batchesComplete = 0;
  int pendingAdded = 0;
  int pendingRemoved = 0;
  std::vector<std::string> errors;
  // The reports of refused native calls, and of the counts left unreported.
  std::vector<std::string> refusals;

  std::vector<std::string> Errors() {
    std::lock_guard<std::mutex> lock(waiter.Mutex());
    return errors;
  }
  std::vector<std::string> Refusals() {
    std::lock_guard<std::mutex> lock(waiter.Mutex());
    return std::exchange(refusals, {});
  }
};

class RecordingCallback : public facebook::react::InstanceCallback {
 public:
  explicit RecordingCallback(std::shared_ptr<CallbackLog> log) : m_log(std::move(log)) {}
  void onBatchComplete() override {
    m_log->waiter.Update([&] { ++m_log->batchesComplete; });
  }
  void addPendingJsCall() override {
    m_log->waiter.Update([&] { ++m_log->pendingAdded; });
  }
  void removePendingJsCall() override {
    m_log->waiter.Update([&] { ++m_log->pendingRemoved; });
  }
  void onJsTaskError(std::exception_ptr error) override {
    std::string text = describe(error);
    m_log->waiter.Update([&] { m_log->errors.push_back(std::move(text)); });
  }
  void onNativeCallError(const facebook::react::NativeCallError& error) override {
    m_log->waiter.Update([&] { m_log->refusals.push_back(facebook::react::describeNativeCallError(error)); });
  }
  void onNativeCallErrorsUnreported(size_t count) override {
    m_log->waiter.Update(
        [&] { m_log->refusals.push_back(facebook::react::describeUnreportedNativeCallErrors(count)); });
  }

 private:
  std::shared_ptr<CallbackLog> m_log;
};

// What the Echo module saw: the tags and values of its "record" calls.
struct EchoLog {
  Waiter waiter;
  std::vector<std::pair<std::string, qx::dyn::Value>> records;

  bool WaitForRecord(const std::string& tag) {
    return waiter.WaitFor([&] {
      for (const auto& record : records) {
        if (record.first == tag) return true;
      }
      return false;
    });
  }
  qx::dyn::Value Record(const std::string& tag) {
    std::lock_guard<std::mutex> lock(waiter.Mutex());
    for (const auto& record : records) {
      if (record.first == tag) return record.second;
    }
    return nullptr;
  }
};

// The toy module of the round trip: "echo" (callback), "echoPromise" (promise), "echoSync"
// (synchronous), "record" (asynchronous, no callbacks; notes a tag and a value), constant
// "greeting".
class EchoModule : public facebook::xplat::module::CxxModule {
 public:
  explicit EchoModule(std::shared_ptr<EchoLog> log) : m_log(std::move(log)) {}

  std::string moduleName() override { return "Echo"; }
  std::map<std::string, qx::dyn::Value> exportedConstants() override { return {{"greeting", "hello"}}; }
  std::vector<Method> exportedMethods() override {
    return {
        Method(
            "echo", [](qx::dyn::Value args, Callback reply, Callback) { reply({args[0]}); }, 1),
        Method(
            "echoPromise", [](qx::dyn::Value args, Callback resolve, Callback) { resolve({args[0]}); }, 2, true),
        Method("echoSync", SyncFunction([](qx::dyn::Value args) { return args[0]; })),
        Method(
            "record",
            [log = m_log](qx::dyn::Value args, Callback, Callback) {
              log->waiter.Update([&] { log->records.emplace_back(args[0].asString(), args[1]); });
            },
            0),
    };
  }

 private:
  std::shared_ptr<EchoLog> m_log;
};

}  // namespace qxtest
