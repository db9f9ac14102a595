#include "overlay/QxGeometryBatch.h"

#include "asset/QxAssetTextureBase.h"
#include "renderer/QxRenderTarget.h"

struct CQXGeometryBatch::Priv {
  std::shared_ptr<CQXAssetTextureBase> fontTexture;
};

CQXGeometryBatch* CQXGeometryBatch::GetInstance() {
  static CQXGeometryBatch* instance = nullptr;
  if (instance == nullptr) instance = new CQXGeometryBatch();
  return instance;
}

CQXGeometryBatch::CQXGeometryBatch() : m_priv(std::make_unique<Priv>()) {}
CQXGeometryBatch::~CQXGeometryBatch() = default;

void CQXGeometryBatch::Begin() {}
void CQXGeometryBatch::End() {}
void CQXGeometryBatch::Flush() {}
void CQXGeometryBatch::PushClipRect(const glm::vec4&) {}
void CQXGeometryBatch::PopClipRect() {}
void CQXGeometryBatch::AddQuad(const std::shared_ptr<CQXAssetTextureBase>&, const glm::vec2&, const glm::vec2&,
                               const glm::vec2&, const glm::vec2&, const CQXColor&, const CQXColor&,
                               const CQXColor&, const CQXColor&, const glm::vec4&, bool) {}
void CQXGeometryBatch::AddQuad(const std::shared_ptr<CQXAssetTextureBase>&, const glm::vec2&, const glm::vec2&,
                               const glm::vec2&, const glm::vec2&, const CQXColor&, const CQXColor&,
                               const CQXColor&, const CQXColor&, const glm::vec4&) {}
void CQXGeometryBatch::AddQuad(const glm::vec2&, const glm::vec2&, const glm::vec2&, const glm::vec2&,
                               const CQXColor&, const CQXColor&, const CQXColor&, const CQXColor&) {}
void CQXGeometryBatch::AddQuad(const std::shared_ptr<CQXAssetTextureBase>&, const glm::vec2&, const glm::vec2&,
                               const glm::vec2&, const glm::vec2&, const CQXColor&, const glm::vec4&) {}
void CQXGeometryBatch::AddQuad(const glm::vec2&, const glm::vec2&, const glm::vec2&, const glm::vec2&,
                               const CQXColor&) {}
void CQXGeometryBatch::AddTriangle(const glm::vec2&, const glm::vec2&, const glm::vec2&, const CQXColor&) {}
void CQXGeometryBatch::AddTriangle(const std::shared_ptr<CQXAssetTextureBase>&, const glm::vec2&,
                                   const glm::vec2&, const glm::vec2&, const CQXColor&, const glm::vec4&) {}
void CQXGeometryBatch::AddRect(const glm::vec4&, const CQXColor&) {}
void CQXGeometryBatch::AddGradientRect(const glm::vec4&, const CQXColor&, const CQXColor&, const CQXColor&,
                                       const CQXColor&) {}
void CQXGeometryBatch::AddTexturedRect(const std::shared_ptr<CQXAssetTextureBase>&, const glm::vec4&,
                                       const CQXColor&, const glm::vec4&, bool) {}
void CQXGeometryBatch::AddTexturedRect(const std::shared_ptr<CQXAssetTextureBase>&, const glm::vec4&,
                                       const CQXColor&, const glm::vec4&) {}
void CQXGeometryBatch::AddRenderTargetRect(const std::shared_ptr<CQXRenderTarget>&, const glm::vec4&,
                                           const CQXColor&, const glm::vec4&) {}
void CQXGeometryBatch::DrawRectOutline(const glm::vec4&, const CQXColor&, int32_t, float) {}
void CQXGeometryBatch::DrawLine(const glm::vec2&, const glm::vec2&, const CQXColor&, float, float, int32_t,
                                int32_t, int32_t) {}
glm::vec2 CQXGeometryBatch::DrawLineCap(const glm::vec2&, const glm::vec2&, float, const glm::vec2&,
                                        const CQXColor&, int32_t, int32_t) {
  return glm::vec2(0.0f);
}
CQXGeometryBatch::TextExtent CQXGeometryBatch::DrawText(const CQXString&, const TextStyle&) { return {}; }
CQXGeometryBatch::TextExtent CQXGeometryBatch::DrawText(const CQXString& text, const glm::vec2& position,
                                                        float scale, const CQXColor& color, int32_t effect,
                                                        int32_t rawBytes) {
  TextStyle style;
  style.position = position;
  style.scale = scale;
  style.color = color;
  style.effect = effect;
  style.rawBytes = rawBytes;
  return DrawText(text, style);
}
CQXGeometryBatch::TextExtent CQXGeometryBatch::MeasureText(const CQXString&, const TextStyle&) { return {}; }
CQXGeometryBatch::TextMetrics CQXGeometryBatch::GetTextMetrics(uint32_t) { return {7, 12, 0.75f}; }
bool CQXGeometryBatch::IsEnabled() const { return false; }
int32_t CQXGeometryBatch::GetClipDepth() const { return 0; }
int32_t CQXGeometryBatch::GetPendingQuads() const { return 0; }
int32_t CQXGeometryBatch::GetCurrentVertexBuffer() const { return 0; }
const float* CQXGeometryBatch::GetPendingVertices() const { return nullptr; }
const std::shared_ptr<CQXAssetTextureBase>& CQXGeometryBatch::GetFontTexture() const { return m_priv->fontTexture; }
std::shared_ptr<CQXAssetTextureBase> CQXGeometryBatch::GetLineStyleTexture(int32_t) const { return nullptr; }
std::shared_ptr<CQXAssetTextureBase> CQXGeometryBatch::CreateLineStyleTexture(const CQXString&, const char*) {
  return nullptr;
}
void CQXGeometryBatch::CreateBuffers() {}
