// Copy, merge and deep comparison of a 20-key prop object, the operations the bridge performs on
// every view update, in our value library and in nlohmann-json (its default std::map-backed `json`,
// and `ordered_json`, which keeps insertion order as our objects do).
//
// Merge is a copy of the base object with a 10-key patch written over it (6 keys replaced, 4 added):
// the base is kept, as the bridge keeps the previous props. Compare runs on two equal objects built
// separately, so no shared storage can shortcut it and every member is visited.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "dynamic/QxDynValue.h"

namespace {

// Sets the same three object operations against interchangeable value libraries. Each library is
// wrapped in a stateless struct with a Value type and static base(), patch() and merged(), and the
// benchmark templates take that struct as their parameter, so the timed loops are the same source
// for each library. Inputs are built before the timed loop starts. The literals of the two
// wrappers have to stay in step, key for key and type for type, or the timings no longer compare
// equal work.
struct QxDynamic {
  using Value = qx::dyn::Value;

  static Value base() {
    return Value::makeObject({
        {"width", 1280},
        {"height", 720},
        {"left", 16},
        {"top", 32},
        {"zIndex", 3},
        {"tag", 4711},
        {"opacity", 0.75},
        {"scale", 1.5},
        {"rotation", -12.25},
        {"borderRadius", 4.5},
        {"backgroundColor", "#1f2a44"},
        {"testID", "home.row.3.tile.12"},
        {"accessibilityLabel", "Continue watching: Episode 4"},
        {"pointerEvents", "auto"},
        {"focusable", true},
        {"hidden", false},
        {"nativeID", nullptr},
        {"transform", Value::makeArray(1, 0, 0, 1)},
        {"style", Value::makeObject({{"flex", 1}, {"margin", 8}, {"padding", "4%"}})},
        {"resizeMode", "cover"},
    });
  }

  // Six keys also occur in base() and four are new. Changing that split changes the merged size
  // that BM_DynamicMerge checks.
  static Value patch() {
    return Value::makeObject({
        {"width", 1920},
        {"height", 1080},
        {"opacity", 1.0},
        {"backgroundColor", "#000000"},
        {"hidden", true},
        {"style", Value::makeObject({{"flex", 0}, {"margin", 12}})},
        {"hasTVPreferredFocus", true},
        {"tvParallaxProperties", Value::makeObject({{"enabled", false}})},
        {"nextFocusDown", 17},
        {"importantForAccessibility", "yes"},
    });
  }

  static Value merged(const Value& base, const Value& patch) {
    Value result = base;
    // The merge is shallow: "style" is written as one value, so the patch's {flex: 0, margin: 12}
    // stands in for the whole base style and its "padding" is not carried over.
    for (const auto& [key, value] : patch.members()) result.insert(key, value);
    return result;
  }
};

// One wrapper serves both nlohmann types, since they share an interface and differ in how an
// object stores its members.
template <class Json>
struct Nlohmann {
  using Value = Json;

  static Value base() {
    return Value::object({
        {"width", 1280},
        {"height", 720},
        {"left", 16},
        {"top", 32},
        {"zIndex", 3},
        {"tag", 4711},
        {"opacity", 0.75},
        {"scale", 1.5},
        {"rotation", -12.25},
        {"borderRadius", 4.5},
        {"backgroundColor", "#1f2a44"},
        {"testID", "home.row.3.tile.12"},
        {"accessibilityLabel", "Continue watching: Episode 4"},
        {"pointerEvents", "auto"},
        {"focusable", true},
        {"hidden", false},
        {"nativeID", nullptr},
        {"transform", Value::array({1, 0, 0, 1})},
        {"style", Value::object({{"flex", 1}, {"margin", 8}, {"padding", "4%"}})},
        {"resizeMode", "cover"},
    });
  }

  static Value patch() {
    return Value::object({
        {"width", 1920},
        {"height", 1080},
        {"opacity", 1.0},
        {"backgroundColor", "#000000"},
        {"hidden", true},
        {"style", Value::object({{"flex", 0}, {"margin", 12}})},
        {"hasTVPreferredFocus", true},
        {"tvParallaxProperties", Value::object({{"enabled", false}})},
        {"nextFocusDown", 17},
        {"importantForAccessibility", "yes"},
    });
  }

  static Value merged(const Value& base, const Value& patch) {
    Value result = base;
    // With its default arguments update() overwrites top-level keys without descending into nested
    // objects, which matches the member loop in QxDynamic.
    result.update(patch);
    return result;
  }
};

using NlohmannJson = Nlohmann<nlohmann::json>;
using NlohmannOrderedJson = Nlohmann<nlohmann::ordered_json>;

// Library is any struct with the members described above; this benchmark needs only Value and
// base().
template <class Library>
void BM_DynamicCopy(benchmark::State& state) {
  const typename Library::Value base = Library::base();
  for (auto _ : state) {
    // The copy dies at the end of each iteration, so its destruction is timed along with its
    // construction.
    typename Library::Value copy = base;
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_DynamicCopy, QxDynamic);
BENCHMARK_TEMPLATE(BM_DynamicCopy, NlohmannJson);
BENCHMARK_TEMPLATE(BM_DynamicCopy, NlohmannOrderedJson);

template <class Library>
void BM_DynamicMerge(benchmark::State& state) {
  const typename Library::Value base = Library::base();
  const typename Library::Value patch = Library::patch();
  // 20 base keys plus 4 new ones make 24. The check runs once, outside the timing, and a failure
  // here keeps the loop below from running.
  if (Library::merged(base, patch).size() != 24) state.SkipWithError("the merge lost or doubled keys");
  for (auto _ : state) {
    typename Library::Value merged = Library::merged(base, patch);
    benchmark::DoNotOptimize(merged);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_DynamicMerge, QxDynamic);
BENCHMARK_TEMPLATE(BM_DynamicMerge, NlohmannJson);
BENCHMARK_TEMPLATE(BM_DynamicMerge, NlohmannOrderedJson);

template <class Library>
void BM_DynamicCompareEqual(benchmark::State& state) {
  const typename Library::Value a = Library::base();
  const typename Library::Value b = Library::base();
  for (auto _ : state) {
    bool equal = a == b;
    benchmark::DoNotOptimize(equal);
    // SkipWithError does not leave a running loop by itself, hence the break.
    if (!equal) {
      state.SkipWithError("equal objects compared unequal");
      break;
    }
  }
  // One item is one whole-object comparison, not one key.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_DynamicCompareEqual, QxDynamic);
BENCHMARK_TEMPLATE(BM_DynamicCompareEqual, NlohmannJson);
BENCHMARK_TEMPLATE(BM_DynamicCompareEqual, NlohmannOrderedJson);

}  // namespace
