// Applying a 20-prop style object through a decorator map, once with values that convert and
// once with values that fail (each failure takes the warning path; no log policy is installed, so
// the line is formatted but not written), against reading the same 20 values straight from the
// dynamic object by name and kind. Reported per prop; the program prints the medians and ratios.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "../QxBenchMedians.h"
#include "dynamic/QxDynJson.h"
#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "props/DecoratorMap.h"

namespace {

using qx::dyn::Value;
using qx::react::CssAutoToken;
using qx::react::DecoratorMap;
using qx::react::Nullable;
using qx::react::Variant;
using Length = Variant<Nullable<float>, qx::Percentage, CssAutoToken>;

// The number of props in each of the two JSON styles, the length of kNames and the divisor behind
// the per-prop time, so a prop added in one place must be added in all. A style is parsed once per
// run; then the map converts its values and hands them to the BenchStyle setters, while
// ReadStraight looks up the same names and stores what it finds unconverted.
constexpr int kPropCount = 20;

struct BenchStyle {
  // DecoratorMap<BenchStyle> fills itself through this function. The template argument names the
  // type that a value is converted to before the call, so it must agree with the parameter of the
  // setter beside it.
  static void SetupDecoratorMap(DecoratorMap<BenchStyle>& map) {
    map.SetDecorator<const Length&>("width", &BenchStyle::SetWidth);
    map.SetDecorator<const Length&>("height", &BenchStyle::SetHeight);
    map.SetDecorator<const Length&>("minWidth", &BenchStyle::SetMinWidth);
    map.SetDecorator<const Length&>("maxWidth", &BenchStyle::SetMaxWidth);
    map.SetDecorator<float>("margin", &BenchStyle::SetMargin);
    map.SetDecorator<float>("padding", &BenchStyle::SetPadding);
    map.SetDecorator<float>("flex", &BenchStyle::SetFlex);
    map.SetDecorator<float>("opacity", &BenchStyle::SetOpacity);
    map.SetDecorator<float>("borderWidth", &BenchStyle::SetBorderWidth);
    map.SetDecorator<float>("borderRadius", &BenchStyle::SetBorderRadius);
    map.SetDecorator<int>("zIndex", &BenchStyle::SetZIndex);
    map.SetDecorator<const Nullable<CQXColor>&>("backgroundColor", &BenchStyle::SetBackgroundColor);
    map.SetDecorator<const Nullable<CQXColor>&>("borderColor", &BenchStyle::SetBorderColor);
    map.SetDecorator<const Nullable<CQXColor>&>("color", &BenchStyle::SetColor);
    map.SetDecorator<float>("fontSize", &BenchStyle::SetFontSize);
    map.SetDecorator<const CQXString&>("fontFamily", &BenchStyle::SetFontFamily);
    map.SetDecorator<bool>("visible", &BenchStyle::SetVisible);
    map.SetDecorator<const CQXString&>("testID", &BenchStyle::SetTestId);
    map.SetDecorator<float>("rotation", &BenchStyle::SetRotation);
    map.SetDecorator<float>("letterSpacing", &BenchStyle::SetLetterSpacing);
  }

  // The setters do nothing but store, which leaves the lookup, the conversion and the call as the
  // bulk of the measured work.
  void SetWidth(const Length& value) { lengths[0] = value; }
  void SetHeight(const Length& value) { lengths[1] = value; }
  void SetMinWidth(const Length& value) { lengths[2] = value; }
  void SetMaxWidth(const Length& value) { lengths[3] = value; }
  void SetMargin(float value) { numbers[0] = value; }
  void SetPadding(float value) { numbers[1] = value; }
  void SetFlex(float value) { numbers[2] = value; }
  void SetOpacity(float value) { numbers[3] = value; }
  void SetBorderWidth(float value) { numbers[4] = value; }
  void SetBorderRadius(float value) { numbers[5] = value; }
  void SetZIndex(int value) { zIndex = value; }
  void SetBackgroundColor(const Nullable<CQXColor>& value) { colours[0] = value; }
  void SetBorderColor(const Nullable<CQXColor>& value) { colours[1] = value; }
  void SetColor(const Nullable<CQXColor>& value) { colours[2] = value; }
  void SetFontSize(float value) { numbers[6] = value; }
  void SetFontFamily(const CQXString& value) { texts[0] = value; }
  void SetVisible(bool value) { visible = value; }
  void SetTestId(const CQXString& value) { texts[1] = value; }
  void SetRotation(float value) { numbers[7] = value; }
  void SetLetterSpacing(float value) { numbers[8] = value; }

  // Every prop has a slot of its own: 4 lengths, 9 numbers, 3 colours, 2 texts, zIndex and visible
  // make the 20. A new setter needs a free index here, or it would overwrite another prop.
  std::array<Length, 4> lengths;
  std::array<float, 9> numbers{};
  std::array<Nullable<CQXColor>, 3> colours;
  std::array<CQXString, 2> texts;
  int zIndex = 0;
  bool visible = false;
};

// The values cover the different forms a type accepts: a length as a number, a percentage and
// "auto", and a colour as a hex string, a number and a name. The numeric colour is above the
// signed 32-bit range, so it also needs a wider integer on the way.
const char* const kConvertingStyle = R"({
  "width": 100, "height": "50%", "minWidth": "auto", "maxWidth": 300, "margin": 8, "padding": 4,
  "flex": 1, "opacity": 0.5, "borderWidth": 2, "borderRadius": 6, "zIndex": 3,
  "backgroundColor": "#336699", "borderColor": 4278255360, "color": "red", "fontSize": 18,
  "fontFamily": "Sans", "visible": true, "testID": "button-1", "rotation": 45, "letterSpacing": 1.5
})";

// Every value of a shape its prop refuses.
const char* const kFailingStyle = R"({
  "width": [100], "height": "50 %", "minWidth": "AUTO", "maxWidth": {}, "margin": "wide",
  "padding": "4px", "flex": null, "opacity": "half", "borderWidth": [2], "borderRadius": "round",
  "zIndex": 3.5, "backgroundColor": "#33669", "borderColor": -1, "color": "reddish",
  "fontSize": "big", "fontFamily": null, "visible": "maybe", "testID": {"id": 1}, "rotation": "45deg",
  "letterSpacing": [1.5]
})";

// The straight read: each prop found by name and taken in its own kind, without conversion.
struct BenchRawStyle {
  // The converting style fills 13 of these numbers, all 6 texts and the flag, 20 values in all.
  std::array<double, 16> numbers{};
  // Views, so the straight read copies no text. They point into the parsed object, which therefore
  // has to outlive the style; BM_StraightRead declares it first.
  std::array<std::string_view, 6> texts;
  bool visible = false;
};

// The size is fixed by kPropCount: a name too many does not compile, but a name too few leaves a
// null pointer at the end, which ReadStraight would pass to find.
constexpr std::array<const char*, kPropCount> kNames = {
    "width",    "height",      "minWidth",     "maxWidth", "margin",          "padding",      "flex",
    "opacity",  "borderWidth", "borderRadius", "zIndex",   "backgroundColor", "borderColor",  "color",
    "fontSize", "fontFamily",  "visible",      "testID",   "rotation",        "letterSpacing"};

void ReadStraight(BenchRawStyle& style, const Value& props) {
  size_t number = 0;
  size_t text = 0;
  for (const char* name : kNames) {
    const Value* value = props.find(name);
    if (value == nullptr) continue;
    if (value->isInt()) {
      // The remainder keeps the index inside the array whatever the mix of kinds. The failing
      // style has 11 strings for 6 text slots, so its seventh string goes to slot 0 again. Its
      // null, array and object values match no branch and cost only the lookup and the kind tests.
      style.numbers[number++ % style.numbers.size()] = static_cast<double>(value->getInt());
    } else if (value->isDouble()) {
      style.numbers[number++ % style.numbers.size()] = value->getDouble();
    } else if (value->isString()) {
      style.texts[text++ % style.texts.size()] = value->getString();
    } else if (value->isBool()) {
      style.visible = value->getBool();
    }
  }
}

// Seconds per prop (printed as ns).
void SetPerPropCounter(benchmark::State& state) {
  // The rate flag multiplies the 20 props by the iterations and divides by the time, and the
  // invert flag turns that into time per prop: 1,000 iterations in 2 ms are 20,000 props, or 100
  // ns each.
  state.counters["per_prop"] =
      benchmark::Counter(kPropCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DecoratorMapApply(benchmark::State& state, const char* json) {
  const Value props = qx::dyn::parseJson(json);
  // Fetched before the loop, so that building the map is not part of the measured time.
  const DecoratorMap<BenchStyle>& map = DecoratorMap<BenchStyle>::Get();
  BenchStyle style;
  for (auto _ : state) {
    // Using the result keeps the call from being dropped, and the clobber after it makes the
    // compiler treat the stored values as read, so the stores of one iteration cannot be merged
    // into the next.
    benchmark::DoNotOptimize(map.Decorate(style, props));
    benchmark::ClobberMemory();
  }
  SetPerPropCounter(state);
}

void BM_StraightRead(benchmark::State& state, const char* json) {
  const Value props = qx::dyn::parseJson(json);
  BenchRawStyle style;
  for (auto _ : state) {
    ReadStraight(style, props);
    // Hands the style itself to the barrier. ReadStraight may be inlined, and without this its
    // stores could be removed, since nothing else reads them.
    benchmark::DoNotOptimize(style);
    benchmark::ClobberMemory();
  }
  SetPerPropCounter(state);
}

// The second argument becomes the end of the name, as in "BM_DecoratorMapApply/converting", and
// main looks the medians up by that name.
BENCHMARK_CAPTURE(BM_DecoratorMapApply, converting, kConvertingStyle);
BENCHMARK_CAPTURE(BM_StraightRead, converting, kConvertingStyle);
BENCHMARK_CAPTURE(BM_DecoratorMapApply, failing, kFailingStyle);
BENCHMARK_CAPTURE(BM_StraightRead, failing, kFailingStyle);

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  for (const char* values : {"converting", "failing"}) {
    // The counter is in seconds, and the factor turns it into nanoseconds for the printed line.
    const double map = 1e9 * reporter.Counter(std::string("BM_DecoratorMapApply/") + values, "per_prop");
    const double straight = 1e9 * reporter.Counter(std::string("BM_StraightRead/") + values, "per_prop");
    // Passes over a pair that lacks a usable median on either side, which also keeps the ratio
    // from dividing by zero.
    if (map <= 0.0 || straight <= 0.0) continue;
    std::printf("%s values: decorator map median %.1f ns per prop, straight read %.1f ns per prop, ratio %.1f\n",
                values, map, straight, map / straight);
  }
  return 0;
}
