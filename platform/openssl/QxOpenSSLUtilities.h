#pragma once
// OpenSSL helpers shared by the secure socket and the HTTP transfer layer.
//
// Threads: any thread.

#include <openssl/types.h>

#include "foundation/string/QxString.h"

class CQXOpenSSLUtilities {
 public:
  // A TLS client context with the library's compatibility options and nothing older than TLS 1.2,
  // whatever the system's OpenSSL configuration allows. Null when the library cannot make one.
  static SSL_CTX* CreateClientContext();
  // A new store (the caller owns it) with the in-memory root certificates of
  // CQXSSLRootCertificateProvider; null when the list is empty. An entry that cannot be read or
  // added is skipped and logged at ERROR (tag "QxOpenSSLUtilities").
  static X509_STORE* CreateCertificateStore();
  // Four decimal numbers 0-255 without signs, blanks or leading zeros, joined by ".".
  static bool IsIPv4Address(const CQXString& host);
};
