#pragma once
// A shadow-node kind that writes every hook it receives into a shared journal, and a forest of
// such nodes on one recording bridge.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../modules/core/NativeModuleTestSupport.h"
#include "component/ReactComponent.h"
#include "dynamic/QxDynJson.h"

namespace qxtest {

// Journal lines: "<this tag>.<hook>(<arguments>)", e.g. "1.added(3,2)", "3.toParent(1)".
class JournalNode : public qx::react::ReactComponent {
 public:
  explicit JournalNode(std::vector<std::string>* journal) : m_journal(journal) {}
  ~JournalNode() override { Write("deleted()"); }

  void OnChildAdded(ReactComponent* child, size_t index) override {
    Write("added(" + TagOf(child) + "," + std::to_string(index) + ")");
  }
  void OnChildRemoved(ReactComponent* child, size_t index) override {
    Write("removed(" + TagOf(child) + "," + std::to_string(index) + ")");
  }
  void OnChildReordered(ReactComponent* child, size_t fromIndex, size_t toIndex) override {
    Write("reordered(" + TagOf(child) + "," + std::to_string(fromIndex) + "," + std::to_string(toIndex) + ")");
  }
  void OnAddedToParent(ReactComponent* parent) override { Write("toParent(" + TagOf(parent) + ")"); }
  void OnRemovedFromParent(ReactComponent* oldParent) override { Write("fromParent(" + TagOf(oldParent) + ")"); }
  void ApplyProps(qx::dyn::Value props) override { Write("apply(" + qx::dyn::toJson(props) + ")"); }

 private:
  static std::string TagOf(const ReactComponent* node) { return std::to_string(node->GetTag()); }
  void Write(const std::string& line) {
    if (m_journal != nullptr) m_journal->push_back(std::to_string(GetTag()) + "." + line);
  }

  std::vector<std::string>* m_journal;
};

// Makes initialised journal nodes on one bridge; the nodes it keeps go with it.
class NodeForest {
 public:
  std::unique_ptr<JournalNode> Make(uint64_t tag) {
    auto node = std::make_unique<JournalNode>(&journal);
    node->Init(&bridge, tag, CQXString("JournalNode"));
    return node;
  }
  // A kept node.
  JournalNode* Keep(uint64_t tag) { return m_kept.emplace_back(Make(tag)).get(); }
  // A kept parent with kept children of the given tags, in order.
  JournalNode* Parent(uint64_t tag, const std::vector<uint64_t>& childTags) {
    JournalNode* parent = Keep(tag);
    for (uint64_t childTag : childTags) parent->AddChild(Keep(childTag));
    return parent;
  }

  RecordingBridge bridge;
  std::vector<std::string> journal;

 private:
  std::vector<std::unique_ptr<JournalNode>> m_kept;
};

}  // namespace qxtest
