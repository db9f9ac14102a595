#include "modules/input/BackHandlerModule.h"

namespace qx::react {

namespace {

constexpr const char* kHardwareBackPressEvent = "hardwareBackPress";

}  // namespace

BackHandlerModule::BackHandlerModule() : m_defaultHandler(std::make_unique<DefaultBackButtonHandler>()) {
  SetSupportedEvents({kHardwareBackPressEvent});
}

BackHandlerModule::~BackHandlerModule() {
  // No JavaScript call may arrive while the module comes apart.
  DisconnectAll();
}

const std::string& BackHandlerModule::GetStaticName() {
  static const std::string NAME = "BackHandler";
  return NAME;
}

void BackHandlerModule::exitApp() {
  if (m_defaultHandler != nullptr) m_defaultHandler->PerformDefaultBackAction();
}

bool BackHandlerModule::OnBackButtonPressed() {
  EmitEvent(kHardwareBackPressEvent, qx::dyn::Value::makeObject());
  return true;
}

void BackHandlerModule::StartObserving() { CQXBackButtonHandler::AddListener(this); }

void BackHandlerModule::StopObserving() { CQXBackButtonHandler::RemoveListener(this); }

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(BackHandlerModule, exitApp);

}  // namespace qx::react
