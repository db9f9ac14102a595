#pragma once
// Shared by the texture and framebuffer tests: texture and framebuffer assets as the asset layer
// will make them, a context with a binding cache installed, reading a texture level back, and a
// small program that draws a textured or coloured quad at a depth.

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QxHeadlessGL.h"
#include "gpu/QxCapabilities.h"
#include "gpu/QxGLBindingCache.h"
#include "gpu/QxHardwareAssetData.h"

namespace qxtest {

// A texture asset of any kind with pixels held in a byte vector.
class TextureAsset final : public IQXHardwareAsset, public IQXTextureData {
 public:
  TextureAsset(Kind kind, int32_t colorSpace, int32_t width, int32_t height)
      : kind(kind), colorSpace(colorSpace), width(width), height(height), rowLength(width) {}

  IQXTextureData* AsTextureData() override { return this; }
  CQXString GetAssetName() const override { return name; }
  void ClearGPULoadPending() override {}

  Kind GetTextureKind() const override { return kind; }
  const CQXTextureParameters& GetTextureParameters() const override { return parameters; }
  int32_t GetFormat() const override { return colorSpace; }
  int32_t GetWidth() const override { return width; }
  int32_t GetHeight() const override { return height; }
  const std::vector<CQXTextureRegion>& GetDirtyRegions() const override { return dirty; }
  void ClearDirtyRegions() override { dirty.clear(); }
  bool GetPixels(CQXTexturePixels& view) override {
    if (pixels.empty()) return false;
    view.data = pixels.data();
    view.width = width;
    view.height = height;
    view.rowLength = rowLength;
    view.colorMode = colorMode;
    return true;
  }

  Kind kind;
  int32_t colorSpace;
  int32_t width;
  int32_t height;
  int32_t rowLength;
  int32_t colorMode = 0;
  CQXString name;
  CQXTextureParameters parameters;
  std::vector<CQXTextureRegion> dirty;
  std::vector<uint8_t> pixels;
};

// A framebuffer asset whose attachments are given GPU objects.
class FramebufferAsset final : public IQXHardwareAsset, public IQXFramebufferData {
 public:
  FramebufferAsset(int32_t width, int32_t height) : width(width), height(height) {}

  const IQXFramebufferData* AsFramebufferData() const override { return this; }
  void ClearGPULoadPending() override {}

  void GetSize(int32_t& w, int32_t& h) const override {
    w = width;
    h = height;
  }
  bool HasAttachment(int index) const override { return present[static_cast<size_t>(index)]; }
  std::shared_ptr<IQXGPUObject> GetAttachmentGPUObject(int index) const override {
    return attachments[static_cast<size_t>(index)];
  }

  void Attach(int index, std::shared_ptr<IQXGPUObject> object) {
    present[static_cast<size_t>(index)] = true;
    attachments[static_cast<size_t>(index)] = std::move(object);
  }
  void Detach(int index) {
    present[static_cast<size_t>(index)] = false;
    attachments[static_cast<size_t>(index)].reset();
  }

  int32_t width;
  int32_t height;
  std::array<bool, 2> present{};
  std::array<std::shared_ptr<IQXGPUObject>, 2> attachments;
};

// A headless context with a binding cache installed on the context's real device record, as the
// renderer will have one. Tests that need another device make objects with their own record.
class TextureGLTest : public HeadlessGLTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A record of the context's device with the given facts changed.
  CQXCapabilityRecord Device(bool depthTextures, bool packedDepthStencil, bool npotMipmaps = true,
                             bool npotMipmapsGoodQuality = true) const;

  std::unique_ptr<CQXCapabilities> m_capabilities;
  std::unique_ptr<CQXGLBindingCache> m_cache;
};

// While it lives, a binding cache on a record of the caller's stands installed, and the one
// installed before is back afterwards: uploads read the NPOT mipmap facts from the installed cache.
class ScopedDevice {
 public:
  explicit ScopedDevice(const CQXCapabilityRecord& record);
  ~ScopedDevice();
  ScopedDevice(const ScopedDevice&) = delete;
  ScopedDevice& operator=(const ScopedDevice&) = delete;

 private:
  CQXCapabilityRecord m_record;
  CQXGLBindingCache m_cache;
  CQXGLBindingCache* m_previous;
};

// width × height RGBA pixels of a texture level, row 0 first (the row uploaded first), read
// through a framebuffer of the test's own; the caller's framebuffer binding is kept.
std::vector<uint8_t> ReadTextureLevel(GLuint texture, GLint level, int32_t width, int32_t height);

// Draws quads into the bound framebuffer: the whole of clip space, textured or one colour, at a
// depth from -1 (near) to 1 (far). Leaves its program current; texture bindings are kept.
class QuadPainter {
 public:
  QuadPainter();
  ~QuadPainter();
  QuadPainter(const QuadPainter&) = delete;
  QuadPainter& operator=(const QuadPainter&) = delete;

  bool IsReady() const { return m_program != 0; }
  // The quad spans x from left to right (clip space) and all of y.
  void DrawColor(const std::array<float, 4>& rgba, float depth, float left = -1.0f, float right = 1.0f);
  void DrawTexture(GLuint texture, float depth = 0.0f);

 private:
  void Draw(float left, float right, float depth);

  GLuint m_program = 0;
  GLint m_color = -1;
  GLint m_useTexture = -1;
  GLint m_depth = -1;
};

}  // namespace qxtest
