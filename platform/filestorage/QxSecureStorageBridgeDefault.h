#pragma once
// The set-top secure store: each value sealed on its own (QxSecureValueFormat.h: AES-256-GCM under
// the store's value key, a fresh random vector per value, the entry's full key authenticated with
// it). Values of the earlier format (AES-256-CBC under the store's one vector, "Qx_Reserved_Key")
// are read only while the store is being migrated: the store's first write after its copy of the
// file was read rewrites every one of them that decrypts sealed, in one save of the file with that
// write, and once the store holds none it drops the vector and records so ("Qx_Reserved_Sealed").
// From then on a value of the earlier format is refused like one that does not authenticate, and a
// vector found beside it is not used: neither can be put back by whoever writes the file. A value
// that does not decrypt or authenticate (changed, or written under another key) is kept in the file
// and read as a failure, never as a value. Making a store touches no file.
//
// Threads: as CQXSecureStorageBridge.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "storage/QxSecureStorageBridge.h"

class CQXSecureStorageBridgeDefault : public CQXSecureStorageBridgeBase {
 public:
  explicit CQXSecureStorageBridgeDefault(const CQXString& storeName);
  ~CQXSecureStorageBridgeDefault() override;

  // The reserved keys are refused: they are the store's own.
  bool Add(const CQXString& key, const CQXString& value) override;
  ReadResult Read(const CQXString& key, CQXString& value) override;
  bool Remove(const CQXString& key) override;
  std::vector<CQXString> GetKeys() override;
  // The store stays recorded as holding no value of the earlier format.
  bool Clear() override;
  void SetEncryptionKey(const CQXString& key) override;

 private:
  // Writes the sealed value of the key (none: removes it), with the rewrite of the store's earlier
  // values when it is due.
  bool WriteChange(const CQXString& key, const std::optional<CQXString>& sealed);
  // The rewrites of the store's earlier values (the vector's removal and the record that none is
  // left), once per copy of the file and key; empty when none is due.
  std::map<CQXString, std::optional<CQXString>> EarlierValueRewrites();
  // The plain text of a stored value of either format; false with the reason in error.
  bool Unseal(const CQXString& key, const CQXString& stored, std::string& value, std::string& error);
  // The store's vector for its earlier values, padded to 16 bytes; empty when it has none.
  std::vector<uint8_t> EarlierVector();
  // Whether the store recorded that it holds no value of the earlier format.
  bool IsSealedStore();
  bool RefuseReservedKey(const CQXString& key);

  // The copy of the file (its generation) whose earlier values were looked at under this key.
  std::optional<uint32_t> m_rewritesLookedAt;
};
