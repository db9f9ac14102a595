#pragma once
// Expansion of a native-module call's JavaScript arguments into the member's parameter types.
//
// ExpandArgument<I, Args...> converts argument I into the I-th type of Args, writes report I and
// sets the shared failure flag on a missing or unconvertible argument (it never clears it). The
// converter depends on the parameter type:
//   bool                         tryAsBool
//   integers                     tryAsInt, within the type's range (64-bit types take any value;
//                                unsigned ones take a negative number as its two's complement)
//   std::chrono::milliseconds    tryAsInt, as a count of milliseconds
//   float / double               tryAsDouble (a float within ±FLT_MAX)
//   std::string                  tryAsString
//   qx::dyn::Value               the element itself (with leaveDynamic, a present element is
//                                left where it is and a null returned: the caller moves it out
//                                once every argument has converted)
//   std::vector<integer>         an array, each element by the integer's rule
//   std::optional<X>             X's rule; never fails (missing or unconvertible: empty)
//   anything else                its InitFromValue overload; false is a failure
// A value that the value library would refuse with a type or conversion error is a failure,
// found without raising one (a refused argument is common and must stay cheap); the
// InitFromValue overloads do not throw either. Nothing is logged here.
// An InitFromValue overload for a type outside qx::react is found only when it is declared before
// this header is included (argument-dependent lookup finds the others).

#include <array>
#include <cfloat>
#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "dynamic/QxDynValue.h"
#include "profiler/QxProfiler.h"
#include "props/FollyDynamicArgsConversionReport.h"
#include "props/FollyDynamicUtilities.h"

namespace qx::react::detail {

template <class T>
struct ArgumentConverter {
  static bool Convert(const qx::dyn::Value& value, T& out) { return InitFromValue(out, value); }
};

template <>
struct ArgumentConverter<bool> {
  static bool Convert(const qx::dyn::Value& value, bool& out) {
    const std::optional<bool> flag = value.tryAsBool();
    if (!flag) return false;
    out = *flag;
    return true;
  }
};

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct ArgumentConverter<T> {
  static bool Convert(const qx::dyn::Value& value, T& out) {
    const std::optional<int64_t> number = value.tryAsInt();
    if (!number) return false;
    if constexpr (sizeof(T) < sizeof(int64_t)) {
      if (*number < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          *number > static_cast<int64_t>(std::numeric_limits<T>::max())) {
        return false;
      }
    }
    out = static_cast<T>(*number);
    return true;
  }
};

template <class T>
  requires std::is_floating_point_v<T>
struct ArgumentConverter<T> {
  static bool Convert(const qx::dyn::Value& value, T& out) {
    const std::optional<double> number = value.tryAsDouble();
    if (!number) return false;
    if constexpr (std::is_same_v<T, float>) {
      if (*number > FLT_MAX || *number < -FLT_MAX) return false;
    }
    out = static_cast<T>(*number);
    return true;
  }
};

template <>
struct ArgumentConverter<std::chrono::milliseconds> {
  static bool Convert(const qx::dyn::Value& value, std::chrono::milliseconds& out) {
    const std::optional<int64_t> count = value.tryAsInt();
    if (!count) return false;
    out = std::chrono::milliseconds(*count);
    return true;
  }
};

template <>
struct ArgumentConverter<std::string> {
  static bool Convert(const qx::dyn::Value& value, std::string& out) {
    std::optional<std::string> text = value.tryAsString();
    if (!text) return false;
    out = std::move(*text);
    return true;
  }
};

template <>
struct ArgumentConverter<qx::dyn::Value> {
  static bool Convert(const qx::dyn::Value& value, qx::dyn::Value& out) {
    out = value;
    return true;
  }
};

// Lists of ids; other element types (texts, records) have container conversions of their own.
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct ArgumentConverter<std::vector<T>> {
  static bool Convert(const qx::dyn::Value& value, std::vector<T>& out) {
    if (!value.isArray()) return false;
    std::vector<T> elements(value.size());
    for (size_t index = 0; index < elements.size(); ++index) {
      if (!ArgumentConverter<T>::Convert(value[index], elements[index])) return false;
    }
    out = std::move(elements);
    return true;
  }
};

template <class T>
struct IsOptionalArgument : std::false_type {};
template <class T>
struct IsOptionalArgument<std::optional<T>> : std::true_type {};

template <size_t I, class... Args>
using ArgumentType = std::remove_cvref_t<std::tuple_element_t<I, std::tuple<Args...>>>;

// The args value must be an array (the caller checks); another kind raises TypeError.
template <size_t I, class... Args>
ArgumentType<I, Args...> ExpandArgument(const qx::dyn::Value& args,
                                        std::array<FollyDynamicArgsConversionReport, sizeof...(Args)>& reports,
                                        bool& failed, bool leaveDynamic = false) {
  QX_PROFILER_BLOCK("Expanding Argument");
  using T = ArgumentType<I, Args...>;
  FollyDynamicArgsConversionReport& report = reports[I];
  report.argumentIndex = static_cast<uint32_t>(I);
  const bool present = args.size() > I;
  if constexpr (IsOptionalArgument<T>::value) {
    report.failed = false;
    if (!present) return T();
    typename T::value_type value{};
    if (!ArgumentConverter<typename T::value_type>::Convert(args[I], value)) return T();
    return T(std::move(value));
  } else {
    if constexpr (std::is_same_v<T, qx::dyn::Value>) {
      if (present && leaveDynamic) {
        report.failed = false;
        return T();
      }
    }
    T value{};
    if (present && ArgumentConverter<T>::Convert(args[I], value)) {
      report.failed = false;
      return value;
    }
    report.failed = true;
    failed = true;
    return T{};
  }
}

}  // namespace qx::react::detail
