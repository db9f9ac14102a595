/*
 * Turns a bundle name into a file URL, then reads that file in one blocking pass and hands the
 * bytes to the delegate before the load call returns. DoLoad opens the file, checks that it is a
 * regular one, measures it by seeking and reads it into a buffer of that size. A failure on the
 * way closes the file if it was opened and ends in ReportUnreadable, so the delegate gets either
 * the script or one error line.
 */
#include "bridge/JsBundleLoaderLocalAsset.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "asset/core/QxAssetLocator.h"
#include "bridge/JsBundleDefaults.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxDir.h"
#include "foundation/file/QxFileSystem.h"
#include "profiler/QxProfiler.h"

namespace qx::react {

namespace {
constexpr const char* kLocalAssetDecodeTag = "CQXAssetDecoderScript::Decode";
}  // namespace

JsBundleLoaderLocalAsset::JsBundleLoaderLocalAsset() : JsBundleLoaderLocalAsset(CQXString(kDefaultLocalBundleName)) {}

JsBundleLoaderLocalAsset::JsBundleLoaderLocalAsset(CQXString name) { SetBundleName(std::move(name)); }

void JsBundleLoaderLocalAsset::SetBundleName(CQXString name) {
  name.Replace("/", CQXDir::GetSeparator().GetCString());
  m_bundleUrl = CQXUrl();
  m_bundleUrl.SetScheme("file");
  m_bundleUrl.SetHost("", true);
  m_bundleUrl.SetPath(CQXAssetLocator::GetDefault().GetAssetsPath() + name, true);
}

void JsBundleLoaderLocalAsset::DoLoad() {
  QX_PROFILER_BLOCK("Loading Local Bundle");
  GetDelegate()->ShowLoadingScreen();
  const CQXString path = m_bundleUrl.GetPath(true);
  FILE* file = QxOpenFile(path, "rb");
  if (file == nullptr) {
    ReportUnreadable(path, std::strerror(errno));
    return;
  }
  // A directory opens for reading too, and seeking to its end gives no size to allocate.
  bool statFailed = false;
  if (!S_ISREG(QxGetFileMode(path, &statFailed)) || statFailed) {
    QxCloseFile(file);
    ReportUnreadable(path, "not a regular file");
    return;
  }
  QxSeekFile(file, 0, QxSeekEnd);
  const int64_t size = QxTellFile(file);
  // Without the seek back, fread would start at the end and read nothing.
  QxSeekFile(file, 0, QxSeekStart);
  if (size < 0) {
    const int error = errno;
    QxCloseFile(file);
    ReportUnreadable(path, std::strerror(error));
    return;
  }
  const auto length = static_cast<size_t>(size);
  auto script = std::make_unique<facebook::react::JSBigBufferString>(length);
  const size_t read = std::fread(script->buffer(), 1, length, file);
  // Kept before QxCloseFile, which may overwrite errno.
  const int error = errno;
  const bool failed = std::ferror(file) != 0;
  QxCloseFile(file);
  // An empty file passes: 0 bytes asked, 0 read, and the delegate gets an empty script. A file
  // that shrank after it was measured falls short without a stream error, so the byte counts
  // become the reason shown.
  if (read != length) {
    ReportUnreadable(path, failed ? std::strerror(error)
                                  : "read " + std::to_string(read) + " of " + std::to_string(length) + " bytes");
    return;
  }
  GetDelegate()->OnBundleLoaded(std::move(script), MakeSourceUrl(path));
}

void JsBundleLoaderLocalAsset::ReportUnreadable(const CQXString& path, const std::string& reason) {
  QX_LOG(kLocalAssetDecodeTag, CQXLogSeverity::Error, "Error reading file.");
  GetDelegate()->ShowErrorScreen({"Error reading file " + path.GetStdString() + ": " + reason});
}

}  // namespace qx::react
