/*
 * Links an asset to its GPU object and turns requests from other threads into events for the draw
 * thread. EnsureGPUObject comes first: it asks the subclass for the object through
 * CreateGPUObject, then queues handle generation and the first upload. Later changes go through
 * RequestGPULoad, where an atomic flag shared with the draw thread merges requests until the
 * queued event has run. The asset must be held by a std::shared_ptr by then, since the load event
 * refers back to it.
 */
#include "asset/gpu/QxAssetHardware.h"

#include <atomic>

#include "asset/gpu/QxAssetTexture.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxGPUEvent.h"
#include "signal/event/QxEventDispatcher.h"

namespace {

constexpr const char* kAssetHardwareTag = "CQXAssetHardware";

// Posts behind queued events of equal priority; false without a draw dispatcher.
bool PostToDraw(std::unique_ptr<CQXEvent> event, CQXEventDispatcher::Priority priority) {
  std::shared_ptr<CQXEventDispatcher> dispatcher = CQXEventDispatcher::GetDrawDispatcher();
  if (!dispatcher) return false;
  return dispatcher->PostEvent(event, priority);
}

}  // namespace

struct CQXAssetHardware::Priv {
  // Set by the posting thread, cleared by the draw thread once the upload ran.
  std::atomic<bool> loadRequested{false};
  std::shared_ptr<IQXGPUObject> gpuObject;
  uint32_t option = kDefaultHardwareOption;
};

CQXAssetHardware::CQXAssetHardware() : m_priv(std::make_unique<Priv>()) {}

CQXAssetHardware::~CQXAssetHardware() {
  // Posted directly because RequestGPUFree is virtual and subclass overrides no longer apply in
  // this destructor. The event is given the GPU object, not the asset, which is gone when the
  // event runs.
  if (m_priv->gpuObject) PostToDraw(std::make_unique<CQXGPUFreeHandleEvent>(m_priv->gpuObject), CQXGPUEvent::kPriority);
  m_priv->gpuObject.reset();
}

// True means that the object exists, not that its handle has been generated: without a draw
// dispatcher nothing is queued, and later calls return at the first test. After a failed creation
// the pointer stays empty, so the next call tries again.
bool CQXAssetHardware::EnsureGPUObject() {
  if (m_priv->gpuObject) return true;
  m_priv->gpuObject = CreateGPUObject();
  if (!m_priv->gpuObject) {
    QX_LOG(kAssetHardwareTag, CQXLogSeverity::Error,
           "Could not generate hardware asset! %s::CreateGPUObject() may not return null!", GetAssetTypeName());
    return false;
  }
  if (CQXEventDispatcher::GetDrawDispatcher()) {
    // Generation is posted ahead of the load because the upload needs a handle to fill.
    PostToDraw(std::make_unique<CQXGPUGenerateHandleEvent>(m_priv->gpuObject), CQXGPUEvent::kPriority);
    RequestGPULoad();
  } else {
    QX_LOG(
        kAssetHardwareTag, CQXLogSeverity::Warning,
        "Could not generate hardware asset because draw dispatcher was null. See " "CQXEventDispatcher::GetDrawDispatcher().");
  }
  return true;
}

// Three changes in a row post one event: the first call turns the flag from false to true and
// posts, the second and third find it true and return true. Once the draw thread has cleared the
// flag, the next change posts again.
bool CQXAssetHardware::RequestGPULoad() {
  if (!m_priv->gpuObject) return m_priv->loadRequested.load();
  std::shared_ptr<CQXEventDispatcher> dispatcher = CQXEventDispatcher::GetDrawDispatcher();
  if (!dispatcher) {
    if (m_priv->loadRequested.load()) return true;
    QX_LOG(
        kAssetHardwareTag, CQXLogSeverity::Warning,
        "Hardware load request could not be completed because the draw dispatcher was null. See " "CQXEventDispatcher::GetDrawDispatcher().");
    return false;
  }
  // The flag is raised before the post: the draw thread may run the event (and clear the flag)
  // before the post returns, and a flag raised afterwards would then block every later upload.
  if (m_priv->loadRequested.exchange(true)) return true;
  std::shared_ptr<CQXAssetHardware> self = GetSharedHardware();
  bool posted = false;
  if (self) {
    // The type record has to be exactly that of CQXAssetTexture; a subclass with its own record
    // gets the general priority.
    const CQXEventDispatcher::Priority priority = GetRuntimeTypeInfo() == &CQXAssetTexture::GetClassTypeInfo()
                                                      ? CQXGPUEvent::kTextureLoadPriority
                                                      : CQXGPUEvent::kPriority;
    // Held weakly so that a queued upload does not prolong the asset's life.
    const std::weak_ptr<IQXHardwareAsset> asset = std::shared_ptr<IQXHardwareAsset>(self);
    std::unique_ptr<CQXEvent> event = std::make_unique<CQXGPULoadBufferEvent>(m_priv->gpuObject, asset);
    posted = dispatcher->PostEvent(event, priority);
  }
  // Without this reset after a failed post, later requests would report a pending upload that was
  // never queued.
  if (!posted) m_priv->loadRequested.store(false);
  return posted;
}

bool CQXAssetHardware::RequestGPUFree() {
  if (!m_priv->gpuObject) return false;
  return PostToDraw(std::make_unique<CQXGPUFreeHandleEvent>(m_priv->gpuObject), CQXGPUEvent::kPriority);
}

bool CQXAssetHardware::RequestGPUInvalidate() {
  if (!m_priv->gpuObject) return false;
  return PostToDraw(std::make_unique<CQXGPUInvalidateHandleEvent>(m_priv->gpuObject), CQXGPUEvent::kPriority);
}

bool CQXAssetHardware::RequestGPUGenerate() {
  if (!m_priv->gpuObject) return false;
  return PostToDraw(std::make_unique<CQXGPUGenerateHandleEvent>(m_priv->gpuObject), CQXGPUEvent::kPriority);
}

const std::shared_ptr<IQXGPUObject>& CQXAssetHardware::GetGPUObject() const { return m_priv->gpuObject; }

bool CQXAssetHardware::IsGPULoaded() const {
  return m_priv->gpuObject && m_priv->gpuObject->GetState() == IQXGPUObject::Loaded;
}

uint32_t CQXAssetHardware::GetHardwareOption() const { return m_priv->option; }

// Only stores the value and requests nothing. OnGPULoaded reads it after an upload, so it must be
// set before that upload runs to have an effect on it.
void CQXAssetHardware::SetHardwareOption(uint32_t option) { m_priv->option = option; }

bool CQXAssetHardware::IsGPULoadPending() const { return m_priv->loadRequested.load(); }

const char* CQXAssetHardware::GetAssetTypeName() const {
  // The record accessor is not const, though reading the record changes nothing.
  return const_cast<CQXAssetHardware*>(this)->GetRuntimeTypeInfo()->GetName().GetCString();
}

CQXString CQXAssetHardware::GetAssetName() const { return GetName().IsEmpty() ? GetPath() : GetName(); }

// Until this is called each new request is merged into the pending one, so the load event has to
// call it for later changes to be uploaded.
void CQXAssetHardware::ClearGPULoadPending() { m_priv->loadRequested.store(false); }

std::shared_ptr<CQXAssetHardware> CQXAssetHardware::GetSharedHardware() {
  // The lock gives an empty pointer for an asset on the stack, and also while the asset's
  // constructor or destructor is running.
  std::shared_ptr<CQXAssetHardware> self = QxAssetCast<CQXAssetHardware>(weak_from_this().lock());
  if (!self) {
    QX_LOG(kAssetHardwareTag, CQXLogSeverity::Error,
           "The hardware asset [%s] is not held by a std::shared_ptr; its GPU work cannot be queued.",
           GetName().GetCString());
  }
  return self;
}
