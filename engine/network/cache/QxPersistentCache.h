#pragma once
// The on-disk HTTP response cache: one item file per response (QxPersistentCacheItem.h) in a
// directory, an in-memory index from URL to item built at start-up from the heads of the files,
// and a byte budget kept by removing random items.
//
// An item is served only for the URL it was stored for and only when its digest passes under the
// cache's key: a genuine item copied to another URL's name, or one stored under another key, is
// dropped as a miss. Where the device has a key of its own (the secure storage's), the cache's key
// is derived from it and kept nowhere, so whoever writes the data folder cannot make an item that
// passes. Without one the key is a random one that lies beside the directory (its path with ".key"
// in place of the last "/"), which keeps out items made elsewhere but not those of whoever can
// read that folder too. Without a key (it can be neither read nor made) the cache stores and
// serves nothing.
//
// Item files are opened as QxOpenDataFile opens them (no link, FIFO, device or directory, and no
// file larger than an item of the cache's budget is read): such a file is logged and deleted like
// a damaged item, and the rest of the cache goes on.
//
// Nothing here reads a body on the caller's thread: a hit is answered with a future that the
// cache's one-thread pool "CQXPCache" completes after reading, checking and rebuilding the
// response. Writes go through the cache's trickle writer. A read or write that fails removes the
// item, so a full or read-only disk leaves the cache empty but working.
//
// Threads: the cache lives on the thread that created it (its dispatcher delivers the writer's
// failure reports); every public method may be called from any thread and holds the cache's
// recursive mutex. Lock order: cache mutex, then the file mutex or an item's mutex.

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <vector>

#include "foundation/string/QxString.h"
#include "network/cache/QxCache.h"
#include "signal/signal/QxSignalHandler.h"

class CQXPersistentCacheItem;

class CQXPersistentCache : public IQXCache, public CQXSignalHandler {
  QX_RTTI_CLASS(CQXPersistentCache, QX_RTTI_NON_INSTANTIABLE, IQXCache)

 public:
  // A cache of maxSize bytes in directoryPath, its index loaded from the directory on the cache's
  // pool: the caller does not wait for the disk, and lookups made before it has loaded are answered after it.
  static std::unique_ptr<CQXPersistentCache> Create(uint32_t maxSize, const CQXString& directoryPath);

  // Creates the directory when it is missing; the index stays empty until LoadIndex.
  CQXPersistentCache(uint32_t maxSize, const CQXString& directoryPath);
  // Waits for a read that is running; cancels pending writes.
  ~CQXPersistentCache() override;
  CQXPersistentCache(const CQXPersistentCache&) = delete;
  CQXPersistentCache& operator=(const CQXPersistentCache&) = delete;

  // Private and no-store answers are never written.
  void AddResponse(const CQXUrl& url, const std::shared_ptr<CQXHTTPResponse>& response) override;
  void RemoveResponse(const CQXUrl& url) override;
  // True also for a URL whose file exists but is not indexed yet.
  bool ContainsResponse(const CQXUrl& url) override;
  std::shared_ptr<ResponseFuture> GetResponse(const CQXUrl& url) override;
  // Deletes every entry of the directory, cache item or not.
  void Clear() override;
  void PrintContents() override;
  void Configure(const CQXNetworkConfiguration& configuration) override;
  const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const override { return GetClassTypeInfo(); }

  // Blocks until no item is being written; always true.
  bool WaitForWrites();
  // Blocks until the index that Create started loading is loaded; at once without one.
  void WaitForIndex();
  uint64_t GetSizeInBytes() const;
  bool IsFull() const;
  uint32_t GetMaximumSize() const;
  // Always ends with "/".
  CQXString GetDirectoryPath() const;

 protected:
  virtual std::vector<CQXString> ListFiles();
  // After each file this cache deleted; clearing is true while Clear empties the directory.
  virtual void OnFileRemoved(const CQXString& path, bool clearing);
  virtual void OnCacheCleared();
  // Indexes every valid item of the directory and deletes the invalid ones. Create runs it on the
  // pool, where it calls ListFiles and OnFileRemoved: a class that overrides them and is made by
  // Create waits for the index (WaitForIndex) before it goes.
  virtual void LoadIndex();
  // Runs LoadIndex on the pool, as Create does; lookups made meanwhile are answered once it is
  // done (the pool's one thread runs them after it).
  void StartLoadingIndex();

 private:
  struct Priv;
  struct ItemPriv;
  // The url's item: in the index, or its file when the index does not hold it yet; null without
  // either.
  std::shared_ptr<ItemPriv> FindItem(const CQXUrl& url);
  static std::shared_ptr<CQXHTTPResponse> RetrieveResponse(const std::weak_ptr<IQXCache>& cache,
                                                           const std::weak_ptr<ItemPriv>& item, const CQXUrl& url);
  // The largest item file read or written: an answer of the cache's maximum size under a URL of
  // the longest kept.
  uint64_t GetItemFileLimit() const;
  // Reads the head of the item file at path (opened by QxOpenDataFile, no larger than limit; a
  // refused file is logged) and then, when given, the rest through rest; false when either fails.
  static bool ReadItem(const CQXString& path, uint64_t limit, CQXPersistentCacheItem& item,
                       const std::function<bool(std::istream&)>& rest = nullptr);
  void FreeRoom(uint64_t bytes);
  CQXString GetItemPath(const CQXString& fileName) const;
  void DeleteFile(const CQXString& path, bool clearing);
  void OnWriteFailed(const CQXString& path);

  std::unique_ptr<Priv> m_priv;
};
