#pragma once
// The GL buffer bindings the renderer keeps, so that binding the buffer already bound costs no GL
// call and a deleted name never stays cached. GL buffer objects bind and delete through the one
// installed cache; none installed means there is no render system to draw with.
// It also holds the current shader program, which uniform buffers send their values to.
//
// The cache also keeps the texture bound on each texture unit and the bound framebuffer, with the
// device facts and the render state that texture and framebuffer objects read while they upload
// and bind.
//
// Threads: the draw thread only, with the GL context current.

#include <cstdint>
#include <memory>

class CQXGLShaderProgram;
#include <vector>

class CQXCapabilities;
struct CQXCapabilityRecord;
class CQXRenderState;

class CQXGLBindingCache {
 public:
  // device: the capability record the renderer draws with, which must outlive the cache; it gives
  // the number of texture units (eight when it reports none). Null stands for an unprobed record:
  // no depth textures, no packed depth-stencil.
  explicit CQXGLBindingCache(const CQXCapabilityRecord* device = nullptr);
  // The renderer's: the capabilities' device record, whose test still owed runs when an upload
  // first reads GetTestedDeviceCapabilities. The capabilities must outlive the cache.
  explicit CQXGLBindingCache(const CQXCapabilities& capabilities);

  // The cache in use, or null. The owner installs it while its context is current and uninstalls
  // it (null) before it goes.
  static CQXGLBindingCache* GetInstalled();
  // The same, logging "Render System not found." under the caller's tag when none is installed.
  static CQXGLBindingCache* FindInstalled(const char* tag);
  static void Install(CQXGLBindingCache* cache);

  void BindArrayBuffer(uint32_t target, uint32_t name);
  // Name 0 only forgets the cached name.
  void BindElementBuffer(uint32_t target, uint32_t name);
  void DeleteVertexBuffer(uint32_t name);
  void DeleteIndexBuffer(uint32_t name);
  // For when GL bindings changed behind the cache (a new context).
  void Reset();
  // Forgets the bound vertex and index buffers without a GL call, so that the next binds of
  // either are sent.
  void ForgetBufferBindings();

  // Makes the program current (its Bind), unless it already is under its present GL name: a
  // program rebuilt under a new name must be used again. A null program changes nothing.
  void UseProgram(const std::shared_ptr<CQXGLShaderProgram>& program);
  // The current program, which uniform values go to; empty before the first UseProgram.
  const std::shared_ptr<CQXGLShaderProgram>& GetShaderProgram() const { return m_program; }
  // The device record given at construction, or an unprobed record. Its NPOT mipmap flags may
  // still wait for their test (QxCapabilities.h): read those through GetTestedDeviceCapabilities.
  const CQXCapabilityRecord& GetDeviceCapabilities() const;
  // The device record with the capabilities' owed test run first: what texture uploads decide
  // their mipmaps by.
  const CQXCapabilityRecord& GetTestedDeviceCapabilities() const;
  // The installed cache's device record; without an installed cache, an unprobed record.
  static const CQXCapabilityRecord& GetInstalledDeviceCapabilities();

  // The unit that BindTexture binds on; a unit outside the device's count is refused with an
  // error line.
  void SetActiveTextureUnit(int32_t unit);
  int32_t GetActiveTextureUnit() const { return m_activeTextureUnit; }
  int32_t GetTextureUnitCount() const { return static_cast<int32_t>(m_textures.size()); }
  // The installed cache's unit count; eight without one (the null renderer draws with none).
  static int32_t GetInstalledTextureUnitCount();
  void BindTexture(uint32_t target, uint32_t name);
  // Forgets the name on every unit, then deletes it.
  void DeleteTexture(uint32_t name);

  // The GL name the screen is drawn through, shared by every renderer; 0 until set.
  static uint32_t GetDefaultFramebuffer();
  static void SetDefaultFramebuffer(uint32_t name);
  // Name 0 binds the default framebuffer name.
  void BindFramebuffer(uint32_t target, uint32_t name);
  void BindDefaultFramebuffer();
  // A bound framebuffer is replaced by the default one before it is deleted.
  void DeleteFramebuffer(uint32_t name);
  uint32_t GetBoundFramebuffer() const { return m_framebuffer; }

  // The render state whose colour and depth writes follow the bound framebuffer object; may be
  // null. It must outlive its use here.
  void SetRenderState(CQXRenderState* renderState) { m_renderState = renderState; }
  CQXRenderState* GetRenderState() const { return m_renderState; }

 private:
  uint32_t m_arrayBuffer = 0;
  uint32_t m_elementBuffer = 0;
  std::shared_ptr<CQXGLShaderProgram> m_program;
  uint32_t m_programName = 0;
  const CQXCapabilityRecord* m_device = nullptr;
  const CQXCapabilities* m_capabilities = nullptr;
  std::vector<uint32_t> m_textures;
  int32_t m_activeTextureUnit = 0;
  uint32_t m_framebuffer = 0;
  CQXRenderState* m_renderState = nullptr;
};
