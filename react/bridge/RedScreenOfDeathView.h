#pragma once
// The panel the React root view shows over the application while a bundle loads ("Loading...") and
// when errors are reported (a red panel listing the error's lines under two instruction lines).
//
// The panel is drawn with the same shadow nodes as a JavaScript application, but no JavaScript runs
// for it: it is a bridge of its own, owning a shadow tree that knows five React classes ("RCTView",
// "RCTText", "RCTRawText", "RCTScrollView", "RCTScrollContentView") and creating them from native
// code. It is the tree's attachment point, so the tree's root view, named "RSODRoot" and coloured
// "#D8225E", hangs under the host node the root view gives it as the host's first child. Calls into
// JavaScript through this bridge are dropped, and it reaches no modules.
//
// While shown it listens for the back key (which hides it) and lays its tree out once per
// application update; the keys CTRL-R and CTRL-D are the root view's.
//
//   RedScreenOfDeathView panel;
//   panel.Init(reactView);                   // the "RSODRoot" node becomes the view's first child
//   panel.SetVisible(true);
//   panel.ShowErrorScreen({"SyntaxError: Unexpected token"});
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dynamic/QxDynValue.h"
#include "modules/core/IBridge.h"
#include "scene/manager/QxBackButtonHandler.h"
#include "shadow/ShadowRootView.h"
#include "shadow/ShadowTree.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"
#include "utility/FontRegistry.h"

class CQXSceneNode;

namespace qx::react {

class ShadowScrollContentData;
class ShadowScrollView;

class RedScreenOfDeathView : public CQXSignalHandler,
                             public ShadowRootAttachmentPoint,
                             public IBridge,
                             public CQXBackButtonHandler::Listener {
 public:
  // Emitted after the back key has hidden the panel, so that its owner learns of it as it learns of
  // its own hiding.
  CQXSignal<> DismissedByBackKey;

  RedScreenOfDeathView();
  // Hides a shown panel and takes its node out of the host.
  ~RedScreenOfDeathView() override;

  // Records host and puts the tree's root node under it. Always true.
  bool Init(CQXSceneNode* host);
  // Destroys what the panel shows and starts again with an empty root and tag 1.
  void Reset();
  // Shows (listening for the back key, laid out every update) or hides the panel.
  void SetVisible(bool visible);
  bool IsVisible() const;
  void StartUpdating();
  void StopUpdating();
  // Slot of the application's surface-size signal: the panel takes the new size.
  void OnSurfaceSizeChanged(int width, int height);

  // The tree's root node, or null.
  CQXSceneNode* GetRootNode() const;

  // IBridge
  void AddUpdateSubscriber(UpdateSubscriber* /*subscriber*/) override {}
  void RemoveUpdateSubscriber(UpdateSubscriber* /*subscriber*/) override {}
  void CallJSFunction(const std::string& /*module*/, const std::string& /*method*/,
                      qx::dyn::Value /*arguments*/) override {}
  void InvokeCallback(uint64_t /*callbackId*/, qx::dyn::Value /*arguments*/) override {}
  void DispatchEvent(std::unique_ptr<Event> event) override;
  // Replaces the contents with a scroll view holding the two instruction lines and then the lines,
  // and draws the panel over the host's other views.
  void ShowErrorScreen(const std::vector<std::string>& lines) override;
  // Replaces the contents with a centred "Loading..."; the draw order stays as it is.
  void ShowLoadingScreen() override;
  facebook::react::ModuleRegistry* GetModuleRegistry() override { return nullptr; }
  // An empty registry, never null.
  FontRegistry* GetFontRegistry() override { return m_fontRegistry.get(); }
  ShadowTree* GetShadowTree() override { return &m_tree; }
  const std::vector<NativeModuleBase*>* GetNativeModules() override { return nullptr; }

  // CQXBackButtonHandler::Listener: hides a shown panel; false (the key left to others) while hidden.
  bool OnBackButtonPressed() override;

 protected:
  void OnRootViewAttached(ShadowRootView* root, CQXSceneNode* counterpart) override;
  void OnRootViewDetached(ShadowRootView* root, CQXSceneNode* counterpart) override;

 private:
  // The node of the new tag, cast to T; null when it could not be created.
  template <class T>
  T* CreateComponent(const char* reactClassName, qx::dyn::Value props);
  ReactComponent* CreateRawText(const std::string& text);
  void AddMessageLine(const std::string& text);
  void BringToFront();

  CQXSignalConnectionId m_updateConnection = 0;
  // The signal of that connection.
  CQXSignal<>* m_updateSignal = nullptr;
  CQXSceneNode* m_host = nullptr;
  // Before the tree: the tree's nodes may ask the bridge for it while they are made.
  std::unique_ptr<FontRegistry> m_fontRegistry;
  ShadowTree m_tree;
  // Owned by the tree's registry.
  ShadowScrollContentData* m_content = nullptr;
  ShadowScrollView* m_scrollView = nullptr;
  // The last tag handed out; the root view has tag 1.
  uint64_t m_tagCounter = ShadowTree::kRootTag;
};

}  // namespace qx::react
