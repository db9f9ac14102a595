#pragma once
// How a registered member function becomes the core's method record, and how a JavaScript call
// reaches the member.
//
// Each record owns a signal connected to the module (a CQXSignalHandler, created on the main
// thread). The record's function only emits the signal with the argument array and the callbacks:
// the bridge's core runs it on the module's own thread (through the modules' queue, which hands a
// whole batch over at once), where the signal calls the slot at once; emitted on any other thread,
// the signal system carries the emission to the module's thread. There a record of the table
// handed to the core (dispatch true) queues the call for the
// bridge's deferred-call step; a record of the direct table (dispatch false, CallMethod) runs it
// at once. The call body converts the arguments to the member's parameter types and calls the
// member, or reports the arguments that did not convert and drops the call.
//
// Member shapes:
//   void ()                                   no arguments
//   void (qx::dyn::Value)                     the whole argument array, unconverted
//   void (qx::dyn::Value, Callback, Callback) likewise, with two callbacks
//   void (Args...)                            converted arguments
//   void (Callback, Args...)                  one callback, then converted arguments
//   void (Callback, Callback, Args...)        two callbacks, then converted arguments
// A member with two callbacks is a promise method: they are resolve and reject, in that order.
//   qx::dyn::Value (Args...)                  synchronous (QX_REACT_SYNC_METHOD): converted on the
//                                             calling thread, the result returned at once; null
//                                             when the arguments do not convert
// (qx::dyn::Value and Callback parameters may also be taken by const reference.)

#include <array>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "foundation/diagnostics/QxLog.h"
#include "profiler/QxProfiler.h"
#include "props/FollyDynamicUtilities_inl.h"
#include "props/TupleUtilities.h"
#include "signal/signal/QxSignal.h"

namespace qx::react::detail {

using Callback = NativeModuleBase::Callback;
// A call's argument array as its signal carries it: made once from the array the core hands over,
// and shared, not copied, by the slot and the queued call (an array of a thousand child tags is
// common). Nobody changes it while it is shared: a queued call that runs as its only owner moves
// its dynamic arguments (a view's props) into the member instead of copying them.
using SharedArgs = std::shared_ptr<qx::dyn::Value>;

// Calls use(args) with the array to move from when the caller is its only owner, else with the
// array to read.
template <class Use>
decltype(auto) WithSharedArgs(const SharedArgs& args, Use&& use) {
  return use(*args, args.use_count() == 1);
}

// Hands the whole array to call: by move when the caller is its only owner, else to read.
template <class Call>
void PassSharedArgs(const SharedArgs& args, Call&& call) {
  if (args.use_count() == 1) {
    call(std::move(*args));
  } else {
    call(std::as_const(*args));
  }
}

template <class... T>
struct TypeList {};

template <class T>
inline constexpr bool kIsCallbackParam = std::is_same_v<std::remove_cvref_t<T>, Callback>;
template <class T>
inline constexpr bool kIsDynamicParam = std::is_same_v<std::remove_cvref_t<T>, qx::dyn::Value>;

// How many of the leading parameters (at most two) are callbacks.
template <class... P>
constexpr size_t CountLeadingCallbacks() {
  constexpr bool isCallback[] = {kIsCallbackParam<P>..., false};
  size_t count = 0;
  while (count < 2 && isCallback[count]) ++count;
  return count;
}

template <size_t K, class... P, size_t... I>
TypeList<std::tuple_element_t<K + I, std::tuple<P...>>...> DropLeadingParams(Sequence<I...>);
// The parameters after the K leading callbacks.
template <size_t K, class... P>
using ConvertedParams = decltype(DropLeadingParams<K, P...>(std::make_index_sequence<sizeof...(P) - K>{}));

template <class... P>
inline constexpr bool kIsRawShape = sizeof...(P) == 1 && (kIsDynamicParam<P> && ...);

template <class... P>
struct IsRawWithCallbacksShape : std::false_type {};
template <class A, class B, class C>
struct IsRawWithCallbacksShape<A, B, C>
    : std::bool_constant<kIsDynamicParam<A> && kIsCallbackParam<B> && kIsCallbackParam<C>> {};

template <class F>
decltype(auto) EasyProfileMethod(const std::string&, F&& body) {
  QX_PROFILER_BLOCK("Calling Native Module");
  return body();
}

template <class T>
void ExpandingJsArgsFailed(const std::string& method, T& module, qx::dyn::Value args,
                           std::vector<FollyDynamicArgsConversionReport> reports, std::vector<Callback> callbacks) {
  static const std::string className = typeid(T).name();
  static const std::string tag = "MakeMethod_" + className;
  QX_LOG(tag, CQXLogSeverity::Warning, "Failed to process args for native module %s method %s()!", className.c_str(),
         method.c_str());
  module.ReportBadArguments(method, std::move(args), std::move(reports), std::move(callbacks));
}

template <class List>
struct ConvertingCallBody;

template <class... Converted>
struct ConvertingCallBody<TypeList<Converted...>> {
  using Values = std::tuple<std::remove_cvref_t<Converted>...>;
  using Reports = std::array<FollyDynamicArgsConversionReport, sizeof...(Converted)>;

  // Every argument is expanded, in order, also after a failure, so that every report is set.
  // With leaveDynamic the dynamic ones stay in args, for TakeDynamic once all have converted.
  template <size_t... I>
  static Values Expand(const qx::dyn::Value& args, Reports& reports, bool& failed, bool leaveDynamic, Sequence<I...>) {
    return Values{ExpandArgument<I, Converted...>(args, reports, failed, leaveDynamic)...};
  }

  template <size_t... I>
  static void TakeDynamic(qx::dyn::Value& args, Values& values, Sequence<I...>) {
    const auto take = [&args](auto& value, size_t index) {
      if constexpr (std::is_same_v<std::remove_reference_t<decltype(value)>, qx::dyn::Value>) {
        if (args.size() > index) value = std::move(args[index]);
      }
    };
    (take(std::get<I>(values), I), ...);
  }

  // Calls member with the callbacks first, then the converted arguments. With mayTake the dynamic
  // arguments are moved out of args (which the caller no longer needs) rather than copied; args
  // stays whole when a conversion fails, for the report.
  template <class Module, class Member, class... Callbacks>
  static auto Run(const std::string& name, Module& module, Member member, qx::dyn::Value& args, bool mayTake,
                  const Callbacks&... callbacks) {
    using CallValues = std::tuple<Callbacks..., std::remove_cvref_t<Converted>...>;
    using CallIndices = std::make_index_sequence<std::tuple_size_v<CallValues>>;
    using Result = decltype(CallWithTupleArgsHelper(module, member, std::declval<CallValues&>(), CallIndices{}));
    using ConvertedIndices = std::make_index_sequence<sizeof...(Converted)>;
    Reports reports{};
    bool failed = false;
    Values values = Expand(args, reports, failed, mayTake, ConvertedIndices{});
    if (!failed && mayTake) TakeDynamic(args, values, ConvertedIndices{});
    if (failed) {
      ExpandingJsArgsFailed(name, module, args,
                            std::vector<FollyDynamicArgsConversionReport>(reports.begin(), reports.end()),
                            std::vector<Callback>{callbacks...});
      return Result();
    }
    CallValues call = std::tuple_cat(std::tuple<Callbacks...>(callbacks...), std::move(values));
    QX_PROFILER_BLOCK("Calling Method");
    return CallWithTupleArgsHelper(module, member, call, CallIndices{});
  }
};

// Runs body now (direct table) or queues it for the bridge's deferred-call step.
template <class Module, class Body>
void DispatchModuleCall(const std::string& name, bool dispatch, Module& module, Body body) {
  if (dispatch) {
    NativeModuleBase::EnqueueDeferredCall(&module, name,
                                          [name, body = std::move(body)]() { EasyProfileMethod(name, body); });
  } else {
    EasyProfileMethod(name, body);
  }
}

template <class SignalArgs>
struct SignalDispatchedMethodFactory;

template <class... SignalArgs>
struct SignalDispatchedMethodFactory<std::tuple<SignalArgs...>> {
  // The record's function emits a signal connected to module's handler, whose slot is callable;
  // the trailing signal arguments are the callbacks.
  template <class Module, class Callable>
  static NativeModuleBase::Method MakeSignalDispatchedMethod(std::string name, Module& module, Callable callable) {
    static_assert(std::is_base_of_v<CQXSignalHandler, Module>, "A native module must be a CQXSignalHandler");
    auto signal = std::make_shared<CQXSignal<SignalArgs...>>();
    signal->Connect(static_cast<CQXSignalHandler&>(module), std::move(callable), CQXSignalBase::Auto);
    constexpr size_t kCallbacks = sizeof...(SignalArgs) == 0 ? 0 : sizeof...(SignalArgs) - 1;
    NativeModuleBase::AsyncFunction emit = [signal](qx::dyn::Value args, Callback first, Callback second) {
      if constexpr (kCallbacks == 0 && sizeof...(SignalArgs) == 0) {
        signal->Emit();
      } else if constexpr (kCallbacks == 0) {
        signal->Emit(std::make_shared<qx::dyn::Value>(std::move(args)));
      } else if constexpr (kCallbacks == 1) {
        signal->Emit(std::make_shared<qx::dyn::Value>(std::move(args)), first);
      } else {
        signal->Emit(std::make_shared<qx::dyn::Value>(std::move(args)), first, second);
      }
    };
    // Two callbacks are resolve and reject: the method is a promise, listed as one in the module's
    // configuration, so that JavaScript's generated function returns a promise rather than asking
    // for two functions.
    constexpr bool kPromise = kCallbacks == 2;
    return NativeModuleBase::Method(std::move(name), std::move(emit), kCallbacks, kPromise);
  }
};

template <class Module, class Owner, class... P>
NativeModuleBase::Method MakeMethod(std::string name, bool dispatch, Module& module, void (Owner::*member)(P...)) {
  Module* target = &module;
  if constexpr (sizeof...(P) == 0) {
    return SignalDispatchedMethodFactory<std::tuple<>>::MakeSignalDispatchedMethod(
        name, module, [name, dispatch, target, member]() {
          DispatchModuleCall(name, dispatch, *target, [target, member]() { (target->*member)(); });
        });
  } else if constexpr (kIsRawShape<P...>) {
    return SignalDispatchedMethodFactory<std::tuple<SharedArgs>>::MakeSignalDispatchedMethod(
        name, module, [name, dispatch, target, member](const SharedArgs& args) {
          DispatchModuleCall(name, dispatch, *target, [target, member, args]() {
            PassSharedArgs(args, [&](auto&& array) { (target->*member)(std::forward<decltype(array)>(array)); });
          });
        });
  } else if constexpr (IsRawWithCallbacksShape<P...>::value) {
    return SignalDispatchedMethodFactory<std::tuple<SharedArgs, Callback, Callback>>::MakeSignalDispatchedMethod(
        name, module,
        [name, dispatch, target, member](const SharedArgs& args, const Callback& first, const Callback& second) {
          DispatchModuleCall(name, dispatch, *target, [target, member, args, first, second]() {
            PassSharedArgs(
                args, [&](auto&& array) { (target->*member)(std::forward<decltype(array)>(array), first, second); });
          });
        });
  } else {
    constexpr size_t kCallbacks = CountLeadingCallbacks<P...>();
    using Body = ConvertingCallBody<ConvertedParams<kCallbacks, P...>>;
    auto slot = [name, dispatch, target, member](const SharedArgs& args, const auto&... callbacks) {
      DispatchModuleCall(name, dispatch, *target, [name, target, member, args, callbacks...]() {
        WithSharedArgs(args, [&](qx::dyn::Value& array, bool mayTake) {
          Body::Run(name, *target, member, array, mayTake, callbacks...);
        });
      });
    };
    if constexpr (kCallbacks == 0) {
      return SignalDispatchedMethodFactory<std::tuple<SharedArgs>>::MakeSignalDispatchedMethod(name, module, slot);
    } else if constexpr (kCallbacks == 1) {
      return SignalDispatchedMethodFactory<std::tuple<SharedArgs, Callback>>::MakeSignalDispatchedMethod(name, module,
                                                                                                         slot);
    } else {
      return SignalDispatchedMethodFactory<std::tuple<SharedArgs, Callback, Callback>>::MakeSignalDispatchedMethod(
          name, module, slot);
    }
  }
}

template <class Module, class Owner, class... P>
NativeModuleBase::Method MakeSyncMethod(std::string name, Module& module, qx::dyn::Value (Owner::*member)(P...)) {
  Module* target = &module;
  NativeModuleBase::SyncFunction function = [name, target, member](qx::dyn::Value args) {
    return EasyProfileMethod(
        name, [&]() { return ConvertingCallBody<TypeList<P...>>::Run(name, *target, member, args, true); });
  };
  return NativeModuleBase::Method(std::move(name), std::move(function));
}

}  // namespace qx::react::detail
