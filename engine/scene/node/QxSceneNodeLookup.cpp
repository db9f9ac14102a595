// Searching a node's subtree by name, unique number and class, and describing it for the log.

#include <cstring>
#include <sstream>

#include "foundation/diagnostics/QxLog.h"
#include "scene/node/QxSceneNode.h"
#include "scene/transform/QxTransform.h"

namespace {

constexpr const char* kSceneNodeLookupTag = "CQXSceneNode";

// Lengths first: most names differ there.
bool SameName(const CQXString& a, const CQXString& b) {
  // Equal lengths are established before memcmp, so it reads no further than either string. The
  // match is byte for byte, hence case-sensitive.
  return a.GetByteLength() == b.GetByteLength() && std::memcmp(a.GetCString(), b.GetCString(), a.GetByteLength()) == 0;
}

// Callers compare the address of the result to test for one exact class; a derived class has a
// different type info.
const CQXRuntimeTypeInfo& TypeOf(CQXSceneNode& node) { return *node.GetRuntimeTypeInfo(); }

// node as its `type` subobject; null when its class is not type or derived from it.
void* CastTo(CQXSceneNode& node, const CQXRuntimeTypeInfo& type) {
  const CQXTypedObject typed = node.GetTypedObject();
  // A cast may yield an address other than the node's, so callers must treat the result as a
  // pointer to the requested type, not as a CQXSceneNode pointer.
  return typed.typeInfo == &type ? typed.object : typed.typeInfo->Cast(&type, typed.object);
}

}  // namespace

// Looks at direct children only; among duplicates the first in child order wins.
CQXSceneNode* CQXSceneNode::FindChildByName(const CQXString& name) const {
  for (const auto& child : m_children)
    if (SameName(child->m_name, name)) return child.get();
  return nullptr;
}

// Tests all direct children before descending, then finishes one child's subtree before the next,
// so this is not a strict level-by-level search. If A holds C, C holds X, and A's sibling B holds
// another X, the deeper X under A is returned. The node itself is not tested.
CQXSceneNode* CQXSceneNode::FindNode(const CQXString& name) {
  if (CQXSceneNode* child = FindChildByName(name)) return child;
  for (const auto& child : m_children)
    if (CQXSceneNode* found = child->FindNode(name)) return found;
  return nullptr;
}

// Same order as FindNode, also leaving out the node itself; FindNodeByIdAs adds that test.
CQXSceneNode* CQXSceneNode::FindNodeById(int32_t uniqueNumber) {
  for (const auto& child : m_children)
    if (child->m_uniqueNumber == uniqueNumber) return child.get();
  for (const auto& child : m_children)
    if (CQXSceneNode* found = child->FindNodeById(uniqueNumber)) return found;
  return nullptr;
}

// Matches the exact class by type info address and passes over derived classes, unlike
// FindNthNodeAs, which accepts them.
CQXSceneNode* CQXSceneNode::FindNodeByType(const CQXRuntimeTypeInfo& type) {
  for (const auto& child : m_children)
    if (&TypeOf(*child) == &type) return child.get();
  for (const auto& child : m_children)
    if (CQXSceneNode* found = child->FindNodeByType(type)) return found;
  return nullptr;
}

// Null has two causes: no node of that name, which is silent, or a node of another class, which is
// logged. Only the first node FindNode returns is tried, so a later namesake of the right class is
// not considered.
void* CQXSceneNode::FindNodeAs(const CQXString& name, const CQXRuntimeTypeInfo& type) {
  CQXSceneNode* found = FindNode(name);
  if (found == nullptr) return nullptr;
  void* typed = CastTo(*found, type);
  if (typed == nullptr)
    QX_LOG(kSceneNodeLookupTag, CQXLogSeverity::Error,
           "Node found by the name \"%s\" but failed to be dynamically cast to \"%s\".", name.GetCString(),
           type.GetName().GetCString());
  return typed;
}

void* CQXSceneNode::FindNodeByIdAs(int32_t uniqueNumber, const CQXRuntimeTypeInfo& type) {
  // This node is checked first because FindNodeById starts at the children.
  CQXSceneNode* found = m_uniqueNumber == uniqueNumber ? this : FindNodeById(uniqueNumber);
  if (found == nullptr) return nullptr;
  void* typed = CastTo(*found, type);
  if (typed == nullptr)
    QX_LOG(kSceneNodeLookupTag, CQXLogSeverity::Error,
           "Node found by the id \"%d\" but failed to be dynamically cast to \"%s\".", uniqueNumber,
           type.GetName().GetCString());
  return typed;
}

namespace {

// Pre-order: node, then each child's subtree in child order.
template <class Match>
void CollectPreOrder(CQXSceneNode& node, bool includeNode, const Match& match, std::vector<CQXSceneNode*>& out) {
  // includeNode matters for the top node only, since the recursion passes true. The order differs
  // from FindNode: with children A and X, and another X under A, this collects A's X first while
  // FindNode returns the direct child.
  if (includeNode && match(node)) out.push_back(&node);
  const int32_t count = static_cast<int32_t>(node.GetChildCount());
  for (int32_t i = 0; i < count; ++i) CollectPreOrder(*node.GetChild(i), true, match, out);
}

// FindNode's order: the direct children, then each child's subtree. passed is shared by the whole
// search and turns true once `after` has been visited.
CQXSceneNode* FindNextAfter(CQXSceneNode& node, const CQXRuntimeTypeInfo& type, const CQXSceneNode* after,
                            bool& passed) {
  // A child equal to after only flips passed and is not returned itself, even if its class
  // matches. The flag is a reference, so a hit deep in one subtree opens the search in those
  // visited later.
  const int32_t count = static_cast<int32_t>(node.GetChildCount());
  for (int32_t i = 0; i < count; ++i) {
    CQXSceneNode* child = node.GetChild(i);
    if (child == after)
      passed = true;
    else if (passed && &TypeOf(*child) == &type)
      return child;
  }
  for (int32_t i = 0; i < count; ++i)
    if (CQXSceneNode* found = FindNextAfter(*node.GetChild(i), type, after, passed)) return found;
  return nullptr;
}

// FindNode's order, counting down remaining at every node of type or a derived class.
CQXSceneNode* FindNth(CQXSceneNode& node, const CQXRuntimeTypeInfo& type, int32_t& remaining) {
  const int32_t count = static_cast<int32_t>(node.GetChildCount());
  for (int32_t i = 0; i < count; ++i) {
    CQXSceneNode* child = node.GetChild(i);
    // The && keeps the countdown to matching nodes. For n = 2, a match among the direct children
    // takes remaining from 2 to 1, and the next one, perhaps inside a child's subtree, takes it to
    // 0 and is returned.
    if (TypeOf(*child).IsA(&type) && --remaining == 0) return child;
  }
  for (int32_t i = 0; i < count; ++i)
    if (CQXSceneNode* found = FindNth(*node.GetChild(i), type, remaining)) return found;
  return nullptr;
}

}  // namespace

std::vector<CQXSceneNode*> CQXSceneNode::FindAllByName(const CQXString& name) {
  std::vector<CQXSceneNode*> found;
  // Passing false leaves this node out, as in FindNode; the searches by id and by type below
  // include it.
  CollectPreOrder(*this, false, [&name](CQXSceneNode& node) { return SameName(node.m_name, name); }, found);
  return found;
}

std::vector<CQXSceneNode*> CQXSceneNode::FindAllById(int32_t uniqueNumber) {
  std::vector<CQXSceneNode*> found;
  CollectPreOrder(
      *this, true, [uniqueNumber](CQXSceneNode& node) { return node.m_uniqueNumber == uniqueNumber; }, found);
  return found;
}

std::vector<CQXSceneNode*> CQXSceneNode::FindAllByType(const CQXRuntimeTypeInfo& type) {
  std::vector<CQXSceneNode*> found;
  CollectPreOrder(*this, true, [&type](CQXSceneNode& node) { return &TypeOf(node) == &type; }, found);
  return found;
}

CQXSceneNode* CQXSceneNode::FindNextOfType(const CQXRuntimeTypeInfo& type, const CQXSceneNode* after) {
  if (&TypeOf(*this) == &type) return this;
  // Matches met before after are skipped. If after is null or not below this node, passed stays
  // false and the result is null.
  bool passed = false;
  return FindNextAfter(*this, type, after, passed);
}

void* CQXSceneNode::FindNthNodeAs(const CQXRuntimeTypeInfo& type, int32_t n) {
  // n counts from 1. A start of 0 would drop to -1 at the first match and miss the test for 0.
  if (n < 1) return nullptr;
  CQXSceneNode* found = FindNth(*this, type, n);
  return found != nullptr ? CastTo(*found, type) : nullptr;
}

// Counts the node itself, so a leaf gives 1 and a node with two leaves gives 3.
int32_t CQXSceneNode::CountSubtreeNodes() const {
  int32_t count = 1;
  for (const auto& child : m_children) count += child->CountSubtreeNodes();
  return count;
}

// Logs an opening line, the children one level deeper, then a closing line, so the nesting can be
// read from the log. Indentation is four spaces a level, 8 at level 2, and a negative level is
// treated as 0 to keep the size_t conversion from producing a huge length.
void CQXSceneNode::DumpTree(int32_t level) {
  const std::string indent(static_cast<size_t>(level > 0 ? level : 0) * 4, ' ');
  const std::string& className = TypeOf(*this).GetName().GetStdString();
  std::string line = indent + "<" + className + " name=\"" + m_name.GetStdString() + "\"";
  if (m_drawParent != nullptr) line += " drawParent=\"" + m_drawParent->m_name.GetStdString() + "\"";
  line += " " + GetDebugProperties().GetStdString() + ">";
  // The text goes through "%s" because a node name may contain percent signs, which must not be
  // read as format specifiers.
  QX_LOG("CQXSceneNode::DumpTree", CQXLogSeverity::Debug, "%s", line.c_str());
  for (const auto& child : m_children) child->DumpTree(level + 1);
  line = indent + "</" + className + ">";
  QX_LOG("CQXSceneNode::DumpTree", CQXLogSeverity::Debug, "%s", line.c_str());
}

CQXString CQXSceneNode::GetDebugProperties() {
  const CQXAABB& box = GetWorldBoundingBox();
  // A node without a transform reports X and Y as 0. These come from the node's transform, whereas
  // the box printed first is in world space.
  const glm::vec3 position = m_transform != nullptr ? m_transform->GetPosition() : glm::vec3(0.0f);
  std::ostringstream out;
  out << "WorldBB=\"x:" << box.GetMin().x << ", y:" << box.GetMin().y << ", w:" << box.GetWidth()
      << ", h:" << box.GetHeight() << "\" ";
  out << "CompositeOpacity=\"" << GetCompositeOpacity() << "\" ";
  out << "LocalOpacity=\"" << m_opacity << "\" ";
  out << "Visibility=\"" << (m_visible ? "Visible" : "Hidden") << "\" ";
  out << "X=\"" << position.x << "\" ";
  out << "Y=\"" << position.y << "\" ";
  return CQXString(out.str());
}
