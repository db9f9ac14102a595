/*
 * Supplies the names of the small modules and computes the constants of the two that export some.
 * FormFactorModule derives its text and its three flags from a single device type, which
 * GetDeviceType asks for at each call; PlatformConstants reports the engine's build text and a
 * fixed React Native version.
 */
#include "modules/system/SmallModules.h"

#include "app/QxVersion.h"
#include "appcontext/QxDeviceBridges.h"
#include "appcontext/QxPlatformBridgeLocator.h"

namespace qx::react {

const std::string& BlobModule::GetStaticName() {
  // A function-local static is built on the first call, so the reference is usable even while
  // other static objects are still being initialised.
  static const std::string NAME = "BlobModule";
  return NAME;
}

const std::string& DeviceEventManagerModule::GetStaticName() {
  static const std::string NAME = "DeviceEventManager";
  return NAME;
}

const std::string& EmptyManagerModule::GetStaticName() {
  static const std::string NAME = "EmptyManager";
  return NAME;
}

FormFactorModule::FormFactorModule(CQXDeviceTypeBridge* deviceTypeBridge) : m_deviceTypeBridge(deviceTypeBridge) {}

const std::string& FormFactorModule::GetStaticName() {
  static const std::string NAME = "FormFactor";
  return NAME;
}

int32_t FormFactorModule::GetDeviceType() const {
  // A bridge given to the constructor takes precedence over the platform's. It is not owned, so it
  // has to outlive the module.
  CQXDeviceTypeBridge* bridge =
      m_deviceTypeBridge != nullptr ? m_deviceTypeBridge : CQXPlatformBridgeLocator::GetDeviceTypeBridge();
  return bridge->GetDeviceType();
}

bool FormFactorModule::IsFormFactor(int32_t testedType) const {
  const int32_t type = GetDeviceType();
  // A desktop matches only the TV test; asking for Desktop itself gives false.
  if (type == CQXDeviceTypeBridge::Desktop) return testedType == CQXDeviceTypeBridge::TV;
  return type == testedType;
}

qx::dyn::Value FormFactorModule::GetFormFactor() const {
  switch (GetDeviceType()) {
    case CQXDeviceTypeBridge::Handset:
      return "Handset";
    case CQXDeviceTypeBridge::Tablet:
      return "Tablet";
    // Desktops, TVs and undetermined types end here. For an undetermined type the text is "TV"
    // although IsFormFactor leaves all three flags false.
    default:
      return "TV";
  }
}

qx::dyn::Value FormFactorModule::GetIsTVFormFactor() const { return IsFormFactor(CQXDeviceTypeBridge::TV); }
qx::dyn::Value FormFactorModule::GetIsHandsetFormFactor() const { return IsFormFactor(CQXDeviceTypeBridge::Handset); }
qx::dyn::Value FormFactorModule::GetIsTabletFormFactor() const { return IsFormFactor(CQXDeviceTypeBridge::Tablet); }

const std::string& HeadlessJSTaskSupportModule::GetStaticName() {
  static const std::string NAME = "HeadlessJsTaskSupport";
  return NAME;
}

const std::string& NativeEmitterModule::GetStaticName() {
  static const std::string NAME = "NativeEmitterModule";
  return NAME;
}

const std::string& PlatformConstants::GetStaticName() {
  static const std::string NAME = "PlatformConstants";
  return NAME;
}

qx::dyn::Value PlatformConstants::GetOsVersion() const {
  return CQXBuildInformation::GetInstance().ToString().GetStdString();
}

qx::dyn::Value PlatformConstants::GetReactNativeVersion() const {
  // Version 0.58.6 as three separate numbers, so JavaScript can compare them without parsing a
  // text.
  return qx::dyn::Value::makeObject({{"major", 0}, {"minor", 58}, {"patch", 6}});
}

const std::string& ScrollContentViewManagerModule::GetStaticName() {
  static const std::string NAME = "ScrollContentViewManager";
  return NAME;
}

}  // namespace qx::react
