#pragma once
// Hardware assets: assets whose data ends up in a GPU object of the render back end (textures,
// framebuffers, vertex and index data, shader programs).
//
// A hardware asset never calls GL. It makes its GPU object through the render system's factories
// and posts GPU events (gpu/QxGPUEvent.h) to the draw event dispatcher, which generates the
// handle, uploads the asset's data, frees or forgets the handle on the draw thread. At most one
// load event per asset is queued at a time: requests made while one is pending are merged into
// it, since the upload reads the asset's state when it runs.
//
// Threads: set up and changed on the main thread (or on a decode worker before hand-over); the
// posts may come from any thread. OnGPULoaded and ClearGPULoadPending run on the draw thread,
// from the load event. The draw dispatcher is read through the dispatcher registry.

#include <cstdint>
#include <memory>

#include "asset/core/QxAsset.h"
#include "gpu/QxHardwareAssetData.h"

class IQXGPUObject;

class CQXAssetHardware : public CQXAsset, public IQXHardwareAsset {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAssetHardware, QX_RTTI_NON_INSTANTIABLE, CQXAsset)

 public:
  // The option word of a new asset: keep the CPU copy after upload.
  static constexpr uint32_t kDefaultHardwareOption = 0;

  CQXAssetHardware();
  // Has the GPU handle freed on the draw thread (one free-handle event) when there is a GPU
  // object and a draw dispatcher.
  ~CQXAssetHardware() override;

  // Creates the GPU object once and queues handle generation and the first upload; false (with
  // an error) when the kind cannot make its GPU object.
  bool EnsureGPUObject() override;

  // Queues an upload unless one is pending or there is no GPU object yet; answers whether one is
  // pending afterwards (false with a warning when there is no draw dispatcher).
  virtual bool RequestGPULoad();
  // Each queues its event for the GPU object and answers the post's result; false, silently,
  // without a GPU object or a draw dispatcher.
  virtual bool RequestGPUFree();
  virtual bool RequestGPUInvalidate();
  virtual bool RequestGPUGenerate();

  // Empty before EnsureGPUObject; once made, the object stays for the asset's life.
  const std::shared_ptr<IQXGPUObject>& GetGPUObject() const;
  // The GPU object exists and holds the asset's data.
  bool IsGPULoaded() const;
  // 1 lets a static texture or static buffer drop its CPU copy once it is on the GPU; any other
  // value keeps it.
  uint32_t GetHardwareOption() const;
  void SetHardwareOption(uint32_t option);
  // A load event is queued and has not run yet.
  bool IsGPULoadPending() const;

  // IQXHardwareAsset
  const char* GetAssetTypeName() const override;
  CQXString GetAssetName() const override;
  // Run on the draw thread after each upload; nothing here.
  void OnGPULoaded() override {}
  void ClearGPULoadPending() override;

 protected:
  // The kind's back-end object; empty when the back end refuses it.
  virtual std::shared_ptr<IQXGPUObject> CreateGPUObject() = 0;
  // The shared asset as a hardware asset; empty (after an error) when no std::shared_ptr holds it.
  std::shared_ptr<CQXAssetHardware> GetSharedHardware();

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
