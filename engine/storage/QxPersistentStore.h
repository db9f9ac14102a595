#pragma once
// A map of text keys to text values that a back end saves to and loads from a file.
//
// Usually a short-lived local: construct, Load, Add or Remove, Save, destroy. A long-lived store
// persists each change with SaveEntry, which costs what the entry costs rather than what the store
// holds; SaveChange also undoes in memory a change that did not reach the file. The back end is
// chosen at construction: the process-wide factory's, else the port's default
// (CQXPersistentStorePriv_Default, one JSON object per file and a journal beside it). When a file
// exists but cannot be read, the store reports GetStatus() == Corrupt (or Denied when it may not
// be read) and the file is left as it is until ClearFile sets it aside. A failed operation names
// its cause in GetStatusDetail.
//
// Threads: Add, Remove and Clear may be called from any thread (they take the store's lock).
// GetAllKeys, assignment and the back end's Save and Load read or fill the map without it, so a
// store is not shared between threads while it is saved, loaded or assigned.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxParsingError.h"
#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"

class CQXPersistentStore;

// A store's back end: the file operations over its owner's entries.
class IQXPersistentStorePriv {
 public:
  virtual ~IQXPersistentStorePriv() = default;
  virtual bool Save(const CQXString& path) = 0;
  virtual bool Load(const CQXString& path) = 0;
  // Persists the owner's entry of the key, or its absence. A back end without a cheaper way saves
  // the whole store.
  virtual bool SaveEntry(const CQXString& path, const CQXString& key) {
    (void)key;
    return Save(path);
  }
  // Save or Load, then the owner's Saved or Loaded signal with the result.
  virtual void SaveAndNotify(const CQXString& path) = 0;
  virtual void LoadAndNotify(const CQXString& path) = 0;
  // Rewrites an existing file as an empty store; one that cannot be read is set aside first.
  virtual bool ClearFile(const CQXString& path) = 0;
  virtual IQXPersistentStorePriv* Clone() const = 0;
  virtual void SetOwner(CQXPersistentStore* owner) { m_owner = owner; }
  CQXPersistentStore* GetOwner() const { return m_owner; }

 private:
  CQXPersistentStore* m_owner = nullptr;
};

class CQXPersistentStore : public CQXScriptableObject {
 public:
  using Entries = std::map<CQXString, CQXString>;
  using PrivFactory = IQXPersistentStorePriv* (*)();

  // The codes of GetStatus.
  enum Status : int32_t {
    Ok = 0,
    Corrupt = 1,
    Full = 2,
    BadParameters = 3,
    Unknown = 4,
    // The file or its folder may not be written (or read): permissions, a read-only file system.
    Denied = 5,
  };

  CQXPersistentStore();
  explicit CQXPersistentStore(const Entries& entries);
  CQXPersistentStore(const CQXPersistentStore&) = delete;
  // Copies the entries and the status and takes a clone of the other's back end.
  CQXPersistentStore& operator=(const CQXPersistentStore& other);
  ~CQXPersistentStore() override;

  // Stores the value's text (as a text stream writes it) under the key.
  template <class T>
  void Add(const CQXString& key, const T& value) {
    std::ostringstream text;
    text << value;
    if (text.fail()) {
      QX_LOG("CQXPersistentStore", CQXLogSeverity::Error,
             "Add failed for key [%s], conversion of value to string failed.", key.GetCString());
      return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_entries[key] = CQXString(text.str());
  }
  void Remove(const CQXString& key);
  void Clear();
  std::vector<CQXString> GetAllKeys() const;
  int32_t GetStatus() const { return m_status; }
  // What the last failure was, in words: the system's reason and the file, or why the file does
  // not read; empty after a success.
  const CQXString& GetStatusDetail() const { return m_statusDetail; }
  // For the back end: the outcome of its last file operation.
  void SetStatus(int32_t status, const CQXString& detail = CQXString()) {
    m_status = status;
    m_statusDetail = detail;
  }

  bool Save(const CQXString& path);
  bool Load(const CQXString& path);
  // Persists the entry of the key as it is now (or its absence) in the file at path, which this
  // store loaded or saved: the port appends the change to the file's journal.
  bool SaveEntry(const CQXString& path, const CQXString& key);
  // Sets the key's entry to the value (none: removes it) and persists it with SaveEntry. When that
  // fails the entry is put back as it was, so that the store still holds what its file holds.
  bool SaveChange(const CQXString& path, const CQXString& key, const std::optional<CQXString>& value);
  void SaveAndNotify(const CQXString& path);
  void LoadAndNotify(const CQXString& path);
  bool ClearFile(const CQXString& path);

  // For the back end, which reads and fills the map.
  Entries& GetEntries() { return m_entries; }
  const Entries& GetEntries() const { return m_entries; }

  static void SetPrivFactory(PrivFactory factory);
  static PrivFactory GetPrivFactory();

  // Emitted by the back end after a notifying save or load, with its result.
  CQXSignal<bool> Saved;
  CQXSignal<bool> Loaded;

 private:
  Entries m_entries;
  int32_t m_status = Ok;
  CQXString m_statusDetail;
  std::recursive_mutex m_mutex;
  IQXPersistentStorePriv* m_priv = nullptr;
};

// The port's back end. A store file is one JSON object of strings, written pretty-printed with
// four-space indents, keys in byte order, by a save that goes to a new file of a unique name beside
// the target (QxWriteFileSafely: created exclusively, for the owner alone), is flushed to the disk
// and renamed over it: a reader sees the previous file or the new one whole, and nothing left in
// the folder is written through.
// SaveEntry appends the change instead to a journal beside the file (its path and ".journal", begun
// the same way as the file and never appended to through a link), one checksummed record per change
// flushed to the disk before it answers (a record that fails is cut off again, so a refused change
// never comes back), and saves the whole file (removing the journal) once the journal outgrows
// the file. Loading replays the journal over the file; a record cut short at its end (the process
// ended while writing it) is dropped. Replaying a journal again over a file saved from it changes
// nothing, so a save interrupted between the rename and the journal's removal loses nothing
// either. A journal damaged before its end gives the changes before the damage; what follows them
// is kept beside the store ("<path>.journal.damaged-<date>-<time>", logged with a warning) and cut
// from the journal. A journal whose file was removed gives its changes alone (logged), and the
// next change writes the file anew from them.
//
// Files are opened as QxOpenDataFile opens them: a link, a FIFO, a device or a directory at the
// name of a store file or journal, or a file larger than kMaxFileBytes, cannot be read.
// A file that exists but cannot be read or parsed is never overwritten: loading it reports
// Corrupt, saving over it fails, and ClearFile sets it aside (renamed with the suffix
// ".damaged-<date>-<time>", logged) before it starts an empty store. Keys and values keep every
// byte, NUL bytes included. Lines name keys and counts, never values.
//
// Threads: as the store; one back end serves one store.
class CQXPersistentStorePriv_Default : public IQXPersistentStorePriv {
 public:
  struct Journal;

  // The most a store file or its journal may be, read or written: a file larger than this is
  // refused (Corrupt, naming the file and its size) rather than read into memory, and a save that
  // would write one is refused (Full).
  static constexpr size_t kMaxFileBytes = 16 * 1024 * 1024;

  CQXPersistentStorePriv_Default();
  ~CQXPersistentStorePriv_Default() override;
  static IQXPersistentStorePriv* Create();
  // A store file's bytes into entries (the first of duplicate keys wins), or false with the
  // reason in error and entries untouched when they are not an object of strings.
  static bool ReadEntries(const char* data, size_t size, CQXPersistentStore::Entries& entries, CQXParsingError& error);
  // Replays a journal's bytes over entries up to its end or its first damaged record. A record cut
  // short at the end is not applied: validBytes tells how far the journal was read whole. False,
  // with the reason in error, when what follows validBytes is damage rather than an unfinished
  // change (the records before it are applied).
  static bool ReplayJournal(const char* data, size_t size, CQXPersistentStore::Entries& entries, size_t& validBytes,
                            CQXString& error);

  bool Save(const CQXString& path) override;
  bool Load(const CQXString& path) override;
  bool SaveEntry(const CQXString& path, const CQXString& key) override;
  void SaveAndNotify(const CQXString& path) override;
  void LoadAndNotify(const CQXString& path) override;
  bool ClearFile(const CQXString& path) override;
  IQXPersistentStorePriv* Clone() const override;

 private:
  // What this back end knows of the files at a path it loaded or saved: its store's entries are
  // what the file and the journal hold together.
  std::unique_ptr<Journal> m_journal;
};
