#pragma once
// The native picture of one running React application: every React tag the JavaScript renderer
// created, mapped to its shadow node. It creates nodes from React class names (through the shadow
// class names the UI manager installs and the run-time type registry), passes prop updates and
// child edits on to them, owns the root view (tag 1) and keeps it attached to the place where the
// application is shown, and starts the layout pass from the root once per bridge update.
//
// Edits that name an unknown parent or child, an index past the end, or lists that do not pair up,
// and edits that would make the root view a child or put a node under itself or its own
// descendant, change nothing and log an ERROR line; a node that cannot be made whole is never
// registered. So do edits that would nest views deeper than kMaxViewDepth, which also show their
// line on the bridge's error screen.
// Removed subtrees are destroyed later, from the main thread's event loop (queued
// DestroySubtreeRequested), so a removed child stays findable by tag until then.
//
// Insertions, layout changes and removals go through the tree's layout-animation group: at once
// until JavaScript configures animations, then as the last configuration says, for every later
// change until the next one.
//
// Threads: main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include <glm/vec3.hpp>

#include "animated/LayoutAnimationGroup.h"
#include "component/ShadowRegistry.h"
#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"

class CQXEventTarget;

namespace qx::react {

class IBridge;
class ShadowRootAttachmentPoint;
class ShadowRootView;
class ShadowView;

class ShadowTree : public CQXSignalHandler {
 public:
  static constexpr uint64_t kRootTag = 1;
  // How many levels of views a tree may have, its top counted. Layout, drawing, focus search, hit
  // testing, the page source and destruction recurse over the views and their engine views on the
  // main thread, whose stack holds a tree this deep with room to spare, in the sanitizer build too.
  static constexpr size_t kMaxViewDepth = 1000;

  // Emitted with the tag of a removed subtree; heard queued by the tree itself.
  CQXSignal<uint64_t> DestroySubtreeRequested;

  // Creates the root view and attaches it to attachmentPoint when that is not null.
  ShadowTree(IBridge* bridge, ShadowRootAttachmentPoint* attachmentPoint);
  ~ShadowTree() override;

  void CreateRootView(ShadowRootAttachmentPoint* attachmentPoint);
  // Destroys every node and makes a new root; class names and connections stay.
  void Reset(ShadowRootAttachmentPoint* attachmentPoint);
  ShadowRootView* GetRootView();
  void AttachRootView(ShadowRootAttachmentPoint* attachmentPoint);
  void DetachRootView();
  void CalculateLayout();

  void SetShadowClassNames(std::map<CQXString, CQXString>&& names);
  // The mapped name, or an empty string.
  const CQXString& GetShadowClassName(const CQXString& reactClassName) const;

  void CreateView(uint64_t tag, const CQXString& reactClassName, uint64_t rootTag, qx::dyn::Value props);
  void UpdateView(uint64_t tag, const CQXString& reactClassName, qx::dyn::Value props);
  void SetChildren(uint64_t parentTag, const std::vector<uint64_t>& childTags);
  void AddChildren(uint64_t parentTag, const std::vector<uint64_t>& childTags, const std::vector<uint64_t>& indices);
  void MoveChildren(uint64_t parentTag, const std::vector<uint64_t>& fromIndices,
                    const std::vector<uint64_t>& toIndices);
  void RemoveShadowViewChildrenFromIndex(uint64_t parentTag, const std::vector<uint64_t>& indices);

  // Gives the focus to the node's engine view, or to the first view inside it in reading order;
  // nothing for a node without a scene view.
  void Focus(uint64_t tag);
  // Clears the focus when the node's engine view holds it.
  void Blur(uint64_t tag);

  ShadowRegistry& GetShadowRegistry() { return m_registry; }
  const ShadowRegistry& GetShadowRegistry() const { return m_registry; }
  // The shadow view whose counterpart is target, or null.
  ShadowView* GetShadowViewForNode(const CQXEventTarget* target) const;
  // The first shadow view whose "nativeID" is nativeId, or null.
  ShadowView* FindShadowViewByNativeId(const CQXString& nativeId) const;

  // Takes over the group's three configurations; those held before go with their pending
  // completions unrun.
  void SetLayoutAnimation(LayoutAnimationGroup&& group);
  // Brings the view's counterpart to its new layout through the "update" configuration, then runs
  // completion; nothing at all for a view without counterpart.
  void AnimateLayoutChange(ShadowView* view, const glm::vec3& position, const glm::vec3& size,
                           std::function<void()> completion);

  // Slot of the application's surface-size signal.
  void OnSurfaceResized(int width, int height);

 private:
  IBridge* m_bridge;
  uint64_t m_rootTag = kRootTag;
  ShadowRegistry m_registry;
  std::map<CQXString, CQXString> m_shadowClassNames;
  // Last, so that it goes first: its configurations still find the nodes they listen to.
  LayoutAnimationGroup m_layoutAnimation;
};

}  // namespace qx::react
