/*
 * Runs a chain of shader passes over a scene node by swapping the node's material, and its mesh if
 * it has none, for the effect's own. BuildPasses copies the description, makes the chain of
 * materials and offscreen targets, and attaches the node through SetSceneNode, which remembers
 * what the node carried so that detaching or disabling can put it back. Each pass material samples
 * the target before it, and the node itself wears the last one. Parameter values are stored here,
 * set directly or through a timeline track id, and reach the node's uniform buffer when
 * ApplyParameters is called.
 */
#include "scene/effect/QxEffect.h"

#include <string>
#include <utility>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxShaderFactory.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/math/QxMath.h"
#include "gpu/QxUniformBuffer.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/node/QxSceneNode.h"

namespace {

constexpr const char* kEffectTag = "CQXEffect";
constexpr int32_t kSourceCode = 1;

// Null while no asset services exist; FindProgram then finds nothing, and FindOrCreateProgram
// still makes a program but cannot register it.
CQXAssetManager* AssetManager() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  return services != nullptr ? services->GetAssetManager() : nullptr;
}

std::shared_ptr<CQXAssetShaderProgram> FindProgram(const CQXString& name) {
  CQXAssetManager* manager = AssetManager();
  if (manager == nullptr || name.IsEmpty()) return nullptr;
  return QxAssetCast<CQXAssetShaderProgram>(manager->GetAsset(name));
}

// Made from the shader files name.vert and name.frag and registered under name, so that later
// builds find it. The manager refuses (and reports) a program that could not be made.
std::shared_ptr<CQXAssetShaderProgram> FindOrCreateProgram(const CQXString& name) {
  if (std::shared_ptr<CQXAssetShaderProgram> program = FindProgram(name)) return program;
  std::shared_ptr<CQXAssetShaderProgram> program =
      CQXShaderFactory::CreateShaderProgram(name + CQXString(".vert"), name + CQXString(".frag"), kSourceCode);
  CQXAssetManager* manager = AssetManager();
  if (manager != nullptr && manager->AddAsset(program)) program->SetName(name);
  return program;
}

std::shared_ptr<CQXRenderTarget> MakePassTarget(int32_t type, uint32_t width, uint32_t height) {
  std::shared_ptr<CQXRenderTarget> target =
      CQXOffscreenRenderTarget::Create(type, static_cast<int32_t>(width), static_cast<int32_t>(height));
  // The passes carry premultiplied colour: what the node leaves uncovered must stay see-through.
  target->SetClearColor(CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
  target->SetClearFlag(CQXRenderTarget::ClearColor | CQXRenderTarget::ClearDepthStencil, true);
  return target;
}

// Null for an empty target or one without a framebuffer. MakePasses relies on this for an
// adjustment layer, whose first material then gets no texture in slot 0.
std::shared_ptr<CQXAssetTextureBase> ColourOf(const std::shared_ptr<CQXRenderTarget>& target) {
  if (!target || !target->GetFramebuffer()) return nullptr;
  return target->GetFramebuffer()->GetAttachment(CQXAssetFramebuffer::kColorAttachment);
}

// Compares against the whole mask, so a node that shares only some of the kind's bits does not
// count.
bool IsAdjustmentLayer(const CQXSceneNode* node) {
  return node != nullptr &&
         (node->GetKindFlags() & CQXSceneNode::KindAdjustmentLayer) == CQXSceneNode::KindAdjustmentLayer;
}

// Compares two values as the parameter type reads them. A type not listed here counts as
// unchanged, so SetParameterValueById stores such a value without marking anything dirty.
bool Differs(const CQXVariant& a, const CQXVariant& b, int32_t type) {
  switch (type) {
    case CQXEffect::Float:
      return QxDiffers(a.GetAsFloat(), b.GetAsFloat());
    case CQXEffect::FloatVec2: {
      const glm::vec2 x = a.GetAsFloatVec2();
      const glm::vec2 y = b.GetAsFloatVec2();
      return QxDiffers(x.x, y.x) || QxDiffers(x.y, y.y);
    }
    case CQXEffect::FloatVec3:
      return QxDiffers(a.GetAsFloatVec3(), b.GetAsFloatVec3());
    case CQXEffect::Integer:
      return a.GetAsInt() != b.GetAsInt();
    default:
      return false;
  }
}

}  // namespace

// Defaulted here rather than in the class, so that the members' destructors are compiled where the
// camera class is a complete type.
CQXEffect::State::State() = default;
CQXEffect::State::~State() = default;
CQXEffect::State::State(State&&) noexcept = default;
CQXEffect::State& CQXEffect::State::operator=(State&&) noexcept = default;

struct CQXEffect::Priv {
  // Not owned. It must stay alive while attached, because SetSceneNode writes to it once more when
  // detaching.
  CQXSceneNode* node = nullptr;
  State state;
  // A quad of the render target size, lent to a node that has no mesh of its own.
  std::shared_ptr<CQXMesh> mesh;
  // Entry i samples targets[i]. With three passes both lists hold three entries: material 0 reads
  // target 0, material 1 reads target 1, and material 2, the last, is the one the node wears.
  std::vector<std::shared_ptr<CQXMaterial>> materials;
  std::vector<std::shared_ptr<CQXRenderTarget>> targets;
  // Runs parallel to state.parameters: the same index gives the name, type and key there and the
  // current value here.
  std::vector<ParameterValue> values;
  glm::mat4 matrix{1.0f};
  bool dirty = true;
  bool enabled = true;
  // What the node carried before the effect was attached. These lie outside state on purpose:
  // BuildPasses resets state while the old node is still attached, and SetSceneNode needs them
  // afterwards to restore it.
  std::shared_ptr<CQXMaterial> savedMaterial;
  std::shared_ptr<CQXRenderTarget> savedTarget;
  std::shared_ptr<CQXMesh> savedMesh;

  // Ti and Mi for every pass. On a build, T0 is left empty for an adjustment layer (its first pass
  // draws into whatever target is current) and missing programs are made from their files; on a
  // resize T0 always exists, with depth and stencil, and programs are only looked up.
  void MakePasses(CQXSceneNode* target, bool resize);
  void RecentreOn(const std::shared_ptr<CQXMesh>& nodeMesh);
  std::shared_ptr<CQXMaterial> LastMaterial() const { return materials.empty() ? nullptr : materials.back(); }
};

void CQXEffect::Priv::MakePasses(CQXSceneNode* target, bool resize) {
  materials.clear();
  targets.clear();
  const uint32_t width = state.renderTargetWidth;
  const uint32_t height = state.renderTargetHeight;
  CQXSceneNode* layer = !resize && IsAdjustmentLayer(target) ? target : nullptr;
  std::shared_ptr<CQXRenderTarget> current;
  if (layer == nullptr)
    current = MakePassTarget(resize ? CQXRenderTarget::ColorDepthStencil : CQXRenderTarget::ColorOnly, width, height);
  // Pushed even when empty, so that target indices keep matching pass indices for an adjustment
  // layer.
  targets.push_back(current);
  const int32_t count = state.passCount;
  for (int32_t i = 0; i < count; ++i) {
    // A pass beyond the end of the name list gets an empty name instead of reading out of range.
    const CQXString name = static_cast<size_t>(i) < state.programNames.size() ? state.programNames[i] : CQXString();
    auto material = std::make_shared<CQXMaterial>();
    material->SetShaderProgram(resize ? FindProgram(name) : FindOrCreateProgram(name));
    if (std::shared_ptr<CQXAssetTextureBase> colour = ColourOf(current)) material->SetTexture(0, colour);
    materials.push_back(std::move(material));
    // The last pass gets no target here, since its output belongs in the node's own target;
    // GetPassRenderTarget answers with savedTarget for that index.
    if (i + 1 < count) {
      current = MakePassTarget(CQXRenderTarget::ColorOnly, width, height);
      // The number in the name is the pass that draws into the target, not the target's index: for
      // a layer "glow" with three passes, targets 1 and 2 end in Pass0 and Pass1.
      if (layer != nullptr && current->GetFramebuffer()) {
        const std::string passName =
            "FrameBufferAsset[" + std::string(layer->GetUniqueName().GetCString()) + "]-Pass" + std::to_string(i);
        current->GetFramebuffer()->SetName(CQXString(passName.c_str()));
      }
      targets.push_back(current);
    }
  }
}

// Cancels the translation of the node mesh's matrix and nothing else: a mesh moved to (100, 50, 0)
// gives a matrix that moves by (-100, -50, 0). Rotation and scale are not undone. The result
// replaces whatever SetMatrix stored.
void CQXEffect::Priv::RecentreOn(const std::shared_ptr<CQXMesh>& nodeMesh) {
  const glm::mat4& meshMatrix = nodeMesh->GetMatrix();
  matrix = glm::mat4(1.0f);
  matrix[3] = glm::vec4(-meshMatrix[3][0], -meshMatrix[3][1], -meshMatrix[3][2], 1.0f);
}

CQXEffect::CQXEffect() : m_priv(std::make_unique<Priv>()) {}

CQXEffect::~CQXEffect() = default;

bool CQXEffect::BuildPasses(State&& state, CQXSceneNode* node) {
  Priv& p = *m_priv;
  // The old materials hold the programs of the last build while the new ones are looked up: the
  // asset manager keeps only weak references, and a program it lost would be made again.
  const std::vector<std::shared_ptr<CQXMaterial>> previous = std::move(p.materials);
  ResetState(p.state);
  p.materials.clear();
  p.targets.clear();
  p.values.clear();

  p.state.passCount = state.passCount;
  p.state.reserved = state.reserved;
  p.state.renderTargetWidth = state.renderTargetWidth;
  p.state.renderTargetHeight = state.renderTargetHeight;
  p.state.contentWidth = state.contentWidth;
  p.state.contentHeight = state.contentHeight;
  p.state.recentre = state.recentre;
  // Only the camera is moved out of the caller's state; the lists are copied.
  p.state.camera = std::move(state.camera);
  p.state.programNames = state.programNames;
  p.state.parameters = state.parameters;
  // Every value starts at its default with track id -1, so track bindings do not survive a build
  // and BindTimelineTrack has to be called again.
  for (const ParameterInfo& info : p.state.parameters) p.values.push_back({info.defaultValue, info.count, -1});

  if (!p.mesh) {
    // Without a render system or mesh factory the mesh stays null, and the next build tries again.
    CQXRenderSystem* system = CQXRenderSystem::GetExistingInstance();
    CQXMeshFactory* factory = system != nullptr ? system->GetMeshFactory() : nullptr;
    if (factory != nullptr) {
      p.mesh = factory->CreateQuadMesh(false, glm::vec2(static_cast<float>(p.state.renderTargetWidth),
                                                        static_cast<float>(p.state.renderTargetHeight)));
    }
  }
  p.MakePasses(node, false);
  // Comes last because it hands the node the final material and the quad, and reads the new
  // recentre flag.
  SetSceneNode(node);
  return true;
}

void CQXEffect::SetSize(uint32_t width, uint32_t height) {
  Priv& p = *m_priv;
  if (CQXAbstractCameraSceneNode* camera = p.state.camera.get()) {
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    // The camera keeps its type and its other settings; just the parameters that depend on the
    // size are updated, each marking the projection dirty.
    if (auto* perspective = dynamic_cast<CQXPerspectiveCameraSceneNode*>(camera)) {
      perspective->SetAspectRatio(w / h);
    } else if (auto* orthographic = dynamic_cast<CQXOrthographicCameraSceneNode*>(camera)) {
      // Pixel space, y down: left 0 and top 0 stay.
      orthographic->SetRight(w);
      orthographic->SetBottom(h);
    }
  }
  p.state.renderTargetWidth = width;
  p.state.renderTargetHeight = height;
  p.MakePasses(p.node, true);
}

void CQXEffect::SetSceneNode(CQXSceneNode* node) {
  Priv& p = *m_priv;
  // Empty when no shared pointer holds the effect; the node's material and mesh are still swapped
  // then, but the effect cannot be added to its list. Otherwise this copy also keeps the effect
  // alive until the call returns, even if RemoveEffect drops the node's reference.
  const std::shared_ptr<CQXEffect> self = weak_from_this().lock();
  // The old node is restored before anything is saved from the new one. Both are the same node on
  // a rebuild, and saving first would record the effect's own material and quad as the node's
  // originals.
  if (p.node != nullptr) {
    p.node->SetMaterial(p.savedMaterial, 0);
    p.node->SetMesh(p.savedMesh);
    if (self) p.node->RemoveEffect(self);
  }
  p.node = node;
  p.savedMaterial.reset();
  p.savedTarget.reset();
  p.savedMesh.reset();
  if (node == nullptr) return;
  p.savedTarget = node->GetRenderTarget();
  p.savedMaterial = node->GetMaterial(0);
  p.savedMesh = node->GetMesh();
  // A node with a mesh keeps it, and the effect at most adjusts its matrix; only a node without
  // one gets the quad.
  if (p.savedMesh) {
    if (p.state.recentre) p.RecentreOn(p.savedMesh);
  } else {
    node->SetMesh(p.mesh);
  }
  node->SetMaterial(p.LastMaterial(), 0);
  if (self) {
    node->AddEffect(self);
  } else {
    QX_LOG(kEffectTag, CQXLogSeverity::Error, "An effect not held by a shared pointer cannot join node [%s]",
           node->GetName().GetCString());
  }
}

CQXSceneNode* CQXEffect::GetSceneNode() const { return m_priv->node; }

// Swaps the material and mesh but leaves the effect in the node's list and keeps passes and saved
// originals, so it can be switched back without a build. With no node attached only the flag
// changes.
void CQXEffect::SetEnabled(bool enabled) {
  Priv& p = *m_priv;
  if (p.enabled == enabled) return;
  p.enabled = enabled;
  if (p.node == nullptr) return;
  if (enabled) {
    p.node->SetMaterial(p.LastMaterial(), 0);
    if (!p.savedMesh) {
      p.node->SetMesh(p.mesh);
    } else if (p.state.recentre) {
      p.RecentreOn(p.savedMesh);
    }
  } else {
    p.node->SetMaterial(p.savedMaterial, 0);
    p.node->SetMesh(p.savedMesh);
  }
}

bool CQXEffect::IsEnabled() const { return m_priv->enabled; }

// Shifted by one against the materials list: pass 0 is the node's own material, pass 1 is
// materials[0]. With three passes, pass 3 is the last material and anything above it gives null.
std::shared_ptr<CQXMaterial> CQXEffect::GetPassMaterial(int32_t pass) const {
  const Priv& p = *m_priv;
  if (pass == 0) return p.savedMaterial;
  if (pass < 0 || static_cast<size_t>(pass) > p.materials.size()) return nullptr;
  return p.materials[static_cast<size_t>(pass) - 1];
}

// Takes the same pass numbers as GetPassMaterial. With three passes, 0 to 2 give the offscreen
// targets and 3 gives the node's own target, as does any other index outside the list. The entry
// for pass 0 can be null for an adjustment layer.
std::shared_ptr<CQXRenderTarget> CQXEffect::GetPassRenderTarget(int32_t pass) const {
  const Priv& p = *m_priv;
  if (pass >= 0 && static_cast<size_t>(pass) < p.targets.size()) return p.targets[static_cast<size_t>(pass)];
  return p.savedTarget;
}

// Replaces the list entry alone: the material sampling this target keeps the texture it was given
// in MakePasses. Indices outside the list are ignored.
void CQXEffect::SetPassRenderTarget(const std::shared_ptr<CQXRenderTarget>& target, int32_t pass) {
  Priv& p = *m_priv;
  if (pass >= 0 && static_cast<size_t>(pass) < p.targets.size()) p.targets[static_cast<size_t>(pass)] = target;
}

std::shared_ptr<CQXMesh> CQXEffect::GetMesh() const { return m_priv->mesh; }

const CQXEffect::State& CQXEffect::GetState() const { return m_priv->state; }

int32_t CQXEffect::GetPassCount() const { return m_priv->state.passCount; }

CQXAbstractCameraSceneNode* CQXEffect::GetCamera() const { return m_priv->state.camera.get(); }

IQXDrawListNode* CQXEffect::GetCameraNode() const { return GetCamera(); }

const glm::mat4& CQXEffect::GetMatrix() const { return m_priv->matrix; }

void CQXEffect::SetMatrix(const glm::mat4& matrix) { m_priv->matrix = matrix; }

void CQXEffect::SetDirty(bool dirty) { m_priv->dirty = dirty; }

bool CQXEffect::IsDirty() const { return m_priv->dirty; }

// Marks the effect and the node dirty even for an equal value, unlike SetParameterValueById, which
// compares first.
void CQXEffect::SetParameterValue(int32_t n, const CQXVariant& value) {
  Priv& p = *m_priv;
  if (n < 0 || static_cast<size_t>(n) >= p.values.size()) return;
  p.values[static_cast<size_t>(n)].value = value;
  p.dirty = true;
  if (p.node != nullptr) p.node->SetDirtyFlag(CQXSceneNode::DirtyAppearance);
}

void CQXEffect::SetParameterValueById(int32_t trackId, const CQXVariant& value) {
  Priv& p = *m_priv;
  // Does not stop at the first match, since several parameters may follow one track.
  for (size_t i = 0; i < p.values.size(); ++i) {
    ParameterValue& stored = p.values[i];
    if (stored.trackId != trackId) continue;
    const int32_t type = i < p.state.parameters.size() ? p.state.parameters[i].type : -1;
    const bool changed = Differs(stored.value, value, type);
    stored.value = value;
    if (!changed) continue;
    p.dirty = true;
    if (p.node != nullptr) p.node->SetDirtyFlag(CQXSceneNode::DirtyAppearance);
  }
}

int32_t CQXEffect::GetParameterCount() const { return static_cast<int32_t>(m_priv->values.size()); }

// The pointer leads into the values list, so it must not be kept across BuildPasses, which refills
// that list.
const CQXEffect::ParameterValue* CQXEffect::GetParameterValue(int32_t n) const {
  const Priv& p = *m_priv;
  return n >= 0 && static_cast<size_t>(n) < p.values.size() ? &p.values[static_cast<size_t>(n)] : nullptr;
}

void CQXEffect::BindTimelineTrack(const CQXString& trackName, int32_t trackId) {
  Priv& p = *m_priv;
  for (size_t i = 0; i < p.values.size() && i < p.state.parameters.size(); ++i)
    if (p.state.parameters[i].name == trackName) p.values[i].trackId = trackId;
}

// Writes every stored value, changed or not, and leaves the dirty flag as it is; clearing it is up
// to the caller through SetDirty. Does nothing until the node has a uniform buffer.
void CQXEffect::ApplyParameters() {
  Priv& p = *m_priv;
  if (p.node == nullptr) return;
  const std::shared_ptr<IQXUniformBufferObject>& uniforms = p.node->GetUniformBuffer();
  if (!uniforms) return;
  for (size_t i = 0; i < p.values.size() && i < p.state.parameters.size(); ++i) {
    const ParameterInfo& info = p.state.parameters[i];
    const CQXVariant& value = p.values[i].value;
    int32_t count = p.values[i].count;
    switch (info.type) {
      case Float:
      case FloatVec2:
      case FloatVec3: {
        // Indexed by the parameter type, so Float, FloatVec2 and FloatVec3 must stay 0, 1 and 2.
        // The size check below leans on the same order: type + 1 is the number of floats in an
        // element.
        static constexpr QxUniformType kTypes[] = {QX_UNIFORM_FLOAT, QX_UNIFORM_VEC2, QX_UNIFORM_VEC3};
        float one[3] = {0.0f, 0.0f, 0.0f};
        if (info.type == Float) {
          one[0] = value.GetAsFloat();
        } else if (info.type == FloatVec2) {
          const glm::vec2 v = value.GetAsFloatVec2();
          one[0] = v.x;
          one[1] = v.y;
        } else {
          const glm::vec3 v = value.GetAsFloatVec3();
          one[0] = v.x;
          one[1] = v.y;
          one[2] = v.z;
        }
        size_t held = 0;
        // Four three-component elements need 4 × 3 = 12 floats; a value holding 9 is sent as a
        // single element taken from one.
        const float* data = value.GetAsFloatPointer(&held);
        // More than one element comes from the value's own floats, and only as far as they reach.
        if (count > 1 && (data == nullptr || held < static_cast<size_t>(count) * (info.type + 1))) count = 1;
        uniforms->SetUniform(info.key, kTypes[info.type], count, count > 1 ? data : one);
        break;
      }
      case Integer: {
        const int32_t one = value.GetAsInt();
        size_t held = 0;
        const int* data = value.GetAsIntPointer(&held);
        if (count > 1 && (data == nullptr || held < static_cast<size_t>(count))) count = 1;
        uniforms->SetUniform(info.key, QX_UNIFORM_INT, count, count > 1 ? data : &one);
        break;
      }
      default:
        break;
    }
  }
}

// Assigning a fresh state also lets go of the camera the old one held, so a pointer from GetCamera
// should not be used after a rebuild.
void CQXEffect::ResetState(State& state) { state = State(); }
