/*
 * Lets tests drive native modules without a JavaScript engine and compare what happened as plain
 * data. Callbacks invoked on the bridge come out as an id paired with JSON text, while events and
 * error screens are kept as given. The probe members likewise turn the arguments they receive into
 * text, so a conversion from dynamic values to C++ types can be checked as a journal string.
 * Signals queued for the thread wait in the event loop until the test processes them.
 */
#pragma once
// A bridge that records the callbacks modules invoke and the events it is given, a main-thread
// event loop for signal deliveries, and a probe module whose members record how they were called.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "component/events/Event.h"
#include "dynamic/QxDynJson.h"
#include "foundation/string/QxString.h"
#include "modules/core/IBridge.h"
#include "modules/core/NativeModule.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/signal/QxSignalHandler.h"

namespace qxtest {

// Calls with empty overrides are swallowed, among them those to JavaScript; a test that needs
// these derives from this class and overrides CallJSFunction.
class RecordingBridge : public qx::react::IBridge {
 public:
  void AddUpdateSubscriber(UpdateSubscriber*) override {}
  void RemoveUpdateSubscriber(UpdateSubscriber*) override {}
  void CallJSFunction(const std::string&, const std::string&, qx::dyn::Value) override {}
  void InvokeCallback(uint64_t callbackId, qx::dyn::Value arguments) override {
    // Serialized right away, so the record is text that later changes to the value can't alter.
    callbacks.emplace_back(callbackId, qx::dyn::toJson(arguments));
  }
  void DispatchEvent(std::unique_ptr<qx::react::Event> event) override { events.push_back(std::move(event)); }
  void ShowErrorScreen(const std::vector<std::string>& lines) override { errorScreens.push_back(lines); }
  void ShowLoadingScreen() override {}
  // Null here and for the module list: code under test must not depend on finding other modules
  // through this bridge.
  facebook::react::ModuleRegistry* GetModuleRegistry() override { return nullptr; }
  qx::react::FontRegistry* GetFontRegistry() override { return fontRegistry; }
  qx::react::ShadowTree* GetShadowTree() override { return tree; }
  const std::vector<qx::react::NativeModuleBase*>* GetNativeModules() override { return nullptr; }

  // Handed out as the bridge's shadow tree, so that shadow views lay themselves out through it.
  qx::react::ShadowTree* tree = nullptr;
  // Handed out as the bridge's font registry.
  qx::react::FontRegistry* fontRegistry = nullptr;
  // Callback id and JSON arguments, in the order of invocation.
  std::vector<std::pair<uint64_t, std::string>> callbacks;
  std::vector<std::vector<std::string>> errorScreens;
  // Kept as dispatched, for the test to read after the target may be gone.
  std::vector<std::unique_ptr<qx::react::Event>> events;
};

// The calling thread's event dispatcher, registered as the default one, for as long as it lives;
// leaves the deferred-call queue empty behind it.
class MainLoop {
 public:
  MainLoop() : m_dispatcher(std::make_shared<CQXEventDispatcher>()) {
    CQXEventDispatcher::SetDefaultDispatcher(m_dispatcher);
    CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), m_dispatcher);
  }
  ~MainLoop() {
    // The queue is static, so calls left in it would outlive this loop and reach the next test.
    qx::react::NativeModuleBase::ClearDeferredCalls();
    // The thread id is read again here, so the loop must be destroyed on the thread that created
    // it; elsewhere it would unregister another thread's entry.
    CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
    CQXEventDispatcher::SetDefaultDispatcher(nullptr);
  }
  // A copy's destructor would unregister the dispatcher while the first loop still needs it.
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  void ProcessEvents() { m_dispatcher->ProcessEvents(); }
  size_t QueuedEvents() const { return m_dispatcher->GetQueuedEventCount(); }

 private:
  std::shared_ptr<CQXEventDispatcher> m_dispatcher;
};

using qx::react::NativeModuleBase;
using Callback = NativeModuleBase::Callback;

// Every member appends "name(arguments)" to the shared journal.
class ProbeModule : public qx::react::NativeModule<ProbeModule>, public CQXSignalHandler {
 public:
  // A journal passed in must outlive the module; it can collect the entries of several modules in
  // one sequence, or be read after the module is gone. With null the module writes to its own.
  explicit ProbeModule(std::vector<std::string>* journal = nullptr) : m_journal(journal ? journal : &m_own) {}
  // Disconnects while the journal still exists, so no signal can reach a member of a
  // half-destroyed module.
  ~ProbeModule() override { DisconnectAll(); }

  static const std::string& GetStaticName() {
    static const std::string NAME = "Probe";
    return NAME;
  }
  const std::vector<std::string>& Journal() const { return *m_journal; }

  virtual void tagged(unsigned long long tag, std::string text) {
    Note("tagged(" + std::to_string(tag) + ", " + text + ")");
  }
  virtual void narrow(int value) { Note("narrow(" + std::to_string(value) + ")"); }
  virtual void width(unsigned value) { Note("width(" + std::to_string(value) + ")"); }
  virtual void offset(long long value) { Note("offset(" + std::to_string(value) + ")"); }
  // std::to_string writes six decimals: 0.5 is noted as "scale(0.500000)".
  virtual void scale(float value) { Note("scale(" + std::to_string(value) + ")"); }
  virtual void flag(bool value) { Note(value ? "flag(true)" : "flag(false)"); }
  virtual void delay(std::chrono::milliseconds value) { Note("delay(" + std::to_string(value.count()) + "ms)"); }
  virtual void label(const CQXString& value) { Note("label(" + value.GetStdString() + ")"); }
  // Keeps an absent list apart from an empty one: id 7 with a = {1, 2}, c empty and the rest
  // absent gives "optionals(7, {1 2}, -, {}, -, -)".
  virtual void optionals(unsigned long long id, std::optional<std::vector<unsigned long long>> a,
                         std::optional<std::vector<unsigned long long>> b,
                         std::optional<std::vector<unsigned long long>> c,
                         std::optional<std::vector<unsigned long long>> d,
                         std::optional<std::vector<unsigned long long>> e) {
    std::string text = "optionals(" + std::to_string(id);
    for (const auto& list : {a, b, c, d, e}) {
      text += ", ";
      if (!list) {
        text += "-";
        continue;
      }
      text += "{";
      // The last character tells whether this is the first element: directly after "{" no space is
      // put in front.
      for (unsigned long long element : *list) text += (text.back() == '{' ? "" : " ") + std::to_string(element);
      text += "}";
    }
    Note(text + ")");
  }
  virtual void keyed(int key, const qx::dyn::Value& value) {
    Note("keyed(" + std::to_string(key) + ", " + qx::dyn::toJson(value) + ")");
  }
  virtual void raw(const qx::dyn::Value& args) { Note("raw(" + qx::dyn::toJson(args) + ")"); }
  virtual void rawWithCallbacks(qx::dyn::Value args, Callback resolve, Callback reject) {
    Note("rawWithCallbacks(" + qx::dyn::toJson(args) + ")");
    // Both callbacks are invoked in one call, resolve first, so the bridge records two entries in
    // that order.
    resolve({"resolved"});
    reject({});
  }
  virtual void answer(Callback callback, int value) {
    Note("answer(" + std::to_string(value) + ")");
    // Hands back the doubled value: 21 is answered with 42.
    callback({value * 2});
  }
  // One callback comes by reference and one by value, so both parameter forms are exercised; the
  // number of texts, one or two, tells their answers apart.
  virtual void answerTwice(const Callback& first, Callback second, std::string text) {
    Note("answerTwice(" + text + ")");
    first({text});
    second({text, text});
  }
  virtual void ping() { Note("ping()"); }
  // Throws before anything is noted, so the journal gets no entry and the reason travels only in
  // the exception.
  virtual void fail(std::string reason) { throw std::runtime_error(reason); }
  virtual qx::dyn::Value twice(int value) {
    Note("twice(" + std::to_string(value) + ")");
    return value * 2;
  }

  qx::dyn::Value GetVersion() const { return 1; }
  QX_REACT_CONSTANT(ProbeModule, "version", GetVersion);
  qx::dyn::Value GetVersionAgain() const { return 2; }
  // Registered under the same name as the constant above but with the value 2 instead of 1, so a
  // test can tell which of two duplicates is exported.
  QX_REACT_CONSTANT(ProbeModule, "version", GetVersionAgain);
  qx::dyn::Value GetAlpha() const { return "a"; }
  QX_REACT_CONSTANT(ProbeModule, "alpha", GetAlpha);

 private:
  void Note(std::string entry) { m_journal->push_back(std::move(entry)); }

  // Used only when the constructor was given no journal.
  std::vector<std::string> m_own;
  std::vector<std::string>* m_journal;
};

}  // namespace qxtest
