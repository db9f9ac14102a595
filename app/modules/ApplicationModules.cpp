/*
 * Registers the application's four native modules with the bridge it is given, one AddModule call
 * for each module type.
 */
#include "modules/ApplicationModules.h"

#include "bridge/ReactBridge.h"
#include "modules/CloudModule.h"
#include "modules/DimensionsModule.h"
#include "modules/OrientationLockModule.h"
#include "modules/TrackpadModule.h"

void AddApplicationModules(qx::react::ReactBridge& bridge) {
  bridge.AddModule<Cloud>();
  bridge.AddModule<qx::react::TrackpadModule>();
  bridge.AddModule<OrientationLockModule>();
  bridge.AddModule<qx::react::DimensionsModule>();
}
