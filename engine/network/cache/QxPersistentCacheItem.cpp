/*
 * Converts a stored HTTP response between its fields and the bytes of an item file, and ties those
 * bytes to a secret key. For writing, the caller fills the fields, stores the result of Digest in
 * checksum and only then calls BuildFile, which refuses an item without a digest. For reading,
 * Read parses the head and leaves the stream at the header text; the caller loads header and body
 * and compares a fresh Digest with checksum. SignedHead feeds both Digest and BuildFile, so the
 * bytes covered are the bytes written.
 */
#include "network/cache/QxPersistentCacheItem.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxFileSystem.h"
#include "foundation/math/QxHash.h"
#include "foundation/math/QxRandom.h"

namespace {

constexpr const char* kPersistentCacheItemTag = "CQXPersistentCache";

// Takes the value's bytes as they lie in memory, so files are in the host's byte order. A short
// read returns false and the value must not be used.
template <typename T>
bool ReadValue(std::istream& stream, T& value) {
  stream.read(reinterpret_cast<char*>(&value), sizeof(value));
  return stream.gcount() == static_cast<std::streamsize>(sizeof(value));
}

// The width written is that of T, so each argument's type must match the field Read loads. Copying
// bytewise matters because the one-byte flag leaves later fields unaligned.
template <typename T>
uint8_t* Put(uint8_t* out, const T& value) {
  std::memcpy(out, &value, sizeof(value));
  return out + sizeof(value);
}

// What the stream still holds after its position; 0 when it cannot tell.
uint64_t RemainingBytes(std::istream& stream) {
  // A failed stream reports -1 here, and a failed seek makes end smaller than here; both give 0,
  // which makes the callers' length checks reject any non-empty field.
  const std::istream::pos_type here = stream.tellg();
  if (here < 0) {
    return 0;
  }
  stream.seekg(0, std::ios::end);
  const std::istream::pos_type end = stream.tellg();
  stream.seekg(here);
  return end < here ? 0 : static_cast<uint64_t>(end - here);
}

}  // namespace

// On false the item may be half filled and must be discarded. True means only that the head is
// well formed and its lengths fit the file; the digest is not checked here.
bool CQXPersistentCacheItem::Read(std::istream& stream, CQXPersistentCacheItem& item) {
  char magic[sizeof(kMagic)];
  stream.read(magic, sizeof(magic));
  if (stream.gcount() != static_cast<std::streamsize>(sizeof(magic))) {
    return false;
  }
  if (std::memcmp(magic, kMagic, sizeof(kMagic)) != 0) {
    // The magic has no terminating NUL, so both are copied with an explicit length before being
    // logged as strings.
    const std::string found(magic, sizeof(magic));
    const std::string expected(kMagic, sizeof(kMagic));
    QX_LOG(kPersistentCacheItemTag, CQXLogSeverity::Error,
           "Cached item has unexpected magic sequence: [%s] instead of [%s]", found.c_str(), expected.c_str());
    return false;
  }
  int32_t version = 0;
  if (!ReadValue(stream, version)) {
    return false;
  }
  // These two known versions are turned down without an error in the log; the index load then
  // deletes such files like other unreadable ones.
  if (version == kUnkeyedVersion || version == kUntimedVersion) {
    return false;
  }
  if (version != kVersion) {
    QX_LOG(kPersistentCacheItemTag, CQXLogSeverity::Error, "Cached item has unexpected version: [%d] instead of [%d]",
           version, kVersion);
    return false;
  }
  char checksum[32];
  stream.read(checksum, sizeof(checksum));
  if (stream.gcount() != static_cast<std::streamsize>(sizeof(checksum))) {
    return false;
  }
  item.checksum = CQXString(checksum, sizeof(checksum));
  uint8_t revalidatable = 0;
  uint32_t urlLength = 0;
  // Order and widths mirror SignedHead. Changing them in one place needs the same change in the
  // other and a new kVersion, or existing files would be read out of step.
  if (!ReadValue(stream, item.statusCode) || !ReadValue(stream, item.lifetime) || !ReadValue(stream, revalidatable) ||
      !ReadValue(stream, item.storedAt) || !ReadValue(stream, item.requestTime) ||
      !ReadValue(stream, item.responseTime) || !ReadValue(stream, urlLength)) {
    return false;
  }
  // The writer writes 0 or 1; the digest covers the flag as it is read back, so any other byte
  // would pass for the 1 it reads as.
  if (revalidatable > 1) {
    return false;
  }
  item.revalidatable = revalidatable != 0;
  // The URL and the three length fields after it must all lie in the file.
  if (urlLength == 0 || uint64_t{urlLength} + 12 > RemainingBytes(stream)) {
    // Widened to 64 bits because a length of 4294967295 plus 12 would wrap to 11 in 32 bits and
    // pass. Checking before the string is allocated keeps a damaged length from claiming
    // gigabytes.
    return false;
  }
  std::string url(urlLength, '\0');
  stream.read(url.data(), urlLength);
  if (stream.gcount() != static_cast<std::streamsize>(urlLength)) {
    return false;
  }
  item.url = CQXString(std::move(url));
  uint32_t variedLength = 0;
  // The 8 bytes are the header and body lengths that follow the block: a block of 16 bytes needs
  // at least 24 left.
  if (!ReadValue(stream, variedLength) || uint64_t{variedLength} + 8 > RemainingBytes(stream) ||
      !ReadVariedBlock(stream, variedLength, item)) {
    return false;
  }
  if (!ReadValue(stream, item.headerLength) || !ReadValue(stream, item.bodyLength)) {
    return false;
  }
  // RetrieveResponse sizes its buffers from these two lengths, so this bound keeps them within the
  // file's size.
  return uint64_t{item.headerLength} + item.bodyLength <= RemainingBytes(stream);
}

// Each text is preceded by its 4-byte length, so no separator needs escaping: "Accept" with "br"
// takes 4 + 6 + 4 + 2 = 16 bytes. An empty list gives an empty block.
std::string CQXPersistentCacheItem::VariedBlock() const {
  std::string block;
  for (const auto& [name, value] : varied) {
    for (const CQXString* text : {&name, &value}) {
      const uint32_t length = text->GetByteLength();
      block.append(reinterpret_cast<const char*>(&length), sizeof(length));
      block.append(text->GetCString(), length);
    }
  }
  return block;
}

bool CQXPersistentCacheItem::ReadVariedBlock(std::istream& stream, uint32_t length, CQXPersistentCacheItem& item) {
  std::string block(length, '\0');
  stream.read(block.data(), length);
  if (stream.gcount() != static_cast<std::streamsize>(length)) {
    return false;
  }
  item.varied.clear();
  for (size_t at = 0; at < block.size();) {
    CQXString texts[2];
    for (CQXString& text : texts) {
      uint32_t size = 0;
      // at never passes block.size(), so the subtraction cannot wrap. A block ending after a name
      // fails here when the value's length is due.
      if (block.size() - at < sizeof(size)) return false;
      std::memcpy(&size, block.data() + at, sizeof(size));
      at += sizeof(size);
      if (block.size() - at < size) return false;
      text = CQXString(block.substr(at, size));
      at += size;
    }
    item.varied.emplace_back(texts[0], texts[1]);
  }
  return true;
}

std::string CQXPersistentCacheItem::SignedHead() const {
  const std::string variedBlock = VariedBlock();
  // The 32 bytes taken off are the digest, which cannot cover itself. kFixedSize has to equal the
  // widths of all fixed fields, or the writes below would leave the buffer.
  std::string head(sizeof(kMagic) + kFixedSize - 32 + url.GetByteLength() + variedBlock.size(), '\0');
  auto* out = reinterpret_cast<uint8_t*>(head.data());
  std::memcpy(out, kMagic, sizeof(kMagic));
  out += sizeof(kMagic);
  out = Put(out, kVersion);
  out = Put(out, statusCode);
  out = Put(out, lifetime);
  out = Put(out, static_cast<uint8_t>(revalidatable ? 1 : 0));
  out = Put(out, storedAt);
  out = Put(out, requestTime);
  out = Put(out, responseTime);
  out = Put(out, url.GetByteLength());
  std::memcpy(out, url.GetCString(), url.GetByteLength());
  out += url.GetByteLength();
  out = Put(out, static_cast<uint32_t>(variedBlock.size()));
  std::memcpy(out, variedBlock.data(), variedBlock.size());
  out += variedBlock.size();
  out = Put(out, headerLength);
  Put(out, bodyLength);
  return head;
}

// Returns the first 16 bytes of the HMAC as 32 lowercase hex digits, or an empty string on
// failure, which BuildFile and RetrieveResponse both reject. body must hold bodyLength bytes.
CQXString CQXPersistentCacheItem::Digest(const std::vector<uint8_t>& key, const CQXString& headerText,
                                         const uint8_t* body) const {
  if (key.empty() || headerText.GetByteLength() != headerLength) {
    return CQXString();
  }
  const std::string head = SignedHead();
  const std::vector<uint8_t> mac = CQXHash::HMACSHA256(
      key, {{head.data(), head.size()}, {headerText.GetCString(), headerLength}, {body, bodyLength}});
  if (mac.size() < 16) {
    return CQXString();
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex(32, '0');
  for (size_t i = 0; i < 16; ++i) {
    // High half first: a byte 0xA7 becomes "a7".
    hex[2 * i] = kDigits[mac[i] >> 4];
    hex[2 * i + 1] = kDigits[mac[i] & 0x0F];
  }
  return CQXString(std::move(hex));
}

std::unique_ptr<uint8_t[]> CQXPersistentCacheItem::BuildFile(const CQXString& headerText, const uint8_t* body,
                                                             uint32_t& size) const {
  const uint64_t total = GetFileSize();
  if (total > std::numeric_limits<uint32_t>::max() || checksum.GetByteLength() != 32 ||
      headerText.GetByteLength() != headerLength) {
    size = 0;
    return nullptr;
  }
  size = static_cast<uint32_t>(total);
  auto image = std::make_unique<uint8_t[]>(size);
  // The head as the digest covers it, with the digest put in after the version.
  const std::string head = SignedHead();
  constexpr size_t kBeforeDigest = sizeof(kMagic) + sizeof(kVersion);
  uint8_t* out = image.get();
  std::memcpy(out, head.data(), kBeforeDigest);
  out += kBeforeDigest;
  std::memcpy(out, checksum.GetCString(), 32);
  out += 32;
  std::memcpy(out, head.data() + kBeforeDigest, head.size() - kBeforeDigest);
  out += head.size() - kBeforeDigest;
  std::memcpy(out, headerText.GetCString(), headerLength);
  out += headerLength;
  // An empty body may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (bodyLength != 0) {
    std::memcpy(out, body, bodyLength);
  }
  return image;
}

// Returns kKeySize bytes, or an empty vector, on which the cache stores and serves nothing.
std::vector<uint8_t> CQXPersistentCacheItem::LoadOrCreateKey(const CQXString& path) {
  std::vector<uint8_t> key(kKeySize);
  // Read as every data-folder file is: a FIFO, a device or a link left at its name is no key, and
  // the start never waits on it.
  std::string existing;
  CQXDataFileStatus status;
  if (QxReadDataFile(path, kKeySize, existing, status) && existing.size() == kKeySize) {
    std::copy(existing.begin(), existing.end(), key.begin());
    return key;
  }
  if (status.kind == CQXDataFileStatus::Refused) {
    QX_LOG(kPersistentCacheItemTag, CQXLogSeverity::Error, "The key of the persistent cache: %s",
           status.reason.c_str());
  }
  // A new key, put in place whole: a reader never sees half of one. Items made under an earlier
  // key no longer pass and are dropped as misses.
  const bool written =
      QxSystemRandomBytes(key.data(), key.size()) && QxWriteFileSafely(path, std::string(key.begin(), key.end())) == 0;
  // A key that was not saved is not used even for this run, since the next start could not verify
  // items made under it.
  if (!written) {
    QX_LOG(kPersistentCacheItemTag, CQXLogSeverity::Error,
           "The key of the persistent cache cannot be kept at [%s]: nothing is cached on disk.", path.GetCString());
    return {};
  }
  return key;
}
