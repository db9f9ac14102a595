// The native call batch: any JSON value either yields one record per call, with the ids and
// arguments of the batch, or raises one of the documented errors. A call whose id is no whole
// number, or whose arguments are no array, carries an error and -1 for that id; the other calls of
// its batch are whole.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "QxFuzzSupport.h"
#include "cxxreact/NativeCall.h"
#include "dynamic/QxDynJson.h"

namespace {

// The low 32 bits of a whole number; none for anything else.
std::optional<int32_t> IdOf(const qx::dyn::Value& id) {
  const std::optional<int64_t> number = id.tryAsInt();
  if (!number) return std::nullopt;
  return static_cast<int32_t>(*number);
}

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
  // The batch's id is a number the reader converted, or it would have raised.
  int32_t callId = original.size() > 3 ? static_cast<int32_t>(original[3].asInt()) : -1;
  for (size_t i = 0; i < calls.size(); ++i) {
    const std::optional<int32_t> moduleId = IdOf(moduleIds[i]);
    const std::optional<int32_t> methodId = IdOf(methodIds[i]);
    QX_FUZZ_CHECK(calls[i].moduleId == moduleId.value_or(-1));
    QX_FUZZ_CHECK(calls[i].methodId == methodId.value_or(-1));
    QX_FUZZ_CHECK(calls[i].arguments == params[i]);
    const bool whole = moduleId && methodId && params[i].isArray();
    QX_FUZZ_CHECK(calls[i].error.empty() == whole);
    QX_FUZZ_CHECK(calls[i].callId == callId);
    if (callId != -1) callId = static_cast<int32_t>(static_cast<uint32_t>(callId) + 1);
  }
  return 0;
}
