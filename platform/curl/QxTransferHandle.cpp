/*
 * Turns a request into options on an easy handle. Configure rejects foreign schemes, restricts the
 * protocols before setting the URL, adds certificates for https, then calls ApplyMethod, which
 * goes on to ApplyHeaders and, except for GET, ApplyBody. Last come the size limit and the
 * callbacks that write into the response. libcurl copies the URL and the body, but only points to
 * the header list and the response, so both must outlive the transfer.
 */
#include "curl/QxTransferHandle.h"

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <vector>

#include "curl/QxCurlLibrary.h"
#include "foundation/diagnostics/QxLog.h"
#include "network/QxMaximumBodySize.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPResponse.h"
#include "network/http/QxHTTPServicePriv.h"
#include "network/socket/QxSSLRootCertificateProvider.h"
#include "openssl/QxOpenSSLUtilities.h"

namespace {

constexpr const char* kTransferHandleTag = "CQXTransferHandle";
// libcurl knows many more (file, gopher, dict, ...), with which a URL or a redirect from outside
// would read local files or send chosen bytes to any port of the machine.
constexpr const char* kAllowedProtocols = "http,https";

// The request's libcurl header list; freed with the request.
class CQXCurlHeaderList : public IQXHTTPHeaderList {
 public:
  // Takes over the list: the destructor frees it, so no other code may.
  CQXCurlHeaderList(const CQXCurlLibrary& curl, curl_slist* list) : m_curl(curl), m_list(list) {}
  ~CQXCurlHeaderList() override { m_curl.slistFreeAll(m_list); }
  CQXCurlHeaderList(const CQXCurlHeaderList&) = delete;
  CQXCurlHeaderList& operator=(const CQXCurlHeaderList&) = delete;

 private:
  // Held by reference: the library must outlive the list, whose destructor calls into it.
  const CQXCurlLibrary& m_curl;
  curl_slist* m_list;
};

}  // namespace

CQXString QxRefusedSchemeReason(const CQXUrl& url) {
  return CQXString("scheme '" + url.GetScheme().GetStdString() + "' is not allowed");
}

CURLcode CQXTransferHandle::Configure(const CQXHTTPNotification& command, CQXHTTPResponse* response) {
  CQXHTTPRequest& request = *command.request;
  const CQXUrl url = request.CopyURL();
  // Lowered so that a URL written with HTTPS passes the check and also gets its certificates
  // below.
  const CQXString scheme = url.GetScheme().ToLower();
  if (scheme != "http" && scheme != "https") {
    return CURLE_UNSUPPORTED_PROTOCOL;
  }
  // A library that cannot be held to the two protocols runs no transfer.
  CURLcode result = m_curl.easySetopt(m_easy, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  if (result == CURLE_OK) {
    result = m_curl.easySetopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  }
  if (result == CURLE_OK) {
    // libcurl copies the text.
    result = m_curl.easySetopt(m_easy, CURLOPT_URL, url.ToString(CQXUrl::All, false).GetCString());
  }
  if (result != CURLE_OK) {
    return result;
  }

  if (scheme == "https") {
    CQXSSLRootCertificateProvider* provider = CQXSSLRootCertificateProvider::GetInstance();
    const CQXString bundle = provider->GetRootCertificateBundleFilePath();
    // A bundle file wins over certificates held in memory; the two are not combined.
    if (!bundle.IsEmpty()) {
      result = ConfigureCertificates(false, bundle);
    } else if (!provider->GetCertificates().empty()) {
      result = ConfigureCertificates(true, CQXString());
    } else {
      QX_LOG(
          kTransferHandleTag, CQXLogSeverity::Error,
          "Attempting to establish HTTPS communication without root cert. Set SSL Certificate Via " "CQXSSLRootCertificateProvider::SetRootCertificateBundleFilePath");
    }
    if (result != CURLE_OK) {
      return result;
    }
  }

  // With gzip libcurl also decompresses, so the body callback sees plain bytes.
  m_curl.easySetopt(m_easy, CURLOPT_ACCEPT_ENCODING, request.GetAcceptEncoding() == 1 ? "gzip" : "identity");

  result = ApplyMethod(request);
  if (result != CURLE_OK) {
    return result;
  }

  // A body announced longer than the limit is refused before it comes; one that is not announced
  // is cut by the body callback.
  const uint64_t maximumBody = QxGetMaximumBodySize(request.GetMaximumBodySize());
  response->SetMaximumBodySize(maximumBody);
  if (maximumBody != 0) {
    m_curl.easySetopt(m_easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maximumBody));
  }
  m_curl.easySetopt(m_easy, CURLOPT_WRITEFUNCTION, &QxHTTPBodyCallback);
  m_curl.easySetopt(m_easy, CURLOPT_WRITEDATA, response);
  m_curl.easySetopt(m_easy, CURLOPT_HEADERFUNCTION, &QxHTTPHeaderCallback);
  m_curl.easySetopt(m_easy, CURLOPT_HEADERDATA, response);
  return CURLE_OK;
}

CURLcode CQXTransferHandle::ApplyMethod(CQXHTTPRequest& request) {
  CURLcode result = CURLE_OK;
  switch (request.GetMethod()) {
    case CQXHTTPRequest::GET:
      result = m_curl.easySetopt(m_easy, CURLOPT_HTTPGET, 1L);
      // GET stops before ApplyBody: setting post fields would turn the request into a POST.
      return result != CURLE_OK ? result : ApplyHeaders(request);
    case CQXHTTPRequest::PUT:
      // Only the method word is replaced. The post fields set by ApplyBody make libcurl run a
      // POST, and this text is sent in place of that word; DELETE works the same way.
      result = m_curl.easySetopt(m_easy, CURLOPT_CUSTOMREQUEST, "PUT");
      break;
    case CQXHTTPRequest::POST:
      // Only a warning: the POST still goes out, with a body of length 0.
      if (request.CopyPostData().empty()) {
        QX_LOG(
            kTransferHandleTag, CQXLogSeverity::Warning,
            "Post data is NULL.  Did you forget to call CQXHTTPRequest::SetPostData(const CQXString&) before " "calling CQXHTTPRequest::SendRequest()?");
      }
      result = m_curl.easySetopt(m_easy, CURLOPT_POST, 1L);
      break;
    case CQXHTTPRequest::DELETE:
      result = m_curl.easySetopt(m_easy, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
    default:
      return CURLE_UNKNOWN_OPTION;
  }
  if (result == CURLE_OK) {
    result = ApplyHeaders(request);
  }
  return result != CURLE_OK ? result : ApplyBody(request);
}

CURLcode CQXTransferHandle::ApplyHeaders(CQXHTTPRequest& request) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : request.GetHeaders()) {
    const std::string line = name.GetStdString() + ": " + value.GetStdString();
    curl_slist* appended = m_curl.slistAppend(list, line.c_str());
    // A failed append leaves the old list intact and still owned here, so it is freed before
    // leaving.
    if (appended == nullptr) {
      m_curl.slistFreeAll(list);
      return CURLE_OUT_OF_MEMORY;
    }
    list = appended;
  }
  if (list == nullptr) {
    return CURLE_OK;
  }
  const CURLcode result = m_curl.easySetopt(m_easy, CURLOPT_HTTPHEADER, list);
  // Handed over even when the option was refused, so that the list is freed in that case too.
  request.SetHeaderList(std::make_unique<CQXCurlHeaderList>(m_curl, list));
  return result;
}

CURLcode CQXTransferHandle::ApplyBody(CQXHTTPRequest& request) {
  const std::vector<uint8_t> body = request.CopyPostData();
  // The size must be set before the copy: COPYPOSTFIELDS copies that many bytes, and without a
  // size it would stop at the first zero byte. A body of 61 00 62 thus goes out as 3 bytes, not 1.
  CURLcode result = m_curl.easySetopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  if (result != CURLE_OK) {
    return result;
  }
  // Never a null pointer: libcurl would then read the body from standard input.
  static const char kEmpty[] = "";
  return m_curl.easySetopt(m_easy, CURLOPT_COPYPOSTFIELDS,
                           body.empty() ? kEmpty : reinterpret_cast<const char*>(body.data()));
}

CURLcode CQXTransferHandle::ConfigureCertificates(bool inMemory, const CQXString& bundlePath) {
  CURLcode result = m_curl.easySetopt(m_easy, CURLOPT_SSLCERTTYPE, "PEM");
  if (result != CURLE_OK) {
    return result;
  }
  if (inMemory) {
    // Runs later, when libcurl sets up TLS for a connection; no certificate is loaded yet.
    result = m_curl.easySetopt(m_easy, CURLOPT_SSL_CTX_FUNCTION, &QxTransferSslContextCallback);
  } else {
    result = m_curl.easySetopt(m_easy, CURLOPT_CAINFO, bundlePath.GetCString());
    if (result == CURLE_OK) {
      // The bundle is the only source: libcurl's built-in certificate directory stays out.
      result = m_curl.easySetopt(m_easy, CURLOPT_CAPATH, nullptr);
    }
  }
  if (result != CURLE_OK) {
    return result;
  }
  // This checks the certificate's chain; the 2 below checks that it was issued for the host in the
  // URL. Without the second, a valid certificate for another host would do.
  result = m_curl.easySetopt(m_easy, CURLOPT_SSL_VERIFYPEER, 1L);
  if (result != CURLE_OK) {
    return result;
  }
  return m_curl.easySetopt(m_easy, CURLOPT_SSL_VERIFYHOST, 2L);
}

CURLcode QxTransferSslContextCallback(CURL*, void* sslContext, void*) {
  if (X509_STORE* store = CQXOpenSSLUtilities::CreateCertificateStore()) {
    // SSL_CTX_set_cert_store takes over the store and frees the one it replaces, so the store must
    // not be freed here.
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext), store);
  }
  return CURLE_OK;
}
