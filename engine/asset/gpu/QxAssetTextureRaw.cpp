/*
 * Holds a raw pixel pointer together with the mode that says who frees it. SetData swaps the
 * buffer, records its shape and either queues an upload or, in mode 3, loads the GPU object at
 * once, while GetPixels exposes the buffer to the upload. Release is the one place that frees,
 * reached from SetData, ReleaseData and the destructor.
 */
#include "asset/gpu/QxAssetTextureRaw.h"

#include <algorithm>
#include <cstdlib>

#include "gpu/QxGPUObject.h"

struct CQXAssetTextureRaw::Priv {
  uint8_t* data = nullptr;
  int32_t mode = 0;
  int32_t rowLength = 0;

  // Lets the buffer go, freeing it when the texture owns it.
  void Release() {
    if (mode == 0) std::free(data);
    data = nullptr;
  }
};

CQXAssetTextureRaw::CQXAssetTextureRaw(int32_t usage, int32_t format)
    : CQXAssetTextureBase(usage), m_priv(std::make_unique<Priv>()) {
  SetFormat(format);
}

CQXAssetTextureRaw::~CQXAssetTextureRaw() { m_priv->Release(); }

void CQXAssetTextureRaw::SetData(uint8_t* data, int32_t width, int32_t height, int32_t rowLength, int32_t mode) {
  // A refused call changes nothing: the previous buffer, size and mode stay.
  if (mode == 2 && rowLength < width) return;
  if (rowLength == 0) rowLength = width;
  // Handing the same buffer in again (refilled in place) must not free the pixels just given.
  if (data != m_priv->data) m_priv->Release();
  m_priv->data = data;
  SetWidth(width);
  SetHeight(height);
  m_priv->rowLength = rowLength;
  // Stored after the release above, which needs the old buffer's mode to decide whether to free
  // it.
  m_priv->mode = mode;
  InvalidateAll();
  if (mode != 3) {
    RequestGPULoad();
    return;
  }
  std::shared_ptr<CQXAssetHardware> self = GetSharedHardware();
  std::shared_ptr<IQXGPUObject> object = GetGPUObject();
  if (self && object) object->Load(self);
  // The pointer is dropped even when there was no GPU object to load, since the caller may reuse
  // the buffer after this call.
  m_priv->data = nullptr;
}

void CQXAssetTextureRaw::SetData(uint8_t* data, int32_t width, int32_t height, int32_t mode) {
  SetData(data, width, height, 0, mode);
}

uint8_t* CQXAssetTextureRaw::GetData() const { return m_priv->data; }

int32_t CQXAssetTextureRaw::GetDataMode() const { return m_priv->mode; }

int32_t CQXAssetTextureRaw::GetRowLength() const { return m_priv->rowLength; }

CQXAssetSizeInfo CQXAssetTextureRaw::GetApproximateSize() {
  uint32_t mainMemory = 0;
  if (m_priv->data != nullptr) {
    // Padding counts too: a row length of 260 with height 100 in format 2 takes 52,000 bytes, even
    // for a width of 256.
    const uint64_t bytes = static_cast<uint64_t>(std::max(m_priv->rowLength, 0)) *
                           static_cast<uint64_t>(std::max(GetHeight(), 0)) *
                           static_cast<uint64_t>(QxTextureFormatBytesPerPixel(GetFormat()));
    mainMemory = static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
  }
  return {mainMemory, GetGPUBytes()};
}

void CQXAssetTextureRaw::ReleaseData() { m_priv->Release(); }

bool CQXAssetTextureRaw::GetPixels(CQXTexturePixels& pixels) {
  if (m_priv->data == nullptr) return false;
  pixels.data = m_priv->data;
  pixels.width = GetWidth();
  pixels.height = GetHeight();
  pixels.rowLength = m_priv->rowLength;
  const int32_t format = GetFormat();
  pixels.colorMode = (format == 1 || format == 2) ? format : 0;
  pixels.owner.reset();
  return true;
}
