/*
 * Keeps an ordered list of caches in a shared state block and runs lookups, stores and removals
 * over a snapshot of it. ConfigureCaches edits a snapshot and swaps it in under the lock, so a
 * cache dropped meanwhile stays alive for operations that already hold their copy. RequestResponse
 * returns the first future a cache offers and, if it is still pending, connects a handler that
 * later hands the response to the caches lacking it. That handler refers to the state block
 * weakly, so it does not prolong the manager's life.
 */
#include "network/cache/QxCacheManager.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "network/cache/QxHTTPResponseCache.h"
#include "network/cache/QxPersistentCache.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPResponse.h"
#include "network/http/QxNetworkConfiguration.h"
#include "network/http/QxOAuthRequest.h"

namespace {
constexpr const char* kCacheManagerTag = "CQXCacheManager";

using CacheList = std::vector<std::shared_ptr<IQXCache>>;

std::string SizeText(uint32_t size) { return size == 0 ? std::string("Disabled") : std::to_string(size); }

// The iterator points into the caller's list and is valid only until that list changes; end()
// stands for no match and for a null record.
CacheList::iterator FindCache(CacheList& caches, const CQXRuntimeTypeInfo* record) {
  if (record == nullptr) {
    return caches.end();
  }
  return std::find_if(caches.begin(), caches.end(),
                      [record](const auto& cache) { return cache->GetRuntimeTypeInfo().IsA(record); });
}
}  // namespace

// Shared with the completion handlers of disk lookups, which may run after the manager is gone.
// The lock guards only the list and the flag: the HTTP service may be reconfigured from another
// thread while a handler reads them, and no cache is ever called with it held.
struct CQXCacheManager::Priv {
  // Copying the shared pointers lets the caller call into the caches without the lock, while a
  // concurrent ConfigureCaches cannot destroy one under it.
  CacheList Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex);
    return caches;
  }

  // Copies a response that a later cache delivered into the caches that lack it.
  void OnLookupCompleted(const CQXHTTPRequest& request, const CQXUrl& url,
                         const std::shared_ptr<CQXHTTPResponse>& response) {
    bool heuristics = true;
    CacheList current;
    {
      // The flag and the list are read under one lock because ConfigureCaches writes them under
      // one, so both belong to the same configuration.
      std::lock_guard<std::mutex> lock(mutex);
      heuristics = heuristicExpiry;
      current = caches;
    }
    // A response that may not be cached still reaches whoever holds the future; only the copying
    // is skipped.
    if (!QxHTTPIsCacheable(request, *response, heuristics)) {
      return;
    }
    for (const auto& cache : current) {
      // With the URL on disk but not in memory, the disk cache is skipped here and the memory
      // cache receives the same shared response.
      if (!cache->ContainsResponse(url)) {
        cache->AddResponse(url, response);
      }
    }
  }

  mutable std::mutex mutex;
  CacheList caches;
  bool heuristicExpiry = true;
  PersistentCacheCreator createPersistentCache;
  // Not owned: this is the address of the record passed in, which must outlive its use here.
  const CQXRuntimeTypeInfo* persistentCacheRecord = nullptr;
};

namespace {
// The key every operation works on: signing parameters and the access token never reach a cache.
bool CacheKeyOf(const std::shared_ptr<CQXHTTPRequest>& request, CQXUrl* key) {
  // On a null request the key stays untouched and the caller ends with its own empty result.
  if (!request) {
    QX_LOG(kCacheManagerTag, CQXLogSeverity::Error, "No request given.");
    return false;
  }
  *key = CQXOAuthRequest::GetUrlWithoutOAuthParameters(*request);
  return true;
}
}  // namespace

CQXCacheManager::CQXCacheManager() : m_priv(std::make_shared<Priv>()) {
  m_priv->createPersistentCache = [](uint32_t maximumSize,
                                     const CQXString& directoryPath) -> std::shared_ptr<IQXCache> {
    return CQXPersistentCache::Create(maximumSize, directoryPath);
  };
  // The record must describe what the creator makes. If FindCache did not recognise that cache,
  // each ConfigureCaches with a non-zero size would append another one, and a size of 0 would not
  // drop it.
  m_priv->persistentCacheRecord = &CQXPersistentCache::GetClassTypeInfo();
}

CQXCacheManager::~CQXCacheManager() = default;

void CQXCacheManager::SetPersistentCacheCreator(PersistentCacheCreator creator, const CQXRuntimeTypeInfo& record) {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  m_priv->createPersistentCache = std::move(creator);
  m_priv->persistentCacheRecord = &record;
}

void CQXCacheManager::ConfigureCaches(const CQXNetworkConfiguration& configuration) {
  // The path follows the application, and reading it updates the copy's memory of it.
  CQXNetworkConfiguration current = configuration;
  const uint32_t responseCacheSize = current.GetResponseCacheSize();
  const uint32_t persistentCacheSize = current.GetPersistentCacheSize();
  const CQXString persistentCachePath = current.GetPersistentCachePath();
  const bool heuristicExpiry = current.IsHeuristicExpiryEnabled();

  QX_LOG(kCacheManagerTag, CQXLogSeverity::Debug,
         "Configuring Caches w/ Response Cache : %8s, Persistent Cache : %8s, Heuristic Expiry : %3s",
         SizeText(responseCacheSize).c_str(), SizeText(persistentCacheSize).c_str(), heuristicExpiry ? "On" : "Off");

  // Caches are created, configured and dropped outside the lock; only the list changes under it.
  CacheList caches = m_priv->Snapshot();
  PersistentCacheCreator createPersistentCache;
  const CQXRuntimeTypeInfo* persistentCacheRecord = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_priv->mutex);
    createPersistentCache = m_priv->createPersistentCache;
    persistentCacheRecord = m_priv->persistentCacheRecord;
  }

  const auto responseCache = FindCache(caches, &CQXHTTPResponseCache::GetClassTypeInfo());
  // A cache already listed is reconfigured in place rather than rebuilt. A size of 0 only takes it
  // out of this local list; requests keep using it until the swap at the end.
  if (responseCache != caches.end()) {
    if (responseCacheSize != 0) {
      (*responseCache)->Configure(current);
    } else {
      caches.erase(responseCache);
    }
  } else if (responseCacheSize != 0) {
    // Inserted at the front because RequestResponse asks in list order, and memory must precede
    // disk even when the disk cache was created first.
    caches.insert(caches.begin(), std::make_shared<CQXHTTPResponseCache>(responseCacheSize));
  }

  // Searched only now, because the insert or erase above invalidates iterators into the vector.
  const auto persistentCache = FindCache(caches, persistentCacheRecord);
  if (persistentCache != caches.end()) {
    if (persistentCacheSize != 0) {
      (*persistentCache)->Configure(current);
    } else {
      caches.erase(persistentCache);
    }
  } else if (persistentCacheSize != 0) {
    // Without a directory no disk cache is created, but the memory cache set up above still takes
    // effect.
    if (persistentCachePath.IsEmpty()) {
      QX_LOG(kCacheManagerTag, CQXLogSeverity::Warning,
            "Default persistent cache was not created. This can happen if the CQXHTTPService was initialized "
            "before the default data path could be set in CQXApp. This can also occur if the the persistent "
            "cache size is set to 0");
    } else if (createPersistentCache) {
      // A null result leaves the list without a disk cache; the next ConfigureCaches with a
      // non-zero size tries again, since FindCache finds none.
      if (auto created = createPersistentCache(persistentCacheSize, persistentCachePath)) {
        caches.push_back(std::move(created));
      }
    }
  }

  CacheList dropped;
  {
    std::lock_guard<std::mutex> lock(m_priv->mutex);
    // Swapped out rather than overwritten: assigning over the old list would release its
    // references, and perhaps run a cache's destructor, with the mutex held.
    dropped.swap(m_priv->caches);
    m_priv->caches = std::move(caches);
    m_priv->heuristicExpiry = heuristicExpiry;
  }
  // A dropped cache is destroyed here (unless a task still holds it), with the lock released.
}

std::shared_ptr<IQXCache::ResponseFuture> CQXCacheManager::RequestResponse(
    const std::shared_ptr<CQXHTTPRequest>& request) {
  CQXUrl url;
  if (!CacheKeyOf(request, &url)) {
    return nullptr;
  }
  for (const auto& cache : m_priv->Snapshot()) {
    std::shared_ptr<IQXCache::ResponseFuture> future = cache->GetResponse(url);
    // Only a null future moves on to the next cache. One that later completes without a value
    // still ends the search here.
    if (!future) {
      continue;
    }
    // A completed future, such as the memory cache gives, gets no handler, so nothing is copied to
    // the other caches.
    if (future->IsCompleted()) {
      return future;
    }
    // The handler gets the future from the signal rather than capturing it: a captured handle
    // would keep the future's state, which holds the handler, alive for ever.
    const std::weak_ptr<Priv> manager = m_priv;
    // The request and the URL are captured by value because the lookup may complete after this
    // call has returned.
    future->GetCompletedSignal().Connect([manager, request, url](const IQXCache::ResponseFuture& completed) {
      const std::shared_ptr<CQXHTTPResponse> response = completed.GetValue();
      const std::shared_ptr<Priv> priv = manager.lock();
      // The response is checked because OnLookupCompleted dereferences it. The locked pointer
      // keeps the state block alive until the copying is done, even if the manager is destroyed
      // meanwhile.
      if (response && priv) {
        priv->OnLookupCompleted(*request, url, response);
      }
    });
    return future;
  }
  return nullptr;
}

void CQXCacheManager::StoreResponse(const std::shared_ptr<CQXHTTPRequest>& request,
                                    const std::shared_ptr<CQXHTTPResponse>& response) {
  CQXUrl url;
  if (!CacheKeyOf(request, &url)) {
    return;
  }
  if (!response) {
    QX_LOG(kCacheManagerTag, CQXLogSeverity::Error, "No response given.");
    return;
  }
  const std::shared_ptr<CQXHTTPResponse> kept = QxHTTPResponseToStore(response);
  for (const auto& cache : m_priv->Snapshot()) {
    // Removal comes first because AddResponse expects a URL that is not held, and because a new
    // response too large for the budget is not stored: without the removal the outdated one would
    // stay and be served.
    if (cache->ContainsResponse(url)) {
      cache->RemoveResponse(url);
    }
    cache->AddResponse(url, kept);
  }
}

void CQXCacheManager::RemoveResponse(const std::shared_ptr<CQXHTTPRequest>& request) {
  CQXUrl url;
  if (!CacheKeyOf(request, &url)) {
    return;
  }
  for (const auto& cache : m_priv->Snapshot()) {
    if (cache->ContainsResponse(url)) {
      cache->RemoveResponse(url);
    }
  }
}

bool CQXCacheManager::ContainsResponse(const std::shared_ptr<CQXHTTPRequest>& request) const {
  CQXUrl url;
  if (!CacheKeyOf(request, &url)) {
    return false;
  }
  const CacheList caches = m_priv->Snapshot();
  // Stops at the first cache that holds the URL.
  return std::any_of(caches.begin(), caches.end(), [&url](const auto& cache) { return cache->ContainsResponse(url); });
}

void CQXCacheManager::ClearCaches() {
  for (const auto& cache : m_priv->Snapshot()) {
    cache->Clear();
  }
}

void CQXCacheManager::PrintCaches() {
  for (const auto& cache : m_priv->Snapshot()) {
    cache->PrintContents();
  }
}

size_t CQXCacheManager::GetCacheCount() const {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  return m_priv->caches.size();
}

std::vector<std::shared_ptr<IQXCache>> CQXCacheManager::GetCaches() const { return m_priv->Snapshot(); }
