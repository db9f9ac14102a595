/*
 * Supplies what a TLS client needs before its handshake: a context with a protocol floor, a store
 * of trusted roots built from certificates held in memory, and a test that tells an IPv4 address
 * from a host name. The secure socket uses that test to choose whether the peer's certificate is
 * matched by address or by name. It hands the store to its context, which then owns it.
 */
#include "openssl/QxOpenSSLUtilities.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sstream>
#include <string>

#include "foundation/diagnostics/QxLog.h"
#include "network/socket/QxSSLRootCertificateProvider.h"

namespace {

constexpr const char* kOpenSSLUtilitiesTag = "QxOpenSSLUtilities";

// Returns a certificate the caller must free, or null after logging. Any encoding other than DER
// is read as PEM, and only the first certificate in the PEM text is taken.
X509* ReadCertificate(const CQXSSLRootCertificateProvider::Certificate& certificate) {
  const std::string& bytes = certificate.data.GetStdString();
  if (certificate.encoding == CQXSSLRootCertificateProvider::Certificate::DER) {
    // d2i_X509 advances the pointer it is given, so it gets a local one.
    const unsigned char* position = reinterpret_cast<const unsigned char*>(bytes.data());
    X509* result = d2i_X509(nullptr, &position, static_cast<long>(bytes.size()));
    if (result == nullptr) {
      QX_LOG(kOpenSSLUtilitiesTag, CQXLogSeverity::Error,
             "Failed to decode encoded X509 certificate. Certificate will not be used for SSL transactions.");
    }
    return result;
  }
  // The BIO reads the bytes in place without copying them, so they must outlive it.
  BIO* input = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  X509* result = input != nullptr ? PEM_read_bio_X509(input, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(input);
  if (result == nullptr) {
    QX_LOG(
        kOpenSSLUtilitiesTag, CQXLogSeverity::Error,
        "Failed to convert PEM formatted certificate data to X509 format. Certificate will not be used for SSL " "transactions.");
  }
  return result;
}

}  // namespace

SSL_CTX* CQXOpenSSLUtilities::CreateClientContext() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) {
    return nullptr;
  }
  // TLS 1.1 and older sign their handshakes with MD5 and SHA-1 and are deprecated; the floor is set
  // here rather than left to the system's OpenSSL configuration, which may allow them.
  SSL_CTX_set_options(context, SSL_OP_ALL);
  // If the floor cannot be set, no context is returned rather than one that might accept older
  // protocols.
  if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
    SSL_CTX_free(context);
    return nullptr;
  }
  return context;
}

X509_STORE* CQXOpenSSLUtilities::CreateCertificateStore() {
  const std::vector<CQXSSLRootCertificateProvider::Certificate> certificates =
      CQXSSLRootCertificateProvider::GetInstance()->GetCertificates();
  // Null means only that there was nothing to load or no store could be made; a list whose entries
  // all fail still gives an empty store.
  if (certificates.empty()) {
    return nullptr;
  }
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) {
    return nullptr;
  }
  for (const CQXSSLRootCertificateProvider::Certificate& entry : certificates) {
    X509* certificate = ReadCertificate(entry);
    if (certificate == nullptr) {
      continue;
    }
    if (X509_STORE_add_cert(store, certificate) != 1) {
      QX_LOG(
          kOpenSSLUtilitiesTag, CQXLogSeverity::Error,
          "Failed to add a certificate to the X509 certificate store. Certificate will not be used for SSL " "transactions.");
    }
    // The store holds its own reference to a certificate it accepted, so this one is released
    // whether or not the add succeeded.
    X509_free(certificate);
  }
  // A skipped entry leaves its reason on this thread's error queue, where a later TLS call on the
  // thread would take it for its own.
  ERR_clear_error();
  return store;
}

bool CQXOpenSSLUtilities::IsIPv4Address(const CQXString& host) {
  const std::string& text = host.GetStdString();
  if (text.empty() || text.back() == '.') {
    return false;
  }
  const std::vector<CQXString> pieces = host.Split(".", false, CQXString::All);
  if (pieces.size() != 4) {
    return false;
  }
  for (const CQXString& piece : pieces) {
    std::istringstream stream(piece.GetStdString());
    unsigned short number = 0;
    // Printing the number back must reproduce the piece: "01" and "1a" both read as 1 and are
    // refused, as is "256" by the range test. "70000" does not fit the type, so the read itself
    // fails.
    if (!(stream >> number) || number > 255 || std::to_string(number) != piece.GetStdString()) {
      return false;
    }
  }
  return true;
}
