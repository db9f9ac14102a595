#pragma once
// Calls a member function with the elements of a tuple as its arguments.

#include <cstddef>
#include <tuple>
#include <utility>

namespace qx::react::detail {

template <size_t... I>
using Sequence = std::index_sequence<I...>;

// Parameters taken by value get the element moved in; references bind to the element.
template <class Module, class Owner, class Result, class... MemberArgs, class... TupleArgs, size_t... I>
Result CallWithTupleArgsHelper(Module& module, Result (Owner::*member)(MemberArgs...), std::tuple<TupleArgs...>& values,
                               Sequence<I...>) {
  return (module.*member)(std::forward<MemberArgs>(std::get<I>(values))...);
}

}  // namespace qx::react::detail
