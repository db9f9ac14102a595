// The set-top port's persistent store back end: one JSON object of strings per file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <rapidjson/document.h>
#include <rapidjson/filewritestream.h>
#include <rapidjson/prettywriter.h>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxFile.h"
#include "foundation/file/QxFileSystem.h"
#include "foundation/json/QxRapidJSONUtility.h"
#include "storage/QxPersistentStore.h"

namespace {

const char kPersistentStoreUnixTag[] = "CQXPersistentStorePriv_Default";

enum class ReadResult { Read, Absent, Corrupt };

// Reads a store file into entries. Absent when nothing is at the path; Corrupt when something is
// there that is not a readable object of strings, with the reason logged when logFailures.
ReadResult ReadStoreFile(const CQXString& path, CQXPersistentStore::Entries& entries, bool logFailures) {
  bool statFailed = false;
  QxGetFileMode(path, &statFailed);
  if (statFailed) {
    if (logFailures)
      QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Error, "Attempting to load from %s failed", path.GetCString());
    return ReadResult::Absent;
  }
  // Read whole: a stream reader takes a failed read for the end of the file and parses the part
  // before it.
  bool readFailed = false;
  const CQXString text = CQXFile::ReadAll(path, &readFailed, false);
  if (readFailed) {
    if (logFailures) {
      QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Error, "Attempting to load from %s failed: %s", path.GetCString(),
             std::strerror(errno));
    }
    return ReadResult::Corrupt;
  }
  CQXParsingError error;
  if (!CQXPersistentStorePriv_Default::ReadEntries(text.GetCString(), text.GetByteLength(), entries, error)) {
    if (logFailures) {
      QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Warning, "Parsing error while loading the persistent store: %s",
             error.GetMessage().GetCString());
    }
    return ReadResult::Corrupt;
  }
  if (logFailures) {
    for (const auto& entry : entries) {
      QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Info, "Loading <%s>", entry.first.GetCString());
    }
  }
  return ReadResult::Read;
}

// Makes a rename in the folder durable: without it a power cut may bring back the old name.
void SyncFolderOf(const CQXString& path) {
  const std::string& text = path.GetStdString();
  const size_t slash = text.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : text.substr(0, slash));
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

// Writes the entries to a temporary file beside the path, flushes it to the disk and renames it
// over the path: a reader sees the old file or the new one, never a part of the new one.
bool WriteStoreFile(const CQXString& path, const CQXPersistentStore::Entries& entries) {
  const CQXString temporary(path.GetStdString() + ".tmp");
  FILE* file = QxOpenFile(temporary, "w");
  if (file == nullptr) return false;
  char buffer[4096];
  rapidjson::FileWriteStream stream(file, buffer, sizeof buffer);
  rapidjson::PrettyWriter<rapidjson::FileWriteStream> writer(stream);
  writer.SetIndent(' ', 4);
  writer.StartObject();
  for (const auto& [key, value] : entries) {
    QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Debug, "Saving <%s>", key.GetCString());
    writer.Key(key.GetCString(), key.GetByteLength());
    writer.String(value.GetCString(), value.GetByteLength());
  }
  writer.EndObject();
  stream.Flush();
  bool written = fflush(file) == 0 && ferror(file) == 0 && fsync(fileno(file)) == 0;
  written = QxCloseFile(file) && written;
  if (!written || std::rename(temporary.GetCString(), path.GetCString()) != 0) {
    QxRemoveFile(temporary);
    return false;
  }
  SyncFolderOf(path);
  return true;
}

}  // namespace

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

bool CQXPersistentStorePriv_Default::Save(const CQXString& path) {
  CQXPersistentStore* store = GetOwner();
  CQXPersistentStore::Entries onDisk;
  if (ReadStoreFile(path, onDisk, false) == ReadResult::Corrupt) {
    QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Error,
           "Not saving to %s: the file there cannot be read and is kept; clear it to save again", path.GetCString());
    store->SetStatus(CQXPersistentStore::Corrupt);
    return false;
  }
  if (!WriteStoreFile(path, store->GetEntries())) {
    QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Error, "Attempting to save to %s failed", path.GetCString());
    return false;
  }
  QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Debug, "Saved %zu entries to %s", store->GetEntries().size(),
         path.GetCString());
  store->SetStatus(CQXPersistentStore::Ok);
  return true;
}

bool CQXPersistentStorePriv_Default::Load(const CQXString& path) {
  CQXPersistentStore* store = GetOwner();
  store->Clear();
  CQXPersistentStore::Entries entries;
  switch (ReadStoreFile(path, entries, true)) {
    case ReadResult::Absent:
      return false;
    case ReadResult::Corrupt:
      store->SetStatus(CQXPersistentStore::Corrupt);
      return false;
    case ReadResult::Read:
      break;
  }
  store->GetEntries() = std::move(entries);
  store->SetStatus(CQXPersistentStore::Ok);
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
  FILE* existing = QxOpenFile(path, "r");
  if (existing == nullptr) {
    QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Error,
           "Attempting to clear file failed because %s was not a valid file or was not found.", path.GetCString());
    return false;
  }
  QxCloseFile(existing);
  if (!WriteStoreFile(path, CQXPersistentStore::Entries())) {
    QX_LOG(kPersistentStoreUnixTag, CQXLogSeverity::Error, "Attempting to clear file %s failed.", path.GetCString());
    return false;
  }
  GetOwner()->SetStatus(CQXPersistentStore::Ok);
  return true;
}

IQXPersistentStorePriv* CQXPersistentStorePriv_Default::Clone() const {
  IQXPersistentStorePriv* clone = Create();
  clone->SetOwner(GetOwner());
  return clone;
}
