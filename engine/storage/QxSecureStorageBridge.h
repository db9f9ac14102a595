#pragma once
// Small text values kept encrypted on disk, in named stores.
//
// Every store of the program keeps its entries in the one file "SecureStorage.json" of the
// application's data path (a persistent-store file), each under the store's name, "/" and the
// caller's key, so stores of different names never see each other's entries. GetBridge makes one
// store per name on first use and keeps it until the program ends; the port's store
// (QxCreateSecureStorageBridge) seals each value with authenticated encryption under a key derived
// from the store's key text, and reads the values of the earlier format (one vector per store,
// kept under the reserved key "Qx_Reserved_Key") only until its next write has rewritten them
// sealed. The device's key text also keys what else the program keeps on the data folder
// (DeriveDeviceKey).
//
// The stores of one file share one copy of it in memory, read at their first operation; each change
// is persisted through the persistent store's journal (CQXPersistentStore::SaveEntry), so it costs
// what the entry costs, not what the file holds. A change that fails to persist is undone in that
// copy, so the copy never holds what the file does not. A file that exists but does not load is
// never written over: Open fails, and with it every read and write, naming the cause, until Clear
// sets the file aside and starts it afresh. Nothing raises; failures are logged by key, never with
// a value, and the failed operation leaves its reason in GetLastStatus and GetLastError.
//
// Threads: the stores take no lock; callers use them from one thread at a time (the storage
// thread, StorageWorker, in the program).

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/string/QxString.h"

class CQXPersistentStore;
struct CQXSecureStorageFile;

class CQXSecureStorageBridge {
 public:
  // What a read found.
  enum class ReadResult {
    Found,
    Absent,
    // The file cannot be read, or the key's entry does not decrypt (changed, or written under
    // another key): GetLastStatus and GetLastError say which.
    Failed,
  };

  virtual ~CQXSecureStorageBridge() = default;

  // Reads the file unless it has been read; false when it exists but cannot be read.
  virtual bool Open() = 0;

  // Stores the value under the key, replacing an earlier one; false when nothing was written.
  virtual bool Add(const CQXString& key, const CQXString& value) = 0;
  // Fills the value when the key is stored and its entry can be read; the value is untouched
  // otherwise.
  virtual ReadResult Read(const CQXString& key, CQXString& value) = 0;
  // Removes the key's entry (an absent key is no error); false when the file could not be written.
  virtual bool Remove(const CQXString& key) = 0;
  // The store's keys in the file's (byte) order, without the reserved key.
  virtual std::vector<CQXString> GetKeys() = 0;
  // Removes every entry of the store. A file that cannot be read is first set aside (renamed
  // beside itself, logged, with every store's entries) and started afresh.
  virtual bool Clear() = 0;
  // The store's key text, every byte of it; the values of the earlier format are read with its
  // first 32 bytes, zero bytes filling the rest.
  virtual void SetEncryptionKey(const CQXString& key) = 0;
  // Why the last failed operation failed: a CQXPersistentStore status and the cause in words.
  virtual int32_t GetLastStatus() const = 0;
  virtual const CQXString& GetLastError() const = 0;

  // Read, found or not: true with the value filled when found.
  bool TryGet(const CQXString& key, CQXString& value) { return Read(key, value) == ReadResult::Found; }
  // The value; empty when the key is absent or its entry cannot be read.
  CQXString Get(const CQXString& key) {
    CQXString value;
    return TryGet(key, value) ? value : CQXString();
  }
};

class CQXSecureStorageBridgeBase : public CQXSecureStorageBridge {
 public:
  // The store of the name, made on first use and kept until the program ends.
  static CQXSecureStorageBridge* GetBridge(const CQXString& storeName);
  // Deletes every store, so the next GetBridge makes new ones that read their file again (a test's
  // fresh data path). Not while a store is in use.
  static void DestroyBridges();
  // The key text stores start with: a setting, by default the built-in key text. Stores made
  // before the call keep theirs.
  static void SetDefaultEncryptionKey(const CQXString& key);
  static const CQXString& GetDefaultEncryptionKey();
  // The key text the stores start with, from the first source given (null: not given): the key
  // file (its bytes, less one line end at the end), the key text, the environment's value of
  // kKeyEnvironmentVariable; the built-in key when none is. False, with the reason in error, when
  // the file cannot be read or holds more than kMaxKeyFileBytes, or the key chosen is empty.
  static bool ChooseEncryptionKey(const char* keyFile, const char* keyText, const char* environment, CQXString& key,
                                  CQXString& error);
  // length bytes for the use the label names, derived from the device's own key text (the one the
  // stores start with, when it is not the built-in key) with HKDF-SHA256, so that neither tells
  // anything of the other or of the stores' value key; empty when no device key is set (the
  // built-in key is no secret) or the derivation fails.
  static std::vector<uint8_t> DeriveDeviceKey(const CQXString& label, size_t length);
  static constexpr const char* kKeyEnvironmentVariable = "QX_SECURE_STORAGE_KEY";
  static constexpr size_t kMaxKeyFileBytes = 4096;
  // "Qx_Reserved_Key".
  static const CQXString& GetReservedKey();

  explicit CQXSecureStorageBridgeBase(const CQXString& storeName);
  ~CQXSecureStorageBridgeBase() override;

  bool Open() override;
  // The value as it is, without encryption.
  bool Add(const CQXString& key, const CQXString& value) override;
  // The stored text as it is. Logs a missing key.
  ReadResult Read(const CQXString& key, CQXString& value) override;
  bool Remove(const CQXString& key) override;
  std::vector<CQXString> GetKeys() override;
  bool Clear() override;
  void SetEncryptionKey(const CQXString& key) override;
  int32_t GetLastStatus() const override { return m_lastStatus; }
  const CQXString& GetLastError() const override { return m_lastError; }

  const CQXString& GetFilePath() const;
  const CQXString& GetStoreName() const { return m_storeName; }

 protected:
  // The key of the values written now: HKDF-SHA256 of the key text; false when it could not be
  // derived (nothing is then sealed).
  bool HasValueKey() const { return m_hasValueKey; }
  const std::array<uint8_t, 32>& GetValueKey() const { return m_valueKey; }
  // The key of the earlier format: the key text's first 32 bytes, zero bytes filling the rest.
  const std::array<uint8_t, 32>& GetKeyBuffer() const { return m_keyBuffer; }
  void SetLastError(int32_t status, const CQXString& error) {
    m_lastStatus = status;
    m_lastError = error;
  }
  // The store name, "/" and the key.
  CQXString FullKey(const CQXString& key) const;
  // Counts the times the copy in memory was read from the file, started afresh or set back after a
  // failed save: what was found in the copy before may have changed.
  uint32_t GetFileGeneration() const;
  // Sets (a value) or removes (none) the entries of the keys together, in one save of the whole
  // file: the file holds all of the changes or none of them.
  bool ApplyChanges(const std::map<CQXString, std::optional<CQXString>>& changes);

 private:
  // Sets (a value) or removes (none) the entry of the full key and persists it; a failure is
  // logged, becomes the last error and leaves the copy in memory as it was.
  bool SaveSecureEntry(const CQXString& fullKey, const std::optional<CQXString>& value);

  std::shared_ptr<CQXSecureStorageFile> m_file;
  CQXString m_storeName;
  std::array<uint8_t, 32> m_keyBuffer{};
  std::array<uint8_t, 32> m_valueKey{};
  bool m_hasValueKey = false;
  int32_t m_lastStatus = 0;
  CQXString m_lastError;
};

// The port's store of the name (the set-top store seals with AES-256-GCM).
std::unique_ptr<CQXSecureStorageBridge> QxCreateSecureStorageBridge(const CQXString& storeName);
