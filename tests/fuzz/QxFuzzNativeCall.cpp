// The native call batch: any JSON value either yields one record per call, with the ids and
// arguments of the batch, or raises one of the documented errors.

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "QxFuzzSupport.h"
#include "cxxreact/NativeCall.h"
#include "dynamic/QxDynJson.h"

namespace {

int32_t IdOf(const qx::dyn::Value& id) { return static_cast<int32_t>(id.asInt()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx::dyn::Value batch;
  try {
    batch = qx::dyn::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const qx::dyn::JsonParseError&) {
    return 0;
  }
  const qx::dyn::Value original = batch;
  std::vector<facebook::react::NativeCall> calls;
  try {
    calls = facebook::react::parseNativeCalls(std::move(batch));
  } catch (const std::invalid_argument& error) {
    QX_FUZZ_CHECK(std::string_view(error.what()).starts_with("Malformed calls from JS: "));
    return 0;
  } catch (const qx::dyn::TypeError&) {
    return 0;
  } catch (const qx::dyn::ConversionError&) {
    return 0;
  }

  if (original.isNull()) {
    QX_FUZZ_CHECK(calls.empty());
    return 0;
  }
  QX_FUZZ_CHECK(original.isArray() && original.size() >= 3);
  const qx::dyn::Value& moduleIds = original[0];
  const qx::dyn::Value& methodIds = original[1];
  const qx::dyn::Value& params = original[2];
  QX_FUZZ_CHECK(calls.size() == moduleIds.size());
  QX_FUZZ_CHECK(calls.size() == methodIds.size());
  QX_FUZZ_CHECK(calls.size() == params.size());
  // The first call takes the batch's call id, each later one the next, until an id reaches -1.
  int32_t callId = original.size() > 3 ? IdOf(original[3]) : -1;
  for (size_t i = 0; i < calls.size(); ++i) {
    QX_FUZZ_CHECK(calls[i].moduleId == IdOf(moduleIds[i]));
    QX_FUZZ_CHECK(calls[i].methodId == IdOf(methodIds[i]));
    QX_FUZZ_CHECK(calls[i].arguments.isArray());
    QX_FUZZ_CHECK(calls[i].arguments == params[i]);
    QX_FUZZ_CHECK(calls[i].callId == callId);
    if (callId != -1) callId = static_cast<int32_t>(static_cast<uint32_t>(callId) + 1);
  }
  return 0;
}
