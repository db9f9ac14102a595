#pragma once
// The module template and the registration of a module's JavaScript methods and constants.
//
//   // ClockModule.h
//   class ClockModule : public NativeModule<ClockModule>, public CQXSignalHandler {
//    public:
//     static const std::string& GetStaticName();        // "Clock"
//     virtual void setAlarm(unsigned long long id, std::string label);
//     qx::dyn::Value GetZone() const;
//     QX_REACT_CONSTANT(ClockModule, "zone", GetZone);
//   };
//   // ClockModule.cpp, at namespace scope
//   QX_REACT_METHOD(ClockModule, setAlarm);
//
// Registrations fill per-class registries during static initialisation, in definition order, so a
// method's JavaScript id is its position among the class's method registrations, which stand
// together in the module's source file. A constant registered twice keeps the later getter.
//
// A module is a CQXSignalHandler: every JavaScript call reaches it as a signal, on the thread that
// created it (NativeModule_inl.h). Bases... are further bases of the module; those that are native
// modules themselves (an event-emitting base) add their methods after T's and their constants to
// T's.
//
// Threads: registries are written before main and only read afterwards.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "modules/core/NativeModuleBase.h"

namespace qx::react {

using ModuleFactory = std::function<std::unique_ptr<NativeModuleBase>()>;

namespace detail {

template <class T>
struct ModuleMethods {
  using Getter = std::function<NativeModuleBase::Method(T&, bool)>;
  static std::vector<Getter>& GetMethodForInstanceGetters() {
    static std::vector<Getter> s_methodForInstanceGetters;
    return s_methodForInstanceGetters;
  }
};

// Adds a method's getter to T's list when constructed (static initialisation, in definition order).
template <class T>
struct MethodRegistration {
  explicit MethodRegistration(typename ModuleMethods<T>::Getter getter) {
    ModuleMethods<T>::GetMethodForInstanceGetters().push_back(std::move(getter));
  }
};

template <class T>
struct ModuleConstants {
  using Getter = std::function<qx::dyn::Value(const T&)>;
  static std::map<std::string, Getter>& GetConstantGetters() {
    static std::map<std::string, Getter> s_constantGetters;
    return s_constantGetters;
  }
};

// first's records, then second's.
inline std::vector<NativeModuleBase::Method> ConcatenateMethods(std::vector<NativeModuleBase::Method> first,
                                                                std::vector<NativeModuleBase::Method> second) {
  first.reserve(first.size() + second.size());
  for (NativeModuleBase::Method& method : second) first.push_back(std::move(method));
  return first;
}

}  // namespace detail

template <class T, class... Bases>
class NativeModule : public virtual NativeModuleBase, public Bases... {
 public:
  // A base that only serves modules (an event-emitting base) has no JavaScript name of its own.
  std::string moduleName() override {
    if constexpr (requires { T::GetStaticName(); }) {
      return T::GetStaticName();
    } else {
      return {};
    }
  }

 protected:
  std::vector<Method> BuildMethods(bool dispatch) override {
    T& module = static_cast<T&>(*this);
    const auto& getters = detail::ModuleMethods<T>::GetMethodForInstanceGetters();
    std::vector<Method> methods;
    methods.reserve(getters.size());
    for (const auto& getter : getters) methods.push_back(getter(module, dispatch));
    ((methods = detail::ConcatenateMethods(std::move(methods), BaseMethods<Bases>(dispatch))), ...);
    return methods;
  }

  std::map<std::string, qx::dyn::Value> BuildConstants() override {
    const T& module = static_cast<const T&>(*this);
    std::map<std::string, qx::dyn::Value> constants;
    for (const auto& [name, getter] : detail::ModuleConstants<T>::GetConstantGetters()) {
      constants.emplace(name, getter(module));
    }
    (constants.merge(BaseConstants<Bases>()), ...);
    return constants;
  }

 private:
  template <class Base>
  std::vector<Method> BaseMethods(bool dispatch) {
    if constexpr (std::is_base_of_v<NativeModuleBase, Base>) {
      return Base::BuildMethods(dispatch);
    } else {
      return {};
    }
  }

  template <class Base>
  std::map<std::string, qx::dyn::Value> BaseConstants() {
    if constexpr (std::is_base_of_v<NativeModuleBase, Base>) {
      return Base::BuildConstants();
    } else {
      return {};
    }
  }
};

// A factory for the bridge's registration list: each call makes a new T from copies of args.
template <class T, class... Args>
ModuleFactory MakeModuleFactory(Args&&... args) {
  return [... args = std::forward<Args>(args)]() -> std::unique_ptr<NativeModuleBase> {
    return std::make_unique<T>(args...);
  };
}

}  // namespace qx::react

// At namespace scope in the module's source file (one translation unit: the conversions and the
// signal plumbing of each method are compiled there alone, not in every file that includes the
// module's header), one line per method in the order JavaScript numbers them. Registering a
// method of a class twice redefines s_qxReactMethod_<Class>_<method> and fails to compile.
#define QX_REACT_METHOD(Class, method)                                                            \
  static const ::qx::react::detail::MethodRegistration<Class> s_qxReactMethod_##Class##_##method( \
      [](Class& module, bool dispatch) {                                                          \
        return ::qx::react::detail::MakeMethod(#method, dispatch, module, &Class::method);        \
      })

// A method that JavaScript calls synchronously on its own thread: `qx::dyn::Value method(Args...)`.
#define QX_REACT_SYNC_METHOD(Class, method)                                                       \
  static const ::qx::react::detail::MethodRegistration<Class> s_qxReactMethod_##Class##_##method( \
      [](Class& module, bool) { return ::qx::react::detail::MakeSyncMethod(#method, module, &Class::method); })

// Exports the constant `name` (a string literal) computed by `qx::dyn::Value getter() const`.
#define QX_REACT_CONSTANT(Class, name, getter)                                                  \
  struct QxReactConstantRegistration_##getter {                                                 \
    QxReactConstantRegistration_##getter() {                                                    \
      ::qx::react::detail::ModuleConstants<Class>::GetConstantGetters()[name] = &Class::getter; \
    }                                                                                           \
  };                                                                                            \
  static inline QxReactConstantRegistration_##getter s_qxReactConstant_##getter

#include "modules/core/NativeModule_inl.h"
