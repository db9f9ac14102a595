#include "modules/storage/StorageStrategies.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "dynamic/QxDynJson.h"
#include "foundation/diagnostics/QxLog.h"
#include "props/FollyDynamicUtilities.h"
#include "storage/QxPersistentStore.h"
#include "storage/QxSecureStorageBridge.h"

namespace qx::react {

namespace {

// The status text; an unknown code reads as the unknown error.
const char* StoreStatusText(int32_t status) {
  const char* text = StorageStatusToString(static_cast<uint32_t>(status));
  return text != nullptr ? text : StorageStatusToString(CQXPersistentStore::Unknown);
}

// What JavaScript is told: the status text and, when known, the cause ("Local storage is full: No
// space left on device (/data/AsyncStorage.txt.journal)"). A status of OK after a failure is no
// reason to give.
std::runtime_error StoreError(int32_t status, const CQXString& detail) {
  std::string text = StoreStatusText(status == CQXPersistentStore::Ok ? CQXPersistentStore::Unknown : status);
  if (!detail.IsEmpty()) text += ": " + detail.GetStdString();
  return std::runtime_error(text);
}

// The store's error for its file at path. When the folder that should hold the file is no folder,
// that is the cause: the store can only name a file it could not make there.
std::runtime_error StoreError(const CQXPersistentStore& store, const CQXString& path) {
  const std::filesystem::path folder = std::filesystem::path(path.GetStdString()).parent_path();
  std::error_code error;
  if (!folder.empty() && std::filesystem::exists(folder, error) && !std::filesystem::is_directory(folder, error)) {
    return StoreError(store.GetStatus(), CQXString("the store's folder " + folder.string() + " is not a folder"));
  }
  return StoreError(store.GetStatus(), store.GetStatusDetail());
}

// A missing file is an empty store; one that does not load raises its cause, so that a damaged
// store is never taken for an empty one.
void LoadStoreFile(CQXPersistentStore& store, const CQXString& path) {
  if (store.Load(path) || store.GetStatus() == CQXPersistentStore::Ok) return;
  throw StoreError(store, path);
}

void SaveStoreFile(CQXPersistentStore& store, const CQXString& path) {
  if (!store.Save(path)) throw StoreError(store, path);
}

// Sets (a value) or removes (none) the key's entry and persists it; a change that fails is undone,
// so that what is read is what the file holds.
void SaveStoreChange(CQXPersistentStore& store, const CQXString& path, const CQXString& key,
                     const std::optional<CQXString>& value) {
  if (!store.SaveChange(path, key, value)) throw StoreError(store, path);
}

// Empties the store and its file. A file that cannot be read is set aside by the store (renamed
// beside itself, logged) rather than written over. When neither happens the store keeps what it
// held, as its file does.
void ClearStoreFile(CQXPersistentStore& store, const CQXString& path) {
  CQXPersistentStore::Entries before = store.GetEntries();
  store.Clear();
  if (store.Save(path)) return;
  const int32_t status = store.GetStatus();
  if ((status == CQXPersistentStore::Corrupt || status == CQXPersistentStore::Denied) && store.ClearFile(path)) return;
  store.GetEntries() = std::move(before);
  throw StoreError(store, path);
}

const CQXString* FindStoreEntry(const CQXPersistentStore& store, const CQXString& key) {
  const CQXPersistentStore::Entries& entries = store.GetEntries();
  const auto entry = entries.find(key);
  return entry != entries.end() ? &entry->second : nullptr;
}

// The single-key layouts' object of pairs.
qx::dyn::Value& RecordObject(qx::dyn::Value& data) {
  if (!data.isObject()) throw qx::dyn::TypeError("object", data.type());
  return data;
}

std::vector<CQXString> RecordKeys(qx::dyn::Value& data) {
  std::vector<CQXString> keys;
  for (const qx::dyn::Member& member : RecordObject(data).members()) {
    if (!member.key().isString()) throw qx::dyn::TypeError("string", member.key().type());
    keys.emplace_back(std::string(member.key().getString()));
  }
  return keys;
}

bool GetRecordValue(qx::dyn::Value& data, const CQXString& key, CQXString& value) {
  const qx::dyn::Value* member = RecordObject(data).find(key.GetStdString());
  if (member == nullptr) return false;
  value = CQXString(StorageStringFromDynamic(*member));
  return true;
}

// The older layout's record is a JSON object; a pair of that name holding anything else is a pair.
bool IsSingleKeyRecord(const CQXString& text) {
  try {
    return qx::dyn::parseJson(text.GetStdString()).isObject();
  } catch (const std::exception&) {
    return false;
  }
}

[[noreturn]] void ThrowSecureStoreError(const CQXSecureStorageBridge& bridge) {
  throw StoreError(bridge.GetLastStatus(), bridge.GetLastError());
}

}  // namespace

const CQXString& GetSingleKeyRecordName() {
  static const CQXString NAME("AsyncStorage");
  return NAME;
}

const CQXString& GetSecureSingleKeyRecordName() {
  static const CQXString NAME("SecureAsyncStorage");
  return NAME;
}

SingleKeyUnencryptedStorageStrategy::SingleKeyUnencryptedStorageStrategy(std::shared_ptr<CQXPersistentStore> store,
                                                                         const CQXString& path)
    : m_store(std::move(store)), m_path(path) {}

SingleKeyUnencryptedStorageStrategy::~SingleKeyUnencryptedStorageStrategy() = default;

void SingleKeyUnencryptedStorageStrategy::Load() {
  if (m_loaded) return;
  qx::dyn::Value data = qx::dyn::Value::makeObject();
  LoadStoreFile(*m_store, m_path);
  if (const CQXString* record = FindStoreEntry(*m_store, GetSingleKeyRecordName())) {
    data = qx::dyn::parseJson(record->GetStdString());
  }
  m_data = std::move(data);
  m_loaded = true;
}

qx::dyn::Value& SingleKeyUnencryptedStorageStrategy::Data() { return RecordObject(m_data); }

std::vector<CQXString> SingleKeyUnencryptedStorageStrategy::GetAllKeys() { return RecordKeys(m_data); }

void SingleKeyUnencryptedStorageStrategy::SetValue(const CQXString& key, const CQXString& value) {
  qx::dyn::Value data = Data();
  data.insert(key.GetStdString(), ParseJsonObjectOrString(value.GetStdString()));
  WriteRecord(std::move(data));
}

void SingleKeyUnencryptedStorageStrategy::RemoveValue(const CQXString& key) {
  qx::dyn::Value data = Data();
  data.erase(key.GetStdString());
  WriteRecord(std::move(data));
}

bool SingleKeyUnencryptedStorageStrategy::GetValue(const CQXString& key, CQXString& value) {
  return GetRecordValue(m_data, key, value);
}

void SingleKeyUnencryptedStorageStrategy::Clear() {
  SaveStoreChange(*m_store, m_path, GetSingleKeyRecordName(), std::nullopt);
  m_data = qx::dyn::Value::makeObject();
}

void SingleKeyUnencryptedStorageStrategy::WriteRecord(qx::dyn::Value data) {
  SaveStoreChange(*m_store, m_path, GetSingleKeyRecordName(), CQXString(qx::dyn::toJson(data)));
  m_data = std::move(data);
}

MultiKeyUnencryptedStorageStrategy::MultiKeyUnencryptedStorageStrategy(std::shared_ptr<CQXPersistentStore> store,
                                                                       const CQXString& path)
    : m_store(std::move(store)), m_path(path) {}

MultiKeyUnencryptedStorageStrategy::~MultiKeyUnencryptedStorageStrategy() = default;

void MultiKeyUnencryptedStorageStrategy::Load() {
  if (m_loaded) return;
  LoadStoreFile(*m_store, m_path);
  m_loaded = true;
}

std::vector<CQXString> MultiKeyUnencryptedStorageStrategy::GetAllKeys() { return m_store->GetAllKeys(); }

void MultiKeyUnencryptedStorageStrategy::SetValue(const CQXString& key, const CQXString& value) {
  SaveStoreChange(*m_store, m_path, key, value);
}

void MultiKeyUnencryptedStorageStrategy::RemoveValue(const CQXString& key) {
  SaveStoreChange(*m_store, m_path, key, std::nullopt);
}

bool MultiKeyUnencryptedStorageStrategy::GetValue(const CQXString& key, CQXString& value) {
  const CQXString* stored = FindStoreEntry(*m_store, key);
  if (stored == nullptr) return false;
  value = *stored;
  return true;
}

void MultiKeyUnencryptedStorageStrategy::Clear() {
  ClearStoreFile(*m_store, m_path);
  m_loaded = true;
}

MultiKeyUpgradeUnencryptedStorageStrategy::MultiKeyUpgradeUnencryptedStorageStrategy(const CQXString& path)
    : MultiKeyUpgradeUnencryptedStorageStrategy(std::make_shared<CQXPersistentStore>(), path) {}

MultiKeyUpgradeUnencryptedStorageStrategy::MultiKeyUpgradeUnencryptedStorageStrategy(
    std::shared_ptr<CQXPersistentStore> store, const CQXString& path)
    : m_store(store), m_path(path), m_multiKey(std::make_unique<MultiKeyUnencryptedStorageStrategy>(store, path)) {}

MultiKeyUpgradeUnencryptedStorageStrategy::~MultiKeyUpgradeUnencryptedStorageStrategy() = default;

void MultiKeyUpgradeUnencryptedStorageStrategy::Load() {
  m_multiKey->Load();
  if (m_upgraded) return;
  m_upgraded = true;
  CQXString record;
  if (!m_multiKey->GetValue(GetSingleKeyRecordName(), record) || !IsSingleKeyRecord(record)) return;
  // The pairs join the records in memory and the older record leaves in the same save: the file
  // never holds part of the copy without the older record, nor neither.
  const qx::dyn::Value pairs = qx::dyn::parseJson(record.GetStdString());
  for (const qx::dyn::Member& member : pairs.members()) {
    m_store->Add(CQXString(std::string(member.key().getString())), CQXString(StorageStringFromDynamic(member.value())));
  }
  m_store->Remove(GetSingleKeyRecordName());
  SaveStoreFile(*m_store, m_path);
}

std::vector<CQXString> MultiKeyUpgradeUnencryptedStorageStrategy::GetAllKeys() { return m_multiKey->GetAllKeys(); }

void MultiKeyUpgradeUnencryptedStorageStrategy::SetValue(const CQXString& key, const CQXString& value) {
  if (key == GetSingleKeyRecordName()) {
    throw std::runtime_error("The key \"" + key.GetStdString() + "\" is reserved by the store");
  }
  m_multiKey->SetValue(key, value);
}

void MultiKeyUpgradeUnencryptedStorageStrategy::RemoveValue(const CQXString& key) { m_multiKey->RemoveValue(key); }

bool MultiKeyUpgradeUnencryptedStorageStrategy::GetValue(const CQXString& key, CQXString& value) {
  return m_multiKey->GetValue(key, value);
}

void MultiKeyUpgradeUnencryptedStorageStrategy::Clear() { m_multiKey->Clear(); }

SingleKeyEncryptedStorageStrategy::SingleKeyEncryptedStorageStrategy(CQXSecureStorageBridge* bridge)
    : m_bridge(bridge) {}

SingleKeyEncryptedStorageStrategy::~SingleKeyEncryptedStorageStrategy() = default;

void SingleKeyEncryptedStorageStrategy::Load() {
  if (m_loaded) return;
  if (!m_bridge->Open()) ThrowSecureStoreError(*m_bridge);
  CQXString record;
  if (m_bridge->Read(GetSecureSingleKeyRecordName(), record) == CQXSecureStorageBridge::ReadResult::Failed) {
    ThrowSecureStoreError(*m_bridge);
  }
  m_data = record.IsEmpty() ? qx::dyn::Value::makeObject() : qx::dyn::parseJson(record.GetStdString());
  m_loaded = true;
}

qx::dyn::Value& SingleKeyEncryptedStorageStrategy::Data() { return RecordObject(m_data); }

std::vector<CQXString> SingleKeyEncryptedStorageStrategy::GetAllKeys() { return RecordKeys(m_data); }

void SingleKeyEncryptedStorageStrategy::SetValue(const CQXString& key, const CQXString& value) {
  qx::dyn::Value data = Data();
  data.insert(key.GetStdString(), ParseJsonObjectOrString(value.GetStdString()));
  WriteRecord(std::move(data));
}

void SingleKeyEncryptedStorageStrategy::RemoveValue(const CQXString& key) {
  qx::dyn::Value data = Data();
  data.erase(key.GetStdString());
  WriteRecord(std::move(data));
}

bool SingleKeyEncryptedStorageStrategy::GetValue(const CQXString& key, CQXString& value) {
  return GetRecordValue(m_data, key, value);
}

void SingleKeyEncryptedStorageStrategy::Clear() {
  if (!m_bridge->Remove(GetSecureSingleKeyRecordName())) ThrowSecureStoreError(*m_bridge);
  m_data = qx::dyn::Value::makeObject();
}

void SingleKeyEncryptedStorageStrategy::WriteRecord(qx::dyn::Value data) {
  const bool written = !data.isNull() && !data.empty()
                           ? m_bridge->Add(GetSecureSingleKeyRecordName(), CQXString(qx::dyn::toJson(data)))
                           : m_bridge->Remove(GetSecureSingleKeyRecordName());
  if (!written) ThrowSecureStoreError(*m_bridge);
  m_data = std::move(data);
}

MultiKeyEncryptedStorageStrategy::MultiKeyEncryptedStorageStrategy(CQXSecureStorageBridge* bridge) : m_bridge(bridge) {}

MultiKeyEncryptedStorageStrategy::~MultiKeyEncryptedStorageStrategy() = default;

void MultiKeyEncryptedStorageStrategy::Load() {
  if (!m_bridge->Open()) ThrowSecureStoreError(*m_bridge);
}

std::vector<CQXString> MultiKeyEncryptedStorageStrategy::GetAllKeys() { return m_bridge->GetKeys(); }

void MultiKeyEncryptedStorageStrategy::SetValue(const CQXString& key, const CQXString& value) {
  if (!m_bridge->Add(key, value)) ThrowSecureStoreError(*m_bridge);
}

void MultiKeyEncryptedStorageStrategy::RemoveValue(const CQXString& key) {
  if (!m_bridge->Remove(key)) ThrowSecureStoreError(*m_bridge);
}

bool MultiKeyEncryptedStorageStrategy::GetValue(const CQXString& key, CQXString& value) {
  // The file first: once it is open, a read fails only for the key's own entry.
  if (!m_bridge->Open()) ThrowSecureStoreError(*m_bridge);
  // A value that does not read is an error to the caller, never an absent or wrong value.
  const CQXSecureStorageBridge::ReadResult found = m_bridge->Read(key, value);
  if (found == CQXSecureStorageBridge::ReadResult::Failed) {
    throw StorageValueError(StoreError(m_bridge->GetLastStatus(), m_bridge->GetLastError()).what());
  }
  return found == CQXSecureStorageBridge::ReadResult::Found;
}

void MultiKeyEncryptedStorageStrategy::Clear() {
  if (!m_bridge->Clear()) ThrowSecureStoreError(*m_bridge);
}

MultiKeyUpgradeEncryptedStorageStrategy::MultiKeyUpgradeEncryptedStorageStrategy(CQXSecureStorageBridge* bridge)
    : m_singleKey(std::make_unique<SingleKeyEncryptedStorageStrategy>(bridge)),
      m_multiKey(std::make_unique<MultiKeyEncryptedStorageStrategy>(bridge)) {}

MultiKeyUpgradeEncryptedStorageStrategy::~MultiKeyUpgradeEncryptedStorageStrategy() {
  m_multiKey.reset();
  m_singleKey.reset();
}

void MultiKeyUpgradeEncryptedStorageStrategy::Load() {
  if (m_upgraded) return;
  m_multiKey->Load();
  m_upgraded = true;
  const std::unique_ptr<SingleKeyEncryptedStorageStrategy> singleKey = std::move(m_singleKey);
  CQXString record;
  if (!m_multiKey->GetValue(GetSecureSingleKeyRecordName(), record) || !IsSingleKeyRecord(record)) return;
  singleKey->Load();
  for (const CQXString& key : singleKey->GetAllKeys()) {
    CQXString value;
    if (singleKey->GetValue(key, value)) m_multiKey->SetValue(key, value);
  }
  // Every pair has its own entry now, so dropping the older record loses nothing.
  singleKey->Clear();
}

std::vector<CQXString> MultiKeyUpgradeEncryptedStorageStrategy::GetAllKeys() { return m_multiKey->GetAllKeys(); }

void MultiKeyUpgradeEncryptedStorageStrategy::SetValue(const CQXString& key, const CQXString& value) {
  m_multiKey->SetValue(key, value);
}

void MultiKeyUpgradeEncryptedStorageStrategy::RemoveValue(const CQXString& key) { m_multiKey->RemoveValue(key); }

bool MultiKeyUpgradeEncryptedStorageStrategy::GetValue(const CQXString& key, CQXString& value) {
  return m_multiKey->GetValue(key, value);
}

void MultiKeyUpgradeEncryptedStorageStrategy::Clear() { m_multiKey->Clear(); }

}  // namespace qx::react
