/*
 * Answers questions about the device, its locale and its time zone from the system, through small
 * classes that the factory functions at the end create. Answers are worked out anew on each call,
 * except the unique ID: GetDeviceUniqueID fills g_uniqueId from GetMACAddress under a mutex and
 * keeps it. Failures come back as empty text, or as false from GetLocale, so callers must expect
 * both.
 */
#include "QxDeviceBridgesStrellan.h"

#include <locale.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr char kManufacturer[] = "Veltran";
constexpr char kModelName[] = "Lyrio";
// Room for 32 interface records.
constexpr size_t kInterfaceListBytes = 1024;

enum class UnameField { Machine, SystemName, Version };

CQXString Uname(UnameField field) {
  struct utsname names{};
  if (uname(&names) != 0) return CQXString();
  switch (field) {
    case UnameField::Machine:
      return CQXString(names.machine);
    case UnameField::SystemName:
      return CQXString(names.sysname);
    case UnameField::Version:
      break;
  }
  return CQXString(names.version);
}

// Computed once per process; an empty answer is computed again next time.
std::mutex g_uniqueIdMutex;
CQXString g_uniqueId;

}  // namespace

CQXString CQXDeviceInformationBridgeStrellan::GetDeviceManufacturer() { return CQXString(kManufacturer); }
CQXString CQXDeviceInformationBridgeStrellan::GetDeviceModelName() { return CQXString(kModelName); }
CQXString CQXDeviceInformationBridgeStrellan::GetDeviceModelID() { return Uname(UnameField::Machine); }
CQXString CQXDeviceInformationBridgeStrellan::GetDeviceName() { return CQXString(kModelName); }
CQXString CQXDeviceInformationBridgeStrellan::GetOSName() { return Uname(UnameField::SystemName); }
CQXString CQXDeviceInformationBridgeStrellan::GetOSVersion() { return Uname(UnameField::Version); }

CQXString CQXDeviceInformationBridgeStrellan::GetDeviceUniqueID() {
  std::lock_guard<std::mutex> lock(g_uniqueIdMutex);
  // The lock is held across the lookup, so callers arriving together wait instead of each asking
  // the kernel.
  if (g_uniqueId.IsEmpty()) g_uniqueId = GetMACAddress();
  return g_uniqueId;
}

void CQXDeviceInformationBridgeStrellan::GetAdvertisingID(std::function<void(const CQXString&)> completion) {
  if (completion) completion(CQXString());
}

CQXString CQXDeviceInformationBridgeStrellan::GetMACAddress() {
  // Only a handle for the interface requests below; nothing is sent through it.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return CQXString();
  // Aligned because the kernel's records are read in place as ifreq.
  alignas(struct ifreq) char buffer[kInterfaceListBytes];
  struct ifconf list{};
  list.ifc_len = sizeof(buffer);
  list.ifc_buf = buffer;
  CQXString result;
  if (::ioctl(fd, SIOCGIFCONF, &list) == 0) {
    // The kernel has overwritten ifc_len with the number of bytes it filled: three records' worth
    // gives count 3.
    const size_t count = static_cast<size_t>(list.ifc_len) / sizeof(struct ifreq);
    for (size_t i = 0; i < count; ++i) {
      struct ifreq request{};
      // One byte fewer than the field, so the zero set above still ends the name.
      std::memcpy(request.ifr_name, list.ifc_req[i].ifr_name, IFNAMSIZ - 1);
      if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0 || (request.ifr_flags & IFF_LOOPBACK) != 0) continue;
      // Flags and hardware address share a union in ifreq, so the flags must be tested before this
      // call overwrites them. The name lies outside it and serves both calls.
      if (::ioctl(fd, SIOCGIFHWADDR, &request) != 0) continue;
      const unsigned char* bytes = reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data);
      // Six pairs of digits, five colons and the final zero: 12 + 5 + 1.
      char text[18];
      std::snprintf(text, sizeof(text), "%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx", bytes[0], bytes[1], bytes[2],
                    bytes[3], bytes[4], bytes[5]);
      result = CQXString(text);
      break;
    }
  }
  ::close(fd);
  return result;
}

bool CQXLocaleBridgeLinux::GetLocale(CQXString& language, CQXString& country) {
  // The locale setlocale(LC_ALL, "") would pick for the messages, found without switching the
  // process's locale under threads that are formatting numbers.
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // A variable set to nothing counts as unset, as it does for setlocale.
    if (value != nullptr && value[0] != '\0') {
      name = value;
      break;
    }
  }
  if (name == nullptr) name = "C";
  locale_t probe = ::newlocale(LC_ALL_MASK, name, nullptr);
  if (probe == nullptr) return false;
  ::freelocale(probe);

  const CQXString full(name);
  const std::vector<CQXString> dotted = full.Split(".", true, CQXString::All);
  const CQXString base = dotted.empty() ? full : dotted.front();
  const std::vector<CQXString> pieces = base.Split("_", true, CQXString::All);
  // For de_AT.UTF-8, base is de_AT and the pieces are de and AT. Without a second piece, country
  // keeps what the caller had in it.
  if (pieces.empty()) {
    language = base;
  } else {
    language = pieces[0];
    if (pieces.size() >= 2) country = pieces[1];
  }
  return true;
}

CQXString CQXTimeZoneBridgeLinux::GetTimeZone() {
  FILE* file = std::fopen(m_path.GetCString(), "r");
  if (file == nullptr) {
    QX_LOG("CQXTimeZoneBridgeLinux", CQXLogSeverity::Error, "Could not find time zone.");
    return CQXString();
  }
  // Room for the 49 bytes fscanf may store and the zero after them.
  char word[50] = {};
  const int read = std::fscanf(file, "%49s", word);
  std::fclose(file);
  return read == 1 ? CQXString(word) : CQXString();
}

// The factories fix which classes this port uses; the caller owns the result.
std::unique_ptr<CQXDeviceInformationBridge> QxCreateDeviceInformationBridge() {
  return std::make_unique<CQXDeviceInformationBridgeStrellan>();
}

std::unique_ptr<CQXDeviceTypeBridge> QxCreateDeviceTypeBridge() { return std::make_unique<CQXDeviceTypeBridgeTV>(); }

std::unique_ptr<CQXLocaleBridge> QxCreateLocaleBridge() { return std::make_unique<CQXLocaleBridgeLinux>(); }

std::unique_ptr<CQXTimeZoneBridge> QxCreateTimeZoneBridge() { return std::make_unique<CQXTimeZoneBridgeLinux>(); }
