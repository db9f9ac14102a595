/*
 * Keeps a key-value store whose values are encrypted before they reach the base class, which does
 * the file access. Add seals a value and Remove passes an empty optional; both go through
 * WriteChange, which also moves values of an earlier format into the sealed one. Read fetches the
 * stored text and lets Unseal choose the decryption. Two entries belong to the store itself, the
 * earlier format's vector and the record that only sealed values remain, and they are hidden from
 * callers. That record decides whether an unsealed value is still accepted.
 */
#include "filestorage/QxSecureStorageBridgeDefault.h"

#include <algorithm>
#include <memory>

#include "filestorage/QxSecureValueFormat.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxBase64.h"
#include "storage/QxPersistentStore.h"

namespace {

constexpr const char* kSecureStorageDefaultTag = "CQXSecureStorageBridgeDefault";
constexpr size_t kAesBlockSizeBytes = 16;

#define QX_SECURE_STORAGE_ERROR(...) QX_LOG(kSecureStorageDefaultTag, CQXLogSeverity::Error, __VA_ARGS__)

// Its entry says the store holds sealed values only; what it holds is never read.
const CQXString& SealedStoreKey() {
  static const CQXString KEY("Qx_Reserved_Sealed");
  return KEY;
}
const CQXString& SealedStoreRecord() {
  static const CQXString RECORD("v2");
  return RECORD;
}

}  // namespace

std::unique_ptr<CQXSecureStorageBridge> QxCreateSecureStorageBridge(const CQXString& storeName) {
  return std::make_unique<CQXSecureStorageBridgeDefault>(storeName);
}

CQXSecureStorageBridgeDefault::CQXSecureStorageBridgeDefault(const CQXString& storeName)
    : CQXSecureStorageBridgeBase(storeName) {}

CQXSecureStorageBridgeDefault::~CQXSecureStorageBridgeDefault() = default;

// Returns true when the key is refused, with the last error set, so Add and Remove must stop
// there. Read does not use it: a reserved key is simply absent to a reader.
bool CQXSecureStorageBridgeDefault::RefuseReservedKey(const CQXString& key) {
  if (key != GetReservedKey() && key != SealedStoreKey()) return false;
  SetLastError(CQXPersistentStore::BadParameters,
               CQXString("the key \"" + key.GetStdString() + "\" is reserved by the store"));
  return true;
}

// Goes to the base Read because this class's own Read hides the reserved key. An empty result
// means that no vector, or an empty one, is stored.
std::vector<uint8_t> CQXSecureStorageBridgeDefault::EarlierVector() {
  CQXString stored;
  if (CQXSecureStorageBridgeBase::Read(GetReservedKey(), stored) != ReadResult::Found || stored.IsEmpty()) return {};
  std::vector<uint8_t> iv = QxBase64Decode(stored.GetCString(), stored.GetByteLength());
  if (iv.size() < kAesBlockSizeBytes) {
    QX_LOG(kSecureStorageDefaultTag, CQXLogSeverity::Warning,
           "IV size (%zu) is less than AES_BLOCK_SIZE_BYTES (%u); padding it with 0s.", iv.size(),
           static_cast<unsigned>(kAesBlockSizeBytes));
    // Only short vectors change: 12 decoded bytes get 4 zeros, while 16 or more stay as they are.
    // Text that decodes to nothing becomes 16 zeros, so it still counts as a vector.
    iv.resize(kAesBlockSizeBytes, 0);
  }
  return iv;
}

bool CQXSecureStorageBridgeDefault::IsSealedStore() {
  CQXString stored;
  return CQXSecureStorageBridgeBase::Read(SealedStoreKey(), stored) == ReadResult::Found;
}

// The value's own form is tested before the store's record, so a sealed value opens even while
// others are still in the earlier format. FullKey(key) must match what was passed at sealing.
bool CQXSecureStorageBridgeDefault::Unseal(const CQXString& key, const CQXString& stored, std::string& value,
                                           std::string& error) {
  if (QxIsSealedValue(stored)) return QxOpenSealedValue(GetValueKey(), FullKey(key), stored, value, error);
  // Nobody but whoever wrote the file put it there: the store's own were rewritten sealed.
  if (IsSealedStore()) {
    error = "it is of the earlier format, which the store no longer holds";
    return false;
  }
  return QxDecryptEarlierValue(GetKeyBuffer(), EarlierVector(), stored, value, error);
}

CQXSecureStorageBridge::ReadResult CQXSecureStorageBridgeDefault::Read(const CQXString& key, CQXString& value) {
  // The vector and the record are the store's, not values.
  if (key == GetReservedKey() || key == SealedStoreKey()) return ReadResult::Absent;
  CQXString stored;
  const ReadResult found = CQXSecureStorageBridgeBase::Read(key, stored);
  // An empty text is what the first release stored when encryption failed: never a value.
  if (found != ReadResult::Found || stored.IsEmpty()) return found == ReadResult::Failed ? found : ReadResult::Absent;
  // Decryption goes into a local, so the caller's value is assigned only on success.
  std::string text;
  std::string error;
  if (!Unseal(key, stored, text, error)) {
    QX_SECURE_STORAGE_ERROR("Failed to decrypt the entry '%s'; it is kept: %s", key.GetCString(), error.c_str());
    SetLastError(CQXPersistentStore::Corrupt,
                 CQXString("the stored value of \"" + key.GetStdString() + "\" cannot be read: " + error));
    return ReadResult::Failed;
  }
  value = CQXString(std::move(text));
  return ReadResult::Found;
}

// Collects the changes that bring the store to the sealed format, without writing them; an empty
// optional means removal. Of three earlier values with one unreadable, two are returned resealed,
// and neither the vector's removal nor the record is added, so Unseal still tries the earlier
// format for the third.
std::map<CQXString, std::optional<CQXString>> CQXSecureStorageBridgeDefault::EarlierValueRewrites() {
  std::map<CQXString, std::optional<CQXString>> rewrites;
  // Nothing can be resealed without a value key. The remembered generation spares a full scan on
  // each write while the file and the key are unchanged.
  if (!HasValueKey() || m_rewritesLookedAt == GetFileGeneration()) return rewrites;
  m_rewritesLookedAt = GetFileGeneration();
  if (IsSealedStore()) {
    if (!EarlierVector().empty()) {
      QX_SECURE_STORAGE_ERROR(
          "The store %s holds sealed values only; the vector of the earlier format found in it " "is not used",
          GetStoreName().GetCString());
    }
    return rewrites;
  }
  bool vectorStored = false;
  size_t unreadable = 0;
  for (const CQXString& key : CQXSecureStorageBridgeBase::GetKeys()) {
    if (key == GetReservedKey()) {
      vectorStored = true;
      continue;
    }
    CQXString stored;
    // Skipped entries do not count as unreadable, so empty or already sealed ones do not hold back
    // the record.
    if (CQXSecureStorageBridgeBase::Read(key, stored) != ReadResult::Found || stored.IsEmpty() ||
        QxIsSealedValue(stored)) {
      continue;
    }
    std::string text;
    std::string error;
    CQXString sealed;
    if (QxDecryptEarlierValue(GetKeyBuffer(), EarlierVector(), stored, text, error) &&
        QxSealSecureValue(GetValueKey(), FullKey(key), CQXString(std::move(text)), sealed, error)) {
      rewrites[key] = sealed;
    } else {
      ++unreadable;
    }
  }
  if (unreadable > 0) {
    // They may read under another key; until then the vector stays with them.
    QX_LOG(kSecureStorageDefaultTag, CQXLogSeverity::Warning,
           "The store %s keeps %zu values of the earlier format that do not decrypt under its key as they are",
           GetStoreName().GetCString(), unreadable);
  } else {
    if (vectorStored) rewrites[GetReservedKey()] = std::nullopt;
    // A store with no entries gets here too, so its first write also adds the record.
    rewrites[SealedStoreKey()] = SealedStoreRecord();
  }
  return rewrites;
}

// An empty optional removes the key, otherwise the sealed text is stored.
bool CQXSecureStorageBridgeDefault::WriteChange(const CQXString& key, const std::optional<CQXString>& sealed) {
  if (!Open()) {
    QX_SECURE_STORAGE_ERROR("Not writing the entry '%s': persistent storage file %s cannot be read and is kept",
                            key.GetCString(), GetFilePath().GetCString());
    return false;
  }
  std::map<CQXString, std::optional<CQXString>> changes = EarlierValueRewrites();
  if (changes.empty())
    return sealed ? CQXSecureStorageBridgeBase::Add(key, *sealed) : CQXSecureStorageBridgeBase::Remove(key);
  // Set after the rewrites so that the caller's change wins. With earlier values a and b, adding b
  // yields a resealed, b with its new value, the vector removed if stored, and the record.
  changes[key] = sealed;
  QX_LOG(kSecureStorageDefaultTag, CQXLogSeverity::Info, "Rewriting the store %s in the sealed format",
         GetStoreName().GetCString());
  return ApplyChanges(changes);
}

bool CQXSecureStorageBridgeDefault::Add(const CQXString& key, const CQXString& value) {
  if (RefuseReservedKey(key)) {
    QX_SECURE_STORAGE_ERROR("Not writing the entry '%s': the key is reserved by the store", key.GetCString());
    return false;
  }
  CQXString sealed;
  // This text is reported only when HasValueKey() is false, as sealing is then not tried.
  std::string error = "the store has no value key";
  if (!HasValueKey() || !QxSealSecureValue(GetValueKey(), FullKey(key), value, sealed, error)) {
    QX_SECURE_STORAGE_ERROR("Failed to encrypt the value of '%s': %s", key.GetCString(), error.c_str());
    SetLastError(CQXPersistentStore::Unknown, CQXString(error));
    return false;
  }
  return WriteChange(key, sealed);
}

bool CQXSecureStorageBridgeDefault::Remove(const CQXString& key) {
  if (RefuseReservedKey(key)) {
    QX_SECURE_STORAGE_ERROR("Not removing the entry '%s': the key is reserved by the store", key.GetCString());
    return false;
  }
  return WriteChange(key, std::nullopt);
}

// Drops the store's own entries, so callers see only keys they may read, write or remove.
std::vector<CQXString> CQXSecureStorageBridgeDefault::GetKeys() {
  std::vector<CQXString> keys = CQXSecureStorageBridgeBase::GetKeys();
  keys.erase(std::remove_if(keys.begin(), keys.end(),
                            [](const CQXString& key) { return key == GetReservedKey() || key == SealedStoreKey(); }),
             keys.end());
  return keys;
}

bool CQXSecureStorageBridgeDefault::Clear() {
  // A file that cannot be read is set aside: the fresh one is recorded with the next write.
  if (!Open()) return CQXSecureStorageBridgeBase::Clear();
  std::map<CQXString, std::optional<CQXString>> changes;
  // The base key list includes the vector, so it is removed along with the values.
  for (const CQXString& key : CQXSecureStorageBridgeBase::GetKeys()) changes.emplace(key, std::nullopt);
  // Assigned after the loop, because an existing record was just marked for removal there. The
  // emptied store thus accepts sealed values only.
  changes[SealedStoreKey()] = SealedStoreRecord();
  return ApplyChanges(changes);
}

// A new key leaves the file generation as it was, so without the reset the next write would skip
// the scan.
void CQXSecureStorageBridgeDefault::SetEncryptionKey(const CQXString& key) {
  CQXSecureStorageBridgeBase::SetEncryptionKey(key);
  // Values the old key could not decrypt may decrypt under this one.
  m_rewritesLookedAt.reset();
}
