/*
 * Tells bundle kinds apart by the first header word alone and names them. A file starting with the
 * bytes E5 D1 0B FB reads as 0xFB0BD1E5, a RAM bundle; unknown words mean plain text.
 */
#include "cxxreact/JSBundleType.h"

namespace facebook::react {

BundleType bundleTypeOfHeader(const BundleHeader& header) {
  switch (header.word(0)) {
    case kRamBundleMagic:
      return BundleType::RamBundle;
    case kBcBundleMagic:
      return BundleType::BcBundle;
    default:
      return BundleType::PlainString;
  }
}

const char* bundleTypeName(BundleType type) {
  switch (type) {
    case BundleType::PlainString:
      return "String";
    case BundleType::RamBundle:
      return "RAM Bundle";
    case BundleType::BcBundle:
      return "BC Bundle";
  }
  return "";
}

}  // namespace facebook::react
