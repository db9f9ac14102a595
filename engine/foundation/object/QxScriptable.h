#pragma once
// Scriptable objects: the base of the engine's long-lived objects, with a hook for a script
// binding and a virtual that answers the object's runtime type record.
//
// A binding (an object on a scripting host's side that mirrors an engine object and may own it)
// and its object point at each other; whichever is destroyed first clears the other's pointer.
// The engine has no scripting host, so no binding is created unless a host derives one.
//
// Threads: no locking; an object and its binding are used on the thread that owns the object.

#include <memory>

#include "foundation/string/QxString.h"

class CQXRuntimeTypeInfo;
class CQXBindingImplementation;

class CQXScriptableObject {
 public:
  CQXScriptableObject() = default;
  // A copy is another object: it starts without a binding.
  CQXScriptableObject(const CQXScriptableObject&) {}
  // NOLINTNEXTLINE(bugprone-unhandled-self-assignment): assigns nothing, so also not itself.
  CQXScriptableObject& operator=(const CQXScriptableObject&) { return *this; }
  // Makes the binding forget the object and marks it invalid.
  virtual ~CQXScriptableObject();

  // The object's record, or null for a class without one.
  virtual const CQXRuntimeTypeInfo* GetRuntimeTypeInfo() { return nullptr; }

  CQXBindingImplementation* GetBinding() const { return m_binding; }
  void SetBinding(CQXBindingImplementation* binding) { m_binding = binding; }

 private:
  CQXBindingImplementation* m_binding = nullptr;
};

// The record and the complete-object pointer of an object, as its own class answers them.
struct CQXTypedObject {
  const CQXRuntimeTypeInfo* typeInfo;
  void* object;
};

// A scriptable object whose class has a record, which is what a checked downcast needs
// (QxRuntimeCast in QxRuntimeTypeInfo.h; QX_RTTI_SCRIPTABLE_CLASS implements GetTypedObject).
class CQXScriptableRTTIObject : public CQXScriptableObject {
 public:
  const CQXRuntimeTypeInfo* GetRuntimeTypeInfo() override { return GetTypedObject().typeInfo; }
  virtual CQXTypedObject GetTypedObject() = 0;
};

class CQXBindingContext;

// The engine side of a script binding: the object it mirrors, whether it owns it, and the host's
// value that stands for it. Ownership of the object is in one of three states: the binding's
// (OwnsObject), the engine's (a host cleared the flag, for example when a scene tree took the
// node), or shared (after GetSharedObject).
//
// A host derives its binding from this class and, when the binding must be reachable from
// signals, also from CQXSignalHandler (this class sits below the signals in the engine's layers).
class CQXBindingImplementation {
 public:
  CQXBindingImplementation() = default;
  // Clears the object's binding pointer, deleting the object when the binding owns it, and drops
  // the binding's share of a shared object.
  virtual ~CQXBindingImplementation();
  CQXBindingImplementation(const CQXBindingImplementation&) = delete;
  CQXBindingImplementation& operator=(const CQXBindingImplementation&) = delete;

  // Makes the host's value for the object (stored with SetHostValue); false when the host cannot.
  virtual bool CreateHostValue() = 0;
  // Lets go of the host's value; the binding keeps no value afterwards.
  virtual void ReleaseHostValue() = 0;

  virtual void SetObjectValid(bool valid) { m_objectValid = valid; }
  // False once the bound object has been destroyed.
  virtual bool IsObjectValid() const { return m_objectValid; }

  // The shared object when the object was handed out shared, else the object.
  CQXScriptableObject* GetObject() const;
  // On first use the binding's object moves into the shared pointer. The pointer owns the object
  // when the binding did; an object the engine owns stays the engine's, and the shared pointer
  // never deletes it.
  std::shared_ptr<CQXScriptableObject>& GetSharedObject();
  // Hands an owned object to the caller (the binding keeps pointing at it); null when the binding
  // does not own it.
  std::unique_ptr<CQXScriptableObject> ReleaseObject();
  bool OwnsObject() const { return m_ownsObject; }
  void SetOwnsObject(bool owns) { m_ownsObject = owns; }

  // The names the host shows the object by: its script class and the instance.
  const CQXString& GetClassName() const { return m_className; }
  void SetClassName(const CQXString& name) { m_className = name; }
  const CQXString& GetInstanceName() const { return m_instanceName; }
  void SetInstanceName(const CQXString& name) { m_instanceName = name; }

  CQXBindingContext* GetContext() const { return m_context; }
  void SetContext(CQXBindingContext* context) { m_context = context; }
  void* GetHostValue() const { return m_hostValue; }

 protected:
  // Binds object to this binding (both sides), owned or not.
  void Attach(CQXScriptableObject* object, bool owns);
  void SetHostValue(void* value) { m_hostValue = value; }

 private:
  friend class CQXScriptableObject;

  CQXString m_className;
  CQXString m_instanceName;
  CQXBindingContext* m_context = nullptr;
  void* m_hostValue = nullptr;
  CQXScriptableObject* m_object = nullptr;
  std::shared_ptr<CQXScriptableObject> m_sharedObject;
  bool m_ownsObject = false;
  bool m_objectValid = false;
};

// A scripting host as the engine's objects meet it: it makes and ends the bindings of objects.
// The engine has no host and calls none of these; a host defines them.
class CQXBindingContext {
 public:
  virtual ~CQXBindingContext() = default;

  // The binding of object, made by this host with this context, owning the object or not.
  virtual CQXBindingImplementation* CreateBinding(CQXScriptableObject* object, bool ownsObject) = 0;
  virtual void DestroyBinding(CQXBindingImplementation* binding) = 0;
  // True while the host itself tears its bindings down (at its end, or collecting garbage),
  // when a binding must not call back into it.
  virtual bool IsTearingDown() const { return false; }
};
