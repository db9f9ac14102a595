// The BIF thumbnail index: any bytes either load or are refused. A loaded index has images whose
// byte ranges lie inside the data, one after another, and its time lookup always ends on an image
// and never goes back as the time grows. A refused one answers as an empty reader.

#include <cstdint>
#include <vector>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSupport.h"
#include "asset/decoders/QxBif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  CQXBif reader;
  std::vector<uint8_t> bytes;
  if (!reader.LoadFromMemory(data, size)) {
    QX_FUZZ_CHECK(reader.GetImageCount() == 0);
    QX_FUZZ_CHECK(reader.GetIndexForTime(12345) == 0);
    QX_FUZZ_CHECK(!reader.GetThumbnailData(0, &bytes));
    return 0;
  }
  const uint32_t count = reader.GetImageCount();
  QX_FUZZ_CHECK(count > 0);
  QX_FUZZ_CHECK(reader.GetDataSize() == size);
  uint64_t total = 0;
  for (uint32_t i = 0; i < count && i < 256; ++i) {
    QX_FUZZ_CHECK(reader.GetThumbnailData(i, &bytes));
    total += bytes.size();
  }
  QX_FUZZ_CHECK(total <= size);
  QX_FUZZ_CHECK(!reader.GetThumbnailData(count, &bytes));
  uint32_t previous = 0;
  for (uint64_t t : {uint64_t{0}, uint64_t{1}, uint64_t{999}, uint64_t{1000}, uint64_t{65536}, uint64_t{1} << 32,
                     uint64_t{1} << 44, UINT64_MAX}) {
    const uint32_t index = reader.GetIndexForTime(t);
    QX_FUZZ_CHECK(index < count);
    QX_FUZZ_CHECK(index >= previous);
    previous = index;
  }
  return 0;
}
