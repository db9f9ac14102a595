/*
 * Puts a binding cache over a headless GL context and lets tests judge textures by the pixels they
 * yield. The fixture builds the capability record and installs a cache made on it; a ScopedDevice
 * swaps in a cache on an altered record for a while. QuadPainter draws into whatever framebuffer
 * is bound, and ReadTextureLevel brings a level back as bytes. The installed cache is a single
 * static slot, so whoever fills it must empty or restore it before that cache dies.
 */
#include "QxTextureTestSupport.h"

#include "gpu/QxGLWrangler.h"

namespace qxtest {

void TextureGLTest::SetUp() {
  HeadlessGLTest::SetUp();
  ASSERT_TRUE(QxGLWrangler::Init());
  m_capabilities = std::make_unique<CQXCapabilities>();
  m_cache = std::make_unique<CQXGLBindingCache>(m_capabilities->GetDeviceCapabilities());
  CQXGLBindingCache::Install(m_cache.get());
}

void TextureGLTest::TearDown() {
  // Reverse of SetUp: the slot is emptied while the cache still exists, and the cache goes before
  // the capabilities whose record it was built on.
  CQXGLBindingCache::Install(nullptr);
  m_cache.reset();
  m_capabilities.reset();
  HeadlessGLTest::TearDown();
}

CQXCapabilityRecord TextureGLTest::Device(bool depthTextures, bool packedDepthStencil, bool npotMipmaps,
                                          bool npotMipmapsGoodQuality) const {
  // Works on a copy, so the context's own record keeps the real facts.
  CQXCapabilityRecord record = *m_capabilities->GetDeviceCapabilities();
  record.depthTextures = depthTextures;
  record.packedDepthStencil = packedDepthStencil;
  record.npotMipmaps = npotMipmaps;
  record.npotMipmapsGoodQuality = npotMipmapsGoodQuality;
  return record;
}

// Member order matters: the cache is built on the address of m_record, the copy, so the caller may
// pass a temporary. m_previous is read before the body installs the new cache.
ScopedDevice::ScopedDevice(const CQXCapabilityRecord& record)
    : m_record(record), m_cache(&m_record), m_previous(CQXGLBindingCache::GetInstalled()) {
  CQXGLBindingCache::Install(&m_cache);
}

// Runs before m_cache is destroyed. Nested scopes must end in reverse order, or the wrong cache is
// put back.
ScopedDevice::~ScopedDevice() { CQXGLBindingCache::Install(m_previous); }

std::vector<uint8_t> ReadTextureLevel(GLuint texture, GLint level, int32_t width, int32_t height) {
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, level);
  std::vector<uint8_t> pixels;
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    // The cast makes the whole product size_t; a 4 by 2 level gives 32 bytes. An incomplete
    // framebuffer skips this and yields an empty vector.
    pixels.resize(static_cast<size_t>(width) * height * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  glDeleteFramebuffers(1, &framebuffer);
  return pixels;
}

namespace {

GLuint Compile(GLenum type, const char* source) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == 0) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

constexpr const char* kVertexSource = R"(
attribute vec2 position;
uniform float depth;
varying vec2 coordinate;
void main() {
  coordinate = position * 0.5 + 0.5;
  gl_Position = vec4(position, depth, 1.0);
})";

constexpr const char* kFragmentSource = R"(
precision mediump float;
uniform sampler2D image;
uniform vec4 color;
uniform float useTexture;
varying vec2 coordinate;
void main() {
  gl_FragColor = mix(color, texture2D(image, coordinate), useTexture);
})";

}  // namespace

QuadPainter::QuadPainter() {
  const GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexSource);
  const GLuint fragment = Compile(GL_FRAGMENT_SHADER, kFragmentSource);
  if (vertex != 0 && fragment != 0) {
    m_program = glCreateProgram();
    glAttachShader(m_program, vertex);
    glAttachShader(m_program, fragment);
    // Must come before linking to take effect; Draw feeds attribute 0.
    glBindAttribLocation(m_program, 0, "position");
    glLinkProgram(m_program);
    GLint ok = 0;
    glGetProgramiv(m_program, GL_LINK_STATUS, &ok);
    if (ok == 0) {
      glDeleteProgram(m_program);
      m_program = 0;
    }
  }
  // Attached shaders are just flagged here and live until the program goes; 0 is ignored.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  if (m_program == 0) return;
  m_color = glGetUniformLocation(m_program, "color");
  m_useTexture = glGetUniformLocation(m_program, "useTexture");
  m_depth = glGetUniformLocation(m_program, "depth");
}

QuadPainter::~QuadPainter() {
  if (m_program != 0) glDeleteProgram(m_program);
}

void QuadPainter::DrawColor(const std::array<float, 4>& rgba, float depth, float left, float right) {
  glUseProgram(m_program);
  glUniform4f(m_color, rgba[0], rgba[1], rgba[2], rgba[3]);
  glUniform1f(m_useTexture, 0.0f);
  Draw(left, right, depth);
}

void QuadPainter::DrawTexture(GLuint texture, float depth) {
  // The binding cache must keep telling the truth, so unit 0's texture and the active unit are
  // put back afterwards.
  GLint activeUnit = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
  glActiveTexture(GL_TEXTURE0);
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUseProgram(m_program);
  glUniform1i(glGetUniformLocation(m_program, "image"), 0);
  glUniform1f(m_useTexture, 1.0f);
  Draw(-1.0f, 1.0f, depth);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  glActiveTexture(static_cast<GLenum>(activeUnit));
}

void QuadPainter::Draw(float left, float right, float depth) {
  const float corners[] = {left, -1.0f, right, -1.0f, left, 1.0f, right, 1.0f};
  // Sets a uniform of the current program, so both callers run glUseProgram first.
  glUniform1f(m_depth, depth);
  // With no buffer bound, the pointer given below is a client address that glDrawArrays reads, so
  // corners must live until then.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, corners);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(0);
}

}  // namespace qxtest
