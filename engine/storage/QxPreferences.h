#pragma once
// String settings read from and written to a small text file, one "key = value" line each.
//
// The log policy reads its per-tag thresholds and line parts from a preferences object (the
// program's main creates it when the policy has none). A file-bound object may watch its file and
// reload itself when the platform's watcher reports a change.
//
// Threads: no lock of its own. The log policy reads it under its preferences lock; everyone else
// uses it from the thread that owns it, where watcher notifications arrive (queued).

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <vector>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"

class CQXFileWatcher;

class CQXPreferences : public CQXSignalHandler, public CQXScriptableObject, public IQXLogPreferences {
 public:
  CQXPreferences();
  // Binds the object to the file and loads it.
  CQXPreferences(const CQXString& path, bool watchFile);
  // Copies the path and the entries; the copy does not watch and has its own, unconnected signals.
  CQXPreferences(const CQXPreferences& other);
  CQXPreferences& operator=(const CQXPreferences&) = delete;
  ~CQXPreferences() override;

  // Replaces every entry with the file's. False without a path or when the file cannot be read
  // (then no entries). A malformed line is logged and skipped.
  bool Load() override;
  // Writes every entry to the path, or to the bound path when it is empty.
  virtual bool Save(const CQXString& path);

  // An empty key is ignored.
  void Set(const CQXString& key, const CQXString& value);
  CQXString GetValue(const CQXString& key, bool* found = nullptr) const override;
  // Every key, ordered as byte strings.
  std::vector<CQXString> GetKeys() const override;
  void Clear();
  bool IsWatchingFile() const override;
  void PollFileWatcher() override;
  const CQXString& GetPath() const { return m_path; }

  CQXSignal<CQXPreferences> Added;
  CQXSignal<CQXPreferences> Modified;
  CQXSignal<CQXPreferences> Removed;

 private:
  void StopWatching();
  void OnFileAdded(const CQXString& path);
  void OnFileModified(const CQXString& path);
  void OnFileRemoved(const CQXString& path);

  CQXString m_path;
  bool m_watchFile = false;
  std::map<CQXString, CQXString> m_entries;
  int32_t m_watchId = -1;
  std::unique_ptr<CQXFileWatcher> m_watcher;
};

// One "key = value" line per entry.
std::ostream& operator<<(std::ostream& out, const CQXPreferences& preferences);
