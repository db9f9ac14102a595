#include "curl/QxHTTPServicePriv_Default.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <utility>

#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "curl/QxCurlLibrary.h"
#include "curl/QxTransferHandle.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxFileSystem.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPRequestPriv.h"
#include "network/http/QxHTTPResponse.h"
#include "network/http/QxHTTPServiceStats.h"

namespace {

constexpr const char* kHTTPServicePrivDefaultTag = "CQXHTTPService";

CQXHTTPServiceStats& Stats() { return CQXHTTPServiceStats::GetInstance(); }

bool FileExists(const CQXString& path) {
  if (path.IsEmpty()) {
    return false;
  }
  FILE* file = std::fopen(path.GetCString(), "r");
  if (file == nullptr) {
    return false;
  }
  std::fclose(file);
  return true;
}

// A cookie line as libcurl lists it (Netscape format: domain, subdomains, path, secure, expiry,
// name, value, tab-separated) whose expiry has passed; 0 is a session cookie, which never expires
// here.
bool IsExpiredCookie(const std::string& line) {
  size_t field = 0;
  for (int tabs = 0; tabs < 4; ++tabs) {
    field = line.find('\t', field);
    if (field == std::string::npos) return false;
    ++field;
  }
  const long long expiry = std::strtoll(line.c_str() + field, nullptr, 10);
  return expiry != 0 && expiry < static_cast<long long>(std::time(nullptr));
}

}  // namespace

std::unique_ptr<CQXHTTPServicePriv> QxCreateHTTPServicePriv() { return CQXHTTPServicePriv_Default::Create(); }

std::unique_ptr<CQXHTTPServicePriv_Default> CQXHTTPServicePriv_Default::Create() {
  return std::make_unique<CQXHTTPServicePriv_Default>(QxOpenCurlLibrary());
}

CQXHTTPServicePriv_Default::~CQXHTTPServicePriv_Default() {
  // The worker loop is this class's: it ends before any part of it goes.
  Stop();
  m_transfers.clear();
  if (m_libraryInitialised) {
    m_curl->globalCleanup();
  }
}

void CQXHTTPServicePriv_Default::SetMaxRedirects(int32_t count) {
  m_maxRedirects.store(count);
  m_followRedirects.store(count != 0);
}

void CQXHTTPServicePriv_Default::Configure(const CQXNetworkConfiguration&) {
  if (m_curl == nullptr) {
    return;
  }
  m_curl->globalInit(CURL_GLOBAL_ALL);
  m_libraryInitialised = true;

  m_cookieJarPath = CQXString();
  if (CQXApp* app = CQXAppContext::GetInstance()->GetApp()) {
    if (!app->GetDataPath().IsEmpty()) {
      m_cookieJarPath = app->GetDataPath();
      m_cookieJarPath.Append("/cookies.dat");
    }
  }
  if (m_cookieJarPath.IsEmpty()) {
    return;
  }
  // Each start begins a new cookie session: the jar is read without its session cookies and
  // written back.
  if (!FileExists(m_cookieJarPath)) {
    return;
  }
  if (CURL* easy = m_curl->easyInit()) {
    m_curl->easySetopt(easy, CURLOPT_COOKIEFILE, m_cookieJarPath.GetCString());
    m_curl->easySetopt(easy, CURLOPT_COOKIESESSION, 1L);
    SaveCookieJar(easy);
    m_curl->easyCleanup(easy);
  }
}

void CQXHTTPServicePriv_Default::SaveCookieJar(CURL* easy) {
  // A jar named to the handle but not read yet is read first, or its cookies would be lost.
  m_curl->easySetopt(easy, CURLOPT_COOKIELIST, "RELOAD");
  std::string text = "# Netscape HTTP Cookie File\n\n";
  curl_slist* cookies = nullptr;
  if (m_curl->easyGetinfo(easy, CURLINFO_COOKIELIST, &cookies) == CURLE_OK) {
    for (const curl_slist* cookie = cookies; cookie != nullptr; cookie = cookie->next) {
      if (!IsExpiredCookie(cookie->data)) {
        text.append(cookie->data).push_back('\n');
      }
    }
    m_curl->slistFreeAll(cookies);
  }
  std::string failedFile;
  if (const int error = QxWriteFileSafely(m_cookieJarPath, text, &failedFile)) {
    QX_LOG(kHTTPServicePrivDefaultTag, CQXLogSeverity::Warning, "Writing the cookie file failed at location: %s (%s)",
           failedFile.c_str(), std::strerror(error));
  }
}

void CQXHTTPServicePriv_Default::EndTransfer(CURL* easy, bool keepsJar) {
  if (keepsJar) {
    SaveCookieJar(easy);
  }
  m_curl->easyCleanup(easy);
}

void CQXHTTPServicePriv_Default::Run() {
  if (m_curl == nullptr) {
    CQXHTTPServicePriv::Run();
    return;
  }
  m_multi = m_curl->multiInit();
  m_share = m_curl->shareInit();
  m_curl->shareSetopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);

  CQXHTTPServicePriv::Run();

  if (m_curl->multiCleanup(m_multi) != CURLM_OK) {
    QX_LOG(kHTTPServicePrivDefaultTag, CQXLogSeverity::Warning, "Error in cleaning up");
  }
  m_multi = nullptr;
  if (m_curl->shareCleanup(m_share) != CURLSHE_OK) {
    QX_LOG(kHTTPServicePrivDefaultTag, CQXLogSeverity::Warning, "Error in cleaning up");
  }
  m_share = nullptr;
}

bool CQXHTTPServicePriv_Default::ClearCookies() {
  if (FileExists(m_cookieJarPath) && std::remove(m_cookieJarPath.GetCString()) != 0) {
    QX_LOG(kHTTPServicePrivDefaultTag, CQXLogSeverity::Warning, "Deleting the cookie file failed at location: %s",
           m_cookieJarPath.GetCString());
    return false;
  }
  // The cookies held in memory go whether or not there was a jar to delete.
  if (CURL* easy = m_curl != nullptr ? m_curl->easyInit() : nullptr) {
    m_curl->easySetopt(easy, CURLOPT_SHARE, m_share);
    m_curl->easySetopt(easy, CURLOPT_COOKIELIST, "ALL");
    m_curl->easyCleanup(easy);
  }
  return true;
}

void CQXHTTPServicePriv_Default::Perform(int32_t running) {
  if (running == 0) {
    return;
  }
  int stillRunning = 0;
  if (m_curl->multiPerform(m_multi, &stillRunning) != CURLM_OK) {
    QX_LOG(kHTTPServicePrivDefaultTag, CQXLogSeverity::Error, "Error in Process calling curl_multi_perform.");
  }
}

int32_t CQXHTTPServicePriv_Default::CollectCompletedTransfers() {
  if (m_curl == nullptr) {
    return 0;
  }
  int queued = 0;
  while (CURLMsg* message = m_curl->multiInfoRead(m_multi, &queued)) {
    if (message->msg != CURLMSG_DONE) {
      continue;
    }
    CURL* easy = message->easy_handle;
    const CURLcode result = message->data.result;
    if (result != CURLE_OK) {
      QX_LOG(kHTTPServicePrivDefaultTag, CQXLogSeverity::Warning, "Transfer completed - but with Error: [%d] %s",
             static_cast<int>(result), m_curl->easyStrerror(result));
    } else {
      QX_LOG(kHTTPServicePrivDefaultTag, CQXLogSeverity::Debug, "Transfer completed - success");
    }
    CompleteTransfer(easy, result);
  }
  return static_cast<int32_t>(m_transfers.size());
}

void CQXHTTPServicePriv_Default::CompleteTransfer(CURL* easy, CURLcode result) {
  if (m_curl->multiRemoveHandle(m_multi, easy) != CURLM_OK) {
    QX_LOG(kHTTPServicePrivDefaultTag, CQXLogSeverity::Warning, "Error in Completing Transfer");
  }
  const Transfer& transfer = m_transfers[easy];
  const CQXHTTPNotification command = transfer.command;
  const CQXString refusal = transfer.guard ? transfer.guard->GetRefusal() : CQXString();

  long code = 0;
  if (m_curl->easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) {
    QX_LOG(kHTTPServicePrivDefaultTag, CQXLogSeverity::Warning, "Error retrieving HTTP response code");
    code = 0;
  }

  if (command.response) {
    Stats().AddBytesTransferred(static_cast<int32_t>(command.response->GetSize()));
  }
  if (command.request && command.response) {
    if (RemoveFromCancelList(command)) {
      Stats().IncrementCancelledAt(CQXHTTPServiceStats::AfterStart);
    } else {
      if (!refusal.IsEmpty()) {
        NotifyError(command, CQXHTTPService::NoStatus, refusal);
      } else {
        ReportFinishedTransfer(command, easy, result, code);
      }
      Stats().IncrementCompletedRequests();
    }
  }
  // The handle goes before its guard, which its callbacks point to.
  EndTransfer(easy, m_transfers[easy].keepsJar);
  m_transfers.erase(easy);
}

void CQXHTTPServicePriv_Default::ReportFinishedTransfer(const CQXHTTPNotification& command, CURL* easy, CURLcode result,
                                                        long code) {
  CQXHTTPResponse& response = *command.response;
  response.SetStatusCode(static_cast<int32_t>(code));
  response.ParseHeaders();
  if (response.IsBodyTooLarge() || result == CURLE_FILESIZE_EXCEEDED) {
    command.request->GetPriv()->SetBodyTooLarge(true);
    response.ReleaseBody();
    NotifyError(
        command, CQXHTTPService::NoStatus,
        CQXString("The body is larger than the " + std::to_string(response.GetMaximumBodySize()) + " bytes allowed."));
    return;
  }

  if (CQXHTTPIsErrorStatus(static_cast<int32_t>(code))) {
    if (code != 0) {
      NotifyError(command, static_cast<int32_t>(code), response.GetBodyAsString());
    } else {
      // The text a caller may look for, then libcurl's cause.
      CQXString message("Did not receive an http response from the server.");
      if (result != CURLE_OK) message = message + " (" + DescribeFailure(easy, result) + ")";
      NotifyError(command, CQXHTTPService::NoStatus, message);
    }
    return;
  }
  // A transfer libcurl did not finish cleanly (a cut-off body among them) is never a success.
  if (code == 304) {
    if (result != CURLE_OK) {
      NotifyError(command, CQXHTTPService::NoStatus, DescribeFailure(easy, result));
    } else {
      NotifyResponse(command, 304);
    }
    return;
  }
  curl_off_t downloaded = 0;
  const bool sizeKnown = m_curl->easyGetinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &downloaded) == CURLE_OK;
  const uint32_t expected = response.GetContentLength();
  const auto received = static_cast<uint32_t>(downloaded);
  if (sizeKnown && expected != 0 && expected != received) {
    NotifyError(command, CQXHTTPService::NoStatus,
                CQXString("Download content size does not match response header content-length.\nExpected Bytes: " +
                          std::to_string(expected) + "\nReceived Bytes: " + std::to_string(received)));
  } else if (result != CURLE_OK) {
    NotifyError(command, CQXHTTPService::NoStatus, DescribeFailure(easy, result));
  } else {
    NotifyResponse(command, static_cast<int32_t>(code));
  }
}

CQXString CQXHTTPServicePriv_Default::DescribeFailure(CURL* easy, CURLcode result) const {
  // The request's own scheme was checked before the transfer began: this is where a redirect led.
  char* effective = nullptr;
  if (result == CURLE_UNSUPPORTED_PROTOCOL &&
      m_curl->easyGetinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
    return CQXString("a redirect's ") + QxRefusedSchemeReason(CQXUrl(CQXString(effective)));
  }
  return m_curl->easyStrerror(result);
}

void CQXHTTPServicePriv_Default::StartTransfer(const CQXHTTPNotification& command) {
  if (m_curl == nullptr) {
    NotifyError(command, CQXHTTPService::NoStatus, "libcurl could not be opened.");
    return;
  }
  CURL* easy = m_curl->easyInit();
  if (easy == nullptr) {
    NotifyError(command, CQXHTTPService::NoStatus, m_curl->easyStrerror(CURLE_OUT_OF_MEMORY));
    return;
  }
  Transfer transfer;
  transfer.command = command;
  if (m_followRedirects.load()) {
    m_curl->easySetopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    m_curl->easySetopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(m_maxRedirects.load()));
    // A library that cannot be held to the rule runs no transfer that follows redirects.
    transfer.guard = std::make_unique<CQXRedirectGuard>(*m_curl, easy);
    const CURLcode guarded = transfer.guard->Install();
    if (guarded != CURLE_OK) {
      m_curl->easyCleanup(easy);
      NotifyError(command, CQXHTTPService::NoStatus, m_curl->easyStrerror(guarded));
      return;
    }
  }
  // A transfer without cookies stays out of the shared cookies and the jar: in the share it would
  // send the cookies other transfers received, and its end would write the share to the jar, which
  // until a transfer with cookies has read the jar holds none of the cookies kept from earlier
  // runs. libcurl is not given the jar to write: it would open the name as it finds it (following
  // a link left there) and leave the file readable by all; the layer writes it (SaveCookieJar).
  if (command.request->AreCookiesEnabled()) {
    m_curl->easySetopt(easy, CURLOPT_SHARE, m_share);
    // An empty name starts the cookie engine without a file.
    m_curl->easySetopt(easy, CURLOPT_COOKIEFILE, m_cookieJarPath.GetCString());
    transfer.keepsJar = GetNetworkConfiguration().IsCookieJarEnabled() && !m_cookieJarPath.IsEmpty();
  }
  m_curl->easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
  m_curl->easySetopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  CQXUrl proxy = GetProxyUrl();
  if (proxy.IsEmpty()) {
    proxy = GetPlatformProxyUrl();
  }
  if (!proxy.IsEmpty()) {
    m_curl->easySetopt(easy, CURLOPT_PROXY, proxy.ToString(CQXUrl::All, false).GetCString());
  }

  // A transfer whose set-up failed would run without its callbacks or body: it is not started.
  const CURLcode configured = CQXTransferHandle(*m_curl, easy).Configure(command, command.response.get());
  if (configured != CURLE_OK) {
    m_curl->easyCleanup(easy);
    NotifyError(command, CQXHTTPService::NoStatus,
                configured == CURLE_UNSUPPORTED_PROTOCOL ? QxRefusedSchemeReason(command.request->CopyURL())
                                                         : CQXString(m_curl->easyStrerror(configured)));
    return;
  }
  const CURLMcode added = m_curl->multiAddHandle(m_multi, easy);
  if (added != CURLM_OK) {
    QX_LOG(kHTTPServicePrivDefaultTag, CQXLogSeverity::Warning, "Error in Starting Transfer");
    m_curl->easyCleanup(easy);
    NotifyError(command, CQXHTTPService::NoStatus, m_curl->multiStrerror(added));
    return;
  }
  m_transfers[easy] = std::move(transfer);
}

void CQXHTTPServicePriv_Default::WaitForActivity(int32_t milliseconds) {
  // Without the library there is no transfer to wake the worker: it only waits for commands.
  if (m_curl == nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  m_curl->multiWait(m_multi, nullptr, 0, milliseconds, nullptr);
}

void CQXHTTPServicePriv_Default::AbortAllTransfers() {
  std::map<CURL*, Transfer> transfers;
  transfers.swap(m_transfers);
  for (auto& [easy, transfer] : transfers) {
    CQXHTTPNotification& command = transfer.command;
    m_curl->multiRemoveHandle(m_multi, easy);
    long code = 0;
    if (m_curl->easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) {
      code = 0;
    }
    EndTransfer(easy, transfer.keepsJar);
    Stats().IncrementAbortedTransfers();
    if (command.request) {
      NotifyError(command, static_cast<int32_t>(code),
                  command.response ? command.response->GetBodyAsString() : CQXString());
      command.request.reset();
      command.response.reset();
    }
  }
}

bool CQXHTTPServicePriv_Default::RemoveTransfer(const CQXHTTPNotification& command, bool removeRunning) {
  for (auto entry = m_transfers.begin(); entry != m_transfers.end(); ++entry) {
    if (entry->second.command.request != command.request) {
      continue;
    }
    if (removeRunning) {
      RemoveRunning(entry->second.command);
    }
    CURL* easy = entry->first;
    m_curl->multiRemoveHandle(m_multi, easy);
    EndTransfer(easy, entry->second.keepsJar);
    m_transfers.erase(entry);
    return true;
  }
  return false;
}
