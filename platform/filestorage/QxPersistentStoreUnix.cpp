// The set-top port's persistent store back end: one JSON object of strings per file, and a journal
// beside it of the changes made since the file was written.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxFileSystem.h"
#include "foundation/json/QxRapidJSONUtility.h"
#include "storage/QxPersistentStore.h"

namespace {

const char kPersistentStoreUnixTag[] = "CQXPersistentStorePriv_Default";

// The first bytes of every journal: a file that starts otherwise was not written as one.
constexpr char kJournalMagic[] = "QXSTORE-JOURNAL1\n";
constexpr size_t kJournalMagicBytes = sizeof kJournalMagic - 1;
// A record: its payload's byte count and CRC-32, four bytes each (little-endian), then the payload:
// the change ('S' set, 'R' removed), the key's byte count (four bytes), the key, and for a set the
// value up to the end of the payload.
constexpr size_t kRecordHeaderBytes = 8;
constexpr size_t kPayloadHeaderBytes = 5;
constexpr uint8_t kSetRecord = 'S';
constexpr uint8_t kRemoveRecord = 'R';
// The journal is folded into the file once it is larger than the file and than this: loading then
// replays at most about as much as it reads anyway, and a small store is not rewritten often.
constexpr size_t kCompactAtLeastBytes = 256 * 1024;

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t index = 0; index < 256; ++index) {
    uint32_t value = index;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) != 0 ? 0xEDB88320u ^ (value >> 1) : value >> 1;
    table[index] = value;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t index = 0; index < size; ++index) crc = kCrcTable[(crc ^ data[index]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

uint32_t ReadUint32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void AppendUint32(std::string& bytes, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
}

CQXString JournalPath(const CQXString& path) { return CQXString(path.GetStdString() + ".journal"); }

// The status a system error gives a store.
int32_t StatusOfError(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return CQXPersistentStore::Full;
    case EACCES:
    case EPERM:
    case EROFS:
      return CQXPersistentStore::Denied;
    default:
      return CQXPersistentStore::Unknown;
  }
}

CQXString ErrorDetail(int error, const std::string& file) {
  return CQXString(std::string(std::strerror(error)) + " (" + file + ")");
}

enum class FileRead { Read, Absent, Failed };

// The whole of a store file or journal, no larger than a store may be; Failed with the store's
// status and the reason (which names the file) in detail.
FileRead ReadStoreFile(const CQXString& path, std::string& bytes, int32_t& status, CQXString& detail) {
  CQXDataFileStatus read;
  if (QxReadDataFile(path, CQXPersistentStorePriv_Default::kMaxFileBytes, bytes, read)) return FileRead::Read;
  if (read.kind == CQXDataFileStatus::Absent) return FileRead::Absent;
  if (read.kind == CQXDataFileStatus::Refused) {
    status = CQXPersistentStore::Corrupt;
    detail = CQXString(read.reason);
  } else {
    status = read.error == EACCES || read.error == EPERM ? CQXPersistentStore::Denied : CQXPersistentStore::Corrupt;
    detail = ErrorDetail(read.error, path.GetStdString());
  }
  return FileRead::Failed;
}

// Writes every byte at offset; errno on failure, else 0.
int WriteAt(int descriptor, const std::string& bytes, off_t offset) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count =
        pwrite(descriptor, bytes.data() + written, bytes.size() - written, offset + static_cast<off_t>(written));
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    written += static_cast<size_t>(count);
  }
  return 0;
}

std::string SnapshotText(const CQXPersistentStore::Entries& entries) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 4);
  writer.StartObject();
  for (const auto& [key, value] : entries) {
    QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Debug, "Saving <%s>", QxTextForLog(key.GetStdString()).c_str());
    writer.Key(key.GetCString(), static_cast<rapidjson::SizeType>(key.GetByteLength()));
    writer.String(value.GetCString(), static_cast<rapidjson::SizeType>(value.GetByteLength()));
  }
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Cuts the journal back to its first bytes, never through a link, and flushes it to the disk; 0 or
// errno.
int CutJournal(const CQXString& journal, size_t bytes) {
  const int descriptor = open(journal.GetCString(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return errno;
  int error = 0;
  if (ftruncate(descriptor, static_cast<off_t>(bytes)) != 0 || fdatasync(descriptor) != 0) error = errno;
  close(descriptor);
  return error;
}

// Writes the record at offset of the journal (cut back to offset first when told), never through a
// link, and flushes it to the disk; 0 or errno. A record that fails is cut off again, so that a
// change that was refused never comes back with the next load, even where it reached the disk
// whole (the flush failed).
int AppendToJournal(const CQXString& journal, const std::string& record, size_t offset, bool cutBack) {
  const int descriptor = open(journal.GetCString(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return errno;
  int error = 0;
  if (cutBack && ftruncate(descriptor, static_cast<off_t>(offset)) != 0) error = errno;
  if (error == 0) error = WriteAt(descriptor, record, static_cast<off_t>(offset));
  if (error == 0 && fdatasync(descriptor) != 0) error = errno;
  if (error != 0 && ftruncate(descriptor, static_cast<off_t>(offset)) == 0) fdatasync(descriptor);
  close(descriptor);
  return error;
}

// "<path>.damaged-<date>-<time>" (local time), with "-2", "-3"… when that name is taken.
std::string DamagedName(const CQXString& path) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = path.GetStdString() + ".damaged-" + stamp;
  std::string name = base;
  struct stat facts{};
  for (int number = 2; lstat(name.c_str(), &facts) == 0 || lstat((name + ".journal").c_str(), &facts) == 0; ++number) {
    name = base + "-" + std::to_string(number);
  }
  return name;
}

// What a store file and its journal hold together.
struct StoreFiles {
  enum State { Read, Absent, Damaged, Unreadable };
  State state = Absent;
  int32_t status = CQXPersistentStore::Ok;
  CQXString detail;
  CQXPersistentStore::Entries entries;
  bool fileExists = false;
  bool journalExists = false;
  size_t fileBytes = 0;
  // Bytes of whole records of the journal (its first line included); 0 without one.
  size_t journalBytes = 0;
  // The journal holds more than its whole records: a change that was being written, or damage.
  bool journalTail = false;
  // A journal without its file (the file was removed by hand): its changes are all that is left.
  bool journalOrphaned = false;
  // What follows the journal's whole records when that is damage rather than an unfinished change,
  // and why (for the log); empty otherwise.
  CQXString journalDamage;
  std::string journalDamagedBytes;
  // Why the file does not parse, for the log.
  CQXString parseError;
};

StoreFiles ReadStoreFiles(const CQXString& path) {
  StoreFiles files;
  std::string bytes;
  switch (ReadStoreFile(path, bytes, files.status, files.detail)) {
    case FileRead::Absent:
      break;
    case FileRead::Failed:
      files.state = StoreFiles::Unreadable;
      return files;
    case FileRead::Read: {
      files.fileExists = true;
      files.fileBytes = bytes.size();
      CQXParsingError parsing;
      if (!CQXPersistentStorePriv_Default::ReadEntries(bytes.data(), bytes.size(), files.entries, parsing)) {
        files.state = StoreFiles::Damaged;
        files.status = CQXPersistentStore::Corrupt;
        files.parseError = parsing.GetMessage();
        files.detail =
            CQXString(path.GetStdString() + " does not read as a store: " + parsing.GetMessage().GetStdString());
        return files;
      }
      break;
    }
  }
  const CQXString journal = JournalPath(path);
  switch (ReadStoreFile(journal, bytes, files.status, files.detail)) {
    case FileRead::Absent:
      // Neither file nor journal: no store.
      if (!files.fileExists) return files;
      break;
    case FileRead::Failed:
      files.state = StoreFiles::Unreadable;
      return files;
    case FileRead::Read: {
      files.journalExists = true;
      // The file is written before its journal is begun: a journal alone is what is left of a store
      // whose file was removed.
      files.journalOrphaned = !files.fileExists;
      CQXString reason;
      if (!CQXPersistentStorePriv_Default::ReplayJournal(bytes.data(), bytes.size(), files.entries, files.journalBytes,
                                                         reason)) {
        files.journalDamage = CQXString(journal.GetStdString() + " is damaged: " + reason.GetStdString());
        files.journalDamagedBytes = bytes.substr(files.journalBytes);
      }
      files.journalTail = files.journalBytes < bytes.size();
      break;
    }
  }
  files.state = StoreFiles::Read;
  return files;
}

// Keeps the journal's damaged end in a file of its own beside the store
// ("<path>.journal.damaged-<date>-<time>", named in kept) and cuts the journal back to the whole
// records before it. False, with errno in error, when the damaged end could not be kept: the
// journal is then left as it is. When only the cut fails the journal still ends in the damage,
// which the next change cuts off (journalTail stays set).
bool KeepJournalDamage(const CQXString& path, StoreFiles& files, std::string& kept, int& error) {
  kept = DamagedName(JournalPath(path));
  error = QxWriteFileSafely(CQXString(kept), files.journalDamagedBytes);
  if (error != 0) return false;
  const CQXString journal = JournalPath(path);
  // Without a whole record before the damage there is no journal left to keep.
  const int cut = files.journalBytes == 0 ? (unlink(journal.GetCString()) == 0 ? 0 : errno)
                                          : CutJournal(journal, files.journalBytes);
  if (cut == 0) {
    files.journalTail = false;
    if (files.journalBytes == 0) files.journalExists = false;
    QxSyncFolderOf(path);
  } else {
    QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Warning, "%s could not be cut back to its whole changes: %s",
           journal.GetCString(), std::strerror(cut));
  }
  return true;
}

}  // namespace

struct CQXPersistentStorePriv_Default::Journal {
  CQXString path;
  // No file at the path yet: it is written (empty) before the journal is begun.
  bool fileMissing = false;
  size_t fileBytes = 0;
  // Bytes of whole records in the journal (its first line included); 0 when there is none.
  size_t journalBytes = 0;
  // The journal is longer than journalBytes: the next change first cuts it back.
  bool cutBack = false;
};

CQXPersistentStorePriv_Default::CQXPersistentStorePriv_Default() = default;

CQXPersistentStorePriv_Default::~CQXPersistentStorePriv_Default() = default;

IQXPersistentStorePriv* CQXPersistentStorePriv_Default::Create() { return new CQXPersistentStorePriv_Default; }

bool CQXPersistentStorePriv_Default::ReadEntries(const char* data, size_t size, CQXPersistentStore::Entries& entries,
                                                 CQXParsingError& error) {
  rapidjson::Document document;
  if (!CQXRapidJSONUtility::ParseJson(data, size, document, error)) return false;
  // Save writes nothing but an object of strings: anything else was not written by it.
  bool ofStrings = document.IsObject();
  if (ofStrings) {
    for (auto member = document.MemberBegin(); member != document.MemberEnd(); ++member) {
      if (!member->value.IsString()) ofStrings = false;
    }
  }
  if (!ofStrings) {
    error.SetCode(CQXRapidJSONUtility::InvalidRoot);
    error.SetMessage("The file is not an object of strings.");
    return false;
  }
  CQXPersistentStore::Entries read;
  for (auto member = document.MemberBegin(); member != document.MemberEnd(); ++member) {
    read.emplace(CQXString(member->name.GetString(), member->name.GetStringLength()),
                 CQXString(member->value.GetString(), member->value.GetStringLength()));
  }
  entries = std::move(read);
  return true;
}

bool CQXPersistentStorePriv_Default::ReplayJournal(const char* data, size_t size, CQXPersistentStore::Entries& entries,
                                                   size_t& validBytes, CQXString& error) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  validBytes = 0;
  if (size < kJournalMagicBytes) {
    // Cut short while its first line was written: nothing was recorded in it yet.
    if (std::memcmp(data, kJournalMagic, size) == 0) return true;
    error = CQXString("it does not start as a journal");
    return false;
  }
  if (std::memcmp(data, kJournalMagic, kJournalMagicBytes) != 0) {
    error = CQXString("it does not start as a journal");
    return false;
  }
  size_t offset = kJournalMagicBytes;
  validBytes = offset;
  while (offset < size) {
    const size_t remaining = size - offset;
    // A record that runs past the end was being written when the writer stopped.
    if (remaining < kRecordHeaderBytes) break;
    const size_t length = ReadUint32(bytes + offset);
    if (length > remaining - kRecordHeaderBytes) break;
    const uint8_t* payload = bytes + offset + kRecordHeaderBytes;
    bool whole = ReadUint32(bytes + offset + 4) == Crc32(payload, length) && length >= kPayloadHeaderBytes;
    size_t keyBytes = 0;
    if (whole) {
      keyBytes = ReadUint32(payload + 1);
      whole = keyBytes <= length - kPayloadHeaderBytes &&
              (payload[0] == kSetRecord || (payload[0] == kRemoveRecord && keyBytes == length - kPayloadHeaderBytes));
    }
    if (!whole) {
      // The last record, or zeros where the disk had not yet written it: an unfinished change.
      // Anything else that follows a bad record is damage that replaying past would hide.
      const bool last = offset + kRecordHeaderBytes + length == size;
      const bool zeros = std::all_of(bytes + offset, bytes + size, [](uint8_t byte) { return byte == 0; });
      if (last || zeros) break;
      error = CQXString("the change at byte " + std::to_string(offset) + " is damaged");
      return false;
    }
    const char* key = reinterpret_cast<const char*>(payload + kPayloadHeaderBytes);
    if (payload[0] == kSetRecord) {
      const size_t valueBytes = length - kPayloadHeaderBytes - keyBytes;
      entries[CQXString(key, keyBytes)] = CQXString(key + keyBytes, valueBytes);
    } else {
      entries.erase(CQXString(key, keyBytes));
    }
    offset += kRecordHeaderBytes + length;
    validBytes = offset;
  }
  return true;
}

bool CQXPersistentStorePriv_Default::Save(const CQXString& path) {
  CQXPersistentStore* store = GetOwner();
  if (!m_journal || m_journal->path != path) {
    // Files this back end has not read may hold what no one else can read any more.
    StoreFiles files = ReadStoreFiles(path);
    if (files.state == StoreFiles::Damaged || files.state == StoreFiles::Unreadable) {
      QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Error,
             "Not saving to %s: the file there cannot be read and is kept; clear it to save again", path.GetCString());
      store->SetStatus(files.status, files.detail);
      return false;
    }
    // The journal goes with this save: its damaged end is kept beside the store first.
    std::string kept;
    int error = 0;
    if (!files.journalDamage.IsEmpty() && !KeepJournalDamage(path, files, kept, error)) {
      QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Error,
             "Not saving to %s: %s, and it cannot be kept beside it: %s", path.GetCString(),
             files.journalDamage.GetCString(), std::strerror(error));
      store->SetStatus(StatusOfError(error), ErrorDetail(error, kept));
      return false;
    }
    if (!kept.empty()) {
      QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Warning, "%s; what follows its whole changes is kept as %s",
             files.journalDamage.GetCString(), kept.c_str());
    }
  }
  std::string failedFile;
  const std::string text = SnapshotText(store->GetEntries());
  if (text.size() > kMaxFileBytes) {
    // Written, it would be refused at the next load.
    const std::string detail = "the store would be " + std::to_string(text.size()) + " bytes, more than the " +
                               std::to_string(kMaxFileBytes) + " a store file may be (" + path.GetStdString() + ")";
    QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Error, "Not saving to %s: %s", path.GetCString(), detail.c_str());
    store->SetStatus(CQXPersistentStore::Full, CQXString(detail));
    return false;
  }
  const int error = QxWriteFileSafely(path, text, &failedFile);
  if (error != 0) {
    QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Error, "Attempting to save to %s failed: %s", path.GetCString(),
           std::strerror(error));
    store->SetStatus(StatusOfError(error), ErrorDetail(error, failedFile));
    // The files still hold what they held; the next change saves everything.
    m_journal.reset();
    return false;
  }
  auto journal = std::make_unique<Journal>();
  journal->path = path;
  journal->fileBytes = text.size();
  // The file holds every change now; replaying the journal over it again would change nothing, so
  // a failure to remove it loses nothing either: the next change cuts it back.
  const CQXString journalPath = JournalPath(path);
  if (unlink(journalPath.GetCString()) == 0) {
    QxSyncFolderOf(path);
  } else if (errno != ENOENT) {
    journal->cutBack = true;
  }
  m_journal = std::move(journal);
  QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Debug, "Saved %zu entries to %s", store->GetEntries().size(),
         path.GetCString());
  store->SetStatus(CQXPersistentStore::Ok);
  return true;
}

bool CQXPersistentStorePriv_Default::Load(const CQXString& path) {
  CQXPersistentStore* store = GetOwner();
  store->Clear();
  m_journal.reset();
  StoreFiles files = ReadStoreFiles(path);
  switch (files.state) {
    case StoreFiles::Absent:
      // No file yet (a first start) is an empty store, nobody's fault.
      QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Info, "Attempting to load from %s failed", path.GetCString());
      // Nothing there is what the store holds now.
      m_journal = std::make_unique<Journal>();
      m_journal->path = path;
      m_journal->fileMissing = true;
      store->SetStatus(CQXPersistentStore::Ok);
      return false;
    case StoreFiles::Unreadable:
      QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Error, "Attempting to load from %s failed: %s", path.GetCString(),
             files.detail.GetCString());
      store->SetStatus(files.status, files.detail);
      return false;
    case StoreFiles::Damaged:
      QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Warning, "Parsing error while loading the persistent store: %s",
             files.parseError.GetCString());
      QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Error, "%s; it is kept as it is until the store is cleared",
             files.detail.GetCString());
      store->SetStatus(files.status, files.detail);
      return false;
    case StoreFiles::Read:
      break;
  }
  // The keys are the application's data: only their number and size show at this level.
  size_t keyBytes = 0;
  for (const auto& entry : files.entries) keyBytes += entry.first.GetByteLength();
  QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Info, "Loading %zu entries (%zu bytes of keys) from %s",
         files.entries.size(), keyBytes, path.GetCString());
  // A journal damaged on the way: the changes before the damage are the store's, the rest is kept
  // for whoever repairs it. Until it is kept, the journal is left as it is and the next change
  // saves the whole store, which keeps it first.
  bool appendable = !files.journalOrphaned;
  if (!files.journalDamage.IsEmpty()) {
    std::string kept;
    int error = 0;
    if (KeepJournalDamage(path, files, kept, error)) {
      QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Warning,
             "%s; the changes before it are read, and what follows them is kept as %s",
             files.journalDamage.GetCString(), kept.c_str());
    } else {
      QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Warning,
             "%s; the changes before it are read, and what follows them stays in it (it cannot be kept beside it: %s)",
             files.journalDamage.GetCString(), std::strerror(error));
      appendable = false;
    }
  } else if (files.journalTail) {
    QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Warning,
           "%s ends in a change that was not written whole; it is left out", JournalPath(path).GetCString());
  }
  if (files.journalOrphaned) {
    // Its changes are all that is left; the next change writes the file anew from them.
    QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Warning,
           "%s is gone: only the %zu entries of the changes in its journal are read", path.GetCString(),
           files.entries.size());
  }
  store->GetEntries() = std::move(files.entries);
  if (appendable) {
    m_journal = std::make_unique<Journal>();
    m_journal->path = path;
    m_journal->fileBytes = files.fileBytes;
    m_journal->journalBytes = files.journalBytes;
    m_journal->cutBack = files.journalTail || (files.journalExists && files.journalBytes == 0);
  }
  store->SetStatus(CQXPersistentStore::Ok);
  return true;
}

bool CQXPersistentStorePriv_Default::SaveEntry(const CQXString& path, const CQXString& key) {
  if (!m_journal || m_journal->path != path) return Save(path);
  CQXPersistentStore* store = GetOwner();
  const CQXPersistentStore::Entries& entries = store->GetEntries();
  const auto entry = entries.find(key);
  std::string payload;
  payload += static_cast<char>(entry != entries.end() ? kSetRecord : kRemoveRecord);
  AppendUint32(payload, static_cast<uint32_t>(key.GetByteLength()));
  payload.append(key.GetCString(), key.GetByteLength());
  if (entry != entries.end()) payload.append(entry->second.GetCString(), entry->second.GetByteLength());
  const bool created = m_journal->journalBytes == 0;
  // A journal is read back no larger than a store file: a change that would make it larger goes
  // into the whole file instead, which a removal makes smaller and a store too large refuses.
  const size_t recordBytes = (created ? kJournalMagicBytes : 0) + kRecordHeaderBytes + payload.size();
  if (m_journal->journalBytes + recordBytes > kMaxFileBytes) return Save(path);
  std::string record;
  if (created) record.assign(kJournalMagic, kJournalMagicBytes);
  AppendUint32(record, static_cast<uint32_t>(payload.size()));
  AppendUint32(record, Crc32(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
  record += payload;

  const CQXString journalPath = JournalPath(path);
  std::string failedFile = journalPath.GetStdString();
  int error = 0;
  if (created) {
    // The file comes first, so that a journal never stands alone. A new journal is written whole
    // like the file: whatever stood at its name is replaced, never written through.
    if (m_journal->fileMissing) error = QxWriteFileSafely(path, "{}", &failedFile);
    if (error == 0) error = QxWriteFileSafely(journalPath, record, &failedFile);
  } else {
    error = AppendToJournal(journalPath, record, m_journal->journalBytes, m_journal->cutBack);
  }
  if (error != 0) {
    QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Error, "Attempting to save to %s failed: %s", failedFile.c_str(),
           std::strerror(error));
    store->SetStatus(StatusOfError(error), ErrorDetail(error, failedFile));
    // What did get written is an unfinished record that loading leaves out; the next change saves
    // the whole store, this one included.
    m_journal.reset();
    return false;
  }
  if (m_journal->fileMissing) {
    m_journal->fileMissing = false;
    m_journal->fileBytes = 2;
  }
  m_journal->journalBytes += record.size();
  m_journal->cutBack = false;
  QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Debug, "Saved <%s> to %s", QxTextForLog(key.GetStdString()).c_str(),
         journalPath.GetCString());
  store->SetStatus(CQXPersistentStore::Ok);
  if (m_journal->journalBytes > std::max(kCompactAtLeastBytes, m_journal->fileBytes)) {
    // The change is safe in the journal whatever happens here.
    const Journal before = *m_journal;
    if (!Save(path)) {
      QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Warning, "%s keeps the changes in its journal for now: %s",
             path.GetCString(), store->GetStatusDetail().GetCString());
      m_journal = std::make_unique<Journal>(before);
      store->SetStatus(CQXPersistentStore::Ok);
    }
  }
  return true;
}

void CQXPersistentStorePriv_Default::SaveAndNotify(const CQXString& path) {
  const bool saved = Save(path);
  GetOwner()->Saved.Emit(saved);
}

void CQXPersistentStorePriv_Default::LoadAndNotify(const CQXString& path) {
  const bool loaded = Load(path);
  GetOwner()->Loaded.Emit(loaded);
}

bool CQXPersistentStorePriv_Default::ClearFile(const CQXString& path) {
  CQXPersistentStore* store = GetOwner();
  const StoreFiles files = ReadStoreFiles(path);
  if (files.state == StoreFiles::Absent) {
    QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Error,
           "Attempting to clear file failed because %s was not a valid file or was not found.", path.GetCString());
    return false;
  }
  if (files.state == StoreFiles::Damaged || files.state == StoreFiles::Unreadable) {
    // Kept beside the store, so that nothing stored is lost without a trace.
    // The journal goes first: a file left alone by an interruption is set aside again, while a
    // journal left alone would be taken for no store at all.
    const std::string kept = DamagedName(path);
    const CQXString journalPath = JournalPath(path);
    int error = 0;
    struct stat facts{};
    if (lstat(journalPath.GetCString(), &facts) == 0 &&
        std::rename(journalPath.GetCString(), (kept + ".journal").c_str()) != 0) {
      error = errno;
    }
    if (error == 0 && files.fileExists && std::rename(path.GetCString(), kept.c_str()) != 0) error = errno;
    if (error != 0) {
      QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Error, "Attempting to clear file %s failed: %s",
             path.GetCString(), std::strerror(error));
      store->SetStatus(StatusOfError(error), ErrorDetail(error, path.GetStdString()));
      return false;
    }
    QxSyncFolderOf(path);
    QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Error, "%s; it is kept as %s and the store starts empty",
           files.detail.GetCString(), kept.c_str());
  }
  std::string failedFile;
  const int error = QxWriteFileSafely(path, "{}", &failedFile);
  if (error != 0) {
    QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Error, "Attempting to clear file %s failed.", path.GetCString());
    store->SetStatus(StatusOfError(error), ErrorDetail(error, failedFile));
    m_journal.reset();
    return false;
  }
  m_journal.reset();
  if (unlink(JournalPath(path).GetCString()) == 0) QxSyncFolderOf(path);
  // The store's entries are not touched: only when it holds none is it what the file holds.
  if (store->GetEntries().empty()) {
    m_journal = std::make_unique<Journal>();
    m_journal->path = path;
    m_journal->fileBytes = 2;
  }
  store->SetStatus(CQXPersistentStore::Ok);
  return true;
}

IQXPersistentStorePriv* CQXPersistentStorePriv_Default::Clone() const {
  IQXPersistentStorePriv* clone = Create();
  clone->SetOwner(GetOwner());
  return clone;
}
