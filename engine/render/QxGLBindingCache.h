#pragma once
// The GL buffer bindings the renderer keeps, so that binding the buffer already bound costs no GL
// call and a deleted name never stays cached. GL buffer objects bind and delete through the one
// installed cache; none installed means there is no render system to draw with.
//
// Threads: the draw thread only, with the GL context current.

#include <cstdint>
#include <memory>

class CQXGLShaderProgram;

class CQXGLBindingCache {
 public:
  // The cache in use, or null. The owner installs it while its context is current and uninstalls
  // it (null) before it goes.
  static CQXGLBindingCache* GetInstalled();
  static void Install(CQXGLBindingCache* cache);

  void BindArrayBuffer(uint32_t target, uint32_t name);
  // Name 0 only forgets the cached name.
  void BindElementBuffer(uint32_t target, uint32_t name);
  void DeleteVertexBuffer(uint32_t name);
  void DeleteIndexBuffer(uint32_t name);
  // For when GL bindings changed behind the cache (a new context).
  void Reset();

  // Makes the program current (its Bind), unless it already is under its present GL name: a
  // program rebuilt under a new name must be used again.
  void UseProgram(const std::shared_ptr<CQXGLShaderProgram>& program);
  // The current program, which uniform values go to; empty before the first UseProgram.
  const std::shared_ptr<CQXGLShaderProgram>& GetShaderProgram() const { return m_program; }

 private:
  uint32_t m_arrayBuffer = 0;
  uint32_t m_elementBuffer = 0;
  std::shared_ptr<CQXGLShaderProgram> m_program;
  uint32_t m_programName = 0;
};
