/*
 * Turns an asset's pixels into a GL texture in one pass on the draw thread. SetFormat maps a
 * colour space to the arguments of glTexImage2D and keeps them in Priv. Load checks sizes, binds
 * through the installed cache, sets the sampling, and then sends the whole image or just the dirty
 * rectangles, with mipmaps last. The flag Priv::changed decides between the two: a new format, a
 * new size, a new handle or an unload sets it, and sending or allocating the whole image clears
 * it. GenerateHandle has to come before Load, which returns at once while the handle is 0.
 */
#include "gpu/QxTextureObject.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxCapabilities.h"
#include "gpu/QxGLBindingCache.h"

namespace {

constexpr const char* kTextureObjectTag = "CQXGLTextureObject";
constexpr const char* kFormatTag = "CQXGLMaterialFactory::CreateTexture";

// Covers the formats SetFormat can store. Format is tested before type because luminance and
// RGBA8888 share GL_UNSIGNED_BYTE, so the type alone cannot tell 1 byte from 4. The packed and the
// plain depth formats take 4 as well.
int32_t BytesPerPixel(uint32_t format, uint32_t type) {
  if (format == GL_LUMINANCE) return 1;
  if (format == GL_LUMINANCE_ALPHA || type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4) return 2;
  return 4;
}

// Clearing the lowest set bit leaves nothing only for a power of two: 64 & 63 is 0, while 96 & 95
// is 64.
bool IsPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

GLint WrapMode(int32_t code) {
  switch (code) {
    case 1:
      return GL_MIRRORED_REPEAT;
    case 2:
      return GL_REPEAT;
    default:
      return GL_CLAMP_TO_EDGE;
  }
}

// Codes 0 and 1 blend two mipmap levels. Any other code gives plain GL_LINEAR, which samples level
// 0 alone even when the smaller levels have been made.
GLint MipmapMinFilter(int32_t code) {
  switch (code) {
    case 0:
      return GL_LINEAR_MIPMAP_LINEAR;
    case 1:
      return GL_NEAREST_MIPMAP_LINEAR;
    default:
      return GL_LINEAR;
  }
}

// Client rows are packed without padding; GL's default unpack alignment of 4 would read 1- and
// 2-byte pixel rows at the wrong offsets and past the end of the pixels.
class ScopedPackedRows {
 public:
  explicit ScopedPackedRows(int32_t bytesPerPixel) : m_changed(bytesPerPixel % 4 != 0) {
    if (m_changed) glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  }
  ~ScopedPackedRows() {
    // Puts back GL's default of 4 rather than a saved value, so code around an upload must not
    // count on another alignment surviving it.
    if (m_changed) glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }
  ScopedPackedRows(const ScopedPackedRows&) = delete;
  ScopedPackedRows& operator=(const ScopedPackedRows&) = delete;

 private:
  bool m_changed;
};

// The two source columns (or rows) that output column i of a level newSize wide averages.
void SourcePair(int32_t i, int32_t size, int32_t newSize, int32_t& first, int32_t& second) {
  // An even size pairs columns exactly: i = 3 reads 6 and 7. An odd size spreads the pairs by
  // rounding, so some columns are skipped: 5 columns to 2 gives i = 0 columns 0 and 1, and i = 1
  // lround(2.5) = 3, so columns 3 and 4. For a size of 1 the second index is 1, outside the image,
  // and the caller must not read it.
  if (size % 2 == 0) {
    first = 2 * i;
  } else {
    first = static_cast<int32_t>(
        std::lround(static_cast<float>(i) * (1.0f / static_cast<float>(newSize)) * static_cast<float>(size)));
  }
  second = first + 1;
}

}  // namespace

// The stored description of the image, which outlives single loads so that the next one can tell
// whether the texture on the GPU still has the right shape.
struct CQXGLTextureObject::Priv {
  // The arguments of glTexImage2D.
  int32_t level = 0;
  uint32_t internalFormat = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t border = 0;
  uint32_t format = 0;
  uint32_t type = 0;
  // Starts true because a new texture has no storage, and glTexSubImage2D can only write into
  // storage that glTexImage2D has made.
  bool changed = true;

  bool depthTextures = false;
  bool packedDepthStencil = false;
  // Per side; 0 when the device did not say.
  int32_t maxTextureSize = 0;

  // Levels 1 and on, each averaged from the one above, down to 1 x 1; 32-bit pixels only.
  void MakeSoftwareMipmaps(uint32_t target, const uint8_t* pixels, int32_t rowLength) const;
};

namespace {

// The sizes an upload computes with must fit the int arguments of GL, so that no row offset
// wraps around and points outside the pixels.
bool CheckUploadSize(int32_t width, int32_t height, int32_t rowLength, int32_t bytesPerPixel) {
  if (width < 0 || height < 0 || rowLength < width) {
    QX_LOG(kTextureObjectTag, CQXLogSeverity::Error,
           "Texture of %d x %d pixels with rows of %d pixels cannot be uploaded.", width, height, rowLength);
    return false;
  }
  // Computed in 64 bits so that the test sees the true product: rows of 30000 pixels, 30000 high,
  // at 4 bytes make 3,600,000,000, above the int limit of 2,147,483,647, and are refused.
  const int64_t bytes = static_cast<int64_t>(rowLength) * height * bytesPerPixel;
  if (bytes > std::numeric_limits<int32_t>::max()) {
    QX_LOG(kTextureObjectTag, CQXLogSeverity::Error,
           "Texture of %d x %d pixels with rows of %d pixels is too large to upload (%lld bytes).", width, height,
           rowLength, static_cast<long long>(bytes));
    return false;
  }
  return true;
}

bool FitsDevice(const IQXHardwareAsset& asset, int32_t width, int32_t height, int32_t maxTextureSize) {
  // A limit of 0 means the device gave none, so the size passes unchecked.
  if (maxTextureSize <= 0 || (width <= maxTextureSize && height <= maxTextureSize)) return true;
  QX_LOG(
      kTextureObjectTag, CQXLogSeverity::Error,
      "%s [%s] of %d x %d pixels is larger than the largest texture the device takes (%d x %d); it is not " "uploaded.",
      asset.GetAssetTypeName(), asset.GetAssetName().GetCString(), width, height, maxTextureSize, maxTextureSize);
  return false;
}

bool RegionInside(const CQXTextureRegion& region, int32_t width, int32_t height) {
  // Empty regions pass. The sums are made in 64 bits, since x + width could overflow an int and
  // turn negative, which would look as if it were inside.
  if (region.x < 0 || region.y < 0 || region.width < 0 || region.height < 0) return false;
  return static_cast<int64_t>(region.x) + region.width <= width &&
         static_cast<int64_t>(region.y) + region.height <= height;
}

}  // namespace

CQXGLTextureObject::CQXGLTextureObject(const CQXCapabilityRecord& device)
    : CQXGLAbstractBufferObject(0), m_priv(std::make_unique<Priv>()) {
  m_target = GL_TEXTURE_2D;
  m_priv->depthTextures = device.depthTextures != 0;
  m_priv->packedDepthStencil = device.packedDepthStencil != 0;
  m_priv->maxTextureSize = device.maxTextureSize;
}

// Defined here because unique_ptr needs the complete Priv to delete it. It makes no GL call of its
// own.
CQXGLTextureObject::~CQXGLTextureObject() = default;

bool CQXGLTextureObject::SetFormat(int32_t width, int32_t height, int32_t colorSpace, bool& changed) {
  changed = false;
  Priv& p = *m_priv;
  uint32_t internalFormat = 0;
  uint32_t format = 0;
  uint32_t type = 0;
  // The cast turns a negative colour space into a huge value, which lands in the default case.
  // Both refusals return before anything is stored, so the earlier format stays in force.
  switch (static_cast<uint32_t>(colorSpace)) {
    case 0:
      internalFormat = format = GL_RGBA;
      type = GL_UNSIGNED_BYTE;
      break;
    case 1:
      internalFormat = format = GL_RGBA;
      type = GL_UNSIGNED_SHORT_4_4_4_4;
      break;
    case 2:
      internalFormat = format = GL_RGB;
      type = GL_UNSIGNED_SHORT_5_6_5;
      break;
    case 3:
      if (!p.depthTextures) {
        QX_LOG(kFormatTag, CQXLogSeverity::Info,
               "Platform does not support depth textures, will use a render buffer instead!");
        return false;
      }
      if (p.packedDepthStencil) {
        internalFormat = GL_DEPTH24_STENCIL8_OES;
        format = GL_DEPTH_STENCIL_OES;
        type = GL_UNSIGNED_INT_24_8_OES;
      } else {
        internalFormat = format = GL_DEPTH_COMPONENT;
        type = GL_UNSIGNED_INT;
      }
      break;
    case 4:
      internalFormat = format = GL_BGRA_EXT;
      type = GL_UNSIGNED_BYTE;
      break;
    case 5:
      internalFormat = format = GL_LUMINANCE;
      type = GL_UNSIGNED_BYTE;
      break;
    case 6:
      internalFormat = format = GL_LUMINANCE_ALPHA;
      type = GL_UNSIGNED_BYTE;
      break;
    default:
      QX_LOG(kFormatTag, CQXLogSeverity::Error, "Colorspace value %d not supported on this platform", colorSpace);
      return false;
  }
  m_target = GL_TEXTURE_2D;
  changed = p.level != 0 || p.internalFormat != internalFormat || p.width != width || p.height != height ||
            p.border != 0 || p.format != format || p.type != type;
  p.level = 0;
  p.internalFormat = internalFormat;
  p.width = width;
  p.height = height;
  p.border = 0;
  p.format = format;
  p.type = type;
  // Only ever raises the flag. A second call with the same format reports changed as false, yet
  // must not cancel a whole upload still pending from the first.
  if (changed) p.changed = true;
  return true;
}

void CQXGLTextureObject::Load(const std::shared_ptr<IQXHardwareAsset>& asset) {
  if (m_handle == 0 || asset == nullptr) return;
  IQXTextureData* texture = asset->AsTextureData();
  if (texture == nullptr) return;
  Priv& p = *m_priv;

  // Source.
  const IQXTextureData::Kind kind = texture->GetTextureKind();
  CQXTexturePixels pixels;
  bool hasPixels = false;
  // The kinds differ in where the format comes from. A bitmap sets format and size from the asset.
  // A raw texture updates only the size, so its format must come from an earlier SetFormat. A
  // framebuffer texture uses what SetFormat stored for both.
  if (kind == IQXTextureData::kBitmapTexture) {
    hasPixels = texture->GetPixels(pixels) && pixels.data != nullptr;
    bool changed = false;
    if (hasPixels && !SetFormat(pixels.width, pixels.height, texture->GetFormat(), changed)) return;
  } else if (kind == IQXTextureData::kRawTexture) {
    hasPixels = texture->GetPixels(pixels) && pixels.data != nullptr;
    if (texture->GetWidth() != p.width || texture->GetHeight() != p.height) {
      p.width = texture->GetWidth();
      p.height = texture->GetHeight();
      p.changed = true;
    }
  }
  const int32_t bytesPerPixel = BytesPerPixel(p.format, p.type);
  // Counted in pixels, not bytes. Without a row length from the asset the rows are taken to be
  // exactly as wide as the texture.
  const int32_t rowLength = hasPixels && pixels.rowLength > 0 ? pixels.rowLength : p.width;
  // GL refuses such an image without a word unless its error is read; the texture must not count
  // as holding it.
  if (!CheckUploadSize(p.width, p.height, rowLength, bytesPerPixel) ||
      !FitsDevice(*asset, p.width, p.height, p.maxTextureSize)) {
    ApplyFailedLoad();
    return;
  }

  // Fetched before the first GL call, so that without a cache the texture, its state and the dirty
  // regions all stay as they were.
  CQXGLBindingCache* cache = CQXGLBindingCache::FindInstalled(kTextureObjectTag);
  if (cache == nullptr) return;

  // Sampling.
  const CQXTextureParameters& parameters = texture->GetTextureParameters();
  const bool powerOfTwo = IsPowerOfTwo(p.width) && IsPowerOfTwo(p.height);
  GLint minFilter = parameters.minFilter == 1 ? GL_NEAREST : GL_LINEAR;
  bool mipmaps = false;
  // Only NPOT mipmaps ask the device, whose answer may cost a test the first time.
  bool npotMipmapsGoodQuality = false;
  // Only a bitmap with pixels at hand gets mipmaps. A mipmapping filter on a texture without its
  // smaller levels would leave it incomplete in GL, so minFilter changes only together with the
  // mipmaps flag.
  if (parameters.mipmapping && kind == IQXTextureData::kBitmapTexture && hasPixels) {
    bool npotMipmaps = false;
    if (!powerOfTwo) {
      const CQXCapabilityRecord& device = cache->GetTestedDeviceCapabilities();
      npotMipmaps = device.npotMipmaps != 0;
      npotMipmapsGoodQuality = device.npotMipmapsGoodQuality != 0;
    }
    // Where the device's own mipmaps of non-power-of-two sizes are poor, only 32-bit bitmaps get
    // mipmaps, made in software below.
    if (powerOfTwo || npotMipmapsGoodQuality || (npotMipmaps && pixels.colorMode == 0)) {
      mipmaps = true;
      minFilter = MipmapMinFilter(parameters.minFilter);
    }
  }
  const GLint magFilter = parameters.magFilter == 1 ? GL_NEAREST : GL_LINEAR;

  // The parameter, upload and mipmap calls below act on whatever is bound to the target, so
  // nothing between here and the end may bind another texture.
  cache->BindTexture(m_target, m_handle);
  glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, minFilter);
  glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, magFilter);
  glTexParameteri(m_target, GL_TEXTURE_WRAP_S, WrapMode(parameters.wrapS));
  glTexParameteri(m_target, GL_TEXTURE_WRAP_T, WrapMode(parameters.wrapT));

  const std::vector<CQXTextureRegion>& dirty = texture->GetDirtyRegions();
  // One rectangle as large as the texture is sent as a whole image, which also gives the texture
  // fresh storage.
  if (!p.changed && dirty.size() == 1 && dirty[0].width == p.width && dirty[0].height == p.height) p.changed = true;

  const auto* data = static_cast<const uint8_t*>(pixels.data);
  const auto rowBytes = static_cast<int64_t>(rowLength) * bytesPerPixel;
  if (p.changed) {
    if (hasPixels) {
      p.changed = false;
      ScopedPackedRows packed(bytesPerPixel);
      // Core OpenGL ES 2.0 cannot be told a row length apart from the width. Rows with extra
      // pixels at the end therefore get storage first, with null data, and are then sent one at a
      // time.
      if (rowLength == p.width) {
        glTexImage2D(m_target, p.level, static_cast<GLint>(p.internalFormat), p.width, p.height, p.border, p.format,
                     p.type, data);
      } else {
        glTexImage2D(m_target, p.level, static_cast<GLint>(p.internalFormat), p.width, p.height, p.border, p.format,
                     p.type, nullptr);
        for (int32_t y = 0; y < p.height; ++y)
          glTexSubImage2D(m_target, p.level, 0, y, p.width, 1, p.format, p.type, data + y * rowBytes);
      }
    } else if (kind == IQXTextureData::kFramebufferTexture) {
      // Only storage is wanted here, as the content is to be rendered. Its pixels are undefined
      // until then.
      p.changed = false;
      glTexImage2D(m_target, p.level, static_cast<GLint>(p.internalFormat), p.width, p.height, p.border, p.format,
                   p.type, nullptr);
    }
  } else if (hasPixels) {
    ScopedPackedRows packed(bytesPerPixel);
    for (const CQXTextureRegion& region : dirty) {
      if (!RegionInside(region, p.width, p.height)) {
        QX_LOG(kTextureObjectTag, CQXLogSeverity::Error,
               "Dirty rectangle (%d, %d, %d x %d) lies outside the texture of %d x %d pixels.", region.x, region.y,
               region.width, region.height, p.width, p.height);
        continue;
      }
      // A lone rectangle is widened to full rows so that one call sends it. For a region at (10,
      // 5) of 20 x 8 in a texture 256 wide, rows 5 to 12 go out complete, 256 pixels each, instead
      // of in 8 calls. The pixels beside the region come from the same client image.
      if (dirty.size() == 1 && rowLength == p.width) {
        glTexSubImage2D(m_target, p.level, 0, region.y, p.width, region.height, p.format, p.type,
                        data + region.y * rowBytes);
        continue;
      }
      // Each row is a call of its own, starting at the region's left edge. With rows of 300 pixels
      // at 4 bytes, x = 10 and row 5 start at byte 5 * 1200 + 40 = 6040.
      for (int32_t row = region.y; row < region.y + region.height; ++row)
        glTexSubImage2D(m_target, p.level, region.x, row, region.width, 1, p.format, p.type,
                        data + row * rowBytes + static_cast<int64_t>(region.x) * bytesPerPixel);
    }
  }

  // Has to follow the upload, since both ways derive the levels from level 0. It also runs after a
  // partial update, or the smaller levels would keep showing the old image.
  if (mipmaps) {
    if (npotMipmapsGoodQuality || powerOfTwo)
      glGenerateMipmap(m_target);
    else
      p.MakeSoftwareMipmaps(m_target, data, rowLength);
  }

  // Cleared only at the end, so that the early returns above keep the regions for a later load.
  texture->ClearDirtyRegions();
  SetState(Loaded);
}

// The first round reads the caller's pixels, whose rows may be longer than the image. Later rounds
// read the tightly packed level made just before. Four bytes per pixel are assumed throughout,
// which also keeps each row valid under GL's default unpack alignment.
void CQXGLTextureObject::Priv::MakeSoftwareMipmaps(uint32_t target, const uint8_t* pixels, int32_t rowLength) const {
  int32_t width = this->width;
  int32_t height = this->height;
  const uint8_t* source = pixels;
  int32_t sourceRow = rowLength;
  std::vector<uint8_t> previous;
  std::vector<uint8_t> next;
  for (GLint level = 1;; ++level) {
    const int32_t newWidth = std::max(1, width / 2);
    const int32_t newHeight = std::max(1, height / 2);
    // Sides halve, rounding down, and stop at 1, so 5 x 3 gives 2 x 1 and then 1 x 1. At 1 x 1
    // neither side changes and the loop ends; an image that starts there gets no further level.
    if (newWidth == width && newHeight == height) break;
    next.assign(static_cast<size_t>(newWidth) * newHeight * 4, 0);
    auto at = [&](int32_t row, int32_t column, int channel) -> uint32_t {
      return source[(static_cast<size_t>(row) * sourceRow + column) * 4 + channel];
    };
    for (int32_t j = 0; j < newHeight; ++j) {
      int32_t row0 = 0;
      int32_t row1 = 0;
      SourcePair(j, height, newHeight, row0, row1);
      for (int32_t i = 0; i < newWidth; ++i) {
        int32_t column0 = 0;
        int32_t column1 = 0;
        SourcePair(i, width, newWidth, column0, column1);
        uint8_t* out = &next[(static_cast<size_t>(j) * newWidth + i) * 4];
        for (int channel = 0; channel < 4; ++channel) {
          uint32_t value = 0;
          // With one column or one row left, the second index of SourcePair points past the image,
          // so only the other direction is averaged. Both cannot be 1 here, as the loop has ended
          // by then. Sums reach at most 4 * 255 = 1020, and the division truncates: 10, 11, 12 and
          // 14 give 47 / 4 = 11.
          if (width == 1)
            value = (at(row0, column0, channel) + at(row1, column0, channel)) / 2;
          else if (height == 1)
            value = (at(row0, column0, channel) + at(row0, column1, channel)) / 2;
          else
            value = (at(row0, column0, channel) + at(row0, column1, channel) + at(row1, column0, channel) +
                     at(row1, column1, channel)) /
                    4;
          out[channel] = static_cast<uint8_t>(value);
        }
      }
    }
    glTexImage2D(target, level, static_cast<GLint>(internalFormat), newWidth, newHeight, border, format, type,
                 next.data());
    glFlush();
    // glTexImage2D has copied the data when it returns, so the buffers can trade places. After the
    // swap, source must be pointed at previous again, because next is overwritten in the coming
    // round.
    previous.swap(next);
    source = previous.data();
    sourceRow = newWidth;
    width = newWidth;
    height = newHeight;
  }
}

void CQXGLTextureObject::Unload() {
  FreeHandle();
  // The storage goes with the deleted texture, so dirty rectangles alone could not restore the
  // image.
  m_priv->changed = true;
}

void CQXGLTextureObject::Bind() {
  if (m_handle == 0) return;
  if (CQXGLBindingCache* cache = CQXGLBindingCache::FindInstalled(kTextureObjectTag))
    cache->BindTexture(m_target, m_handle);
}

void CQXGLTextureObject::GenerateHandle() {
  if (m_handle != 0) return;
  // This only reserves a name. Storage comes with the first whole upload, which the flag set below
  // forces.
  glGenTextures(1, &m_handle);
  SetState(Generated);
  m_priv->changed = true;
}

void CQXGLTextureObject::FreeHandle() {
  if (m_handle != 0) {
    CQXGLBindingCache* cache = CQXGLBindingCache::FindInstalled(kTextureObjectTag);
    // Returns with the handle kept, so the name is not forgotten while its texture still exists
    // and a later call can delete it.
    if (cache == nullptr) return;
    cache->DeleteTexture(m_handle);
  }
  InvalidateHandle();
}

// Forgets the name without any GL call, so a texture that still exists has to go through
// FreeHandle. The changed flag is left alone here; GenerateHandle raises it when a new name is
// made.
void CQXGLTextureObject::InvalidateHandle() {
  m_handle = 0;
  SetState(Invalid);
}

int32_t CQXGLTextureObject::GetWidth() const { return m_priv->width; }
int32_t CQXGLTextureObject::GetHeight() const { return m_priv->height; }
uint32_t CQXGLTextureObject::GetInternalFormat() const { return m_priv->internalFormat; }
uint32_t CQXGLTextureObject::GetFormat() const { return m_priv->format; }
uint32_t CQXGLTextureObject::GetType() const { return m_priv->type; }
bool CQXGLTextureObject::IsChanged() const { return m_priv->changed; }
