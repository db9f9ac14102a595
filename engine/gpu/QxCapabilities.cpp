/*
 * Measures the current GL driver into a device record and an API record, and turns both into a
 * text report. Constructing CQXCapabilities picks the null or the GL back end and probes at once;
 * its other methods forward to that back end. The GL probe fills in strings, feature flags and
 * limits, but leaves the NPOT mipmap flags provisional and marks their test as owed. The record
 * getters and GetReport settle that debt before they hand anything out, while
 * PeekDeviceCapabilities does not. The test draws inside a guard object that saves the GL state it
 * touches and puts it back. Each report probes afresh and is added to a text that keeps the
 * earlier ones.
 */
#include "gpu/QxCapabilities.h"

#include <GLES2/gl2.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxFileSystem.h"
#include "gpu/QxCapabilitiesPriv.h"
#include "gpu/QxGLWrangler.h"
#include "gpu/QxRenderBackEnd.h"

namespace {

constexpr GLenum kMaxVaryingVectors = 0x8DFC;

// A driver string may be null (no context); the records hold empty text then.
CQXString DriverText(const char* text) { return text != nullptr ? CQXString(text) : CQXString(); }

// glGetError hands back and clears one recorded error per call, so it is called until none is
// left. An error left behind would be taken by the next check for its own.
void DrainGLErrors() {
  while (glGetError() != GL_NO_ERROR) {
  }
}

// Whether the device stores an NPOT texture: a sub-image larger than a 3 × 5 texture must be
// refused as out of range, which only a device that made the texture can say.
bool DeviceTakesNPOTTextures() {
  // Four by eight RGBA texels of four bytes each, 128 bytes, exactly what the sub-image upload
  // below reads.
  uint8_t white[4 * 8 * 4];
  std::memset(white, 255, sizeof white);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 3, 5, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 8, GL_RGBA, GL_UNSIGNED_BYTE, white);
  // The upload is too large both ways, 4 > 3 and 8 > 5, so GL_INVALID_VALUE is the answer hoped
  // for here and means that the 3 × 5 texture exists.
  const bool npot = glGetError() == GL_INVALID_VALUE;
  // Deleting a bound texture sets its binding back to 0, so the active unit is left without a 2D
  // texture; the binding from before the test is not put back.
  glDeleteTextures(1, &texture);
  return npot;
}

// Passes positions through as clip coordinates, so the test needs no matrices and the corners at
// -1 and 1 span the whole viewport.
constexpr const char* kNPOTVertexShader =
    "attribute vec4 position;\n"
    "attribute vec4 inputTextureCoordinate;\n"
    "varying highp vec2 textureCoordinate;\n"
    "void main() {\n"
    "  gl_Position = position;\n"
    "  textureCoordinate = inputTextureCoordinate.xy;\n"
    "}\n";

// The varying states its precision because GLSL ES fragment shaders have no default precision for
// floats; without highp here the shader would not compile.
constexpr const char* kNPOTFragmentShader =
    "varying highp vec2 textureCoordinate;\n"
    "uniform sampler2D texture;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(texture, textureCoordinate);\n"
    "}\n";

// The source must end in NUL, since no length is passed. The caller owns the returned shader and
// has to delete it.
GLuint CompileShader(GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

// The GL state the NPOT mipmap test changes or depends on. The test may run in the middle of a
// frame, under whatever the renderer set and its caches believe is set: it runs under neutral
// state and puts back all of the caller's.
class ScopedNPOTTestState {
 public:
  // Reads each piece of state before changing it. After it has run, texture unit 0 is active, all
  // colour channels are writable, the listed switches are off and no array buffer is bound, which
  // the test relies on.
  ScopedNPOTTestState() {
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_framebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &m_renderbuffer);
    glGetIntegerv(GL_VIEWPORT, m_viewport);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &m_arrayBuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &m_program);
    // The active unit is saved before unit 0 is selected, and the 2D binding is read after it,
    // because that binding belongs to a unit: the texture saved is the one on unit 0, which the
    // test replaces.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &m_activeTexture);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_texture);
    glGetBooleanv(GL_COLOR_WRITEMASK, m_colorMask);
    // A mask that blocked blue would hide the very channel the test looks at.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    for (size_t i = 0; i < kSwitches.size(); ++i) {
      m_enabled[i] = glIsEnabled(kSwitches[i]);
      glDisable(kSwitches[i]);
    }
    // Attributes 0 and 1 are enough, as the test binds its two shader inputs to these locations
    // and sets no others.
    for (GLuint index = 0; index < 2; ++index) {
      Attribute& attribute = m_attributes[index];
      glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attribute.enabled);
      glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &attribute.size);
      glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_TYPE, &attribute.type);
      glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &attribute.normalized);
      glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &attribute.stride);
      glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &attribute.buffer);
      glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &attribute.pointer);
    }
    // The vertices come from client memory, which a bound array buffer would turn into offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }

  // Runs when the test function returns, after the test's own objects are deleted.
  ~ScopedNPOTTestState() {
    glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_framebuffer));
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(m_renderbuffer));
    glUseProgram(static_cast<GLuint>(m_program));
    // Unit 0 is still active here, so its texture goes back first; selecting the caller's unit
    // before this line would put the texture on the wrong unit.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(m_texture));
    glActiveTexture(static_cast<GLenum>(m_activeTexture));
    glColorMask(m_colorMask[0], m_colorMask[1], m_colorMask[2], m_colorMask[3]);
    for (size_t i = 0; i < kSwitches.size(); ++i) {
      // The constructor turned all of these off, so the ones that were off need nothing.
      if (m_enabled[i] == GL_TRUE) glEnable(kSwitches[i]);
    }
    // No attribute may keep pointing into the test's arrays.
    for (GLuint index = 0; index < 2; ++index) {
      const Attribute& attribute = m_attributes[index];
      // glVertexAttribPointer records the array buffer bound at the time of the call, so each
      // attribute's own buffer has to be bound before its pointer is set. With a buffer bound, the
      // saved pointer is an offset into it.
      glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(attribute.buffer));
      glVertexAttribPointer(index, attribute.size, static_cast<GLenum>(attribute.type),
                            static_cast<GLboolean>(attribute.normalized), attribute.stride, attribute.pointer);
      if (attribute.enabled != 0) {
        glEnableVertexAttribArray(index);
      } else {
        glDisableVertexAttribArray(index);
      }
    }
    // Comes after the loop, which leaves the buffer of attribute 1 bound.
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(m_arrayBuffer));
  }

  // A copy would restore the same state a second time, at a moment when the caller may have
  // changed it.
  ScopedNPOTTestState(const ScopedNPOTTestState&) = delete;
  ScopedNPOTTestState& operator=(const ScopedNPOTTestState&) = delete;

 private:
  // Each would keep the test's draw from reaching its pixel unchanged.
  static constexpr std::array<GLenum, 5> kSwitches = {GL_BLEND, GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST,
                                                      GL_CULL_FACE};
  // One vertex attribute as GL reports it. The whole numbers are GLint because glGetVertexAttribiv
  // writes that type, and are cast back when the attribute is set again.
  struct Attribute {
    GLint enabled = 0;
    GLint size = 4;
    GLint type = GL_FLOAT;
    GLint normalized = GL_FALSE;
    GLint stride = 0;
    GLint buffer = 0;
    void* pointer = nullptr;
  };

  GLint m_framebuffer = 0;
  GLint m_renderbuffer = 0;
  GLint m_viewport[4] = {};
  GLint m_arrayBuffer = 0;
  GLint m_program = 0;
  GLint m_activeTexture = GL_TEXTURE0;
  GLint m_texture = 0;
  GLboolean m_colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  // Entry i belongs to kSwitches[i]; taking the size from that array keeps the two in step when a
  // switch is added.
  std::array<GLboolean, kSwitches.size()> m_enabled = {};
  Attribute m_attributes[2];
};

// Mipmaps of a 5 × 5 red and green checker drawn into one pixel: a device that cannot make NPOT
// mipmaps refuses glGenerateMipmap; one that makes them badly shows blue that was never there.
void TestNPOTMipmaps(CQXCapabilityRecord& device) {
  // Declared first so that it is destroyed last, once everything made below has been unbound and
  // deleted.
  ScopedNPOTTestState state;

  const GLuint vertexShader = CompileShader(GL_VERTEX_SHADER, kNPOTVertexShader);
  const GLuint fragmentShader = CompileShader(GL_FRAGMENT_SHADER, kNPOTFragmentShader);
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertexShader);
  glAttachShader(program, fragmentShader);
  // Locations take effect at the next link, so both are bound before glLinkProgram. They must
  // match the indices of the pointers set below and of the attributes the guard saves.
  glBindAttribLocation(program, 0, "position");
  glBindAttribLocation(program, 1, "inputTextureCoordinate");
  glLinkProgram(program);
  glUseProgram(program);
  // Sets the sampler of the program in use, hence after glUseProgram. Unit 0 is the unit the guard
  // made active and the texture below is bound to.
  glUniform1i(glGetUniformLocation(program, "texture"), 0);

  uint8_t checker[5 * 5 * 4];
  for (int i = 0; i < 5 * 5; ++i) {
    // A row has an odd number of texels, so plain even and odd counting also alternates down the
    // columns: row 0 starts with texel 0, red, and row 1 with texel 5, green.
    const bool red = i % 2 == 0;
    checker[i * 4 + 0] = red ? 255 : 0;
    checker[i * 4 + 1] = red ? 0 : 255;
    // No texel has blue, so no average of texels can have any either; the check of the pixel rests
    // on this.
    checker[i * 4 + 2] = 0;
    checker[i * 4 + 3] = 255;
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 5, 5, 0, GL_RGBA, GL_UNSIGNED_BYTE, checker);
  // Takes a single mipmap level without blending. Five texels fall on one pixel, log2(5) is about
  // 2.3, so level 2 is chosen; the sizes run 5, 2, 1, which makes it the 1 × 1 level that was
  // averaged from the others.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Clears what the set-up may have raised, so that the errors read after glGenerateMipmap are its
  // own.
  DrainGLErrors();
  glGenerateMipmap(GL_TEXTURE_2D);
  // Reads until no error is left, as several may be recorded. Just GL_INVALID_OPERATION counts as
  // a refusal; others are dropped and leave the flags alone.
  for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
    if (error == GL_INVALID_OPERATION) {
      device.npotMipmaps = 0;
      // Mipmaps that cannot be made cannot be good. The pixel check further down can only lower
      // this flag, so it stays 0 whatever is drawn.
      device.npotMipmapsGoodQuality = 0;
    }
  }

  GLuint renderbuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  // A colour format that OpenGL ES 2.0 can render to without an extension. With four bits per
  // channel a step is 17 of 255, so the faintest traces of blue may round to 0.
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, 1, 1);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  // The target has one pixel, so the viewport squeezes the whole quad, and with it the whole
  // texture, into that pixel.
  glViewport(0, 0, 1, 1);

  static const GLfloat kPositions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  static const GLfloat kCoordinates[] = {1, 1, 1, 0, 0, 1, 0, 0};
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kPositions);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, kCoordinates);
  glEnableVertexAttribArray(1);
  // Four corners as a strip give two triangles that together cover the viewport.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

  // Starts at zero, so a read that fails leaves blue at 0 and does not lower the quality flag.
  uint8_t pixel[4] = {};
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  if (pixel[2] != 0) device.npotMipmapsGoodQuality = 0;

  // Unbound first, so that deleting them cannot touch the caller's bindings put back below.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &renderbuffer);
  glDeleteTextures(1, &texture);
  // Deleting the program, which is no longer in use, detaches its shaders, so the two deletes
  // after it can free them at once.
  glDeleteProgram(program);
  glDeleteShader(vertexShader);
  glDeleteShader(fragmentShader);
}

void AppendText(CQXString& report, const char* label, const CQXString& value) {
  report.Append(label).Append(value).Append("\n");
}

void AppendFlag(CQXString& report, const char* label, uint8_t flag) {
  report.Append(label).Append(flag != 0 ? "Supported\n" : "Unsupported\n");
}

void AppendNumber(CQXString& report, const char* label, int32_t value) {
  report.Append(label).Append(CQXString::FromValue(static_cast<int>(value))).Append("\n");
}

}  // namespace

// Fills both records from the wrangler's record and from GL queries. It runs on construction and
// again for each report, so it assigns fields instead of adding to them, and a repeat makes the
// mipmap test owed again.
void CQXCapabilitiesGL2ESPriv::Probe() {
  const CQXGLWranglerRecord& gl = QxGLWrangler::GetRecord();
  CQXCapabilityRecord& device = m_device;
  CQXCapabilityRecord& api = m_api;

  device.version = api.version = DriverText(gl.version);
  device.shadingLanguageVersion = api.shadingLanguageVersion = DriverText(gl.shadingLanguageVersion);
  device.frameBufferObjects = api.frameBufferObjects = gl.IsESAtLeast(2, 0) ? 1 : 0;

  // Depth textures, packed depth-stencil, standard derivatives, 32-bit indices and NPOT textures
  // are core in OpenGL ES 3.0, so there the version settles them and extension names matter only
  // below it.
  const bool es3 = gl.IsESAtLeast(3, 0);
  device.depthTextures = api.depthTextures = es3 || gl.HasExtension(EQXGLExtension::OES_depth_texture);
  device.packedDepthStencil = api.packedDepthStencil = es3 || gl.HasExtension(EQXGLExtension::OES_packed_depth_stencil);

  // Built in a local text and then assigned, so a second probe replaces the list. The space goes
  // before each name but the first: two names A and B become "A B", and no names give an empty
  // text.
  CQXString extensions;
  for (const CQXString& name : gl.extensionNames) {
    if (!extensions.IsEmpty()) extensions.Append(" ");
    extensions.Append(name);
  }
  device.extensions = api.extensions = extensions;

  const uint8_t etc1 = gl.HasExtension(EQXGLExtension::OES_compressed_ETC1_RGB8_texture);
  const uint8_t bgra = gl.HasExtension(EQXGLExtension::EXT_texture_format_BGRA8888);
  device.etc1RGB8Textures = api.etc1RGB8Textures = etc1;
  device.bgra8888Textures = api.bgra8888Textures = bgra;
  device.loopingIndices = api.loopingIndices = 1;
  if (es3) {
    device.standardDerivatives = api.standardDerivatives = 1;
    device.indices32Bit = api.indices32Bit = 1;
    device.npotTextures = 1;
  } else {
    device.standardDerivatives = api.standardDerivatives = gl.HasExtension(EQXGLExtension::OES_standard_derivatives);
    device.indices32Bit = api.indices32Bit = gl.HasExtension(EQXGLExtension::OES_element_index_uint);
    device.npotTextures = gl.HasExtension(EQXGLExtension::OES_texture_npot) ||
                          gl.HasExtension(EQXGLExtension::IMG_texture_npot) ||
                          gl.HasExtension(EQXGLExtension::APPLE_texture_2D_limited_npot) ||
                          gl.HasExtension(EQXGLExtension::ARB_texture_non_power_of_two);
    // The device is tried only if none of the four extensions is listed, which spares most texture
    // work at start-up when the driver already says yes.
    if (!device.npotTextures) device.npotTextures = DeviceTakesNPOTTextures();
  }
  api.npotTextures = device.npotTextures;

  // Only a device with NPOT textures can have NPOT mipmaps; whether it makes them, and makes them
  // well, the test says when first asked (RunOwedTests).
  device.npotMipmaps = device.npotTextures;
  // Starts at the optimistic value, since the test can only lower the flags: NPOT textures present
  // means 1 and 1 until the test has run, absent means 0 and 0.
  device.npotMipmapsGoodQuality = device.npotTextures;
  api.npotMipmaps = device.npotMipmaps;
  // Without NPOT textures both flags are already final at 0, so there is nothing to test.
  m_npotMipmapTestOwed = device.npotTextures != 0;

  device.vendor = api.vendor = DriverText(gl.vendor);
  device.renderer = api.renderer = DriverText(gl.renderer);

  // The limits go to the device record; the API record gets fixed minimums further down, and its
  // maxTextureSize is not set here.
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &device.maxTextureSize);
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &device.maxVertexAttributes);
  glGetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &device.maxVertexUniformVectors);
  glGetIntegerv(GL_MAX_FRAGMENT_UNIFORM_VECTORS, &device.maxFragmentUniformVectors);
  glGetIntegerv(kMaxVaryingVectors, &device.maxVaryingVectors);
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &device.maxCombinedTextureImageUnits);
  glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, &device.maxVertexTextureImageUnits);
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &device.maxFragmentTextureImageUnits);
  // These bit counts describe the framebuffer bound at the time of the call, so another probe
  // under another framebuffer may report other values.
  glGetIntegerv(GL_RED_BITS, &device.redBits);
  glGetIntegerv(GL_GREEN_BITS, &device.greenBits);
  glGetIntegerv(GL_BLUE_BITS, &device.blueBits);
  glGetIntegerv(GL_ALPHA_BITS, &device.alphaBits);
  glGetIntegerv(GL_DEPTH_BITS, &device.depthBits);
  glGetIntegerv(GL_STENCIL_BITS, &device.stencilBits);

  // What every OpenGL ES 2.0 implementation offers at least.
  api.maxVertexAttributes = 8;
  api.maxVertexUniformVectors = 128;
  api.maxFragmentUniformVectors = 16;
  api.maxVaryingVectors = 8;
  api.maxCombinedTextureImageUnits = 8;
  // OpenGL ES 2.0 allows a driver without texture lookups in vertex shaders, so zero is all that
  // can be counted on.
  api.maxVertexTextureImageUnits = 0;
  api.maxFragmentTextureImageUnits = 8;

  // An error raised by one of the queries must not surface in a later check elsewhere.
  DrainGLErrors();
}

// Carries out the test left over from the last probe. Without one it returns before any GL call,
// so the getters can call it each time.
void CQXCapabilitiesGL2ESPriv::RunOwedTests() {
  if (!m_npotMipmapTestOwed) return;
  // Cleared before the test runs, so one probe leads to at most one test.
  m_npotMipmapTestOwed = false;
  TestNPOTMipmaps(m_device);
  // Probe copied the provisional value into the API record, so the outcome has to be copied again.
  m_api.npotMipmaps = m_device.npotMipmaps;
  DrainGLErrors();
}

// Makes no GL call. Apart from the fragment texture units, which set the number of material
// texture slots, the fields keep the defaults of the record.
void CQXCapabilitiesNullPriv::Probe() {
  m_device.maxFragmentTextureImageUnits = 8;
  m_api.maxFragmentTextureImageUnits = 8;
}

// Appends to m_report without clearing it: a second call returns two reports, one after the other.
CQXString CQXCapabilitiesPriv::GetReport() {
  Probe();
  // Probe has just put the mipmap flags back to their provisional values, so the test must run
  // again before they are printed.
  RunOwedTests();
  const CQXCapabilityRecord& device = *GetDeviceCapabilities();
  const CQXCapabilityRecord& api = *GetAPICapabilities();
  CQXString& report = m_report;

  report.Append("Device Capabilities\n").Append("-------------------\n\n");
  AppendText(report, "Vendor: ", device.vendor);
  AppendText(report, "Version: ", device.version);
  AppendText(report, "Shader Language Version: ", device.shadingLanguageVersion);
  AppendText(report, "Renderer: ", device.renderer);
  AppendText(report, "Extensions: ", device.extensions);
  AppendFlag(report, "Compressed Etc1 RGB8 Texture: ", device.etc1RGB8Textures);
  AppendFlag(report, "Frame Buffer Objects (FBOs): ", device.frameBufferObjects);
  AppendFlag(report, "Standard derivatives: ", device.standardDerivatives);
  AppendFlag(report, "32bit indices: ", device.indices32Bit);
  AppendFlag(report, "Looping indices: ", device.loopingIndices);
  AppendFlag(report, "Texture Format BGRA8888: ", device.bgra8888Textures);
  AppendFlag(report, "Non-Power of Two (NPOT) Textures: ", device.npotTextures);
  AppendFlag(report, "Non-Power of Two (NPOT) Mipmaps: ", device.npotMipmaps);
  AppendFlag(report, "Non-Power of Two (NPOT) Mipmaps With Good Quality: ", device.npotMipmapsGoodQuality);
  AppendNumber(report, "Maximum Texture Size (nxn), where n = ", device.maxTextureSize);
  AppendNumber(report, "Maximum Alpha Bit Size: ", device.alphaBits);
  AppendNumber(report, "Maximum Blue Bit Size: ", device.blueBits);
  AppendNumber(report, "Maximum Green Bit Size: ", device.greenBits);
  AppendNumber(report, "Maximum Red Bit Size: ", device.redBits);
  AppendNumber(report, "Maximum Depth Bit Size: ", device.depthBits);
  AppendNumber(report, "Maximum Stencil Bit Size: ", device.stencilBits);
  AppendNumber(report, "Maximum Number Vertex Attributes: ", device.maxVertexAttributes);
  AppendNumber(report, "Maximum Number Vary Vectors: ", device.maxVaryingVectors);
  AppendNumber(report, "Maximum Number Combined Texture Image Units: ", device.maxCombinedTextureImageUnits);
  AppendNumber(report, "Maximum Number Vertex Texture Image Units: ", device.maxVertexTextureImageUnits);
  AppendNumber(report, "Maximum Number Fragment Texture Image Units: ", device.maxFragmentTextureImageUnits);
  AppendNumber(report, "Maximum Number Vertex Uniform Vectors: ", device.maxVertexUniformVectors);
  AppendNumber(report, "Maximum Number Fragment Uniform Vectors: ", device.maxFragmentUniformVectors);

  // The second part prints the API record, whose numbers are lower bounds, hence "Minimum" where
  // the device part says "Maximum".
  report.Append("\nAPI Spec. Limits\n").Append("-------------------\n\n");
  AppendText(report, "Version: ", api.version);
  AppendText(report, "Shader Language Version: ", api.shadingLanguageVersion);
  AppendFlag(report, "Frame Buffer Objects (FBOs): ", api.frameBufferObjects);
  AppendNumber(report, "Minimum Number Vertex Attributes: ", api.maxVertexAttributes);
  AppendNumber(report, "Minimum Number Vary Vectors: ", api.maxVaryingVectors);
  AppendNumber(report, "Minimum Number Combined Texture Image Units: ", api.maxCombinedTextureImageUnits);
  AppendNumber(report, "Minimum Number Vertex Texture Image Units: ", api.maxVertexTextureImageUnits);
  AppendNumber(report, "Minimum Number Fragment Texture Image Units: ", api.maxFragmentTextureImageUnits);
  AppendNumber(report, "Minimum Number Vertex Uniform Vectors: ", api.maxVertexUniformVectors);
  AppendNumber(report, "Minimum Number Fragment Uniform Vectors: ", api.maxFragmentUniformVectors);
  return report;
}

bool CQXCapabilitiesPriv::LogCapsReport(const CQXString& path) {
  // The returned text is not needed, as m_report holds it. Since this comes before the file is
  // opened, a report is kept even if opening fails, and the next successful call writes it too.
  GetReport();
  constexpr const char* kTag = "CQXCapabilities::LogCapsReport";
  FILE* file = QxOpenFile(path, "wb");
  if (file == nullptr) {
    QX_LOG(kTag, CQXLogSeverity::Error, "Unable to open LogCapsReport text file [%s].", path.GetCString());
    return false;
  }
  // The count is compared after the file has been closed, so a short write still closes it.
  // Closing is checked as well, because buffered bytes may reach the disk only then.
  const size_t written = std::fwrite(m_report.GetCString(), 1, m_report.GetByteLength(), file);
  // A short report on a full disk must not pass for a whole one.
  if (!QxCloseFile(file) || written != m_report.GetByteLength()) {
    QX_LOG(kTag, CQXLogSeverity::Error, "Unable to write LogCapsReport text file [%s].", path.GetCString());
    return false;
  }
  return true;
}

// The choice between back ends is made once, here, and holds for the life of the object.
CQXCapabilities::CQXCapabilities() {
  if (CQXRenderBackEnd::IsNull()) {
    m_priv = std::make_unique<CQXCapabilitiesNullPriv>();
  } else {
    m_priv = std::make_unique<CQXCapabilitiesGL2ESPriv>();
  }
  m_priv->Probe();
}

// Defined here, where CQXCapabilitiesPriv is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
CQXCapabilities::~CQXCapabilities() = default;

// Const for the caller, though the first call may draw and change the records behind m_priv. It
// therefore needs the GL context when a test is owed.
const CQXCapabilityRecord* CQXCapabilities::GetDeviceCapabilities() const {
  m_priv->RunOwedTests();
  return m_priv->GetDeviceCapabilities();
}

const CQXCapabilityRecord* CQXCapabilities::GetAPICapabilities() const {
  m_priv->RunOwedTests();
  return m_priv->GetAPICapabilities();
}

// Makes no GL call and so can be used where drawing is unwelcome. The pointer is to the same
// record the getter returns, so the final flags show through it once the test has run.
const CQXCapabilityRecord* CQXCapabilities::PeekDeviceCapabilities() const { return m_priv->GetDeviceCapabilities(); }

void CQXCapabilities::RunOwedTests() const { m_priv->RunOwedTests(); }

CQXString CQXCapabilities::GetReport() { return m_priv->GetReport(); }

bool CQXCapabilities::LogCapsReport(const CQXString& path) { return m_priv->LogCapsReport(path); }
