/*
 * Passes a watcher's requests on to its platform part, which the constructor creates, and cuts
 * file names out of paths.
 */
#include "view/legacy/QxDeprecatedFileWatcher.h"

#include <string_view>

namespace qx::deprecated {

CQXFileWatcher::CQXFileWatcher() : m_priv(std::make_unique<CQXFileWatcherPriv_Default>()) {}

CQXFileWatcher::~CQXFileWatcher() = default;

int32_t CQXFileWatcher::AddWatch(const CQXString& path) { return m_priv->AddWatch(path); }

void CQXFileWatcher::RemoveWatch(int32_t id, const CQXString& path) { m_priv->RemoveWatch(id, path); }

void CQXFileWatcher::Poll() { m_priv->Poll(); }

CQXString GetFileName(const CQXString& path) {
  const std::string_view text(path.GetCString(), static_cast<size_t>(path.GetByteLength()));
  // For "a/b.txt" the slash is at 1 and the size is 7, so the name starts at 2 and has 5 bytes.
  const size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return path;
  return CQXString(text.data() + slash + 1, static_cast<uint32_t>(text.size() - slash - 1));
}

}  // namespace qx::deprecated
