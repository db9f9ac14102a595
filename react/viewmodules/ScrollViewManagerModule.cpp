/*
 * Turns JavaScript's scroll commands into calls on the IScrollView found under a React tag.
 * scrollTo receives its arguments as one untyped array, so ParseScrollToArguments checks and
 * converts them first, and nothing scrolls unless all four are good. scrollToEnd has typed
 * arguments and goes straight to the lookup. Both end in FindScrollView, where a null result drops
 * the call.
 */
#include "viewmodules/ScrollViewManagerModule.h"

#include <cmath>
#include <optional>

#include "component/ShadowRegistry.h"
#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"
#include "shadow/ShadowTree.h"

QX_RTTI_REGISTER(qx::react::IScrollView);

namespace qx::react {

namespace {

constexpr const char* kScrollViewManagerTag = "ScrollViewManagerModule";

// The checked arguments of scrollTo. The defaults never reach a caller, since a partial parse
// returns no value at all.
struct ScrollToArguments {
  unsigned long long tag = 0;
  float x = 0.0f;
  float y = 0.0f;
  bool animated = false;
};

// JavaScriptCore hands every number over as a double, so a tag arrives as a double holding a whole
// value; an integer value comes only from executors that parse JSON text.
std::optional<unsigned long long> ScrollViewTagFromValue(const qx::dyn::Value& value) {
  if (value.isInt()) return static_cast<unsigned long long>(value.getInt());
  if (!value.isDouble()) return std::nullopt;
  // Everything that is not a whole number in range is refused before the cast, because converting
  // an out-of-range double to an integer is undefined behaviour. 42.0 gives tag 42; 42.5, -1.0 and
  // NaN give nothing.
  const double number = value.getDouble();
  // 2^64 is the first double past the range.
  if (!std::isfinite(number) || number != std::trunc(number) || number < 0.0 || number >= 18446744073709551616.0) {
    return std::nullopt;
  }
  return static_cast<unsigned long long>(number);
}

std::optional<ScrollToArguments> ParseScrollToArguments(const qx::dyn::Value& args) {
  // Comes first because elements 0 to 3 are read below without further bounds checks.
  if (!args.isArray() || args.size() < 4) return std::nullopt;
  ScrollToArguments parsed;
  // [7, 0, 120.5, true] parses to tag 7, offset (0, 120.5), animated. With 1 in place of true the
  // whole call is refused, as the flag is not converted from a number.
  const std::optional<unsigned long long> tag = ScrollViewTagFromValue(args[0]);
  const std::optional<double> x = args[1].tryAsDouble();
  const std::optional<double> y = args[2].tryAsDouble();
  if (!tag || !x || !y || !args[3].isBool()) return std::nullopt;
  parsed.tag = *tag;
  // Narrowing to float rounds large offsets: 16777217 becomes 16777216.
  parsed.x = static_cast<float>(*x);
  parsed.y = static_cast<float>(*y);
  parsed.animated = args[3].getBool();
  return parsed;
}

}  // namespace

ScrollViewManagerModule::~ScrollViewManagerModule() = default;

const std::string& ScrollViewManagerModule::GetStaticName() {
  static const std::string NAME = "ScrollViewManager";
  return NAME;
}

ScrollViewManagerModule::IScrollView* ScrollViewManagerModule::FindScrollView(unsigned long long tag) {
  IBridge* bridge = GetBridge();
  ShadowTree* tree = bridge != nullptr ? bridge->GetShadowTree() : nullptr;
  if (tree == nullptr) return nullptr;
  // The cast decides whether the component can scroll; the registry lookup only finds what is
  // under the tag.
  return ComponentCast<IScrollView>(tree->GetShadowRegistry().Get(tag));
}

void ScrollViewManagerModule::scrollTo(const qx::dyn::Value& args) {
  QX_LOG(kScrollViewManagerTag, CQXLogSeverity::Debug, "scrollTo");
  const std::optional<ScrollToArguments> parsed = ParseScrollToArguments(args);
  if (!parsed) {
    QX_LOG(kScrollViewManagerTag, CQXLogSeverity::Error, "%s: Failed to fully parse scrollTo arguments.",
           "Assertion failed");
    return;
  }
  if (IScrollView* view = FindScrollView(parsed->tag)) view->ScrollTo(parsed->x, parsed->y, parsed->animated);
}

void ScrollViewManagerModule::scrollToEnd(unsigned long long tag, bool animated) {
  QX_LOG(kScrollViewManagerTag, CQXLogSeverity::Debug, "scrollToEnd");
  if (IScrollView* view = FindScrollView(tag)) view->ScrollToEnd(animated);
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(ScrollViewManagerModule, scrollTo);
QX_REACT_METHOD(ScrollViewManagerModule, scrollToEnd);

}  // namespace qx::react
