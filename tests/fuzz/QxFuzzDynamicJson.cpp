// The value library's JSON: whatever text parses must print strictly, parse again to an equal value
// and print to the same text; the relaxed printer writes valid values exactly as the strict one.

#include <cstdint>
#include <string>
#include <string_view>

#include "QxFuzzSupport.h"
#include "dynamic/QxDynJson.h"

namespace {

void RoundTrip(const uint8_t* data, size_t size) {
  qx::dyn::Value value;
  try {
    value = qx::dyn::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const qx::dyn::JsonParseError&) {
    return;
  }
  std::string printed;
  try {
    printed = qx::dyn::toJson(value);
  } catch (const qx::dyn::JsonPrintError&) {
    QX_FUZZ_CHECK(!"a parsed value prints as JSON");
  }
  QX_FUZZ_CHECK(qx::dyn::toRelaxedJson(value) == printed);
  qx::dyn::Value again;
  try {
    again = qx::dyn::parseJson(printed);
  } catch (const qx::dyn::JsonParseError&) {
    QX_FUZZ_CHECK(!"printed JSON parses");
  }
  QX_FUZZ_CHECK(again == value);
  QX_FUZZ_CHECK(qx::dyn::toJson(again) == printed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzRunOnServiceStack([&] { RoundTrip(data, size); });
  return 0;
}
