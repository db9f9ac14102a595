#pragma once
// A keyed bag of values of any type: the parameters a screen receives, turned into script objects
// key by key.
//
// Threads: no lock; one thread at a time.

#include <map>
#include <vector>

#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"
#include "foundation/value/QxAny.h"

class CQXBundle : public CQXScriptableObject {
 public:
  CQXBundle() = default;
  CQXBundle(const CQXBundle& other) = default;
  CQXBundle& operator=(const CQXBundle& other);
  ~CQXBundle() override = default;

  // Stores the value under the key, replacing an existing one, then calls OnValueChanged.
  template <class T>
  void Set(const CQXString& key, T&& value) {
    m_entries[key] = CQXAny(std::forward<T>(value));
    OnValueChanged(key);
  }
  // The stored value, or one shared empty value for a missing key.
  const CQXAny& Get(const CQXString& key) const;
  bool Has(const CQXString& key) const;
  // Every key, ordered as byte strings.
  std::vector<CQXString> GetKeys() const;
  void Clear();

 protected:
  virtual void OnValueChanged(const CQXString& key);

 private:
  std::map<CQXString, CQXAny> m_entries;
};
