#pragma once
// Translations of user-visible texts through GNU gettext binary catalogues (".mo").
//
// CQXTranslation delegates to a shared CQXTranslator; the one kind of translator,
// CQXMOTranslator, holds one catalogue and answers a text by binary search over the catalogue's
// sorted source strings. A text without a translation translates to itself. Plural entries answer
// with their first form; an entry with a context is found by the key context, byte 0x04, text.
//
// Threads: no locking. A translator caches what it returns, so one translator is used by one
// thread at a time; the framework's translation belongs to the main thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/string/QxString.h"

class CQXTranslator {
 public:
  virtual ~CQXTranslator() = default;
  virtual bool LoadFromFile(const CQXString& path) = 0;
  virtual bool LoadFromMemory(const void* data, uint32_t size) = 0;
  virtual CQXString Translate(const CQXString& text) = 0;
};

class CQXMOTranslator : public CQXTranslator {
 public:
  CQXMOTranslator() = default;
  ~CQXMOTranslator() override;
  CQXMOTranslator(const CQXMOTranslator&) = delete;
  CQXMOTranslator& operator=(const CQXMOTranslator&) = delete;

  // Releases the catalogue and every cached translation.
  void Unload();
  // A catalogue that cannot be read or is refused leaves the loaded one in place and answers false;
  // a refusal is logged (tag "CQXMOTranslator").
  bool LoadFromFile(const CQXString& path) override;
  bool LoadFromMemory(const void* data, uint32_t size) override;
  // Takes the malloc'd buffer: on success it becomes the catalogue, on failure it is freed.
  bool Parse(uint8_t* buffer, uint32_t size);
  // The translation, or a copy of text when there is none.
  CQXString Translate(const CQXString& text) override;

 private:
  // Entry i of a string table: the string's length and offset.
  uint32_t ReadWord(uint32_t offset) const;
  bool ReadEntry(uint32_t table, uint32_t index, uint32_t& length, uint32_t& offset) const;

  uint8_t* m_data = nullptr;
  uint32_t m_size = 0;
  std::vector<std::unique_ptr<CQXString>> m_cache;
  uint32_t m_count = 0;
  uint32_t m_sources = 0;
  uint32_t m_translations = 0;
  uint32_t m_stringsStart = 0;
  // Catalogues written on a big-endian machine hold their numbers in that order.
  bool m_swapped = false;
};

class CQXTranslation {
 public:
  // Holds a new, empty catalogue translator.
  CQXTranslation();
  // Copies share the translator.
  CQXTranslation(const CQXTranslation& other);
  CQXTranslation& operator=(const CQXTranslation& other);
  virtual ~CQXTranslation();

  // text itself when there is no translator.
  CQXString Translate(const CQXString& text) const;
  std::shared_ptr<CQXTranslator> GetTranslator() const;
  // Null makes every text translate to itself.
  void SetTranslator(const std::shared_ptr<CQXTranslator>& translator);

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

// The translation QxTranslate answers through: the framework's, which the framework installs with
// QxSetFrameworkTranslation when it creates it (and removes, with null, before it destroys it).
// Until then a process-wide translation without a catalogue stands in, so texts translate to
// themselves.
CQXTranslation& QxGetFrameworkTranslation();
void QxSetFrameworkTranslation(CQXTranslation* translation);

// Translates text through the framework's translation.
CQXString QxTranslate(const CQXString& text);
