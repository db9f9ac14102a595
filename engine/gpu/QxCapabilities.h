#pragma once
// What the GL driver of the box can do, in two records: what this device measures (the device
// capabilities) and the minimums every OpenGL ES 2.0 driver guarantees (the API capabilities). The
// render system makes one CQXCapabilities, which probes at once; texture, framebuffer, mesh,
// material and text code decide by the records.
//
// One measurement waits until its answer is wanted: the NPOT mipmap test draws and reads a pixel
// back, a round trip through the GPU (and, on a software renderer, a shader build) that start-up
// would otherwise wait for, while only mipmapped textures of NPOT sizes need its two flags. It runs
// the first time either record is read through the getters below, or when a texture upload asks
// the binding cache for them (QxGLBindingCache.h), so everyone reads the same values.
//
// Threads: the draw thread only, with the GL context current (the null back end makes no GL call).

#include <cstdint>
#include <memory>

#include "foundation/string/QxString.h"

// The device record and the API record share this layout.
struct CQXCapabilityRecord {
  CQXString extensions;  // the driver's extension names joined by single spaces
  CQXString vendor;
  CQXString renderer;
  CQXString version;
  CQXString shadingLanguageVersion;
  uint8_t frameBufferObjects = 0;
  uint8_t standardDerivatives = 0;
  uint8_t indices32Bit = 0;
  uint8_t loopingIndices = 0;
  uint8_t etc1RGB8Textures = 0;
  uint8_t bgra8888Textures = 0;
  uint8_t npotTextures = 0;
  uint8_t npotMipmaps = 1;
  uint8_t npotMipmapsGoodQuality = 1;
  uint8_t depthTextures = 0;
  uint8_t packedDepthStencil = 0;
  int32_t maxTextureSize = 0;  // per side
  int32_t maxVertexAttributes = 0;
  int32_t maxVertexUniformVectors = 0;
  int32_t maxFragmentUniformVectors = 0;
  int32_t maxVaryingVectors = 0;
  int32_t maxCombinedTextureImageUnits = 0;
  int32_t maxVertexTextureImageUnits = 0;
  // Also the number of texture slots of materials and of per-slot uniform keys.
  int32_t maxFragmentTextureImageUnits = 0;
  int32_t redBits = 0;
  int32_t greenBits = 0;
  int32_t blueBits = 0;
  int32_t alphaBits = 0;
  int32_t depthBits = 0;
  int32_t stencilBits = 0;
};

class CQXCapabilitiesPriv;

class CQXCapabilities {
 public:
  // Probes with the null back end when the render system's null-renderer flag is set, else with
  // the GL one (which needs QxGLWrangler::Init to have run on the current context).
  CQXCapabilities();
  ~CQXCapabilities();
  CQXCapabilities(const CQXCapabilities&) = delete;
  CQXCapabilities& operator=(const CQXCapabilities&) = delete;

  // Valid while this object lives; the test still owed runs first.
  const CQXCapabilityRecord* GetDeviceCapabilities() const;
  const CQXCapabilityRecord* GetAPICapabilities() const;
  // The device record without running the test still owed, for the binding cache, which the
  // renderer makes before anything is drawn: its NPOT mipmap flags are not final until RunOwedTests.
  const CQXCapabilityRecord* PeekDeviceCapabilities() const;
  // Runs the NPOT mipmap test when it is still owed; later calls do nothing.
  void RunOwedTests() const;
  // Probes again and returns every report made so far, this one last.
  CQXString GetReport();
  // Makes a report (GetReport) and writes all reports made so far to the file, replacing it.
  // False, after an ERROR line, when the file cannot be written.
  bool LogCapsReport(const CQXString& path);

 private:
  std::unique_ptr<CQXCapabilitiesPriv> m_priv;
};
