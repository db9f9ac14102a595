#pragma once
// The application's "Dimensions" module: the logical screen JavaScript lays out on, and the React
// root view kept fitted onto the surface.
//
// Its one constant, "window", is {"width", "height", "scale", "fontScale": 1} from
// DimensionsConfiguration: 1920 × 1080 (1080 × 1920 on a surface not wider than high) at the scale
// that fits it onto the surface, the record DeviceInfo's "Dimensions" and the root view also use.
// The constant keeps the value of the module's start. Each change of the application's surface
// size updates the "React" scene to the new surface, refits its root view (a CQXReactNativeView at
// or below the scene) and sends "change" with {"window": the new record}, also when there is no
// "React" scene or no root view in it.
//
// Threads: main thread only.

#include <cstdint>
#include <string>

#include "dynamic/QxDynValue.h"
#include "modules/core/EventEmitterModule.h"
#include "modules/core/NativeModule.h"

class CQXSceneNode;
class CQXReactNativeView;

namespace qx::react {

class DimensionsModule : public NativeModule<DimensionsModule, EventEmitterModule> {
 public:
  // Follows the application's surface size from here on and fits the root view to the surface.
  DimensionsModule();
  ~DimensionsModule() override;

  static const std::string& GetStaticName();  // "Dimensions"

  qx::dyn::Value GetWindowDimensions() const;
  QX_REACT_CONSTANT(DimensionsModule, "window", GetWindowDimensions);

  void OnSurfaceSizeChanged(int32_t width, int32_t height);

  // The first CQXReactNativeView of scene (scene itself, else its children before their subtrees,
  // level by level), or null.
  static CQXReactNativeView* FindReactRootView(CQXSceneNode* scene);
};

}  // namespace qx::react
