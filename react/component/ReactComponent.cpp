#include "component/ReactComponent.h"

#include <algorithm>
#include <utility>

#include "component/events/Event.h"
#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"

QX_RTTI_REGISTER(qx::react::ReactComponent);

namespace qx::react {

namespace {

constexpr const char* kReactComponentTag = "ReactComponent";
constexpr const char* kReactComponentAssertion = "Assertion failed";

// Nodes live on the main thread only, so a plain count will do.
size_t g_reactComponentCount = 0;

}  // namespace

ReactComponent::ReactComponent() { ++g_reactComponentCount; }

ReactComponent::~ReactComponent() {
  // Detaching runs the hooks, so the tree never keeps a pointer to a node that is gone; this
  // node's own hooks are the base's by now, the child's and the parent's are their own.
  while (!m_children.empty()) {
    m_children.back()->RemoveFromParent();
  }
  RemoveFromParent();
  if (m_proxy) {
    m_proxy->m_node = nullptr;
    m_proxy.reset();
  }
  --g_reactComponentCount;
}

bool ReactComponent::Init(IBridge* bridge, uint64_t tag, const CQXString& /*reactClassName*/) {
  if (bridge == nullptr) {
    QX_LOG(kReactComponentTag, CQXLogSeverity::Error, "%s: Bridge must not be null!", kReactComponentAssertion);
    return false;
  }
  if (tag == 0) {
    QX_LOG(kReactComponentTag, CQXLogSeverity::Error, "%s: React tag must not be 0!", kReactComponentAssertion);
    return false;
  }
  if (m_tag != 0) {
    QX_LOG(kReactComponentTag, CQXLogSeverity::Error, "%s: React tag already set! Init() called twice?",
           kReactComponentAssertion);
    return false;
  }
  m_bridge = bridge;
  m_tag = tag;
  return true;
}

qx::dyn::Value ReactComponent::GetDefaultProps() { return qx::dyn::Value::makeObject(); }

std::string ReactComponent::GetName() { return {}; }

const std::string& ReactComponent::GetManagerName() {
  static const std::string empty;
  return empty;
}

qx::dyn::Value ReactComponent::GetNativeProps() { return qx::dyn::Value::makeObject(); }

qx::dyn::Value ReactComponent::GetConstants() { return qx::dyn::Value::makeObject(); }

bool ReactComponent::AcceptsEvent(const Event& /*event*/) { return true; }

YogaNode* ReactComponent::GetYogaNode() { return nullptr; }

CQXSceneNode* ReactComponent::GetCounterpart() const { return nullptr; }

CQXSceneNode* ReactComponent::GetCounterpart() { return std::as_const(*this).GetCounterpart(); }

void ReactComponent::InsertChildAt(ReactComponent* child, size_t index) {
  if (index > m_children.size()) {
    QX_LOG(kReactComponentTag, CQXLogSeverity::Error, "%s: Insertion index out of range!", kReactComponentAssertion);
    return;
  }
  m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), child);
  child->SetParent(this);
}

size_t ReactComponent::GetChildCount() const { return m_children.size(); }

ReactComponent* ReactComponent::GetChildAt(size_t index) const {
  if (index >= m_children.size()) {
    QX_LOG(kReactComponentTag, CQXLogSeverity::Error, "%s: Retrieval index out of range!", kReactComponentAssertion);
    return nullptr;
  }
  return m_children[index];
}

ReactComponent* ReactComponent::RemoveChildAt(size_t index) {
  if (index >= m_children.size()) {
    QX_LOG(kReactComponentTag, CQXLogSeverity::Error, "%s: Removal index out of range!", kReactComponentAssertion);
    return nullptr;
  }
  ReactComponent* child = m_children[index];
  m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(index));
  child->SetParent(nullptr);
  return child;
}

void ReactComponent::OnChildAdded(ReactComponent* /*child*/, size_t /*index*/) {}

void ReactComponent::OnChildRemoved(ReactComponent* /*child*/, size_t /*index*/) {}

void ReactComponent::OnChildReordered(ReactComponent* /*child*/, size_t /*fromIndex*/, size_t /*toIndex*/) {}

void ReactComponent::OnAddedToParent(ReactComponent* /*parent*/) {}

void ReactComponent::OnRemovedFromParent(ReactComponent* /*oldParent*/) {}

void ReactComponent::ApplyProps(qx::dyn::Value /*props*/) {}

CQXTypedObject ReactComponent::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

void ReactComponent::SetParent(ReactComponent* parent) {
  if (parent == m_parent) {
    return;
  }
  if (ReactComponent* oldParent = m_parent) {
    m_parent = nullptr;
    OnRemovedFromParent(oldParent);
  }
  m_parent = parent;
  if (parent != nullptr) {
    OnAddedToParent(parent);
  }
}

ReactComponent* ReactComponent::GetChild(size_t index) const {
  return index < GetChildCount() ? GetChildAt(index) : nullptr;
}

void ReactComponent::InsertChild(ReactComponent* child, size_t index) {
  if (child == nullptr) {
    QX_LOG(kReactComponentTag, CQXLogSeverity::Error, "%s: Can't add null child!", kReactComponentAssertion);
    return;
  }
  // Without the child taken out first, at most every slot after the last child remains.
  size_t lastSlot = GetChildCount();
  if (child->GetParent() == this) {
    const std::optional<size_t> current = IndexOf(*child);
    if (current == index) {
      return;
    }
    // index counts the child itself, which leaves its old place first: only a child that sat
    // before index shifts the places after it down by one.
    if (current.has_value() && *current < index) {
      --index;
    }
    --lastSlot;
  }
  if (index > lastSlot) {
    QX_LOG(kReactComponentTag, CQXLogSeverity::Error, "%s: Insertion index out of bounds!", kReactComponentAssertion);
    return;
  }
  child->RemoveFromParent();
  InsertChildAt(child, index);
  OnChildAdded(child, index);
}

void ReactComponent::AddChild(ReactComponent* child) { InsertChild(child, GetChildCount()); }

ReactComponent* ReactComponent::RemoveChild(size_t index) {
  if (index >= GetChildCount()) {
    QX_LOG(kReactComponentTag, CQXLogSeverity::Error, "%s: Removal index out of range!", kReactComponentAssertion);
    return nullptr;
  }
  ReactComponent* child = RemoveChildAt(index);
  if (child == nullptr) {
    QX_LOG(kReactComponentTag, CQXLogSeverity::Error, "%s: Failed to remove child at index!", kReactComponentAssertion);
    return nullptr;
  }
  OnChildRemoved(child, index);
  return child;
}

void ReactComponent::ReorderChild(size_t fromIndex, size_t toIndex) {
  if (fromIndex == toIndex) {
    return;
  }
  const size_t count = GetChildCount();
  if (fromIndex >= count) {
    QX_LOG(kReactComponentTag, CQXLogSeverity::Error, "%s: Reorder from index out of range!", kReactComponentAssertion);
    return;
  }
  if (toIndex >= count) {
    QX_LOG(kReactComponentTag, CQXLogSeverity::Error, "%s: Reorder to index out of range!", kReactComponentAssertion);
    return;
  }
  ReactComponent* child = RemoveChildAt(fromIndex);
  if (child == nullptr) {
    QX_LOG(kReactComponentTag, CQXLogSeverity::Error, "%s: Failed to reorder child!", kReactComponentAssertion);
    return;
  }
  InsertChildAt(child, toIndex);
  OnChildReordered(child, fromIndex, toIndex);
}

void ReactComponent::RemoveFromParent() {
  if (m_parent == nullptr) {
    return;
  }
  // By identity: nodes compare equal by tag, and nodes never given one (0) all compare equal, so a
  // search by equality could take another child out in this one's place.
  const std::vector<ReactComponent*>& siblings = m_parent->m_children;
  const auto found = std::find(siblings.begin(), siblings.end(), this);
  if (found != siblings.end()) m_parent->RemoveChild(static_cast<size_t>(found - siblings.begin()));
}

void ReactComponent::RemoveAllChildren(std::function<void(ReactComponent&)> beforeRemoval,
                                       std::function<void(ReactComponent&)> afterRemoval) {
  while (GetChildCount() > 0) {
    const size_t last = GetChildCount() - 1;
    ReactComponent* child = GetChildAt(last);
    if (beforeRemoval) {
      beforeRemoval(*child);
    }
    RemoveChild(last);
    if (afterRemoval) {
      afterRemoval(*child);
    }
  }
}

std::optional<size_t> ReactComponent::IndexOf(const ReactComponent& child) const {
  const size_t count = GetChildCount();
  for (size_t index = 0; index < count; ++index) {
    if (const ReactComponent* candidate = GetChildAt(index); candidate != nullptr && *candidate == child) {
      return index;
    }
  }
  return std::nullopt;
}

std::vector<ReactComponent*> ReactComponent::GetChildren() const {
  std::vector<ReactComponent*> children;
  const size_t count = GetChildCount();
  children.reserve(count);
  for (size_t index = 0; index < count; ++index) {
    children.push_back(GetChildAt(index));
  }
  return children;
}

std::vector<ReactComponent*> ReactComponent::GetDescendants() const {
  std::vector<ReactComponent*> descendants;
  descendants.reserve(32);
  for (ReactComponent* child : GetChildren()) {
    descendants.push_back(child);
  }
  // The list is its own queue: each node's children go to the back once its turn comes.
  for (size_t next = 0; next < descendants.size(); ++next) {
    for (ReactComponent* child : descendants[next]->GetChildren()) {
      descendants.push_back(child);
    }
  }
  return descendants;
}

std::vector<uint64_t> ReactComponent::GetChildrenTags() const {
  std::vector<uint64_t> tags;
  for (const ReactComponent* child : GetChildren()) {
    tags.push_back(child->GetTag());
  }
  return tags;
}

bool ReactComponent::ListensTo(std::string_view name) const {
  const qx::dyn::Value* value = m_props.isObject() ? m_props.find(name) : nullptr;
  return value != nullptr && !value->isNull() && !(value->isBool() && !value->getBool());
}

void ReactComponent::UpdateProps(qx::dyn::Value newProps) {
  if (!newProps.isObject() || newProps == m_props) {
    return;
  }
  // The props only gain members or take new values, so they changed exactly when a member was new
  // or its value differs (NaN differs from itself, as the props' equality has it): no copy of the
  // props made for the comparison.
  bool changed = false;
  for (const qx::dyn::Member& member : newProps.members()) {
    qx::dyn::Value* current = m_props.find(member.key());
    if (current == nullptr) {
      m_props.insert(member.key(), member.value());
      changed = true;
    } else {
      // Taken even when equal: 1 and 1.0 are equal values of different types.
      changed = changed || !(*current == member.value());
      *current = member.value();
    }
  }
  ApplyProps(std::move(newProps));
  if (changed) {
    PropsChanged.Emit(this);
  }
}

std::shared_ptr<ReactComponentProxy> ReactComponent::GetProxy() {
  if (!m_proxy) {
    m_proxy = std::make_shared<ReactComponentProxy>(this);
  }
  return m_proxy;
}

std::function<void(qx::dyn::Value)> ReactComponent::RegisterDirectEvent(std::string name) {
  const auto position = std::lower_bound(m_directEvents.begin(), m_directEvents.end(), name);
  if (position == m_directEvents.end() || *position != name) {
    m_directEvents.insert(position, name);
  }
  return [this, name = std::move(name)](qx::dyn::Value payload) {
    auto event = std::make_unique<InputEvent>(this, std::string(name), std::move(payload));
    // A node raising an event before Init has no bridge to hand it to; the event is dropped, as
    // a bridge without an event dispatcher drops it.
    if (m_bridge != nullptr) {
      m_bridge->DispatchEvent(std::move(event));
    }
  };
}

size_t ReactComponent::GetInstanceCount() { return g_reactComponentCount; }

}  // namespace qx::react
