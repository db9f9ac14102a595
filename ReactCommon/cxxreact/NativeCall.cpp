#include "cxxreact/NativeCall.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "dynamic/QxDynErrors.h"
#include "dynamic/QxDynJson.h"

namespace facebook::react {

namespace {

[[noreturn]] void malformed(const std::string& reason) {
  throw std::invalid_argument("Malformed calls from JS: " + reason);
}

// The batch as it came, for the error text. The relaxed form prints what strict JSON cannot (NaN
// from script), so describing a bad batch never fails for another reason.
std::string batchText(const qx::dyn::Value& calls) {
  try {
    return qx::dyn::toRelaxedJson(calls);
  } catch (const qx::dyn::JsonPrintError& error) {
    return std::string("<unprintable batch: ") + error.what() + ">";
  }
}

// Ids keep the low 32 bits of the 64-bit conversion. An id that does not convert gives -1 and the
// call's error, which names it.
int32_t idOf(const qx::dyn::Value& id, const char* which, std::string& error) {
  if (std::optional<int64_t> number = id.tryAsInt()) return static_cast<int32_t>(*number);
  if (error.empty()) error = std::string(which) + " id " + batchText(id) + " is not a whole number";
  return -1;
}

}  // namespace

std::vector<NativeCall> parseNativeCalls(qx::dyn::Value&& calls) {
  if (calls.isNull()) return {};
  if (!calls.isArray()) malformed(std::string("input isn't array but ") + calls.typeName());
  if (calls.size() < 3) malformed("size == " + std::to_string(calls.size()));

  qx::dyn::Value& moduleIds = calls[0];
  qx::dyn::Value& methodIds = calls[1];
  qx::dyn::Value& params = calls[2];
  int32_t callId = -1;

  if (!moduleIds.isArray() || !methodIds.isArray() || !params.isArray()) {
    malformed("not all fields are arrays.\n\n" + batchText(calls));
  }
  if (moduleIds.size() != methodIds.size() || moduleIds.size() != params.size()) {
    malformed("field sizes are different.\n\n" + batchText(calls));
  }
  if (calls.size() > 3) {
    const qx::dyn::Value& firstCallId = calls[3];
    if (!firstCallId.isNumber()) malformed(std::string("invalid callId") + firstCallId.typeName());
    callId = static_cast<int32_t>(firstCallId.asInt());
  }

  std::vector<NativeCall> result;
  result.reserve(moduleIds.size());
  for (size_t i = 0; i < moduleIds.size(); ++i) {
    std::string error;
    const int32_t moduleId = idOf(moduleIds[i], "module", error);
    const int32_t methodId = idOf(methodIds[i], "method", error);
    qx::dyn::Value& arguments = params[i];
    if (!arguments.isArray() && error.empty()) {
      error = std::string("method arguments isn't array but ") + arguments.typeName();
    }
    result.push_back(NativeCall{moduleId, methodId, std::move(arguments), callId, std::move(error)});
    if (callId != -1) callId = static_cast<int32_t>(static_cast<uint32_t>(callId) + 1);
  }
  return result;
}

}  // namespace facebook::react
