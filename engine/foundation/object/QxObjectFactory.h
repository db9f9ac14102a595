#pragma once
// What the application offers code that creates classes named by data (composition layers, view
// classes) beyond the run-time type registry: an optional object factory that can create classes
// the registry does not know, and whether placeholder layers are shown. The application is the
// host; the layers below it reach it here without depending on it.
//
// Threads: the host is installed and removed on the main thread, where scenes are built; the
// lookups run there too.

#include <memory>

#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/string/QxString.h"

class IQXObjectFactory {
 public:
  virtual ~IQXObjectFactory() = default;
  // A new object of the class named className, as its base subobject; null when the factory
  // cannot make one. The caller owns the object.
  virtual void* CreateObject(const CQXRuntimeTypeInfo& base, const CQXString& className) = 0;
};

class IQXObjectHost {
 public:
  // Null when no host is installed.
  static IQXObjectHost* GetInstance();
  // Null uninstalls.
  static void SetInstance(IQXObjectHost* host);

  virtual ~IQXObjectHost() = default;
  virtual bool GetShowPlaceholders() const = 0;
  // Null when the host has none.
  virtual IQXObjectFactory* GetObjectFactory() const = 0;
};

namespace QxObjectFactoryDetail {
// The host's factory's object, or null without a host, a factory or an object.
void* CreateFromFactory(const CQXRuntimeTypeInfo& base, const CQXString& className);
}  // namespace QxObjectFactoryDetail

// A new T of the class named className: through the type registry, else through the host's
// object factory; null when neither makes one (the registry explains on standard error).
template <class T>
std::unique_ptr<T> QxCreateObjectByName(const CQXString& className) {
  if (std::unique_ptr<T> object = QxCreateByName<T>(className)) return object;
  return std::unique_ptr<T>(
      static_cast<T*>(QxObjectFactoryDetail::CreateFromFactory(T::GetClassTypeInfo(), className)));
}

// Whether placeholder layers are shown: the host's switch, false without a host.
bool QxShowPlaceholders();
