/*
 * Keeps the size, format, sampling parameters and dirty rectangles of a texture and turns changes
 * to them into upload requests. The sampling setters mark the whole texture dirty and then call
 * RequestGPULoad, while the size and format setters only store. After an upload, ClearDirtyRegions
 * empties the list and advances the content revision, and OnGPULoaded may drop the CPU pixels
 * through the derived class's ReleaseData.
 */
#include "asset/gpu/QxAssetTextureBase.h"

#include <algorithm>
#include <limits>

#include "bitmap/QxBitmap.h"
#include "gpu/QxBufferObject.h"
#include "gpu/QxMaterialFactory.h"

// Formats 0, 3 and 4 share the default with unknown values, so a new format of another width needs
// its own case.
int32_t QxTextureFormatBytesPerPixel(int32_t format) {
  switch (format) {
    case 1:
    case 2:
    case 6:
      return 2;
    case 5:
      return 1;
    default:
      return 4;
  }
}

struct CQXAssetTextureBase::Priv {
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = 0;
  CQXTextureParameters parameters;
  std::vector<CQXTextureRegion> dirtyRegions;
  int32_t usage = 0;
  uint32_t contentRevision = 0;
};

CQXAssetTextureBase::CQXAssetTextureBase(int32_t usage) : m_priv(std::make_unique<Priv>()) { m_priv->usage = usage; }

CQXAssetTextureBase::~CQXAssetTextureBase() = default;

int32_t CQXAssetTextureBase::GetWidth() const { return m_priv->width; }

int32_t CQXAssetTextureBase::GetHeight() const { return m_priv->height; }

void CQXAssetTextureBase::InvalidateAll() {
  m_priv->dirtyRegions.clear();
  // The virtual getters are used, so a derived class that reads its size elsewhere gets a region
  // of that size.
  m_priv->dirtyRegions.push_back({0, 0, GetWidth(), GetHeight()});
}

const CQXTextureParameters& CQXAssetTextureBase::GetTextureParameters() const { return m_priv->parameters; }

void CQXAssetTextureBase::SetWrapMode(int32_t wrapS, int32_t wrapT) {
  if (m_priv->parameters.wrapS == wrapS && m_priv->parameters.wrapT == wrapT) return;
  InvalidateAll();
  m_priv->parameters.wrapS = wrapS;
  m_priv->parameters.wrapT = wrapT;
  RequestGPULoad();
}

void CQXAssetTextureBase::SetFilterMode(int32_t minFilter, int32_t magFilter) {
  InvalidateAll();
  m_priv->parameters.minFilter = minFilter;
  m_priv->parameters.magFilter = magFilter;
  RequestGPULoad();
}

void CQXAssetTextureBase::SetMipmapping(bool mipmapping) {
  if (m_priv->parameters.mipmapping) return;
  InvalidateAll();
  m_priv->parameters.mipmapping = mipmapping;
  RequestGPULoad();
}

void CQXAssetTextureBase::SetTextureParameters(const CQXTextureParameters& parameters) {
  InvalidateAll();
  // This replaces the whole set, so unlike SetMipmapping it can also switch mipmapping off.
  m_priv->parameters = parameters;
  RequestGPULoad();
}

bool CQXAssetTextureBase::GetMipmapping() const { return m_priv->parameters.mipmapping; }

int32_t CQXAssetTextureBase::GetFormat() const { return m_priv->format; }

int32_t CQXAssetTextureBase::GetUsage() const { return m_priv->usage; }

void CQXAssetTextureBase::SetWidth(int32_t width) { m_priv->width = width; }

void CQXAssetTextureBase::SetHeight(int32_t height) { m_priv->height = height; }

void CQXAssetTextureBase::SetFormat(int32_t format) { m_priv->format = format; }

const std::vector<CQXTextureRegion>& CQXAssetTextureBase::GetDirtyRegions() const { return m_priv->dirtyRegions; }

void CQXAssetTextureBase::ClearDirtyRegions() {
  // An empty list means nothing was sent, so clearing twice in a row counts one change.
  if (!m_priv->dirtyRegions.empty()) ++m_priv->contentRevision;
  m_priv->dirtyRegions.clear();
}

uint32_t CQXAssetTextureBase::GetContentRevision() const { return m_priv->contentRevision; }

void CQXAssetTextureBase::AppendDirtyRegion(const CQXTextureRegion& region) {
  m_priv->dirtyRegions.push_back(region);
  RequestGPULoad();
}

void CQXAssetTextureBase::AddDirtyRegion(const CQXTextureRegion& region) {
  if (m_priv->dirtyRegions.empty()) {
    AppendDirtyRegion(region);
    return;
  }
  // Only the first region grows; later ones added by AppendDirtyRegion stay as they are. For
  // example {0, 0, 10, 10} joined with {20, 5, 10, 10} becomes {0, 0, 30, 15}.
  CQXTextureRegion& first = m_priv->dirtyRegions.front();
  const int32_t left = std::min(first.x, region.x);
  const int32_t top = std::min(first.y, region.y);
  const int32_t right = std::max(first.x + first.width, region.x + region.width);
  const int32_t bottom = std::max(first.y + first.height, region.y + region.height);
  first = {left, top, right - left, bottom - top};
  RequestGPULoad();
}

void CQXAssetTextureBase::OnGPULoaded() {
  if (m_priv->usage == kUsageStatic && GetHardwareOption() == 1) ReleaseData();
}

uint32_t CQXAssetTextureBase::GetGPUBytes() const {
  if (!IsGPULoaded()) return 0;
  // Negative sizes count as 0 instead of turning into huge unsigned values. Even two sides of the
  // largest int32_t times 4 bytes still fit in 64 bits.
  const uint64_t pixels =
      static_cast<uint64_t>(std::max(GetWidth(), 0)) * static_cast<uint64_t>(std::max(GetHeight(), 0));
  double bytes = static_cast<double>(pixels * static_cast<uint64_t>(QxTextureFormatBytesPerPixel(m_priv->format)));
  // The smaller levels add 1/4 + 1/16 + ..., about a third: 512 × 512 at 4 bytes goes from
  // 1,048,576 to 1,398,101 bytes.
  if (m_priv->parameters.mipmapping) bytes *= 1.3333334f;
  return bytes >= static_cast<double>(std::numeric_limits<uint32_t>::max()) ? std::numeric_limits<uint32_t>::max()
                                                                            : static_cast<uint32_t>(bytes);
}

std::shared_ptr<IQXGPUObject> CQXAssetTextureBase::CreateGPUObject() {
  return IQXMaterialFactory::GetInstance()->CreateTexture(GetWidth(), GetHeight(), 0, m_priv->format);
}

void CQXAssetTextureBase::UpdateFromBitmap(const CQXBitmap* bitmap) {
  if (bitmap == nullptr) {
    // Width, height and format stay untouched, so a second ReleaseData on a bitmap texture does
    // not lose them.
    SetApproximateSize(0);
    return;
  }
  m_priv->width = bitmap->GetWidth();
  m_priv->height = bitmap->GetHeight();
  const CQXBitmap::ColorMode mode = bitmap->GetColorMode();
  // These two colour modes have the same numbers as their formats; other modes are recorded as 0,
  // which counts 4 bytes per pixel.
  m_priv->format = (mode == CQXBitmap::RGBA4444 || mode == CQXBitmap::RGB565) ? mode : 0;
  SetApproximateSize(static_cast<uint32_t>(bitmap->GetDataSize()));
}
