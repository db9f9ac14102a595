#pragma once
// Message digests as lower-case hexadecimal text, HMAC and HKDF over them, and a fast 32-bit hash for
// in-memory keys.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <vector>

#include "foundation/string/QxString.h"

class CQXHash {
 public:
  // The digest of the string's bytes (no terminator): 32, 40 and 64 hexadecimal digits.
  static CQXString MD5(const CQXString& text);
  // The MD5 of everything the stream yields from where it stands, read in pieces so a large file
  // never sits in memory whole; empty when the digest fails.
  static CQXString MD5(std::istream& input);
  static CQXString SHA1(const CQXString& text);
  static CQXString SHA256(const CQXString& text);
  // The raw HMAC-SHA1 (20 bytes) of the text's bytes under the key's bytes; empty on failure.
  static std::vector<uint8_t> HMACSHA1(const CQXString& key, const CQXString& text);
  // The raw HMAC-SHA256 (32 bytes) of the pieces' bytes, one after the other, under the key's
  // bytes; empty on failure.
  struct Piece {
    const void* data;
    size_t length;
  };
  static std::vector<uint8_t> HMACSHA256(const std::vector<uint8_t>& key, std::initializer_list<Piece> pieces);
  // length bytes of HKDF with SHA-256 (RFC 5869) from every byte of the key under the salt and the
  // info: a key of fixed size from a key text of any size. Empty on failure.
  static std::vector<uint8_t> HKDFSHA256(const CQXString& key, const CQXString& salt, const CQXString& info,
                                         size_t length);
  // MurmurHash2, 32-bit, of the bytes as they lie in memory. Not a digest: fit for hash tables
  // and keys that live within one run, never for anything stored or sent.
  static uint32_t MurmurHash2(const void* data, size_t length, uint32_t seed);
};
