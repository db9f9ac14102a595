#pragma once
// The "DeviceInfo" module: what device the JavaScript application runs on. Its constants name the
// device and its system (from the platform's device-information bridge), its type ("Desktop",
// "Handset", "Tablet", "Tv" or "Unknown"), its locale ("en-US") and the logical screen
// ("Dimensions", below); a missing bridge gives the empty text ("Unknown" for the type). The
// constants are read once, when the bridge creates the module.
//
// Five promise methods ask further bridges at the moment of the call: "getAdvertisingId",
// "getClosedCaptionsStatus", "getClosedCaptionsStyle", "getStoreCountry" and "getTimeZone". Each
// rejects with no arguments when its bridge is missing ("getTimeZone" also when the zone's name is
// empty).
//
// "Dimensions" is {"window": d, "screen": d} with d = {"width", "height", "scale", "fontScale": 1}
// from DimensionsConfiguration: the logical screen JavaScript lays out on and its scale onto the
// surface. Each change of the application's surface size sends "didUpdateDimensions" with the new
// value, whether or not JavaScript listens; the constant keeps the value of the module's start.
//
// Threads: main thread, except the advertising identifier's answer, which the device's bridge
// may give on a thread of its own.

#include <string>

#include "dynamic/QxDynValue.h"
#include "modules/core/EventEmitterModule.h"
#include "modules/core/NativeModule.h"

class CQXColor;

namespace qx::react {

class DeviceInfoModule : public NativeModule<DeviceInfoModule, EventEmitterModule> {
 public:
  DeviceInfoModule();
  ~DeviceInfoModule() override;

  static const std::string& GetStaticName();  // "DeviceInfo"

  virtual void getAdvertisingId(Callback resolve, Callback reject);
  virtual void getClosedCaptionsStatus(Callback resolve, Callback reject);
  virtual void getClosedCaptionsStyle(Callback resolve, Callback reject);
  virtual void getStoreCountry(Callback resolve, Callback reject);
  virtual void getTimeZone(Callback resolve, Callback reject);

  qx::dyn::Value GetDeviceId() const;
  QX_REACT_CONSTANT(DeviceInfoModule, "deviceId", GetDeviceId);
  qx::dyn::Value GetDeviceLocale() const;
  QX_REACT_CONSTANT(DeviceInfoModule, "deviceLocale", GetDeviceLocale);
  qx::dyn::Value GetDimensions() const { return BuildDimensions(); }
  QX_REACT_CONSTANT(DeviceInfoModule, "Dimensions", GetDimensions);
  qx::dyn::Value GetSystemName() const;
  QX_REACT_CONSTANT(DeviceInfoModule, "systemName", GetSystemName);
  qx::dyn::Value GetSystemVersion() const;
  QX_REACT_CONSTANT(DeviceInfoModule, "systemVersion", GetSystemVersion);
  qx::dyn::Value GetUniqueId() const;
  QX_REACT_CONSTANT(DeviceInfoModule, "uniqueID", GetUniqueId);
  qx::dyn::Value GetDeviceType() const;
  QX_REACT_CONSTANT(DeviceInfoModule, "deviceType", GetDeviceType);
  qx::dyn::Value GetDeviceModel() const;
  QX_REACT_CONSTANT(DeviceInfoModule, "deviceModel", GetDeviceModel);
  qx::dyn::Value GetDeviceManufacturer() const;
  QX_REACT_CONSTANT(DeviceInfoModule, "deviceManufacturer", GetDeviceManufacturer);
  qx::dyn::Value GetDeviceName() const;
  QX_REACT_CONSTANT(DeviceInfoModule, "deviceName", GetDeviceName);
  qx::dyn::Value GetMACAddress() const;
  QX_REACT_CONSTANT(DeviceInfoModule, "MACAddress", GetMACAddress);

  // The "Dimensions" value as DimensionsConfiguration gives it now.
  static qx::dyn::Value BuildDimensions();
  // "#RRGGBBAA", upper-case.
  static std::string ColorText(const CQXColor& color);

  // Sends "didUpdateDimensions" with the current value.
  void OnDimensionsChanged();

 protected:
  // Follows the application's surface size changes from here on.
  void OnInitialized() override;
};

}  // namespace qx::react
