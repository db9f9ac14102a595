#pragma once
// What kind of bundle a file holds, told by its first 12 bytes: three little-endian 32-bit words,
// of which the first is the magic number.

#include <cstddef>
#include <cstdint>

namespace facebook::react {

enum class BundleType {
  PlainString = 0,
  RamBundle = 1,
  BcBundle = 2,
};

struct BundleHeader {
  static constexpr size_t kSize = 12;
  uint8_t bytes[kSize] = {};

  uint32_t word(size_t index) const {
    const uint8_t* at = bytes + 4 * index;
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
  }
};

inline constexpr uint32_t kRamBundleMagic = 0xFB0BD1E5;
inline constexpr uint32_t kBcBundleMagic = 0x6D657300;

BundleType bundleTypeOfHeader(const BundleHeader& header);
// "RAM Bundle", "BC Bundle", "String"; empty for a value outside the enumeration.
const char* bundleTypeName(BundleType type);

}  // namespace facebook::react
