#pragma once
// The TLS library's process-wide set-up, which every TLS user obtains before its first context.
//
// OpenSSL 3 initialises itself on first use, locks itself and cleans up at process exit, so the
// service only makes sure the library is ready and never cleans it up early (another thread or the
// HTTP transfer layer may still hold TLS objects). It is never destroyed.
//
// Threads: GetInstance from any thread.

class CQXSSLService {
 public:
  // Created on first use; the creation initialises the library.
  static CQXSSLService* GetInstance();
  // True when a TLS client context can be created (the library is ready).
  static bool IsLibraryInitialized();
  // Whether this service initialised the library (false when it was ready already).
  bool HasInitializedLibrary() const { return m_initializedLibrary; }

  CQXSSLService(const CQXSSLService&) = delete;
  CQXSSLService& operator=(const CQXSSLService&) = delete;

 private:
  CQXSSLService();
  void Initialize();
  void InitializeLibrary();

  bool m_initializedLibrary = false;
};
