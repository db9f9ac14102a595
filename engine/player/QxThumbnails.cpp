/*
 * Shows the picture for a scrub position from one of two kinds of source. With a BIF index, Load
 * and SetBifAsset both drop the old source, take the new index and decode image 0 into a texture
 * that is handed to the image view; Update then only swaps that texture's bitmap. With an image
 * map, Load puts the whole sheet into a material and Update moves the texture matrix to one cell.
 * In both, Update does nothing until a source has been loaded.
 */
#include "player/QxThumbnails.h"

#include <vector>

#include <glm/mat3x3.hpp>

#include "asset/core/QxAssetBif.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/decoders/QxBif.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "foundation/diagnostics/QxLog.h"
#include "renderer/QxMaterial.h"
#include "view/image/QxImageView.h"

namespace {

constexpr const char* kBifThumbnailsTag = "CQXBifThumbnails";
// The image map: a 1920 x 1080 picture of 192 x 108 cells, one cell per 8 seconds.
constexpr uint64_t kImageMapCellMs = 8000;
// Only the ratios of these sizes are used: 1920 / 192 = 10 columns and 1080 / 108 = 10 rows. The
// size of the loaded picture is not consulted.
constexpr int32_t kImageMapWidth = 1920;
constexpr int32_t kImageMapHeight = 1080;
constexpr int32_t kImageMapCellWidth = 192;
constexpr int32_t kImageMapCellHeight = 108;

CQXAssetLoader* ThumbnailAssetLoader() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  return services != nullptr ? services->GetAssetLoader() : nullptr;
}

CQXAssetManager* ThumbnailAssetManager() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  return services != nullptr ? services->GetAssetManager() : nullptr;
}

// The decoder is chosen by the bytes, so a BIF may hold JPEG, PNG or WebP images.
std::shared_ptr<CQXAssetTexture> DecodeThumbnail(const std::vector<uint8_t>& bytes) {
  CQXAssetLoader* loader = ThumbnailAssetLoader();
  if (loader == nullptr || bytes.empty()) return nullptr;
  return QxAssetCast<CQXAssetTexture>(
      loader->LoadFromMemory(CQXAssetTexture::GetClassTypeInfo(), bytes.data(), bytes.size(), nullptr));
}

}  // namespace

// ---- CQXBifThumbnails ----

CQXBifThumbnails::CQXBifThumbnails(CQXImageView* imageView) : m_imageView(imageView) {}

CQXBifThumbnails::~CQXBifThumbnails() {
  Reset();
  m_texture.reset();
}

void CQXBifThumbnails::Load(const CQXString& path) {
  Reset();
  m_path = path;
  m_bif = std::make_shared<CQXBif>(path);
  CreateTexture();
}

void CQXBifThumbnails::SetBifAsset(const std::shared_ptr<CQXAssetBif>& asset) {
  Reset();
  m_asset = asset;
  if (asset == nullptr) return;
  m_bif = asset->GetBif();
  // An asset that yields no index leaves the view at the picture Reset gave it.
  if (m_bif != nullptr) CreateTexture();
}

void CQXBifThumbnails::Reset() {
  // At most one of m_path and m_asset is set, because both loading methods come through here
  // first. A path therefore means that Load made the index and there is no asset to drop.
  if (!m_path.IsEmpty()) {
    m_bif.reset();
    m_path = CQXString();
  } else {
    m_asset.reset();
    m_bif.reset();
  }
  if (m_imageView != nullptr) m_imageView->Reset();
}

void CQXBifThumbnails::LoadFirstImage() {
  m_currentIndex = 0;
  // A source without a first image shows none, not the previous source's.
  m_texture.reset();
  std::vector<uint8_t> bytes;
  if (m_bif == nullptr || !m_bif->GetThumbnailData(0, &bytes) || bytes.empty()) return;
  m_texture = DecodeThumbnail(bytes);
  if (m_texture == nullptr) return;
  const std::shared_ptr<CQXBitmap>& bitmap = m_texture->GetBitmap();
  m_width = bitmap != nullptr ? static_cast<uint32_t>(bitmap->GetWidth()) : 0;
  m_height = bitmap != nullptr ? static_cast<uint32_t>(bitmap->GetHeight()) : 0;
  QX_LOG(kBifThumbnailsTag, CQXLogSeverity::Debug, "w/h = %u / %u", m_width, m_height);
}

void CQXBifThumbnails::CreateTexture() {
  LoadFirstImage();
  if (m_texture == nullptr) return;
  if (CQXAssetManager* manager = ThumbnailAssetManager()) manager->AddAsset(m_texture);
  if (m_imageView != nullptr) m_imageView->SetImageAsset(m_texture, false);
}

void CQXBifThumbnails::Update(uint64_t timeMs) {
  if (m_bif == nullptr) return;
  const uint32_t index = m_bif->GetIndexForTime(timeMs);
  // Times within the same index entry stop here, before any reading or decoding.
  if (index == m_currentIndex) return;
  std::vector<uint8_t> bytes;
  if (!m_bif->GetThumbnailData(index, &bytes)) return;
  const std::shared_ptr<CQXAssetTexture> decoded = DecodeThumbnail(bytes);
  QX_LOG(kBifThumbnailsTag, CQXLogSeverity::Debug, "Updating buffer for %zu", static_cast<size_t>(index));
  // The bitmap changes inside the texture object the view was given, so SetImageAsset is not
  // called again.
  if (decoded != nullptr && m_texture != nullptr) m_texture->SetBitmap(decoded->GetBitmap());
  // The index moves on even when decoding failed, so a broken image is not decoded again on every
  // call for the same entry. When the bytes could not be read, the return above keeps the old
  // index and the next call tries again.
  m_currentIndex = index;
}

// ---- CQXImageMapThumbnails ----

CQXImageMapThumbnails::CQXImageMapThumbnails(int32_t value) : m_value(value) {}

CQXImageMapThumbnails::~CQXImageMapThumbnails() = default;

void CQXImageMapThumbnails::Load(const CQXString& path) {
  m_path = path;
  // Each Load makes a new material, so a caller that copied the pointer from GetMaterial must
  // fetch it again.
  m_material = std::make_shared<CQXMaterial>();
  CQXAssetLoader* loader = ThumbnailAssetLoader();
  m_texture = loader != nullptr
                  ? QxAssetCast<CQXAssetTexture>(loader->Load(CQXAssetTexture::GetClassTypeInfo(), path, nullptr))
                  : nullptr;
  if (CQXAssetManager* manager = ThumbnailAssetManager()) manager->AddAsset(m_texture);
  m_material->SetTexture(0, m_texture);
}

void CQXImageMapThumbnails::Update(uint64_t timeMs) {
  if (m_material == nullptr) return;
  const int32_t cell = static_cast<int32_t>(timeMs / kImageMapCellMs);
  const int32_t columns = kImageMapWidth / kImageMapCellWidth;
  const int32_t rows = kImageMapHeight / kImageMapCellHeight;
  int32_t row = 0;
  int32_t column = cell > 0 ? cell : 0;
  // Cells run row by row: 100000 ms is cell 12, which gives row 1 and column 2.
  if (cell >= columns) {
    row = cell / columns;
    column = cell % columns;
  }
  glm::mat3 matrix(1.0f);
  // glm indexes columns first, so matrix[2] holds the translation. Cell 12 gets scale 0.1 and
  // offset (0.2, 0.1), which maps 0..1 to 0.2..0.3 across and 0.1..0.2 down.
  matrix[0][0] = 1.0f / static_cast<float>(columns);
  matrix[1][1] = 1.0f / static_cast<float>(rows);
  matrix[2][0] = static_cast<float>(column) / static_cast<float>(columns);
  matrix[2][1] = static_cast<float>(row) / static_cast<float>(rows);
  m_material->SetTexture(0, m_material->GetTexture(0), &matrix);
}
