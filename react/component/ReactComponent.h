#pragma once
// The base of every shadow node: the native object that stands for one component instance of the
// JavaScript application, identified by its React tag. It keeps the node's place in the shadow
// tree (parent, ordered children), its bridge, the props JavaScript has sent so far, the names of
// its direct events and a shared back-reference (ReactComponentProxy) that outlives it.
//
// Node kinds derive from it and customise the virtual operations. The shadow registry owns every
// node; parent and child links are plain pointers. Failed checks are logged at ERROR under
// "ReactComponent" ("%s: ..." with "Assertion failed") and the operation returns false or null or
// does nothing.
//
// Threads: main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dynamic/QxDynValue.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"

class CQXSceneNode;

namespace qx::react {

class Event;
class IBridge;
class ReactComponent;
class YogaNode;

// What events and deferred callbacks hold instead of a node pointer: the node's destructor clears
// it, so a holder that outlives the node reads null.
class ReactComponentProxy {
 public:
  explicit ReactComponentProxy(ReactComponent* node) : m_node(node) {}
  ReactComponent* GetNode() const { return m_node; }

 private:
  friend class ReactComponent;
  ReactComponent* m_node;
};

class ReactComponent : public CQXSignalHandler {
  QX_RTTI_CLASS(ReactComponent, QX_RTTI_INSTANTIABLE)

 public:
  template <unsigned N>
  class EventBase;

  ReactComponent();
  ~ReactComponent() override;
  ReactComponent(const ReactComponent&) = delete;
  ReactComponent& operator=(const ReactComponent&) = delete;

  // Emitted with this node when an update changed the accumulated props.
  CQXSignal<const ReactComponent*> PropsChanged;

  // Stores bridge and tag once; refuses a null bridge, tag 0 and a second call.
  virtual bool Init(IBridge* bridge, uint64_t tag, const CQXString& reactClassName);
  virtual qx::dyn::Value GetDefaultProps();
  // The React component name of the kind ("RCTView", ...).
  virtual std::string GetName();
  virtual const std::string& GetManagerName();
  // Prop name -> type name, for the view configuration.
  virtual qx::dyn::Value GetNativeProps();
  virtual qx::dyn::Value GetConstants();
  virtual bool AcceptsEvent(const Event& event);
  virtual YogaNode* GetYogaNode();
  virtual CQXSceneNode* GetCounterpart() const;
  virtual CQXSceneNode* GetCounterpart();

  // Raw child storage and the hooks of the child operations below.
  virtual void InsertChildAt(ReactComponent* child, size_t index);
  virtual size_t GetChildCount() const;
  virtual ReactComponent* GetChildAt(size_t index) const;
  virtual ReactComponent* RemoveChildAt(size_t index);
  virtual void OnChildAdded(ReactComponent* child, size_t index);
  virtual void OnChildRemoved(ReactComponent* child, size_t index);
  virtual void OnChildReordered(ReactComponent* child, size_t fromIndex, size_t toIndex);
  virtual void OnAddedToParent(ReactComponent* parent);
  virtual void OnRemovedFromParent(ReactComponent* oldParent);
  // Receives each props update (the update, not the accumulated props).
  virtual void ApplyProps(qx::dyn::Value props);
  // The node's most derived class record and its address, for casts between node classes.
  virtual CQXTypedObject GetRuntimeTypePair();

  uint64_t GetTag() const { return m_tag; }
  IBridge* GetBridge() { return m_bridge; }
  const IBridge* GetBridge() const { return m_bridge; }
  ReactComponent* GetParent() { return m_parent; }
  const ReactComponent* GetParent() const { return m_parent; }
  const qx::dyn::Value& GetProps() const { return m_props; }
  // Whether JavaScript listens to the event prop name: the accumulated props hold it, neither null
  // nor false (a renderer sends true for a handler and null when it goes).
  bool ListensTo(std::string_view name) const;

  void SetParent(ReactComponent* parent);
  // Null past the end, without a log.
  ReactComponent* GetChild(size_t index) const;
  // Moves child here (from another parent, or to another index of this node). For a child of this
  // node, index counts the places as they are before the child leaves its own: it ends before the
  // child that was at index, or last for the child count.
  void InsertChild(ReactComponent* child, size_t index);
  void AddChild(ReactComponent* child);
  ReactComponent* RemoveChild(size_t index);
  void ReorderChild(size_t fromIndex, size_t toIndex);
  void RemoveFromParent();
  // Removes the children last to first, calling the callbacks (either may be empty) around each.
  void RemoveAllChildren(std::function<void(ReactComponent&)> beforeRemoval,
                         std::function<void(ReactComponent&)> afterRemoval);
  // The first child with child's tag.
  std::optional<size_t> IndexOf(const ReactComponent& child) const;
  std::vector<ReactComponent*> GetChildren() const;
  // Every descendant, breadth first.
  std::vector<ReactComponent*> GetDescendants() const;
  std::vector<uint64_t> GetChildrenTags() const;

  // Merges an object into the accumulated props, hands the update to ApplyProps and emits
  // PropsChanged when the accumulated props changed. Not an object, or equal to the accumulated
  // props as a whole: nothing happens.
  void UpdateProps(qx::dyn::Value newProps);

  // Sorted, without duplicates.
  const std::vector<std::string>& GetDirectEvents() const { return m_directEvents; }
  std::shared_ptr<ReactComponentProxy> GetProxy();
  // Adds name to the direct events and returns the function that raises it with a payload.
  std::function<void(qx::dyn::Value)> RegisterDirectEvent(std::string name);

  static size_t GetInstanceCount();

  friend bool operator==(const ReactComponent& a, const ReactComponent& b) { return a.m_tag == b.m_tag; }
  friend bool operator<(const ReactComponent& a, const ReactComponent& b) { return a.m_tag < b.m_tag; }

 private:
  IBridge* m_bridge = nullptr;
  uint64_t m_tag = 0;
  std::vector<std::string> m_directEvents;
  ReactComponent* m_parent = nullptr;
  std::vector<ReactComponent*> m_children;
  qx::dyn::Value m_props = qx::dyn::Value::makeObject();
  std::shared_ptr<ReactComponentProxy> m_proxy;
};

// A direct event a node kind declares as a member ("onLayout", "onPress", ...): constructing it
// registers the name on the owner; calling it sends the event with the owner's tag through the
// owner's bridge. The argument-less form sends an empty object, so a signal can be connected to
// it directly.
template <>
class ReactComponent::EventBase<0u> : public CQXSignalHandler {
 public:
  EventBase(ReactComponent* owner, std::string name) : m_emit(owner->RegisterDirectEvent(std::move(name))) {}

  void operator()(qx::dyn::Value payload) const { m_emit(std::move(payload)); }
  void operator()() const { m_emit(qx::dyn::Value::makeObject()); }

 private:
  std::function<void(qx::dyn::Value)> m_emit;
};

// The node as shadow class T, through its run-time type pair (the node kinds' own records, not
// C++ RTTI); null when the node is null or not a T.
template <class T>
T* ComponentCast(ReactComponent* node) {
  if (node == nullptr) return nullptr;
  const CQXTypedObject pair = node->GetRuntimeTypePair();
  const CQXRuntimeTypeInfo& target = T::GetClassTypeInfo();
  return static_cast<T*>(pair.typeInfo == &target ? pair.object : pair.typeInfo->Cast(&target, pair.object));
}

}  // namespace qx::react
