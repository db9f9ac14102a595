#pragma once
// Shared by the renderer tests: uniform buffers that keep what a shader would receive, assets
// whose GPU objects the test moves through their states, and a fixture with a real asset manager
// (its system assets made with the null renderer) reached through the asset services.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../asset/QxAssetTestSupport.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "gpu/QxUniformBuffer.h"

namespace qxtest {

// Keeps every value as floats under its uniform name.
class RecordingUniformBuffer final : public CQXNullGPUOperations<IQXUniformBufferObject> {
 public:
  void SetUniform(const CQXUniformName& key, QxUniformType type, int32_t count, const void* data) override {
    static constexpr size_t kComponents[] = {1, 2, 3, 4, 1, 2, 3, 4, 4, 9, 16};
    std::vector<float> floats(kComponents[type] * static_cast<size_t>(count));
    std::memcpy(floats.data(), data, floats.size() * sizeof(float));
    values[key.GetName().GetCString()] = std::move(floats);
  }
  void RemoveUniform(const CQXUniformName& key) override { values.erase(key.GetName().GetCString()); }

  std::map<std::string, std::vector<float>> values;
};

// Uniform buffers that record; textures and framebuffers as the asset tests make them.
class RecordingUniformFactory final : public IQXMaterialFactory {
 public:
  explicit RecordingUniformFactory(IQXMaterialFactory& textures) : m_textures(textures) {}

  std::shared_ptr<CQXBufferObject> CreateTexture(int32_t width, int32_t height, int32_t unused,
                                                 int32_t colorSpace) override {
    return m_textures.CreateTexture(width, height, unused, colorSpace);
  }
  std::shared_ptr<CQXBufferObject> CreateFramebuffer() override { return m_textures.CreateFramebuffer(); }
  std::shared_ptr<CQXBufferObject> CreateDefaultFramebuffer() override { return m_textures.CreateDefaultFramebuffer(); }
  std::shared_ptr<IQXUniformBufferObject> CreateUniformBuffer() override {
    return std::make_shared<RecordingUniformBuffer>();
  }

 private:
  IQXMaterialFactory& m_textures;
};

// An asset of class Base whose GPU object records into its own journal and takes the states a
// GL object would; the test drives it through GetGPUObject.
template <class Base>
class WithRecordedGPUObject final : public Base {
 public:
  using Base::Base;
  std::vector<std::string> journal;

 protected:
  std::shared_ptr<IQXGPUObject> CreateGPUObject() override {
    return std::make_shared<RecordingGPUObject>("gpu", &journal);
  }
};

// The null renderer's buffers and programs, recording uniform buffers, a draw dispatcher and an
// asset manager installed behind the asset services.
class RendererAssetTest : public AssetDrawTest {
 protected:
  void SetUp() override {
    AssetDrawTest::SetUp();
    IQXMaterialFactory::SetInstance(&m_uniforms);
    manager = std::make_unique<CQXAssetManager>();
    services = std::make_unique<CQXAssetManagerServices>(*manager);
    IQXAssetServices::SetInstance(services.get());
  }
  void TearDown() override {
    IQXAssetServices::SetInstance(nullptr);
    services.reset();
    manager.reset();
    AssetDrawTest::TearDown();
  }

  // The recorded values of a material's (or any object's) uniform buffer.
  static const std::map<std::string, std::vector<float>>& Uniforms(
      const std::shared_ptr<IQXUniformBufferObject>& buffer) {
    return dynamic_cast<const RecordingUniformBuffer&>(*buffer).values;
  }

  RecordingUniformFactory m_uniforms{m_factory};
  std::unique_ptr<CQXAssetManager> manager;
  std::unique_ptr<CQXAssetManagerServices> services;
};

}  // namespace qxtest
