/*
 * Answers questions about the device from the running system: uname's fields, the network
 * interfaces, the environment and the /etc/localtime link. The maker and model are constants, and
 * the UID is the one answer kept between calls. When a source yields nothing, the texts come back
 * empty and the locale call returns false, while the time zone falls back to "UTC".
 */
#include "framework/QxDeviceBridges.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr char kManufacturer[] = "Veltran";
constexpr char kModelName[] = "Mira9";

// Which field of uname: 0 machine, 1 system name, 2 version.
CQXString UnameField(int field) {
  struct utsname names {};
  if (uname(&names) != 0) return CQXString();
  switch (field) {
    case 0:
      return CQXString(names.machine);
    case 1:
      return CQXString(names.sysname);
    default:
      return CQXString(names.version);
  }
}

}  // namespace

CQXString CQXDeviceInformationBridge::GetDeviceManufacturer() { return CQXString(kManufacturer); }
CQXString CQXDeviceInformationBridge::GetDeviceModelName() { return CQXString(kModelName); }
CQXString CQXDeviceInformationBridge::GetDeviceModelID() { return UnameField(0); }
CQXString CQXDeviceInformationBridge::GetDeviceName() { return GetDeviceModelName(); }
CQXString CQXDeviceInformationBridge::GetOSName() { return UnameField(1); }
CQXString CQXDeviceInformationBridge::GetOSVersion() { return UnameField(2); }

CQXString CQXDeviceInformationBridge::GetDeviceUID() {
  // An empty address is not remembered as final, so a call made before an interface has one looks
  // again the next time.
  if (m_uid.IsEmpty()) m_uid = GetMACAddress();
  return m_uid;
}

void CQXDeviceInformationBridge::GetAdvertisingId(std::function<void(const CQXString&)> completion) {
  if (completion) completion(CQXString());
}

CQXString CQXDeviceInformationBridge::GetMACAddress() {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return CQXString();
  CQXString result;
  for (struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs may list an interface without an address, so the null test comes first. The
    // family test makes the cast to sockaddr_ll below valid.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    if ((entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto* link = reinterpret_cast<const struct sockaddr_ll*>(entry->ifa_addr);
    // The format prints exactly six bytes: twelve digits, five colons and the terminating zero
    // fill the 18 characters of text.
    if (link->sll_halen != 6) continue;
    char text[18];
    std::snprintf(text, sizeof(text), "%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx", link->sll_addr[0],
                  link->sll_addr[1], link->sll_addr[2], link->sll_addr[3], link->sll_addr[4], link->sll_addr[5]);
    result = CQXString(text);
    break;
  }
  // Frees the whole list, which is why the loop leaves by break and not by return.
  freeifaddrs(list);
  return result;
}

bool CQXLocaleBridge::GetLocale(CQXString& language, CQXString& country) {
  language = CQXString();
  country = CQXString();
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') break;
    // Forgets a variable that is set but empty, so value is null after the loop unless one with
    // text ended it.
    value = nullptr;
  }
  if (value == nullptr) return false;
  std::string text(value);
  // Drops the encoding and modifier: "sr_RS@latin" becomes "sr_RS", and "C.UTF-8" becomes "C",
  // which the next test refuses.
  text = text.substr(0, text.find_first_of(".@"));
  if (text == "C" || text == "POSIX") return false;
  const size_t split = text.find('_');
  language = CQXString(text.substr(0, split).c_str());
  if (split != std::string::npos) country = CQXString(text.substr(split + 1).c_str());
  return true;
}

CQXString CQXTimeZoneBridge::GetTimeZoneName() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && tz[0] != '\0') {
    // A leading colon is part of the TZ syntax and not of the name.
    return CQXString(tz[0] == ':' ? tz + 1 : tz);
  }
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink("/etc/localtime", error);
  if (!error) {
    const std::string text = target.string();
    const std::string marker = "zoneinfo/";
    const size_t at = text.find(marker);
    // A link to "/usr/share/zoneinfo/Europe/Vienna" gives "Europe/Vienna". When /etc/localtime is
    // a plain file, read_symlink reports an error and this is skipped.
    if (at != std::string::npos) return CQXString(text.substr(at + marker.size()).c_str());
  }
  return CQXString("UTC");
}
