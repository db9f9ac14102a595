#pragma once
// The material factory: the back end's maker of the GPU objects of materials and render targets
// (textures, framebuffers, uniform buffers, shader programs), in a GL and a null kind.
//
// Hardware assets make their GPU objects through the process-wide instance. Until the render
// system owns one, the instance is made on first use from the null-renderer choice; a test may
// install its own.
//
// Threads: the factories hold no state; the instance is read on any thread and installed before
// anything asks for it.

#include <cstdint>
#include <memory>

class CQXBufferObject;
class IQXShaderProgram;
class IQXUniformBufferObject;

class IQXMaterialFactory {
 public:
  static IQXMaterialFactory* GetInstance();
  // Null goes back to the factory of the null-renderer choice.
  static void SetInstance(IQXMaterialFactory* factory);

  virtual ~IQXMaterialFactory() = default;
  // Empty when the colour space is refused (the refusal is logged). The third value is not used.
  virtual std::shared_ptr<CQXBufferObject> CreateTexture(int32_t width, int32_t height, int32_t unused,
                                                         int32_t colorSpace) = 0;
  virtual std::shared_ptr<CQXBufferObject> CreateFramebuffer() = 0;
  // Stands for the screen: binding it binds the default framebuffer name.
  virtual std::shared_ptr<CQXBufferObject> CreateDefaultFramebuffer() = 0;
  virtual std::shared_ptr<IQXUniformBufferObject> CreateUniformBuffer() = 0;
};

class CQXGLMaterialFactory final : public IQXMaterialFactory {
 public:
  std::shared_ptr<CQXBufferObject> CreateTexture(int32_t width, int32_t height, int32_t unused,
                                                 int32_t colorSpace) override;
  std::shared_ptr<CQXBufferObject> CreateFramebuffer() override;
  std::shared_ptr<CQXBufferObject> CreateDefaultFramebuffer() override;
  std::shared_ptr<IQXUniformBufferObject> CreateUniformBuffer() override;

  // The null kind when the render system's null-renderer choice is set, the GL kind otherwise.
  static std::shared_ptr<IQXShaderProgram> CreateShaderProgram();
};

class CQXNullMaterialFactory final : public IQXMaterialFactory {
 public:
  std::shared_ptr<CQXBufferObject> CreateTexture(int32_t width, int32_t height, int32_t unused,
                                                 int32_t colorSpace) override;
  std::shared_ptr<CQXBufferObject> CreateFramebuffer() override;
  std::shared_ptr<CQXBufferObject> CreateDefaultFramebuffer() override;
  std::shared_ptr<IQXUniformBufferObject> CreateUniformBuffer() override;
};
