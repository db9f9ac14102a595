/*
 * Assembles shader programs from a vertex and a fragment object. The source-text route first wraps
 * each text in a new shader object, then joins the same path as ready-made objects, so
 * CreateProgramAsset alone decides the attachment order.
 */
#include "asset/QxShaderFactory.h"

#include "asset/QxAssetShaderObject.h"
#include "asset/QxAssetShaderProgram.h"

namespace {

constexpr int32_t kSourceText = 1;

std::shared_ptr<CQXAssetShaderObject> MakeSourceObject(uint32_t shaderType, const char* text, uint32_t length) {
  auto object = std::make_shared<CQXAssetShaderObject>();
  // Marks the object as not coming from disk, since its code is supplied here as text.
  object->SetFromDisk(false);
  // A null text is passed with length 0 whatever length the caller gave, so no bytes are claimed
  // behind a null pointer.
  object->SetCode(text, text != nullptr ? length : 0, kSourceText);
  object->SetShaderType(shaderType);
  return object;
}

}  // namespace

std::shared_ptr<CQXAssetShaderProgram> CQXShaderFactory::CreateProgramAsset(
    const std::shared_ptr<CQXAssetShaderObject>& vertex, const std::shared_ptr<CQXAssetShaderObject>& fragment) {
  auto program = std::make_shared<CQXAssetShaderProgram>();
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
  // Shader type 0 goes with the vertex text and 1 with the fragment text.
  return CreateProgramAsset(MakeSourceObject(0, vertexText, vertexLength),
                            MakeSourceObject(1, fragmentText, fragmentLength));
}
