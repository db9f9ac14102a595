#pragma once
// The interface of the HTTP response caches (the in-memory response cache and the on-disk
// persistent cache), through which the cache manager drives both without knowing which is which.
//
// Every cache is owned through a std::shared_ptr, so a cache may hand weak references to itself to
// background tasks. Each cache guards itself; any thread may call it.

#include <memory>

#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/string/QxUrl.h"
#include "signal/task/QxFuture.h"

class CQXHTTPResponse;
class CQXNetworkConfiguration;

class IQXCache : public std::enable_shared_from_this<IQXCache> {
  QX_RTTI_CLASS(IQXCache, QX_RTTI_NON_INSTANTIABLE)

 public:
  using ResponseFuture = CQXFuture<std::shared_ptr<CQXHTTPResponse>>;

  virtual ~IQXCache() = default;

  // Stores the response if it fits the budget; callers add only URLs the cache does not hold.
  virtual void AddResponse(const CQXUrl& url, const std::shared_ptr<CQXHTTPResponse>& response) = 0;
  // A URL that is not held changes nothing.
  virtual void RemoveResponse(const CQXUrl& url) = 0;
  virtual bool ContainsResponse(const CQXUrl& url) = 0;
  // Null when the cache cannot serve the URL; otherwise a future completed now or later (its value
  // may then be null).
  virtual std::shared_ptr<ResponseFuture> GetResponse(const CQXUrl& url) = 0;
  virtual void Clear() = 0;
  // A description of the contents, to the log.
  virtual void PrintContents() = 0;
  // Takes the budget from the configuration and trims the cache to it.
  virtual void Configure(const CQXNetworkConfiguration& configuration) = 0;
  // Lets the cache manager find a cache by class.
  virtual const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const = 0;
};
