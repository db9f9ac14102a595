// The engine's JSON utility: whatever text parses must print, parse again to an equal document and
// print to the same text.

#include <rapidjson/document.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSupport.h"
#include "foundation/json/QxRapidJSONUtility.h"
#include "foundation/string/QxParsingError.h"

namespace {

// Exact equality: same types, integer kinds, double bits, string bytes and member order. Walked
// with an explicit stack, so the check itself never runs out of the small stack.
bool Same(const rapidjson::Value& first, const rapidjson::Value& second) {
  // Holds pointers into both documents, which stay unchanged during the walk, so nothing is
  // copied. The order in which pairs are popped doesn't matter, since one mismatch anywhere ends
  // the check.
  std::vector<std::pair<const rapidjson::Value*, const rapidjson::Value*>> pending{{&first, &second}};
  while (!pending.empty()) {
    const auto [a, b] = pending.back();
    pending.pop_back();
    // RapidJSON gives true and false separate types, so this test already settles booleans and
    // null, which have no branch below.
    if (a->GetType() != b->GetType()) return false;
    if (a->IsString()) {
      // The lengths are compared first because memcmp then reads that many bytes from both
      // strings. A string may hold a NUL, which strcmp would stop at.
      if (a->GetStringLength() != b->GetStringLength() ||
          std::memcmp(a->GetString(), b->GetString(), a->GetStringLength()) != 0) {
        return false;
      }
    } else if (a->IsNumber()) {
      // A 5 is both Int64 and Uint64, -5 is Int64 only, and 2^63 is Uint64 only. Once the kinds
      // agree, the getter chosen by a's kind is valid for b too.
      if (a->IsDouble() != b->IsDouble() || a->IsInt64() != b->IsInt64() || a->IsUint64() != b->IsUint64())
        return false;
      if (a->IsDouble()) {
        const double x = a->GetDouble();
        const double y = b->GetDouble();
        // Comparing bits tells 0.0 from -0.0, which == would call equal.
        if (std::memcmp(&x, &y, sizeof x) != 0) return false;
      } else if (a->IsInt64() ? a->GetInt64() != b->GetInt64() : a->GetUint64() != b->GetUint64()) {
        return false;
      }
    } else if (a->IsArray()) {
      if (a->Size() != b->Size()) return false;
      for (rapidjson::SizeType i = 0; i < a->Size(); ++i) pending.emplace_back(&(*a)[i], &(*b)[i]);
    } else if (a->IsObject()) {
      // Equal counts let y advance with x without an end test of its own. Members pair up by
      // position, so repeated names are compared too.
      if (a->MemberCount() != b->MemberCount()) return false;
      for (auto x = a->MemberBegin(), y = b->MemberBegin(); x != a->MemberEnd(); ++x, ++y) {
        pending.emplace_back(&x->name, &y->name);
        pending.emplace_back(&x->value, &y->value);
      }
    }
  }
  return true;
}

void RoundTrip(const uint8_t* data, size_t size) {
  CQXParsingError error;
  const CQXString text(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
  const auto document = CQXRapidJSONUtility::CreateJsonDocumentFromJsonString(text, error);
  // A document is expected even for text that does not parse; the error code alone tells the two
  // cases apart.
  QX_FUZZ_CHECK(document != nullptr);
  if (error.GetCode() != CQXRapidJSONUtility::NoError) return;
  QX_FUZZ_CHECK(document->IsObject() || document->IsArray());

  const CQXString printed = CQXRapidJSONUtility::ValueToString(*document);
  // The error object is reused; it holds NoError here, so a different code afterwards comes from
  // this second parse.
  const auto again = CQXRapidJSONUtility::CreateJsonDocumentFromJsonString(printed, error);
  QX_FUZZ_CHECK(again != nullptr);
  QX_FUZZ_CHECK(error.GetCode() == CQXRapidJSONUtility::NoError);
  QX_FUZZ_CHECK(Same(*document, *again));
  QX_FUZZ_CHECK(CQXRapidJSONUtility::ValueToString(*again) == printed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  QxFuzzRunOnServiceStack([&] { RoundTrip(data, size); });
  return 0;
}
