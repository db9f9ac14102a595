/*
 * Seals a value into text, opens that text again and decrypts the older CBC form, with OpenSSL
 * doing the cryptography. Sealing and opening mirror each other around one byte layout (vector,
 * cipher text, tag), so a change to one side has to be made in the other. Each of the three
 * operations makes its own cipher context, reports failure as false with a reason in error, and
 * writes its result only after its last library step succeeded, so a failed call leaves the
 * caller's output as it was.
 */
#include "filestorage/QxSecureValueFormat.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "foundation/string/QxBase64.h"

namespace {

constexpr size_t kSealedIvBytes = 12;
constexpr size_t kSealedTagBytes = 16;
constexpr size_t kCbcBlockBytes = 16;

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// The first error OpenSSL queued for this failure; the rest of the queue is dropped, so the next
// failure reports its own.
std::string TakeOpenSSLError(const char* what) {
  // The queue is the calling thread's own. It gives zero when the failed step queued nothing, and
  // then what alone is the reason.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return what;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

std::string Base64Text(const std::string& bytes) {
  const std::vector<char> text = QxBase64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return std::string(text.begin(), text.end());
}

// The bytes of base64 text written as QxBase64Encode writes it, and nothing else: a character
// changed in the file is refused even where it would decode to the same bytes.
bool DecodeExactly(const char* text, size_t count, std::string& bytes) {
  // The decoded bytes are encoded again and compared with the text. "QQ==" and "QR==" differ only
  // in bits a lenient decoder drops, so both can give the byte "A"; encoding that gives "QQ==",
  // and "QR==" is refused.
  const std::vector<uint8_t> decoded = QxBase64Decode(text, count);
  bytes.assign(decoded.begin(), decoded.end());
  return Base64Text(bytes) == std::string(text, count);
}

}  // namespace

const std::string& QxSealedValuePrefix() {
  static const std::string PREFIX = "v2:";
  return PREFIX;
}

bool QxIsSealedValue(const CQXString& stored) { return stored.GetStdString().starts_with(QxSealedValuePrefix()); }

bool QxSealSecureValue(const CQXSecureValueKey& key, const CQXString& fullKey, const CQXString& value,
                       CQXString& sealed, std::string& error) {
  // OpenSSL takes lengths as int, so a length that does not survive the cast is refused:
  // 4294967301 would become 5, and only five bytes would be encrypted.
  const int length = static_cast<int>(value.GetByteLength());
  if (static_cast<size_t>(length) != value.GetByteLength()) {
    error = "the value is too large to encrypt";
    return false;
  }
  // One buffer holds all three parts: a 5-byte value takes 12 + 5 + 16 = 33 bytes, which is 44
  // base64 characters after the prefix.
  std::string bytes(kSealedIvBytes + value.GetByteLength() + kSealedTagBytes, '\0');
  auto* iv = reinterpret_cast<uint8_t*>(bytes.data());
  uint8_t* cipher = iv + kSealedIvBytes;
  if (RAND_bytes(iv, static_cast<int>(kSealedIvBytes)) != 1) {
    error = TakeOpenSSLError("no random initialization vector could be made");
    return false;
  }
  CipherContext context(EVP_CIPHER_CTX_new());
  int updated = 0;
  int finished = 0;
  // The order is the library's: key and vector, then the full key with a null output, which
  // authenticates it without encrypting it, then the value. The tag exists only after the final
  // step. The second update overwrites the count of the first, so updated ends as the cipher
  // text's length and the tag lands right behind it.
  const bool done =
      context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), iv) == 1 &&
      EVP_EncryptUpdate(context.get(), nullptr, &updated, reinterpret_cast<const uint8_t*>(fullKey.GetCString()),
                        static_cast<int>(fullKey.GetByteLength())) == 1 &&
      EVP_EncryptUpdate(context.get(), cipher, &updated, reinterpret_cast<const uint8_t*>(value.GetCString()),
                        length) == 1 &&
      EVP_EncryptFinal_ex(context.get(), cipher + updated, &finished) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kSealedTagBytes),
                          cipher + updated + finished) == 1;
  if (!done) {
    error = TakeOpenSSLError("the value could not be encrypted");
    return false;
  }
  sealed = CQXString(QxSealedValuePrefix() + Base64Text(bytes));
  return true;
}

bool QxOpenSealedValue(const CQXSecureValueKey& key, const CQXString& fullKey, const CQXString& sealed,
                       std::string& value, std::string& error) {
  const std::string& prefix = QxSealedValuePrefix();
  std::string bytes;
  // The prefix test comes first because the length subtraction after it relies on the prefix being
  // there. Exactly 28 bytes pass: that is the seal of an empty value.
  if (!QxIsSealedValue(sealed) ||
      !DecodeExactly(sealed.GetCString() + prefix.size(), sealed.GetByteLength() - prefix.size(), bytes) ||
      bytes.size() < kSealedIvBytes + kSealedTagBytes) {
    error = "it is not a sealed value";
    return false;
  }
  const auto* iv = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* cipher = iv + kSealedIvBytes;
  const size_t cipherBytes = bytes.size() - kSealedIvBytes - kSealedTagBytes;
  // The tag is given to the library as writable memory; it only reads it.
  std::string tag = bytes.substr(kSealedIvBytes + cipherBytes);
  std::string plain(cipherBytes, '\0');
  CipherContext context(EVP_CIPHER_CTX_new());
  int updated = 0;
  int finished = 0;
  // The tag has to be set before the final step, which compares it. Until then plain holds
  // unauthenticated bytes and must not reach the caller.
  const bool ready =
      context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), iv) == 1 &&
      EVP_DecryptUpdate(context.get(), nullptr, &updated, reinterpret_cast<const uint8_t*>(fullKey.GetCString()),
                        static_cast<int>(fullKey.GetByteLength())) == 1 &&
      EVP_DecryptUpdate(context.get(), reinterpret_cast<uint8_t*>(plain.data()), &updated, cipher,
                        static_cast<int>(cipherBytes)) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kSealedTagBytes), tag.data()) == 1;
  if (!ready) {
    error = TakeOpenSSLError("the value could not be decrypted");
    return false;
  }
  if (EVP_DecryptFinal_ex(context.get(), reinterpret_cast<uint8_t*>(plain.data()) + updated, &finished) != 1) {
    ERR_clear_error();
    error = "it fails its authentication (it was changed, or written under another key)";
    return false;
  }
  plain.resize(static_cast<size_t>(updated) + static_cast<size_t>(finished));
  value = std::move(plain);
  return true;
}

bool QxDecryptEarlierValue(const CQXSecureValueKey& key, const std::vector<uint8_t>& iv, const CQXString& stored,
                           std::string& value, std::string& error) {
  // The library reads 16 bytes through a bare pointer, so a shorter vector would be read past its
  // end.
  if (iv.size() < kCbcBlockBytes) {
    error = "the store keeps no initialization vector for it";
    return false;
  }
  const std::vector<uint8_t> cipher = QxBase64Decode(stored.GetCString(), stored.GetByteLength());
  // The extra block is the room OpenSSL asks for when decrypting with padding. A 20-byte value has
  // 32 cipher bytes: the update writes 16 and holds the last block back, the final step writes 4,
  // and the resize cuts the 48 bytes to 20.
  std::string plain(cipher.size() + kCbcBlockBytes, '\0');
  auto* out = reinterpret_cast<uint8_t*>(plain.data());
  CipherContext context(EVP_CIPHER_CTX_new());
  int updated = 0;
  int finished = 0;
  const bool ready =
      context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) == 1 &&
      EVP_DecryptUpdate(context.get(), out, &updated, cipher.data(), static_cast<int>(cipher.size())) == 1;
  if (!ready) {
    error = TakeOpenSSLError("Failed to obtain decrypted output");
    return false;
  }
  // Wrong padding fails here, as does cipher text that is empty or not a whole number of blocks.
  if (EVP_DecryptFinal_ex(context.get(), out + updated, &finished) != 1) {
    error = TakeOpenSSLError("Failed to finalize the decryption");
    return false;
  }
  plain.resize(static_cast<size_t>(updated) + static_cast<size_t>(finished));
  value = std::move(plain);
  return true;
}
