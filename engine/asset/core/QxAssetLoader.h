#pragma once
// The asset loader turns a file or an encoded block into an asset. It owns the decoders, chooses
// one per request (by the asset class asked for, the load parameters and the file extension, and
// failing that by the first 128 bytes of the file), runs it, marks the result loaded and gives it
// its path. It neither names assets nor enters them into the asset manager; callers that share an
// asset by name do that themselves.
//
// Asynchronous loads decode on a thread pool: the caller gets a job ID at once and its listener
// hears, on the caller's own thread (through that thread's event dispatcher), when the decode
// starts, when it finished (with the asset or null) and when it was cancelled.
//
// Threads: the decoder list is read without a lock, so AddDecoder and RemoveDecoder must only run
// while no load of any kind runs (the program adds all decoders at start-up). Synchronous loads
// run on the calling thread. Asynchronous loads, CancelLoad and GetPendingLoadCount may be called
// from any thread with an event dispatcher; a job belongs to the thread that asked for it, which
// must process its dispatcher for the listener to be called and the job to go. Listener calls are
// never made on a pool thread nor with the loader's lock held. The destructor must not run on a
// thread of the loader's pool nor inside a listener call, and belongs to the thread the jobs
// belong to.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"
#include "signal/signal/QxSignalHandler.h"

class CQXAsset;
class CQXAssetDecoder;
class CQXAssetLoadParams;
class CQXRuntimeTypeInfo;
class CQXThreadPool;

class CQXAssetLoader : public CQXSignalHandler, public CQXScriptableObject {
 public:
  // Told about an asynchronous load on the thread that asked for it. Owned by the caller, who
  // keeps it alive until its jobs have ended or drops it with CancelLoad (keepListener false).
  class DecodeListener {
   public:
    virtual ~DecodeListener() = default;
    // The asset is null when the decode failed.
    virtual void OnDecodeComplete(int32_t jobID, std::shared_ptr<CQXAsset> asset, uint32_t userValue) = 0;
    virtual void OnDecodeStarted(int32_t jobID, uint32_t userValue);
    virtual void OnDecodeCancelled(int32_t jobID, uint32_t userValue);
  };

  // Decodes on pool, which it does not own; with null it makes and owns a "DecodePool" with one
  // thread per online processor.
  explicit CQXAssetLoader(CQXThreadPool* pool = nullptr);
  // Cancels every pending job without telling its listener, waiting for decodes that already run.
  ~CQXAssetLoader() override;
  CQXAssetLoader(const CQXAssetLoader&) = delete;
  CQXAssetLoader& operator=(const CQXAssetLoader&) = delete;

  // Takes the decoder and asks it before all others. Null is refused (logged); a decoder already
  // in the list stays with the caller.
  void AddDecoder(std::unique_ptr<CQXAssetDecoder>& decoder);
  // Gives the decoder back to the caller; null when it is not in the list (logged only for null).
  std::unique_ptr<CQXAssetDecoder> RemoveDecoder(CQXAssetDecoder* decoder);
  size_t GetDecoderCount() const;

  // The decoder for a file: by class, parameters and extension, then by the file's first 128
  // bytes. Owned by the loader; null when none fits.
  CQXAssetDecoder* GetDecoder(const CQXRuntimeTypeInfo& type, const CQXString& path, const CQXAssetLoadParams* params);
  // The decoder for a block: by class, parameters and content.
  CQXAssetDecoder* GetDecoder(const CQXRuntimeTypeInfo& type, const uint8_t* data, size_t size,
                              const CQXAssetLoadParams* params);
  // The first decoder for the asset's own class, path and stored parameters; null for null.
  CQXAssetDecoder* GetDecoderForAsset(const std::shared_ptr<CQXAsset>& asset);
  // The first extension of the first decoder of the class whose content test accepts the block;
  // empty when none does. Without a type, any class.
  CQXString GetExtensionForData(const CQXRuntimeTypeInfo& type, const uint8_t* data, size_t size);
  CQXString GetExtensionForData(const uint8_t* data, size_t size);

  // Synchronous loads: the loaded asset with its path set, or null. Load resolves path (relative
  // to the class's asset folder) through the default asset locator; LoadFromPath uses it as given
  // (without a type, any class); LoadFromMemory chooses the decoder by content.
  std::shared_ptr<CQXAsset> Load(const CQXRuntimeTypeInfo& type, const CQXString& path,
                                 const CQXAssetLoadParams* params);
  std::shared_ptr<CQXAsset> LoadFromPath(const CQXRuntimeTypeInfo& type, const CQXString& path,
                                         const CQXAssetLoadParams* params);
  std::shared_ptr<CQXAsset> LoadFromPath(const CQXString& path, const CQXAssetLoadParams* params);
  std::shared_ptr<CQXAsset> LoadFromMemory(const CQXRuntimeTypeInfo& type, const uint8_t* data, size_t size,
                                           const CQXAssetLoadParams* params);
  // Fills an existing asset from its path and sets its loaded flag to the outcome; false, with
  // the flag untouched, when no decoder fits.
  bool LoadIntoAsset(const std::shared_ptr<CQXAsset>& asset);

  // Asynchronous loads: the new job ID (0, 1, 2… in call order), or -1 when no decoder fits, in
  // which case nothing is queued and no ID is used. Parameters and the memory block are copied
  // before the call returns.
  int32_t LoadAsync(const CQXRuntimeTypeInfo& type, const CQXString& path, const CQXAssetLoadParams* params,
                    DecodeListener* listener, uint32_t userValue);
  int32_t LoadFromPathAsync(const CQXRuntimeTypeInfo& type, const CQXString& path, const CQXAssetLoadParams* params,
                            DecodeListener* listener, uint32_t userValue);
  int32_t LoadFromPathAsync(const CQXString& path, const CQXAssetLoadParams* params, DecodeListener* listener,
                            uint32_t userValue);
  int32_t LoadFromMemoryAsync(const CQXRuntimeTypeInfo& type, const uint8_t* data, size_t size,
                              const CQXAssetLoadParams* params, DecodeListener* listener, uint32_t userValue);

  // A job whose decode has not started is cancelled; a running one is asked to stop, and ends
  // cancelled only when its decoder honours the request. With keepListener false the listener
  // hears nothing more from the job. Unknown IDs are ignored.
  void CancelLoad(int32_t jobID, bool keepListener);
  // Jobs not yet ended on their thread (their last listener call not yet made).
  size_t GetPendingLoadCount() const;

 private:
  friend class CQXDecodeJob;
  int32_t QueueDecode(const CQXRuntimeTypeInfo& type, const CQXString& path, const uint8_t* data, size_t size,
                      const CQXAssetLoadParams* params, DecodeListener* listener, uint32_t userValue);
  // Takes the ended job out of the map and destroys it.
  void RemoveDecodeJob(int32_t jobID);

  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
