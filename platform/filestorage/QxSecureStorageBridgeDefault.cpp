#include "filestorage/QxSecureStorageBridgeDefault.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxBase64.h"
#include "storage/QxPersistentStore.h"

namespace {

constexpr const char* kSecureStorageDefaultTag = "CQXSecureStorageBridgeDefault";
constexpr size_t kAesBlockSizeBytes = 16;

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// The first error OpenSSL queued for this failure; the rest of the queue is dropped, so the next
// failure reports its own.
std::string TakeOpenSSLError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no error queued";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

#define QX_SECURE_STORAGE_ERROR(...) QX_LOG(kSecureStorageDefaultTag, CQXLogSeverity::Error, __VA_ARGS__)

}  // namespace

std::unique_ptr<CQXSecureStorageBridge> QxCreateSecureStorageBridge(const CQXString& storeName) {
  return std::make_unique<CQXSecureStorageBridgeDefault>(storeName);
}

CQXSecureStorageBridgeDefault::CQXSecureStorageBridgeDefault(const CQXString& storeName)
    : CQXSecureStorageBridgeBase(storeName) {}

CQXSecureStorageBridgeDefault::~CQXSecureStorageBridgeDefault() = default;

bool CQXSecureStorageBridgeDefault::GenerateIV() {
  if (m_ivStored && m_ivGeneration == GetFileGeneration()) return true;
  m_ivStored = false;
  m_ivGeneration = GetFileGeneration();
  QX_LOG(kSecureStorageDefaultTag, CQXLogSeverity::Debug, "GenerateIV - empty IV");
  QX_LOG(kSecureStorageDefaultTag, CQXLogSeverity::Debug, "GenerateIV - attempting to load from persistent store");
  CQXString stored;
  if (CQXSecureStorageBridgeBase::TryGet(GetReservedKey(), stored) && !stored.IsEmpty()) {
    m_iv = QxBase64Decode(stored.GetCString(), stored.GetByteLength());
    if (m_iv.size() < kAesBlockSizeBytes) {
      QX_LOG(kSecureStorageDefaultTag, CQXLogSeverity::Warning,
             "IV size (%zu) is less than AES_BLOCK_SIZE_BYTES (%u); padding it with 0s.", m_iv.size(),
             static_cast<unsigned>(kAesBlockSizeBytes));
      m_iv.resize(kAesBlockSizeBytes, 0);
    }
    m_ivStored = true;
    return true;
  }
  QX_LOG(kSecureStorageDefaultTag, CQXLogSeverity::Debug, "GenerateIV - IV not found in persistent store");
  m_iv.assign(kAesBlockSizeBytes, 0);
  if (RAND_bytes(m_iv.data(), static_cast<int>(m_iv.size())) != 1) {
    QX_SECURE_STORAGE_ERROR("Error generating initialization vector");
    TakeOpenSSLError();
    m_iv.assign(kAesBlockSizeBytes, 0);
    SetLastError(CQXPersistentStore::Unknown, CQXString("no random initialization vector could be made"));
    return false;
  }
  const std::vector<char> text = QxBase64Encode(m_iv.data(), m_iv.size());
  // The vector only counts once the file holds it: values written under a vector that is lost
  // could never be read again.
  m_ivStored = CQXSecureStorageBridgeBase::Add(GetReservedKey(), CQXString(std::string(text.begin(), text.end())));
  return m_ivStored;
}

bool CQXSecureStorageBridgeDefault::Encrypt(const CQXString& text, std::vector<uint8_t>& cipher) const {
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) {
    QX_SECURE_STORAGE_ERROR("Failed to init cipher context");
    return false;
  }
  if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, GetKeyBuffer().data(), m_iv.data()) != 1) {
    QX_SECURE_STORAGE_ERROR("Failed to init encryption");
    TakeOpenSSLError();
    return false;
  }
  const size_t count = text.GetByteLength();
  cipher.assign(count + kAesBlockSizeBytes, 0);
  int updated = 0;
  if (EVP_EncryptUpdate(context.get(), cipher.data(), &updated, reinterpret_cast<const uint8_t*>(text.GetCString()),
                        static_cast<int>(count)) != 1) {
    QX_SECURE_STORAGE_ERROR("Failed to obtain encrypted output");
    TakeOpenSSLError();
    return false;
  }
  int finished = 0;
  if (EVP_EncryptFinal_ex(context.get(), cipher.data() + updated, &finished) != 1) {
    const std::string error = TakeOpenSSLError();
    QX_SECURE_STORAGE_ERROR("Failed to finalize encryption - EVP_EncryptFinal_ex status: %s", error.c_str());
    return false;
  }
  cipher.resize(static_cast<size_t>(updated + finished));
  return true;
}

bool CQXSecureStorageBridgeDefault::Decrypt(const uint8_t* bytes, size_t count, std::string& text) const {
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) {
    QX_SECURE_STORAGE_ERROR("Failed to find init cipher context");
    return false;
  }
  if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, GetKeyBuffer().data(), m_iv.data()) != 1) {
    QX_SECURE_STORAGE_ERROR("Failed to initialize decryption engine");
    TakeOpenSSLError();
    return false;
  }
  std::string plain(count + kAesBlockSizeBytes, '\0');
  auto* out = reinterpret_cast<uint8_t*>(plain.data());
  int updated = 0;
  if (EVP_DecryptUpdate(context.get(), out, &updated, bytes, static_cast<int>(count)) != 1) {
    QX_SECURE_STORAGE_ERROR("Failed to obtain decrypted output");
    TakeOpenSSLError();
    return false;
  }
  int finished = 0;
  if (EVP_DecryptFinal_ex(context.get(), out + updated, &finished) != 1) {
    const std::string error = TakeOpenSSLError();
    QX_SECURE_STORAGE_ERROR("Failed to finalize the decryption: %s", error.c_str());
    return false;
  }
  plain.resize(static_cast<size_t>(updated + finished));
  text = std::move(plain);
  return true;
}

bool CQXSecureStorageBridgeDefault::Add(const CQXString& key, const CQXString& value) {
  if (!GenerateIV()) {
    // GetLastError tells why: the vector could not be made or stored.
    QX_SECURE_STORAGE_ERROR("Not writing the entry '%s': the store's initialization vector is not stored",
                            key.GetCString());
    return false;
  }
  std::vector<uint8_t> cipher;
  if (!Encrypt(value, cipher)) {
    QX_SECURE_STORAGE_ERROR("Failed to encrypt the value of '%s'", key.GetCString());
    SetLastError(CQXPersistentStore::Unknown, CQXString("the value could not be encrypted"));
    return false;
  }
  const std::vector<char> text = QxBase64Encode(cipher.data(), cipher.size());
  return CQXSecureStorageBridgeBase::Add(key, CQXString(std::string(text.begin(), text.end())));
}

CQXString CQXSecureStorageBridgeDefault::Get(const CQXString& key) {
  CQXString value;
  if (!TryGet(key, value)) return CQXString();
  return value;
}

bool CQXSecureStorageBridgeDefault::TryGet(const CQXString& key, CQXString& value) {
  CQXString stored;
  if (!CQXSecureStorageBridgeBase::TryGet(key, stored) || stored.IsEmpty()) return false;
  GenerateIV();
  const std::vector<uint8_t> cipher = QxBase64Decode(stored.GetCString(), stored.GetByteLength());
  std::string text;
  if (!Decrypt(cipher.data(), cipher.size(), text)) {
    QX_SECURE_STORAGE_ERROR("Failed to decrypt the entry '%s'; it is kept and reads as absent.", key.GetCString());
    return false;
  }
  value = CQXString(std::move(text));
  return true;
}

std::vector<CQXString> CQXSecureStorageBridgeDefault::GetKeys() {
  std::vector<CQXString> keys = CQXSecureStorageBridgeBase::GetKeys();
  keys.erase(std::remove(keys.begin(), keys.end(), GetReservedKey()), keys.end());
  return keys;
}
