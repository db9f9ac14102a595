#pragma once
// Eight modules that hold no state and carry nothing beyond their name: six export nothing at all,
// so JavaScript finds a module of that name without methods, constants or events, and two export
// constants that describe the device ("FormFactor") and the platform ("PlatformConstants"). Their
// constants are computed once per module instance, when the bridge creates it.
//
// Threads: main thread only.

#include <cstdint>
#include <string>

#include "dynamic/QxDynValue.h"
#include "modules/core/NativeModule.h"
#include "signal/signal/QxSignalHandler.h"

class CQXDeviceTypeBridge;

namespace qx::react {

class BlobModule : public NativeModule<BlobModule>, public CQXSignalHandler {
 public:
  static const std::string& GetStaticName();  // "BlobModule"
};

class DeviceEventManagerModule : public NativeModule<DeviceEventManagerModule>, public CQXSignalHandler {
 public:
  static const std::string& GetStaticName();  // "DeviceEventManager"
};

// Its name is also the manager name of view configurations without a manager module of their own.
class EmptyManagerModule : public NativeModule<EmptyManagerModule>, public CQXSignalHandler {
 public:
  static const std::string& GetStaticName();  // "EmptyManager"
};

// "formFactor" is "Handset" for a handset, "Tablet" for a tablet and "TV" for every other device
// type (desktops and undetermined types included). "isTVFormFactor" holds for a TV and a desktop,
// "isHandsetFormFactor" and "isTabletFormFactor" only for their own type.
class FormFactorModule : public NativeModule<FormFactorModule>, public CQXSignalHandler {
 public:
  // Without a bridge the platform's device-type bridge answers.
  explicit FormFactorModule(CQXDeviceTypeBridge* deviceTypeBridge = nullptr);

  static const std::string& GetStaticName();  // "FormFactor"

  qx::dyn::Value GetFormFactor() const;
  QX_REACT_CONSTANT(FormFactorModule, "formFactor", GetFormFactor);
  qx::dyn::Value GetIsTVFormFactor() const;
  QX_REACT_CONSTANT(FormFactorModule, "isTVFormFactor", GetIsTVFormFactor);
  qx::dyn::Value GetIsHandsetFormFactor() const;
  QX_REACT_CONSTANT(FormFactorModule, "isHandsetFormFactor", GetIsHandsetFormFactor);
  qx::dyn::Value GetIsTabletFormFactor() const;
  QX_REACT_CONSTANT(FormFactorModule, "isTabletFormFactor", GetIsTabletFormFactor);

 private:
  int32_t GetDeviceType() const;
  // True when the device is of the tested type (a desktop counts as a TV).
  bool IsFormFactor(int32_t testedType) const;

  CQXDeviceTypeBridge* m_deviceTypeBridge;
};

class HeadlessJSTaskSupportModule : public NativeModule<HeadlessJSTaskSupportModule>, public CQXSignalHandler {
 public:
  static const std::string& GetStaticName();  // "HeadlessJsTaskSupport"
};

class NativeEmitterModule : public NativeModule<NativeEmitterModule>, public CQXSignalHandler {
 public:
  static const std::string& GetStaticName();  // "NativeEmitterModule"
};

// What JavaScript's platform checks read: a TV running on Linux, the engine's version as
// "osVersion", and the React Native version the JavaScript side was written for.
class PlatformConstants : public NativeModule<PlatformConstants>, public CQXSignalHandler {
 public:
  static const std::string& GetStaticName();  // "PlatformConstants"

  qx::dyn::Value GetForceTouchAvailable() const { return false; }
  QX_REACT_CONSTANT(PlatformConstants, "forceTouchAvailable", GetForceTouchAvailable);
  qx::dyn::Value GetInterfaceIdiom() const { return "tv"; }
  QX_REACT_CONSTANT(PlatformConstants, "interfaceIdiom", GetInterfaceIdiom);
  qx::dyn::Value GetIsTesting() const { return true; }
  QX_REACT_CONSTANT(PlatformConstants, "isTesting", GetIsTesting);
  qx::dyn::Value GetOsVersion() const;
  QX_REACT_CONSTANT(PlatformConstants, "osVersion", GetOsVersion);
  qx::dyn::Value GetPlatform() const { return "linux"; }
  QX_REACT_CONSTANT(PlatformConstants, "platform", GetPlatform);
  qx::dyn::Value GetReactNativeVersion() const;
  QX_REACT_CONSTANT(PlatformConstants, "reactNativeVersion", GetReactNativeVersion);
  qx::dyn::Value GetSystemName() const { return "Qorvex Engine"; }
  QX_REACT_CONSTANT(PlatformConstants, "systemName", GetSystemName);
};

class ScrollContentViewManagerModule : public NativeModule<ScrollContentViewManagerModule>, public CQXSignalHandler {
 public:
  static const std::string& GetStaticName();  // "ScrollContentViewManager"
};

}  // namespace qx::react
