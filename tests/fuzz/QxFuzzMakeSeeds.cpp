// Writes seeds for the targets of the program's own file formats with the program's own writers:
// a store's journal through its changes, sealed secure values, and disk cache items.
//
//   qx_fuzz_make_seeds store_journal|secure_value|cache_item <folder>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSeedKeys.h"
#include "filestorage/QxSecureValueFormat.h"
#include "network/cache/QxPersistentCacheItem.h"
#include "storage/QxPersistentStore.h"

namespace {

using Change = std::pair<CQXString, std::optional<CQXString>>;

// Replaces any file already at the path. If the open fails, the write does nothing and the stream
// converts to false.
bool WriteSeed(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The journal a store writes for the changes, made one by one as a long-lived store makes them.
bool WriteJournal(const std::filesystem::path& folder, const std::string& name, const std::vector<Change>& changes) {
  const std::filesystem::path store = folder / (name + ".store");
  const std::filesystem::path journal = folder / (name + ".store.journal");
  // Leftovers of an earlier run would be loaded as entries, and their changes could end up in the
  // seed. Removing a file that isn't there is no error.
  std::filesystem::remove(store);
  std::filesystem::remove(journal);
  const CQXString path(store.string());
  CQXPersistentStore written;
  // Both files have just been removed, so there is nothing to read, and the result is not checked.
  written.Load(path);
  for (const auto& [key, value] : changes) {
    // The first change that cannot be saved ends the function before the clean-up below, so the
    // store's files may stay in the folder.
    if (!written.SaveChange(path, key, value)) return false;
  }
  // A journal that is missing or cannot be opened reads as an empty string, which the return below
  // treats as failure.
  std::ifstream in(journal, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The folder is meant to hold seeds only: the replay program runs every regular file of a folder
  // it is given, and would take these two as inputs.
  std::filesystem::remove(store);
  std::filesystem::remove(journal);
  return !bytes.empty() && WriteSeed(folder / ("seed-" + name + ".journal"), bytes);
}

bool WriteJournals(const std::filesystem::path& folder) {
  // The second journal covers a key changed twice (7, then 8), a change with no value beside one
  // with an empty value, and two-byte UTF-8 in both key and value. The length 3 is needed for
  // "a\0b", since a string built from the bare literal would end at the NUL.
  return WriteJournal(folder, "one", {{CQXString("volume"), CQXString("7")}}) &&
         WriteJournal(folder, "changes",
                      {{CQXString("volume"), CQXString("7")},
                       {CQXString("name"), CQXString(std::string("a\0b", 3))},
                       {CQXString("base"), std::nullopt},
                       {CQXString("empty"), CQXString("")},
                       {CQXString("volume"), CQXString("8")},
                       {CQXString("cl\xc3\xa9"), CQXString("val\xc3\xa9ur")}});
}

bool WriteSecureValues(const std::filesystem::path& folder) {
  // The explicit 8 counts four letters, the NUL and three letters; without it the value would be
  // just "with".
  const std::vector<std::string> values = {"", "secret", std::string("with\0nul", 8),
                                           "a value that is longer than one block of the cipher"};
  for (size_t i = 0; i < values.size(); ++i) {
    CQXString sealed;
    std::string error;
    // The cause is printed here because main only reports that no seeds of this kind were written.
    if (!QxSealSecureValue(QxFuzzSecureValueKey(), QxFuzzSecureFullKey(), CQXString(values[i]), sealed, error)) {
      std::fprintf(stderr, "qx_fuzz_make_seeds: %s\n", error.c_str());
      return false;
    }
    // The index names the files seed-sealed-0 to seed-sealed-3, so a new value is best added at
    // the end to keep the existing names.
    if (!WriteSeed(folder / ("seed-sealed-" + std::to_string(i)), sealed.GetStdString())) return false;
  }
  return true;
}

// An item as the cache stores an answer: its digest over every field, then its file image.
bool WriteItem(const std::filesystem::path& path, CQXPersistentCacheItem& item, const std::string& header,
               const std::string& body) {
  // The order matters: the digest covers the fields, so both lengths must be set before it is
  // taken, and the checksum must be in the item before the file image is built. The caller's item
  // is changed in place.
  item.headerLength = static_cast<uint32_t>(header.size());
  item.bodyLength = static_cast<uint32_t>(body.size());
  const CQXString headerText(header);
  const auto* bodyBytes = reinterpret_cast<const uint8_t*>(body.data());
  item.checksum = item.Digest(QxFuzzCacheKey(), headerText, bodyBytes);
  uint32_t size = 0;
  const std::unique_ptr<uint8_t[]> image = item.BuildFile(headerText, bodyBytes, size);
  // BuildFile reports the image's length through size. The string is built with that length
  // because the image is binary and may hold zero bytes.
  return image != nullptr && WriteSeed(path, std::string(reinterpret_cast<const char*>(image.get()), size));
}

bool WriteCacheItems(const std::filesystem::path& folder) {
  CQXPersistentCacheItem fresh;
  fresh.url = CQXString("http://example.test/catalogue?page=2");
  fresh.statusCode = 200;
  fresh.lifetime = 3600;
  fresh.revalidatable = true;
  // The three times are consistent with each other: request at ...998, response at ...999, stored
  // at ...000 one second later.
  fresh.storedAt = 1700000000;
  fresh.requestTime = 1699999998;
  fresh.responseTime = 1699999999;
  // These pairs match the names in the Vary line of the header below, in lower case; the second
  // has an empty value.
  fresh.varied = {{CQXString("accept-language"), CQXString("fr")}, {CQXString("accept"), CQXString("")}};
  // The lifetime, the revalidatable flag and the varied list are left as the class initialises
  // them, so this item exercises those values, with all three times equal.
  CQXPersistentCacheItem stale;
  stale.url = CQXString("https://example.test/");
  stale.statusCode = 301;
  stale.storedAt = 1600000000;
  stale.requestTime = 1600000000;
  stale.responseTime = 1600000000;
  const std::string header =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nVary: Accept-Language, Accept\r\nETag: \"1\"\r\n\r\n";
  const std::string moved = "HTTP/1.1 301 Moved Permanently\r\nLocation: /home\r\n\r\n";
  // The first body gives a bodyLength of 17, the second a bodyLength of 0. The && skips the second
  // item when the first cannot be written.
  return WriteItem(folder / "seed-varied.item", fresh, header, "hello, television") &&
         WriteItem(folder / "seed-empty-body.item", stale, moved, "");
}

}  // namespace

// Exits with 2 for a wrong number of arguments, 1 when the seeds could not be written, and 0
// otherwise.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qx_fuzz_make_seeds store_journal|secure_value|cache_item <folder>\n");
    return 2;
  }
  QxFuzzInstallEngineLog();
  const std::string kind = argv[1];
  const std::filesystem::path folder = argv[2];
  // Creates missing parents as well and accepts a folder that already exists; a failure throws.
  // This runs before the kind is looked at, so an unknown kind still leaves the folder behind.
  std::filesystem::create_directories(folder);
  // An unknown kind gives false and so ends in the same message and exit code as a failed write.
  // Seeds written before a failure are not removed.
  const bool written = kind == "store_journal"  ? WriteJournals(folder)
                       : kind == "secure_value" ? WriteSecureValues(folder)
                       : kind == "cache_item"   ? WriteCacheItems(folder)
                                                : false;
  if (!written) {
    std::fprintf(stderr, "qx_fuzz_make_seeds: no %s seeds written in %s\n", kind.c_str(), folder.c_str());
    return 1;
  }
  return 0;
}
