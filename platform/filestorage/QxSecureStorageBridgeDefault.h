#pragma once
// The set-top secure store: each value's bytes encrypted with AES-256-CBC (PKCS#7 padding) under
// the store's 32-byte key and the store's 16-byte initialisation vector, the cipher text kept as
// base64. At the store's first read or write the vector is loaded from the file's reserved entry of
// the store, or made at random and stored there (unencrypted) when the store has none (again when
// the file was started afresh); a store whose vector is not in the file writes nothing, so every
// entry it writes can be read back after a restart. Making a store touches no file. An entry that
// does not decrypt (another key, damaged data) is kept in the file and reads as absent.
//
// Threads: as CQXSecureStorageBridge.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/QxSecureStorageBridge.h"

class CQXSecureStorageBridgeDefault : public CQXSecureStorageBridgeBase {
 public:
  explicit CQXSecureStorageBridgeDefault(const CQXString& storeName);
  ~CQXSecureStorageBridgeDefault() override;

  bool Add(const CQXString& key, const CQXString& value) override;
  CQXString Get(const CQXString& key) override;
  bool TryGet(const CQXString& key, CQXString& value) override;
  std::vector<CQXString> GetKeys() override;

  // Loads the vector from the file, or makes one and stores it, unless it is stored already.
  // False while the file holds no vector of this store (the vector in memory is then unused for
  // writing).
  bool GenerateIV();
  // The cipher text of every byte of the text; false (logged) on failure.
  bool Encrypt(const CQXString& text, std::vector<uint8_t>& cipher) const;
  // The plain text of count cipher bytes; false (logged) when they do not decrypt.
  bool Decrypt(const uint8_t* bytes, size_t count, std::string& text) const;

  const std::vector<uint8_t>& GetIV() const { return m_iv; }

 private:
  std::vector<uint8_t> m_iv;
  bool m_ivStored = false;
  // The file generation the vector was found or stored in.
  uint32_t m_ivGeneration = 0;
};
