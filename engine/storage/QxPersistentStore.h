#pragma once
// A map of text keys to text values that a back end saves to and loads from a file.
//
// Usually a short-lived local: construct, Load, Add or Remove, Save, destroy. The back end is
// chosen at construction: the process-wide factory's, else the port's default
// (CQXPersistentStorePriv_Default, one JSON object per file). When a file exists but cannot be
// read, the store reports GetStatus() == Corrupt and the file is left as it is.
//
// Threads: Add, Remove and Clear may be called from any thread (they take the store's lock).
// GetAllKeys, assignment and the back end's Save and Load read or fill the map without it, so a
// store is not shared between threads while it is saved, loaded or assigned.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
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
  // Save or Load, then the owner's Saved or Loaded signal with the result.
  virtual void SaveAndNotify(const CQXString& path) = 0;
  virtual void LoadAndNotify(const CQXString& path) = 0;
  // Rewrites an existing file as an empty store.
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
  // For the back end: the outcome of its last file operation.
  void SetStatus(int32_t status) { m_status = status; }

  bool Save(const CQXString& path);
  bool Load(const CQXString& path);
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
  std::recursive_mutex m_mutex;
  IQXPersistentStorePriv* m_priv = nullptr;
};

// The port's back end: the whole map as one JSON object of strings, written pretty-printed with
// four-space indents, keys in byte order. A save goes to a temporary file beside the target that
// is flushed and renamed over it, so an interrupted save leaves the previous file whole. A file
// that exists but cannot be read or parsed is never overwritten: loading it reports Corrupt, and
// saving over it fails until ClearFile resets it. Keys and values keep every byte, NUL bytes
// included. Lines name keys and counts, never values.
class CQXPersistentStorePriv_Default : public IQXPersistentStorePriv {
 public:
  static IQXPersistentStorePriv* Create();
  // A store file's bytes into entries (the first of duplicate keys wins), or false with the
  // reason in error and entries untouched when they are not an object of strings.
  static bool ReadEntries(const char* data, size_t size, CQXPersistentStore::Entries& entries, CQXParsingError& error);

  bool Save(const CQXString& path) override;
  bool Load(const CQXString& path) override;
  void SaveAndNotify(const CQXString& path) override;
  void LoadAndNotify(const CQXString& path) override;
  bool ClearFile(const CQXString& path) override;
  IQXPersistentStorePriv* Clone() const override;
};
