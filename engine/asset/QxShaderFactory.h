#pragma once
// Makes shader-program assets from shader-object assets or from source texts. The program is not
// added to the asset manager; its GPU object is made when it is.
//
// Threads: the thread that owns the assets (the main thread).

#include <cstdint>
#include <memory>

class CQXAssetShaderObject;
class CQXAssetShaderProgram;

class CQXShaderFactory {
 public:
  CQXShaderFactory() = delete;

  // A new program with the vertex object attached, then the fragment object.
  static std::shared_ptr<CQXAssetShaderProgram> CreateProgramAsset(const std::shared_ptr<CQXAssetShaderObject>& vertex,
                                                                   const std::shared_ptr<CQXAssetShaderObject>& fragment);
  static std::shared_ptr<CQXAssetShaderProgram> CreateShaderProgramFromObjects(
      const std::shared_ptr<CQXAssetShaderObject>& vertex, const std::shared_ptr<CQXAssetShaderObject>& fragment);
  // Two new virtual shader objects with the texts (byte counts, no terminating zero needed).
  static std::shared_ptr<CQXAssetShaderProgram> CreateShaderProgramFromSource(const char* vertexText,
                                                                              uint32_t vertexLength,
                                                                              const char* fragmentText,
                                                                              uint32_t fragmentLength);
};
