#pragma once
// The in-memory HTTP response cache: complete responses keyed by URL within a byte budget, the
// least recently used ones evicted to make room. Entries never expire by time here; whether a
// cached response is fresh is the HTTP service's decision. A hit is served as a future that is
// already completed, so it never touches the disk or the network.
//
// The recency bookkeeping is a small generic container, CQXLRUCache, whose entries carry a
// polymorphic payload derived from CQXLRUData.
//
// Threads: every method of both classes may be called from any thread. The response cache holds
// its recursive mutex for the whole of each operation and the container takes its own mutex
// inside it, never the other way round.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/string/QxUrl.h"
#include "foundation/value/QxDateTime.h"
#include "network/cache/QxCache.h"

class CQXHTTPResponse;

// The payload of a CQXLRUCache entry: whatever the user of the container keeps per URL.
class CQXLRUData {
 public:
  explicit CQXLRUData(const CQXUrl& url) : m_url(url) {}
  virtual ~CQXLRUData() = default;
  CQXLRUData(const CQXLRUData&) = delete;
  CQXLRUData& operator=(const CQXLRUData&) = delete;

  const CQXUrl& GetUrl() const { return m_url; }

 private:
  CQXUrl m_url;
};

// The response cache's payload: the response shared with whoever else holds it, never copied, and
// the size it was counted with (the object is shared, so the budget must not depend on it staying
// unchanged).
class HTTPResponseLRUData : public CQXLRUData {
 public:
  HTTPResponseLRUData(const CQXUrl& url, std::shared_ptr<CQXHTTPResponse> response, uint64_t size)
      : CQXLRUData(url), m_response(std::move(response)), m_size(size) {}

  const std::shared_ptr<CQXHTTPResponse>& GetResponse() const { return m_response; }
  uint64_t GetSize() const { return m_size; }

 private:
  std::shared_ptr<CQXHTTPResponse> m_response;
  uint64_t m_size;
};

// Entries keyed by URL, ordered from least to most recently used. Payloads are owned by their
// entries; a returned payload pointer stays valid until its entry is removed or replaced, so a
// caller that shares the container across threads serialises removals against its use of them.
class CQXLRUCache {
 public:
  CQXLRUCache();
  ~CQXLRUCache();
  CQXLRUCache(const CQXLRUCache&) = delete;
  CQXLRUCache& operator=(const CQXLRUCache&) = delete;

  // The entry becomes the most recently used; a held URL gets the new payload and its times anew.
  // timeToLiveSeconds 0: never expires.
  void Insert(const CQXUrl& url, std::unique_ptr<CQXLRUData> payload, uint32_t timeToLiveSeconds);
  // A hit becomes the most recently used.
  CQXLRUData* Get(const CQXUrl& url);
  // Leaves the order alone.
  CQXLRUData* Peek(const CQXUrl& url) const;
  bool Contains(const CQXUrl& url) const;
  // True when absent; never for an entry without a time to live.
  bool IsExpired(const CQXUrl& url) const;
  void SetTimeToLive(const CQXUrl& url, uint32_t seconds);
  void Remove(const CQXUrl& url);
  // 0 is the least recently used; null at or past the count.
  CQXLRUData* GetByRecency(size_t index) const;
  // In URL order.
  std::vector<CQXUrl> GetKeys() const;
  size_t GetCount() const;
  // Wall-clock time of the entry's end of life (for an entry without time to live, the moment it
  // was inserted); invalid when absent.
  CQXDateTime GetExpirationDate(const CQXUrl& url) const;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

class CQXHTTPResponseCache : public IQXCache {
  QX_RTTI_CLASS(CQXHTTPResponseCache, QX_RTTI_NON_INSTANTIABLE, IQXCache)

 public:
  explicit CQXHTTPResponseCache(uint32_t maximumSize);
  ~CQXHTTPResponseCache() override;
  CQXHTTPResponseCache(const CQXHTTPResponseCache&) = delete;
  CQXHTTPResponseCache& operator=(const CQXHTTPResponseCache&) = delete;

  // A response larger than the whole budget is not kept; a URL already held is replaced.
  void AddResponse(const CQXUrl& url, const std::shared_ptr<CQXHTTPResponse>& response) override;
  void RemoveResponse(const CQXUrl& url) override;
  bool ContainsResponse(const CQXUrl& url) override;
  // A completed future, or null; the hit becomes the most recently used.
  std::shared_ptr<ResponseFuture> GetResponse(const CQXUrl& url) override;
  void Clear() override;
  void PrintContents() override;
  void Configure(const CQXNetworkConfiguration& configuration) override;
  const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const override { return GetClassTypeInfo(); }

  // Bytes of all held responses, and the budget.
  uint32_t GetCurrentSize() const;
  uint32_t GetMaximumSize() const;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
