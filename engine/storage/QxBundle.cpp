/*
 * Entries live in an ordered map; of the operations here and in the header, only Set reports a
 * change through OnValueChanged.
 */
#include "storage/QxBundle.h"

CQXBundle& CQXBundle::operator=(const CQXBundle& other) {
  if (this != &other) {
    CQXScriptableObject::operator=(other);
    m_entries = other.m_entries;
  }
  return *this;
}

const CQXAny& CQXBundle::Get(const CQXString& key) const {
  // Allocated once and never destroyed, so a reference returned for a missing key stays valid even
  // during program exit.
  static const CQXAny* const empty = new CQXAny;
  const auto entry = m_entries.find(key);
  return entry != m_entries.end() ? entry->second : *empty;
}

bool CQXBundle::Has(const CQXString& key) const { return m_entries.count(key) != 0; }

std::vector<CQXString> CQXBundle::GetKeys() const {
  std::vector<CQXString> keys;
  keys.reserve(m_entries.size());
  for (const auto& entry : m_entries) keys.push_back(entry.first);
  return keys;
}

void CQXBundle::Clear() { m_entries.clear(); }

void CQXBundle::OnValueChanged(const CQXString&) {}
