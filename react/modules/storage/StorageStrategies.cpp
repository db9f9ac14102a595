#include "modules/storage/StorageStrategies.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "dynamic/QxDynJson.h"
#include "foundation/diagnostics/QxLog.h"
#include "props/FollyDynamicUtilities.h"
#include "storage/QxPersistentStore.h"

namespace qx::react {

namespace {

// The status text; an unknown code reads as the unknown error.
const char* StoreStatusText(int32_t status) {
  const char* text = StorageStatusToString(static_cast<uint32_t>(status));
  return text != nullptr ? text : StorageStatusToString(CQXPersistentStore::Unknown);
}

enum class StoreLoad { Loaded, FailedAndLogged };

// Statuses 1 and 4 are logged and left to the caller; status 0 after a failed load means there was
// no file (the store is empty); the others raise.
StoreLoad LoadStoreFile(CQXPersistentStore& store, const CQXString& path, const char* tag) {
  if (store.Load(path)) return StoreLoad::Loaded;
  const int32_t status = store.GetStatus();
  if (status == CQXPersistentStore::Corrupt || status == CQXPersistentStore::Unknown) {
    QxLog("", "", 0, tag, CQXLogSeverity::Error, "Error loading persistent store: %s.", StoreStatusText(status));
    return StoreLoad::FailedAndLogged;
  }
  if (status == CQXPersistentStore::Ok) return StoreLoad::Loaded;
  throw std::runtime_error(StoreStatusText(status));
}

void SaveStoreFile(CQXPersistentStore& store, const CQXString& path) {
  if (store.Save(path)) return;
  // A back end that fails to write may leave the status at OK, which is no reason to give.
  const int32_t status = store.GetStatus();
  throw std::runtime_error(StoreStatusText(status == CQXPersistentStore::Ok ? CQXPersistentStore::Unknown : status));
}

const CQXString* FindStoreEntry(const CQXPersistentStore& store, const CQXString& key) {
  const CQXPersistentStore::Entries& entries = store.GetEntries();
  const auto entry = entries.find(key);
  return entry != entries.end() ? &entry->second : nullptr;
}

}  // namespace

const CQXString& GetSingleKeyRecordName() {
  static const CQXString NAME("AsyncStorage");
  return NAME;
}

SingleKeyUnencryptedStorageStrategy::SingleKeyUnencryptedStorageStrategy(std::shared_ptr<CQXPersistentStore> store,
                                                                         const CQXString& path)
    : m_store(std::move(store)), m_path(path) {}

SingleKeyUnencryptedStorageStrategy::~SingleKeyUnencryptedStorageStrategy() = default;

void SingleKeyUnencryptedStorageStrategy::Load() {
  if (m_loaded) return;
  qx::dyn::Value data = qx::dyn::Value::makeObject();
  if (LoadStoreFile(*m_store, m_path, "SingleKeyUnencryptedStorageStrategy") == StoreLoad::Loaded) {
    if (const CQXString* record = FindStoreEntry(*m_store, GetSingleKeyRecordName())) {
      data = qx::dyn::parseJson(record->GetStdString());
    }
  }
  m_data = std::move(data);
  m_loaded = true;
}

qx::dyn::Value& SingleKeyUnencryptedStorageStrategy::Data() {
  if (!m_data.isObject()) throw qx::dyn::TypeError("object", m_data.type());
  return m_data;
}

std::vector<CQXString> SingleKeyUnencryptedStorageStrategy::GetAllKeys() {
  std::vector<CQXString> keys;
  for (const qx::dyn::Member& member : Data().members()) {
    if (!member.key().isString()) throw qx::dyn::TypeError("string", member.key().type());
    keys.emplace_back(std::string(member.key().getString()));
  }
  return keys;
}

void SingleKeyUnencryptedStorageStrategy::SetValue(const CQXString& key, const CQXString& value) {
  Data().insert(key.GetStdString(), ParseJsonObjectOrString(value.GetStdString()));
  WriteRecord();
}

void SingleKeyUnencryptedStorageStrategy::RemoveValue(const CQXString& key) {
  Data().erase(key.GetStdString());
  WriteRecord();
}

bool SingleKeyUnencryptedStorageStrategy::GetValue(const CQXString& key, CQXString& value) {
  const qx::dyn::Value* member = Data().find(key.GetStdString());
  if (member == nullptr) return false;
  value = CQXString(StorageStringFromDynamic(*member));
  return true;
}

void SingleKeyUnencryptedStorageStrategy::Clear() {
  m_data = qx::dyn::Value::makeObject();
  m_store->Remove(GetSingleKeyRecordName());
  SaveStoreFile(*m_store, m_path);
}

void SingleKeyUnencryptedStorageStrategy::WriteRecord() {
  m_store->Add(GetSingleKeyRecordName(), CQXString(qx::dyn::toJson(m_data)));
  SaveStoreFile(*m_store, m_path);
}

MultiKeyUnencryptedStorageStrategy::MultiKeyUnencryptedStorageStrategy(std::shared_ptr<CQXPersistentStore> store,
                                                                       const CQXString& path)
    : m_store(std::move(store)), m_path(path) {}

MultiKeyUnencryptedStorageStrategy::~MultiKeyUnencryptedStorageStrategy() = default;

void MultiKeyUnencryptedStorageStrategy::Load() {
  if (m_loaded) return;
  m_loaded = LoadStoreFile(*m_store, m_path, "MultiKeyUnencryptedStorageStrategy") == StoreLoad::Loaded;
}

std::vector<CQXString> MultiKeyUnencryptedStorageStrategy::GetAllKeys() { return m_store->GetAllKeys(); }

void MultiKeyUnencryptedStorageStrategy::SetValue(const CQXString& key, const CQXString& value) {
  m_store->Add(key, value);
  SaveStoreFile(*m_store, m_path);
}

void MultiKeyUnencryptedStorageStrategy::RemoveValue(const CQXString& key) {
  m_store->Remove(key);
  SaveStoreFile(*m_store, m_path);
}

bool MultiKeyUnencryptedStorageStrategy::GetValue(const CQXString& key, CQXString& value) {
  const CQXString* stored = FindStoreEntry(*m_store, key);
  if (stored == nullptr) return false;
  value = *stored;
  return true;
}

void MultiKeyUnencryptedStorageStrategy::Clear() {
  for (const CQXString& key : m_store->GetAllKeys()) m_store->Remove(key);
  SaveStoreFile(*m_store, m_path);
}

MultiKeyUpgradeUnencryptedStorageStrategy::MultiKeyUpgradeUnencryptedStorageStrategy(const CQXString& path)
    : MultiKeyUpgradeUnencryptedStorageStrategy(std::make_shared<CQXPersistentStore>(), path) {}

MultiKeyUpgradeUnencryptedStorageStrategy::MultiKeyUpgradeUnencryptedStorageStrategy(
    std::shared_ptr<CQXPersistentStore> store, const CQXString& path)
    : m_singleKey(std::make_unique<SingleKeyUnencryptedStorageStrategy>(store, path)),
      m_multiKey(std::make_unique<MultiKeyUnencryptedStorageStrategy>(std::move(store), path)) {}

MultiKeyUpgradeUnencryptedStorageStrategy::~MultiKeyUpgradeUnencryptedStorageStrategy() = default;

void MultiKeyUpgradeUnencryptedStorageStrategy::Load() {
  m_multiKey->Load();
  if (m_upgraded) return;
  m_singleKey->Load();
  m_upgraded = true;
  for (const CQXString& key : m_singleKey->GetAllKeys()) {
    CQXString value;
    if (m_singleKey->GetValue(key, value)) m_multiKey->SetValue(key, value);
  }
  // Both layouts share the store, so every save keeps the copied pairs: the file never holds
  // neither the older record nor its pairs.
  m_singleKey->Clear();
  m_singleKey.reset();
  m_multiKey->RemoveValue(GetSingleKeyRecordName());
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

}  // namespace qx::react
