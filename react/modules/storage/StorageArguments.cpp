/*
 * Turns the first argument of a storage call into keys or pairs, and explains a failure
 * afterwards. The InitFromValue functions try a variant of the accepted shapes and report only
 * success or failure. The Explain functions run the raising conversion again just to collect its
 * error text, with an empty text meaning that nothing was wrong.
 */
#include "modules/storage/StorageArguments.h"

#include <exception>
#include <optional>
#include <utility>

#include "props/ContainerConversions.h"
#include "props/PropValueTypes.h"
#include "props/TryInitFromValue.h"

namespace qx::react {

namespace {

using KeyListVariant = Variant<std::vector<std::string>, std::vector<std::vector<std::string>>>;
using PairMapVariant = Variant<std::map<std::string, std::string>>;

// The converted value is thrown away; only whether the conversion raises matters.
template <class T>
std::string ExplainFromDynamicFailure(const qx::dyn::Value& value) {
  try {
    FromDynamic<T>(value);
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

}  // namespace

bool InitFromValue(KeyProps& out, const qx::dyn::Value& value) {
  std::optional<KeyListVariant> converted = TryInitFromValue<KeyListVariant>(value);
  if (!converted) return false;
  // An array of lists is never empty here: an empty array already converts as a plain list.
  converted->Visit([&out](const auto& list) {
    using List = std::remove_cvref_t<decltype(list)>;
    if constexpr (std::is_same_v<List, std::vector<std::string>>) {
      out.keys = list;
    } else {
      // [["a","b"],["c"]] gives the keys a and b; the second list is dropped.
      out.keys = list.front();
    }
  });
  return true;
}

bool InitFromValue(KeyValuePairProps& out, const qx::dyn::Value& value) {
  std::optional<PairMapVariant> converted = TryInitFromValue<PairMapVariant>(value);
  if (!converted) return false;
  converted->Visit([&out](const std::map<std::string, std::string>& pairs) { out.pairs = pairs; });
  return true;
}

std::string ExplainKeyPropsFailure(const qx::dyn::Value& value) {
  KeyProps probe;
  // The nested form is accepted but would fail the plain conversion below, so without this probe a
  // good value would be given an error.
  if (InitFromValue(probe, value)) return {};
  return ExplainFromDynamicFailure<std::vector<std::string>>(value);
}

std::string ExplainKeyValuePairPropsFailure(const qx::dyn::Value& value) {
  return ExplainFromDynamicFailure<std::map<std::string, std::string>>(value);
}

std::string ExplainStorageArgumentsFailure(const std::string& method, const qx::dyn::Value& args) {
  std::string reason;
  if (args.isArray() && !args.empty()) {
    // Any method other than these two is explained as taking keys.
    reason = method == "multiSet" || method == "multiMerge" ? ExplainKeyValuePairPropsFailure(args[0])
                                                            : ExplainKeyPropsFailure(args[0]);
  }
  // Reached when args is empty or not an array, or when its first element converts after all.
  if (reason.empty()) reason = "Bad arguments passed to method '" + method + "'";
  return reason;
}

}  // namespace qx::react
