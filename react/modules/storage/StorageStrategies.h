#pragma once
// The layouts of the key/value store, plain over a persistent store file and encrypted over a
// secure store:
// - single-key: every pair in one record ("AsyncStorage", or "SecureAsyncStorage" in a secure
//   store) holding a JSON object (the older layout); a value whose text is a JSON object is kept as
//   a nested object and reads back as compact JSON, any other value is kept as a JSON string;
// - multi-key: one record per key, the value text as it is;
// - multi-key upgrade: the multi-key layout, which takes over the pairs of the older record on its
//   first load and then removes that record. A record of that name whose text is no JSON object is
//   not the older layout's and stays a pair.
// Writes reach the disk before they return: each changed pair is appended to the store's journal
// (CQXPersistentStore::SaveEntry), so a write costs what it changes. A store file that does not
// load is never taken for an empty store: Load raises its cause, and so does every write, until
// Clear sets the file aside (renamed beside the store) and starts it afresh. Failures raise
// std::runtime_error with the status text and the cause: "Local storage is full: No space left on
// device (<file>)"; a write that fails leaves the store as it was, in memory and on disk. A secure
// value that does not read raises StorageValueError naming its key: it is never taken for an
// absent or an empty one.
//
// Threads: one thread at a time, the storage thread in the program (see StorageModuleImplementation).

#include <memory>
#include <vector>

#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "modules/storage/StorageModuleImplementation.h"

class CQXPersistentStore;
class CQXSecureStorageBridge;

namespace qx::react {

// The name of the single-key layout's record: "AsyncStorage" in a store file, "SecureAsyncStorage"
// in a secure store.
const CQXString& GetSingleKeyRecordName();
const CQXString& GetSecureSingleKeyRecordName();

class SingleKeyUnencryptedStorageStrategy : public StorageModuleImplementation::IStorageStrategy {
 public:
  SingleKeyUnencryptedStorageStrategy(std::shared_ptr<CQXPersistentStore> store, const CQXString& path);
  ~SingleKeyUnencryptedStorageStrategy() override;

  // Reads the record once; a file that does not load raises its cause. A record that is not JSON
  // raises the parser's error. The other operations raise qx::dyn::TypeError while the record holds
  // something other than an object.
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
  // Persists the record holding data, which then becomes the strategy's: a failed write leaves both
  // as they were.
  void WriteRecord(qx::dyn::Value data);

  std::shared_ptr<CQXPersistentStore> m_store;
  qx::dyn::Value m_data;
  CQXString m_path;
  bool m_loaded = false;
};

class MultiKeyUnencryptedStorageStrategy : public StorageModuleImplementation::IStorageStrategy {
 public:
  MultiKeyUnencryptedStorageStrategy(std::shared_ptr<CQXPersistentStore> store, const CQXString& path);
  ~MultiKeyUnencryptedStorageStrategy() override;

  // Loads the file once; a missing file is an empty store. A file that does not load raises its
  // cause and is tried again at the next Load.
  void Load() override;
  // In byte order of the keys.
  std::vector<CQXString> GetAllKeys() override;
  void SetValue(const CQXString& key, const CQXString& value) override;
  void RemoveValue(const CQXString& key) override;
  bool GetValue(const CQXString& key, CQXString& value) override;
  // Saves the empty store whole; a file that does not load is set aside first.
  void Clear() override;

 private:
  std::shared_ptr<CQXPersistentStore> m_store;
  CQXString m_path;
  bool m_loaded = false;
};

class MultiKeyUpgradeUnencryptedStorageStrategy : public StorageModuleImplementation::IStorageStrategy {
 public:
  // Over a store of its own of the file at path.
  explicit MultiKeyUpgradeUnencryptedStorageStrategy(const CQXString& path);
  MultiKeyUpgradeUnencryptedStorageStrategy(std::shared_ptr<CQXPersistentStore> store, const CQXString& path);
  ~MultiKeyUpgradeUnencryptedStorageStrategy() override;

  // The first call copies every pair of the older record into records of their own and drops the
  // older record in one save, so the file holds either the older record or every pair; it is not
  // repeated when it fails. Every call loads as the multi-key layout does.
  void Load() override;
  std::vector<CQXString> GetAllKeys() override;
  // Refuses the older record's name, which the next start would take for the older layout.
  void SetValue(const CQXString& key, const CQXString& value) override;
  void RemoveValue(const CQXString& key) override;
  bool GetValue(const CQXString& key, CQXString& value) override;
  void Clear() override;

 private:
  std::shared_ptr<CQXPersistentStore> m_store;
  CQXString m_path;
  std::unique_ptr<MultiKeyUnencryptedStorageStrategy> m_multiKey;
  bool m_upgraded = false;
};

class SingleKeyEncryptedStorageStrategy : public StorageModuleImplementation::IStorageStrategy {
 public:
  // The bridge is not owned (secure stores live until the program ends).
  explicit SingleKeyEncryptedStorageStrategy(CQXSecureStorageBridge* bridge);
  ~SingleKeyEncryptedStorageStrategy() override;

  // Reads the record once; none gives an empty object. A record that is not JSON raises the
  // parser's error; the other operations raise qx::dyn::TypeError while it holds something other
  // than an object.
  void Load() override;
  std::vector<CQXString> GetAllKeys() override;
  void SetValue(const CQXString& key, const CQXString& value) override;
  void RemoveValue(const CQXString& key) override;
  bool GetValue(const CQXString& key, CQXString& value) override;
  // Removes the record itself.
  void Clear() override;

 private:
  qx::dyn::Value& Data();
  // As the plain strategy's; an empty object removes the record.
  void WriteRecord(qx::dyn::Value data);

  CQXSecureStorageBridge* m_bridge;
  qx::dyn::Value m_data;
  bool m_loaded = false;
};

class MultiKeyEncryptedStorageStrategy : public StorageModuleImplementation::IStorageStrategy {
 public:
  explicit MultiKeyEncryptedStorageStrategy(CQXSecureStorageBridge* bridge);
  ~MultiKeyEncryptedStorageStrategy() override;

  // Opens the secure store (its file is read once); raises the cause when the file does not load.
  void Load() override;
  // In the file's (byte) order.
  std::vector<CQXString> GetAllKeys() override;
  void SetValue(const CQXString& key, const CQXString& value) override;
  void RemoveValue(const CQXString& key) override;
  // An entry that does not decrypt or authenticate (changed, or written under another key) raises
  // StorageValueError "Local storage is corrupt: the stored value of "<key>" cannot be read: …";
  // it stays stored.
  bool GetValue(const CQXString& key, CQXString& value) override;
  // Removes the store's entries in one save; a file that does not load is set aside first.
  void Clear() override;

 private:
  CQXSecureStorageBridge* m_bridge;
};

class MultiKeyUpgradeEncryptedStorageStrategy : public StorageModuleImplementation::IStorageStrategy {
 public:
  explicit MultiKeyUpgradeEncryptedStorageStrategy(CQXSecureStorageBridge* bridge);
  ~MultiKeyUpgradeEncryptedStorageStrategy() override;

  // The first call copies every pair of the older record into entries of their own, then removes
  // the older record (a failure on the way leaves it for the next strategy to copy again); it is
  // not repeated by this object.
  void Load() override;
  std::vector<CQXString> GetAllKeys() override;
  void SetValue(const CQXString& key, const CQXString& value) override;
  void RemoveValue(const CQXString& key) override;
  bool GetValue(const CQXString& key, CQXString& value) override;
  void Clear() override;

 private:
  std::unique_ptr<SingleKeyEncryptedStorageStrategy> m_singleKey;
  std::unique_ptr<MultiKeyEncryptedStorageStrategy> m_multiKey;
  bool m_upgraded = false;
};

}  // namespace qx::react
