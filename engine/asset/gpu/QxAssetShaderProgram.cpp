/*
 * Collects shader objects and attribute locations for one GPU program and has it rebuilt when the
 * set changes. The methods that edit the lists end in Changed, which updates the size estimate and
 * requests a load; the draw thread then reads GetShaderSources and GetAttributes. A build can
 * instead wait for first use: DeferBuildToFirstUse holds back load requests until BuildIfDeferred
 * runs the load on the spot.
 */
#include "asset/gpu/QxAssetShaderProgram.h"

#include <algorithm>
#include <atomic>

#include "asset/gpu/QxAssetShaderObject.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxGPUEvent.h"
#include "gpu/QxMaterialFactory.h"
#include "gpu/QxShaderProgram.h"

namespace {
constexpr const char* kAssetShaderProgramTag = "CQXAssetShaderProgram";
}  // namespace

struct CQXAssetShaderProgram::Priv {
  std::vector<std::shared_ptr<CQXAssetShaderObject>> shaders;
  std::vector<Attribute> attributes;
  std::atomic<bool> buildDeferred{false};
};

CQXAssetShaderProgram::CQXAssetShaderProgram() : m_priv(std::make_unique<Priv>()) {
  // A program has a vertex and a fragment shader.
  m_priv->shaders.reserve(2);
  UpdateApproximateSize();
}

CQXAssetShaderProgram::CQXAssetShaderProgram(const CQXString& path, int resolve) : CQXAssetShaderProgram() {
  SetPath(path, resolve);
}

CQXAssetShaderProgram::~CQXAssetShaderProgram() = default;

void CQXAssetShaderProgram::AddShader(const std::shared_ptr<CQXAssetShaderObject>& shader) {
  // The draw thread reads every entry when it builds the program.
  if (!shader) {
    QX_LOG(kAssetShaderProgramTag, CQXLogSeverity::Error, "Cannot add an empty shader object to the program [%s].",
           GetName().GetCString());
    return;
  }
  // Duplicates are not filtered: a shader added twice is listed twice, and RemoveShader takes out
  // both entries.
  m_priv->shaders.push_back(shader);
  Changed();
}

void CQXAssetShaderProgram::RemoveShader(const std::shared_ptr<CQXAssetShaderObject>& shader) {
  std::erase(m_priv->shaders, shader);
  Changed();
}

void CQXAssetShaderProgram::SetAttribute(const CQXString& name, int32_t location) {
  std::vector<Attribute>& attributes = m_priv->attributes;
  const auto found = std::find_if(attributes.begin(), attributes.end(),
                                  [&](const Attribute& attribute) { return attribute.name == name; });
  if (found != attributes.end()) {
    // An unchanged location leaves the program as it is, which saves a rebuild.
    if (found->location == location) return;
    attributes.erase(found);
  }
  // A changed attribute moves to the end: from position 0 and uv 1, setting position to 2 gives uv
  // 1, position 2. Names stay unique, but two names may share a location.
  attributes.push_back({location, name});
  Changed();
}

void CQXAssetShaderProgram::RemoveAttribute(const CQXString& name) {
  std::erase_if(m_priv->attributes, [&](const Attribute& attribute) { return attribute.name == name; });
  Changed();
}

const std::vector<std::shared_ptr<CQXAssetShaderObject>>& CQXAssetShaderProgram::GetShaders() const {
  return m_priv->shaders;
}

const std::vector<IQXShaderProgramData::Attribute>& CQXAssetShaderProgram::GetAttributes() const {
  return m_priv->attributes;
}

void CQXAssetShaderProgram::UpdateApproximateSize() {
  // Counts capacity, not entries, so removals do not lower it. Capacities of 2 shaders and 4
  // attributes give 128 + 16 + 32 = 176.
  SetApproximateSize(static_cast<uint32_t>(128 + 8 * m_priv->shaders.capacity() + 8 * m_priv->attributes.capacity()));
}

std::vector<IQXShaderProgramData::Shader> CQXAssetShaderProgram::GetShaderSources() const {
  std::vector<Shader> sources;
  sources.reserve(m_priv->shaders.size());
  for (const std::shared_ptr<CQXAssetShaderObject>& object : m_priv->shaders) {
    Shader shader;
    shader.shaderType = object->GetShaderType();
    shader.codeType = object->GetCodeType();
    // The code pointer is borrowed from the shader object, not copied, so that object must stay
    // alive and its code unchanged while the sources are in use.
    object->GetCode(&shader.code, &shader.codeSize);
    shader.name = object->GetName();
    sources.push_back(std::move(shader));
  }
  return sources;
}

// Call this before EnsureGPUObject, which otherwise queues the first load at once. Handle
// generation is queued either way.
void CQXAssetShaderProgram::DeferBuildToFirstUse() { m_priv->buildDeferred.store(true); }

void CQXAssetShaderProgram::BuildIfDeferred() {
  // The exchange lets a single caller through per deferral. It also ends the deferral when there
  // is no GPU object yet, so a later EnsureGPUObject queues an ordinary load. The load below runs
  // on the calling thread, which therefore has to be the draw thread.
  if (!m_priv->buildDeferred.exchange(false)) return;
  const std::shared_ptr<IQXGPUObject>& object = GetGPUObject();
  if (!object) return;
  std::shared_ptr<CQXAssetHardware> self = GetSharedHardware();
  if (!self) return;
  // What the queued load would have done.
  CQXGPULoadBufferEvent(object, std::shared_ptr<IQXHardwareAsset>(self)).Process();
}

bool CQXAssetShaderProgram::RequestGPULoad() {
  // Changes made while deferred are not lost, because BuildIfDeferred reads the lists as they are
  // when it runs.
  if (m_priv->buildDeferred.load()) return false;
  return CQXAssetHardware::RequestGPULoad();
}

std::shared_ptr<IQXGPUObject> CQXAssetShaderProgram::CreateGPUObject() {
  return CQXGLMaterialFactory::CreateShaderProgram();
}

void CQXAssetShaderProgram::Changed() {
  UpdateApproximateSize();
  // Goes through the override above, so edits to a deferred program queue nothing.
  RequestGPULoad();
}
