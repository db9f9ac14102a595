#pragma once
// GPU events: how GPU work reaches the draw thread. Hardware assets on any thread post them,
// without a target, to the draw event dispatcher (CQXEventDispatcher::GetDrawDispatcher); the
// application's draw-loop handler runs each one's Process during the frame. An event holds its
// GPU object, so an object whose asset is gone lives until its free-handle event has run.
//
// Threads: made and posted on any thread; Process runs on the draw thread only.

#include <memory>

#include "gpu/QxGPUObject.h"
#include "signal/event/QxEvent.h"
#include "signal/event/QxEventDispatcher.h"

class CQXGPUEvent : public CQXEvent {
 public:
  // Texture loads run after every other GPU event queued before them in the same frame.
  static constexpr CQXEventDispatcher::Priority kPriority = 0;
  static constexpr CQXEventDispatcher::Priority kTextureLoadPriority = -2;

  // True for the types 22 to 26, which are all GPU events.
  static bool IsGPUEventType(Type type) { return type >= GPUGenerateHandle && type <= GPUInvalidateHandle; }

  CQXGPUEvent(Type type, std::shared_ptr<IQXGPUObject> object) : CQXEvent(type), m_object(std::move(object)) {}

  virtual void Process() = 0;

  const std::shared_ptr<IQXGPUObject>& GetGPUObject() const { return m_object; }

 private:
  std::shared_ptr<IQXGPUObject> m_object;
};

class CQXGPUGenerateHandleEvent final : public CQXGPUEvent {
 public:
  explicit CQXGPUGenerateHandleEvent(std::shared_ptr<IQXGPUObject> object)
      : CQXGPUEvent(GPUGenerateHandle, std::move(object)) {}
  std::unique_ptr<CQXEvent> Clone() const override;
  void Process() override;
};

// Uploads the asset's data when the asset still lives at that time; a name is generated first
// when the object has none.
class CQXGPULoadBufferEvent final : public CQXGPUEvent {
 public:
  CQXGPULoadBufferEvent(std::shared_ptr<IQXGPUObject> object, const std::weak_ptr<IQXHardwareAsset>& asset)
      : CQXGPUEvent(GPULoadBuffer, std::move(object)), m_asset(asset) {}
  std::unique_ptr<CQXEvent> Clone() const override;
  void Process() override;

 private:
  std::weak_ptr<IQXHardwareAsset> m_asset;
};

class CQXGPUUnloadBufferEvent final : public CQXGPUEvent {
 public:
  explicit CQXGPUUnloadBufferEvent(std::shared_ptr<IQXGPUObject> object)
      : CQXGPUEvent(GPUUnloadBuffer, std::move(object)) {}
  std::unique_ptr<CQXEvent> Clone() const override;
  void Process() override;
};

class CQXGPUFreeHandleEvent final : public CQXGPUEvent {
 public:
  explicit CQXGPUFreeHandleEvent(std::shared_ptr<IQXGPUObject> object)
      : CQXGPUEvent(GPUFreeHandle, std::move(object)) {}
  std::unique_ptr<CQXEvent> Clone() const override;
  void Process() override;
};

class CQXGPUInvalidateHandleEvent final : public CQXGPUEvent {
 public:
  explicit CQXGPUInvalidateHandleEvent(std::shared_ptr<IQXGPUObject> object)
      : CQXGPUEvent(GPUInvalidateHandle, std::move(object)) {}
  std::unique_ptr<CQXEvent> Clone() const override;
  void Process() override;
};
