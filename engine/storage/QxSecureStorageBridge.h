#pragma once
// Small text values kept encrypted on disk, in named stores.
//
// Every store of the program keeps its entries in the one file "SecureStorage.json" of the
// application's data path (a persistent-store file), each under the store's name, "/" and the
// caller's key, so stores of different names never see each other's entries. GetBridge makes one
// store per name on first use and keeps it until the program ends; the port's store
// (QxCreateSecureStorageBridge) encrypts each value under the store's key and an initialisation
// vector kept in the file under the reserved key "Qx_Reserved_Key".
//
// Every operation reads the whole file and every change rewrites it (atomically, through the
// persistent store). A file that exists but does not load is never written over: reads find
// nothing and writes fail. Nothing raises; failures are logged by key, never with a value, and a
// failed Add or Remove answers false with the reason in GetLastError.
//
// Threads: the stores take no lock; callers use them from one thread (the main thread).

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/string/QxString.h"

class CQXPersistentStore;

class CQXSecureStorageBridge {
 public:
  virtual ~CQXSecureStorageBridge() = default;

  // Stores the value under the key, replacing an earlier one; false when nothing was written.
  virtual bool Add(const CQXString& key, const CQXString& value) = 0;
  // The value; empty when the key is absent or its entry cannot be read.
  virtual CQXString Get(const CQXString& key) = 0;
  // True with the value filled when the key is stored and its entry can be read; false otherwise,
  // the value untouched.
  virtual bool TryGet(const CQXString& key, CQXString& value) = 0;
  // Removes the key's entry (an absent key is no error); false when the file could not be written.
  virtual bool Remove(const CQXString& key) = 0;
  // The store's keys in the file's (byte) order, without the reserved key.
  virtual std::vector<CQXString> GetKeys() = 0;
  // The first 32 bytes of the text become the store's key, zero bytes filling the rest.
  virtual void SetEncryptionKey(const CQXString& key) = 0;
  // Why the last failed Add or Remove failed.
  virtual const CQXString& GetLastError() const = 0;
};

class CQXSecureStorageBridgeBase : public CQXSecureStorageBridge {
 public:
  // The store of the name, made on first use and kept until the program ends.
  static CQXSecureStorageBridge* GetBridge(const CQXString& storeName);
  // Deletes every store, so the next GetBridge makes new ones (a test's fresh data path).
  static void DestroyBridges();
  // The key text stores start with: a setting, by default the built-in key text. Stores made
  // before the call keep theirs.
  static void SetDefaultEncryptionKey(const CQXString& key);
  static const CQXString& GetDefaultEncryptionKey();
  // "Qx_Reserved_Key".
  static const CQXString& GetReservedKey();

  explicit CQXSecureStorageBridgeBase(const CQXString& storeName);
  ~CQXSecureStorageBridgeBase() override;

  // The value as it is, without encryption.
  bool Add(const CQXString& key, const CQXString& value) override;
  // Logs a missing key.
  CQXString Get(const CQXString& key) override;
  bool TryGet(const CQXString& key, CQXString& value) override;
  bool Remove(const CQXString& key) override;
  std::vector<CQXString> GetKeys() override;
  void SetEncryptionKey(const CQXString& key) override;
  const CQXString& GetLastError() const override { return m_lastError; }

  const CQXString& GetFilePath() const { return m_filePath; }
  const CQXString& GetStoreName() const { return m_storeName; }

 protected:
  const std::array<uint8_t, 32>& GetKeyBuffer() const { return m_keyBuffer; }
  void SetLastError(const CQXString& error) { m_lastError = error; }
  // The store name, "/" and the key.
  CQXString FullKey(const CQXString& key) const;

 private:
  // Saves the store to the file; a failure is logged and becomes the last error.
  bool SaveSecureFile(CQXPersistentStore& store);

  CQXString m_filePath;
  CQXString m_storeName;
  std::array<uint8_t, 32> m_keyBuffer{};
  CQXString m_lastError;
};

// The port's store of the name (the set-top store encrypts with AES-256-CBC).
std::unique_ptr<CQXSecureStorageBridge> QxCreateSecureStorageBridge(const CQXString& storeName);
