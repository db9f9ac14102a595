/*
 * Keeps string settings in an ordered map and moves them to and from a text file. Loading empties
 * the map, sets up a fresh watcher if one is wanted, then parses the file line by line. Watcher
 * notices are queued and come back to the handlers at the end, which reload for an added or
 * modified file and then emit the matching signal. Saving builds the whole text first and hands it
 * over in one write.
 */
#include "storage/QxPreferences.h"

#include <fstream>
#include <sstream>

#include "foundation/file/QxFileSystem.h"
#include "storage/QxFileWatcher.h"

namespace {

const char kPreferencesTag[] = "CQXPreferences";
const char kWhiteSpace[] = " \t\n\v\f\r";

std::string TrimWhiteSpace(const std::string& text) {
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string::npos) return std::string();
  // For "  a b " the first kept index is 2 and the last is 4, so 4 - 2 + 1 = 3 characters remain:
  // "a b".
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

}  // namespace

// Defined here, where CQXFileWatcher is a complete type, because the unique_ptr member needs that
// to destroy it.
CQXPreferences::CQXPreferences() = default;

CQXPreferences::CQXPreferences(const CQXString& path, bool watchFile) : m_path(path), m_watchFile(watchFile) { Load(); }

// A copy has the values, not the connections of the original.
// NOLINTNEXTLINE(bugprone-copy-constructor-init)
CQXPreferences::CQXPreferences(const CQXPreferences& other)
    : CQXSignalHandler(),
      CQXScriptableObject(),
      IQXLogPreferences(),
      m_path(other.m_path),
      m_entries(other.m_entries) {}

CQXPreferences::~CQXPreferences() {
  DisconnectAll();
  StopWatching();
  m_watcher.reset();
}

void CQXPreferences::StopWatching() {
  // An id of -1 means no watch is held, so a repeated call does nothing.
  if (m_watchId == -1 || !m_watcher) return;
  m_watcher->RemoveWatch(m_watchId);
  m_watcher->FileAdded.Disconnect(*this, &CQXPreferences::OnFileAdded);
  m_watcher->FileRemoved.Disconnect(*this, &CQXPreferences::OnFileRemoved);
  m_watcher->FileModified.Disconnect(*this, &CQXPreferences::OnFileModified);
  m_watchId = -1;
}

bool CQXPreferences::Load() {
  if (m_path.IsEmpty()) return false;
  // An empty path has returned by now, so an object without a file keeps the entries it was given
  // through Set.
  m_entries.clear();
  StopWatching();
  if (m_watchFile) {
    auto watcher = std::make_unique<CQXFileWatcher>();
    watcher->FileAdded.Connect(*this, &CQXPreferences::OnFileAdded, CQXSignalBase::Queued);
    watcher->FileRemoved.Connect(*this, &CQXPreferences::OnFileRemoved, CQXSignalBase::Queued);
    watcher->FileModified.Connect(*this, &CQXPreferences::OnFileModified, CQXSignalBase::Queued);
    m_watcher = std::move(watcher);
    // The watch is requested before the file is opened, so a failed open below does not prevent
    // it.
    m_watchId = m_watcher->AddWatch(m_path);
  }

  std::ifstream in(m_path.GetStdString());
  if (!in.is_open() || !in.good()) return false;
  std::string raw;
  while (std::getline(in, raw)) {
    const std::string line = TrimWhiteSpace(raw);
    if (line.empty()) continue;
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
      const size_t end = line.find('=', start);
      const std::string piece = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
      // Empty pieces are dropped: "a==b" still gives two pieces, while "key =" gives one and
      // "a=b=c" three, and both of those are rejected.
      if (!piece.empty()) pieces.push_back(piece);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (pieces.size() != 2) {
      QX_LOG(kPreferencesTag, CQXLogSeverity::Error, "Bad preferences line: %s\nFor file: %s", line.c_str(),
             m_path.GetCString());
      continue;
    }
    // "volume = 5" splits into "volume " and " 5", hence the second trim. A repeated key takes its
    // last value.
    m_entries[CQXString(TrimWhiteSpace(pieces[0]))] = CQXString(TrimWhiteSpace(pieces[1]));
  }
  return true;
}

bool CQXPreferences::Save(const CQXString& path) {
  // Saving to another path does not rebind the object.
  const CQXString& target = path.IsEmpty() ? m_path : path;
  if (target.IsEmpty()) return false;
  std::ostringstream text;
  for (const auto& [key, value] : m_entries) text << key << " = " << value << '\n';
  return QxWriteFileSafely(target, text.str()) == 0;
}

void CQXPreferences::Set(const CQXString& key, const CQXString& value) {
  if (key.IsEmpty()) return;
  m_entries[key] = value;
}

CQXString CQXPreferences::GetValue(const CQXString& key, bool* found) const {
  const auto entry = m_entries.find(key);
  // Tells a missing key from one stored with an empty value.
  if (found != nullptr) *found = entry != m_entries.end();
  return entry != m_entries.end() ? entry->second : CQXString();
}

std::vector<CQXString> CQXPreferences::GetKeys() const {
  std::vector<CQXString> keys;
  keys.reserve(m_entries.size());
  for (const auto& entry : m_entries) keys.push_back(entry.first);
  return keys;
}

void CQXPreferences::Clear() { m_entries.clear(); }

// Reports what was asked for, not whether AddWatch succeeded.
bool CQXPreferences::IsWatchingFile() const { return m_watchFile && !m_path.IsEmpty(); }

void CQXPreferences::PollFileWatcher() {
  if (m_watcher) m_watcher->Poll();
}

void CQXPreferences::OnFileAdded(const CQXString& path) {
  if (path != m_path) return;
  Load();
  Added.Emit(*this);
}

void CQXPreferences::OnFileModified(const CQXString& path) {
  if (path != m_path) return;
  // The result is not checked: listeners are told even if the reload failed and left no entries.
  Load();
  Modified.Emit(*this);
}

void CQXPreferences::OnFileRemoved(const CQXString& path) {
  if (path != m_path) return;
  // No reload here, so the last loaded entries stay available.
  Removed.Emit(*this);
}

std::ostream& operator<<(std::ostream& out, const CQXPreferences& preferences) {
  for (const CQXString& key : preferences.GetKeys()) out << key << " = " << preferences.GetValue(key) << std::endl;
  return out;
}
