#pragma once
// GPU objects: small objects that each own one GL name and fill it from a hardware asset.
//
// Hardware assets live in a higher layer; what the rendering layer needs of them is declared here
// (IQXHardwareAsset, IQXBufferData), and the asset kinds implement it.
//
// Threads: a GPU object is shared by any thread, but every operation that may call GL (all six
// below) runs on the draw thread only, from GPU events (QxGPUEvent.h) or from the renderer. The
// state word may be read from any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class IQXBufferData;

// The side of a hardware asset that the draw thread uses.
class IQXHardwareAsset {
 public:
  virtual ~IQXHardwareAsset() = default;
  // The buffer data of a buffer-data asset; null for every other kind.
  virtual const IQXBufferData* AsBufferData() const { return nullptr; }
  // Run on the draw thread after each upload (may release the asset's CPU copy).
  virtual void OnGPULoaded() {}
  // Run on the draw thread after a load event ran, so that a new load can be requested.
  virtual void ClearGPULoadPending() = 0;
};

// What a GL buffer uploads of a buffer-data asset.
class IQXBufferData {
 public:
  static constexpr uint8_t kVertexData = 0;
  static constexpr uint8_t kIndexData = 1;
  static constexpr uint8_t QX_BUFFER_USAGE_STATIC = 0;
  static constexpr uint8_t QX_BUFFER_USAGE_DYNAMIC = 1;

  virtual ~IQXBufferData() = default;
  // When not empty, holds at least GetSize() bytes.
  virtual const std::vector<uint8_t>& GetData() const = 0;
  virtual uint32_t GetSize() const = 0;
  virtual uint8_t GetBufferType() const = 0;
  virtual uint8_t GetUsage() const = 0;
};

class IQXGPUObject {
 public:
  enum State : uint32_t {
    Invalid = 0,    // no GL name
    Generated = 1,  // a name, no data
    Loaded = 2,
    Stale = 3,  // data had been loaded; a later load found no usable asset
  };

  IQXGPUObject() = default;
  virtual ~IQXGPUObject() = default;
  IQXGPUObject(const IQXGPUObject&) = delete;
  IQXGPUObject& operator=(const IQXGPUObject&) = delete;

  virtual void Load(const std::shared_ptr<IQXHardwareAsset>& asset) = 0;
  virtual void Unload() = 0;
  virtual void Bind() = 0;
  virtual void GenerateHandle() = 0;
  // Deletes the GL name, then invalidates.
  virtual void FreeHandle() = 0;
  // Forgets the GL name without deleting it (the context and its names are gone).
  virtual void InvalidateHandle() = 0;

  State GetState() const { return static_cast<State>(m_state.load(std::memory_order_acquire)); }

 protected:
  void SetState(State state) { m_state.store(state, std::memory_order_release); }
  // A load that found no usable asset: Stale after a successful load, else Generated.
  void ApplyFailedLoad() { SetState(GetState() == Loaded ? Stale : Generated); }

 private:
  std::atomic<uint32_t> m_state{Invalid};
};
