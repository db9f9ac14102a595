#pragma once
// The shadow node of "RCTInputAccessoryView", the view React shows above an on-screen keyboard.
// Here it keeps its props and its place in the shadow tree but shows nothing: its counterpart is a
// plain scene view that stays hidden, and its children are neither inserted into its flexbox node
// nor hung under its counterpart. A text input whose "inputAccessoryViewID" names the view's
// "nativeID" hands the picture of the view's first child, an "RCTImageView", to the keyboard when
// it gains focus (FindInputAccessoryView).
//
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>

#include "controllers/InputAccessoryViewController.h"
#include "controllers/TextInputController.h"
#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "shadow/ShadowView.h"

class CQXSceneManager;
class CQXSceneNode;

namespace qx::react {

class IBridge;

class ShadowInputAccessoryView : public ShadowView {
  QX_RTTI_CLASS(ShadowInputAccessoryView, QX_RTTI_INSTANTIABLE, ShadowView)

 public:
  ShadowInputAccessoryView();
  // Lets go of the children while its own child hooks still run.
  ~ShadowInputAccessoryView() override;

  std::string GetName() override;
  qx::dyn::Value GetNativeProps() override;
  // Children stay out of the flexbox tree and the scene: adding, removing and reordering them
  // leaves both alone.
  void OnChildAdded(ReactComponent* child, size_t index) override;
  void OnChildRemoved(ReactComponent* child, size_t index) override;
  void OnChildReordered(ReactComponent* child, size_t fromIndex, size_t toIndex) override;
  // The accessory controller's props, then the view's; the counterpart stays hidden.
  void ApplyProps(qx::dyn::Value props) override;
  CQXTypedObject GetRuntimeTypePair() override;
  // A plain scene view.
  std::unique_ptr<CQXSceneNode> CreateCounterpart(CQXSceneManager* sceneManager) override;
  // The controller takes the counterpart, which is hidden.
  bool OnInitialized() override;

  InputAccessoryViewController& GetAccessoryController() { return m_accessoryController; }

 private:
  InputAccessoryViewController m_accessoryController;
};

// The first shadow view of the bridge's tree whose "nativeID" is nativeId: its React tag, and the
// URL of its first child's picture when that child is an "RCTImageView". Empty without a bridge, a
// tree or such a view.
std::optional<TextInputController::AccessoryView> FindInputAccessoryView(IBridge* bridge, const CQXString& nativeId);

// The finder a text input's controller looks its accessory view up with: in the tree of the
// owner's bridge at the time of the lookup. The owner must outlive the finder.
TextInputController::AccessoryViewFinder MakeInputAccessoryViewFinder(ReactComponent& owner);

}  // namespace qx::react
