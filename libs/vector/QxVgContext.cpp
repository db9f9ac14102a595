/*
 * Turns canvas-style drawing calls into tessellated geometry for a renderer. Points are mapped
 * into frame space by the current transform as they are added and go straight to the tessellator,
 * so only the path's flags and the sub-path's start are kept here. Fill and Stroke expand that
 * path, combine the top state's paint with its transform and alpha, and pass the result to the
 * renderer. Create leaves one state on the stack and Restore never removes the last one, so code
 * here may read the top state without checking. A path starts with BeginPath, which alone clears
 * the mark left by bad coordinates.
 */
#include "vector/QxVgContext.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "QxVgTessellator.h"

namespace {

// One entry of the state stack. Save copies it whole and Reset replaces it with a fresh one, so
// the initialisers here are also the defaults of every frame.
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

// Cubic control distance of a quarter circle, as a fraction of its radius.
constexpr float kKappa = 0.5522847493f;

bool Finite(float a, float b) { return std::isfinite(a) && std::isfinite(b); }

// Colours are straight, not premultiplied, so fading one scales its alpha alone.
QxVgColor WithAlpha(QxVgColor color, float factor) {
  color.a *= factor;
  return color;
}

// a·b: b applies first.
QxVgTransform Multiply(const QxVgTransform& a, const QxVgTransform& b) {
  // With a = translate by (10, 0) and b = scale by 2, the result is {2, 0, 0, 2, 10, 0}: the point
  // (1, 0) is scaled to 2 and then moved to 12.
  return {a[0] * b[0] + a[2] * b[1], a[1] * b[0] + a[3] * b[1],        a[0] * b[2] + a[2] * b[3],
          a[1] * b[2] + a[3] * b[3], a[0] * b[4] + a[2] * b[5] + a[4], a[1] * b[4] + a[3] * b[5] + a[5]};
}

}  // namespace

struct CQXVgContext::Impl {
  std::unique_ptr<IQXVgRenderer> renderer;
  bool edgeAntiAlias = true;
  std::vector<QxVgState> states;
  float devicePixelRatio = 1.0f;
  CQXVgTessellator tessellator;
  // Whether a line or curve continues a sub-path; after ClosePath the next one starts a new
  // sub-path at the closed one's first point.
  bool hasCurrent = false;
  // The first point of the sub-path being built.
  float startX = 0.0f;
  // Kept in frame space, so a transform changed after ClosePath does not move the point where the
  // next sub-path starts.
  float startY = 0.0f;
  // Set by a coordinate that is not finite (in itself or once transformed): the path draws nothing
  // until the next BeginPath.
  bool broken = false;
  // Stays true after ClosePath, unlike hasCurrent, and is cleared only by BeginPath. It tells
  // whether startX and startY hold a usable point and whether PathWinding has a sub-path to act
  // on.
  bool hasSubPath = false;

  QxVgState& Top() { return states.back(); }
  // The new transform applies to points before the current one.
  void ApplyFirst(const QxVgTransform& t) { Top().transform = Multiply(Top().transform, t); }

  // Maps a user point into the frame; false (and a broken path) when the result is not finite.
  bool Map(float x, float y, float* outX, float* outY) {
    const QxVgTransform& t = Top().transform;
    *outX = t[0] * x + t[2] * y + t[4];
    *outY = t[1] * x + t[3] * y + t[5];
    // Finite input can still overflow here: 1e30 under a scale of 1e30 exceeds the float range.
    // The outputs have been written by then, so callers must return on false without using them.
    if (!Finite(*outX, *outY)) {
      broken = true;
      return false;
    }
    return true;
  }

  void MoveTo(float x, float y) {
    float fx, fy;
    if (!Map(x, y, &fx, &fy)) {
      return;
    }
    tessellator.MoveTo(fx, fy);
    hasSubPath = true;
    hasCurrent = true;
    startX = fx;
    startY = fy;
  }

  // A line or curve with no current point starts its sub-path where the last one was closed, or,
  // in an empty path, at its own first point.
  void EnsureCurrent(float frameX, float frameY) {
    // Must run before the line or curve is handed to the tessellator, which needs a starting point
    // first.
    if (!hasCurrent) {
      tessellator.MoveTo(frameX, frameY);
      hasSubPath = true;
      hasCurrent = true;
      startX = frameX;
      startY = frameY;
    }
  }

  void LineTo(float x, float y) {
    float fx, fy;
    if (!Map(x, y, &fx, &fy)) {
      return;
    }
    // Under the identity transform, LineTo(50, 10) after a closed sub-path that began at (10, 10)
    // draws from (10, 10) to (50, 10). In an empty path it only starts a sub-path at (50, 10) and
    // adds a line of no length.
    EnsureCurrent(hasSubPath ? startX : fx, hasSubPath ? startY : fy);
    tessellator.LineTo(fx, fy);
  }

  void BezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    float f[6];
    // All three points are mapped before anything is added, so a bad one cannot leave a started
    // sub-path without its curve.
    if (!Map(c1x, c1y, &f[0], &f[1]) || !Map(c2x, c2y, &f[2], &f[3]) || !Map(x, y, &f[4], &f[5])) {
      return;
    }
    // In an empty path the curve starts at its first control point, not at its end point.
    EnsureCurrent(hasSubPath ? startX : f[0], hasSubPath ? startY : f[1]);
    tessellator.BezierTo(f[0], f[1], f[2], f[3], f[4], f[5]);
  }

  void ClosePath() {
    // A second ClosePath in a row, or one in an empty path, has nothing to close.
    if (!hasCurrent) {
      return;
    }
    tessellator.Close();
    hasCurrent = false;
  }

  // Average scale of the transform, by which stroke widths grow.
  float AverageScale() const {
    // The two roots are the lengths of the transformed x and y unit vectors. Scale(2, 4) gives (2
    // + 4) / 2 = 3, so a stroke of width 1 becomes 3 wide in every direction; a pure rotation
    // gives 1.
    const QxVgTransform& t = states.back().transform;
    return (std::sqrt(t[0] * t[0] + t[1] * t[1]) + std::sqrt(t[2] * t[2] + t[3] * t[3])) * 0.5f;
  }

  // Works on a copy, so the stored paint can be drawn again under another transform or alpha. The
  // transform is the one in force at the draw, whereas path points keep the one they were added
  // with. A colour alpha of 0.8 with global alpha 0.5 and factor 0.5 comes out as 0.2.
  QxVgPaint PaintForDraw(const QxVgPaint& paint, float alphaFactor) const {
    const QxVgState& state = states.back();
    QxVgPaint out = paint;
    out.transform = Multiply(state.transform, paint.transform);
    out.innerColor = WithAlpha(paint.innerColor, state.alpha * alphaFactor);
    out.outerColor = WithAlpha(paint.outerColor, state.alpha * alphaFactor);
    return out;
  }
};

CQXVgContext::CQXVgContext(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defaulted here rather than in the header because unique_ptr needs the complete Impl to destroy
// it.
CQXVgContext::~CQXVgContext() = default;

std::unique_ptr<CQXVgContext> CQXVgContext::Create(std::unique_ptr<IQXVgRenderer> renderer, bool edgeAntiAlias) {
  if (!renderer || !renderer->Create()) {
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->renderer = std::move(renderer);
  impl->edgeAntiAlias = edgeAntiAlias;
  // Room for the deepest stack is taken once, so Save does not reallocate and references to a
  // state survive it.
  impl->states.reserve(kMaxStates);
  impl->states.emplace_back();
  impl->tessellator.SetDevicePixelRatio(1.0f);
  // The constructor is private, so make_unique could not call it.
  return std::unique_ptr<CQXVgContext>(new CQXVgContext(std::move(impl)));
}

IQXVgRenderer* CQXVgContext::GetRenderer() const { return m_impl->renderer.get(); }

void CQXVgContext::BeginFrame(int32_t width, int32_t height, float devicePixelRatio) {
  // Starting over with one state keeps a Save left unmatched in one frame from leaking into the
  // next.
  m_impl->states.clear();
  m_impl->states.emplace_back();
  // Zero, negative, NaN and infinite ratios all fall back to 1, since the fringe width is derived
  // by dividing by this value.
  m_impl->devicePixelRatio = devicePixelRatio > 0.0f && std::isfinite(devicePixelRatio) ? devicePixelRatio : 1.0f;
  m_impl->tessellator.SetDevicePixelRatio(m_impl->devicePixelRatio);
  BeginPath();
  m_impl->renderer->Viewport(width, height, m_impl->devicePixelRatio);
}

void CQXVgContext::CancelFrame() { m_impl->renderer->Cancel(); }
void CQXVgContext::EndFrame() { m_impl->renderer->Flush(); }
void CQXVgContext::Replay() { m_impl->renderer->Flush(); }

bool CQXVgContext::Save() {
  // The base state counts, so 31 Saves succeed in a row. After a refused Save the caller must also
  // skip its Restore, which would otherwise pop an earlier state.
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

// Replaces the top state only; the depth and the states saved beneath it are unchanged.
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
  m_impl->ApplyFirst({a, b, c, d, e, f});
}
void CQXVgContext::Translate(float x, float y) { m_impl->ApplyFirst({1.0f, 0.0f, 0.0f, 1.0f, x, y}); }
void CQXVgContext::Rotate(float radians) {
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  // With y down a positive angle turns clockwise on screen: a quarter turn takes (1, 0) to (0, 1),
  // which points down.
  m_impl->ApplyFirst({c, s, -s, c, 0.0f, 0.0f});
}
void CQXVgContext::SkewX(float radians) { m_impl->ApplyFirst({1.0f, 0.0f, std::tan(radians), 1.0f, 0.0f, 0.0f}); }
void CQXVgContext::SkewY(float radians) { m_impl->ApplyFirst({1.0f, std::tan(radians), 0.0f, 1.0f, 0.0f, 0.0f}); }
void CQXVgContext::Scale(float x, float y) { m_impl->ApplyFirst({x, 0.0f, 0.0f, y, 0.0f, 0.0f}); }
QxVgTransform CQXVgContext::GetTransform() const { return m_impl->states.back().transform; }

QxVgPaint CQXVgContext::LinearGradient(float sx, float sy, float ex, float ey, const QxVgColor& inner,
                                       const QxVgColor& outer) {
  QxVgPaint paint;
  // A vertical axis would divide by zero in the slope below, so its direction is set directly:
  // down when sy < ey, otherwise up. Coinciding points also land here and get an extent of 0.
  if (sx == ex) {
    const float sign = sy < ey ? 1.0f : -1.0f;
    paint.transform = {0.0f, sign, -sign, 0.0f, sx, sy};
  } else {
    const float slope = (ey - sy) / (ex - sx);
    // c is the cosine of the axis angle, and c * slope its sine. From (0, 0) to (3, 4) the slope
    // is 4/3, c is 0.6, the sine 0.8 and the extent 5, so paint point (5, 0) maps to (3, 4). The
    // slope is the same for both directions along a line, hence the sign change when the axis runs
    // left.
    float c = 1.0f / std::sqrt(slope * slope + 1.0f);
    if (ex < sx) {
      c = -c;
    }
    paint.transform = {c, c * slope, -c * slope, c, sx, sy};
  }
  paint.extent[0] = std::hypot(ex - sx, ey - sy);
  paint.extent[1] = 0.0f;
  paint.radius = 0.0f;
  paint.feather = 0.0f;
  paint.innerColor = inner;
  paint.outerColor = outer;
  return paint;
}

QxVgPaint CQXVgContext::RadialGradient(float cx, float cy, float innerRadius, float outerRadius, const QxVgColor& inner,
                                       const QxVgColor& outer) {
  QxVgPaint paint;
  const float radius = (innerRadius + outerRadius) * 0.5f;
  paint.transform = {1.0f, 0.0f, 0.0f, 1.0f, cx, cy};
  paint.extent[0] = radius;
  paint.extent[1] = radius;
  paint.radius = radius;
  // Radii 10 and 30 give radius 20 and feather 20, so the colour changes from 10 to 30. The
  // minimum of 1 keeps a narrow blend when the radii are equal or swapped: 20 and 20 blend from
  // 19.5 to 20.5.
  paint.feather = std::max(1.0f, outerRadius - innerRadius);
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

// Neither Fill nor Stroke calls this, so one path can be given to both, and a caller must call it
// before an unrelated shape.
void CQXVgContext::BeginPath() {
  m_impl->tessellator.Clear();
  m_impl->hasCurrent = false;
  m_impl->hasSubPath = false;
  m_impl->broken = false;
}

void CQXVgContext::MoveTo(float x, float y) { m_impl->MoveTo(x, y); }
void CQXVgContext::LineTo(float x, float y) { m_impl->LineTo(x, y); }
void CQXVgContext::BezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  m_impl->BezierTo(c1x, c1y, c2x, c2y, x, y);
}
void CQXVgContext::ClosePath() { m_impl->ClosePath(); }

void CQXVgContext::PathWinding(EQXVgWinding winding) {
  if (m_impl->hasSubPath && (winding == EQXVgWinding::Solid || winding == EQXVgWinding::Hole)) {
    m_impl->tessellator.SetWinding(winding);
  }
}

void CQXVgContext::RoundedRect(float x, float y, float width, float height, float radius) {
  RoundedRectVarying(x, y, width, height, radius, radius, radius, radius);
}

// Runs down the left side first, so the outline is counter-clockwise on screen like every solid.
void CQXVgContext::RoundedRectVarying(float x, float y, float width, float height, float topLeft, float topRight,
                                      float bottomRight, float bottomLeft) {
  // The negated comparisons also catch NaN. A finite negative size only skips this shape and
  // leaves the rest of the path drawable, while a value that is not finite breaks the whole path.
  // A size of zero passes.
  if (!(width >= 0.0f) || !(height >= 0.0f) || !Finite(x, y) || !Finite(width, height)) {
    m_impl->broken = m_impl->broken || !Finite(x, y) || !Finite(width, height);
    return;
  }
  if (topLeft < 0.1f && topRight < 0.1f && bottomRight < 0.1f && bottomLeft < 0.1f) {
    MoveTo(x, y);
    LineTo(x, y + height);
    LineTo(x + width, y + height);
    LineTo(x + width, y);
    ClosePath();
    return;
  }
  // Half the shorter side is the most two neighbouring corners can each take without overlapping:
  // a 100 by 40 box asked for radius 30 gets 20.
  const float limit = std::min(width, height) * 0.5f;
  auto clampRadius = [limit](float r) { return std::isfinite(r) ? std::clamp(r, 0.0f, limit) : 0.0f; };
  const float tl = clampRadius(topLeft);
  const float tr = clampRadius(topRight);
  const float br = clampRadius(bottomRight);
  const float bl = clampRadius(bottomLeft);
  // Control points are measured from the box's corner here, not from the arc's end: for radius 10
  // they lie about 4.48 from the corner, which is 5.52 from the end of the arc.
  const float k = 1.0f - kKappa;
  MoveTo(x, y + tl);
  LineTo(x, y + height - bl);
  BezierTo(x, y + height - bl * k, x + bl * k, y + height, x + bl, y + height);
  LineTo(x + width - br, y + height);
  BezierTo(x + width - br * k, y + height, x + width, y + height - br * k, x + width, y + height - br);
  LineTo(x + width, y + tr);
  BezierTo(x + width, y + tr * k, x + width - tr * k, y, x + width - tr, y);
  LineTo(x + tl, y);
  BezierTo(x + tl * k, y, x, y + tl * k, x, y + tl);
  ClosePath();
}

void CQXVgContext::Ellipse(float cx, float cy, float rx, float ry) {
  if (!(rx >= 0.0f) || !(ry >= 0.0f) || !Finite(cx, cy) || !Finite(rx, ry)) {
    m_impl->broken = m_impl->broken || !Finite(cx, cy) || !Finite(rx, ry);
    return;
  }
  const float kx = rx * kKappa;
  const float ky = ry * kKappa;
  // Goes from the leftmost point through the bottom, right and top, which is counter-clockwise on
  // screen, as for the rectangles.
  MoveTo(cx - rx, cy);
  BezierTo(cx - rx, cy + ky, cx - kx, cy + ry, cx, cy + ry);
  BezierTo(cx + kx, cy + ry, cx + rx, cy + ky, cx + rx, cy);
  BezierTo(cx + rx, cy - ky, cx + kx, cy - ry, cx, cy - ry);
  BezierTo(cx - kx, cy - ry, cx - rx, cy - ky, cx - rx, cy);
  ClosePath();
}

void CQXVgContext::Fill() {
  if (m_impl->broken) {
    return;
  }
  const QxVgFillOutput output = m_impl->tessellator.ExpandFill(m_impl->edgeAntiAlias);
  if (output.pathCount == 0) {
    return;
  }
  const QxVgState& state = m_impl->states.back();
  // The output's paths point at vertices that are only good for this call; a renderer that records
  // must copy them.
  m_impl->renderer->Fill(m_impl->PaintForDraw(state.fill, 1.0f), state.blend, m_impl->tessellator.GetFringe(),
                         output.bounds, output.paths, output.pathCount);
}

void CQXVgContext::Stroke() {
  if (m_impl->broken) {
    return;
  }
  const QxVgState& state = m_impl->states.back();
  const float fringe = m_impl->tessellator.GetFringe();
  float width = state.strokeWidth * m_impl->AverageScale();
  // Written so that NaN, from the width or the transform, is refused along with zero and negative
  // widths.
  if (!(width > 0.0f) || !std::isfinite(width)) {
    return;
  }
  // A line thinner than the fringe is drawn one fringe wide and as much fainter, which covers the
  // same amount.
  float alphaFactor = 1.0f;
  // With a fringe of 1, a width of 0.25 is drawn 1 wide at a quarter of its alpha. This applies
  // with anti-aliasing off as well.
  if (width < fringe) {
    alphaFactor = width / fringe;
    width = fringe;
  }
  QxVgStrokeStyle style;
  style.width = width;
  style.miterLimit = state.miterLimit;
  style.cap = state.cap;
  style.join = state.join;
  const QxVgStrokeOutput output = m_impl->tessellator.ExpandStroke(style, m_impl->edgeAntiAlias);
  if (output.pathCount == 0) {
    return;
  }
  m_impl->renderer->Stroke(m_impl->PaintForDraw(state.stroke, alphaFactor), state.blend, fringe, width, output.paths,
                           output.pathCount);
}

int32_t CQXVgContext::CreateImage(EQXVgTextureType type, int32_t width, int32_t height, int32_t imageFlags,
                                  const uint8_t* data) {
  return m_impl->renderer->CreateTexture(type, width, height, imageFlags, data);
}

bool CQXVgContext::UpdateImage(int32_t image, const uint8_t* data) {
  int32_t width = 0;
  int32_t height = 0;
  // The whole image is replaced, so its size is looked up to form the full rectangle; if the
  // lookup fails, no update is attempted.
  if (!m_impl->renderer->GetTextureSize(image, &width, &height)) {
    return false;
  }
  return m_impl->renderer->UpdateTexture(image, 0, 0, width, height, data);
}

bool CQXVgContext::GetImageSize(int32_t image, int32_t* width, int32_t* height) {
  return m_impl->renderer->GetTextureSize(image, width, height);
}

void CQXVgContext::DeleteImage(int32_t image) { m_impl->renderer->DeleteTexture(image); }
