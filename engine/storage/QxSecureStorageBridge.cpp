#include "storage/QxSecureStorageBridge.h"

#include <algorithm>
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

CQXString& DefaultSecureStorageKey() {
  static CQXString key("Zq_Standard_Sealing_Words");
  return key;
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
           "Not writing the entry '%s': persistent storage file %s cannot be read and is kept", key.GetCString(),
           m_file->path.GetCString());
    return false;
  }
  const CQXString fullKey = FullKey(key);
  m_file->store.Add(fullKey, value);
  return SaveSecureEntry(fullKey);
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
  m_file->store.Remove(fullKey);
  return SaveSecureEntry(fullKey);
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
  m_file->loaded = false;
  return false;
}

bool CQXSecureStorageBridgeBase::SaveSecureEntry(const CQXString& fullKey) {
  CQXPersistentStore& store = m_file->store;
  if (store.SaveEntry(m_file->path, fullKey)) return true;
  QX_LOG(kSecureStorageBaseTag, CQXLogSeverity::Error, "Failed to save persistent storage to file: %s",
         m_file->path.GetCString());
  // A status of OK from a back end that failed is no reason to give.
  const int32_t status = store.GetStatus();
  SetLastError(status == CQXPersistentStore::Ok ? CQXPersistentStore::Unknown : status, store.GetStatusDetail());
  // The file is what counts: the change that did not reach it leaves the copy too.
  m_file->loaded = false;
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
  if (derived.size() == m_valueKey.size()) {
    std::copy(derived.begin(), derived.end(), m_valueKey.begin());
  } else {
    QX_LOG(kSecureStorageBaseTag, CQXLogSeverity::Error, "No value key could be derived for the store %s",
           m_storeName.GetCString());
  }
}
