#pragma once
// Owns the HTTP caches and is the HTTP service's only way to them: creates, resizes and drops the
// in-memory response cache and the on-disk persistent cache from the network configuration, keeps
// them in the order they are consulted (memory first, disk second), answers a request from the
// first cache that can serve it, copies a response found on disk into memory, and stores, removes,
// clears and prints entries in all caches at once.
//
// Every operation works on the request's cache key: its URL without the parameters OAuth signing
// adds, so that no token ever becomes part of a key.
//
// Threads: owned and called by the HTTP service's thread. The caches lock themselves; the
// completion handler of a disk lookup runs on the thread that asked (through its event dispatcher)
// and may outlive the manager, in which case it does nothing.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "network/cache/QxCache.h"

class CQXHTTPRequest;
class CQXHTTPResponse;
class CQXNetworkConfiguration;

class CQXCacheManager {
 public:
  // Makes the on-disk cache of that budget in that directory (the persistent cache's Create, as a
  // shared pointer); null when it cannot.
  using PersistentCacheCreator =
      std::function<std::shared_ptr<IQXCache>(uint32_t maximumSize, const CQXString& directoryPath)>;

  CQXCacheManager();
  virtual ~CQXCacheManager();
  CQXCacheManager(const CQXCacheManager&) = delete;
  CQXCacheManager& operator=(const CQXCacheManager&) = delete;

  // How the manager creates and recognises the on-disk cache (record is that cache's type record):
  // CQXPersistentCache unless a test puts its own in. Set before the first ConfigureCaches.
  void SetPersistentCacheCreator(PersistentCacheCreator creator, const CQXRuntimeTypeInfo& record);

  // Creates, resizes or drops each cache; a size of 0 drops the cache.
  void ConfigureCaches(const CQXNetworkConfiguration& configuration);
  // From the first cache that can serve the request: a future completed now (memory) or later
  // (disk); null when no cache holds the URL. A response that a later cache delivers and that may
  // be cached is copied into the caches that lack it.
  std::shared_ptr<IQXCache::ResponseFuture> RequestResponse(const std::shared_ptr<CQXHTTPRequest>& request);
  // Replaces the URL's entry in every cache; each cache applies its own budget.
  // What the caches keep never holds a Set-Cookie line nor a hop-by-hop field (QxHTTPResponseToStore).
  void StoreResponse(const std::shared_ptr<CQXHTTPRequest>& request, const std::shared_ptr<CQXHTTPResponse>& response);
  void RemoveResponse(const std::shared_ptr<CQXHTTPRequest>& request);
  bool ContainsResponse(const std::shared_ptr<CQXHTTPRequest>& request) const;
  void ClearCaches();
  void PrintCaches();
  size_t GetCacheCount() const;
  // The caches in consultation order.
  std::vector<std::shared_ptr<IQXCache>> GetCaches() const;

 private:
  struct Priv;
  std::shared_ptr<Priv> m_priv;
};
