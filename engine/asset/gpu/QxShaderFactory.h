#pragma once
// Makes shader-program assets from shader files (through the asset loader), shader-object assets
// or source texts. The program is not added to the asset manager; its GPU object is made when it
// is.
//
// Threads: the thread that owns the assets (the main thread).

#include <cstdint>
#include <memory>

#include "foundation/string/QxString.h"

class CQXAssetShaderObject;
class CQXAssetShaderProgram;

class CQXShaderFactory {
 public:
  CQXShaderFactory() = delete;

  // Loads the vertex object, then the fragment object (even when the vertex one is missing), as
  // shader-object assets from asset names that the default locator resolves; codeType goes to
  // the shader-object decoder with each. Empty (logged) when either is missing.
  static std::shared_ptr<CQXAssetShaderProgram> CreateShaderProgram(const CQXString& vertexPath,
                                                                    const CQXString& fragmentPath, int32_t codeType);
  // As CreateShaderProgram, with the paths used as given.
  static std::shared_ptr<CQXAssetShaderProgram> CreateShaderProgramFromPath(const CQXString& vertexPath,
                                                                            const CQXString& fragmentPath,
                                                                            int32_t codeType);

  // A new program with the vertex object attached, then the fragment object.
  static std::shared_ptr<CQXAssetShaderProgram> CreateProgramAsset(
      const std::shared_ptr<CQXAssetShaderObject>& vertex, const std::shared_ptr<CQXAssetShaderObject>& fragment);
  static std::shared_ptr<CQXAssetShaderProgram> CreateShaderProgramFromObjects(
      const std::shared_ptr<CQXAssetShaderObject>& vertex, const std::shared_ptr<CQXAssetShaderObject>& fragment);
  // Two new virtual shader objects with the texts (byte counts, no terminating zero needed).
  static std::shared_ptr<CQXAssetShaderProgram> CreateShaderProgramFromSource(const char* vertexText,
                                                                              uint32_t vertexLength,
                                                                              const char* fragmentText,
                                                                              uint32_t fragmentLength);
};
