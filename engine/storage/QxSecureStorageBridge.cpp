#include "storage/QxSecureStorageBridge.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "appcontext/QxAppContext.h"
#include "appcontext/QxAppPaths.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxDir.h"
#include "storage/QxPersistentStore.h"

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

enum class SecureFileLoad { Loaded, Missing, Unreadable };

// A missing file is an empty store; one that exists but does not load is left alone.
SecureFileLoad LoadSecureFile(CQXPersistentStore& store, const CQXString& path) {
  if (store.Load(path)) return SecureFileLoad::Loaded;
  return store.GetStatus() == CQXPersistentStore::Ok ? SecureFileLoad::Missing : SecureFileLoad::Unreadable;
}

// For reading: true when the file loaded; a missing file reads as empty, and one that does not
// load is logged.
bool LoadSecureFileToRead(CQXPersistentStore& store, const CQXString& path) {
  const SecureFileLoad load = LoadSecureFile(store, path);
  if (load == SecureFileLoad::Unreadable) {
    QX_LOG(kSecureStorageBaseTag, CQXLogSeverity::Error, "Failed to load persistent storage from file: %s",
           path.GetCString());
  }
  return load == SecureFileLoad::Loaded;
}

}  // namespace

CQXSecureStorageBridge* CQXSecureStorageBridgeBase::GetBridge(const CQXString& storeName) {
  SecureStorageBridges& bridges = GetSecureStorageBridges();
  std::unique_ptr<CQXSecureStorageBridge>& bridge = bridges[storeName.GetStdString()];
  if (!bridge) bridge = QxCreateSecureStorageBridge(storeName);
  return bridge.get();
}

void CQXSecureStorageBridgeBase::DestroyBridges() { GetSecureStorageBridges().clear(); }

void CQXSecureStorageBridgeBase::SetDefaultEncryptionKey(const CQXString& key) { DefaultSecureStorageKey() = key; }

const CQXString& CQXSecureStorageBridgeBase::GetDefaultEncryptionKey() { return DefaultSecureStorageKey(); }

const CQXString& CQXSecureStorageBridgeBase::GetReservedKey() {
  static const CQXString KEY("Qx_Reserved_Key");
  return KEY;
}

CQXSecureStorageBridgeBase::CQXSecureStorageBridgeBase(const CQXString& storeName)
    : m_filePath(SecureStorageFilePath()), m_storeName(storeName) {
  SetEncryptionKey(GetDefaultEncryptionKey());
}

CQXSecureStorageBridgeBase::~CQXSecureStorageBridgeBase() = default;

CQXString CQXSecureStorageBridgeBase::FullKey(const CQXString& key) const {
  return CQXString(m_storeName.GetStdString() + "/" + key.GetStdString());
}

bool CQXSecureStorageBridgeBase::Add(const CQXString& key, const CQXString& value) {
  CQXPersistentStore store;
  if (LoadSecureFile(store, m_filePath) == SecureFileLoad::Unreadable) {
    QX_LOG(kSecureStorageBaseTag, CQXLogSeverity::Error,
           "Not writing the entry '%s': persistent storage file %s cannot be read and is kept", key.GetCString(),
           m_filePath.GetCString());
    SetLastError(CQXString("Secure storage file cannot be read"));
    return false;
  }
  store.Add(FullKey(key), value);
  return SaveSecureFile(store);
}

CQXString CQXSecureStorageBridgeBase::Get(const CQXString& key) {
  CQXString value;
  if (!TryGet(key, value)) return CQXString();
  return value;
}

bool CQXSecureStorageBridgeBase::TryGet(const CQXString& key, CQXString& value) {
  CQXPersistentStore store;
  if (!LoadSecureFileToRead(store, m_filePath)) return false;
  const CQXPersistentStore::Entries& entries = store.GetEntries();
  const auto entry = entries.find(FullKey(key));
  if (entry == entries.end()) {
    QX_LOG(kSecureStorageBaseTag, CQXLogSeverity::Debug, "Failed to find value in persistent storage");
    return false;
  }
  value = entry->second;
  return true;
}

bool CQXSecureStorageBridgeBase::Remove(const CQXString& key) {
  CQXPersistentStore store;
  switch (LoadSecureFile(store, m_filePath)) {
    case SecureFileLoad::Missing:
      return true;
    case SecureFileLoad::Unreadable:
      QX_LOG(kSecureStorageBaseTag, CQXLogSeverity::Error, "Failed to open persistent store from file %s",
             m_filePath.GetCString());
      SetLastError(CQXString("Secure storage file cannot be read"));
      return false;
    case SecureFileLoad::Loaded:
      break;
  }
  const CQXString fullKey = FullKey(key);
  if (store.GetEntries().count(fullKey) == 0) return true;
  store.Remove(fullKey);
  return SaveSecureFile(store);
}

std::vector<CQXString> CQXSecureStorageBridgeBase::GetKeys() {
  std::vector<CQXString> keys;
  CQXPersistentStore store;
  if (!LoadSecureFileToRead(store, m_filePath)) return keys;
  // Only the store's own prefix goes: the rest of the key is the caller's, "/" and all.
  const std::string prefix = m_storeName.GetStdString() + "/";
  for (const auto& [fullKey, value] : store.GetEntries()) {
    const std::string& text = fullKey.GetStdString();
    if (text.compare(0, prefix.size(), prefix) == 0) {
      keys.emplace_back(text.substr(prefix.size()));
    }
  }
  return keys;
}

bool CQXSecureStorageBridgeBase::SaveSecureFile(CQXPersistentStore& store) {
  if (store.Save(m_filePath)) return true;
  QX_LOG(kSecureStorageBaseTag, CQXLogSeverity::Error, "Failed to save persistent storage to file: %s",
         m_filePath.GetCString());
  SetLastError(CQXString("Secure storage file cannot be written"));
  return false;
}

void CQXSecureStorageBridgeBase::SetEncryptionKey(const CQXString& key) {
  m_keyBuffer.fill(0);
  const size_t count = std::min<size_t>(key.GetByteLength(), m_keyBuffer.size());
  std::memcpy(m_keyBuffer.data(), key.GetCString(), count);
}
