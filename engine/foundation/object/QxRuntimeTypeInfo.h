#pragma once

// The engine's own runtime type records: one record per participating class, registered by class
// name at start-up so that classes named in data (view templates, React class names, developer
// widgets) can be looked up, tested against an expected base and created.
//
// Threads: records are created under the guarded initialisation of static locals and may be used
// from any thread. The registry has no lock: it is filled during static initialisation and only
// read afterwards; Register and Unregister must not run while other threads look names up.

#include <cstddef>
#include <map>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"

class CQXRuntimeTypeInfo;

// Registry key order: byte length first, then the bytes unsigned. Comparing lengths first settles
// most comparisons with one integer compare. Transparent, so a lookup by string view allocates
// nothing.
struct CQXRuntimeTypeNameLess {
  using is_transparent = void;

  static std::string_view View(std::string_view name) { return name; }
  static std::string_view View(const CQXString& name) {
    return {name.GetCString(), static_cast<std::size_t>(name.GetByteLength())};
  }

  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    const std::string_view left = View(a);
    const std::string_view right = View(b);
    if (left.size() != right.size()) {
      return left.size() < right.size();
    }
    return left.compare(right) < 0;
  }
};

using CQXRuntimeTypeRegistry = std::map<CQXString, const CQXRuntimeTypeInfo*, CQXRuntimeTypeNameLess>;
using CQXRuntimeTypeInfoList = std::vector<const CQXRuntimeTypeInfo*>;

class CQXRuntimeTypeInfo {
 public:
  virtual ~CQXRuntimeTypeInfo() = default;
  CQXRuntimeTypeInfo(const CQXRuntimeTypeInfo&) = delete;
  CQXRuntimeTypeInfo& operator=(const CQXRuntimeTypeInfo&) = delete;

  // True when other is this record or the record of a direct or indirect base.
  virtual bool IsA(const CQXRuntimeTypeInfo* other) const = 0;
  // The direct bases in declaration order.
  virtual const CQXRuntimeTypeInfoList& GetBasesTypeInfos() const = 0;
  virtual bool IsInstantiable() const = 0;
  // A new default-constructed object owned by the caller, as a pointer to the class itself (not
  // to any base); null when the class is not instantiable.
  virtual void* CreateInstance() const = 0;
  // object (a pointer to this record's class) converted to target's class: the base subobject
  // when target is a base at any depth; null when target is unrelated or object is null.
  virtual void* Cast(const CQXRuntimeTypeInfo* target, void* object) const = 0;

  const CQXString& GetName() const { return m_name; }

  // Registers this record under its own name; what the start-up registrations call.
  const CQXRuntimeTypeInfo& RegisterWithLinker() const;

  // Appends "<nameMark>Name[<detailMark> (N bases: …)][<flagMark> (Non-instantiable)]" to out.
  void Describe(CQXString& out, const CQXString& nameMark, const CQXString& detailMark,
                const CQXString& flagMark) const;

  static CQXRuntimeTypeRegistry& GetRegistry();
  static const CQXRuntimeTypeInfo& Register(const CQXRuntimeTypeInfo& record);
  // A name that is taken already is taken over by the later record, with a warning.
  static const CQXRuntimeTypeInfo& Register(const CQXRuntimeTypeInfo& record, const CQXString& name);
  static const CQXRuntimeTypeInfo* FindByName(const CQXString& name);
  // Allocates nothing; a null name counts as empty.
  static const CQXRuntimeTypeInfo* FindByName(const char* name);
  static void Unregister(const CQXString& name);

  // The query and print operations only read the registry they are given; lists follow its order.
  static CQXRuntimeTypeInfoList GetRootTypes(const CQXRuntimeTypeRegistry& registry);
  static CQXRuntimeTypeInfoList GetBaseTypes(const CQXRuntimeTypeRegistry& registry, const CQXRuntimeTypeInfo& record,
                                             bool directOnly);
  static CQXRuntimeTypeInfoList GetDerivedTypes(const CQXRuntimeTypeRegistry& registry,
                                                const CQXRuntimeTypeInfo& record, bool directOnly);
  // The record's description followed by the tree of its registered subclasses, children sorted
  // by name.
  static CQXString PrintHierarchy(const CQXRuntimeTypeRegistry& registry, const CQXRuntimeTypeInfo& record,
                                  bool asciiOnly, const CQXString& nameMark, const CQXString& detailMark,
                                  const CQXString& flagMark);

 protected:
  explicit CQXRuntimeTypeInfo(const char* name) : m_name(name) {}

 private:
  CQXString m_name;
};

// Implements the base walk for Class with up to three direct bases (absent ones are void). Every
// base must have a record of its own (a static GetClassTypeInfo).
template <class Class, class Base1, class Base2, class Base3>
class CQXRuntimeTypeInfoTyped : public CQXRuntimeTypeInfo {
 public:
  bool IsA(const CQXRuntimeTypeInfo* other) const override {
    return other == this || BaseIsA<Base1>(other) || BaseIsA<Base2>(other) || BaseIsA<Base3>(other);
  }

  const CQXRuntimeTypeInfoList& GetBasesTypeInfos() const override {
    static const CQXRuntimeTypeInfoList bases = [] {
      CQXRuntimeTypeInfoList list;
      AppendBase<Base1>(list);
      AppendBase<Base2>(list);
      AppendBase<Base3>(list);
      return list;
    }();
    return bases;
  }

  void* Cast(const CQXRuntimeTypeInfo* target, void* object) const override {
    if (object == nullptr) {
      return nullptr;
    }
    if (target == this) {
      return object;
    }
    Class* typed = static_cast<Class*>(object);
    if (void* base = CastToBase<Base1>(target, typed)) {
      return base;
    }
    if (void* base = CastToBase<Base2>(target, typed)) {
      return base;
    }
    return CastToBase<Base3>(target, typed);
  }

 protected:
  using CQXRuntimeTypeInfo::CQXRuntimeTypeInfo;

 private:
  template <class Base>
  static bool BaseIsA(const CQXRuntimeTypeInfo* other) {
    if constexpr (std::is_void_v<Base>) {
      return false;
    } else {
      return Base::GetClassTypeInfo().IsA(other);
    }
  }

  template <class Base>
  static void AppendBase(CQXRuntimeTypeInfoList& list) {
    if constexpr (!std::is_void_v<Base>) {
      list.push_back(&Base::GetClassTypeInfo());
    }
  }

  // The step to the direct base is a static_cast, so each base subobject is reached through the
  // compiler's own fixed adjustment even with several bases.
  template <class Base>
  static void* CastToBase(const CQXRuntimeTypeInfo* target, Class* object) {
    if constexpr (std::is_void_v<Base>) {
      return nullptr;
    } else {
      return Base::GetClassTypeInfo().Cast(target, static_cast<Base*>(object));
    }
  }
};

#define QX_RTTI_INSTANTIABLE true
#define QX_RTTI_NON_INSTANTIABLE false

template <class Class, class Base1, class Base2, class Base3, bool Instantiable>
class CQXRuntimeTypeInfoTypedSub final : public CQXRuntimeTypeInfoTyped<Class, Base1, Base2, Base3> {
 public:
  // The one record of Class; name is the class's own name.
  static const CQXRuntimeTypeInfoTypedSub& GetInstance(const char* name) {
    static const CQXRuntimeTypeInfoTypedSub instance(name);
    return instance;
  }

  bool IsInstantiable() const override { return Instantiable; }

  void* CreateInstance() const override {
    if constexpr (Instantiable) {
      return new Class();
    } else {
      return nullptr;
    }
  }

 private:
  explicit CQXRuntimeTypeInfoTypedSub(const char* name) : CQXRuntimeTypeInfoTyped<Class, Base1, Base2, Base3>(name) {}
};

// The record type of Class with its bases listed in declaration order, absent ones filled in.
template <class Class, bool Instantiable, class Base1 = void, class Base2 = void, class Base3 = void>
using QxRuntimeTypeInfoOf = CQXRuntimeTypeInfoTypedSub<Class, Base1, Base2, Base3, Instantiable>;

// In a class body: gives the class its record and a static GetClassTypeInfo. The bases are the
// direct bases that have records, in declaration order (at most three). Leaves the access private.
#define QX_RTTI_CLASS(Class, Instantiability, ...)                                                     \
 public:                                                                                               \
  using QxClassTypeInfo = QxRuntimeTypeInfoOf<Class, Instantiability __VA_OPT__(, ) __VA_ARGS__>;      \
  static const CQXRuntimeTypeInfo& GetClassTypeInfo() { return QxClassTypeInfo::GetInstance(#Class); } \
                                                                                                       \
 private:

// QX_RTTI_CLASS for a class derived from CQXScriptableRTTIObject: also answers GetTypedObject.
#define QX_RTTI_SCRIPTABLE_CLASS(Class, Instantiability, ...)                      \
  QX_RTTI_CLASS(Class, Instantiability __VA_OPT__(, ) __VA_ARGS__)                 \
 public:                                                                           \
  CQXTypedObject GetTypedObject() override { return {&GetClassTypeInfo(), this}; } \
                                                                                   \
 private:

#define QX_RTTI_CONCAT_INNER(a, b) a##b
#define QX_RTTI_CONCAT(a, b) QX_RTTI_CONCAT_INNER(a, b)

// At namespace scope in a source file: registers Class by its name during static initialisation.
// A static library drops object files nothing refers to, so registrations belong in files the
// program links for other reasons.
#define QX_RTTI_REGISTER(Class)                                                                                    \
  [[maybe_unused]] static const CQXRuntimeTypeInfo* const QX_RTTI_CONCAT(qxRuntimeTypeRegistration, __COUNTER__) = \
      &Class::GetClassTypeInfo().RegisterWithLinker()

namespace QxRuntimeTypeInfoDetail {
// The steps of QxCreateByName that do not depend on the target: the new object already converted
// to target's subobject, or null after a message on standard error.
void* CreateByName(std::string_view name, const CQXRuntimeTypeInfo& target);
void* CreateFromRecord(const CQXRuntimeTypeInfo& record, const CQXRuntimeTypeInfo& target);
}  // namespace QxRuntimeTypeInfoDetail

// A new object of the class registered under name, as its T subobject; null (after a message on
// standard error) when the name is unknown, the class is not a T, or it cannot be instantiated.
// The object is deleted through T, so T needs a virtual destructor unless the class is T itself.
template <class T>
std::unique_ptr<T> QxCreateByName(const CQXString& name) {
  return std::unique_ptr<T>(static_cast<T*>(
      QxRuntimeTypeInfoDetail::CreateByName(CQXRuntimeTypeNameLess::View(name), T::GetClassTypeInfo())));
}

template <class T>
std::unique_ptr<T> QxCreateByName(const char* name) {
  return std::unique_ptr<T>(static_cast<T*>(QxRuntimeTypeInfoDetail::CreateByName(
      name != nullptr ? std::string_view(name) : std::string_view(), T::GetClassTypeInfo())));
}

// A new object of record's class, as its T subobject; null (after a message on standard error)
// when the class is not a T or cannot be instantiated. Deleted through T, as QxCreateByName's.
template <class T>
std::unique_ptr<T> QxCreateFromRecord(const CQXRuntimeTypeInfo& record) {
  return std::unique_ptr<T>(static_cast<T*>(QxRuntimeTypeInfoDetail::CreateFromRecord(record, T::GetClassTypeInfo())));
}

// The object as a T when its class is T or derives from T, else null.
template <class T>
T* QxRuntimeCast(CQXScriptableRTTIObject* object) {
  if (object == nullptr) {
    return nullptr;
  }
  const CQXTypedObject typed = object->GetTypedObject();
  const CQXRuntimeTypeInfo& target = T::GetClassTypeInfo();
  if (typed.typeInfo == &target) {
    return static_cast<T*>(typed.object);
  }
  return static_cast<T*>(typed.typeInfo->Cast(&target, typed.object));
}
