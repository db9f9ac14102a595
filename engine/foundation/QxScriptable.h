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

class CQXRuntimeTypeInfo;
class CQXBindingImplementation;

class CQXScriptableObject {
 public:
  CQXScriptableObject() = default;
  // A copy is another object: it starts without a binding.
  CQXScriptableObject(const CQXScriptableObject&) {}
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

// The engine side of a script binding: which object it mirrors and whether it owns it. A host
// derives its binding from this class and, when the binding must be reachable from signals, also
// from CQXSignalHandler.
class CQXBindingImplementation {
 public:
  CQXBindingImplementation() = default;
  // Clears the object's binding pointer, deleting the object when the binding owns it.
  virtual ~CQXBindingImplementation();
  CQXBindingImplementation(const CQXBindingImplementation&) = delete;
  CQXBindingImplementation& operator=(const CQXBindingImplementation&) = delete;

  // The shared object when the object was handed out shared, else the object.
  CQXScriptableObject* GetObject() const;
  // On first use the binding's object moves into a shared pointer that owns it.
  std::shared_ptr<CQXScriptableObject>& GetSharedObject();
  // Hands an owned object to the caller (the binding keeps pointing at it); null when the binding
  // does not own it.
  std::unique_ptr<CQXScriptableObject> ReleaseObject();
  bool OwnsObject() const { return m_ownsObject; }
  void SetOwnsObject(bool owns) { m_ownsObject = owns; }

  virtual void SetObjectValid(bool valid) { m_objectValid = valid; }
  virtual bool IsObjectValid() const { return m_objectValid; }

  void* GetContext() const { return m_context; }
  void SetContext(void* context) { m_context = context; }

 protected:
  // Binds object to this binding (both sides), owned or not.
  void Attach(CQXScriptableObject* object, bool owns);

 private:
  friend class CQXScriptableObject;

  void* m_context = nullptr;
  CQXScriptableObject* m_object = nullptr;
  std::shared_ptr<CQXScriptableObject> m_sharedObject;
  bool m_ownsObject = false;
  bool m_objectValid = false;
};
