#pragma once
// What the rendering layer reads of hardware assets. The assets live in a higher layer (engine/
// asset) and implement these interfaces; GPU objects read them on the draw thread while they
// upload, so nothing here takes a lock.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/string/QxString.h"

class IQXBufferData;
class IQXTextureData;
class IQXFramebufferData;
class IQXShaderProgramData;
class IQXGPUObject;

// The side of a hardware asset that the draw thread uses.
class IQXHardwareAsset {
 public:
  virtual ~IQXHardwareAsset() = default;
  // The asset's class name, for messages ("CQXAssetTexture").
  virtual const char* GetAssetTypeName() const { return ""; }
  // The asset's name (else its path), for messages; may be empty.
  virtual CQXString GetAssetName() const { return CQXString(); }
  // Each kind answers its own view; null for every other kind.
  virtual const IQXBufferData* AsBufferData() const { return nullptr; }
  virtual IQXTextureData* AsTextureData() { return nullptr; }
  virtual const IQXFramebufferData* AsFramebufferData() const { return nullptr; }
  virtual const IQXShaderProgramData* AsShaderProgramData() const { return nullptr; }
  // Run on the draw thread after each upload (may release the asset's CPU copy).
  virtual void OnGPULoaded() {}
  // Run on the draw thread after a load event ran, so that a new load can be requested.
  virtual void ClearGPULoadPending() = 0;
};

// What a GL buffer uploads of a buffer-data asset.
class IQXBufferData {
 public:
  static constexpr uint8_t kVertexData = 0;
  static constexpr uint8_t kIndexData = 1;
  static constexpr uint8_t QX_BUFFER_USAGE_STATIC = 0;
  static constexpr uint8_t QX_BUFFER_USAGE_DYNAMIC = 1;

  virtual ~IQXBufferData() = default;
  // When not empty, holds at least GetSize() bytes.
  virtual const std::vector<uint8_t>& GetData() const = 0;
  virtual uint32_t GetSize() const = 0;
  virtual uint8_t GetBufferType() const = 0;
  virtual uint8_t GetUsage() const = 0;
};

// How a texture is sampled. Wrap: 0 clamp to edge, 1 mirrored repeat, 2 repeat (other values
// clamp). Filter: 0 linear, 1 nearest (other values linear).
struct CQXTextureParameters {
  int32_t wrapS = 0;
  int32_t wrapT = 0;
  int32_t minFilter = 0;
  int32_t magFilter = 0;
  bool mipmapping = false;

  bool operator==(const CQXTextureParameters&) const = default;
};

// A rectangle of a texture still to be uploaded.
struct CQXTextureRegion {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  bool operator==(const CQXTextureRegion&) const = default;
};

// Pixels a texture upload reads: 4, 2 or 1 bytes per pixel as the texture's format says. The
// owner keeps the memory alive for as long as the view is held.
struct CQXTexturePixels {
  const uint8_t* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowLength = 0;  // in pixels
  int32_t colorMode = 0;  // of a bitmap: 0 RGBA8888, 1 RGBA4444, 2 RGB565
  std::shared_ptr<const void> owner;
};

// What a GL texture uploads of a texture asset.
class IQXTextureData {
 public:
  enum Kind : int32_t {
    kBitmapTexture = 0,       // pixels from a decoded bitmap (loaded on demand)
    kRawTexture = 1,          // a caller's pixel buffer with its own row length
    kFramebufferTexture = 2,  // rendered into; no CPU pixels
  };

  virtual ~IQXTextureData() = default;
  virtual Kind GetTextureKind() const = 0;
  virtual const CQXTextureParameters& GetTextureParameters() const = 0;
  // The colour format: 0 RGBA8888, 1 RGBA4444, 2 RGB565, 3 depth, 4 BGRA8888, 5 luminance,
  // 6 luminance and alpha.
  virtual int32_t GetFormat() const = 0;
  virtual int32_t GetWidth() const = 0;
  virtual int32_t GetHeight() const = 0;
  virtual const std::vector<CQXTextureRegion>& GetDirtyRegions() const = 0;
  virtual void ClearDirtyRegions() = 0;
  // A bitmap texture loads its bitmap when needed; false when there are no pixels (a failed
  // load, a released copy, a framebuffer texture).
  virtual bool GetPixels(CQXTexturePixels& pixels) = 0;
};

// What a GL framebuffer attaches of a framebuffer asset: attachment 0 colour, 1 depth.
class IQXFramebufferData {
 public:
  virtual ~IQXFramebufferData() = default;
  virtual void GetSize(int32_t& width, int32_t& height) const = 0;
  virtual bool HasAttachment(int index) const = 0;
  // The GPU object of the attachment's texture asset (a texture object); empty when absent.
  virtual std::shared_ptr<IQXGPUObject> GetAttachmentGPUObject(int index) const = 0;
};

// What a GL shader program builds from a shader-program asset.
class IQXShaderProgramData {
 public:
  struct Shader {
    uint32_t shaderType = 0;  // 0 vertex, 1 fragment, 2 compute
    int32_t codeType = 1;     // 1 source text, 0 precompiled binary
    const uint8_t* code = nullptr;
    uint32_t codeSize = 0;
    CQXString name;
  };
  struct Attribute {
    int32_t location = 0;
    CQXString name;
  };

  virtual ~IQXShaderProgramData() = default;
  // The shader objects in their order; the pointers stay valid while the asset is unchanged.
  virtual std::vector<Shader> GetShaderSources() const = 0;
  virtual const std::vector<Attribute>& GetAttributes() const = 0;
};
