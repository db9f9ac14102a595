/*
 * Holds HTTP responses in memory under a byte budget, on top of a generic container that tracks
 * recency. The container pairs a URL map, which owns the entries, with a list of pointers in touch
 * order; each entry remembers its list position, so a touch moves it to the back without a search.
 * The response cache adds the byte counting: AddResponse drops an old entry for the URL, evicts
 * from the front until the new size fits, then inserts and counts. Its removals all go through one
 * helper that keeps the byte total and the container in step.
 */
#include "network/cache/QxHTTPResponseCache.h"

#include <cmath>
#include <ctime>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/system/QxMonotonicTime.h"
#include "network/http/QxHTTPResponse.h"
#include "network/http/QxNetworkConfiguration.h"

QX_RTTI_REGISTER(CQXHTTPResponseCache);

namespace {
constexpr const char* kHTTPResponseCacheTag = "CQXHTTPResponseCache";
constexpr uint64_t kMicrosecondsPerSecond = 1000000;
}  // namespace

// The recency order is a list in the order entries were last touched: the clock never goes back,
// so that is also the order of their last-access times, and entries touched within the same
// microsecond keep their touch order instead of colliding on a time key.
struct CQXLRUCache::Priv {
  // Times are microseconds of the monotonic clock, not dates; GetExpirationDate converts them. A
  // timeToLive of 0 means no expiry.
  struct Entry {
    uint64_t lastAccess = 0;
    uint64_t creationTime = 0;
    uint64_t timeToLive = 0;
    CQXUrl key;
    std::unique_ptr<CQXLRUData> payload;
    std::list<Entry*>::iterator position;
  };

  void Touch(Entry& entry) {
    entry.lastAccess = QxGetMonotonicTimeUs();
    // splice relinks the node without allocating, so the stored position stays valid and the entry
    // becomes the most recent.
    recency.splice(recency.end(), recency, entry.position);
  }

  // Takes no lock itself; callers hold the mutex.
  Entry* Find(const CQXUrl& url) const {
    const auto found = index.find(url);
    return found != index.end() ? found->second.get() : nullptr;
  }

  // Points to entries owned by the index. They are allocated one by one, so their addresses hold
  // while the map changes. Each entry appears once in both.
  std::list<Entry*> recency;
  std::map<CQXUrl, std::unique_ptr<Entry>> index;
  mutable std::mutex mutex;
};

CQXLRUCache::CQXLRUCache() : m_priv(std::make_unique<Priv>()) {}

CQXLRUCache::~CQXLRUCache() = default;

void CQXLRUCache::Insert(const CQXUrl& url, std::unique_ptr<CQXLRUData> payload, uint32_t timeToLiveSeconds) {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  // For a new URL operator[] creates an empty slot, which tells an insertion from a replacement; a
  // replaced entry keeps its list node.
  auto& slot = m_priv->index[url];
  if (!slot) {
    slot = std::make_unique<Priv::Entry>();
    slot->key = url;
    slot->position = m_priv->recency.insert(m_priv->recency.end(), slot.get());
  }
  Priv::Entry& entry = *slot;
  // A replaced payload is destroyed here with the mutex held, so its destructor must not call back
  // into this container.
  entry.payload = std::move(payload);
  entry.timeToLive = static_cast<uint64_t>(timeToLiveSeconds) * kMicrosecondsPerSecond;
  m_priv->Touch(entry);
  // Takes the time Touch just read, so that creation and first access are the same instant.
  entry.creationTime = entry.lastAccess;
}

CQXLRUData* CQXLRUCache::Get(const CQXUrl& url) {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  Priv::Entry* entry = m_priv->Find(url);
  if (entry == nullptr) {
    return nullptr;
  }
  m_priv->Touch(*entry);
  return entry->payload.get();
}

CQXLRUData* CQXLRUCache::Peek(const CQXUrl& url) const {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  const Priv::Entry* entry = m_priv->Find(url);
  return entry != nullptr ? entry->payload.get() : nullptr;
}

bool CQXLRUCache::Contains(const CQXUrl& url) const {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  return m_priv->Find(url) != nullptr;
}

bool CQXLRUCache::IsExpired(const CQXUrl& url) const {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  const Priv::Entry* entry = m_priv->Find(url);
  if (entry == nullptr) {
    return true;
  }
  if (entry->timeToLive == 0) {
    return false;
  }
  // The clock never goes back, so the unsigned difference cannot wrap. With 60 seconds to live the
  // entry expires once 60000000 microseconds have passed, that instant included.
  return QxGetMonotonicTimeUs() - entry->creationTime >= entry->timeToLive;
}

void CQXLRUCache::SetTimeToLive(const CQXUrl& url, uint32_t seconds) {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  if (Priv::Entry* entry = m_priv->Find(url)) {
    entry->timeToLive = static_cast<uint64_t>(seconds) * kMicrosecondsPerSecond;
  }
}

void CQXLRUCache::Remove(const CQXUrl& url) {
  std::unique_ptr<Priv::Entry> removed;
  {
    std::lock_guard<std::mutex> lock(m_priv->mutex);
    const auto found = m_priv->index.find(url);
    if (found == m_priv->index.end()) {
      return;
    }
    // Ownership moves out first: the entry must outlive both erasures, since its stored position
    // is still needed for the list.
    removed = std::move(found->second);
    m_priv->recency.erase(removed->position);
    m_priv->index.erase(found);
  }
  // The payload's destructor runs unlocked: it may release the last reference to a response.
}

CQXLRUData* CQXLRUCache::GetByRecency(size_t index) const {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  if (index >= m_priv->recency.size()) {
    return nullptr;
  }
  // Walks the list from the front, so index 0, which eviction uses, is immediate and higher ones
  // cost a step each.
  return (*std::next(m_priv->recency.begin(), static_cast<std::ptrdiff_t>(index)))->payload.get();
}

std::vector<CQXUrl> CQXLRUCache::GetKeys() const {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  std::vector<CQXUrl> keys;
  keys.reserve(m_priv->index.size());
  for (const auto& pair : m_priv->index) {
    keys.push_back(pair.first);
  }
  return keys;
}

size_t CQXLRUCache::GetCount() const {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  return m_priv->index.size();
}

CQXDateTime CQXLRUCache::GetExpirationDate(const CQXUrl& url) const {
  int64_t remainingUs = 0;
  {
    std::lock_guard<std::mutex> lock(m_priv->mutex);
    const Priv::Entry* entry = m_priv->Find(url);
    if (entry == nullptr) {
      return CQXDateTime(static_cast<time_t>(-1));
    }
    // Signed, because the end of life may have passed: an entry without time to live, inserted 90
    // seconds ago, gives -90 seconds.
    remainingUs =
        static_cast<int64_t>(entry->creationTime + entry->timeToLive) - static_cast<int64_t>(QxGetMonotonicTimeUs());
  }
  // Rounds to the nearest second and adds the remainder to the wall clock, as monotonic times are
  // no calendar dates. With 60 seconds to live and 20 gone, the result is 40 seconds from now.
  const auto seconds = static_cast<time_t>(std::llround(static_cast<double>(remainingUs) / kMicrosecondsPerSecond));
  return CQXDateTime(std::time(nullptr) + seconds);
}

struct CQXHTTPResponseCache::Priv {
  explicit Priv(uint32_t maximum) : maximumSize(maximum) {}

  // The cast holds because AddResponse alone fills this container, and with this payload type.
  // Peek keeps internal lookups from changing the eviction order.
  HTTPResponseLRUData* Find(const CQXUrl& url) const { return static_cast<HTTPResponseLRUData*>(lru.Peek(url)); }

  void Remove(const CQXUrl& url, const HTTPResponseLRUData& data) {
    // The size is read before the removal, which destroys the payload that data refers to.
    currentSize -= data.GetSize();
    lru.Remove(url);
  }

  // Evicts from the least recently used end until n more bytes fit.
  void FreeRoom(uint64_t n) {
    // With a budget of 100, entries of 40 and 50 held and 30 wanted, 120 is too much; evicting the
    // older 40 leaves 80, and the loop ends.
    while (maximumSize < n + currentSize) {
      const auto* oldest = static_cast<const HTTPResponseLRUData*>(lru.GetByRecency(0));
      if (oldest == nullptr) {
        return;
      }
      // A copy, because the original lives in the payload that Remove is about to destroy.
      const CQXUrl url = oldest->GetUrl();
      QX_LOG(kHTTPResponseCacheTag, CQXLogSeverity::Debug, "Removing [%s] from the response cache to recover %zu bytes",
             url.ToString().GetCString(), static_cast<size_t>(oldest->GetSize()));
      Remove(url, *oldest);
    }
  }

  // Held from finding a payload pointer to its last use. Removals take it too, so no other thread
  // can free the payload in between.
  std::recursive_mutex mutex;
  // Never above the 32-bit budget once an operation completes; wider only so that the sums taken
  // on the way cannot wrap.
  uint64_t currentSize = 0;
  uint64_t maximumSize;
  CQXLRUCache lru;
};

CQXHTTPResponseCache::CQXHTTPResponseCache(uint32_t maximumSize) : m_priv(std::make_unique<Priv>(maximumSize)) {}

CQXHTTPResponseCache::~CQXHTTPResponseCache() = default;

void CQXHTTPResponseCache::AddResponse(const CQXUrl& url, const std::shared_ptr<CQXHTTPResponse>& response) {
  if (!response) {
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  const uint64_t size = response->GetSize();
  // Checked before anything is evicted: a response that can never fit must not empty the cache. An
  // entry already held for the URL stays as it is.
  if (size > m_priv->maximumSize) {
    return;
  }
  // Two callers that each saw the URL missing may both add it; the second replaces the first
  // instead of counting its bytes twice.
  if (const HTTPResponseLRUData* held = m_priv->Find(url)) {
    m_priv->Remove(url, *held);
  }
  m_priv->FreeRoom(size);
  // A time to live of 0, so the container never reports the entry as expired.
  m_priv->lru.Insert(url, std::make_unique<HTTPResponseLRUData>(url, response, size), 0);
  m_priv->currentSize += size;
}

void CQXHTTPResponseCache::RemoveResponse(const CQXUrl& url) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  if (const HTTPResponseLRUData* held = m_priv->Find(url)) {
    m_priv->Remove(url, *held);
  }
}

bool CQXHTTPResponseCache::ContainsResponse(const CQXUrl& url) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  return m_priv->lru.Contains(url);
}

std::shared_ptr<IQXCache::ResponseFuture> CQXHTTPResponseCache::GetResponse(const CQXUrl& url) {
  std::shared_ptr<CQXHTTPResponse> response;
  {
    std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
    // Get rather than Peek, so that serving a response protects it from early eviction.
    const auto* held = static_cast<const HTTPResponseLRUData*>(m_priv->lru.Get(url));
    if (held == nullptr || !held->GetResponse()) {
      return nullptr;
    }
    // Shares ownership before the lock is released; afterwards the entry may be evicted without
    // affecting the caller.
    response = held->GetResponse();
  }
  auto future = std::make_shared<ResponseFuture>();
  future->GetState().SetValue(std::move(response));
  return future;
}

void CQXHTTPResponseCache::Clear() {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  // GetKeys returns copies, so removing entries does not disturb the loop, and each removal lowers
  // the byte total.
  for (const CQXUrl& url : m_priv->lru.GetKeys()) {
    if (const HTTPResponseLRUData* held = m_priv->Find(url)) {
      m_priv->Remove(url, *held);
    }
  }
}

void CQXHTTPResponseCache::PrintContents() {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  const size_t count = m_priv->lru.GetCount();
  for (size_t position = 0; position < count; ++position) {
    const auto* held = static_cast<const HTTPResponseLRUData*>(m_priv->lru.GetByRecency(position));
    if (held == nullptr) {
      break;
    }
    // Entries here have no time to live, so the date printed is the moment of insertion.
    const CQXString expiration = m_priv->lru.GetExpirationDate(held->GetUrl()).Format(CQXString("%Y-%m-%dT%H:%M:%S"));
    const CQXString header = held->GetResponse() ? held->GetResponse()->GetHeaderText() : CQXString();
    QX_LOG(kHTTPResponseCacheTag, CQXLogSeverity::Debug,
           "Cache item with URL [%s], expiration date [%s] and response header: \n %s",
           held->GetUrl().ToString().GetCString(), expiration.GetCString(), header.GetCString());
  }
  QX_LOG(kHTTPResponseCacheTag, CQXLogSeverity::Debug, "Cache size is [%zu] and max cache size is [%zu] in bytes.",
         static_cast<size_t>(m_priv->currentSize), static_cast<size_t>(m_priv->maximumSize));
}

void CQXHTTPResponseCache::Configure(const CQXNetworkConfiguration& configuration) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  m_priv->maximumSize = configuration.GetResponseCacheSize();
  // Nothing is to be added, so this evicts just until the held bytes fit the new budget; a larger
  // budget evicts nothing.
  m_priv->FreeRoom(0);
}

uint32_t CQXHTTPResponseCache::GetCurrentSize() const {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  return static_cast<uint32_t>(m_priv->currentSize);
}

uint32_t CQXHTTPResponseCache::GetMaximumSize() const {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  return static_cast<uint32_t>(m_priv->maximumSize);
}
