#pragma once
// The set-top box's answers about itself: a television; the operator's fixed manufacturer and
// model words, the kernel's uname fields and the first network interface's hardware address; the
// language and country of the environment's locale; the zone named in "/etc/timezone".
//
// Threads: the main thread, like the locator that hands them out. Nothing here changes the
// process's locale.

#include "appcontext/QxDeviceBridges.h"

// A set-top box drives a television: the answer is TV from the start, no screen is measured.
class CQXDeviceTypeBridgeTV : public CQXDeviceTypeBridge {
 public:
  CQXDeviceTypeBridgeTV() : CQXDeviceTypeBridge(TV) {}
};

class CQXDeviceInformationBridgeStrellan : public CQXDeviceInformationBridge {
 public:
  CQXString GetDeviceManufacturer() override;
  CQXString GetDeviceModelName() override;
  // uname's machine field.
  CQXString GetDeviceModelID() override;
  CQXString GetDeviceName() override;
  // The MAC address, read once and kept for the process's life; read again while it is empty.
  CQXString GetDeviceUniqueID() override;
  // uname's system-name and version fields (the version is the kernel's build text).
  CQXString GetOSName() override;
  CQXString GetOSVersion() override;
  // "aa:bb:cc:dd:ee:ff" of the first interface that is not the loopback and has a hardware
  // address; empty when none has.
  CQXString GetMACAddress() override;
  bool HasHardwareBackButton() override { return true; }
  // There is none on the box: at once, with the empty text.
  void GetAdvertisingID(std::function<void(const CQXString&)> completion) override;
};

class CQXLocaleBridgeLinux : public CQXLocaleBridge {
 public:
  // The locale named by LC_ALL, else LC_MESSAGES, else LANG, else "C": false, leaving both texts,
  // when the system has no such locale. Otherwise the name up to its first "." split at "_":
  // "en_GB.UTF-8" gives en and GB; a name without "_" ("C") sets the language only.
  bool GetLocale(CQXString& language, CQXString& country) override;
};

class CQXTimeZoneBridgeLinux : public CQXTimeZoneBridge {
 public:
  static constexpr const char* kDefaultPath = "/etc/timezone";

  explicit CQXTimeZoneBridgeLinux(const char* path = kDefaultPath) : m_path(path) {}
  // The file's first word (at most 49 bytes); empty, logged, when the file cannot be read, and
  // empty when it holds no word.
  CQXString GetTimeZone() override;

 private:
  CQXString m_path;
};
