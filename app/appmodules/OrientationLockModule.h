#pragma once
// The application's "OrientationLock" module: "setRotationMode" hands a rotation mode to the
// platform's application-orientation bridge, unchecked and without an answer. The bridge is looked
// up once, when the module is made; without one (as on the set-top box) every call does nothing.
// An argument that is not a number, a boolean or numeric text is reported and the call dropped.
//
// Threads: main thread only.

#include <string>

#include "modules/core/NativeModule.h"
#include "signal/signal/QxSignalHandler.h"

class CQXApplicationOrientationBridge;

class OrientationLockModule : public qx::react::NativeModule<OrientationLockModule>, public CQXSignalHandler {
 public:
  OrientationLockModule();
  ~OrientationLockModule() override;

  static const std::string& GetStaticName();  // "OrientationLock"

  // The bridge gets the mode's low 32 bits.
  virtual void setRotationMode(unsigned long long mode);

 private:
  // The platform's, not owned; may be null.
  CQXApplicationOrientationBridge* m_bridge;
};
