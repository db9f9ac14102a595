/*
 * Builds shader programs from a vertex and a fragment shader object. The two file routes differ
 * only in how the loader treats the path and share CreateProgramFromFiles, which needs both
 * objects before it goes on. The source route makes its objects in memory with MakeSourceObject
 * instead. Every route ends in CreateProgramAsset, where the program is made and the shaders are
 * attached, and no state is kept between calls.
 */
#include "asset/gpu/QxShaderFactory.h"

#include "asset/core/QxAssetLoadParams.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetShaderObject.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kShaderFactoryTag = "CQXShaderFactory";
constexpr int32_t kSourceText = 1;
// These values go both into the load parameters and into SetShaderType, so objects from files and
// from source texts must agree on them.
constexpr uint32_t kVertexShader = 0;
constexpr uint32_t kFragmentShader = 1;

// How the two shader files are loaded: through the locator or as given.
enum class PathUse { Resolve, AsGiven };

std::shared_ptr<CQXAssetShaderObject> LoadShaderObject(PathUse use, const CQXString& path, uint32_t shaderType,
                                                       int32_t codeType) {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  CQXAssetLoader* loader = services != nullptr ? services->GetAssetLoader() : nullptr;
  // With no services or no loader the answer is empty, which CreateProgramFromFiles logs as a file
  // that could not be loaded. That message can therefore also mean that the asset services are not
  // up.
  if (loader == nullptr) return nullptr;
  // A local object passed by address, so the pointer given to the loader is valid only until this
  // function returns.
  const CQXShaderObjectAssetLoadParams params(shaderType, codeType);
  const CQXRuntimeTypeInfo& type = CQXAssetShaderObject::GetClassTypeInfo();
  return QxAssetCast<CQXAssetShaderObject>(use == PathUse::Resolve ? loader->Load(type, path, &params)
                                                                   : loader->LoadFromPath(type, path, &params));
}

std::shared_ptr<CQXAssetShaderProgram> CreateProgramFromFiles(PathUse use, const CQXString& vertexPath,
                                                              const CQXString& fragmentPath, int32_t codeType) {
  std::shared_ptr<CQXAssetShaderObject> vertex = LoadShaderObject(use, vertexPath, kVertexShader, codeType);
  std::shared_ptr<CQXAssetShaderObject> fragment = LoadShaderObject(use, fragmentPath, kFragmentShader, codeType);
  // Both loads have run by now, but the vertex object is checked first: when both are missing,
  // only the vertex file is logged.
  if (!vertex) {
    QX_LOG(kShaderFactoryTag, CQXLogSeverity::Error,
           "Unable to create shader program from because the vertex file [%s] could not be loaded",
           vertexPath.GetCString());
    return nullptr;
  }
  if (!fragment) {
    QX_LOG(kShaderFactoryTag, CQXLogSeverity::Error,
           "Unable to create shader program from because the fragment file [%s] could not be loaded",
           fragmentPath.GetCString());
    return nullptr;
  }
  return CQXShaderFactory::CreateProgramAsset(vertex, fragment);
}

std::shared_ptr<CQXAssetShaderObject> MakeSourceObject(uint32_t shaderType, const char* text, uint32_t length) {
  auto object = std::make_shared<CQXAssetShaderObject>();
  object->SetFromDisk(false);
  // A null text is stored with length 0 whatever length was passed, so the stored length cannot
  // claim bytes that are not there.
  object->SetCode(text, text != nullptr ? length : 0, kSourceText);
  object->SetShaderType(shaderType);
  return object;
}

}  // namespace

std::shared_ptr<CQXAssetShaderProgram> CQXShaderFactory::CreateShaderProgram(const CQXString& vertexPath,
                                                                             const CQXString& fragmentPath,
                                                                             int32_t codeType) {
  return CreateProgramFromFiles(PathUse::Resolve, vertexPath, fragmentPath, codeType);
}

std::shared_ptr<CQXAssetShaderProgram> CQXShaderFactory::CreateShaderProgramFromPath(const CQXString& vertexPath,
                                                                                     const CQXString& fragmentPath,
                                                                                     int32_t codeType) {
  return CreateProgramFromFiles(PathUse::AsGiven, vertexPath, fragmentPath, codeType);
}

std::shared_ptr<CQXAssetShaderProgram> CQXShaderFactory::CreateProgramAsset(
    const std::shared_ptr<CQXAssetShaderObject>& vertex, const std::shared_ptr<CQXAssetShaderObject>& fragment) {
  auto program = std::make_shared<CQXAssetShaderProgram>();
  // AddShader refuses an empty pointer with an error, but the program is returned all the same.
  // Callers that pass their own objects must check them first, as CreateProgramFromFiles does.
  program->AddShader(vertex);
  program->AddShader(fragment);
  return program;
}

std::shared_ptr<CQXAssetShaderProgram> CQXShaderFactory::CreateShaderProgramFromObjects(
    const std::shared_ptr<CQXAssetShaderObject>& vertex, const std::shared_ptr<CQXAssetShaderObject>& fragment) {
  return CreateProgramAsset(vertex, fragment);
}

std::shared_ptr<CQXAssetShaderProgram> CQXShaderFactory::CreateShaderProgramFromSource(const char* vertexText,
                                                                                       uint32_t vertexLength,
                                                                                       const char* fragmentText,
                                                                                       uint32_t fragmentLength) {
  // The two objects may be made in either order, which does not matter because neither depends on
  // the other; the attach order is set by the parameters.
  return CreateProgramAsset(MakeSourceObject(kVertexShader, vertexText, vertexLength),
                            MakeSourceObject(kFragmentShader, fragmentText, fragmentLength));
}
