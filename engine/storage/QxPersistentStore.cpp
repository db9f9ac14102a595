/*
 * Holds the entries in memory and forwards file operations to a back end that the store owns and
 * deletes. The back end reaches the entries through its owner pointer, so both constructors and
 * assignment set that pointer before any file call can run. SaveChange joins the two sides: it
 * edits the map, persists the entry and rolls the map back on failure.
 */
#include "storage/QxPersistentStore.h"

#include <atomic>

namespace {

std::atomic<CQXPersistentStore::PrivFactory> g_privFactory{nullptr};

IQXPersistentStorePriv* CreatePriv() {
  // Read once, so the null test and the call use the same pointer even if SetPrivFactory runs in
  // between.
  const CQXPersistentStore::PrivFactory factory = g_privFactory;
  return factory != nullptr ? factory() : CQXPersistentStorePriv_Default::Create();
}

}  // namespace

CQXPersistentStore::CQXPersistentStore() : m_priv(CreatePriv()) { m_priv->SetOwner(this); }

CQXPersistentStore::CQXPersistentStore(const Entries& entries) : m_entries(entries), m_priv(CreatePriv()) {
  m_priv->SetOwner(this);
}

CQXPersistentStore& CQXPersistentStore::operator=(const CQXPersistentStore& other) {
  if (this == &other) return *this;
  m_entries = other.m_entries;
  m_status = other.m_status;
  delete m_priv;
  m_priv = other.m_priv->Clone();
  // Whatever owner the clone carries, it must work on this store's entries, not on those of other.
  m_priv->SetOwner(this);
  return *this;
}

CQXPersistentStore::~CQXPersistentStore() { delete m_priv; }

void CQXPersistentStore::Remove(const CQXString& key) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_entries.erase(key);
}

void CQXPersistentStore::Clear() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_entries.clear();
}

std::vector<CQXString> CQXPersistentStore::GetAllKeys() const {
  std::vector<CQXString> keys;
  keys.reserve(m_entries.size());
  for (const auto& entry : m_entries) keys.push_back(entry.first);
  return keys;
}

bool CQXPersistentStore::Save(const CQXString& path) { return m_priv->Save(path); }

bool CQXPersistentStore::Load(const CQXString& path) { return m_priv->Load(path); }

bool CQXPersistentStore::SaveEntry(const CQXString& path, const CQXString& key) { return m_priv->SaveEntry(path, key); }

bool CQXPersistentStore::SaveChange(const CQXString& path, const CQXString& key,
                                    const std::optional<CQXString>& value) {
  // Held across the file write too, so no Add, Remove or Clear can slip in between the change and
  // its rollback.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Stays empty when the key is absent, so the rollback then erases the key. If "a" held "1" and
  // saving "2" fails, put(before) restores "1".
  std::optional<CQXString> before;
  if (const auto entry = m_entries.find(key); entry != m_entries.end()) before = entry->second;
  const auto put = [this, &key](const std::optional<CQXString>& text) {
    if (text) {
      m_entries[key] = *text;
    } else {
      m_entries.erase(key);
    }
  };
  put(value);
  if (m_priv->SaveEntry(path, key)) return true;
  put(before);
  return false;
}

void CQXPersistentStore::SaveAndNotify(const CQXString& path) { m_priv->SaveAndNotify(path); }

void CQXPersistentStore::LoadAndNotify(const CQXString& path) { m_priv->LoadAndNotify(path); }

bool CQXPersistentStore::ClearFile(const CQXString& path) { return m_priv->ClearFile(path); }

// Affects only stores constructed afterwards; existing ones keep their back end.
void CQXPersistentStore::SetPrivFactory(PrivFactory factory) { g_privFactory = factory; }

CQXPersistentStore::PrivFactory CQXPersistentStore::GetPrivFactory() { return g_privFactory; }
