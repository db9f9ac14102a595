#pragma once
// The "FocusManager" module: JavaScript steers the engine's directional focus for the views it
// created. Each call resolves React tags to the engine counterparts of their shadow nodes and
// writes focus settings onto them: a node's focus-root flag (the focus engine then searches only
// inside it), a view's focusable flag, and a view's next-focus link for one of the six directions.
// The module keeps no state; the settings live on the engine nodes, and a link never keeps its
// target alive.
//
// A tag that names no shadow node, and a node to be changed that has no counterpart or whose
// counterpart is not a scene view where one is needed, is logged as a warning and the call does
// nothing. setNextFocus to a tag whose counterpart is no scene view (or that has none) removes
// the link instead: that is how JavaScript drops an override.
//
// Threads: main thread only.

#include <cstdint>
#include <string>

#include "modules/core/NativeModule.h"
#include "props/JsEnum.h"
#include "signal/signal/QxSignalHandler.h"

class CQXSceneNode;
class CQXSceneView;

namespace qx::react {

class ReactComponent;

class FocusManagerModule : public NativeModule<FocusManagerModule>, public CQXSignalHandler {
 public:
  // The six focus directions by name; mapped onto the engine's directions by name.
  class FocusDirection : public JsEnum<FocusDirection> {
   public:
    FocusDirection() : JsEnum("up, down, right, left, forward, reverse") {}
  };

  FocusManagerModule() = default;
  ~FocusManagerModule() override;

  static const std::string& GetStaticName();

  virtual void setFocusRoot(uint64_t tag, bool isFocusRoot);
  // A direction without a value is logged and taken as up.
  virtual void setNextFocus(uint64_t fromTag, uint64_t toTag, const FocusDirection& direction);
  virtual void setFocusable(uint64_t tag, bool focusable);

 private:
  // Each null result is logged as a warning that names method and tag.
  // The shadow node of the tag; null when the tag is unknown.
  ReactComponent* FindComponent(uint64_t tag, const char* method) const;
  // The component's counterpart; null when it has none.
  static CQXSceneNode* RequireCounterpart(ReactComponent& component, uint64_t tag, const char* method);
  // The tag's counterpart as a scene view; null when there is none or it is another kind of node.
  CQXSceneView* RequireView(uint64_t tag, const char* method) const;
};

}  // namespace qx::react
