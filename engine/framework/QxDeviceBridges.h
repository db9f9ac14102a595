#pragma once
// The platform's answers about the device: who made it and what it runs, what kind of device it
// is, its locale and its time zone. On this port they read the running system (uname, the network
// interfaces, the environment and /etc/localtime); other ports override the operations.
//
// Threads: the main thread only, like the locator that hands them out.

#include <cstdint>

#include "foundation/string/QxString.h"

class CQXDeviceInformationBridge {
 public:
  virtual ~CQXDeviceInformationBridge() = default;
  virtual CQXString GetDeviceManufacturer();
  virtual CQXString GetDeviceModelName();
  // uname's machine field.
  virtual CQXString GetDeviceModelID();
  // The model name.
  virtual CQXString GetDeviceName();
  // The MAC address, kept after the first read that finds one.
  virtual CQXString GetDeviceUID();
  // uname's system name and version fields.
  virtual CQXString GetOSName();
  virtual CQXString GetOSVersion();
  // Of the first interface that is not the loopback, "aa:bb:cc:dd:ee:ff"; empty when none has one.
  virtual CQXString GetMACAddress();
  virtual bool HasHardwareBackButton() { return true; }

 private:
  CQXString m_uid;
};

class CQXDeviceTypeBridge {
 public:
  enum DeviceType : int32_t { Unknown = 0, Desktop = 1, Handset = 2, Tablet = 3, TV = 4 };
  virtual ~CQXDeviceTypeBridge() = default;
  // A set-top box drives a television.
  virtual int32_t GetDeviceType() { return TV; }
};

class CQXLocaleBridge {
 public:
  virtual ~CQXLocaleBridge() = default;
  // From LC_ALL, LC_MESSAGES or LANG ("de_AT.UTF-8" gives "de" and "AT"); empty texts when unset.
  virtual void GetLocale(CQXString& language, CQXString& country);
};

class CQXTimeZoneBridge {
 public:
  virtual ~CQXTimeZoneBridge() = default;
  // TZ when set, else the zone /etc/localtime links to ("Europe/Vienna"), else "UTC".
  virtual CQXString GetTimeZoneName();
};
