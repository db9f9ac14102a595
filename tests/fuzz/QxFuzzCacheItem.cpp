// The disk cache's item files. A file is served only when its digest passes under the cache's key,
// and then it is exactly the file the cache builds for what it read: no byte of a served item
// differs from what its writer wrote. An item built from the input's fields reads back field for
// field, passes, and stops passing when any one byte of its file changes.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSeedKeys.h"
#include "QxFuzzSupport.h"
#include "network/cache/QxPersistentCacheItem.h"

namespace {

struct ReadItem {
  CQXPersistentCacheItem item;
  std::string header;
  std::string body;
};

// Reads the file as a lookup does: the head, then the header and body it announces; true when the
// digest passes and the answer would be served.
bool Serves(const std::string& file, ReadItem& read) {
  std::istringstream stream(file);
  if (!CQXPersistentCacheItem::Read(stream, read.item)) return false;
  read.header.assign(read.item.headerLength, '\0');
  read.body.assign(read.item.bodyLength, '\0');
  stream.read(read.header.data(), read.item.headerLength);
  if (stream.gcount() != static_cast<std::streamsize>(read.item.headerLength)) return false;
  stream.read(read.body.data(), read.item.bodyLength);
  if (stream.gcount() != static_cast<std::streamsize>(read.item.bodyLength)) return false;
  const CQXString digest =
      read.item.Digest(QxFuzzCacheKey(), CQXString(read.header), reinterpret_cast<const uint8_t*>(read.body.data()));
  return !read.item.checksum.IsEmpty() && digest == read.item.checksum;
}

std::string Build(const CQXPersistentCacheItem& item, const std::string& header, const std::string& body) {
  uint32_t size = 0;
  const std::unique_ptr<uint8_t[]> image =
      item.BuildFile(CQXString(header), reinterpret_cast<const uint8_t*>(body.data()), size);
  QX_FUZZ_CHECK(image != nullptr);
  return std::string(reinterpret_cast<const char*>(image.get()), size);
}

// The file as given: served, it is the built file of what was read (bytes after the body are
// never read).
void CheckPlanted(const std::string& file) {
  ReadItem read;
  if (!Serves(file, read)) return;
  const std::string built = Build(read.item, read.header, read.body);
  QX_FUZZ_CHECK(file.compare(0, built.size(), built) == 0);
}

void CheckBuilt(FuzzedDataProvider& input) {
  CQXPersistentCacheItem item;
  item.statusCode = input.ConsumeIntegral<int32_t>();
  item.lifetime = input.ConsumeIntegral<int64_t>();
  item.revalidatable = input.ConsumeBool();
  item.storedAt = input.ConsumeIntegral<int32_t>();
  item.requestTime = input.ConsumeIntegral<int64_t>();
  item.responseTime = input.ConsumeIntegral<int64_t>();
  std::string url = input.ConsumeRandomLengthString(64);
  if (url.empty()) url = "/";
  item.url = CQXString(url);
  for (int pairs = input.ConsumeIntegralInRange(0, 3); pairs > 0; --pairs) {
    const CQXString name(input.ConsumeRandomLengthString(16));
    item.varied.emplace_back(name, CQXString(input.ConsumeRandomLengthString(16)));
  }
  const std::string header = input.ConsumeRandomLengthString(256);
  const std::string body = input.ConsumeRemainingBytesAsString();
  item.headerLength = static_cast<uint32_t>(header.size());
  item.bodyLength = static_cast<uint32_t>(body.size());
  item.checksum = item.Digest(QxFuzzCacheKey(), CQXString(header), reinterpret_cast<const uint8_t*>(body.data()));
  const std::string file = Build(item, header, body);
  QX_FUZZ_CHECK(file.size() == item.GetFileSize());

  ReadItem read;
  QX_FUZZ_CHECK(Serves(file, read));
  const CQXPersistentCacheItem& back = read.item;
  QX_FUZZ_CHECK(back.checksum == item.checksum && back.url == item.url && back.statusCode == item.statusCode);
  QX_FUZZ_CHECK(back.lifetime == item.lifetime && back.revalidatable == item.revalidatable);
  QX_FUZZ_CHECK(back.storedAt == item.storedAt && back.requestTime == item.requestTime &&
                back.responseTime == item.responseTime);
  QX_FUZZ_CHECK(back.varied == item.varied);
  QX_FUZZ_CHECK(read.header == header && read.body == body);

  // One byte changed, the digest's own included: never served. Sixteen places spread over the
  // file, moved along by the input, keep a run short; the planted files' check above meets every
  // other change the fuzzer makes to a seed.
  const size_t stride = file.size() / 16 + 1;
  for (size_t at = static_cast<uint32_t>(item.storedAt) % stride; at < file.size(); at += stride) {
    std::string changed = file;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    ReadItem ignored;
    QX_FUZZ_CHECK(!Serves(changed, ignored));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  CheckPlanted(std::string(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider input(data, size);
  CheckBuilt(input);
  return 0;
}
