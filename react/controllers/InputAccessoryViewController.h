#pragma once
// The controller of "RCTInputAccessoryView": the view shows nothing on this platform (the
// on-screen keyboard shows the picture of its first child instead, see TextInputController), so
// the controller only remembers its two props, "backgroundColor" and "nativeID". The node's view
// controller still applies "backgroundColor" to the hidden counterpart like any view's. Names the
// map does not know are ignored without a log; values that do not convert are logged by the
// decorator map and leave the stored value as it was.
//
// Threads: main thread only.

#include "controllers/ShadowController.h"
#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "props/DecoratorMap.h"

class CQXSceneNode;

namespace qx::react {

// The accessory view raises no direct events of its own.
struct InputAccessoryViewDirectEvents {};

class InputAccessoryViewController : public ShadowController<CQXSceneNode, InputAccessoryViewDirectEvents> {
 public:
  InputAccessoryViewController();
  ~InputAccessoryViewController() override;

  static void SetupDecoratorMap(DecoratorMap<InputAccessoryViewController>& map);

  void ApplyProps(const qx::dyn::Value& props);

  const CQXColor& GetBackgroundColor() const { return m_backgroundColor; }
  const CQXString& GetNativeId() const { return m_nativeId; }

 private:
  void SetBackgroundColor(CQXColor colour);
  void SetNativeId(CQXString nativeId);

  CQXColor m_backgroundColor{0.0f, 0.0f, 0.0f, 0.0f};
  CQXString m_nativeId;
};

}  // namespace qx::react
