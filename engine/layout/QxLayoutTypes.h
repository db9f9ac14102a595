#pragma once
// Registers the layout classes, their child config classes and state classes with the runtime
// type registry, so that views create their layouts by class name and nodes their default config.
//
// Threads: call once on the main thread during start-up, before names are looked up.

// Called by the application framework at start.
void QxRegisterLayoutTypes();
