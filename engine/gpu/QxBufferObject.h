#pragma once
// Buffer objects: the GPU objects that hold vertex and index data, in a GL and a null kind, and
// the factory that makes the kind the render system's null-renderer choice asks for.
//
// Threads: made on any thread; every operation that may call GL runs on the draw thread (see
// QxGPUObject.h). A dynamic buffer's shadow array is written and committed on the draw thread.

#include <cstdint>
#include <memory>

#include "gpu/QxGPUObject.h"

class CQXBufferObject : public IQXGPUObject {
 public:
  // The CPU copy of a dynamic buffer, null otherwise; write it, then commit the used prefix.
  virtual uint8_t* GetShadowData() { return nullptr; }
  virtual void CommitShadowData(uint32_t /*byteCount*/) {}
};

class CQXGLAbstractBufferObject : public CQXBufferObject {
 public:
  explicit CQXGLAbstractBufferObject(uint32_t handle = 0) : m_handle(handle) {}

  const CQXGLAbstractBufferObject* AsGLBufferObject() const final { return this; }

  void SetTarget(uint32_t target) { m_target = target; }
  uint32_t GetTarget() const { return m_target; }
  uint32_t GetHandle() const { return m_handle; }

 protected:
  uint32_t m_handle;
  uint32_t m_target = 0;
};

// A GL buffer on GL_ARRAY_BUFFER (vertices) or GL_ELEMENT_ARRAY_BUFFER (indices). Binds and
// deletes go through the installed binding cache (QxGLBindingCache.h).
class CQXGLBufferObject final : public CQXGLAbstractBufferObject {
 public:
  CQXGLBufferObject();
  ~CQXGLBufferObject() override;

  void Load(const std::shared_ptr<IQXHardwareAsset>& asset) override;
  void Unload() override;
  void Bind() override;
  void GenerateHandle() override;
  void FreeHandle() override;
  void InvalidateHandle() override;

  uint8_t* GetShadowData() override;
  // Nothing for 0 bytes; more bytes than the shadow array holds are refused with an error.
  void CommitShadowData(uint32_t byteCount) override;

  void Unbind();
  void SetUsage(uint32_t usage) { m_usage = usage; }
  uint32_t GetUsage() const { return m_usage; }

 private:
  // False, after an error line, when nothing was bound: then no data call may follow, or it
  // would land in whatever buffer is bound.
  bool BindChecked();

  uint32_t m_usage = 0;
  std::unique_ptr<uint8_t[]> m_shadow;
  uint32_t m_shadowSize = 0;
};

// Stands for buffers, textures and framebuffers with the null renderer: does nothing.
class CQXNullBufferObject final : public CQXNullGPUOperations<CQXBufferObject> {};

class IQXBufferFactory {
 public:
  // The GL or the null kind, as the render system's null-renderer choice says.
  static std::unique_ptr<IQXBufferFactory> Create();

  virtual ~IQXBufferFactory() = default;
  // bufferType: 0 vertex data, 1 index data; usage: 0 static, 1 dynamic. Other values leave the
  // target or usage unset.
  virtual std::shared_ptr<CQXBufferObject> CreateBuffer(uint8_t bufferType, uint8_t usage) = 0;
};

class CQXGLBufferFactory final : public IQXBufferFactory {
 public:
  std::shared_ptr<CQXBufferObject> CreateBuffer(uint8_t bufferType, uint8_t usage) override;
};

class CQXNullBufferFactory final : public IQXBufferFactory {
 public:
  std::shared_ptr<CQXBufferObject> CreateBuffer(uint8_t bufferType, uint8_t usage) override;
};
