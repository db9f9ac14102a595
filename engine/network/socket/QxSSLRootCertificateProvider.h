#pragma once
// The root certificates that every TLS peer is checked against: a bundle file, or, when no file
// is named, a list of certificates held in memory. The application names its bundle file at
// start; the secure socket and the HTTP transfer layer read the provider for each connection.
//
// Threads: any thread; the provider locks itself, and readers get copies.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/string/QxString.h"

class CQXSSLRootCertificateProvider {
 public:
  struct Certificate {
    enum Encoding : int32_t { PEM = 0, DER = 1 };
    // PEM text or DER bytes.
    CQXString data;
    Encoding encoding = PEM;
  };

  // The process-wide provider, created on first use.
  static CQXSSLRootCertificateProvider* GetInstance();
  // Sets the bundle file path of the process-wide provider.
  static void SetBundleFilePath(const CQXString& path);

  void SetRootCertificateBundleFilePath(const CQXString& path);
  CQXString GetRootCertificateBundleFilePath() const;

  // A copy of the in-memory list, in the order the certificates were added.
  std::vector<Certificate> GetCertificates() const;
  void AddCertificate(const Certificate& certificate);
  void ClearCertificates();

 private:
  CQXSSLRootCertificateProvider();
  ~CQXSSLRootCertificateProvider();
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
