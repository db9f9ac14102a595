#pragma once
// The set-top port's HTTP transfer layer: libcurl's multi interface drives every transfer, a share
// handle shares cookies between them, at most 8 run at once, and received cookies are kept in the
// cookie jar file under the application's data path when the configuration asks for it. Finished
// transfers become the service's response or error notifications.
//
// Threads: every operation but Configure, SetMaxRedirects and the destructor runs on the worker
// thread "CQXHTTPServicePriv", which owns the multi and share handles (so the share needs no lock
// callbacks); Configure runs on the thread that starts the service, before the worker exists.

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "curl/QxRedirectGuard.h"
#include "foundation/string/QxString.h"
#include "network/http/QxHTTPServicePriv.h"

struct CQXCurlLibrary;

class CQXHTTPServicePriv_Default : public CQXHTTPServicePriv {
 public:
  static constexpr int32_t kMaxTransfers = 8;
  static constexpr int32_t kDefaultMaxRedirects = 3;
  // libcurl's receive buffer per transfer, as large as the curl command's: with its default of
  // 16 KiB a large body costs six times the receive calls and body callbacks.
  static constexpr long kReceiveBufferBytes = 100 * 1024;

  static std::unique_ptr<CQXHTTPServicePriv_Default> Create();

  // Without the library (null) every request fails with an error notification.
  explicit CQXHTTPServicePriv_Default(const CQXCurlLibrary* curl) : m_curl(curl) {}
  ~CQXHTTPServicePriv_Default() override;

  void SetMaxRedirects(int32_t count) override;
  // Deletes the cookie jar file when there is one and drops the cookies held in memory; false
  // (logged) when the file cannot be deleted.
  bool ClearCookies() override;
  // Initialises libcurl and takes the cookie jar path; the jar keeps only its persistent cookies.
  void Configure(const CQXNetworkConfiguration& configuration) override;
  void Perform(int32_t running) override;
  int32_t CollectCompletedTransfers() override;
  void StartTransfer(const CQXHTTPNotification& command) override;
  void WaitForActivity(int32_t milliseconds) override;
  void AbortAllTransfers() override;
  bool RemoveTransfer(const CQXHTTPNotification& command, bool removeRunning) override;
  int32_t GetMaxTransfers() override { return kMaxTransfers; }

  // The application's data path followed by "/cookies.dat", taken when the service started; empty
  // when the application had no data path (no jar file is then used).
  const CQXString& GetCookieJarPath() const { return m_cookieJarPath; }

 protected:
  // Creates the multi and share handles, runs the worker loop, cleans both up.
  void Run() override;

 private:
  void CompleteTransfer(CURL* easy, CURLcode result);
  void ReportFinishedTransfer(const CQXHTTPNotification& command, CURL* easy, CURLcode result, long code);
  // Why a transfer that ended on that result failed, in words: libcurl's text, or for a redirect
  // to a scheme other than http and https, that scheme.
  CQXString DescribeFailure(CURL* easy, CURLcode result) const;
  // Writes the cookies the share holds (easy is attached to it) to the jar file, for the owner
  // alone and never through what stands at its name; session cookies too, as libcurl writes them.
  void SaveCookieJar(CURL* easy);
  // Cleans up the easy handle of a transfer, first saving the jar when the transfer keeps it.
  void EndTransfer(CURL* easy, bool keepsJar);

  struct Transfer {
    CQXHTTPNotification command;
    // Only on a transfer that follows redirects.
    std::unique_ptr<CQXRedirectGuard> guard;
    // The transfer takes part in the cookies and the configuration keeps a jar file.
    bool keepsJar = false;
  };

  const CQXCurlLibrary* const m_curl;
  std::atomic<bool> m_followRedirects{true};
  std::atomic<int32_t> m_maxRedirects{kDefaultMaxRedirects};
  CURLM* m_multi = nullptr;
  CURLSH* m_share = nullptr;
  // Every easy handle attached to the multi handle, with its command.
  std::map<CURL*, Transfer> m_transfers;
  CQXString m_cookieJarPath;
  bool m_libraryInitialised = false;
};
