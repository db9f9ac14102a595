// The store's journal as a damaged or hostile disk gives it. Replaying it applies exactly the
// records before the first that is not whole (its length within the file, its CRC-32, a known
// change with its key inside it), read here independently with zlib's CRC; loading a store beside
// it gives those same entries, and the store then takes a change that a fresh load reads back.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSupport.h"
#include "storage/QxPersistentStore.h"

namespace {

using Entries = CQXPersistentStore::Entries;

constexpr char kMagic[] = "QXSTORE-JOURNAL1\n";
constexpr size_t kMagicBytes = sizeof kMagic - 1;

uint32_t Le32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The entries with the journal's leading whole records applied; end receives the byte after the
// last of them (0 when the journal does not start as one).
Entries ApplyWholeRecords(const uint8_t* data, size_t size, Entries entries, size_t& end) {
  end = 0;
  if (size < kMagicBytes || std::memcmp(data, kMagic, kMagicBytes) != 0) return entries;
  end = kMagicBytes;
  while (size - end >= 8) {
    const uint64_t length = Le32(data + end);
    if (length > size - end - 8) break;
    const uint8_t* payload = data + end + 8;
    if (Le32(data + end + 4) != crc32(0, payload, static_cast<uInt>(length)) || length < 5) break;
    const uint64_t keyBytes = Le32(payload + 1);
    if (keyBytes > length - 5) break;
    const CQXString key(reinterpret_cast<const char*>(payload + 5), static_cast<uint32_t>(keyBytes));
    if (payload[0] == 'S') {
      entries[key] = CQXString(reinterpret_cast<const char*>(payload + 5 + keyBytes),
                               static_cast<uint32_t>(length - 5 - keyBytes));
    } else if (payload[0] == 'R' && keyBytes == length - 5) {
      entries.erase(key);
    } else {
      break;
    }
    end += 8 + length;
  }
  return entries;
}

// What the store file holds before its journal: the seeds' journals change and remove these.
Entries FileEntries() { return {{CQXString("base"), CQXString("1")}, {CQXString("volume"), CQXString("3")}}; }

// Keeps the scratch folder from filling with the damaged ends that loads set aside.
void RemoveSetAside(const std::filesystem::path& store) {
  const std::string prefix = store.filename().string() + ".journal.damaged-";
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(store.parent_path(), error)) {
    if (file.path().filename().string().starts_with(prefix)) std::filesystem::remove(file.path(), error);
  }
}

void Replay(const uint8_t* data, size_t size) {
  size_t end = 0;
  const Entries expected = ApplyWholeRecords(data, size, FileEntries(), end);

  Entries replayed = FileEntries();
  size_t validBytes = 0;
  CQXString error;
  const bool clean = CQXPersistentStorePriv_Default::ReplayJournal(reinterpret_cast<const char*>(data), size, replayed,
                                                                   validBytes, error);
  QX_FUZZ_CHECK(replayed == expected);
  QX_FUZZ_CHECK(validBytes == end);
  QX_FUZZ_CHECK(clean || !error.IsEmpty());
  // Nothing after the whole records: nothing to complain of.
  QX_FUZZ_CHECK(clean || validBytes < size);
  if (validBytes == size) QX_FUZZ_CHECK(clean);

  // The same journal beside a store file, as a stick would hold them.
  const CQXString path(QxFuzzScratchPath("store.json"));
  const CQXString journal(path.GetStdString() + ".journal");
  {
    CQXPersistentStore file(FileEntries());
    QX_FUZZ_CHECK(file.Save(path));
  }
  QxFuzzWriteFile(journal.GetCString(), data, size);
  CQXPersistentStore loaded;
  QX_FUZZ_CHECK(loaded.Load(path));
  QX_FUZZ_CHECK(loaded.GetStatus() == CQXPersistentStore::Ok);
  QX_FUZZ_CHECK(loaded.GetEntries() == expected);
  // Whatever followed the whole records, the next change is read back after them.
  QX_FUZZ_CHECK(loaded.SaveChange(path, CQXString("after"), CQXString("a change")));
  Entries changed = expected;
  changed[CQXString("after")] = CQXString("a change");
  CQXPersistentStore reloaded;
  QX_FUZZ_CHECK(reloaded.Load(path));
  QX_FUZZ_CHECK(reloaded.GetEntries() == changed);
  RemoveSetAside(std::filesystem::path(path.GetStdString()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  Replay(data, size);
  return 0;
}
