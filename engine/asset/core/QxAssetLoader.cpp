#include "asset/core/QxAssetLoader.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "asset/core/QxAsset.h"
#include "asset/core/QxAssetLoadParams.h"
#include "asset/core/QxAssetLocator.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/core/QxRemoteAssetCatalogBase.h"
#include "asset/decoders/QxAssetDecoder.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxFile.h"
#include "profiler/QxProfiler.h"
#include "signal/signal/QxSignal.h"
#include "signal/task/QxFuture.h"
#include "signal/task/QxTask.h"
#include "signal/task/QxThreadPool.h"
#include "signal/task/QxThreadPools.h"
#include "signal/thread/QxThread.h"

namespace {

constexpr const char* kAssetLoaderTag = "CQXAssetLoader";
constexpr size_t kSniffSize = 128;
constexpr const char* kCompressedPng = ".compressed.png";
constexpr uint32_t kDecodePoolIdleTimeoutMs = 30000;

// The catalogue a catalogue path names, from the program's asset manager; null, logged, when there
// is none. A host that is no plain decimal number names no catalogue.
std::shared_ptr<CQXAbstractRemoteAssetCatalog> FindCatalog(const CQXString& path) {
  uint64_t id = 0;
  if (!CQXAbstractRemoteAssetCatalog::GetCatalogID(path, &id)) {
    QX_LOG(kAssetLoaderTag, CQXLogSeverity::Error, "The path [%s] names no catalog.", path.GetCString());
    return nullptr;
  }
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  CQXAssetManager* manager = services != nullptr ? services->GetAssetManager() : nullptr;
  std::shared_ptr<CQXAbstractRemoteAssetCatalog> catalog = manager != nullptr ? manager->GetRemoteCatalog(id) : nullptr;
  if (catalog == nullptr) {
    QX_LOG(kAssetLoaderTag, CQXLogSeverity::Error, "A catalog with id [%llu] could not be found.",
           static_cast<unsigned long long>(id));
  }
  return catalog;
}

// Everything after the last '.', or after the '.' that begins the last ".compressed.png", lower
// case; false when the path has no '.'.
bool ExtensionOf(const CQXString& path, CQXString& extension) {
  const std::string& text = path.GetStdString();
  size_t dot = text.rfind(kCompressedPng);
  if (dot == std::string::npos) dot = text.rfind('.');
  if (dot == std::string::npos) return false;
  extension = CQXString(text.substr(dot + 1)).ToLower();
  return true;
}

// A request for CQXAsset itself takes any decoder's class.
bool AcceptsType(const CQXAssetDecoder& decoder, const CQXRuntimeTypeInfo& type) {
  return &type == &CQXAsset::GetClassTypeInfo() || decoder.SupportsType(type);
}

bool AcceptsRequest(const CQXAssetDecoder& decoder, const CQXRuntimeTypeInfo& type, const CQXAssetLoadParams* params) {
  return AcceptsType(decoder, type) && (params == nullptr || decoder.SupportsLoadParams(params));
}

// The content pass asks no class, so its decoder may make something other than what was asked for:
// the shader-object decoder takes every block. Such a file is not of the class the caller wants (a
// video source named captions.vtt, say), which is the caller's affair: it is refused without a
// decode, whose failure would read as damaged data.
bool MakesRequestedType(const CQXAssetDecoder& decoder, const CQXRuntimeTypeInfo& type, const CQXString& path) {
  if (AcceptsType(decoder, type)) return true;
  QX_LOG(kAssetLoaderTag, CQXLogSeverity::Warning, "Asset \"%s\" is not a %s.", path.GetCString(),
         type.GetName().GetCString());
  return false;
}

}  // namespace

void CQXAssetLoader::DecodeListener::OnDecodeStarted(int32_t, uint32_t) {}

void CQXAssetLoader::DecodeListener::OnDecodeCancelled(int32_t, uint32_t) {}

// One pending asynchronous load, owned by the loader's job map. It belongs to the thread that
// asked for the load: the future's outcome and the task's start reach it there through queued
// connections, and it tells the listener, then (on completion or cancellation) has itself removed.
class CQXDecodeJob final : public CQXSignalHandler {
 public:
  CQXDecodeJob(CQXAssetLoader& loader, CQXAssetLoader::DecodeListener* listener, uint32_t userValue, int32_t id)
      : m_loader(loader), m_listener(listener), m_userValue(userValue), m_id(id) {}
  ~CQXDecodeJob() override { DisconnectAll(); }

  CQXFuture<std::shared_ptr<CQXAsset>>& GetFuture() { return m_future; }

  // Under the loader's lock.
  void ClearListener() {
    m_listener = nullptr;
    m_userValue = 0;
  }

  void DecodeStarted();
  void DecodeComplete(std::shared_ptr<CQXAsset> asset);
  void DecodeCancelled();

 private:
  // The listener and its value as they are now, read under the loader's lock since CancelLoad may
  // clear them from another thread.
  std::pair<CQXAssetLoader::DecodeListener*, uint32_t> CurrentListener();

  CQXAssetLoader& m_loader;
  CQXAssetLoader::DecodeListener* m_listener;
  uint32_t m_userValue;
  const int32_t m_id;
  CQXFuture<std::shared_ptr<CQXAsset>> m_future;
};

// The decode of one job on a pool thread. It works on its own copies (path, block, parameters)
// and the stateless decoder only, so it never touches the job or the loader.
class CQXDecodeTask final : public CQXTask<std::shared_ptr<CQXAsset>> {
 public:
  CQXDecodeTask(const CQXFuture<std::shared_ptr<CQXAsset>>& future, CQXAssetDecoder& decoder, const CQXString& path,
                const uint8_t* data, size_t size, bool fromMemory, std::unique_ptr<CQXAssetLoadParams> params)
      : CQXTask(future),
        m_decoder(decoder),
        m_path(path),
        m_data(data, data + size),
        m_fromMemory(fromMemory),
        m_params(std::move(params)) {}

  // Emitted on the pool thread as the decode begins.
  CQXSignal<> startSignal;

 protected:
  std::shared_ptr<CQXAsset> Run() override {
    QX_PROFILER_BLOCK("Asset Decoding");
    startSignal.Emit();
    std::shared_ptr<CQXAsset> asset =
        m_fromMemory ? m_decoder.DecodeFromMemory(m_data.data(), m_data.size(), m_params.get(), this)
                     : m_decoder.DecodeFromPath(m_path, m_params.get(), this);
    if (asset) {
      asset->SetLoaded(true);
      asset->SetPath(m_path, 0);
    }
    return asset;
  }

 private:
  CQXAssetDecoder& m_decoder;
  const CQXString m_path;
  const std::vector<uint8_t> m_data;
  // Kept apart from the block's size: an empty block is still a memory load, never one of the
  // empty path.
  const bool m_fromMemory;
  const std::unique_ptr<CQXAssetLoadParams> m_params;
};

struct CQXAssetLoader::Priv {
  // Guards jobs and nextJobID.
  mutable std::mutex mutex;
  // Asked front to back.
  std::vector<std::unique_ptr<CQXAssetDecoder>> decoders;
  std::map<int32_t, std::unique_ptr<CQXDecodeJob>> jobs;
  int32_t nextJobID = 0;
  CQXThreadPool* pool = nullptr;
  std::unique_ptr<CQXThreadPool> ownedPool;
};

std::pair<CQXAssetLoader::DecodeListener*, uint32_t> CQXDecodeJob::CurrentListener() {
  std::lock_guard<std::mutex> lock(m_loader.m_priv->mutex);
  return {m_listener, m_userValue};
}

void CQXDecodeJob::DecodeStarted() {
  const auto [listener, userValue] = CurrentListener();
  if (listener != nullptr) listener->OnDecodeStarted(m_id, userValue);
}

void CQXDecodeJob::DecodeComplete(std::shared_ptr<CQXAsset> asset) {
  const auto [listener, userValue] = CurrentListener();
  if (listener != nullptr) {
    QX_PROFILER_BLOCK("Decode Listener Handling");
    listener->OnDecodeComplete(m_id, std::move(asset), userValue);
  }
  // Destroys this job: nothing may follow.
  m_loader.RemoveDecodeJob(m_id);
}

void CQXDecodeJob::DecodeCancelled() {
  const auto [listener, userValue] = CurrentListener();
  if (listener != nullptr) listener->OnDecodeCancelled(m_id, userValue);
  m_loader.RemoveDecodeJob(m_id);
}

CQXAssetLoader::CQXAssetLoader(CQXThreadPool* pool) : m_priv(std::make_unique<Priv>()) {
  if (pool == nullptr) {
    const size_t threads = CQXThreadPools::GetDefaultThreadCount();
    m_priv->ownedPool =
        std::make_unique<CQXThreadPool>("DecodePool", threads, threads, threads, kDecodePoolIdleTimeoutMs,
                                        CQXThread::Lowest, CQXThread::kServiceStackSize);
    pool = m_priv->ownedPool.get();
  }
  m_priv->pool = pool;
}

CQXAssetLoader::~CQXAssetLoader() {
  std::map<int32_t, std::unique_ptr<CQXDecodeJob>> jobs;
  {
    std::lock_guard<std::mutex> lock(m_priv->mutex);
    // A decode that runs uses a decoder that goes below: it is waited for.
    for (auto& [id, job] : m_priv->jobs) {
      job->ClearListener();
      job->GetFuture().CancelAndWait();
    }
    jobs.swap(m_priv->jobs);
  }
  // The jobs' queued slot calls die with them.
  jobs.clear();
  m_priv->decoders.clear();
  m_priv->ownedPool.reset();
}

void CQXAssetLoader::AddDecoder(std::unique_ptr<CQXAssetDecoder>& decoder) {
  if (!decoder) {
    QX_LOG("CQXAssetLoader::AddDecoder", CQXLogSeverity::Error, "No decoder specified.");
    return;
  }
  for (const std::unique_ptr<CQXAssetDecoder>& own : m_priv->decoders) {
    if (own.get() == decoder.get()) return;
  }
  m_priv->decoders.insert(m_priv->decoders.begin(), std::move(decoder));
}

std::unique_ptr<CQXAssetDecoder> CQXAssetLoader::RemoveDecoder(CQXAssetDecoder* decoder) {
  if (decoder == nullptr) {
    QX_LOG("CQXAssetLoader::RemoveDecoder", CQXLogSeverity::Error, "No decoder specified.");
    return nullptr;
  }
  auto& decoders = m_priv->decoders;
  auto entry = std::find_if(decoders.begin(), decoders.end(),
                            [decoder](const std::unique_ptr<CQXAssetDecoder>& own) { return own.get() == decoder; });
  if (entry == decoders.end()) return nullptr;
  std::unique_ptr<CQXAssetDecoder> removed = std::move(*entry);
  decoders.erase(entry);
  return removed;
}

size_t CQXAssetLoader::GetDecoderCount() const { return m_priv->decoders.size(); }

CQXAssetDecoder* CQXAssetLoader::GetDecoder(const CQXRuntimeTypeInfo& type, const CQXString& path,
                                            const CQXAssetLoadParams* params) {
  if (path.IsEmpty()) {
    QX_LOG(kAssetLoaderTag, CQXLogSeverity::Error, "GetDecoder - No path given for %s", type.GetName().GetCString());
    return nullptr;
  }
  CQXString extension;
  if (ExtensionOf(path, extension)) {
    for (const std::unique_ptr<CQXAssetDecoder>& decoder : m_priv->decoders) {
      if (AcceptsRequest(*decoder, type, params) && decoder->SupportsExtension(extension)) return decoder.get();
    }
  }
  // The content pass: neither the class nor the parameters are asked, and a file shorter than the
  // sniff is never identified.
  CQXAssetIStream stream(path);
  if (!stream) return nullptr;
  uint8_t head[kSniffSize] = {};
  stream.read(reinterpret_cast<char*>(head), kSniffSize);
  const std::streamsize read = stream.gcount();
  if (!stream || read != static_cast<std::streamsize>(kSniffSize)) {
    QX_LOG(kAssetLoaderTag, CQXLogSeverity::Error, "Could not read %s. Read %lld bytes, expected %llu bytes",
           path.GetCString(), static_cast<long long>(read), static_cast<unsigned long long>(kSniffSize));
    return nullptr;
  }
  for (const std::unique_ptr<CQXAssetDecoder>& decoder : m_priv->decoders) {
    if (decoder->CanDecode(head, kSniffSize)) return decoder.get();
  }
  return nullptr;
}

CQXAssetDecoder* CQXAssetLoader::GetDecoder(const CQXRuntimeTypeInfo& type, const uint8_t* data, size_t size,
                                            const CQXAssetLoadParams* params) {
  if (data == nullptr) return nullptr;
  for (const std::unique_ptr<CQXAssetDecoder>& decoder : m_priv->decoders) {
    if (AcceptsRequest(*decoder, type, params) && decoder->CanDecode(data, size)) return decoder.get();
  }
  return nullptr;
}

CQXAssetDecoder* CQXAssetLoader::GetDecoderForAsset(const std::shared_ptr<CQXAsset>& asset) {
  if (!asset) return nullptr;
  return GetDecoder(*asset->GetRuntimeTypeInfo(), asset->GetPath(), asset->GetLoadParams());
}

CQXString CQXAssetLoader::GetExtensionForData(const CQXRuntimeTypeInfo& type, const uint8_t* data, size_t size) {
  if (data == nullptr) return {};
  for (const std::unique_ptr<CQXAssetDecoder>& decoder : m_priv->decoders) {
    if (AcceptsType(*decoder, type) && decoder->CanDecode(data, size)) return decoder->GetExtension();
  }
  return {};
}

CQXString CQXAssetLoader::GetExtensionForData(const uint8_t* data, size_t size) {
  return GetExtensionForData(CQXAsset::GetClassTypeInfo(), data, size);
}

std::shared_ptr<CQXAsset> CQXAssetLoader::Load(const CQXRuntimeTypeInfo& type, const CQXString& path,
                                               const CQXAssetLoadParams* params) {
  QX_PROFILER_BLOCK("Asset Loading");
  const CQXString resolved = CQXAssetLocator::GetDefault().ResolvePath(path, type);
  CQXAssetDecoder* decoder = GetDecoder(type, resolved, params);
  if (decoder == nullptr) {
    QX_LOG(kAssetLoaderTag, CQXLogSeverity::Error, "No decoder for asset: \"%s\".", resolved.GetCString());
    return nullptr;
  }
  if (!MakesRequestedType(*decoder, type, resolved)) return nullptr;
  std::shared_ptr<CQXAsset> asset;
  if (CQXAbstractRemoteAssetCatalog::IsCatalogPath(resolved)) {
    const std::shared_ptr<CQXAbstractRemoteAssetCatalog> catalog = FindCatalog(resolved);
    if (catalog == nullptr) return nullptr;
    asset = catalog->LoadAsset(resolved, params);
  } else {
    asset = decoder->DecodeFromPath(resolved, params, nullptr);
  }
  if (asset) {
    asset->SetLoaded(true);
    asset->SetPath(resolved, 0);
  }
  return asset;
}

std::shared_ptr<CQXAsset> CQXAssetLoader::LoadFromPath(const CQXRuntimeTypeInfo& type, const CQXString& path,
                                                       const CQXAssetLoadParams* params) {
  QX_PROFILER_BLOCK("Asset Loading");
  CQXAssetDecoder* decoder = GetDecoder(type, path, params);
  if (decoder == nullptr || !MakesRequestedType(*decoder, type, path)) return nullptr;
  std::shared_ptr<CQXAsset> asset;
  if (CQXAbstractRemoteAssetCatalog::IsCatalogPath(path)) {
    const std::shared_ptr<CQXAbstractRemoteAssetCatalog> catalog = FindCatalog(path);
    if (catalog == nullptr) return nullptr;
    asset = catalog->LoadAsset(path, params);
  } else {
    asset = decoder->DecodeFromPath(path, params, nullptr);
  }
  if (asset) {
    asset->SetLoaded(true);
    asset->SetPath(path, 0);
  }
  return asset;
}

std::shared_ptr<CQXAsset> CQXAssetLoader::LoadFromPath(const CQXString& path, const CQXAssetLoadParams* params) {
  return LoadFromPath(CQXAsset::GetClassTypeInfo(), path, params);
}

std::shared_ptr<CQXAsset> CQXAssetLoader::LoadFromMemory(const CQXRuntimeTypeInfo& type, const uint8_t* data,
                                                         size_t size, const CQXAssetLoadParams* params) {
  QX_PROFILER_BLOCK("Asset Loading");
  CQXAssetDecoder* decoder = GetDecoder(type, data, size, params);
  if (decoder == nullptr) return nullptr;
  std::shared_ptr<CQXAsset> asset = decoder->DecodeFromMemory(data, size, params, nullptr);
  if (asset) asset->SetLoaded(true);
  return asset;
}

bool CQXAssetLoader::LoadIntoAsset(const std::shared_ptr<CQXAsset>& asset) {
  QX_PROFILER_BLOCK("Asset Loading");
  CQXAssetDecoder* decoder = GetDecoderForAsset(asset);
  if (decoder == nullptr) return false;
  bool loaded = false;
  if (CQXAbstractRemoteAssetCatalog::IsCatalogPath(asset->GetPath())) {
    if (const auto catalog = FindCatalog(asset->GetPath())) {
      const std::vector<uint8_t>& data =
          catalog->GetAssetData(CQXAbstractRemoteAssetCatalog::GetAssetNameFromPath(asset->GetPath()));
      loaded = !data.empty() && decoder->ReloadFromMemory(asset, data.data(), data.size(), nullptr);
    }
  } else {
    loaded = decoder->ReloadFromPath(asset, nullptr);
  }
  asset->SetLoaded(loaded);
  return loaded;
}

int32_t CQXAssetLoader::LoadAsync(const CQXRuntimeTypeInfo& type, const CQXString& path,
                                  const CQXAssetLoadParams* params, DecodeListener* listener, uint32_t userValue) {
  return QueueDecode(type, CQXAssetLocator::GetDefault().ResolvePath(path, type), nullptr, 0, params, listener,
                     userValue);
}

int32_t CQXAssetLoader::LoadFromPathAsync(const CQXRuntimeTypeInfo& type, const CQXString& path,
                                          const CQXAssetLoadParams* params, DecodeListener* listener,
                                          uint32_t userValue) {
  return QueueDecode(type, path, nullptr, 0, params, listener, userValue);
}

int32_t CQXAssetLoader::LoadFromPathAsync(const CQXString& path, const CQXAssetLoadParams* params,
                                          DecodeListener* listener, uint32_t userValue) {
  return QueueDecode(CQXAsset::GetClassTypeInfo(), path, nullptr, 0, params, listener, userValue);
}

int32_t CQXAssetLoader::LoadFromMemoryAsync(const CQXRuntimeTypeInfo& type, const uint8_t* data, size_t size,
                                            const CQXAssetLoadParams* params, DecodeListener* listener,
                                            uint32_t userValue) {
  // A null block fits no decoder, so a memory load always has one.
  if (data == nullptr) return -1;
  return QueueDecode(type, CQXString(), data, size, params, listener, userValue);
}

int32_t CQXAssetLoader::QueueDecode(const CQXRuntimeTypeInfo& type, const CQXString& path, const uint8_t* data,
                                    size_t size, const CQXAssetLoadParams* params, DecodeListener* listener,
                                    uint32_t userValue) {
  const bool fromMemory = data != nullptr;
  CQXAssetDecoder* decoder = fromMemory ? GetDecoder(type, data, size, params) : GetDecoder(type, path, params);
  if (decoder == nullptr || (!fromMemory && !MakesRequestedType(*decoder, type, path))) return -1;

  std::unique_ptr<CQXTaskBase> task;
  int32_t id = 0;
  {
    std::lock_guard<std::mutex> lock(m_priv->mutex);
    id = m_priv->nextJobID++;
    auto job = std::make_unique<CQXDecodeJob>(*this, listener, userValue, id);
    CQXFuture<std::shared_ptr<CQXAsset>>& future = job->GetFuture();
    future.GetCompletedSignal().Connect(*job, &CQXDecodeJob::DecodeComplete, CQXSignalBase::Queued);
    future.GetCancelledSignal().Connect(*job, &CQXDecodeJob::DecodeCancelled, CQXSignalBase::Queued);
    auto decodeTask = std::make_unique<CQXDecodeTask>(future, *decoder, path, data, fromMemory ? size : 0, fromMemory,
                                                      params != nullptr ? params->Clone() : nullptr);
    decodeTask->startSignal.Connect(*job, &CQXDecodeJob::DecodeStarted, CQXSignalBase::Queued);
    m_priv->jobs.emplace(id, std::move(job));
    task = std::move(decodeTask);
    // A pool that refuses the task leaves it here: destroyed unrun below, it cancels the future,
    // and the job ends as a cancelled one.
    m_priv->pool->QueueTask(task);
  }
  return id;
}

void CQXAssetLoader::CancelLoad(int32_t jobID, bool keepListener) {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  auto entry = m_priv->jobs.find(jobID);
  if (entry == m_priv->jobs.end()) return;
  if (!keepListener) entry->second->ClearListener();
  entry->second->GetFuture().Cancel();
}

size_t CQXAssetLoader::GetPendingLoadCount() const {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  return m_priv->jobs.size();
}

void CQXAssetLoader::RemoveDecodeJob(int32_t jobID) {
  std::unique_ptr<CQXDecodeJob> job;
  {
    std::lock_guard<std::mutex> lock(m_priv->mutex);
    auto entry = m_priv->jobs.find(jobID);
    if (entry == m_priv->jobs.end()) return;
    job = std::move(entry->second);
    m_priv->jobs.erase(entry);
  }
}
