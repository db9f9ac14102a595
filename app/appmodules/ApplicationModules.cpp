/*
 * Puts the application's own native modules on a bridge; each is named by its type alone, and the
 * calls run in registration order.
 */
#include "appmodules/ApplicationModules.h"

#include "appmodules/CloudModule.h"
#include "appmodules/DimensionsModule.h"
#include "appmodules/OrientationLockModule.h"
#include "appmodules/TrackpadModule.h"
#include "bridge/ReactBridge.h"

void AddApplicationModules(qx::react::ReactBridge& bridge) {
  bridge.AddModule<Cloud>();
  bridge.AddModule<qx::react::TrackpadModule>();
  bridge.AddModule<OrientationLockModule>();
  bridge.AddModule<qx::react::DimensionsModule>();
}
