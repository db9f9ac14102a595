#pragma once
// Functions that JavaScriptCore's library exports and its installed headers do not declare,
// declared from what the exported symbols take.

#include <JavaScriptCore/JavaScript.h>

extern "C" {

// Asked once the group's script has run for the group's time limit (the thread's processor time)
// in one entry from native code: true stops the script with an exception that script cannot
// catch. After false the engine does not ask again until the limit is set anew.
typedef bool (*JSCShouldTerminateScript)(JSContextRef context, void* data);

void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double seconds, JSCShouldTerminateScript callback,
                                         void* data);
void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef group);

// A new object of the heap's counts; "heapCapacity" is the bytes the heap holds for its cells and
// the memory it counts as theirs (the characters of strings, as of the last collection).
JSObjectRef JSGetMemoryUsageStatistics(JSContextRef context);

// A full collection, swept before it returns.
void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

}  // extern "C"
