/*
 * Holds one bundle file path and one list of certificates behind a single mutex. Setting the path
 * leaves the list alone and the other way round, and nothing here opens or parses what is stored.
 * A reader that wants both makes two calls, each with its own lock, so another thread may change
 * either in between.
 */
#include "network/socket/QxSSLRootCertificateProvider.h"

#include <mutex>

struct CQXSSLRootCertificateProvider::Priv {
  mutable std::mutex mutex;
  CQXString bundleFilePath;
  std::vector<Certificate> certificates;
};

CQXSSLRootCertificateProvider::CQXSSLRootCertificateProvider() : m_priv(std::make_unique<Priv>()) {}

// Defined here because destroying the unique_ptr needs the complete Priv, which the header only
// declares.
CQXSSLRootCertificateProvider::~CQXSSLRootCertificateProvider() = default;

CQXSSLRootCertificateProvider* CQXSSLRootCertificateProvider::GetInstance() {
  // Never destroyed: connections on other threads may still ask for it while the process exits.
  static CQXSSLRootCertificateProvider* const instance = new CQXSSLRootCertificateProvider();
  return instance;
}

void CQXSSLRootCertificateProvider::SetBundleFilePath(const CQXString& path) {
  GetInstance()->SetRootCertificateBundleFilePath(path);
}

void CQXSSLRootCertificateProvider::SetRootCertificateBundleFilePath(const CQXString& path) {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  m_priv->bundleFilePath = path;
}

CQXString CQXSSLRootCertificateProvider::GetRootCertificateBundleFilePath() const {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  return m_priv->bundleFilePath;
}

std::vector<CQXSSLRootCertificateProvider::Certificate> CQXSSLRootCertificateProvider::GetCertificates() const {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  // The copy is made before the lock is released, so a later AddCertificate cannot disturb the
  // caller's vector.
  return m_priv->certificates;
}

void CQXSSLRootCertificateProvider::AddCertificate(const Certificate& certificate) {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  // Duplicates are kept: adding the same certificate twice lists it twice.
  m_priv->certificates.push_back(certificate);
}

void CQXSSLRootCertificateProvider::ClearCertificates() {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  m_priv->certificates.clear();
}
