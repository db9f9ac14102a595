/*
 * Makes the TLS library ready once per process, as a side effect of first obtaining the instance.
 * The constructor probes by creating and freeing a context, and asks for explicit initialisation
 * only if that fails.
 */
#include "openssl/QxSSLService.h"

#include <openssl/ssl.h>

#include "foundation/diagnostics/QxLog.h"

CQXSSLService::CQXSSLService() { Initialize(); }

CQXSSLService* CQXSSLService::GetInstance() {
  // The language runs this initialiser once, even when several threads make the first call
  // together.
  static CQXSSLService* const instance = new CQXSSLService();
  return instance;
}

bool CQXSSLService::IsLibraryInitialized() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) {
    return false;
  }
  SSL_CTX_free(context);
  return true;
}

void CQXSSLService::Initialize() { InitializeLibrary(); }

void CQXSSLService::InitializeLibrary() {
  // Creating a context initialises OpenSSL 3 with its defaults, so this line appears on every start.
  if (IsLibraryInitialized()) {
    QX_LOG("CQXSSLService", CQXLogSeverity::Debug,
           "OpenSSL library has already been initialized, so no initialization is needed.");
    return;
  }
  // The flag stays false if this call fails, so false alone does not prove the library was ready.
  m_initializedLibrary = OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS |
                                              OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS,
                                          nullptr) == 1;
}
