#pragma once
// libcurl's entry points, opened at the first use of the HTTP service rather than when the program
// starts: the library brings some thirty others (two TLS stacks, Kerberos, LDAP, SSH, IDN), whose
// loading and set-up cost every start tens of milliseconds before the first frame, while no
// transfer runs that early. Once open the library stays open for the life of the process, so the
// entry points never go stale.
//
// Threads: QxOpenCurlLibrary may be called from any thread; the first call opens the library.

#include <curl/curl.h>

struct CQXCurlLibrary {
  decltype(&curl_global_init) globalInit;
  decltype(&curl_global_cleanup) globalCleanup;
  decltype(&curl_easy_init) easyInit;
  decltype(&curl_easy_cleanup) easyCleanup;
  decltype(&curl_easy_setopt) easySetopt;
  decltype(&curl_easy_getinfo) easyGetinfo;
  decltype(&curl_easy_strerror) easyStrerror;
  decltype(&curl_multi_init) multiInit;
  decltype(&curl_multi_cleanup) multiCleanup;
  decltype(&curl_multi_add_handle) multiAddHandle;
  decltype(&curl_multi_remove_handle) multiRemoveHandle;
  decltype(&curl_multi_perform) multiPerform;
  decltype(&curl_multi_info_read) multiInfoRead;
  decltype(&curl_multi_wait) multiWait;
  decltype(&curl_multi_strerror) multiStrerror;
  decltype(&curl_share_init) shareInit;
  decltype(&curl_share_cleanup) shareCleanup;
  decltype(&curl_share_setopt) shareSetopt;
  decltype(&curl_slist_append) slistAppend;
  decltype(&curl_slist_free_all) slistFreeAll;
};

// The library, opened by the first call; null (logged by that call) when it cannot be opened or
// lacks one of the entry points.
const CQXCurlLibrary* QxOpenCurlLibrary();
