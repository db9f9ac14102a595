/*
 * Turns calls on a handle into reads and writes of a record that the system owns. Each access
 * looks the record up afresh through the owner's slot and the id, so no pointer to it is kept
 * between calls. Setters write a field and mark the record stale; the matrix getters recompute
 * only if the system reports staleness, so several setters in a row need just one recomputation.
 */
#include "scene/transform/QxTransform.h"

#include <cfloat>
#include <cmath>

#include "foundation/diagnostics/QxLog.h"
#include "scene/transform/QxTransformSystem.h"

namespace {

const glm::vec3 kZero(0.0f);
const glm::quat kIdentityQuat(1.0f, 0.0f, 0.0f, 0.0f);
const glm::mat4 kIdentity(1.0f);

template <typename V>
bool Differs(const V& a, const V& b) {
  for (int i = 0; i < V::length(); ++i) {
    // The comparison is with the stored value, so small steps add up: from a stored 0, a request
    // for 0.00000008 is dropped, but a following one for 0.00000016 is stored.
    if (std::fabs(a[i] - b[i]) >= FLT_EPSILON) return true;
  }
  return false;
}

}  // namespace

CQXTransform::CQXTransform(std::unique_ptr<CQXTransformSystem>* ownerSlot) : m_ownerSlot(ownerSlot) {
  if (CQXTransformSystem* system = GetSystem()) {
    const CQXComponentId id = system->Create();
    m_index = id.index;
    m_generation = id.generation;
  } else {
    // No system: an id no table entry matches, so every access reports the miss.
    m_generation = 0xFFFFFFFFu;
  }
}

CQXComponentId CQXTransform::GetId() const { return CQXComponentId{m_index, m_generation}; }

CQXTransformSystem* CQXTransform::GetSystem() const { return m_ownerSlot != nullptr ? m_ownerSlot->get() : nullptr; }

CQXTransformComponent* CQXTransform::Find() const {
  CQXTransformSystem* system = GetSystem();
  CQXTransformComponent* component = system != nullptr ? system->GetComponent(GetId()) : nullptr;
  if (component == nullptr) {
    QX_LOG("CQXTransform", CQXLogSeverity::Error, "Component not found for transform ID: (%d,%d)", m_index,
           m_generation);
  }
  return component;
}

// The reference points into the system's record array, which can reallocate when a transform is
// created, so copy the value to keep it beyond that.
const glm::vec3& CQXTransform::GetPosition() const {
  const CQXTransformComponent* c = Find();
  return c != nullptr ? c->position : kZero;
}

const glm::vec3& CQXTransform::GetRotation() const {
  const CQXTransformComponent* c = Find();
  return c != nullptr ? c->rotation : kZero;
}

const glm::vec3& CQXTransform::GetScale() const {
  const CQXTransformComponent* c = Find();
  return c != nullptr ? c->scale : kZero;
}

const glm::vec3& CQXTransform::GetPivot() const {
  const CQXTransformComponent* c = Find();
  return c != nullptr ? c->pivot : kZero;
}

const glm::quat& CQXTransform::GetOrientation() const {
  const CQXTransformComponent* c = Find();
  return c != nullptr ? c->orientation : kIdentityQuat;
}

namespace {

template <typename V>
bool Store(CQXTransformSystem* system, CQXComponentId id, CQXTransformComponent* c, V CQXTransformComponent::* field,
           const V& value) {
  // Find returns null when there is no system, so the test on c also guards the use of system
  // below.
  if (c == nullptr || !Differs(c->*field, value)) return false;
  c->*field = value;
  system->MarkDirty(id);
  return true;
}

}  // namespace

bool CQXTransform::SetPosition(const glm::vec3& position) {
  return Store(GetSystem(), GetId(), Find(), &CQXTransformComponent::position, position);
}

bool CQXTransform::SetRotation(const glm::vec3& degrees) {
  return Store(GetSystem(), GetId(), Find(), &CQXTransformComponent::rotation, degrees);
}

bool CQXTransform::SetScale(const glm::vec3& scale) {
  return Store(GetSystem(), GetId(), Find(), &CQXTransformComponent::scale, scale);
}

bool CQXTransform::SetPivot(const glm::vec3& pivot) {
  return Store(GetSystem(), GetId(), Find(), &CQXTransformComponent::pivot, pivot);
}

bool CQXTransform::SetOrientation(const glm::quat& orientation) {
  return Store(GetSystem(), GetId(), Find(), &CQXTransformComponent::orientation, orientation);
}

const glm::mat4& CQXTransform::GetLocalMatrix() const {
  CQXTransformComponent* c = Find();
  if (c == nullptr) return kIdentity;
  CQXTransformSystem* system = GetSystem();
  // UpdateLocal clears the local flag but not the mark's stamp, so a stale world matrix still
  // reports stale afterwards.
  if (system->IsLocalDirty(GetId())) system->UpdateLocal(GetId());
  return c->localMatrix;
}

const glm::mat4& CQXTransform::GetWorldMatrix() const {
  CQXTransformComponent* c = Find();
  if (c == nullptr) return kIdentity;
  CQXTransformSystem* system = GetSystem();
  // An ancestor's change also makes this stale; UpdateWorld recomputes the stale records from the
  // top of the chain down to this one, leaving siblings alone.
  if (system->IsWorldDirty(GetId())) system->UpdateWorld(GetId());
  return c->worldMatrix;
}

bool CQXTransform::SetParent(const CQXTransform* parent) {
  CQXTransformSystem* system = GetSystem();
  if (system == nullptr) {
    // Called just to log the miss.
    Find();
    return false;
  }
  if (parent == nullptr) return system->SetParent(GetId(), system->GetRootId());
  // Ids carry no system, so a parent from another system's slot could name an unrelated
  // transform here.
  if (parent->m_ownerSlot != m_ownerSlot) {
    QX_LOG("CQXTransformSystem", CQXLogSeverity::Error, "Index not found for transform ID: (%d,%d)", parent->m_index,
           parent->m_generation);
    return false;
  }
  // The system refuses the transform itself or one of its descendants as parent, which would close
  // a loop.
  return system->SetParent(GetId(), parent->GetId());
}

void CQXTransform::Destroy() {
  // The handle keeps its id, but the slot's generation moves on, so later lookups miss even once
  // the slot is reused.
  if (CQXTransformSystem* system = GetSystem()) system->Destroy(GetId());
}
