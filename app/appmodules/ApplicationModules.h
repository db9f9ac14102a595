#pragma once
// The application's own modules on a React bridge, after the default ones, in the order of
// AddApplicationModules (README.md's table of modules lists them).
//
// Threads: main thread, before the bridge starts.

namespace qx::react {
class ReactBridge;
}

void AddApplicationModules(qx::react::ReactBridge& bridge);
