#include "vector/QxVgContext.h"

#include <cmath>
#include <utility>

namespace {

struct QxVgState {
  QxVgPaint fill = CQXVgContext::ColorPaint({1.0f, 1.0f, 1.0f, 1.0f});
  QxVgPaint stroke = CQXVgContext::ColorPaint({0.0f, 0.0f, 0.0f, 1.0f});
  QxVgBlend blend;
  float strokeWidth = 1.0f;
  float miterLimit = 10.0f;
  EQXVgLineCap cap = EQXVgLineCap::Butt;
  EQXVgLineJoin join = EQXVgLineJoin::Miter;
  float alpha = 1.0f;
  QxVgTransform transform = QxVgIdentity;
};

// a·b: b applies first.
QxVgTransform Multiply(const QxVgTransform& a, const QxVgTransform& b) {
  return {a[0] * b[0] + a[2] * b[1],        a[1] * b[0] + a[3] * b[1],
          a[0] * b[2] + a[2] * b[3],        a[1] * b[2] + a[3] * b[3],
          a[0] * b[4] + a[2] * b[5] + a[4], a[1] * b[4] + a[3] * b[5] + a[5]};
}

}  // namespace

struct CQXVgContext::Impl {
  std::unique_ptr<IQXVgRenderer> renderer;
  bool edgeAntiAlias = true;
  std::vector<QxVgState> states;
  float devicePixelRatio = 1.0f;

  QxVgState& Top() { return states.back(); }
  void PreMultiply(const QxVgTransform& t) { Top().transform = Multiply(Top().transform, t); }
};

CQXVgContext::CQXVgContext(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
CQXVgContext::~CQXVgContext() = default;

std::unique_ptr<CQXVgContext> CQXVgContext::Create(std::unique_ptr<IQXVgRenderer> renderer, bool edgeAntiAlias) {
  if (!renderer || !renderer->Create()) {
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->renderer = std::move(renderer);
  impl->edgeAntiAlias = edgeAntiAlias;
  impl->states.reserve(kMaxStates);
  impl->states.emplace_back();
  return std::unique_ptr<CQXVgContext>(new CQXVgContext(std::move(impl)));
}

IQXVgRenderer* CQXVgContext::GetRenderer() const { return m_impl->renderer.get(); }

void CQXVgContext::BeginFrame(int32_t width, int32_t height, float devicePixelRatio) {
  m_impl->states.clear();
  m_impl->states.emplace_back();
  m_impl->devicePixelRatio = devicePixelRatio > 0.0f && std::isfinite(devicePixelRatio) ? devicePixelRatio : 1.0f;
  m_impl->renderer->Viewport(width, height, m_impl->devicePixelRatio);
}

void CQXVgContext::CancelFrame() { m_impl->renderer->Cancel(); }
void CQXVgContext::EndFrame() { m_impl->renderer->Flush(); }
void CQXVgContext::Replay() { m_impl->renderer->Flush(); }

bool CQXVgContext::Save() {
  if (static_cast<int32_t>(m_impl->states.size()) >= kMaxStates) {
    return false;
  }
  m_impl->states.push_back(m_impl->states.back());
  return true;
}

void CQXVgContext::Restore() {
  if (m_impl->states.size() > 1) {
    m_impl->states.pop_back();
  }
}

void CQXVgContext::Reset() { m_impl->Top() = QxVgState{}; }
int32_t CQXVgContext::GetStateDepth() const { return static_cast<int32_t>(m_impl->states.size()); }

void CQXVgContext::SetGlobalAlpha(float alpha) { m_impl->Top().alpha = alpha; }
void CQXVgContext::SetBlend(const QxVgBlend& blend) { m_impl->Top().blend = blend; }
void CQXVgContext::SetStrokeColor(const QxVgColor& color) { m_impl->Top().stroke = ColorPaint(color); }
void CQXVgContext::SetStrokePaint(const QxVgPaint& paint) { m_impl->Top().stroke = paint; }
void CQXVgContext::SetFillColor(const QxVgColor& color) { m_impl->Top().fill = ColorPaint(color); }
void CQXVgContext::SetFillPaint(const QxVgPaint& paint) { m_impl->Top().fill = paint; }
void CQXVgContext::SetStrokeWidth(float width) { m_impl->Top().strokeWidth = width; }
void CQXVgContext::SetMiterLimit(float limit) { m_impl->Top().miterLimit = limit; }
void CQXVgContext::SetLineCap(EQXVgLineCap cap) { m_impl->Top().cap = cap; }
void CQXVgContext::SetLineJoin(EQXVgLineJoin join) { m_impl->Top().join = join; }

void CQXVgContext::ResetTransform() { m_impl->Top().transform = QxVgIdentity; }
void CQXVgContext::Transform(float a, float b, float c, float d, float e, float f) {
  m_impl->PreMultiply({a, b, c, d, e, f});
}
void CQXVgContext::Translate(float x, float y) { m_impl->PreMultiply({1.0f, 0.0f, 0.0f, 1.0f, x, y}); }
void CQXVgContext::Rotate(float radians) {
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  m_impl->PreMultiply({c, s, -s, c, 0.0f, 0.0f});
}
void CQXVgContext::SkewX(float radians) { m_impl->PreMultiply({1.0f, 0.0f, std::tan(radians), 1.0f, 0.0f, 0.0f}); }
void CQXVgContext::SkewY(float radians) { m_impl->PreMultiply({1.0f, std::tan(radians), 0.0f, 1.0f, 0.0f, 0.0f}); }
void CQXVgContext::Scale(float x, float y) { m_impl->PreMultiply({x, 0.0f, 0.0f, y, 0.0f, 0.0f}); }
QxVgTransform CQXVgContext::GetTransform() const { return m_impl->states.back().transform; }

QxVgPaint CQXVgContext::LinearGradient(float sx, float sy, float ex, float ey, const QxVgColor& inner,
                                       const QxVgColor& outer) {
  (void)sx, (void)sy, (void)ex, (void)ey;
  QxVgPaint paint;
  paint.innerColor = inner;
  paint.outerColor = outer;
  return paint;
}

QxVgPaint CQXVgContext::RadialGradient(float cx, float cy, float innerRadius, float outerRadius,
                                       const QxVgColor& inner, const QxVgColor& outer) {
  (void)cx, (void)cy, (void)innerRadius, (void)outerRadius;
  QxVgPaint paint;
  paint.innerColor = inner;
  paint.outerColor = outer;
  return paint;
}

QxVgPaint CQXVgContext::ColorPaint(const QxVgColor& color) {
  QxVgPaint paint;
  paint.innerColor = color;
  paint.outerColor = color;
  return paint;
}

void CQXVgContext::BeginPath() {}
void CQXVgContext::MoveTo(float, float) {}
void CQXVgContext::LineTo(float, float) {}
void CQXVgContext::BezierTo(float, float, float, float, float, float) {}
void CQXVgContext::ClosePath() {}
void CQXVgContext::PathWinding(EQXVgWinding) {}
void CQXVgContext::RoundedRect(float, float, float, float, float) {}
void CQXVgContext::RoundedRectVarying(float, float, float, float, float, float, float, float) {}
void CQXVgContext::Ellipse(float, float, float, float) {}
void CQXVgContext::Fill() {}
void CQXVgContext::Stroke() {}

int32_t CQXVgContext::CreateImage(EQXVgTextureType type, int32_t width, int32_t height, int32_t imageFlags,
                                  const uint8_t* data) {
  return m_impl->renderer->CreateTexture(type, width, height, imageFlags, data);
}

bool CQXVgContext::UpdateImage(int32_t image, const uint8_t* data) {
  int32_t width = 0;
  int32_t height = 0;
  if (!m_impl->renderer->GetTextureSize(image, &width, &height)) {
    return false;
  }
  return m_impl->renderer->UpdateTexture(image, 0, 0, width, height, data);
}

bool CQXVgContext::GetImageSize(int32_t image, int32_t* width, int32_t* height) {
  return m_impl->renderer->GetTextureSize(image, width, height);
}

void CQXVgContext::DeleteImage(int32_t image) { m_impl->renderer->DeleteTexture(image); }
