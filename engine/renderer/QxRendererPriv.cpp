#include "renderer/QxRendererPriv.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <glm/vec4.hpp>

#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxGPUObject.h"
#include "gpu/QxSurface.h"
#include "gpu/QxUniformBuffer.h"
#include "renderer/QxDrawList.h"
#include "renderer/QxMask.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxRenderTarget.h"

namespace {

constexpr const char* kRendererPrivTag = "CQXRendererPriv";

// Masks write their alpha into the destination without touching its colour; the node is then
// drawn through that alpha.
constexpr int32_t kBlendModeMaskWrite = 5;
constexpr int32_t kBlendModeThroughMask = 6;

// A point at or behind the eye projects anywhere, infinities and NaN included: what a rectangle
// gets stays within the integers it is counted in.
int32_t RoundToInt(float value) {
  constexpr float kLimit = 1.0e9f;
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::roundf(std::clamp(value, -kLimit, kLimit)));
}

// Clip-space w below which a point counts as at or behind the eye.
constexpr float kNearestW = 1.0e-5f;

// Anti-aliased edges and rounding reach this far past a box's projection.
constexpr int32_t kDamageMargin = 2;

// A multiply and a shift per eight bytes of what a draw reads, so that an unchanged draw hashes the
// same from frame to frame (a byte at a time cost a list of 1,000 items a third of a millisecond).
void MixWord(uint64_t& hash, uint64_t word) {
  hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
  hash ^= hash >> 32;
}

void Mix(uint64_t& hash, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (; size >= sizeof(uint64_t); bytes += sizeof(uint64_t), size -= sizeof(uint64_t)) {
    uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof(word));
    MixWord(hash, word);
  }
  if (size == 0) return;
  uint64_t tail = 0;
  std::memcpy(&tail, bytes, size);
  MixWord(hash, tail ^ (uint64_t{size} << 56));
}

// The value's own bytes: for a pointer its identity, not what it points to.
template <typename T>
void MixValue(uint64_t& hash, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  Mix(hash, &value, sizeof(value));  // NOLINT(bugprone-sizeof-expression)
}

void MixMaterial(uint64_t& hash, const std::shared_ptr<CQXMaterial>& material) {
  MixValue(hash, material.get());
  if (!material) return;
  MixValue(hash, material->GetBlendMode());
  MixValue(hash, material->GetCullMode());
  MixValue(hash, material->GetShaderProgram().get());
  MixValue(hash, material->IsReady());
  for (const auto& [slot, texture] : material->GetTextures()) {
    MixValue(hash, slot);
    MixValue(hash, texture.get());
    // Pixels replaced in the same texture (an image loaded into it, a glyph page re-uploaded).
    if (texture) {
      MixValue(hash, texture->GetContentRevision());
      MixValue(hash, texture->GetGPUObject().get());
    }
  }
  if (const std::shared_ptr<IQXUniformBufferObject>& uniforms = material->GetUniformBuffer())
    MixValue(hash, uniforms->GetRevision());
}

void MixMesh(uint64_t& hash, const std::shared_ptr<CQXMesh>& mesh) {
  MixValue(hash, mesh.get());
  if (!mesh) return;
  MixValue(hash, mesh->GetDrawCount());
  MixValue(hash, mesh->GetDrawStart());
  MixValue(hash, mesh->GetPrimitiveType());
  MixValue(hash, mesh->GetMatrix());
  MixValue(hash, mesh->IsReady());
}

// A box that says where something draws: not inverted, finite, with an area.
bool TellsItsPlace(const CQXAABB& box) {
  const glm::vec3& a = box.GetMin();
  const glm::vec3& b = box.GetMax();
  return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y) && b.x > a.x &&
         b.y > a.y && std::isfinite(a.z) && std::isfinite(b.z) && b.z >= a.z;
}

// Widens box by where a mesh drawn through matrix reaches, when that says a place.
void WidenByMesh(CQXAABB& box, const CQXMesh& mesh, const glm::mat4& matrix) {
  CQXAABB reached = mesh.GetBoundingBox();
  reached.Transform(matrix);
  if (!TellsItsPlace(reached)) return;
  if (TellsItsPlace(box)) {
    box.Union(reached);
  } else {
    box = reached;
  }
}

}  // namespace

CQXRendererPriv::CQXRendererPriv() = default;

CQXRendererPriv::~CQXRendererPriv() = default;

bool CQXRendererPriv::Init(CQXSurface* surface) {
  if (m_renderState) {
    QX_LOG(kRendererPrivTag, CQXLogSeverity::Warning, "Init() called more than once");
    m_renderState.reset();
  }
  m_surface = surface;
  const int32_t width = surface != nullptr ? surface->GetWidth() : 0;
  const int32_t height = surface != nullptr ? surface->GetHeight() : 0;
  m_renderState = CQXRenderState::Create(width, height);
  return true;
}

void CQXRendererPriv::ResetDrawState() {
  m_currentProgram.reset();
  m_lastMesh.reset();
  m_currentTarget.reset();
  m_previousTarget.reset();
}

// ---- Fixed-function items ----

void CQXRendererPriv::SetFrontFace(int32_t frontFace) {
  if (m_renderState) m_renderState->FrontFace().Set(frontFace);
}

void CQXRendererPriv::SetDepthFunction(int32_t function) {
  if (m_renderState) m_renderState->DepthFunction().Set(function);
}

void CQXRendererPriv::SetBlendMode(int32_t mode) {
  if (m_renderState) m_renderState->BlendMode().Set(mode);
}

void CQXRendererPriv::SetBlendColor(float r, float g, float b, float a) {
  if (m_renderState) m_renderState->BlendColor().Set(CQXColor(r, g, b, a));
}

// ---- Scissor stack ----

void CQXRendererPriv::SetScissorTest(bool enable, const CQXScissorRect* rect) {
  if (!m_renderState) return;
  m_renderState->ScissorTest().Set(enable);
  if (enable && rect != nullptr) m_renderState->ScissorRect().Set(*rect);
}

void CQXRendererPriv::PushScissorRect(const CQXScissorRect& rect) {
  CQXScissorRect result = rect;
  if (!m_scissorStack.empty() && m_scissorStack.back().clips)
    result = QxIntersectScissorRects(rect, m_scissorStack.back().rect);
  SetScissorTest(true, &result);
  m_scissorStack.push_back({true, result});
}

void CQXRendererPriv::PushScissorDisabled() { m_scissorStack.push_back({false, CQXScissorRect{}}); }

void CQXRendererPriv::PopScissor() {
  if (m_scissorStack.empty()) return;
  m_scissorStack.pop_back();
  if (m_scissorStack.empty()) {
    SetScissorTest(false, nullptr);
  } else {
    const ScissorEntry top = m_scissorStack.back();
    SetScissorTest(top.clips, &top.rect);
  }
}

void CQXRendererPriv::PushScissorBox(const CQXAABB& box) {
  m_lastClipBox = box;
  PushScissorRect(ScreenRectOf(box, m_renderState ? m_renderState->Viewport().Get() : CQXViewport{}));
}

CQXScissorRect CQXRendererPriv::ScreenRectOf(const CQXAABB& box, const CQXViewport& viewport, bool* bounded) const {
  if (bounded != nullptr) *bounded = true;
  const float vx = static_cast<float>(viewport.x);
  const float vy = static_cast<float>(viewport.y);
  const float vw = static_cast<float>(viewport.width);
  const float vh = static_cast<float>(viewport.height);
  glm::vec3 lowest(FLT_MAX);
  glm::vec3 highest(-FLT_MAX);
  const glm::vec3& a = box.GetMin();
  const glm::vec3& b = box.GetMax();
  for (int corner = 0; corner < 8; ++corner) {
    const glm::vec4 point((corner & 1) ? b.x : a.x, (corner & 2) ? b.y : a.y, (corner & 4) ? b.z : a.z, 1.0f);
    const glm::vec4 clip = m_matrices[kCurrent] * point;
    // A corner at or behind the eye has no place on the screen: what the box shows there is
    // not bounded by its corners' projections.
    if (bounded != nullptr && !(clip.w > kNearestW)) *bounded = false;
    const glm::vec3 screen((clip.x / clip.w * 0.5f + 0.5f) * vw + vx, (clip.y / clip.w * 0.5f + 0.5f) * vh + vy,
                           clip.z / clip.w * 0.5f + 0.5f);
    lowest = glm::min(lowest, screen);
    highest = glm::max(highest, screen);
  }
  if (bounded != nullptr && *bounded) {
    // Beyond this a rectangle no longer fits the integers it is counted in.
    constexpr float kFarthest = 1.0e7f;
    *bounded = lowest.x > -kFarthest && lowest.y > -kFarthest && highest.x < kFarthest && highest.y < kFarthest;
  }
  if (bounded != nullptr && !*bounded) return CQXScissorRect{};
  // Clip space has its origin at the bottom left, scissor rectangles theirs at the top left.
  return CQXScissorRect{RoundToInt(lowest.x), RoundToInt(vh - lowest.y - (highest.y - lowest.y)),
                        RoundToInt(highest.x - lowest.x), RoundToInt(highest.y - lowest.y)};
}

// ---- Matrix stack ----

void CQXRendererPriv::PushMatrix() { m_matrixStack.push_back(m_matrices[kCurrent]); }

void CQXRendererPriv::PopMatrix() {
  if (m_matrixStack.empty()) return;
  m_matrices[kCurrent] = m_matrixStack.back();
  m_matrixStack.pop_back();
}

void CQXRendererPriv::MultiplyMatrix(const float* m) {
  if (m == nullptr) return;
  glm::mat4 matrix;
  std::copy(m, m + 16, &matrix[0][0]);
  // Relative to the saved matrix, not to the current one: multiplying twice replaces the first.
  m_matrices[kCurrent] = m_matrixStack.empty() ? matrix : m_matrixStack.back() * matrix;
}

// ---- Render targets ----

void CQXRendererPriv::SetRenderTarget(const std::shared_ptr<CQXRenderTarget>& target) {
  if (target == m_currentTarget) return;
  m_currentTarget = target;
  if (!target) return;
  const std::shared_ptr<CQXAssetFramebuffer>& framebuffer = target->GetFramebuffer();
  if (m_renderState) {
    int32_t width = m_renderState->GetTargetWidth();
    int32_t height = m_renderState->GetTargetHeight();
    if (target->GetType() == CQXRenderTarget::Screen && m_surface != nullptr) {
      width = m_surface->GetWidth();
      height = m_surface->GetHeight();
    } else if (framebuffer) {
      framebuffer->GetSize(width, height);
    }
    m_renderState->SetTargetSize(width, height);
  }
  if (framebuffer) {
    if (const std::shared_ptr<IQXGPUObject> object = framebuffer->GetGPUObject()) object->Bind();
  }
}

void CQXRendererPriv::ApplyRenderTarget(const std::shared_ptr<CQXRenderTarget>& target) {
  if (!target || !m_renderState) return;
  m_renderState->ClearColor().Set(target->GetClearColor());
  m_renderState->Viewport().Set(target->GetViewport());
  const CQXViewport& viewport = m_renderState->Viewport().Get();
  m_renderState->ScissorRect().Set(CQXScissorRect{viewport.x, viewport.y, viewport.width, viewport.height});
}

void CQXRendererPriv::PushRenderTarget(const std::shared_ptr<CQXRenderTarget>& target) {
  if (!target) return;
  m_targetStack.push_back(target);
  PushScissorDisabled();
  SetRenderTarget(target);
  ApplyRenderTarget(target);
  // A target pushed again right after itself keeps what was drawn into it; the screen is always
  // cleared.
  const bool wantsClear = target->IsClearFlagSet(CQXRenderTarget::ClearColor | CQXRenderTarget::ClearDepthStencil);
  if (wantsClear &&
      (!m_previousTarget || m_previousTarget->GetType() == CQXRenderTarget::Screen || m_previousTarget != target)) {
    Clear();
  }
  m_previousTarget = m_currentTarget;
  if (m_renderState) {
    m_renderState->StencilLevel().Push();
    m_renderState->StencilLevel().Set(0);
  }
}

void CQXRendererPriv::PushRenderTargetWithoutClear(const std::shared_ptr<CQXRenderTarget>& target) {
  if (!target) return;
  if (m_renderState) {
    m_renderState->StencilLevel().Push();
    m_renderState->StencilLevel().Set(0);
  }
  m_targetStack.push_back(target);
  PushScissorDisabled();
  SetRenderTarget(target);
  ApplyRenderTarget(target);
}

void CQXRendererPriv::PopRenderTarget() {
  if (m_targetStack.empty()) return;
  if (m_renderState) m_renderState->StencilLevel().Pop();
  m_previousTarget = m_currentTarget;
  m_targetStack.pop_back();
  if (m_targetStack.empty()) {
    m_currentTarget.reset();
    BindDefaultFramebuffer();
  } else {
    const std::shared_ptr<CQXRenderTarget> top = m_targetStack.back();
    SetRenderTarget(top);
    ApplyRenderTarget(top);
  }
  PopScissor();
}

// ---- The draw-list walk ----

void CQXRendererPriv::DrawNode(IQXDrawListNode& node) {
  const glm::mat4& world = node.GetDrawWorldMatrix();
  DrawMesh(node.GetDrawMesh(), node.GetDrawMaterial(), node.GetDrawUniformBuffer(), &world[0][0]);
}

void CQXRendererPriv::DrawEffects(IQXDrawListNode& node) {
  SetBlendColor(0.0f, 0.0f, 0.0f, node.GetDrawOwnOpacity());
  const int32_t effectCount = node.GetDrawEffectCount();
  for (int32_t e = 0; e < effectCount; ++e) {
    IQXDrawListEffect* effect = node.GetDrawEffect(e);
    if (effect == nullptr || !effect->IsDirty()) continue;
    const int32_t passCount = effect->GetPassCount();
    for (int32_t pass = 0; pass < passCount; ++pass) {
      const std::shared_ptr<CQXMaterial> material = effect->GetPassMaterial(pass);
      if (!material) continue;
      const std::shared_ptr<CQXRenderTarget> target = effect->GetPassRenderTarget(pass);
      if (target) PushRenderTarget(target);
      DrawMesh(effect->GetMesh(), material, node.GetDrawUniformBuffer(), nullptr);
      if (target) PopRenderTarget();
    }
    effect->SetDirty(false);
  }
}

// ---- Redrawing what changed ----

void CQXRendererPriv::SetPartialRedraw(bool enabled) {
  m_partialRedraw = enabled;
  m_damage.Reset();
}

void CQXRendererPriv::DamageWholeFrame() {
  m_damage.DamageAllAfterDraw();
  if (m_surface != nullptr) m_surface->SetFrameDamage(nullptr, 0);
}

std::optional<CQXDamageRegion> CQXRendererPriv::PlanRedraw(const CQXDrawList& drawList) {
  if (m_surface == nullptr) return std::nullopt;
  // A back buffer of unknown content (no buffer age) is drawn whole, and a frame drawn whole
  // under --full-redraw tells no damage: the walk that finds the damage is left out, its cost on
  // every frame of a display that cannot use it, and the next frame that has an age starts from
  // no history (whole).
  if (!m_partialRedraw || m_surface->GetBufferAge() == 0) {
    m_damage.Reset();
    m_swapsSeen = m_surface->GetSwapCount();
    return std::nullopt;
  }
  const int32_t width = m_surface->GetWidth();
  const int32_t height = m_surface->GetHeight();
  m_damage.SetScreenSize(width, height);
  // A swap between two frames (a read-back of the screen swaps twice) ages the buffers past what
  // the frames remember.
  if (m_surface->GetSwapCount() != m_swapsSeen + 1) m_damage.Reset();
  m_swapsSeen = m_surface->GetSwapCount();
  m_damage.BeginFrame();
  // The walk's matrix steps, without drawing, so that each item is seen through the transform it
  // is drawn with.
  const glm::mat4 savedCurrent = m_matrices[kCurrent];
  const std::vector<glm::mat4> savedStack = m_matrixStack;
  CQXViewport viewport = m_renderState->Viewport().Get();
  uint64_t previous = 0;
  // The clip boxes open around an item cut what it shows: a new clip changes its drawing.
  std::vector<uint64_t> clips;
  const std::vector<CQXDrawListEntry>& entries = drawList.GetEntries();
  m_entryRects.assign(entries.size(), kEverywhere);
  size_t index = 0;
  const auto addItem = [&](IQXDrawListNode& node, CQXDrawList::Command command, CQXAABB box, bool meshDraw) {
    uint64_t state = 0xCBF29CE484222325ull;
    MixValue(state, command);
    MixValue(state, previous);
    const uint64_t revision = node.GetDrawRevision();
    MixValue(state, revision);
    // A node that keeps no revision is taken as changed in every frame.
    if (revision == 0) MixValue(state, m_swapsSeen);
    MixValue(state, m_matrices[kCurrent]);
    if (!clips.empty()) MixValue(state, clips.back());
    if (meshDraw) {
      const std::shared_ptr<CQXMesh>& mesh = node.GetDrawMesh();
      MixMesh(state, mesh);
      MixMaterial(state, node.GetDrawMaterial());
      MixValue(state, node.GetDrawWorldMatrix());
      if (const std::shared_ptr<IQXUniformBufferObject>& uniforms = node.GetDrawUniformBuffer())
        MixValue(state, uniforms->GetRevision());
      // A mesh's box is in its node's space, past the mesh's own matrix.
      if (mesh) WidenByMesh(box, *mesh, node.GetDrawWorldMatrix());
      // The masks cut what the node shows: a mask that moves or changes its image changes it,
      // and it writes the alpha it cuts with wherever its own mesh reaches.
      if (command == CQXDrawList::DrawMaskedNode) {
        for (int32_t i = 0; i < node.GetDrawMaskCount(); ++i) {
          const CQXMask* mask = node.GetDrawMask(i);
          if (mask == nullptr) continue;
          MixMesh(state, mask->GetMesh());
          MixMaterial(state, mask->GetMaterial());
          MixValue(state, mask->GetWorldMatrix());
          // A mask of no area (no texture yet) draws nothing.
          if (mask->GetMesh()) WidenByMesh(box, *mask->GetMesh(), mask->GetWorldMatrix());
        }
      }
    }
    previous = node.GetDrawIdentity();
    // Boxes reach world space through affine steps only; a perspective of the node's own (a
    // projective world matrix) is not bounded by them.
    const glm::mat4& world = node.GetDrawWorldMatrix();
    const bool affine = world[0][3] == 0.0f && world[1][3] == 0.0f && world[2][3] == 0.0f && world[3][3] == 1.0f;
    bool bounded = affine && TellsItsPlace(box);
    CQXScissorRect rect = bounded ? ScreenRectOf(box, viewport, &bounded) : CQXScissorRect{};
    if (!bounded) {
      m_damage.AddItem(previous, nullptr, state);
      return;
    }
    rect = CQXScissorRect{rect.x - kDamageMargin, rect.y - kDamageMargin, rect.width + 2 * kDamageMargin,
                          rect.height + 2 * kDamageMargin};
    m_damage.AddItem(previous, &rect, state);
    m_entryRects[index] = rect;
  };
  for (; index < entries.size(); ++index) {
    const CQXDrawListEntry& entry = entries[index];
    IQXDrawListNode* node = entry.node;
    switch (entry.command) {
      case CQXDrawList::Callback:
        if (node == nullptr) {
          m_damage.DamageAll();
        } else {
          addItem(*node, entry.command, node->GetDrawDamageBox(), false);
        }
        break;
      case CQXDrawList::DrawNode:
      case CQXDrawList::DrawMaskedNode:
        if (node != nullptr) addItem(*node, entry.command, node->GetDrawDamageBox(), true);
        break;
      case CQXDrawList::PushRenderTarget:
      case CQXDrawList::PushRenderTargetWithoutClear: {
        // What is drawn into a target of its own reaches the screen as that target's content,
        // which no item describes.
        const std::shared_ptr<CQXRenderTarget>* target = node != nullptr ? &node->GetDrawRenderTarget() : nullptr;
        if (target == nullptr || !*target || (*target)->GetType() != CQXRenderTarget::Screen) {
          m_damage.DamageAll();
        } else {
          viewport = (*target)->GetViewport();
        }
        break;
      }
      case CQXDrawList::PushEffectRenderTarget:
      case CQXDrawList::DrawEffects:
        m_damage.DamageAll();
        break;
      case CQXDrawList::PushClipBox:
        if (node != nullptr) {
          uint64_t clip = clips.empty() ? 0xCBF29CE484222325ull : clips.back();
          MixValue(clip, node->GetDrawWorldBoundingBox());
          MixValue(clip, m_matrices[kCurrent]);
          clips.push_back(clip);
        }
        break;
      case CQXDrawList::PopClip:
        if (!clips.empty()) clips.pop_back();
        break;
      case CQXDrawList::PushMatrix:
        PushMatrix();
        break;
      case CQXDrawList::PopMatrix:
        PopMatrix();
        break;
      case CQXDrawList::LoadCameraMatrix:
      case CQXDrawList::MultiplyCameraMatrix:
        if (node != nullptr) {
          glm::mat4 projectionView(1.0f);
          glm::mat4 screen(1.0f);
          if (node->GetDrawCameraMatrices(projectionView, screen)) {
            if (entry.command == CQXDrawList::LoadCameraMatrix) {
              m_matrices[kCurrent] = projectionView;
            } else {
              MultiplyMatrix(&screen[0][0]);
            }
          }
        }
        break;
      default:
        break;
    }
  }
  m_matrices[kCurrent] = savedCurrent;
  m_matrixStack = savedStack;
  m_damage.EndFrame();
  std::optional<CQXDamageRegion> region = m_damage.GetRegion(m_surface->GetBufferAge());
  // Past half the screen a whole redraw costs less (measured with Mesa's rasteriser, whose clear of
  // a whole buffer is far cheaper than a scissored one); the compositor is still told the damage.
  if (region && region->GetArea() * 2 > int64_t{width} * height) region.reset();
  return region;
}

void CQXRendererPriv::Render(const CQXDrawList& drawList) {
  if (!m_renderState) {
    QX_LOG(kRendererPrivTag, CQXLogSeverity::Error, "Render() called before Init()");
    return;
  }
  m_redrawRegion = PlanRedraw(drawList);
  if (!m_redrawRegion) {
    Walk(drawList);
  } else {
    // One pass of the list per rectangle, each scissored to its own, clears included.
    for (const CQXScissorRect& rect : *m_redrawRegion) {
      m_renderState->SetScissorBound(&rect);
      m_renderState->Apply();
      Walk(drawList, &rect);
    }
    m_renderState->SetScissorBound(nullptr);
    m_renderState->Apply();
  }
  if (m_surface != nullptr) {
    // Without partial redraw the tracker is reset every frame: its damage is the whole frame.
    const std::optional<CQXDamageRegion> damage = m_damage.GetFrameDamage();
    if (damage) {
      m_surface->SetFrameDamage(damage->begin(), damage->GetCount());
    } else {
      m_surface->SetFrameDamage(nullptr, 0);
    }
  }
}

void CQXRendererPriv::Walk(const CQXDrawList& drawList, const CQXScissorRect* pass) {
  SetScissorTest(false, nullptr);
  const std::vector<CQXDrawListEntry>& entries = drawList.GetEntries();
  for (size_t index = 0; index < entries.size(); ++index) {
    const CQXDrawListEntry& entry = entries[index];
    // A draw whose pixels all lie outside the pass would only be scissored away (a long list's
    // items off the screen cost a whole frame's draw calls otherwise).
    const bool outside = pass != nullptr && QxIntersectScissorRects(m_entryRects[index], *pass).IsEmpty();
    if (entry.command == CQXDrawList::Callback) {
      if (entry.callback != nullptr && *entry.callback) (*entry.callback)();
      continue;
    }
    IQXDrawListNode* node = entry.node;
    switch (entry.command) {
      case CQXDrawList::DrawNode:
        if (node != nullptr && !outside) DrawNode(*node);
        break;
      case CQXDrawList::PushClipBox:
        if (node != nullptr) PushScissorBox(node->GetDrawWorldBoundingBox());
        break;
      case CQXDrawList::PopClip:
        PopScissor();
        break;
      case CQXDrawList::PushRenderTarget:
        if (node != nullptr) PushRenderTarget(node->GetDrawRenderTarget());
        break;
      case CQXDrawList::PopRenderTarget:
        PopRenderTarget();
        break;
      case CQXDrawList::PopEffectRenderTarget:
        if (!m_effectTargetPushed.empty()) {
          if (m_effectTargetPushed.back()) PopRenderTarget();
          m_effectTargetPushed.pop_back();
        }
        break;
      case CQXDrawList::PushBlendMode:
        // Always pushed: its PopBlendMode follows whether or not the node has a material (the
        // effects path adds both for a node without one).
        m_renderState->BlendMode().Push();
        if (node != nullptr) {
          if (const std::shared_ptr<CQXMaterial>& material = node->GetDrawMaterial())
            SetBlendMode(material->GetBlendMode());
        }
        break;
      case CQXDrawList::PopBlendMode:
      case CQXDrawList::PopMaskBlendMode:
        m_renderState->BlendMode().Pop();
        break;
      case CQXDrawList::DrawMaskedNode:
        // Its PopMaskBlendMode follows whether it draws or not.
        if (node != nullptr) m_renderState->BlendMode().Push();
        if (node != nullptr && !outside) {
          SetBlendMode(kBlendModeMaskWrite);
          const int32_t maskCount = node->GetDrawMaskCount();
          for (int32_t i = 0; i < maskCount; ++i) {
            const CQXMask* mask = node->GetDrawMask(i);
            if (mask == nullptr) continue;
            DrawMesh(mask->GetMesh(), mask->GetMaterial(), node->GetDrawUniformBuffer(), &mask->GetWorldMatrix()[0][0]);
          }
          SetBlendMode(kBlendModeThroughMask);
          DrawNode(*node);
        }
        break;
      case CQXDrawList::PushEffectRenderTarget: {
        IQXDrawListEffect* effect =
            node != nullptr && node->GetDrawEffectCount() > 0 ? node->GetDrawEffect(0) : nullptr;
        std::shared_ptr<CQXRenderTarget> target = effect != nullptr ? effect->GetPassRenderTarget(0) : nullptr;
        m_effectTargetPushed.push_back(target != nullptr);
        PushRenderTarget(target);
        break;
      }
      case CQXDrawList::DrawEffects:
        if (node != nullptr) DrawEffects(*node);
        break;
      case CQXDrawList::PushRenderTargetWithoutClear:
        if (node != nullptr) PushRenderTargetWithoutClear(node->GetDrawRenderTarget());
        break;
      case CQXDrawList::PushMatrix:
        PushMatrix();
        break;
      case CQXDrawList::LoadCameraMatrix:
        if (node != nullptr) {
          glm::mat4 projectionView(1.0f);
          glm::mat4 screen(1.0f);
          if (node->GetDrawCameraMatrices(projectionView, screen)) m_matrices[kCurrent] = projectionView;
        }
        break;
      case CQXDrawList::MultiplyCameraMatrix:
        if (node != nullptr) {
          glm::mat4 projectionView(1.0f);
          glm::mat4 screen(1.0f);
          if (node->GetDrawCameraMatrices(projectionView, screen)) MultiplyMatrix(&screen[0][0]);
        }
        break;
      case CQXDrawList::PopMatrix:
        PopMatrix();
        break;
      case CQXDrawList::Clear:
        Clear();
        break;
      case CQXDrawList::ReprojectClip:
        if (!m_scissorStack.empty() && m_scissorStack.back().clips) {
          PopScissor();
          PushScissorBox(m_lastClipBox);
        }
        break;
      default:
        break;
    }
  }
  m_effectTargetPushed.clear();
  if (!m_targetStack.empty() || !m_scissorStack.empty()) {
    QX_LOG(kRendererPrivTag, CQXLogSeverity::Error, "Inconsistent render drawlist stack");
  }
}
