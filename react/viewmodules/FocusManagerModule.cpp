/*
 * Writes focus settings onto engine nodes that JavaScript names by React tag. The methods share
 * one chain of lookups: tag to shadow component, component to engine counterpart, counterpart to
 * scene view. Each helper logs its own failure under the calling method's name and returns null,
 * so a caller only has to test for null. setFocusRoot stops at the node, setFocusable goes on to
 * the view, and setNextFocus takes the whole chain for its source but only the first step for its
 * target. No node is remembered between calls, so a tag is resolved afresh each time.
 */
#include "viewmodules/FocusManagerModule.h"

#include <utility>
#include <vector>

#include "component/ReactComponent.h"
#include "component/ShadowRegistry.h"
#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"
#include "scene/node/QxSceneNode.h"
#include "shadow/ShadowTree.h"
#include "view/QxFocus.h"
#include "view/QxSceneView.h"

namespace qx::react {

namespace {

constexpr const char* kFocusManagerTag = "FocusManagerModule";

// By name: the enumeration's own numbering is the sorted order of the names.
const std::vector<std::pair<CQXString, int32_t>>& FocusManagerDirections() {
  // Built on the first call and shared by later ones, which is why a reference can be handed out.
  static const std::vector<std::pair<CQXString, int32_t>> directions = {
      {"up", CQXFocus::Up},     {"down", CQXFocus::Down},       {"right", CQXFocus::Right},
      {"left", CQXFocus::Left}, {"forward", CQXFocus::Forward}, {"reverse", CQXFocus::Reverse},
  };
  return directions;
}

CQXSceneView* AsSceneView(CQXSceneNode* node) {
  if (node == nullptr) return nullptr;
  // The kind flag has to be tested before the cast, because static_cast checks nothing at run
  // time. Comparing with the whole mask instead of with zero stays right even if the kind is made
  // of several bits.
  const uint8_t view = CQXSceneNode::KindSceneView;
  return (node->GetKindFlags() & view) == view ? static_cast<CQXSceneView*>(node) : nullptr;
}

}  // namespace

FocusManagerModule::~FocusManagerModule() {
  // No JavaScript call may arrive while the module comes apart.
  DisconnectAll();
}

const std::string& FocusManagerModule::GetStaticName() {
  static const std::string NAME = "FocusManager";
  return NAME;
}

// A missing bridge or shadow tree falls through to the same warning as an unknown tag, so the log
// line alone does not tell these cases apart.
ReactComponent* FocusManagerModule::FindComponent(uint64_t tag, const char* method) const {
  IBridge* bridge = GetBridge();
  ShadowTree* tree = bridge != nullptr ? bridge->GetShadowTree() : nullptr;
  ReactComponent* component = tree != nullptr ? tree->GetShadowRegistry().Get(tag) : nullptr;
  if (component == nullptr) {
    QX_LOG(kFocusManagerTag, CQXLogSeverity::Warning, "%s: no shadow node has the tag %llu; ignored.", method,
           static_cast<unsigned long long>(tag));
  }
  return component;
}

CQXSceneNode* FocusManagerModule::RequireCounterpart(ReactComponent& component, uint64_t tag, const char* method) {
  CQXSceneNode* counterpart = component.GetCounterpart();
  if (counterpart == nullptr) {
    QX_LOG(kFocusManagerTag, CQXLogSeverity::Warning, "%s: the shadow node of tag %llu has no engine node; ignored.",
           method, static_cast<unsigned long long>(tag));
  }
  return counterpart;
}

// Logs one warning at most: the first two failures are already reported by the helpers and return
// quietly here, and only a node of the wrong kind is reported in place.
CQXSceneView* FocusManagerModule::RequireView(uint64_t tag, const char* method) const {
  ReactComponent* component = FindComponent(tag, method);
  if (component == nullptr) return nullptr;
  CQXSceneNode* counterpart = RequireCounterpart(*component, tag, method);
  if (counterpart == nullptr) return nullptr;
  CQXSceneView* view = AsSceneView(counterpart);
  if (view == nullptr) {
    QX_LOG(kFocusManagerTag, CQXLogSeverity::Warning, "%s: the engine node of tag %llu is not a scene view; ignored.",
           method, static_cast<unsigned long long>(tag));
  }
  return view;
}

void FocusManagerModule::setFocusRoot(uint64_t tag, bool isFocusRoot) {
  ReactComponent* component = FindComponent(tag, "setFocusRoot");
  if (component == nullptr) return;
  if (CQXSceneNode* node = RequireCounterpart(*component, tag, "setFocusRoot")) node->SetFocusRoot(isFocusRoot);
}

void FocusManagerModule::setFocusable(uint64_t tag, bool focusable) {
  if (CQXSceneView* view = RequireView(tag, "setFocusable")) view->SetFocusable(focusable);
}

void FocusManagerModule::setNextFocus(uint64_t fromTag, uint64_t toTag, const FocusDirection& direction) {
  CQXSceneView* source = RequireView(fromTag, "setNextFocus");
  if (source == nullptr) return;
  // An unknown target tag is logged and leaves the present link as it was. Only a component that
  // exists but leads to no scene view goes on to pass null below, so RequireView, which merges the
  // two cases, would not do here.
  ReactComponent* targetComponent = FindComponent(toTag, "setNextFocus");
  if (targetComponent == nullptr) return;
  // A target that is no view, or has no engine node, clears the link.
  CQXSceneView* target = AsSceneView(targetComponent->GetCounterpart());
  source->SetNextFocus(target, direction.Transform(FocusManagerDirections()));
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(FocusManagerModule, setFocusRoot);
// This order differs from that of the definitions above, where setFocusable comes first; it has to
// follow the ids, not the definitions.
QX_REACT_METHOD(FocusManagerModule, setNextFocus);
QX_REACT_METHOD(FocusManagerModule, setFocusable);

}  // namespace qx::react
