#pragma once
// GPU objects: small objects that each own one GL name and fill it from a hardware asset.
//
// Hardware assets live in a higher layer; what the rendering layer needs of them is declared here
// in QxHardwareAssetData.h, and the asset kinds implement it.
//
// Threads: a GPU object is shared by any thread, but every operation that may call GL (all six
// below) runs on the draw thread only, from GPU events (QxGPUEvent.h) or from the renderer. The
// state word may be read from any thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include "gpu/QxHardwareAssetData.h"

class CQXGLAbstractBufferObject;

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
  // The object as a GL name holder (buffers, textures, framebuffers), null for other kinds: the
  // renderer asks this for every buffer and texture of every draw, where a cast would cost more.
  virtual const CQXGLAbstractBufferObject* AsGLBufferObject() const { return nullptr; }

 protected:
  void SetState(State state) { m_state.store(state, std::memory_order_release); }
  // A load that found no usable asset: Stale after a successful load, else Generated.
  void ApplyFailedLoad() { SetState(GetState() == Loaded ? Stale : Generated); }

 private:
  std::atomic<uint32_t> m_state{Invalid};
};

// The GPU operations of a null-renderer kind: none of them does anything, and the state stays
// Invalid. Base is the GPU-object interface the kind stands for.
template <class Base>
class CQXNullGPUOperations : public Base {
 public:
  void Load(const std::shared_ptr<IQXHardwareAsset>&) override {}
  void Unload() override {}
  void Bind() override {}
  void GenerateHandle() override {}
  void FreeHandle() override {}
  void InvalidateHandle() override {}
};
