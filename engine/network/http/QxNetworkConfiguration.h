#pragma once
// The settings the application hands to the HTTP service when it starts it: the byte budgets of the
// in-memory and on-disk response caches, where the on-disk cache lives, whether responses with only
// Date and Last-Modified count as cacheable and are judged by the heuristic staleness rule, and
// whether the transfer layer keeps received cookies.
//
// Threads: a plain value; the service keeps its own copy. GetPersistentCachePath reads the
// application context and therefore runs on the main thread.

#include <cstdint>

#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"

class CQXNetworkConfiguration : public CQXScriptableObject {
 public:
  static constexpr uint32_t DefaultResponseCacheSize = 7340032;
  static constexpr uint32_t DefaultPersistentCacheSize = 52428800;

  CQXNetworkConfiguration() = default;
  ~CQXNetworkConfiguration() override = default;
  CQXNetworkConfiguration(const CQXNetworkConfiguration&) = default;
  CQXNetworkConfiguration& operator=(const CQXNetworkConfiguration&) = default;

  // Bytes; 0 disables the cache.
  void SetResponseCacheSize(uint32_t bytes) { m_responseCacheSize = bytes; }
  uint32_t GetResponseCacheSize() const { return m_responseCacheSize; }
  void SetPersistentCacheSize(uint32_t bytes) { m_persistentCacheSize = bytes; }
  uint32_t GetPersistentCacheSize() const { return m_persistentCacheSize; }
  void SetHeuristicExpiry(bool enabled) { m_heuristicExpiry = enabled; }
  bool IsHeuristicExpiryEnabled() const { return m_heuristicExpiry; }
  void SetCookieJarEnabled(bool enabled) { m_cookieJar = enabled; }
  bool IsCookieJarEnabled() const { return m_cookieJar; }

  // "NetworkPersistentCache" directly after the application's cache path (which is expected to end
  // with "/"); follows that path and remembers it. Empty, with a debug line, while the
  // application has no cache path.
  CQXString GetPersistentCachePath();

 private:
  uint32_t m_responseCacheSize = DefaultResponseCacheSize;
  uint32_t m_persistentCacheSize = DefaultPersistentCacheSize;
  CQXString m_persistentCachePath;
  bool m_heuristicExpiry = true;
  bool m_cookieJar = false;
};
