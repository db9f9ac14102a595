#pragma once
// Watches files and reports their changes through signals.
//
// The set-top port has no file notification service: a watch is never registered (AddWatch
// answers -1) and no change is ever reported, so a watched preferences file is read when it is
// loaded and not again by itself.
//
// Threads: one thread, the owner's; the signals are emitted from Poll on that thread.

#include <cstdint>

#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"

class CQXFileWatcher {
 public:
  CQXFileWatcher() = default;
  CQXFileWatcher(const CQXFileWatcher&) = delete;
  CQXFileWatcher& operator=(const CQXFileWatcher&) = delete;

  // The identifier of the new watch, or -1 when the path is not watched.
  int32_t AddWatch(const CQXString& path);
  void RemoveWatch(int32_t watchId);
  // Reports the changes seen since the last poll.
  void Poll();

  CQXSignal<CQXString> FileAdded;
  CQXSignal<CQXString> FileRemoved;
  CQXSignal<CQXString> FileModified;
};
