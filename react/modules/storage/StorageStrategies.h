#pragma once
// The plain (unencrypted) layouts of the key/value store over a persistent store file:
// - single-key: every pair in one record "AsyncStorage" holding a JSON object (the older layout);
//   a value whose text is a JSON object is kept as a nested object and reads back as compact JSON,
//   any other value is kept as a JSON string;
// - multi-key: one store record per key, the value text as it is;
// - multi-key upgrade: the multi-key layout, which takes over the pairs of the older record on its
//   first load and then removes that record.
// Writes save the file at once. A failed save raises std::runtime_error with the store's status
// text; the change stays in memory.
//
// Threads: the main thread (see StorageModuleImplementation).

#include <memory>
#include <vector>

#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "modules/storage/StorageModuleImplementation.h"

class CQXPersistentStore;

namespace qx::react {

// The name of the single-key layout's record.
const CQXString& GetSingleKeyRecordName();

class SingleKeyUnencryptedStorageStrategy : public StorageModuleImplementation::IStorageStrategy {
 public:
  SingleKeyUnencryptedStorageStrategy(std::shared_ptr<CQXPersistentStore> store, const CQXString& path);
  ~SingleKeyUnencryptedStorageStrategy() override;

  // Reads the record once; a file that fails to load as corrupt (logged) gives an empty object. A
  // record that is not JSON raises the parser's error. The other operations raise
  // qx::dyn::TypeError while the record holds something other than an object.
  void Load() override;
  // In the record's member order.
  std::vector<CQXString> GetAllKeys() override;
  void SetValue(const CQXString& key, const CQXString& value) override;
  void RemoveValue(const CQXString& key) override;
  bool GetValue(const CQXString& key, CQXString& value) override;
  // Removes the record itself.
  void Clear() override;

 private:
  qx::dyn::Value& Data();
  void WriteRecord();

  std::shared_ptr<CQXPersistentStore> m_store;
  qx::dyn::Value m_data;
  CQXString m_path;
  bool m_loaded = false;
};

class MultiKeyUnencryptedStorageStrategy : public StorageModuleImplementation::IStorageStrategy {
 public:
  MultiKeyUnencryptedStorageStrategy(std::shared_ptr<CQXPersistentStore> store, const CQXString& path);
  ~MultiKeyUnencryptedStorageStrategy() override;

  // Loads the file once; a missing file is an empty store. A file that fails to load as corrupt
  // is logged and tried again at the next Load; other failures raise.
  void Load() override;
  // In byte order of the keys.
  std::vector<CQXString> GetAllKeys() override;
  void SetValue(const CQXString& key, const CQXString& value) override;
  void RemoveValue(const CQXString& key) override;
  bool GetValue(const CQXString& key, CQXString& value) override;
  // Saves once, after removing every key.
  void Clear() override;

 private:
  std::shared_ptr<CQXPersistentStore> m_store;
  CQXString m_path;
  bool m_loaded = false;
};

class MultiKeyUpgradeUnencryptedStorageStrategy : public StorageModuleImplementation::IStorageStrategy {
 public:
  // Both layouts over one store of the file at path.
  explicit MultiKeyUpgradeUnencryptedStorageStrategy(const CQXString& path);
  MultiKeyUpgradeUnencryptedStorageStrategy(std::shared_ptr<CQXPersistentStore> store, const CQXString& path);
  ~MultiKeyUpgradeUnencryptedStorageStrategy() override;

  // The first call copies every pair of the older record into records of their own, removes the
  // older record and drops the single-key layout; it is not repeated when a step fails. Later
  // calls load as the multi-key layout does.
  void Load() override;
  std::vector<CQXString> GetAllKeys() override;
  // Refuses the older record's name, which the next start would take for the older layout.
  void SetValue(const CQXString& key, const CQXString& value) override;
  void RemoveValue(const CQXString& key) override;
  bool GetValue(const CQXString& key, CQXString& value) override;
  void Clear() override;

 private:
  std::unique_ptr<SingleKeyUnencryptedStorageStrategy> m_singleKey;
  std::unique_ptr<MultiKeyUnencryptedStorageStrategy> m_multiKey;
  bool m_upgraded = false;
};

}  // namespace qx::react
