/*
 * Turns the platform's foreground and background signals into a stored state, an event for
 * JavaScript and a signal for native code, in that order. StartObserving and StopObserving connect
 * and disconnect the two slots; both slots go through SwitchTo, which records the state before it
 * sends the event, so a listener that asks back already gets the new value. The state is held as a
 * pointer to one of the constants below, not as a copy.
 */
#include "modules/system/AppStateModule.h"

#include <vector>

#include "appcontext/QxAppLifecycleSignals.h"

namespace qx::react {

namespace {

const std::string kAppStateActive = "active";
const std::string kAppStateBackground = "background";
const std::string kAppStateDidChange = "appStateDidChange";
const std::string kAppStateMemoryWarning = "memoryWarning";
const std::string kAppStateKey = "app_state";

}  // namespace

AppStateModule::AppStateModule() : m_lifecycleSignals(CQXAppLifecycleSignals::Get()), m_currentState(&kAppStateActive) {
  SetSupportedEvents({kAppStateDidChange, kAppStateMemoryWarning});
}

// The lifecycle record may outlive the module: drop its connections before the members go.
AppStateModule::~AppStateModule() { DisconnectAll(); }

const std::string& AppStateModule::GetStaticName() {
  static const std::string NAME = "AppState";
  return NAME;
}

void AppStateModule::getCurrentAppState(Callback callback) {
  callback({qx::dyn::Value::makeObject({{kAppStateKey, *m_currentState}})});
}

qx::dyn::Value AppStateModule::GetInitialAppState() const { return kAppStateActive; }

void AppStateModule::OnEnteredForeground() {
  SwitchTo(kAppStateActive);
  DidBecomeActive.Emit();
}

void AppStateModule::OnEnteredBackground() {
  SwitchTo(kAppStateBackground);
  DidEnterBackground.Emit();
}

// Keeps the address of its argument, so the string must outlive the module. Both slots pass
// file-level constants; a temporary would leave m_currentState dangling for the next
// getCurrentAppState.
void AppStateModule::SwitchTo(const std::string& state) {
  m_currentState = &state;
  EmitEvent(kAppStateDidChange, qx::dyn::Value::makeObject({{kAppStateKey, state}}));
}

void AppStateModule::StartObserving() {
  if (m_lifecycleSignals == nullptr) return;
  m_lifecycleSignals->EnteredForeground.Connect(*this, &AppStateModule::OnEnteredForeground, CQXSignalBase::Auto);
  m_lifecycleSignals->EnteredBackground.Connect(*this, &AppStateModule::OnEnteredBackground, CQXSignalBase::Auto);
}

void AppStateModule::StopObserving() {
  if (m_lifecycleSignals == nullptr) return;
  m_lifecycleSignals->EnteredForeground.Disconnect(*this, &AppStateModule::OnEnteredForeground);
  m_lifecycleSignals->EnteredBackground.Disconnect(*this, &AppStateModule::OnEnteredBackground);
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(AppStateModule, getCurrentAppState);

}  // namespace qx::react
