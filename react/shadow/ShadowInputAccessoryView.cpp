/*
 * Keeps an input accessory node in the shadow tree behind a hidden view, and finds such a node by
 * its native ID on behalf of text inputs. The child hooks do nothing, yet the children remain in
 * the shadow tree, where the lookup reads the first one's picture. The view is hidden on
 * initialization and again after each props update, because applying the style could show it.
 */
#include "shadow/ShadowInputAccessoryView.h"

#include <utility>

#include "modules/core/IBridge.h"
#include "scene/node/QxSceneNode.h"
#include "shadow/ShadowImage.h"
#include "shadow/ShadowTree.h"
#include "utility/ViewBuilder.h"
#include "view/QxSceneView.h"
#include "view/image/QxImageView.h"

namespace qx::react {

QX_RTTI_REGISTER(qx::react::ShadowInputAccessoryView);

ShadowInputAccessoryView::ShadowInputAccessoryView() { m_accessoryController.SetYogaNode(GetYogaNode()); }

ShadowInputAccessoryView::~ShadowInputAccessoryView() {
  while (GetChildCount() > 0) RemoveChild(GetChildCount() - 1);
}

std::string ShadowInputAccessoryView::GetName() { return "RCTInputAccessoryView"; }

qx::dyn::Value ShadowInputAccessoryView::GetNativeProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  props.insert("backgroundColor", "color");
  props.insert("nativeID", "string");
  props.insert("style", "style");
  return props;
}

// Overrides the base class's hook so that the child is not mirrored; it can still be reached with
// GetChild, which FindInputAccessoryView needs.
void ShadowInputAccessoryView::OnChildAdded(ReactComponent* /*child*/, size_t /*index*/) {}

// Nothing of the child was mirrored when it was added, so there is nothing to take out or move.
void ShadowInputAccessoryView::OnChildRemoved(ReactComponent* /*child*/, size_t /*index*/) {}

void ShadowInputAccessoryView::OnChildReordered(ReactComponent* /*child*/, size_t /*fromIndex*/, size_t /*toIndex*/) {}

void ShadowInputAccessoryView::ApplyProps(qx::dyn::Value props) {
  // The controller reads the props before the next line moves them into the base class.
  m_accessoryController.ApplyProps(props);
  ShadowView::ApplyProps(std::move(props));
  // The view shows nothing on this platform, whatever its style says about visibility.
  if (CQXSceneNode* counterpart = GetCounterpart()) counterpart->SetVisibility(false);
}

CQXTypedObject ShadowInputAccessoryView::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

std::unique_ptr<CQXSceneNode> ShadowInputAccessoryView::CreateCounterpart(CQXSceneManager* sceneManager) {
  return ViewBuilder::Create(sceneManager, CQXString());
}

bool ShadowInputAccessoryView::OnInitialized() {
  m_accessoryController.SetCounterpart(GetCounterpart());
  m_accessoryController.SetOwner(this);
  // Hides the view from the start, without waiting for the first props update.
  if (CQXSceneNode* counterpart = GetCounterpart()) counterpart->SetVisibility(false);
  return true;
}

std::optional<TextInputController::AccessoryView> FindInputAccessoryView(IBridge* bridge, const CQXString& nativeId) {
  // Every view without a "nativeID" has the empty one.
  if (nativeId.IsEmpty()) return std::nullopt;
  ShadowTree* tree = bridge != nullptr ? bridge->GetShadowTree() : nullptr;
  if (tree == nullptr) return std::nullopt;
  // The search covers all shadow views, not only accessory views, so a "nativeID" should be unique
  // within the tree.
  ShadowView* view = tree->FindShadowViewByNativeId(nativeId);
  if (view == nullptr) return std::nullopt;
  TextInputController::AccessoryView found;
  found.tag = view->GetTag();
  // The tag is returned even without a picture: imageUrl keeps its initial value when the first
  // child is not a ShadowImage or has no image view.
  if (ShadowImage* image = ComponentCast<ShadowImage>(view->GetChild(0))) {
    if (const CQXImageView* imageView = image->GetCounterpart()) found.imageUrl = imageView->GetImageUrl();
  }
  return found;
}

TextInputController::AccessoryViewFinder MakeInputAccessoryViewFinder(ReactComponent& owner) {
  // Asks the owner for its bridge on each lookup. Capturing the bridge here would fix whatever the
  // owner had when the finder was made, possibly null.
  return [&owner](const CQXString& nativeId) { return FindInputAccessoryView(owner.GetBridge(), nativeId); };
}

}  // namespace qx::react
