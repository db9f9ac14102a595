#include "curl/QxCurlLibrary.h"

#include <dlfcn.h>

#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kCurlLibraryTag = "CQXCurlLibrary";
// The name libcurl's ABI has carried since 7.16 (the OpenSSL build: the in-memory root certificates
// are handed to it as an OpenSSL store).
constexpr const char* kCurlLibraryName = "libcurl.so.4";

template <typename Function>
bool Bind(void* library, const char* name, Function& entry) {
  entry = reinterpret_cast<Function>(dlsym(library, name));
  if (entry != nullptr) return true;
  QX_LOG(kCurlLibraryTag, CQXLogSeverity::Error, "%s has no entry point %s.", kCurlLibraryName, name);
  return false;
}

const CQXCurlLibrary* Open() {
  void* library = dlopen(kCurlLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    QX_LOG(kCurlLibraryTag, CQXLogSeverity::Error, "Cannot open %s (%s): no HTTP transfer can run.", kCurlLibraryName,
           dlerror());
    return nullptr;
  }
  static CQXCurlLibrary curl;
  const bool bound =
      Bind(library, "curl_global_init", curl.globalInit) && Bind(library, "curl_global_cleanup", curl.globalCleanup) &&
      Bind(library, "curl_easy_init", curl.easyInit) && Bind(library, "curl_easy_cleanup", curl.easyCleanup) &&
      Bind(library, "curl_easy_setopt", curl.easySetopt) && Bind(library, "curl_easy_getinfo", curl.easyGetinfo) &&
      Bind(library, "curl_easy_strerror", curl.easyStrerror) && Bind(library, "curl_multi_init", curl.multiInit) &&
      Bind(library, "curl_multi_cleanup", curl.multiCleanup) &&
      Bind(library, "curl_multi_add_handle", curl.multiAddHandle) &&
      Bind(library, "curl_multi_remove_handle", curl.multiRemoveHandle) &&
      Bind(library, "curl_multi_perform", curl.multiPerform) &&
      Bind(library, "curl_multi_info_read", curl.multiInfoRead) && Bind(library, "curl_multi_wait", curl.multiWait) &&
      Bind(library, "curl_multi_strerror", curl.multiStrerror) && Bind(library, "curl_share_init", curl.shareInit) &&
      Bind(library, "curl_share_cleanup", curl.shareCleanup) && Bind(library, "curl_share_setopt", curl.shareSetopt) &&
      Bind(library, "curl_slist_append", curl.slistAppend) && Bind(library, "curl_slist_free_all", curl.slistFreeAll);
  // The library stays loaded either way: a partial table is never handed out, and unloading a
  // library that may have started threads of its own is not safe.
  return bound ? &curl : nullptr;
}

}  // namespace

const CQXCurlLibrary* QxOpenCurlLibrary() {
  static const CQXCurlLibrary* const curl = Open();
  return curl;
}
