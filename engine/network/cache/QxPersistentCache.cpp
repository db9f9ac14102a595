#include "network/cache/QxPersistentCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <istream>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxDir.h"
#include "foundation/file/QxFile.h"
#include "foundation/file/QxFileSystem.h"
#include "foundation/math/QxHash.h"
#include "foundation/math/QxRandom.h"
#include "foundation/value/QxDateTime.h"
#include "network/cache/QxPersistentCacheItem.h"
#include "network/cache/QxTrickleWriter.h"
#include "network/http/QxHTTPFreshness.h"
#include "network/http/QxHTTPResponse.h"
#include "network/http/QxNetworkConfiguration.h"
#include "profiler/QxProfiler.h"
#include "signal/task/QxTask.h"
#include "signal/task/QxThreadPool.h"
#include "storage/QxSecureStorageBridge.h"

QX_RTTI_REGISTER(CQXPersistentCache);

namespace {

constexpr const char* kPersistentCacheTag = "CQXPersistentCache";
constexpr size_t kCachePoolStackSize = 131072;
// The longest URL whose answer is kept on disk: room for any URL a server hands out, and a bound
// on what reading an item's head may take.
constexpr uint64_t kMaxUrlBytes = 65536;
constexpr size_t kItemReadBufferBytes = 65536;

struct ItemFileCloser {
  void operator()(FILE* file) const { QxCloseFile(file); }
};

// The file's size, or -1 when it cannot be examined.
int64_t GetFileSize(const CQXString& path) {
  struct stat status{};
  if (::stat(path.GetCString(), &status) != 0) {
    return -1;
  }
  return static_cast<int64_t>(status.st_size);
}

// Set while this thread runs a read task of a cache's pool.
thread_local bool t_inReadTask = false;

int32_t NowSeconds() { return static_cast<int32_t>(CQXDateTime().GetEpochTime()); }

}  // namespace

// One indexed item. A read task holds it through a weak reference, so it outlives its index entry
// while a read still uses it.
struct CQXPersistentCache::ItemPriv {
  bool removed = false;
  CQXString path;
  std::unique_ptr<CQXPersistentCacheItem> item = std::make_unique<CQXPersistentCacheItem>();
  // Serialises reading the file against deleting it.
  std::mutex mutex;
};

// Members in destruction order reversed: the pool goes first (its read may still use the index
// through the cache), the writer and the file mutex it borrows go last.
struct CQXPersistentCache::Priv {
  std::mutex fileMutex;
  CQXTrickleWriter writer;
  std::map<CQXUrl, std::shared_ptr<ItemPriv>> index;
  uint32_t maxSize = 0;
  CQXString directoryPath;
  mutable std::recursive_mutex mutex;
  // Every item's digest is made under it; empty when it could not be kept, and then nothing is
  // written or served. Read-only after construction.
  std::vector<uint8_t> key;
  // False while the pool loads the index (StartLoadingIndex): lookups wait behind it on the pool.
  bool indexLoaded = true;
  // The item files added or removed while the index loads: the load leaves them as they are.
  std::set<CQXString> changedWhileLoading;
  // Set by the destructor and by Clear: a load still running stops and indexes nothing more.
  std::atomic<bool> stopLoading{false};
  std::shared_future<void> indexLoad;
  std::unique_ptr<CQXThreadPool> pool;
};

std::unique_ptr<CQXPersistentCache> CQXPersistentCache::Create(uint32_t maxSize, const CQXString& directoryPath) {
  auto cache = std::make_unique<CQXPersistentCache>(maxSize, directoryPath);
  cache->StartLoadingIndex();
  return cache;
}

void CQXPersistentCache::StartLoadingIndex() {
  auto done = std::make_shared<std::promise<void>>();
  {
    std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
    m_priv->indexLoaded = false;
    m_priv->indexLoad = done->get_future().share();
  }
  CQXFuture<bool> loaded;
  std::unique_ptr<CQXTaskBase> task = QxMakeTask(loaded, [this, done]() {
    LoadIndex();
    done->set_value();
    return true;
  });
  if (!m_priv->pool->QueueTask(task)) {
    std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
    m_priv->indexLoaded = true;
    done->set_value();
  }
}

void CQXPersistentCache::WaitForIndex() {
  std::shared_future<void> load;
  {
    std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
    load = m_priv->indexLoad;
  }
  if (load.valid()) load.wait();
}

uint64_t CQXPersistentCache::GetItemFileLimit() const {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  return uint64_t{m_priv->maxSize} + sizeof(CQXPersistentCacheItem::kMagic) + CQXPersistentCacheItem::kFixedSize +
         kMaxUrlBytes;
}

bool CQXPersistentCache::ReadItem(const CQXString& path, uint64_t limit, CQXPersistentCacheItem& item,
                                  const std::function<bool(std::istream&)>& rest) {
  CQXDataFileStatus status;
  const std::unique_ptr<FILE, ItemFileCloser> file(QxOpenDataFile(path, limit, status));
  if (file == nullptr) {
    if (status.kind == CQXDataFileStatus::Refused) {
      QX_LOG(kPersistentCacheTag, CQXLogSeverity::Error, "Cache item %s", status.reason.c_str());
    }
    return false;
  }
  CQXReadOnlyFILEBuffer buffer(file.get(), kItemReadBufferBytes);
  std::istream stream(&buffer);
  return CQXPersistentCacheItem::Read(stream, item) && (!rest || rest(stream));
}

CQXPersistentCache::CQXPersistentCache(uint32_t maxSize, const CQXString& directoryPath)
    : m_priv(std::make_unique<Priv>()) {
  m_priv->maxSize = maxSize;
  m_priv->directoryPath = directoryPath;
  if (!m_priv->directoryPath.EndsWith(CQXDir::GetSeparator().GetCString())) {
    m_priv->directoryPath.Append(CQXDir::GetSeparator());
  }
  CQXDir::CreateDirectory(m_priv->directoryPath, true);
  // Derived from the device's key, kept nowhere on the disk: items planted by whoever writes the
  // data folder do not pass.
  m_priv->key =
      CQXSecureStorageBridgeBase::DeriveDeviceKey(CQXString("http cache item"), CQXPersistentCacheItem::kKeySize);
  if (m_priv->key.empty()) {
    // Without one, beside the folder rather than in it, where Clear would delete it.
    CQXString keyPath = m_priv->directoryPath.SubString(0, m_priv->directoryPath.GetLength() - 1);
    keyPath.Append(".key");
    m_priv->key = CQXPersistentCacheItem::LoadOrCreateKey(keyPath);
  }
  m_priv->pool = std::make_unique<CQXThreadPool>("CQXPCache", 1, 1, 1, 0, CQXThread::Inherit, kCachePoolStackSize);
  m_priv->writer.WriteFailed.Connect(*this, &CQXPersistentCache::OnWriteFailed, CQXSignalBase::Queued);
}

CQXPersistentCache::~CQXPersistentCache() {
  m_priv->writer.WriteFailed.Disconnect(*this, &CQXPersistentCache::OnWriteFailed);
  m_priv->stopLoading = true;
  if (t_inReadTask) {
    // A read task held the last reference: its own pool cannot be shut down from inside it, so
    // another thread waits for the task to return and then ends the pool.
    std::thread([pool = std::move(m_priv->pool)]() mutable { pool.reset(); }).detach();
    return;
  }
  m_priv->pool->Shutdown();
}

void CQXPersistentCache::AddResponse(const CQXUrl& url, const std::shared_ptr<CQXHTTPResponse>& response) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  // A private or no-store answer is meant for this request alone and never reaches the disk.
  if (response == nullptr || m_priv->key.empty() || m_priv->maxSize == 0 || response->GetSize() > m_priv->maxSize ||
      m_priv->index.count(url) != 0 || response->IsPrivate() || response->IsNoStore() ||
      (!response->GetVary().IsEmpty() && !response->HasVariedRequestHeaders())) {
    return;
  }
  auto entry = std::make_shared<ItemPriv>();
  CQXPersistentCacheItem& item = *entry->item;
  const std::string& header = response->GetHeaderText().GetStdString();
  const std::vector<uint8_t>& body = response->GetBodyBuffer();
  item.url = url.ToString();
  item.statusCode = response->GetStatusCode();
  item.storedAt = NowSeconds();
  // An answer whose exchange nobody timed arrived as it is stored.
  const bool timed = response->GetResponseTime() > 0;
  item.responseTime = timed ? response->GetResponseTime() : item.storedAt;
  item.requestTime = timed && response->GetRequestTime() > 0 ? response->GetRequestTime() : item.responseTime;
  const int64_t age = timed || !response->GetDate().IsEmpty() ? QxHTTPCurrentAge(*response, item.storedAt) : 0;
  // What remains of its freshness: a read past it needs a validator.
  item.lifetime = response->IsNoCache() ? 0 : std::max<int64_t>(QxHTTPFreshnessLifetime(*response) - age, 0);
  item.revalidatable = !response->GetETag().IsEmpty();
  if (response->HasVariedRequestHeaders()) {
    item.varied = response->GetVariedRequestHeaders();
  }
  item.headerLength = static_cast<uint32_t>(header.size());
  item.bodyLength = static_cast<uint32_t>(body.size());
  item.checksum = item.Digest(m_priv->key, response->GetHeaderText(), body.data());

  const uint64_t fileBytes = item.GetFileSize();
  // Read back, a larger file would be refused.
  if (fileBytes > GetItemFileLimit()) {
    return;
  }
  FreeRoom(fileBytes);

  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> image = item.BuildFile(response->GetHeaderText(), body.data(), size);
  if (image == nullptr) {
    QX_LOG(kPersistentCacheTag, CQXLogSeverity::Error, "Could not build the cache item of [%s]", item.url.GetCString());
    return;
  }
  entry->path = GetItemPath(CQXHash::MD5(item.url));
  if (!m_priv->indexLoaded) {
    m_priv->changedWhileLoading.insert(entry->path);
  }
  m_priv->writer.Write(std::move(image), size, entry->path, &m_priv->fileMutex);
  m_priv->index[url] = std::move(entry);
}

void CQXPersistentCache::RemoveResponse(const CQXUrl& url) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  const auto found = m_priv->index.find(url);
  if (found == m_priv->index.end()) {
    if (!m_priv->indexLoaded) {
      // Its file may not be indexed yet: it must not be afterwards.
      const CQXString path = GetItemPath(CQXHash::MD5(url.ToString()));
      m_priv->changedWhileLoading.insert(path);
      DeleteFile(path, false);
    }
    return;
  }
  const std::shared_ptr<ItemPriv> entry = found->second;
  {
    std::lock_guard<std::mutex> fileLock(m_priv->fileMutex);
    m_priv->writer.CancelWrite(entry->path);
  }
  {
    std::lock_guard<std::mutex> itemLock(entry->mutex);
    DeleteFile(entry->path, false);
    entry->removed = true;
  }
  m_priv->index.erase(found);
}

bool CQXPersistentCache::ContainsResponse(const CQXUrl& url) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  return m_priv->index.count(url) != 0 || GetFileSize(GetItemPath(CQXHash::MD5(url.ToString()))) != -1;
}

std::shared_ptr<CQXPersistentCache::ItemPriv> CQXPersistentCache::FindItem(const CQXUrl& url) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  const auto found = m_priv->index.find(url);
  if (found != m_priv->index.end()) {
    return found->second;
  }
  const CQXString path = GetItemPath(CQXHash::MD5(url.ToString()));
  if (GetFileSize(path) == -1) {
    return nullptr;
  }
  // Its head is read with the rest of the item.
  auto entry = std::make_shared<ItemPriv>();
  entry->path = path;
  m_priv->index[url] = entry;
  return entry;
}

std::shared_ptr<IQXCache::ResponseFuture> CQXPersistentCache::GetResponse(const CQXUrl& url) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  auto future = std::make_shared<ResponseFuture>();
  std::unique_ptr<CQXTaskBase> task;
  if (!m_priv->indexLoaded) {
    // The index loads on the pool's one thread: a lookup queued behind it is made once the index
    // has loaded, so a start without a network still finds what the disk holds, and no thread but
    // the pool's waits for the disk.
    task = QxMakeTask(
        *future,
        [](const std::weak_ptr<IQXCache>& cache, const CQXUrl& itemUrl) -> std::shared_ptr<CQXHTTPResponse> {
          // Set before the cache is held: this task may let go of its last reference.
          t_inReadTask = true;
          std::shared_ptr<ItemPriv> item;
          if (const std::shared_ptr<IQXCache> held = cache.lock()) {
            item = static_cast<CQXPersistentCache&>(*held).FindItem(itemUrl);
          }
          std::shared_ptr<CQXHTTPResponse> response = item ? RetrieveResponse(cache, item, itemUrl) : nullptr;
          t_inReadTask = false;
          return response;
        },
        weak_from_this(), url);
  } else {
    const std::shared_ptr<ItemPriv> entry = FindItem(url);
    if (!entry) {
      return nullptr;
    }
    task = QxMakeTask(
        *future,
        [](const std::weak_ptr<IQXCache>& cache, const std::weak_ptr<ItemPriv>& item, const CQXUrl& itemUrl) {
          t_inReadTask = true;
          std::shared_ptr<CQXHTTPResponse> response = RetrieveResponse(cache, item, itemUrl);
          t_inReadTask = false;
          return response;
        },
        weak_from_this(), std::weak_ptr<ItemPriv>(entry), url);
  }
  if (!m_priv->pool->QueueTask(task)) {
    future->Cancel();
  }
  return future;
}

std::shared_ptr<CQXHTTPResponse> CQXPersistentCache::RetrieveResponse(const std::weak_ptr<IQXCache>& weakCache,
                                                                      const std::weak_ptr<ItemPriv>& weakItem,
                                                                      const CQXUrl& url) {
  QX_PROFILER_BLOCK("Cached Response Retrieval");
  const std::shared_ptr<IQXCache> cache = weakCache.lock();
  const std::shared_ptr<ItemPriv> entry = weakItem.lock();
  if (cache == nullptr || entry == nullptr) {
    return nullptr;
  }
  auto& owner = static_cast<CQXPersistentCache&>(*cache);
  // Before the item's mutex: the cache mutex is never taken while it is held.
  const uint64_t limit = owner.GetItemFileLimit();
  std::unique_lock<std::mutex> itemLock(entry->mutex);
  if (entry->removed) {
    return nullptr;
  }
  const std::vector<uint8_t>& key = owner.m_priv->key;
  // The head is read into a copy: the index's item is read under the cache mutex only. An item
  // stored for another URL is no answer to this one, whatever its file is called.
  CQXPersistentCacheItem item;
  std::string header;
  std::vector<uint8_t> body;
  const auto readRest = [&item, &url, &header, &body](std::istream& file) {
    if (item.url != url.ToString()) {
      return false;
    }
    // On 32-bit seconds, as the file stores them; an expiry past their range is the storing time.
    const int64_t sum = int64_t{item.storedAt} + static_cast<int32_t>(item.lifetime);
    const int64_t expiry = sum > std::numeric_limits<int32_t>::max() || sum < 0 ? item.storedAt : sum;
    if (NowSeconds() >= expiry && !item.revalidatable) {
      return false;
    }
    header.assign(item.headerLength, '\0');
    body.resize(item.bodyLength);
    file.read(header.data(), item.headerLength);
    const bool headerRead = file.gcount() == static_cast<std::streamsize>(item.headerLength);
    file.read(reinterpret_cast<char*>(body.data()), item.bodyLength);
    return headerRead && file.gcount() == static_cast<std::streamsize>(item.bodyLength);
  };
  if (ReadItem(entry->path, limit, item, readRest)) {
    const CQXString headerText(std::move(header));
    if (item.Digest(key, headerText, body.data()) == item.checksum && !item.checksum.IsEmpty()) {
      std::shared_ptr<CQXHTTPResponse> response = CQXHTTPResponse::CreateResponse(headerText, body);
      response->SetState(CQXHTTPResponse::Completed);
      response->SetStatusCode(item.statusCode);
      response->SetExchangeTimes(item.requestTime, item.responseTime);
      // Kept for every item: those without a Vary simply have none.
      response->SetVariedRequestHeaders(item.varied);
      itemLock.unlock();
      // An item found on disk without being indexed enters the budget with its real size.
      std::lock_guard<std::recursive_mutex> lock(owner.m_priv->mutex);
      std::lock_guard<std::mutex> relock(entry->mutex);
      if (!entry->removed) {
        *entry->item = item;
      }
      return response;
    }
  }
  itemLock.unlock();
  cache->RemoveResponse(url);
  return nullptr;
}

void CQXPersistentCache::Clear() {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  // What a load still running would index is deleted here.
  if (!m_priv->indexLoaded) {
    m_priv->stopLoading = true;
  }
  {
    std::lock_guard<std::mutex> fileLock(m_priv->fileMutex);
    for (const auto& entry : m_priv->index) {
      m_priv->writer.CancelWrite(entry.second->path);
    }
  }
  m_priv->index.clear();
  int32_t count = 0;
  for (const CQXString& name : ListFiles()) {
    if (name == "." || name == "..") {
      continue;
    }
    ++count;
    DeleteFile(GetItemPath(name), true);
  }
  OnCacheCleared();
  QX_LOG(kPersistentCacheTag, CQXLogSeverity::Debug, "Removed [%d] cache files on disk", count);
}

void CQXPersistentCache::PrintContents() {}

void CQXPersistentCache::Configure(const CQXNetworkConfiguration& configuration) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  m_priv->maxSize = configuration.GetPersistentCacheSize();
  FreeRoom(0);
}

bool CQXPersistentCache::WaitForWrites() { return m_priv->writer.WaitForWrites(); }

uint64_t CQXPersistentCache::GetSizeInBytes() const {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  uint64_t total = 0;
  for (const auto& entry : m_priv->index) {
    total += entry.second->item->GetSize();
  }
  return total;
}

bool CQXPersistentCache::IsFull() const { return GetSizeInBytes() >= GetMaximumSize(); }

uint32_t CQXPersistentCache::GetMaximumSize() const {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  return m_priv->maxSize;
}

CQXString CQXPersistentCache::GetDirectoryPath() const {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  return m_priv->directoryPath;
}

std::vector<CQXString> CQXPersistentCache::ListFiles() { return CQXDir::ListEntries(GetDirectoryPath()); }

void CQXPersistentCache::OnFileRemoved(const CQXString&, bool) {}

void CQXPersistentCache::OnCacheCleared() {}

// Each head is read without the cache mutex, so that lookups and writes go on meanwhile; what a
// head gives is entered under it, unless the cache changed that file in the meantime.
void CQXPersistentCache::LoadIndex() {
  int32_t valid = 0;
  int32_t removed = 0;
  const uint64_t limit = GetItemFileLimit();
  for (const CQXString& name : ListFiles()) {
    if (m_priv->stopLoading) {
      break;
    }
    if (name == "." || name == "..") {
      continue;
    }
    const CQXString path = GetItemPath(name);
    if (GetFileSize(path) == -1) {
      continue;
    }
    auto entry = std::make_shared<ItemPriv>();
    entry->path = path;
    // Only the file named for its URL is that URL's item; a copy under another name is not.
    const bool read = ReadItem(path, limit, *entry->item) && CQXHash::MD5(entry->item->url) == name;
    std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
    if (m_priv->stopLoading) {
      break;
    }
    if (m_priv->changedWhileLoading.count(path) != 0) {
      continue;
    }
    if (read) {
      m_priv->index[CQXUrl(entry->item->url)] = std::move(entry);
      ++valid;
    } else {
      DeleteFile(path, false);
      ++removed;
    }
  }
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  m_priv->indexLoaded = true;
  m_priv->stopLoading = false;
  m_priv->changedWhileLoading.clear();
  QX_LOG(kPersistentCacheTag, CQXLogSeverity::Debug,
         "Found [%d] valid cache files on disk and removed [%d] expired or corrupt ones.", valid, removed);
}

// Random victims: cheap, and no bookkeeping of age or use on every hit.
void CQXPersistentCache::FreeRoom(uint64_t bytes) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  uint64_t total = GetSizeInBytes();
  while (m_priv->maxSize < bytes + total && !m_priv->index.empty()) {
    auto victim = m_priv->index.begin();
    std::advance(victim, QxRandomFast() % m_priv->index.size());
    const uint64_t size = victim->second->item->GetSize();
    const CQXUrl url = victim->first;
    RemoveResponse(url);
    total = total > size ? total - size : 0;
  }
}

CQXString CQXPersistentCache::GetItemPath(const CQXString& fileName) const {
  CQXString path = GetDirectoryPath();
  path.Append(fileName);
  return path;
}

void CQXPersistentCache::DeleteFile(const CQXString& path, bool clearing) {
  if (GetFileSize(path) != -1 && ::unlink(path.GetCString()) == 0) {
    OnFileRemoved(path, clearing);
  }
}

void CQXPersistentCache::OnWriteFailed(const CQXString& path) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  for (const auto& entry : m_priv->index) {
    if (entry.second->path == path) {
      const CQXUrl url = entry.first;
      RemoveResponse(url);
      return;
    }
  }
}
