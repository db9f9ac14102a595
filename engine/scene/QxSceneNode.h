#pragma once
// Scene nodes: the retained tree the engine draws, and the targets that input events are routed
// through.
//
// A node owns its children in order and keeps the order it draws them in; it hands out a shared
// weak handle (CQXSceneNodeProxy) that others hold instead of a pointer and that is cleared when
// the node goes.
//
// Threads: the main thread only; nothing is locked. The proxy may be read on any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/QxString.h"
#include "signal/QxEventTarget.h"

class CQXSceneNode;

// The shared cell that names a node, null once the node is being destroyed.
class CQXSceneNodeProxy {
 public:
  explicit CQXSceneNodeProxy(CQXSceneNode* node) : m_node(node) {}
  CQXSceneNode* GetNode() const { return m_node.load(std::memory_order_acquire); }

 private:
  friend class CQXSceneNode;
  std::atomic<CQXSceneNode*> m_node;
};

class CQXSceneNode : public CQXEventTarget {
 public:
  explicit CQXSceneNode(const CQXString& name = CQXString());
  // Destroys the children first, last child first.
  ~CQXSceneNode() override;

  const CQXString& GetName() const { return m_name; }
  CQXSceneNode* GetParent() const { return m_parent; }
  const std::shared_ptr<CQXSceneNodeProxy>& GetProxy() const { return m_proxy; }

  // Appends child (which must have no parent) to the children and the draw order; returns it.
  CQXSceneNode* AddChild(std::unique_ptr<CQXSceneNode> child);
  // Detaches child from this node and hands it back; empty, with nothing changed, when child is
  // not a child of this node.
  std::unique_ptr<CQXSceneNode> RemoveChild(CQXSceneNode* child);

  size_t GetChildCount() const { return m_children.size(); }
  // Null when index is out of range.
  CQXSceneNode* GetChild(int32_t index) const;
  // -1 when node is not a child (also for null).
  int32_t IndexOfChild(const CQXSceneNode* node) const;
  // The children in the order they are drawn; null when index is out of range.
  CQXSceneNode* GetDrawChild(int32_t index) const;

 private:
  CQXString m_name;
  CQXSceneNode* m_parent = nullptr;
  std::vector<std::unique_ptr<CQXSceneNode>> m_children;
  std::vector<CQXSceneNode*> m_drawChildren;
  std::shared_ptr<CQXSceneNodeProxy> m_proxy;
};
