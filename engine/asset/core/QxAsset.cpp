/*
 * Keeps the state common to all assets and runs their load cycle. Load passes the asset to the
 * asset services, reads the loaded flag to learn the outcome and then calls the OnLoaded hook;
 * Unload calls the ReleaseData hook and clears the flag. An empty path means there is no file to
 * read, which makes Load succeed at once and Unload do nothing. Once an asset has an ID, a name
 * change needs the agreement of the services.
 */
#include "asset/core/QxAsset.h"

#include "asset/core/QxAssetBif.h"
#include "asset/core/QxAssetJSON.h"
#include "asset/core/QxAssetLoadParams.h"
#include "asset/core/QxAssetScript.h"
#include "asset/core/QxAssetServices.h"
#include "asset/core/QxAssetSound.h"
#include "asset/core/QxAssetTimelineSource.h"
#include "asset/core/QxAssetTranslation.h"
#include "asset/core/QxAssetVideo.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "asset/decoders/QxAssetDecoder.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxAssetShaderObject.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxAssetTextureFramebuffer.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "foundation/diagnostics/QxLog.h"

// Every record of the folder is registered here, in the one file that every asset links (its
// constructor is here), so that all asset classes can be found by name from program start.
QX_RTTI_REGISTER(CQXAsset);
QX_RTTI_REGISTER(CQXAssetHardware);
QX_RTTI_REGISTER(CQXAssetTextureBase);
QX_RTTI_REGISTER(CQXAssetTexture);
QX_RTTI_REGISTER(CQXAssetTextureFramebuffer);
QX_RTTI_REGISTER(CQXAssetTextureRaw);
QX_RTTI_REGISTER(CQXAssetFramebuffer);
QX_RTTI_REGISTER(CQXAssetBufferObjectData);
QX_RTTI_REGISTER(CQXAssetShaderProgram);
QX_RTTI_REGISTER(CQXAssetShaderObject);
QX_RTTI_REGISTER(CQXAssetSound);
QX_RTTI_REGISTER(CQXAssetVideo);
QX_RTTI_REGISTER(CQXAssetViewTemplate);
QX_RTTI_REGISTER(CQXAssetScript);
QX_RTTI_REGISTER(CQXAssetJSON);
QX_RTTI_REGISTER(CQXAssetTimelineSource);
QX_RTTI_REGISTER(CQXAssetTranslation);
QX_RTTI_REGISTER(CQXAssetBif);
QX_RTTI_REGISTER(CQXAssetLoadParams);
QX_RTTI_REGISTER(CQXShaderObjectAssetLoadParams);
QX_RTTI_REGISTER(CQXImageAssetLoadParams);
QX_RTTI_REGISTER(CQXAssetDecoder);

namespace {
constexpr const char* kAssetTag = "CQXAsset";
}  // namespace

struct CQXAsset::Priv {
  bool loaded = false;
  int32_t id = InvalidID;
  uint32_t approximateSize = 0;
  CQXString name;
  CQXString path;
  std::unique_ptr<CQXAssetLoadParams> loadParams;
};

CQXAsset::CQXAsset() : m_priv(std::make_unique<Priv>()) {}

// Defaulted here because destroying the unique_ptr members needs the full definitions of Priv and
// CQXAssetLoadParams.
CQXAsset::~CQXAsset() = default;

int32_t CQXAsset::GetID() const { return m_priv->id; }

void CQXAsset::SetID(int32_t id) { m_priv->id = id; }

const CQXString& CQXAsset::GetName() const { return m_priv->name; }

bool CQXAsset::SetName(const CQXString& name) {
  // Setting the current name again succeeds without asking the services, managed or not.
  if (name == m_priv->name) return true;
  if (m_priv->id != InvalidID) {
    IQXAssetServices* services = IQXAssetServices::GetInstance();
    // The services receive both names while the asset still carries the old one; the new name is
    // stored only after they accept. A managed asset is also refused when there is no services
    // instance.
    if (services == nullptr || !services->RenameAsset(*this, m_priv->name, name)) {
      QX_LOG(
          kAssetTag, CQXLogSeverity::Error,
          "Failed to set name to [%s]. This asset is managed by the asset manager and an asset named [%s] " "already exists in the asset manager. Assets in the asset manager must be uniquely named.",
          name.GetCString(), name.GetCString());
      return false;
    }
  }
  m_priv->name = name;
  return true;
}

const CQXString& CQXAsset::GetPath() const { return m_priv->path; }

void CQXAsset::SetPath(const CQXString& path, int resolve) {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  if (resolve == 1 && !path.IsEmpty() && services != nullptr) {
    // The runtime type is that of the actual object, so a derived asset is resolved for its own
    // class. Without services, a path to be resolved is stored unchanged below.
    m_priv->path = services->ResolvePath(path, *GetRuntimeTypeInfo());
    return;
  }
  m_priv->path = path;
}

bool CQXAsset::IsLoaded() const { return m_priv->loaded; }

void CQXAsset::SetLoaded(bool loaded) { m_priv->loaded = loaded; }

// The base reports no GPU memory; a kind that holds some has to override this.
CQXAssetSizeInfo CQXAsset::GetApproximateSize() { return {m_priv->approximateSize, 0}; }

void CQXAsset::SetApproximateSize(uint32_t bytes) { m_priv->approximateSize = bytes; }

CQXAssetLoadParams* CQXAsset::GetLoadParams() const { return m_priv->loadParams.get(); }

void CQXAsset::SetLoadParams(std::unique_ptr<CQXAssetLoadParams> params) { m_priv->loadParams = std::move(params); }

bool CQXAsset::Load() {
  if (m_priv->path.IsEmpty()) {
    // This exit and the already-loaded one below skip OnLoaded, so the hook runs only after a load
    // that went through the services.
    m_priv->loaded = true;
    return true;
  }
  if (m_priv->loaded) return true;
  // The loader hands the asset to a decoder as a shared asset; one that no std::shared_ptr holds
  // cannot be handed over.
  std::shared_ptr<CQXAsset> self = weak_from_this().lock();
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  if (self && services != nullptr) services->LoadIntoAsset(self);
  // LoadIntoAsset has its result judged by this flag alone, so the load must have called
  // SetLoaded(true) on the asset. A missing shared owner or missing services leaves the flag false
  // and ends in the same error.
  if (m_priv->loaded) {
    OnLoaded();
  } else {
    QX_LOG(kAssetTag, CQXLogSeverity::Error, "Failed to load asset: %s", m_priv->path.GetCString());
  }
  return m_priv->loaded;
}

void CQXAsset::Unload() {
  if (!m_priv->loaded || m_priv->path.IsEmpty()) return;
  // Data goes first, while the asset still counts as loaded. Overrides should not use accessors
  // that load on demand once the flag is cleared, or the file would be read again.
  ReleaseData();
  m_priv->loaded = false;
}

// The base has no GPU object to make, so it reports success and the asset is not refused.
bool CQXAsset::EnsureGPUObject() { return true; }

void CQXAsset::OnLoaded() {}

void CQXAsset::ReleaseData() {}
