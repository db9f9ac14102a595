// The indexed RAM bundle reader: any file either opens or raises std::ios_base::failure, and an
// opened bundle gives the startup code and each module's code exactly where a reader of the header
// and the table here finds them, or refuses the module with std::ios_base::failure.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ios>
#include <memory>
#include <string>
#include <string_view>

#include "QxFuzzSupport.h"
#include "cxxreact/JSBundleType.h"
#include "cxxreact/JSIndexedRAMBundle.h"

using facebook::react::BundleHeader;
using facebook::react::JSIndexedRAMBundle;

namespace {

uint32_t WordAt(const uint8_t* data, uint64_t offset) {
  return static_cast<uint32_t>(data[offset]) | static_cast<uint32_t>(data[offset + 1]) << 8 |
         static_cast<uint32_t>(data[offset + 2]) << 16 | static_cast<uint32_t>(data[offset + 3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= BundleHeader::kSize) {
    BundleHeader header;
    std::memcpy(header.bytes, data, BundleHeader::kSize);
    const auto type = facebook::react::bundleTypeOfHeader(header);
    QX_FUZZ_CHECK((type == facebook::react::BundleType::RamBundle) ==
                  (WordAt(data, 0) == facebook::react::kRamBundleMagic));
    QX_FUZZ_CHECK(*facebook::react::bundleTypeName(type) != '\0');
  }

  const char* path = QxFuzzScratchPath("bundle");
  QxFuzzWriteFile(path, data, size);
  std::unique_ptr<JSIndexedRAMBundle> bundle;
  try {
    bundle = std::make_unique<JSIndexedRAMBundle>(path);
  } catch (const std::ios_base::failure&) {
    return 0;
  }

  QX_FUZZ_CHECK(size >= BundleHeader::kSize);
  const uint64_t count = WordAt(data, 4);
  const uint64_t startupLength = WordAt(data, 8);
  const uint64_t base = BundleHeader::kSize + 8 * count;
  QX_FUZZ_CHECK(startupLength != 0 && base + startupLength - 1 <= size);
  const auto startup = bundle->takeStartupCode();
  QX_FUZZ_CHECK(startup != nullptr);
  QX_FUZZ_CHECK(std::string_view(startup->c_str(), startup->size()) ==
                std::string_view(reinterpret_cast<const char*>(data) + base, startupLength - 1));
  QX_FUZZ_CHECK(startup->c_str()[startup->size()] == '\0');

  // Every module of a small table and the first ones of a large one, then one id past the table.
  const uint64_t probes = std::min<uint64_t>(count, 64);
  for (uint64_t id = 0; id <= probes; ++id) {
    const uint64_t moduleId = id == probes ? count : id;
    bool loaded = true;
    facebook::react::JSModulesUnbundle::ModuleSource source;
    try {
      source = bundle->loadModule(static_cast<uint32_t>(moduleId));
    } catch (const std::ios_base::failure&) {
      loaded = false;
    }
    if (moduleId >= count) {
      QX_FUZZ_CHECK(!loaded);
      continue;
    }
    const uint64_t offset = WordAt(data, BundleHeader::kSize + 8 * moduleId);
    const uint64_t length = WordAt(data, BundleHeader::kSize + 8 * moduleId + 4);
    const bool present = length != 0 && base + offset + length - 1 <= size;
    QX_FUZZ_CHECK(loaded == present);
    if (!loaded) continue;
    QX_FUZZ_CHECK(source.name == std::to_string(moduleId) + ".js");
    QX_FUZZ_CHECK(source.code == std::string_view(reinterpret_cast<const char*>(data) + base + offset, length - 1));
  }
  return 0;
}
