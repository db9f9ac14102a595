#pragma once
// The older file watcher, through which a preferences object may watch its file for outside
// changes. The work belongs to a platform part; the box's part watches nothing (every request
// answers 0 and the signals never fire), so the front exists for code written against it.
//
// Threads: the thread that owns the watcher.

#include <cstdint>
#include <memory>

#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"

namespace qx::deprecated {

// The platform's side of a watcher.
class CQXFileWatcherPriv {
 public:
  virtual ~CQXFileWatcherPriv() = default;
  // An id for the watch of path.
  virtual int32_t AddWatch(const CQXString& path) = 0;
  virtual void RemoveWatch(int32_t id, const CQXString& path) = 0;
  // Looks for changes and emits the signals of what it found.
  virtual void Poll() = 0;
};

// The box's part: it supports no watching.
class CQXFileWatcherPriv_Default : public CQXFileWatcherPriv {
 public:
  int32_t AddWatch(const CQXString& /*path*/) override { return 0; }
  void RemoveWatch(int32_t /*id*/, const CQXString& /*path*/) override {}
  void Poll() override {}
};

class CQXFileWatcher {
 public:
  // Each carries the path of a watched file.
  CQXSignal<const CQXString&> FileCreated;
  CQXSignal<const CQXString&> FileModified;
  CQXSignal<const CQXString&> FileDeleted;

  CQXFileWatcher();
  // The platform part goes before the signals.
  ~CQXFileWatcher();
  CQXFileWatcher(const CQXFileWatcher&) = delete;
  CQXFileWatcher& operator=(const CQXFileWatcher&) = delete;

  int32_t AddWatch(const CQXString& path);
  void RemoveWatch(int32_t id, const CQXString& path);
  void Poll();

 private:
  std::unique_ptr<CQXFileWatcherPriv> m_priv;
};

// The text after the last '/' of path: empty when path ends with '/', all of it without a '/'.
CQXString GetFileName(const CQXString& path);

}  // namespace qx::deprecated
