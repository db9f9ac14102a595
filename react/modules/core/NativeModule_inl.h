#pragma once
// How a registered member function becomes the core's method record, and how a JavaScript call
// reaches the member.
//
// The record's function runs on the module's own thread when the bridge's core calls it (through
// the modules' queue, which hands a whole batch over at once): there the call goes straight to the
// module. Each record also owns a signal connected to the module (a CQXSignalHandler, created on
// the main thread): called on any other thread, the record emits it, and the signal system carries
// the call to the module's thread. A record of the table handed to the core (dispatch true) queues
// the call, its argument array and its callbacks for the bridge's deferred-call step; a record of
// the direct table (dispatch false, CallMethod) runs it at once. Running converts the arguments
// to the member's parameter types and calls the member, or reports the arguments that did not
// convert and drops the call.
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
// and shared, not copied, by the emissions (an array of a thousand child tags is common). Nobody
// changes it while it is shared: the call that receives it as its only owner moves it on (into the
// queue, or a view's props into the member) instead of copying it.
using SharedArgs = std::shared_ptr<qx::dyn::Value>;

// Calls use(args) with the array to move from when the caller is its only owner, else with the
// array to read.
template <class Use>
decltype(auto) WithSharedArgs(const SharedArgs& args, Use&& use) {
  return use(*args, args.use_count() == 1);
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

// How many callbacks a member of this shape takes.
template <class... P>
constexpr size_t CallbacksOfShape() {
  if constexpr (sizeof...(P) == 0 || kIsRawShape<P...>) {
    return 0;
  } else if constexpr (IsRawWithCallbacksShape<P...>::value) {
    return 2;
  } else {
    return CountLeadingCallbacks<P...>();
  }
}

// How a member of one shape is called with a call's argument array: invoke(args, mayTake, first,
// second) converts what the member takes (moving from args when mayTake) and calls it with the
// callbacks it has.
template <class Module, class Owner, class... P>
auto MakeInvoker(const std::string& name, Module* target, void (Owner::*member)(P...)) {
  if constexpr (sizeof...(P) == 0) {
    return [target, member](qx::dyn::Value&, bool, const Callback&, const Callback&) { (target->*member)(); };
  } else if constexpr (kIsRawShape<P...> || IsRawWithCallbacksShape<P...>::value) {
    return [target, member](qx::dyn::Value& args, bool mayTake, const Callback& first, const Callback& second) {
      const auto call = [&](auto&& array) {
        if constexpr (kIsRawShape<P...>) {
          (target->*member)(std::forward<decltype(array)>(array));
        } else {
          (target->*member)(std::forward<decltype(array)>(array), first, second);
        }
      };
      if (mayTake) {
        call(std::move(args));
      } else {
        call(std::as_const(args));
      }
    };
  } else {
    constexpr size_t kCallbacks = CallbacksOfShape<P...>();
    using Body = ConvertingCallBody<ConvertedParams<kCallbacks, P...>>;
    return [name, target, member](qx::dyn::Value& args, bool mayTake, const Callback& first, const Callback& second) {
      if constexpr (kCallbacks == 0) {
        Body::Run(name, *target, member, args, mayTake);
      } else if constexpr (kCallbacks == 1) {
        Body::Run(name, *target, member, args, mayTake, first);
      } else {
        Body::Run(name, *target, member, args, mayTake, first, second);
      }
    };
  }
}

// One method's record and the runner of its queued calls.
template <class Invoke>
class MemberCall final : public NativeModuleBase::DeferredMethod {
 public:
  MemberCall(std::string name, Invoke invoke) : DeferredMethod(std::move(name)), m_invoke(std::move(invoke)) {}
  void Run(qx::dyn::Value& args, const Callback& first, const Callback& second) const override {
    Call(args, true, first, second);
  }
  void Call(qx::dyn::Value& args, bool mayTake, const Callback& first, const Callback& second) const {
    QX_PROFILER_BLOCK("Calling Native Module");
    m_invoke(args, mayTake, first, second);
  }

 private:
  Invoke m_invoke;
};

// The call goes to the bridge's deferred-call step (dispatch) or runs at once (direct table).
template <class Call>
void DispatchMemberCall(bool dispatch, NativeModuleBase& module, const std::shared_ptr<const Call>& call,
                        qx::dyn::Value&& args, bool mayTake, const Callback& first, const Callback& second) {
  if (dispatch) {
    NativeModuleBase::EnqueueDeferredCall(&module, call, mayTake ? std::move(args) : qx::dyn::Value(args), first,
                                          second);
  } else {
    call->Call(args, mayTake, first, second);
  }
}

template <size_t kCallbacks>
struct MemberSignal;
template <>
struct MemberSignal<0> {
  using Type = CQXSignal<SharedArgs>;
};
template <>
struct MemberSignal<1> {
  using Type = CQXSignal<SharedArgs, Callback>;
};
template <>
struct MemberSignal<2> {
  using Type = CQXSignal<SharedArgs, Callback, Callback>;
};

// The record's function: on the module's own thread (where the core's calls arrive through the
// modules' queue) the call goes straight to the module; from any other thread it is a signal
// connected to the module's handler, which carries it to the module's thread. The trailing signal
// arguments are the callbacks.
template <size_t kCallbacks, class Module, class Invoke>
NativeModuleBase::Method MakeMemberMethod(std::string name, bool dispatch, Module& module, Invoke invoke) {
  static_assert(std::is_base_of_v<CQXSignalHandler, Module>, "A native module must be a CQXSignalHandler");
  using Signal = typename MemberSignal<kCallbacks>::Type;
  auto call = std::make_shared<const MemberCall<Invoke>>(name, std::move(invoke));
  auto signal = std::make_shared<Signal>();
  Module* target = &module;
  const auto slot = [call, dispatch, target](const SharedArgs& args, const auto&... callbacks) {
    const Callback none;
    const Callback* given[] = {&callbacks..., &none, &none};
    WithSharedArgs(args, [&](qx::dyn::Value& array, bool mayTake) {
      DispatchMemberCall(dispatch, *target, call, std::move(array), mayTake, *given[0], *given[1]);
    });
  };
  signal->Connect(static_cast<CQXSignalHandler&>(module), slot, CQXSignalBase::Auto);
  NativeModuleBase::AsyncFunction emit = [signal, call, dispatch, target, presence = module.GetPresence()](
                                             qx::dyn::Value args, Callback first, Callback second) {
    if (presence->IsHere() && static_cast<CQXSignalHandler&>(*target).GetThreadId() == CQXThread::ThreadId()) {
      DispatchMemberCall(dispatch, *target, call, std::move(args), true, first, second);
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
  return NativeModuleBase::Method(std::move(name), std::move(emit), kCallbacks, kCallbacks == 2);
}

template <class Module, class Owner, class... P>
NativeModuleBase::Method MakeMethod(std::string name, bool dispatch, Module& module, void (Owner::*member)(P...)) {
  auto invoke = MakeInvoker(name, &module, member);
  return MakeMemberMethod<CallbacksOfShape<P...>()>(std::move(name), dispatch, module, std::move(invoke));
}

template <class Module, class Owner, class... P>
NativeModuleBase::Method MakeSyncMethod(std::string name, Module& module, qx::dyn::Value (Owner::*member)(P...)) {
  Module* target = &module;
  NativeModuleBase::SyncFunction function = [name, target, member](qx::dyn::Value args) {
    QX_PROFILER_BLOCK("Calling Native Module");
    return ConvertingCallBody<TypeList<P...>>::Run(name, *target, member, args, true);
  };
  return NativeModuleBase::Method(std::move(name), std::move(function));
}

}  // namespace qx::react::detail
