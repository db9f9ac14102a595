#pragma once
// The platform's notifications that the application came to the foreground or went to the
// background. A platform that has them installs one record for the whole run; this set-top port
// has none, so Get answers null unless a record was installed (tests install their own to play
// the platform's part).
//
// Threads: installed and read on the main thread; the signals are emitted there too.

#include "signal/signal/QxSignal.h"

class CQXAppLifecycleSignals {
 public:
  CQXAppLifecycleSignals() = default;
  CQXAppLifecycleSignals(const CQXAppLifecycleSignals&) = delete;
  CQXAppLifecycleSignals& operator=(const CQXAppLifecycleSignals&) = delete;

  // The installed record, or null when the platform has none.
  static CQXAppLifecycleSignals* Get();
  // Installs the record Get answers from now on (null: none). Not owned; the caller keeps it alive
  // while installed.
  static void SetInstance(CQXAppLifecycleSignals* signals);

  CQXSignal<> EnteredForeground;
  CQXSignal<> EnteredBackground;
};
