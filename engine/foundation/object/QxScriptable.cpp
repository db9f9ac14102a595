/*
 * Ties an engine object to its script binding and undoes the tie from whichever side dies first.
 * The binding holds the object either as a plain pointer with an ownership flag or as a shared
 * pointer, and moves from the first to the second on request.
 */
#include "foundation/object/QxScriptable.h"

CQXScriptableObject::~CQXScriptableObject() {
  if (m_binding == nullptr) {
    return;
  }
  CQXBindingImplementation* binding = m_binding;
  m_binding = nullptr;
  // Both pointers are cleared before SetObjectValid, so an override finds no object to reach. The
  // share itself is dropped last, when released goes out of scope.
  binding->m_object = nullptr;
  std::shared_ptr<CQXScriptableObject> released;
  released.swap(binding->m_sharedObject);
  binding->SetObjectValid(false);
}

CQXBindingImplementation::~CQXBindingImplementation() {
  if (m_object != nullptr) {
    CQXScriptableObject* object = m_object;
    m_object = nullptr;
    // Unhooked before the delete, so the object's destructor returns early instead of calling into
    // this half-destroyed binding.
    object->SetBinding(nullptr);
    if (m_ownsObject) {
      delete object;
    }
  }
  if (m_sharedObject) {
    m_sharedObject->SetBinding(nullptr);
    m_sharedObject.reset();
  }
}

CQXScriptableObject* CQXBindingImplementation::GetObject() const {
  return m_sharedObject ? m_sharedObject.get() : m_object;
}

std::shared_ptr<CQXScriptableObject>& CQXBindingImplementation::GetSharedObject() {
  if (!m_sharedObject && m_object != nullptr) {
    if (m_ownsObject) {
      m_sharedObject.reset(m_object);
    } else {
      // The engine deletes the object; a deleting share would delete it a second time when the
      // object's destructor drops the binding's share.
      m_sharedObject = std::shared_ptr<CQXScriptableObject>(m_object, [](CQXScriptableObject*) {});
    }
    // Only one of the two pointers stays set, so the destructor does not delete the object and
    // drop a share of it as well.
    m_object = nullptr;
  }
  return m_sharedObject;
}

std::unique_ptr<CQXScriptableObject> CQXBindingImplementation::ReleaseObject() {
  if (!m_ownsObject) {
    return nullptr;
  }
  // With the flag cleared the binding's destructor no longer deletes the object; m_object stays
  // set.
  m_ownsObject = false;
  SetObjectValid(true);
  return std::unique_ptr<CQXScriptableObject>(m_object);
}

void CQXBindingImplementation::Attach(CQXScriptableObject* object, bool owns) {
  m_object = object;
  m_ownsObject = owns;
  m_objectValid = object != nullptr;
  if (object != nullptr) {
    object->SetBinding(this);
  }
}
