/*
 * Turns each GPU event into its call on the GPU object it holds, and does nothing when that object
 * is empty. A load is the one event that also involves an asset: it locks the asset, makes sure of
 * a GL name, uploads, then reports back. Clones share the GPU object, so a queued copy keeps it
 * alive too.
 */
#include "gpu/QxGPUEvent.h"

std::unique_ptr<CQXEvent> CQXGPUGenerateHandleEvent::Clone() const {
  return std::make_unique<CQXGPUGenerateHandleEvent>(GetGPUObject());
}

void CQXGPUGenerateHandleEvent::Process() {
  if (GetGPUObject()) GetGPUObject()->GenerateHandle();
}

std::unique_ptr<CQXEvent> CQXGPULoadBufferEvent::Clone() const {
  // A gone asset gives an empty pointer rather than an expired one.
  std::weak_ptr<IQXHardwareAsset> asset;
  if (std::shared_ptr<IQXHardwareAsset> alive = m_asset.lock()) asset = alive;
  return std::make_unique<CQXGPULoadBufferEvent>(GetGPUObject(), asset);
}

void CQXGPULoadBufferEvent::Process() {
  // The lock keeps the asset alive until the end of Process, through the upload and both reports.
  std::shared_ptr<IQXHardwareAsset> asset = m_asset.lock();
  const std::shared_ptr<IQXGPUObject>& object = GetGPUObject();
  if (!asset || !object) return;
  // Only Invalid means no name; a Generated, Loaded or Stale object keeps the one it has.
  if (object->GetState() == IQXGPUObject::Invalid) object->GenerateHandle();
  object->Load(asset);
  // A failed upload must not let the asset drop its CPU copy: it would be lost on both sides.
  if (object->GetState() == IQXGPUObject::Loaded) asset->OnGPULoaded();
  // Runs after a failed upload as well, else the asset would stay pending.
  asset->ClearGPULoadPending();
}

std::unique_ptr<CQXEvent> CQXGPUUnloadBufferEvent::Clone() const {
  return std::make_unique<CQXGPUUnloadBufferEvent>(GetGPUObject());
}

void CQXGPUUnloadBufferEvent::Process() {
  if (GetGPUObject()) GetGPUObject()->Unload();
}

std::unique_ptr<CQXEvent> CQXGPUFreeHandleEvent::Clone() const {
  return std::make_unique<CQXGPUFreeHandleEvent>(GetGPUObject());
}

void CQXGPUFreeHandleEvent::Process() {
  if (GetGPUObject()) GetGPUObject()->FreeHandle();
}

std::unique_ptr<CQXEvent> CQXGPUInvalidateHandleEvent::Clone() const {
  return std::make_unique<CQXGPUInvalidateHandleEvent>(GetGPUObject());
}

void CQXGPUInvalidateHandleEvent::Process() {
  if (GetGPUObject()) GetGPUObject()->InvalidateHandle();
}
