/*
 * Reads thumbnail archives: a 64-byte header, an index of time and offset pairs, and the images
 * the offsets point at. CQXBif holds the whole file in memory; both loads fill the byte buffer and
 * leave the index to Parse, and lookups by time or image number use that index. A failed load
 * resets it. The asset decoder loads a new reader for each request and passes it to the asset on
 * success. Nothing here locks, so a load must not overlap lookups on the same reader.
 */
#include "asset/decoders/QxBif.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxFileSystem.h"

QX_RTTI_REGISTER(CQXAssetDecoderBif);

namespace {

constexpr const char* kBifTag = "CQXBif";
constexpr uint8_t kMagic[8] = {0x89, 0x42, 0x49, 0x46, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kHeaderSize = 64;
constexpr uint32_t kDefaultInterval = 1000;
constexpr uint32_t kEndTime = 0xFFFFFFFF;

uint32_t ReadBif32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

struct CQXBif::Priv {
  // N + 1 entries while loaded (the last is the end entry), empty otherwise.
  std::vector<uint32_t> offsets;
  // Milliseconds, the stored time multiplied by the interval; parallel to offsets, end entry
  // included.
  std::vector<uint64_t> times;
  // Images in the index, one less than its entries; 0 while nothing is loaded.
  uint32_t count = 0;
  uint32_t interval = kDefaultInterval;
  // The file's bytes; offsets count from the first of them.
  std::vector<uint8_t> data;
};

CQXBif::CQXBif() : m_priv(std::make_unique<Priv>()) {}

// The load's result is not passed on; an image count of 0 tells that it failed.
CQXBif::CQXBif(const CQXString& path) : CQXBif() { LoadFromFile(path); }

CQXBif::~CQXBif() = default;

// Drops the index and leaves the bytes alone. With the count at 0, time lookups return 0 and
// thumbnail requests fail.
void CQXBif::Reset() {
  m_priv->offsets = {};
  m_priv->times = {};
  m_priv->count = 0;
  m_priv->interval = kDefaultInterval;
}

bool CQXBif::IsValidHeader(const uint8_t* data, size_t size) {
  // More than the header is required, since at least one index entry has to follow it.
  return data != nullptr && size > kHeaderSize && std::memcmp(data, kMagic, sizeof(kMagic)) == 0;
}

bool CQXBif::LoadFromFile(const CQXString& path) {
  FILE* file = QxOpenFile(path, "rb");
  if (file == nullptr) {
    Reset();
    return false;
  }
  // For failures while the file is open. After the close further down, Reset is called directly,
  // or the file would be closed twice.
  auto fail = [&]() {
    QxCloseFile(file);
    Reset();
    return false;
  };
  if (QxSeekFile(file, 0, QxSeekEnd) != 0) return fail();
  const int64_t size = QxTellFile(file);
  if (size < 1) {
    QX_LOG(kBifTag, CQXLogSeverity::Error, "Error: Could not determine the size of '%s'", path.GetCString());
    return fail();
  }
  // Measuring left the position at the end, so it goes back before the read.
  if (QxSeekFile(file, 0, QxSeekStart) != 0) return fail();
  // The whole file is held; a size the address space cannot hold is a failed read.
  if (static_cast<uint64_t>(size) > m_priv->data.max_size()) return fail();
  try {
    m_priv->data.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return fail();
  }
  const size_t got = std::fread(m_priv->data.data(), 1, m_priv->data.size(), file);
  if (got != m_priv->data.size()) {
    QX_LOG(kBifTag, CQXLogSeverity::Error, "Error: read %llu bytes, expected %llu bytes",
           static_cast<unsigned long long>(got), static_cast<unsigned long long>(size));
    return fail();
  }
  QxCloseFile(file);
  if (!Parse()) {
    Reset();
    return false;
  }
  return true;
}

bool CQXBif::LoadFromMemory(const uint8_t* data, size_t size) {
  if (data == nullptr) {
    Reset();
    return false;
  }
  try {
    // Copies the block, so the caller may release it after the call.
    m_priv->data.assign(data, data + size);
  } catch (const std::bad_alloc&) {
    Reset();
    return false;
  }
  if (!Parse()) {
    Reset();
    return false;
  }
  return true;
}

bool CQXBif::Parse() {
  const std::vector<uint8_t>& data = m_priv->data;
  if (data.size() < kHeaderSize || std::memcmp(data.data(), kMagic, sizeof(kMagic)) != 0) return false;
  const uint32_t count = ReadBif32(data.data() + 12);
  const uint32_t interval = ReadBif32(data.data() + 16);
  m_priv->interval = interval;
  if (count == 0 || interval == 0) return false;
  // The index holds at most N + 1 entries; the end entry must lie inside the data. The data's
  // size bounds the arrays too.
  const uint64_t maxEntries = static_cast<uint64_t>(count) + 1;
  // Counts whole 8-byte entries: 100 bytes leave 36 after the header, so 4 entries are read at
  // most, even if the header claims a million.
  const uint64_t fitting = (data.size() - kHeaderSize) / 8;
  const uint64_t readable = std::min(maxEntries, fitting);
  std::vector<uint32_t> offsets;
  std::vector<uint64_t> times;
  try {
    offsets.reserve(static_cast<size_t>(readable));
    times.reserve(static_cast<size_t>(readable));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const uint8_t* cursor = data.data() + kHeaderSize;
  // With interval 1000 and entries (0, 88), (1, 500), (end, 900), the images start at 0 and 1000
  // ms, image 0 is bytes 88 to 499, image 1 is bytes 500 to 899, and the count is 2.
  for (uint64_t i = 0; i < readable; ++i, cursor += 8) {
    const uint32_t time = ReadBif32(cursor);
    const uint32_t offset = ReadBif32(cursor + 4);
    // An offset equal to the size is allowed: the end entry may point one past the last byte.
    if (offset > data.size()) return false;
    // Widened before multiplying: the product of two 32-bit values fits 64 bits, the end marker's
    // time included.
    const uint64_t ms = static_cast<uint64_t>(time) * interval;
    // Ascending entries keep the time search finite and every image's byte range non-negative.
    if (!times.empty() && (ms < times.back() || offset < offsets.back())) return false;
    offsets.push_back(offset);
    times.push_back(ms);
    if (time == kEndTime) {
      // An end entry before entry N leaves the images before it as the whole index.
      if (i == 0) return false;
      // Offsets, times and count are stored together once the last entry has passed the checks.
      m_priv->offsets = std::move(offsets);
      m_priv->times = std::move(times);
      m_priv->count = static_cast<uint32_t>(i);
      return true;
    }
  }
  // The entries ran out before an end entry, so the last image would have no known end.
  return false;
}

uint32_t CQXBif::GetIndexForTime(uint64_t timeMs) const {
  const uint32_t count = m_priv->count;
  if (count == 0) return 0;
  const auto begin = m_priv->times.begin();
  // The end entry is left out of the search, so a late time gives the last image. With times 0 and
  // 1000, 999 gives 0 and 1500 gives 1. Among equal times the last wins; a time before the first
  // gives 0.
  const auto past = std::upper_bound(begin, begin + count, timeMs);
  return past == begin ? 0 : static_cast<uint32_t>(past - begin - 1);
}

bool CQXBif::GetThumbnailData(uint32_t index, std::vector<uint8_t>* out) const {
  if (out == nullptr || m_priv->count == 0 || index >= m_priv->count) return false;
  const uint32_t start = m_priv->offsets[index];
  // The end entry makes index + 1 valid for the last image too, and Parse has ensured start <= end
  // <= data size. Equal offsets give an empty result and true.
  const uint32_t end = m_priv->offsets[index + 1];
  try {
    out->assign(m_priv->data.begin() + start, m_priv->data.begin() + end);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

size_t CQXBif::GetDataSize() const { return m_priv->data.size(); }

uint32_t CQXBif::GetImageCount() const { return m_priv->count; }

uint32_t CQXBif::GetInterval() const { return m_priv->interval; }

// ---- CQXAssetDecoderBif ----

namespace {

// The reader goes to the asset only when it loaded, so a failed fill keeps the asset's reader.
bool Fill(CQXAssetBif& asset, const std::shared_ptr<CQXBif>& reader, bool loaded) {
  if (!loaded) return false;
  asset.SetBif(reader);
  return true;
}

bool FillFromPath(CQXAssetBif& asset, const CQXString& path) {
  // A new reader, because a failed load resets the object it runs on and would wipe the index the
  // asset is using.
  auto reader = std::make_shared<CQXBif>();
  return Fill(asset, reader, reader->LoadFromFile(path));
}

bool FillFromMemory(CQXAssetBif& asset, const uint8_t* data, size_t size) {
  auto reader = std::make_shared<CQXBif>();
  return Fill(asset, reader, reader->LoadFromMemory(data, size));
}

}  // namespace

CQXAssetDecoderBif::CQXAssetDecoderBif() : CQXAssetDecoder(CQXAssetBif::GetClassTypeInfo()) { SetExtensions({"bif"}); }

CQXAssetDecoderBif::~CQXAssetDecoderBif() = default;

// The first 128 bytes of a file are enough: the test needs 65 and compares the magic alone.
bool CQXAssetDecoderBif::CanDecode(const uint8_t* data, size_t size) const { return CQXBif::IsValidHeader(data, size); }

bool CQXAssetDecoderBif::SupportsLoadParams(const CQXAssetLoadParams* params) const { return params == nullptr; }

std::shared_ptr<CQXAsset> CQXAssetDecoderBif::DecodeFromPath(const CQXString& path, const CQXAssetLoadParams*,
                                                             CQXTaskBase*) {
  auto asset = std::make_shared<CQXAssetBif>();
  if (!FillFromPath(*asset, path)) return nullptr;
  return asset;
}

std::shared_ptr<CQXAsset> CQXAssetDecoderBif::DecodeFromMemory(const uint8_t* data, size_t size,
                                                               const CQXAssetLoadParams*, CQXTaskBase*) {
  auto asset = std::make_shared<CQXAssetBif>();
  if (!FillFromMemory(*asset, data, size)) return nullptr;
  return asset;
}

bool CQXAssetDecoderBif::ReloadFromPath(const std::shared_ptr<CQXAsset>& asset, CQXTaskBase*) {
  const std::shared_ptr<CQXAssetBif> bif = QxAssetCast<CQXAssetBif>(asset);
  // Loads again from the path the asset has recorded; an asset of another class gives false.
  return bif != nullptr && FillFromPath(*bif, bif->GetPath());
}

bool CQXAssetDecoderBif::ReloadFromMemory(const std::shared_ptr<CQXAsset>& asset, const uint8_t* data, size_t size,
                                          CQXTaskBase*) {
  const std::shared_ptr<CQXAssetBif> bif = QxAssetCast<CQXAssetBif>(asset);
  return bif != nullptr && FillFromMemory(*bif, data, size);
}
