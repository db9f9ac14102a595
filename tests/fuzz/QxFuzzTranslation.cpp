// The gettext catalogue reader: any bytes either load or are refused, and a loaded catalogue
// answers every text with the text itself or a string of the catalogue. A catalogue whose entries
// are all in the file and whose source strings are sorted answers each source with its own
// translation, as a reader of the tables here finds it.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSupport.h"
#include "foundation/string/QxTranslation.h"

namespace {

struct Entry {
  std::string_view source;
  std::string_view translation;
};

// The catalogue's entries when every entry's string lies after the tables and inside the data,
// followed by its NUL; false otherwise. Strings end at their first NUL, as plural forms do.
bool ReadEntries(const uint8_t* data, size_t size, std::vector<Entry>& entries) {
  if (size < 28) return false;
  auto word = [&](uint64_t offset, bool swapped) -> uint64_t {
    uint32_t value;
    std::memcpy(&value, data + offset, 4);
    return swapped ? __builtin_bswap32(value) : value;
  };
  const bool swapped = word(0, false) == 0xde120495;
  const uint64_t count = word(8, swapped);
  const uint64_t sources = word(12, swapped);
  const uint64_t translations = word(16, swapped);
  const uint64_t slots = word(20, swapped);
  const uint64_t tablesEnd = slots != 0 ? word(24, swapped) : translations + 8 * count;
  const uint64_t stringsStart = tablesEnd + 4 * slots;
  if (sources + 8 * count > size || translations + 8 * count > size) return false;
  auto text = [&](uint64_t table, uint64_t index, std::string_view& out) {
    const uint64_t length = word(table + 8 * index, swapped);
    const uint64_t offset = word(table + 8 * index + 4, swapped);
    if (offset < stringsStart || offset + length >= size || data[offset + length] != 0) return false;
    const char* start = reinterpret_cast<const char*>(data) + offset;
    out = std::string_view(start, strnlen(start, length));
    return true;
  };
  for (uint64_t i = 0; i < count; ++i) {
    Entry entry;
    if (!text(sources, i, entry.source) || !text(translations, i, entry.translation)) return false;
    entries.push_back(entry);
  }
  return true;
}

bool InData(const uint8_t* data, size_t size, const CQXString& text) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  return all.find(std::string_view(text.GetStdString())) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  CQXMOTranslator translator;
  if (!translator.LoadFromMemory(data, static_cast<uint32_t>(size))) {
    const CQXString probe("text");
    QX_FUZZ_CHECK(translator.Translate(probe) == probe);
    return 0;
  }

  std::vector<Entry> entries;
  const bool whole = ReadEntries(data, size, entries);
  bool sorted = whole;
  for (size_t i = 1; sorted && i < entries.size(); ++i) sorted = entries[i - 1].source < entries[i].source;

  const size_t limit = std::min<size_t>(entries.size(), 64);
  for (size_t i = 0; i < limit; ++i) {
    const CQXString source(entries[i].source.data(), static_cast<uint32_t>(entries[i].source.size()));
    const CQXString answer = translator.Translate(source);
    QX_FUZZ_CHECK(translator.Translate(source) == answer);
    QX_FUZZ_CHECK(answer == source || InData(data, size, answer));
    QX_FUZZ_CHECK(answer.GetStdString().find('\0') == std::string::npos);
    if (sorted && !source.IsEmpty()) QX_FUZZ_CHECK(answer.GetStdString() == entries[i].translation);
  }
  // A text from outside the catalogue: the tail of the data, which is rarely a source string.
  const size_t tail = std::min<size_t>(size, 8);
  const CQXString outside(reinterpret_cast<const char*>(data) + size - tail, static_cast<uint32_t>(tail));
  const CQXString answer = translator.Translate(outside);
  QX_FUZZ_CHECK(answer == outside || InData(data, size, answer));

  // Loading again replaces the catalogue and its cached answers.
  translator.Unload();
  QX_FUZZ_CHECK(translator.Translate(outside) == outside);
  QX_FUZZ_CHECK(translator.LoadFromMemory(data, static_cast<uint32_t>(size)));
  QX_FUZZ_CHECK(translator.Translate(outside) == answer);
  return 0;
}
