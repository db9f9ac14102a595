/*
 * Computes digests, message authentication codes and derived keys through OpenSSL's EVP interface,
 * and a MurmurHash2 with plain arithmetic. The whole-string digests share one path, a single EVP
 * call followed by conversion to hexadecimal, and the stream version of MD5 joins it at the
 * conversion after feeding its context piece by piece. OpenSSL objects sit in unique_ptrs with
 * their matching free functions, so an early return releases them. A failing OpenSSL call gives an
 * empty string or vector, not a partial result.
 */
#include "foundation/math/QxHash.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstring>
#include <istream>
#include <memory>

namespace {

// The string gets its final size first, two digits per byte, and is filled by index with the high
// half of each byte first: 0x3F becomes "3f".
CQXString HexText(const unsigned char* digest, unsigned int size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex(size * 2, '0');
  for (unsigned int i = 0; i < size; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  return CQXString(hex);
}

// The buffer fits the longest digest OpenSSL produces; size comes back as the length really
// written, so one function serves algorithms of different lengths.
CQXString DigestText(const CQXString& text, const EVP_MD* algorithm) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.GetCString(), text.GetByteLength(), digest, &size, algorithm, nullptr) != 1) {
    return CQXString();
  }
  return HexText(digest, size);
}

}  // namespace

CQXString CQXHash::MD5(const CQXString& text) { return DigestText(text, EVP_md5()); }

CQXString CQXHash::MD5(std::istream& input) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) return CQXString();
  constexpr size_t kPieceSize = 64 * 1024;
  std::unique_ptr<char[]> piece(new char[kPieceSize]);
  // The last, short read puts the stream into a failed state but still delivers bytes, so gcount
  // decides what is hashed and the loop condition is tested only afterwards. 100000 bytes arrive
  // as 65536 and then 34464.
  while (input) {
    input.read(piece.get(), kPieceSize);
    const std::streamsize count = input.gcount();
    if (count > 0 && EVP_DigestUpdate(context.get(), piece.get(), static_cast<size_t>(count)) != 1) {
      return CQXString();
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &size) != 1) return CQXString();
  return HexText(digest, size);
}

CQXString CQXHash::SHA1(const CQXString& text) { return DigestText(text, EVP_sha1()); }

CQXString CQXHash::SHA256(const CQXString& text) { return DigestText(text, EVP_sha256()); }

std::vector<uint8_t> CQXHash::HMACSHA1(const CQXString& key, const CQXString& text) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t size = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, key.GetCString(), key.GetByteLength(),
                reinterpret_cast<const unsigned char*>(text.GetCString()), text.GetByteLength(), mac, sizeof(mac),
                &size) == nullptr) {
    return {};
  }
  return std::vector<uint8_t>(mac, mac + size);
}

std::vector<uint8_t> CQXHash::HMACSHA256(const std::vector<uint8_t>& key, std::initializer_list<Piece> pieces) {
  std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), &EVP_MAC_free);
  if (!mac) return {};
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> context(EVP_MAC_CTX_new(mac.get()), &EVP_MAC_CTX_free);
  char digest[] = "SHA256";
  // The parameter keeps a pointer to digest, so the array must live until the init call; length 0
  // tells OpenSSL to measure the text itself.
  const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                   OSSL_PARAM_construct_end()};
  if (!context || EVP_MAC_init(context.get(), key.data(), key.size(), parameters) != 1) return {};
  for (const Piece& piece : pieces) {
    // An empty piece adds nothing to the message, and skipping it means its data pointer may be
    // null.
    if (piece.length != 0 &&
        EVP_MAC_update(context.get(), static_cast<const unsigned char*>(piece.data), piece.length) != 1) {
      return {};
    }
  }
  std::vector<uint8_t> result(EVP_MAX_MD_SIZE);
  size_t size = 0;
  if (EVP_MAC_final(context.get(), result.data(), &size, result.size()) != 1) return {};
  result.resize(size);
  return result;
}

std::vector<uint8_t> CQXHash::HKDFSHA256(const CQXString& key, const CQXString& salt, const CQXString& info,
                                         size_t length) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), &EVP_KDF_free);
  if (!kdf) return {};
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()), &EVP_KDF_CTX_free);
  if (!context) return {};
  char digest[] = "SHA256";
  // The library takes the key, salt and info as writable pointers; it only reads them.
  auto bytes = [](const CQXString& text) { return const_cast<char*>(text.GetCString()); };
  const OSSL_PARAM parameters[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, bytes(key), key.GetByteLength()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, bytes(salt), salt.GetByteLength()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, bytes(info), info.GetByteLength()),
      OSSL_PARAM_construct_end(),
  };
  std::vector<uint8_t> derived(length);
  // HKDF yields at most 255 blocks of 32 bytes, so a length above 8160 fails here and gives an
  // empty vector, as does 0.
  if (length == 0 || EVP_KDF_derive(context.get(), derived.data(), derived.size(), parameters) != 1) return {};
  return derived;
}

// Words are loaded in the machine's byte order, so the same bytes hash differently on
// little-endian and big-endian hardware.
uint32_t CQXHash::MurmurHash2(const void* data, size_t length, uint32_t seed) {
  constexpr uint32_t kMultiplier = 0x5bd1e995u;
  constexpr int kShift = 24;
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t hash = seed ^ static_cast<uint32_t>(length);
  while (length >= 4) {
    uint32_t word;
    // The bytes may lie at any address; a word load through a cast would not be allowed to.
    std::memcpy(&word, bytes, sizeof(word));
    word *= kMultiplier;
    word ^= word >> kShift;
    word *= kMultiplier;
    hash *= kMultiplier;
    hash ^= word;
    bytes += 4;
    length -= 4;
  }
  // The cases fall through so that one to three leftover bytes are merged before a single
  // multiplication. With 7 bytes, one word is consumed above and the remaining three enter at case
  // 3; with 8, nothing remains and the multiplication is skipped.
  switch (length) {
    case 3:
      hash ^= static_cast<uint32_t>(bytes[2]) << 16;
      [[fallthrough]];
    case 2:
      hash ^= static_cast<uint32_t>(bytes[1]) << 8;
      [[fallthrough]];
    case 1:
      hash ^= bytes[0];
      hash *= kMultiplier;
      break;
    default:
      break;
  }
  // The last bytes have so far touched few bits; these shifts carry high bits down, which matters
  // to tables that index by the low bits.
  hash ^= hash >> 13;
  hash *= kMultiplier;
  hash ^= hash >> 15;
  return hash;
}
