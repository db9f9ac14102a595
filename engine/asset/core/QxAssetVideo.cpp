#include "asset/core/QxAssetVideo.h"

namespace {
// What the main-memory count of a video asset has always been; the player holds the frames.
constexpr uint32_t kVideoAssetBytes = 224;
}  // namespace

struct CQXAssetVideo::Priv {
  CQXUrl address;
};

CQXAssetVideo::CQXAssetVideo() : m_priv(std::make_unique<Priv>()) {}

CQXAssetVideo::CQXAssetVideo(const CQXString& path, int resolve) : CQXAssetVideo() { SetPath(path, resolve); }

CQXAssetVideo::~CQXAssetVideo() = default;

void CQXAssetVideo::SetVideoPath(const CQXString& path) {
  CQXUrl address;
  address.SetScheme("file");
  address.SetPath(path, true);
  m_priv->address = address;
}

const CQXUrl& CQXAssetVideo::GetVideoPath() const { return m_priv->address; }

CQXAssetSizeInfo CQXAssetVideo::GetApproximateSize() { return {kVideoAssetBytes, 0}; }
