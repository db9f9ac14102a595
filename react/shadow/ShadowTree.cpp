#include "shadow/ShadowTree.h"

#include <cstdio>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"
#include "profiler/QxProfiler.h"
#include "scene/manager/QxFocusEngine.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "shadow/ShadowComposition.h"
#include "shadow/ShadowRootView.h"
#include "shadow/ShadowView.h"
#include "view/QxFocus.h"
#include "view/QxSceneView.h"
#include "view/list/QxStreamableView.h"

namespace qx::react {

namespace {

constexpr const char* kShadowTreeTag = "ShadowTree";
constexpr const char* kTreeAssertionFailed = "Assertion failed";
constexpr uint32_t kCreatingShadowViewColour = 0xFFF4B41B;

// The parent of an edit, or null after an ERROR line.
ReactComponent* TreeFindParent(const ShadowRegistry& registry, uint64_t parentTag, const char* operation) {
  ReactComponent* parent = registry.Get(parentTag);
  if (parent == nullptr) {
    QX_LOG(kShadowTreeTag, CQXLogSeverity::Error, "%s: %s: parent tag %llu not found!", kTreeAssertionFailed, operation,
           static_cast<unsigned long long>(parentTag));
  }
  return parent;
}

// The children of an edit, in list order; false after an ERROR line when a tag is unknown.
bool TreeFindChildren(const ShadowRegistry& registry, const std::vector<uint64_t>& childTags, const char* operation,
                      std::vector<ReactComponent*>& children) {
  children.reserve(childTags.size());
  for (uint64_t childTag : childTags) {
    ReactComponent* child = registry.Get(childTag);
    if (child == nullptr) {
      QX_LOG(kShadowTreeTag, CQXLogSeverity::Error, "%s: %s: child tag %llu not found!", kTreeAssertionFailed,
             operation, static_cast<unsigned long long>(childTag));
      return false;
    }
    children.push_back(child);
  }
  return true;
}

// The two lists of an edit are read pairwise.
bool TreeListsPairUp(size_t firstSize, size_t secondSize, const char* operation) {
  if (firstSize == secondSize) return true;
  QX_LOG(kShadowTreeTag, CQXLogSeverity::Error, "%s: %s: lists of %zu and %zu entries do not pair up!",
         kTreeAssertionFailed, operation, firstSize, secondSize);
  return false;
}

// The node focus or blur is asked for, or null after an ERROR line.
ReactComponent* TreeFindFocusNode(const ShadowRegistry& registry, uint64_t tag) {
  ReactComponent* node = registry.Get(tag);
  if (node == nullptr) {
    QX_LOG(kShadowTreeTag, CQXLogSeverity::Error, "%s: Shadow tag %llu not found!", kTreeAssertionFailed,
           static_cast<unsigned long long>(tag));
  }
  return node;
}

// False after an ERROR line when a child is the root view, the parent itself or one of the
// parent's ancestors: the edit would take the whole application away from where it is shown, or
// close a loop that no walk up from a node of it ever leaves (layout, drawing and destruction
// would follow it for ever), and the root would lose the subtree all the same.
bool TreeKeepsATree(const ReactComponent* root, const ReactComponent* parent,
                    const std::vector<ReactComponent*>& children, const char* operation) {
  std::unordered_set<const ReactComponent*> above;
  for (const ReactComponent* node = parent; node != nullptr; node = node->GetParent()) above.insert(node);
  for (const ReactComponent* child : children) {
    if (child == root) {
      QX_LOG(kShadowTreeTag, CQXLogSeverity::Error, "%s: %s: the root view %llu cannot be a child!",
             kTreeAssertionFailed, operation, static_cast<unsigned long long>(child->GetTag()));
      return false;
    }
    if (above.contains(child)) {
      QX_LOG(kShadowTreeTag, CQXLogSeverity::Error,
             "%s: %s: child tag %llu is parent tag %llu or one of its ancestors!", kTreeAssertionFailed, operation,
             static_cast<unsigned long long>(child->GetTag()), static_cast<unsigned long long>(parent->GetTag()));
      return false;
    }
  }
  return true;
}

// The levels from node up to the top of its tree, both counted.
size_t TreeLevelsDownTo(const ReactComponent* node) {
  size_t levels = 0;
  for (; node != nullptr; node = node->GetParent()) ++levels;
  return levels;
}

// Whether node's subtree, node counted, has more than allowed levels; it looks no deeper than that,
// and keeps its place on the heap, as it meets subtrees of any depth.
bool TreeDeeperThan(const ReactComponent* node, size_t allowed) {
  std::vector<std::pair<const ReactComponent*, size_t>> pending{{node, 1}};
  while (!pending.empty()) {
    const auto [current, level] = pending.back();
    pending.pop_back();
    if (level > allowed) return true;
    const size_t count = current->GetChildCount();
    for (size_t i = 0; i < count; ++i) pending.emplace_back(current->GetChildAt(i), level + 1);
  }
  return false;
}

// False after an ERROR line, also put on the error screen, when a child's subtree would end more than
// ShadowTree::kMaxViewDepth levels down from the top of the parent's tree. A tree not attached to
// the root is held to the limit as well: its views are walked too (their destruction, their engine
// views' updates).
bool TreeStaysShallow(IBridge* bridge, const ReactComponent* parent, const std::vector<ReactComponent*>& children,
                      const char* operation) {
  const size_t above = TreeLevelsDownTo(parent);
  for (const ReactComponent* child : children) {
    if (above < ShadowTree::kMaxViewDepth && !TreeDeeperThan(child, ShadowTree::kMaxViewDepth - above)) continue;
    char line[192];
    std::snprintf(line, sizeof line, "%s: child tag %llu under parent tag %llu would nest views deeper than %zu levels",
                  operation, static_cast<unsigned long long>(child->GetTag()),
                  static_cast<unsigned long long>(parent->GetTag()), ShadowTree::kMaxViewDepth);
    QX_LOG(kShadowTreeTag, CQXLogSeverity::Error, "%s: %s!", kTreeAssertionFailed, line);
    if (bridge != nullptr) bridge->ShowErrorScreen({line});
    return false;
  }
  return true;
}

void TreeLogIndexOutOfRange(const char* operation, uint64_t index, size_t childCount) {
  QX_LOG(kShadowTreeTag, CQXLogSeverity::Error, "%s: %s: index %llu is out of range for %zu children!",
         kTreeAssertionFailed, operation, static_cast<unsigned long long>(index), childCount);
}

}  // namespace

ShadowTree::ShadowTree(IBridge* bridge, ShadowRootAttachmentPoint* attachmentPoint) : m_bridge(bridge) {
  CreateRootView(attachmentPoint);
  // Queued, so a removed subtree outlives the call that removed it: the nodes go when the main
  // thread's loop gets to the request.
  DestroySubtreeRequested.Connect(
      *this, [this](uint64_t tag) { m_registry.DestroySubtree(tag); }, CQXSignalBase::Queued);
  if (CQXApp* app = CQXAppContext::GetInstance()->GetApp()) {
    app->SurfaceSizeChanged.Connect(*this, &ShadowTree::OnSurfaceResized);
  }
}

ShadowTree::~ShadowTree() {
  // No queued destruction or resize may reach the tree while its nodes go.
  DisconnectAll();
}

void ShadowTree::CreateRootView(ShadowRootAttachmentPoint* attachmentPoint) {
  auto root = std::make_unique<ShadowRootView>();
  // The root is registered whatever Init says: the tree always has one.
  root->Init(m_bridge, m_rootTag, CQXString("Root"));
  m_registry.Add(std::move(root));
  if (attachmentPoint != nullptr) AttachRootView(attachmentPoint);
}

void ShadowTree::Reset(ShadowRootAttachmentPoint* attachmentPoint) {
  m_registry = ShadowRegistry();
  m_rootTag = kRootTag;
  CreateRootView(attachmentPoint);
}

ShadowRootView* ShadowTree::GetRootView() { return static_cast<ShadowRootView*>(m_registry.Get(m_rootTag)); }

void ShadowTree::AttachRootView(ShadowRootAttachmentPoint* attachmentPoint) {
  GetRootView()->AttachToAttachmentPoint(attachmentPoint);
}

void ShadowTree::DetachRootView() { GetRootView()->DetachFromAttachmentPoint(); }

void ShadowTree::CalculateLayout() { GetRootView()->CalculateLayout(); }

void ShadowTree::SetShadowClassNames(std::map<CQXString, CQXString>&& names) { m_shadowClassNames = std::move(names); }

const CQXString& ShadowTree::GetShadowClassName(const CQXString& reactClassName) const {
  static const CQXString s_empty;
  const auto found = m_shadowClassNames.find(reactClassName);
  return found == m_shadowClassNames.end() ? s_empty : found->second;
}

void ShadowTree::CreateView(uint64_t tag, const CQXString& reactClassName, uint64_t /*rootTag*/, qx::dyn::Value props) {
  const auto tagArg = static_cast<unsigned long long>(tag);
  QX_LOG(kShadowTreeTag, CQXLogSeverity::Debug, "CreateView: %llu %s", tagArg, reactClassName.GetCString());
  const CQXString& shadowClassName = GetShadowClassName(reactClassName);
  if (shadowClassName.IsEmpty()) {
    QX_LOG(kShadowTreeTag, CQXLogSeverity::Error, "%s: No entry for React class name '%s'!", kTreeAssertionFailed,
           reactClassName.GetCString());
    return;
  }
  // Defaults can only be merged into an object; anything else would leave the node without them.
  if (!props.isNull() && !props.isObject()) {
    QX_LOG(kShadowTreeTag, CQXLogSeverity::Error, "%s: Props of view tag %llu ('%s') are neither null nor an object!",
           kTreeAssertionFailed, tagArg, reactClassName.GetCString());
    return;
  }
  std::unique_ptr<ReactComponent> node = CreateShadowNode(shadowClassName);
  bool initialized = false;
  if (node != nullptr) {
    QX_PROFILER_BLOCK_COLOURED("Creating Shadow View", kCreatingShadowViewColour);
    initialized = node->Init(m_bridge, tag, reactClassName);
  }
  // A node that could not be made whole is never registered.
  if (!initialized) {
    QX_LOG(kShadowTreeTag, CQXLogSeverity::Error,
           "%s: Failed to create shadow component with React class name '%s', Shadow class name '%s'",
           kTreeAssertionFailed, reactClassName.GetCString(), shadowClassName.GetCString());
    return;
  }

  const qx::dyn::Value defaults = node->GetDefaultProps();
  if (props.isNull()) {
    props = defaults;
  } else if (defaults.isObject()) {
    for (const auto& member : defaults.members()) {
      if (!props.contains(member.key())) props.insert(member.key(), member.value());
    }
  }
  node->UpdateProps(std::move(props));
  m_registry.Add(std::move(node));
}

void ShadowTree::UpdateView(uint64_t tag, const CQXString& /*reactClassName*/, qx::dyn::Value props) {
  ReactComponent* node = m_registry.Get(tag);
  if (node == nullptr) {
    QX_LOG(kShadowTreeTag, CQXLogSeverity::Error, "%s: Update request for invalid view tag %llu!", kTreeAssertionFailed,
           static_cast<unsigned long long>(tag));
    return;
  }
  node->UpdateProps(std::move(props));
}

void ShadowTree::SetChildren(uint64_t parentTag, const std::vector<uint64_t>& childTags) {
  constexpr const char* kOperation = "SetChildren";
  ReactComponent* parent = TreeFindParent(m_registry, parentTag, kOperation);
  std::vector<ReactComponent*> children;
  if (parent == nullptr || !TreeFindChildren(m_registry, childTags, kOperation, children) ||
      !TreeKeepsATree(GetRootView(), parent, children, kOperation) ||
      !TreeStaysShallow(m_bridge, parent, children, kOperation)) {
    return;
  }
  for (ReactComponent* child : children) parent->AddChild(child);
}

void ShadowTree::AddChildren(uint64_t parentTag, const std::vector<uint64_t>& childTags,
                             const std::vector<uint64_t>& indices) {
  constexpr const char* kOperation = "AddChildren";
  ReactComponent* parent = TreeFindParent(m_registry, parentTag, kOperation);
  std::vector<ReactComponent*> children;
  if (parent == nullptr || !TreeListsPairUp(childTags.size(), indices.size(), kOperation) ||
      !TreeFindChildren(m_registry, childTags, kOperation, children) ||
      !TreeKeepsATree(GetRootView(), parent, children, kOperation) ||
      !TreeStaysShallow(m_bridge, parent, children, kOperation)) {
    return;
  }
  // Each index counts the children as they are after the insertions before it; a child that is
  // already there moves and leaves the count as it is.
  std::unordered_set<const ReactComponent*> present;
  for (const ReactComponent* child : parent->GetChildren()) present.insert(child);
  size_t count = present.size();
  for (size_t i = 0; i < children.size(); ++i) {
    if (indices[i] > count) {
      TreeLogIndexOutOfRange(kOperation, indices[i], count);
      return;
    }
    if (present.insert(children[i]).second) ++count;
  }
  for (size_t i = 0; i < children.size(); ++i) {
    parent->InsertChild(children[i], static_cast<size_t>(indices[i]));
    m_layoutAnimation.AnimateCreate(parent, indices[i], nullptr);
  }
}

void ShadowTree::MoveChildren(uint64_t parentTag, const std::vector<uint64_t>& fromIndices,
                              const std::vector<uint64_t>& toIndices) {
  constexpr const char* kOperation = "MoveChildren";
  ReactComponent* parent = TreeFindParent(m_registry, parentTag, kOperation);
  if (parent == nullptr || !TreeListsPairUp(fromIndices.size(), toIndices.size(), kOperation)) return;
  const size_t count = parent->GetChildCount();
  for (size_t i = 0; i < fromIndices.size(); ++i) {
    for (uint64_t index : {fromIndices[i], toIndices[i]}) {
      if (index >= count) {
        TreeLogIndexOutOfRange(kOperation, index, count);
        return;
      }
    }
  }
  for (size_t i = 0; i < fromIndices.size(); ++i) {
    parent->ReorderChild(static_cast<size_t>(fromIndices[i]), static_cast<size_t>(toIndices[i]));
  }
}

void ShadowTree::RemoveShadowViewChildrenFromIndex(uint64_t parentTag, const std::vector<uint64_t>& indices) {
  constexpr const char* kOperation = "RemoveShadowViewChildrenFromIndex";
  ReactComponent* parent = TreeFindParent(m_registry, parentTag, kOperation);
  if (parent == nullptr) return;
  // Each index counts the children left by the removals before it.
  const size_t count = parent->GetChildCount();
  for (size_t i = 0; i < indices.size(); ++i) {
    if (i >= count || indices[i] >= count - i) {
      TreeLogIndexOutOfRange(kOperation, indices[i], i < count ? count - i : 0);
      return;
    }
  }
  for (uint64_t index : indices) {
    ReactComponent* child = parent->GetChild(static_cast<size_t>(index));
    // The completion may run after an animation; the child is only destroyed once it ran (from
    // the main loop, after the request), but the tree may have been reset meanwhile.
    auto completed = std::make_shared<bool>(false);
    m_layoutAnimation.AnimateDelete(parent, index, [this, proxy = child->GetProxy(), completed]() {
      *completed = true;
      ReactComponent* removed = proxy->GetNode();
      if (removed == nullptr) return;
      // No completion of an earlier animation of the child may run after it is gone.
      m_layoutAnimation.ForgetNode(removed);
      DestroySubtreeRequested.Emit(removed->GetTag());
    });
    parent->RemoveChild(static_cast<size_t>(index));
    // A removal that animates is seen: the child's view stays in its parent's until it goes.
    if (!*completed) {
      ShadowView* parentView = ShadowView::FromNode(parent);
      ShadowView* childView = ShadowView::FromNode(child);
      if (parentView != nullptr && childView != nullptr) parentView->KeepDepartingChild(*childView);
    }
  }
}

void ShadowTree::Focus(uint64_t tag) {
  ReactComponent* node = TreeFindFocusNode(m_registry, tag);
  if (node == nullptr) return;
  if (auto* view = dynamic_cast<CQXSceneView*>(node->GetCounterpart())) {
    // A list hides its items out of view, and a hidden view cannot take the focus: the items
    // holding the view are shown, as a focus move into a list item shows it, and the list then
    // brings the focused item into view. They are hidden again when the focus goes nowhere.
    std::vector<CQXSceneNode*> shown;
    for (CQXSceneNode* ancestor = view->GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent()) {
      auto* placeholder = dynamic_cast<CQXStreamableView*>(ancestor);
      CQXSceneNode* item = placeholder != nullptr ? placeholder->GetStreamedNode() : nullptr;
      if (item == nullptr || item->IsVisible()) continue;
      item->Show();
      shown.push_back(item);
    }
    // The view itself when it may take the focus, else the first view inside it in reading order.
    if (view->GetFocusTarget(CQXFocus::Forward, CQXSceneView::RelaxedFocusRoot, CQXFocusRegion(),
                             CQXFocusCandidateFilter()) == nullptr) {
      for (CQXSceneNode* item : shown) item->Hide();
    }
  }
}

void ShadowTree::Blur(uint64_t tag) {
  ReactComponent* node = TreeFindFocusNode(m_registry, tag);
  if (node == nullptr) return;
  auto* view = dynamic_cast<CQXSceneView*>(node->GetCounterpart());
  if (view == nullptr || !view->IsFocused()) return;
  // The scene manager that reports the view focused is the one whose focus engine holds it.
  if (CQXFocusEngine* engine = view->GetSceneManager()->GetFocusEngine()) engine->ClearFocus();
}

ShadowView* ShadowTree::GetShadowViewForNode(const CQXEventTarget* target) const {
  const auto* sceneNode = dynamic_cast<const CQXSceneNode*>(target);
  if (sceneNode == nullptr) return nullptr;
  // Every shadow view gives its counterpart its React tag as ID; the ID widens with its sign.
  const auto tag = static_cast<uint64_t>(static_cast<int64_t>(sceneNode->GetUniqueNumber()));
  ReactComponent* node = m_registry.Get(tag);
  if (node == nullptr || node->GetCounterpart() != sceneNode) return nullptr;
  return ShadowView::FromNode(node);
}

ShadowView* ShadowTree::FindShadowViewByNativeId(const CQXString& nativeId) const {
  for (const auto& [tag, node] : m_registry.GetNodes()) {
    ShadowView* view = ShadowView::FromNode(node.get());
    if (view != nullptr && view->GetViewController().GetNativeId() == nativeId) return view;
  }
  return nullptr;
}

void ShadowTree::SetLayoutAnimation(LayoutAnimationGroup&& group) { m_layoutAnimation = std::move(group); }

void ShadowTree::AnimateLayoutChange(ShadowView* view, const glm::vec3& position, const glm::vec3& size,
                                     std::function<void()> completion) {
  m_layoutAnimation.AnimateUpdate(view, position, size, std::move(completion));
}

void ShadowTree::OnSurfaceResized(int /*width*/, int /*height*/) {
  // Compositions measure themselves for the surface: each one in the tree (nested ones too) lays
  // itself out again after its next arrange pass. No other kind depends on the surface size.
  struct Walk {
    static void Down(ReactComponent* node) {
      if (ShadowComposition* composition = ComponentCast<ShadowComposition>(node)) composition->RequestRelayout();
      for (ReactComponent* child : node->GetChildren()) Down(child);
    }
  };
  if (ShadowRootView* root = GetRootView()) Walk::Down(root);
}

}  // namespace qx::react
