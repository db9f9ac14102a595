/*
 * Runs a flat list of shape commands against a vector drawing context. Path commands add outlines
 * to the current path, and strokes and fills then draw it, so their order in the list matters.
 * Groups save the context state and multiply the opacity stack until their pop command undoes
 * both, whereas a repeater runs its whole block itself, once per copy. A command that has dealt
 * with others leaves the shared cursor on the last of them, because the loop running the list
 * steps on by one afterwards. SetProperty returns false for a track type the command does not
 * take.
 */
#include "scene/nodes/QxVectorCanvasCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iterator>

#include <glm/geometric.hpp>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/math/QxMath.h"
#include "foundation/value/QxVariant.h"
#include "scene/node/QxTrackTypes.h"
#include "vector/QxVgContext.h"

namespace qorvex_private {

namespace {

constexpr const char* kVectorCanvasCommandsTag = "CQXVectorCanvasNode";
constexpr float kEpsilon = 1.1920929e-7f;

using enum QxTrackTypes::Type;

CQXString Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 255 characters is cut; the result is always terminated.
CQXString Printf(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  return CQXString(buffer);
}

double D(float value) { return static_cast<double>(value); }

// The string is returned by value, so a GetCString pointer taken from it is good only within the
// same full expression, as in the Printf calls below.
CQXString Hex(const CQXColor& color) { return color.ToHexString(CQXColor::RGBA); }

// Only the command's own opacity goes into the colour; the opacity of enclosing groups and copies
// reaches the context as global alpha.
QxVgColor WithOpacity(const CQXColor& color, float opacity) {
  return {color.GetRed(), color.GetGreen(), color.GetBlue(), color.GetAlpha() * opacity};
}

bool NotNegligible(const glm::vec2& v) { return std::fabs(v.x) >= kEpsilon || std::fabs(v.y) >= kEpsilon; }

float Top(const std::vector<float>& opacities) { return opacities.empty() ? 1.0f : opacities.back(); }

// A save beyond the library's state stack would be ignored, and the matching restore would then
// undo an enclosing state; the block is skipped instead.
bool SaveOrReport(CQXVgContext& ctx, ShapeCursor& cursor, const char* what) {
  if (ctx.Save()) return true;
  // The flag lives in the cursor, so one run of the list logs this once however many blocks are
  // skipped.
  if (!cursor.overflowReported) {
    QX_LOG(kVectorCanvasCommandsTag, CQXLogSeverity::Error, "%s nested deeper than %d states; the block is not drawn",
           what, static_cast<int>(CQXVgContext::kMaxStates));
    cursor.overflowReported = true;
  }
  return false;
}

// Reads a gradient's two colours from eight floats (start then end, RGBA each).
void ReadGradientColors(const CQXVariant& value, CQXColor& start, CQXColor& end) {
  size_t count = 0;
  const float* v = value.GetAsFloatPointer(&count);
  // Fewer than eight floats leave both colours as they were.
  if (v == nullptr || count <= 7) return;
  start = CQXColor(v[0], v[1], v[2], v[3]);
  end = CQXColor(v[4], v[5], v[6], v[7]);
}

}  // namespace

// ---- Gradients ----

QxVgPaint GradientPart::MakePaint(const CQXColor& startColor, float opacity) const {
  const QxVgColor inner = WithOpacity(startColor, opacity);
  const QxVgColor outer = WithOpacity(endColor, opacity);
  if (gradientType == 0)
    return CQXVgContext::LinearGradient(startPoint.x, startPoint.y, endPoint.x, endPoint.y, inner, outer);
  // Here endPoint is not a point: x is passed as the inner radius and y as the outer one.
  if (radiiGiven) return CQXVgContext::RadialGradient(startPoint.x, startPoint.y, endPoint.x, endPoint.y, inner, outer);
  // The distance between the points is the outer radius: a start of (10, 10) and an end of (13,
  // 14) give a radius of 5.
  return CQXVgContext::RadialGradient(startPoint.x, startPoint.y, 0.0f, glm::length(endPoint - startPoint), inner,
                                      outer);
}

// The start colour comes in by reference because it is the colour member of the fill or stroke,
// while the end colour belongs to this part.
bool GradientPart::SetGradientProperty(uint8_t trackType, const CQXVariant& value, CQXColor& startColor) {
  switch (trackType) {
    case ShapePosition:
      startPoint = value.GetAsFloatVec2();
      return true;
    case ShapeEndPosition:
      endPoint = value.GetAsFloatVec2();
      // From now on the end point is a point, not a pair of radii.
      if (gradientType == 1) radiiGiven = false;
      return true;
    case ShapeGradientColors:
      ReadGradientColors(value, startColor, endColor);
      return true;
    default:
      return false;
  }
}

// ---- Groups and repeaters ----

bool TransformPart::SetTransformProperty(uint8_t trackType, const CQXVariant& value) {
  switch (trackType) {
    case ShapePosition:
      position = value.GetAsFloatVec2();
      return true;
    case ShapeRotation:
      // Kept in degrees; groups and repeaters convert it when they execute.
      rotation = value.GetAsFloat();
      return true;
    case ShapeScale:
      scale = value.GetAsFloatVec2();
      return true;
    case ShapeAnchorPoint:
      anchor = value.GetAsFloatVec2();
      return true;
    default:
      return false;
  }
}

// Each later transform works inside the earlier ones, so a point is first moved by the anchor,
// then scaled, skewed, rotated and placed. The anchor therefore lands on the position: with
// position (100, 50), anchor (10, 0), scale 2 and no rotation or skew, (10, 0) goes to (100, 50)
// and (15, 0) to (110, 50).
void PushGroup::Execute(CQXVgContext& ctx, std::vector<float>& opacities, ShapeCursor& cursor) {
  if (!SaveOrReport(ctx, cursor, "A shape group")) {
    // Past the matching PopGroup, so that its restore does not undo an enclosing state.
    int32_t depth = 0;
    // Depth counts the groups opened inside the skipped one. For push, push, pop, pop, the inner
    // push raises it to 1, the first pop lowers it to 0 without matching, and the second pop
    // matches. Neither that pop nor anything before it runs, so the context and the opacity stack
    // stay in step.
    for (auto it = std::next(cursor.position); it != cursor.end; ++it) {
      if ((*it)->GetKind() == 2) {
        ++depth;
      } else if (dynamic_cast<const PopGroup*>(it->get()) != nullptr && depth-- == 0) {
        cursor.position = it;
        return;
      }
    }
    // Without a matching pop the rest of the list is skipped. The last command is the target
    // rather than the end, since the running loop still increments the position.
    cursor.position = std::prev(cursor.end);
    return;
  }
  ctx.Translate(position.x, position.y);
  ctx.Rotate(rotation * kQxDegreesToRadians);
  // The stack holds products, so its top is the full opacity of all the enclosing levels. PopGroup
  // only pops it and leaves the context's alpha to Restore.
  const float alpha = Top(opacities) * opacity;
  opacities.push_back(alpha);
  ctx.SetGlobalAlpha(alpha);
  if (std::fabs(skew) >= kEpsilon || std::fabs(skewAxis) >= kEpsilon) {
    // Shears along a tilted axis: turn by the axis angle, shear x by y, turn back. For a skew of
    // 45 degrees the middle step maps (0, 10) to (-10, 10).
    if (axisSkew) {
      const float s = std::sin(skewAxis);
      const float c = std::cos(skewAxis);
      ctx.Transform(c, s, -s, c, 0.0f, 0.0f);
      ctx.Transform(1.0f, 0.0f, -std::tan(skew), 1.0f, 0.0f, 0.0f);
      ctx.Transform(c, -s, s, c, 0.0f, 0.0f);
    } else {
      // In this form skewAxis is not an axis but a second shear angle, for y.
      ctx.SkewX(skew);
      ctx.SkewY(skewAxis);
    }
  }
  ctx.Scale(scale.x, scale.y);
  ctx.Translate(-anchor.x, -anchor.y);
}

CQXString PushGroup::GetDescription() const { return Printf("PushGroup (opacity: %.6g)", D(opacity)); }

bool PushGroup::SetProperty(uint8_t trackType, const CQXVariant& value) {
  switch (trackType) {
    case ShapeOpacity:
      opacity = value.GetAsFloat();
      return true;
    case ShapeSkew:
      skew = value.GetAsFloat() * kQxDegreesToRadians;
      return true;
    case ShapeSkewAxis:
      // A value of 30 is stored as 150 degrees in radians. In the axis form the half turn cancels
      // between the two opposite rotations, so the result equals an axis of -30 degrees.
      skewAxis = (180.0f - value.GetAsFloat()) * kQxDegreesToRadians;
      return true;
    default:
      return SetTransformProperty(trackType, value);
  }
}

void PopGroup::Execute(CQXVgContext& ctx, std::vector<float>& opacities, ShapeCursor& /*cursor*/) {
  ctx.Restore();
  // The bottom entry stays, so a pop without a push cannot empty the stack.
  if (opacities.size() > 1) opacities.pop_back();
}

CQXString PopGroup::GetDescription() const { return "PopGroup"; }

// ---- Repeaters ----

void PushRepeater::Execute(CQXVgContext& ctx, std::vector<float>& opacities, ShapeCursor& cursor) {
  // The cursor is not moved here, so the commands that follow run once, as ordinary ones.
  if (blockLength <= 0) return;
  // The block ends at its PopRepeater; a block length reaching past the list is cut at its end.
  const auto available = std::distance(cursor.position, cursor.end) - 1;
  // One past the last command of the block. At index 4 of a list of 10 with a block length of 3,
  // the block is commands 5 to 7 and blockEnd is 8; in a list of 7 it would be cut to commands 5
  // and 6.
  const auto blockEnd = std::next(cursor.position, std::min<std::ptrdiff_t>(blockLength, available) + 1);

  // The copies of nested repeaters multiply: an inner one draws no more than the enclosing ones leave
  // of the bound.
  const int32_t room = CQXVectorCanvasNode::kMaxRepeaterCopies / cursor.enclosingCopies;
  // The order of the arguments matters: std::min returns its first one when the comparison fails,
  // so a NaN count stays NaN and is turned into 0 below. Swapped, it would become the full room.
  const float limited = std::min(copies, static_cast<float>(room));
  // The first condition holds only inside another repeater, so an outermost one is cut to the
  // bound without a log entry.
  if (room < CQXVectorCanvasNode::kMaxRepeaterCopies && copies > static_cast<float>(room) &&
      !cursor.copiesCutReported) {
    QX_LOG(kVectorCanvasCommandsTag, CQXLogSeverity::Error,
           "Nested shape repeaters ask for more than %d copies in all; a repeater of %.6g copies inside %d draws %d",
           static_cast<int>(CQXVectorCanvasNode::kMaxRepeaterCopies), D(copies),
           static_cast<int>(cursor.enclosingCopies), static_cast<int>(room));
    cursor.copiesCutReported = true;
  }
  // NaN and negative copies draw nothing, like 0.
  const int32_t n = limited > 0.0f ? static_cast<int32_t>(std::ceil(limited)) : 0;
  if (n <= 0) {
    // Skips the block; the running loop's increment then reaches blockEnd.
    cursor.position = std::prev(blockEnd);
    return;
  }
  const float whole = std::trunc(limited);
  // A fractional count draws one more copy, faded by the fraction: 2.5 gives n = 3, whole = 2 and
  // a factor of 0.5. A whole count gives 1.
  const float lastFactor = static_cast<float>(n) != whole ? limited - whole : 1.0f;
  // Divided by n, not n - 1, so the last copy stops one step short of the end opacity: from 1 to 0
  // over 4 copies gives 1, 0.75, 0.5 and 0.25.
  const float step = (endOpacity - startOpacity) / static_cast<float>(n);

  const bool usePosition = NotNegligible(position);
  const bool useScale = NotNegligible(scale);
  const float radiansPerCopy = rotation * kQxDegreesToRadians;
  const bool useRotation = std::fabs(radiansPerCopy) >= kEpsilon;
  const glm::vec2 pivot = NotNegligible(anchor) ? anchor : glm::vec2(0.0f);

  const float parent = Top(opacities);
  // A slot that every copy overwrites; groups inside the block multiply onto it. It is popped once
  // after the loop, also when the loop breaks off.
  opacities.push_back(parent);
  for (int32_t k = 0; k < n; ++k) {
    // Each copy's transform is made from its index rather than stepped from its neighbour, so
    // rounding does not build up over many copies and a zero scale cannot be divided by.
    const int32_t j = below != 0 ? n - 1 - k : k;
    // The offset shifts the transforms only; the fade below goes by j.
    const float i = offset + static_cast<float>(j);
    if (!SaveOrReport(ctx, cursor, "A shape repeater copy")) break;
    if (usePosition) ctx.Translate(position.x * i, position.y * i);
    if (useScale) {
      // The translation keeps the pivot in place. With scale 0.5 and i = 2, sx is 0.25, and a
      // pivot at x = 40 gets a shift of 30, so 40 * 0.25 + 30 is 40 again.
      const float sx = std::pow(scale.x, i);
      const float sy = std::pow(scale.y, i);
      ctx.Transform(sx, 0.0f, 0.0f, sy, pivot.x * (1.0f - sx), pivot.y * (1.0f - sy));
    }
    if (useRotation) {
      const float angle = radiansPerCopy * i;
      const float c = std::cos(angle);
      const float s = std::sin(angle);
      // The last two arguments are the pivot minus the rotated pivot, which makes the rotation
      // turn about it instead of the origin.
      ctx.Transform(c, s, -s, c, pivot.x - c * pivot.x + s * pivot.y, pivot.y - s * pivot.x - c * pivot.y);
    }
    float copyOpacity = startOpacity + step * static_cast<float>(j);
    // The fraction belongs to the copy with the highest index, whichever end is drawn first.
    if (j == n - 1) copyOpacity *= lastFactor;
    opacities.back() = copyOpacity * parent;
    ctx.SetGlobalAlpha(opacities.back());

    // A cursor of its own lets each copy start again at the first command, and its end stops a
    // nested repeater from reaching past this block. The report flags are copied in and back out,
    // so a problem logged in one copy is not logged again in the next.
    ShapeCursor inner{std::next(cursor.position), blockEnd, cursor.overflowReported, cursor.enclosingCopies * n,
                      cursor.copiesCutReported};
    for (; inner.position != blockEnd; ++inner.position) (*inner.position)->Execute(ctx, opacities, inner);
    cursor.overflowReported = inner.overflowReported;
    cursor.copiesCutReported = inner.copiesCutReported;
    // Undoes this copy's transforms and alpha, so the next copy starts from the state the repeater
    // was given.
    ctx.Restore();
  }
  opacities.pop_back();
  cursor.position = std::prev(blockEnd);
}

CQXString PushRepeater::GetDescription() const { return Printf("PushRepeater (copies: %.6g)", D(copies)); }

bool PushRepeater::SetProperty(uint8_t trackType, const CQXVariant& value) {
  switch (trackType) {
    case ShapeOpacity:
      startOpacity = value.GetAsFloat();
      return true;
    case ShapeEndOpacity:
      endOpacity = value.GetAsFloat();
      return true;
    case ShapeCopies:
      // Stored as given; fractions, negative values and the bound are dealt with in Execute.
      copies = value.GetAsFloat();
      return true;
    case ShapeOffset:
      offset = value.GetAsFloat();
      return true;
    default:
      return SetTransformProperty(trackType, value);
  }
}

// Nothing to undo: PushRepeater has restored the state after each copy by the time the cursor
// moves on.
void PopRepeater::Execute(CQXVgContext& /*ctx*/, std::vector<float>& /*opacities*/, ShapeCursor& /*cursor*/) {}

CQXString PopRepeater::GetDescription() const { return "PopRepeater"; }

// ---- Paths ----

void PushBeginPath::Execute(CQXVgContext& ctx, std::vector<float>& /*opacities*/, ShapeCursor& /*cursor*/) {
  ctx.BeginPath();
}

CQXString PushBeginPath::GetDescription() const { return "PushBeginPath"; }

void SetWinding::Execute(CQXVgContext& ctx, std::vector<float>& /*opacities*/, ShapeCursor& /*cursor*/) {
  ctx.PathWinding(reverse ? EQXVgWinding::Hole : EQXVgWinding::Solid);
}

CQXString SetWinding::GetDescription() const {
  return reverse ? "SetWinding (winding: reverse (CW))" : "SetWinding (winding: forward(CCW))";
}

void Path::Execute(CQXVgContext& ctx, std::vector<float>& /*opacities*/, ShapeCursor& /*cursor*/) {
  const size_t n = vertices.size();
  // A single vertex makes no segment, so it adds nothing to the path.
  if (n < 2) return;
  ctx.MoveTo(vertices[0].position.x, vertices[0].position.y);
  auto segment = [&ctx](const CQXVectorCanvasNode::PathVertex& p, const CQXVectorCanvasNode::PathVertex& q) {
    // Tangents are offsets from their own vertex, and a segment is straight only when both of its
    // tangents are exactly zero. From (0, 0) with out tangent (10, 0) to (50, 50) with in tangent
    // (0, -20), the control points are (10, 0) and (50, 30).
    if (q.inTangent == glm::vec2(0.0f) && p.outTangent == glm::vec2(0.0f)) {
      ctx.LineTo(q.position.x, q.position.y);
      return;
    }
    const glm::vec2 c1 = p.position + p.outTangent;
    const glm::vec2 c2 = q.position + q.inTangent;
    ctx.BezierTo(c1.x, c1.y, c2.x, c2.y, q.position.x, q.position.y);
  };
  for (size_t i = 1; i < n; ++i) segment(vertices[i - 1], vertices[i]);
  // The closing segment uses the last vertex's out tangent and the first one's in tangent, so it
  // can be curved like the others.
  if (closed) segment(vertices[n - 1], vertices[0]);
}

CQXString Path::GetDescription() const {
  return Printf("Path (vertices: %u, closed? %s)", static_cast<unsigned>(vertices.size()), closed ? "yes" : "no");
}

bool Path::SetProperty(uint8_t trackType, const CQXVariant& value) {
  if (trackType != ShapePath) return false;
  size_t count = 0;
  const float* v = value.GetAsFloatPointer(&count);
  // Null data empties the path and still counts as handled; with no vertices the loop below never
  // reads v.
  if (v == nullptr) count = 0;
  // Six floats per vertex: position, in tangent, out tangent. A remainder is dropped, so 20 floats
  // give 3 vertices.
  vertices.resize(count / 6);
  for (auto& vertex : vertices) {
    vertex.position = {v[0], v[1]};
    vertex.inTangent = {v[2], v[3]};
    vertex.outTangent = {v[4], v[5]};
    v += 6;
  }
  return true;
}

void EllipsePath::Execute(CQXVgContext& ctx, std::vector<float>& /*opacities*/, ShapeCursor& /*cursor*/) {
  ctx.Ellipse(centre.x, centre.y, radii.x, radii.y);
}

CQXString EllipsePath::GetDescription() const {
  return Printf("EllipsePath (pos: (%.6g, %.6g), size: (%.6g, %.6g)", D(centre.x), D(centre.y), D(radii.x), D(radii.y));
}

bool EllipsePath::SetProperty(uint8_t trackType, const CQXVariant& value) {
  switch (trackType) {
    case ShapePosition:
      centre = value.GetAsFloatVec2();
      return true;
    case ShapeSize:
      // The track carries the full size: (80, 40) is stored as radii (40, 20).
      radii = value.GetAsFloatVec2() * 0.5f;
      return true;
    default:
      return false;
  }
}

void RectanglePath::Execute(CQXVgContext& ctx, std::vector<float>& /*opacities*/, ShapeCursor& /*cursor*/) {
  // A centred rectangle at (50, 50) of size (20, 10) starts at (40, 45).
  const glm::vec2 origin = centred ? position - size * 0.5f : position;
  ctx.RoundedRect(origin.x, origin.y, size.x, size.y, roundness);
}

CQXString RectanglePath::GetDescription() const {
  return Printf("RectanglePath (pos: (%.6g, %.6g), size: (%.6g, %.6g), roundness: %.6g)", D(position.x), D(position.y),
                D(size.x), D(size.y), D(roundness));
}

bool RectanglePath::SetProperty(uint8_t trackType, const CQXVariant& value) {
  switch (trackType) {
    case ShapePosition:
      position = value.GetAsFloatVec2();
      return true;
    case ShapeSize:
      size = value.GetAsFloatVec2();
      return true;
    case ShapeRoundness:
      roundness = value.GetAsFloat();
      return true;
    default:
      return false;
  }
}

// ---- Strokes ----

void Stroke::ApplyStyle(CQXVgContext& ctx) const {
  // Every stroke sets all four values, so none depends on what an earlier stroke left in the
  // context. Cap and join numbers other than 1 and 2 fall back to butt and miter.
  ctx.SetStrokeWidth(width);
  ctx.SetLineCap(lineCap == 1 ? EQXVgLineCap::Round : lineCap == 2 ? EQXVgLineCap::Square : EQXVgLineCap::Butt);
  ctx.SetLineJoin(lineJoin == 1 ? EQXVgLineJoin::Round : lineJoin == 2 ? EQXVgLineJoin::Bevel : EQXVgLineJoin::Miter);
  ctx.SetMiterLimit(miterLimit);
}

void Stroke::Execute(CQXVgContext& ctx, std::vector<float>& /*opacities*/, ShapeCursor& /*cursor*/) {
  ctx.SetStrokeColor(WithOpacity(color, opacity));
  ApplyStyle(ctx);
  ctx.Stroke();
}

CQXString Stroke::GetDescription() const {
  return Printf("Stroke (color: %s, width: %.6g)", Hex(color).GetCString(), D(width));
}

bool Stroke::SetProperty(uint8_t trackType, const CQXVariant& value) {
  switch (trackType) {
    case ShapeOpacity:
      opacity = value.GetAsFloat();
      return true;
    case ShapeColor:
      // The track has three components; transparency is animated through ShapeOpacity instead.
      color = CQXColor(value.GetAsFloatVec3());
      return true;
    case ShapeStrokeWidth:
      width = value.GetAsFloat();
      return true;
    case ShapeMiterLimit:
      miterLimit = value.GetAsFloat();
      return true;
    default:
      return false;
  }
}

void GradientStroke::Execute(CQXVgContext& ctx, std::vector<float>& /*opacities*/, ShapeCursor& /*cursor*/) {
  ApplyStyle(ctx);
  // The inherited colour serves as the gradient's start colour. The paint is made anew at each
  // execution, so changed points and colours show the next time the list runs.
  ctx.SetStrokePaint(MakePaint(color, opacity));
  ctx.Stroke();
}

CQXString GradientStroke::GetDescription() const {
  return Printf("Gradient Stroke (startColor: %s, endColor: %s, width: %.6g)", Hex(color).GetCString(),
                Hex(endColor).GetCString(), D(width));
}

bool GradientStroke::SetProperty(uint8_t trackType, const CQXVariant& value) {
  switch (trackType) {
    case ShapeOpacity:
    // Only these three go to the base. ShapeColor falls through to the gradient part, which
    // refuses it, so a plain colour track cannot overwrite the start colour.
    case ShapeStrokeWidth:
    case ShapeMiterLimit:
      return Stroke::SetProperty(trackType, value);
    default:
      return SetGradientProperty(trackType, value, color);
  }
}

// ---- Fills ----

void Fill::Execute(CQXVgContext& ctx, std::vector<float>& /*opacities*/, ShapeCursor& /*cursor*/) {
  ctx.SetFillColor(WithOpacity(color, opacity));
  ctx.Fill();
}

CQXString Fill::GetDescription() const { return Printf("Fill (color: %s)", Hex(color).GetCString()); }

bool Fill::SetProperty(uint8_t trackType, const CQXVariant& value) {
  switch (trackType) {
    case ShapeOpacity:
      opacity = value.GetAsFloat();
      return true;
    case ShapeColor:
      color = CQXColor(value.GetAsFloatVec3());
      return true;
    default:
      return false;
  }
}

void GradientFill::Execute(CQXVgContext& ctx, std::vector<float>& /*opacities*/, ShapeCursor& /*cursor*/) {
  ctx.SetFillPaint(MakePaint(color, opacity));
  ctx.Fill();
}

CQXString GradientFill::GetDescription() const {
  return Printf("GradientFill (startColor: %s, endColor: %s)", Hex(color).GetCString(), Hex(endColor).GetCString());
}

bool GradientFill::SetProperty(uint8_t trackType, const CQXVariant& value) {
  // As with the gradient stroke, only the opacity is shared with the plain fill and a ShapeColor
  // track is refused.
  return trackType == ShapeOpacity ? Fill::SetProperty(trackType, value) : SetGradientProperty(trackType, value, color);
}

}  // namespace qorvex_private
