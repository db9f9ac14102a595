#pragma once
// The application's own modules on a React bridge, after the default ones: "Cloud",
// "TrackpadModule", "OrientationLock", "Dimensions", in this order.
//
// Threads: main thread, before the bridge starts.

namespace qx::react {
class ReactBridge;
}

void AddApplicationModules(qx::react::ReactBridge& bridge);
