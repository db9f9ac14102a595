#pragma once
// The item file of the on-disk HTTP cache: one file per response, named by the lower-case
// hexadecimal MD5 of its URL. Integers are in host byte order, with no padding:
//
//   magic "Qx\x01C" (4) | version 9 (int32) | digest (32 hex digits) |
//   status code (int32) | lifetime (int64 s) | revalidatable (uint8: 0 or 1) | stored at (int32 s) |
//   request time (int64 s) | response time (int64 s) |
//   URL length U (uint32, > 0) | URL (U) | varied length V (uint32) | varied (V) |
//   header length H (uint32) | body length B (uint32) | header (H) | body (B)
//
// The lifetime is what remained of the answer's freshness when it was stored (0 for one that must
// be validated). The two times are those of the exchange that brought the answer, from which its
// age is told. The varied block holds the request's values of the fields the answer's Vary names,
// each as name length (uint32), name, value length (uint32), value.
//
// The digest is the first half of the HMAC-SHA256, under the cache's key, of every byte of the
// file but the digest itself: a file that someone else put into the folder, or an item moved to
// another URL's name, is not taken for a cached answer. The key is the cache's
// (QxPersistentCache.h): derived from the device key, else a file outside the cache folder
// (LoadOrCreateKey). Items of version 7 carried a plain MD5 of header and body, which anyone can
// compute; they are dropped as misses.
//
// Files are read from a disk that anything may have written: every length is checked against
// the bytes the file still holds before it is used.

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/string/QxString.h"

class CQXPersistentCacheItem {
 public:
  static constexpr int32_t kVersion = 9;
  // The versions before the keyed digest (7) and before the exchange times and varied fields (8):
  // dropped without a word, as every cache item is after an update.
  static constexpr int32_t kUnkeyedVersion = 7;
  static constexpr int32_t kUntimedVersion = 8;
  static constexpr size_t kKeySize = 32;
  static constexpr char kMagic[4] = {'Q', 'x', '\x01', 'C'};
  // The fixed fields after the magic.
  static constexpr uint32_t kFixedSize = 85;

  virtual ~CQXPersistentCacheItem() = default;

  // Reads the head of an item file into item; false (magic and version mismatches logged) when it
  // is not a valid item. On success the stream stands at the first header byte.
  static bool Read(std::istream& stream, CQXPersistentCacheItem& item);

  // The whole file image of the item with that header and body; size receives its length. Null
  // when the image would not fit in 32 bits.
  std::unique_ptr<uint8_t[]> BuildFile(const CQXString& headerText, const uint8_t* body, uint32_t& size) const;

  // The digest text of the item with that header and body under the key; empty when the key is
  // empty or the digest fails.
  CQXString Digest(const std::vector<uint8_t>& key, const CQXString& headerText, const uint8_t* body) const;

  // The key at path: read when the file holds one, else made from the system's random source and
  // written there (owner-only). Empty, with an error logged, when neither works.
  static std::vector<uint8_t> LoadOrCreateKey(const CQXString& path);

  // The length of the item's file.
  uint64_t GetFileSize() const {
    return uint64_t{sizeof(kMagic)} + kFixedSize + url.GetByteLength() + VariedBlock().size() + headerLength +
           bodyLength;
  }
  // Bytes counted against the cache's budget: one less than the file's size.
  uint64_t GetSize() const { return GetFileSize() - 1; }

  CQXString checksum;
  int64_t lifetime = 0;
  bool revalidatable = false;
  int32_t storedAt = 0;
  uint32_t headerLength = 0;
  uint32_t bodyLength = 0;
  int32_t statusCode = 0;
  int64_t requestTime = 0;
  int64_t responseTime = 0;
  CQXString url;
  std::vector<std::pair<CQXString, CQXString>> varied;

 private:
  // The varied block as the file holds it.
  std::string VariedBlock() const;
  static bool ReadVariedBlock(std::istream& stream, uint32_t length, CQXPersistentCacheItem& item);
  // The fixed fields and the URL as the file holds them, without the digest.
  std::string SignedHead() const;
};
