#pragma once
// The owner of every shadow node of one bridge, by React tag. Node classes register their
// run-time type records at static initialisation (QX_RTTI_REGISTER in the file that defines the
// class), so the shadow tree can create a node from its class name:
//   auto node = CreateShadowNode("ReactComponent");   // null for an unknown or foreign class
//
// Threads: main thread only, like the nodes.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "component/ReactComponent.h"
#include "foundation/string/QxString.h"

namespace qx::react {

class ShadowRegistry {
 public:
  ShadowRegistry();
  // Destroys every node (see Clear).
  ~ShadowRegistry();
  ShadowRegistry(ShadowRegistry&& other) noexcept;
  // Destroys the nodes held here first; other is left empty.
  ShadowRegistry& operator=(ShadowRegistry&& other) noexcept;
  ShadowRegistry(const ShadowRegistry&) = delete;
  ShadowRegistry& operator=(const ShadowRegistry&) = delete;

  // Takes node under its tag; a tag already present keeps its node and the newcomer is deleted.
  void Add(std::unique_ptr<ReactComponent> node);
  // The node or null, without a log.
  ReactComponent* Get(uint64_t tag) const;
  ReactComponent* Find(uint64_t tag) const { return Get(tag); }
  // Detaches and deletes the node and all its descendants, deepest and last first.
  void DestroySubtree(uint64_t tag);
  size_t GetSize() const { return m_nodes.size(); }
  // Every node by tag, in the table's iteration order.
  const std::unordered_map<uint64_t, std::unique_ptr<ReactComponent>>& GetNodes() const { return m_nodes; }

 private:
  // Destroys every node, one parentless root at a time ("Destroying Registry").
  void Clear();
  // Detaches and deletes node's descendants, deepest and last first; node itself stays.
  void DismantleChildren(ReactComponent& node);

  std::unordered_map<uint64_t, std::unique_ptr<ReactComponent>> m_nodes;
};

// A new node of the shadow class registered under className, or null when the name is unknown or
// not a ReactComponent class.
std::unique_ptr<ReactComponent> CreateShadowNode(const CQXString& className);

}  // namespace qx::react
