#include "storage/QxSecureStorageBridge.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "appcontext/QxAppContext.h"
#include "appcontext/QxAppPaths.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxDir.h"
#include "foundation/math/QxHash.h"
#include "storage/QxPersistentStore.h"

// The copy in memory of one secure-storage file, shared by the stores of that file.
struct CQXSecureStorageFile {
  CQXString path;
  CQXPersistentStore store;
  bool loaded = false;
  uint32_t generation = 0;
};

namespace {

constexpr const char* kSecureStorageBaseTag = "CQXSecureStorageBridgeBase";

using SecureStorageBridges = std::unordered_map<std::string, std::unique_ptr<CQXSecureStorageBridge>>;

SecureStorageBridges& GetSecureStorageBridges() {
  static SecureStorageBridges bridges;
  return bridges;
}

// Kept as it was: the stores written with it stay readable.
constexpr const char* kBuiltInSecureStorageKey = "Zq_Standard_Sealing_Words";

CQXString& DefaultSecureStorageKey() {
  static CQXString key(kBuiltInSecureStorageKey);
  return key;
}

// Up to one byte more than a key file may hold; 0, or errno.
int ReadKeyFile(const char* path, std::string& bytes) {
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return errno;
  char buffer[CQXSecureStorageBridgeBase::kMaxKeyFileBytes + 1];
  int error = 0;
  while (bytes.size() <= CQXSecureStorageBridgeBase::kMaxKeyFileBytes) {
    const ssize_t count = read(descriptor, buffer, sizeof buffer - bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) error = errno;
    if (count <= 0) break;
    bytes.append(buffer, static_cast<size_t>(count));
  }
  close(descriptor);
  return error;
}

CQXString SecureStorageFilePath() {
  const CQXAppPaths* paths = CQXAppContext::GetInstance()->GetAppPaths();
  std::string path = paths != nullptr ? paths->GetDataPath().GetStdString() : std::string();
  const std::string& separator = CQXDir::GetSeparator().GetStdString();
  // Without a data path the file stays in the working folder rather than the root.
  if (!path.empty() && !path.ends_with(separator)) path += separator;
  return CQXString(path + "SecureStorage.json");
}

// The stores of each file, by its path: the first store of a path reads it, the last one to go
// lets the copy go.
std::unordered_map<std::string, std::weak_ptr<CQXSecureStorageFile>>& GetSecureStorageFiles() {
  static std::unordered_map<std::string, std::weak_ptr<CQXSecureStorageFile>> files;
  return files;
}

}  // namespace

CQXSecureStorageBridge* CQXSecureStorageBridgeBase::GetBridge(const CQXString& storeName) {
  SecureStorageBridges& bridges = GetSecureStorageBridges();
  std::unique_ptr<CQXSecureStorageBridge>& bridge = bridges[storeName.GetStdString()];
  if (!bridge) bridge = QxCreateSecureStorageBridge(storeName);
  return bridge.get();
}

void CQXSecureStorageBridgeBase::DestroyBridges() {
  GetSecureStorageBridges().clear();
  GetSecureStorageFiles().clear();
}

void CQXSecureStorageBridgeBase::SetDefaultEncryptionKey(const CQXString& key) { DefaultSecureStorageKey() = key; }

const CQXString& CQXSecureStorageBridgeBase::GetDefaultEncryptionKey() { return DefaultSecureStorageKey(); }

std::vector<uint8_t> CQXSecureStorageBridgeBase::DeriveDeviceKey(const CQXString& label, size_t length) {
  const CQXString& key = DefaultSecureStorageKey();
  if (key == CQXString(kBuiltInSecureStorageKey)) return {};
  static const CQXString SALT("lumo_qorvex device key");
  std::vector<uint8_t> derived = CQXHash::HKDFSHA256(key, SALT, label, length);
  if (derived.size() != length) return {};
  return derived;
}

bool CQXSecureStorageBridgeBase::ChooseEncryptionKey(const char* keyFile, const char* keyText, const char* environment,
                                                     CQXString& key, CQXString& error) {
  std::string chosen;
  std::string source;
  if (keyFile != nullptr) {
    source = std::string("the key file ") + keyFile;
    std::string bytes;
    if (const int read = ReadKeyFile(keyFile, bytes); read != 0) {
      error = CQXString(source + " cannot be read: " + std::strerror(read));
      return false;
    }
    if (bytes.size() > kMaxKeyFileBytes) {
      error = CQXString(source + " holds more than " + std::to_string(kMaxKeyFileBytes) + " bytes");
      return false;
    }
    // A file written by an editor or by echo ends in a line end that is no part of the key.
    if (bytes.ends_with("\n")) bytes.pop_back();
    if (bytes.ends_with("\r")) bytes.pop_back();
    chosen = std::move(bytes);
  } else if (keyText != nullptr) {
    source = "the key given";
    chosen = keyText;
  } else if (environment != nullptr) {
    source = std::string("the key of ") + kKeyEnvironmentVariable;
    chosen = environment;
  } else {
    chosen = kBuiltInSecureStorageKey;
  }
  if (chosen.empty()) {
    error = CQXString(source + " is empty");
    return false;
  }
  key = CQXString(chosen);
  return true;
}

const CQXString& CQXSecureStorageBridgeBase::GetReservedKey() {
  static const CQXString KEY("Qx_Reserved_Key");
  return KEY;
}

CQXSecureStorageBridgeBase::CQXSecureStorageBridgeBase(const CQXString& storeName) : m_storeName(storeName) {
  const CQXString path = SecureStorageFilePath();
  std::weak_ptr<CQXSecureStorageFile>& shared = GetSecureStorageFiles()[path.GetStdString()];
  m_file = shared.lock();
  if (!m_file) {
    m_file = std::make_shared<CQXSecureStorageFile>();
    m_file->path = path;
    shared = m_file;
  }
  SetEncryptionKey(GetDefaultEncryptionKey());
}

CQXSecureStorageBridgeBase::~CQXSecureStorageBridgeBase() = default;

CQXString CQXSecureStorageBridgeBase::FullKey(const CQXString& key) const {
  return CQXString(m_storeName.GetStdString() + "/" + key.GetStdString());
}

const CQXString& CQXSecureStorageBridgeBase::GetFilePath() const { return m_file->path; }

uint32_t CQXSecureStorageBridgeBase::GetFileGeneration() const { return m_file->generation; }

bool CQXSecureStorageBridgeBase::Open() {
  if (m_file->loaded) return true;
  ++m_file->generation;
  CQXPersistentStore& store = m_file->store;
  // A missing file is an empty one.
  if (!store.Load(m_file->path) && store.GetStatus() != CQXPersistentStore::Ok) {
    QX_LOG(kSecureStorageBaseTag, CQXLogSeverity::Error, "Failed to load persistent storage from file: %s",
           m_file->path.GetCString());
    SetLastError(store.GetStatus(), store.GetStatusDetail());
    return false;
  }
  m_file->loaded = true;
  return true;
}

bool CQXSecureStorageBridgeBase::Add(const CQXString& key, const CQXString& value) {
  if (!Open()) {
    QX_LOG(kSecureStorageBaseTag, CQXLogSeverity::Error,
           "Not writing the entry '%s': persistent storage file %s cannot be read and is kept",
           QxTextForLog(key.GetStdString()).c_str(), m_file->path.GetCString());
    return false;
  }
  return SaveSecureEntry(FullKey(key), value);
}

CQXSecureStorageBridge::ReadResult CQXSecureStorageBridgeBase::Read(const CQXString& key, CQXString& value) {
  if (!Open()) return ReadResult::Failed;
  const CQXPersistentStore::Entries& entries = m_file->store.GetEntries();
  const auto entry = entries.find(FullKey(key));
  if (entry == entries.end()) {
    QX_LOG(kSecureStorageBaseTag, CQXLogSeverity::Debug, "Failed to find value in persistent storage");
    return ReadResult::Absent;
  }
  value = entry->second;
  return ReadResult::Found;
}

bool CQXSecureStorageBridgeBase::Remove(const CQXString& key) {
  if (!Open()) {
    QX_LOG(kSecureStorageBaseTag, CQXLogSeverity::Error, "Failed to open persistent store from file %s",
           m_file->path.GetCString());
    return false;
  }
  const CQXString fullKey = FullKey(key);
  if (m_file->store.GetEntries().count(fullKey) == 0) return true;
  return SaveSecureEntry(fullKey, std::nullopt);
}

std::vector<CQXString> CQXSecureStorageBridgeBase::GetKeys() {
  std::vector<CQXString> keys;
  if (!Open()) return keys;
  // Only the store's own prefix goes: the rest of the key is the caller's, "/" and all. The
  // store's entries lie together in the file's byte order.
  const std::string prefix = m_storeName.GetStdString() + "/";
  const CQXPersistentStore::Entries& entries = m_file->store.GetEntries();
  for (auto entry = entries.lower_bound(CQXString(prefix)); entry != entries.end(); ++entry) {
    const std::string& text = entry->first.GetStdString();
    if (text.compare(0, prefix.size(), prefix) != 0) break;
    keys.emplace_back(text.substr(prefix.size()));
  }
  return keys;
}

bool CQXSecureStorageBridgeBase::Clear() {
  CQXPersistentStore& store = m_file->store;
  if (!Open()) {
    // Every store's entries go with the file; they are kept in the copy set aside.
    store.Clear();
    if (!store.ClearFile(m_file->path)) {
      SetLastError(store.GetStatus(), store.GetStatusDetail());
      return false;
    }
    m_file->loaded = true;
    ++m_file->generation;
    return true;
  }
  std::map<CQXString, std::optional<CQXString>> removed;
  for (const CQXString& key : CQXSecureStorageBridgeBase::GetKeys()) removed.emplace(key, std::nullopt);
  return ApplyChanges(removed);
}

bool CQXSecureStorageBridgeBase::ApplyChanges(const std::map<CQXString, std::optional<CQXString>>& changes) {
  if (!Open()) return false;
  if (changes.empty()) return true;
  CQXPersistentStore& store = m_file->store;
  CQXPersistentStore::Entries before = store.GetEntries();
  for (const auto& [key, value] : changes) {
    if (value) {
      store.Add(FullKey(key), *value);
    } else {
      store.Remove(FullKey(key));
    }
  }
  if (store.Save(m_file->path)) return true;
  QX_LOG(kSecureStorageBaseTag, CQXLogSeverity::Error, "Failed to save persistent storage to file: %s",
         m_file->path.GetCString());
  const int32_t status = store.GetStatus();
  SetLastError(status == CQXPersistentStore::Ok ? CQXPersistentStore::Unknown : status, store.GetStatusDetail());
  // The file is what counts: the changes that did not reach it leave the copy too.
  store.GetEntries() = std::move(before);
  ++m_file->generation;
  return false;
}

bool CQXSecureStorageBridgeBase::SaveSecureEntry(const CQXString& fullKey, const std::optional<CQXString>& value) {
  CQXPersistentStore& store = m_file->store;
  // The file is what counts: a change that does not reach it leaves the copy too.
  if (store.SaveChange(m_file->path, fullKey, value)) return true;
  QX_LOG(kSecureStorageBaseTag, CQXLogSeverity::Error, "Failed to save persistent storage to file: %s",
         m_file->path.GetCString());
  // A status of OK from a back end that failed is no reason to give.
  const int32_t status = store.GetStatus();
  SetLastError(status == CQXPersistentStore::Ok ? CQXPersistentStore::Unknown : status, store.GetStatusDetail());
  return false;
}

void CQXSecureStorageBridgeBase::SetEncryptionKey(const CQXString& key) {
  m_keyBuffer.fill(0);
  const size_t count = std::min<size_t>(key.GetByteLength(), m_keyBuffer.size());
  std::memcpy(m_keyBuffer.data(), key.GetCString(), count);
  // The salt and info name what the key is for, so the same key text used elsewhere gives another
  // key there.
  static const CQXString SALT("lumo_qorvex SecureStorage.json");
  static const CQXString INFO("value key, AES-256-GCM, format v2");
  const std::vector<uint8_t> derived = CQXHash::HKDFSHA256(key, SALT, INFO, m_valueKey.size());
  m_valueKey.fill(0);
  m_hasValueKey = derived.size() == m_valueKey.size();
  if (m_hasValueKey) {
    std::copy(derived.begin(), derived.end(), m_valueKey.begin());
  } else {
    QX_LOG(kSecureStorageBaseTag, CQXLogSeverity::Error, "No value key could be derived for the store %s",
           m_storeName.GetCString());
  }
}
