/*
 * Hashes a string's bytes with the chosen OpenSSL digest and spells the result in hexadecimal; if
 * OpenSSL reports failure, the result is an empty string.
 */
#include "foundation/QxHash.h"

#include <openssl/evp.h>

namespace {

CQXString DigestText(const CQXString& text, const EVP_MD* algorithm) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.GetCString(), text.GetByteLength(), digest, &size, algorithm, nullptr) != 1) {
    return CQXString();
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex(size * 2, '0');
  // The high half of each byte comes first: 0x3A becomes '3' and then 'a'.
  for (unsigned int i = 0; i < size; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  return CQXString(hex);
}

}  // namespace

CQXString CQXHash::MD5(const CQXString& text) { return DigestText(text, EVP_md5()); }

CQXString CQXHash::SHA1(const CQXString& text) { return DigestText(text, EVP_sha1()); }

CQXString CQXHash::SHA256(const CQXString& text) { return DigestText(text, EVP_sha256()); }
