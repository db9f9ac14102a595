/*
 * Turns a tree of shape items into canvas commands through a ShapeBuilder, which lives for one
 * entry-point call and carries the nesting count and a once-only error flag. Group walks a group's
 * children from last to first; at a run of adjacent paints it begins a path, has Geometry append
 * the outlines of the items listed above the run, then appends the paints. The two therefore visit
 * the same items for different ends: Geometry collects outlines and ignores paints, Group draws.
 * Both open groups and repeaters through Enter, and a successful open needs one pop, innermost
 * first.
 */
#include "composition/QxAEShapeLayer.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "composition/AEFilter.pb.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/math/QxMath.h"
#include "foundation/value/QxColor.h"
#include "scene/nodes/QxVectorCanvasNode.h"

namespace CQXAEFilterUtilities {

namespace {

constexpr const char* kAEShapeLayerTag = "QxAEFilterUtilities";
// The vector state stack holds 32 states and the frame's base state is one of them; every open
// group, and every copy of a repeater being drawn, saves one more.
constexpr int32_t kMaxOpenLevels = 31;

glm::vec2 Vector(const aefilter::AEVector2& vector) { return {vector.x(), vector.y()}; }

// Presence is tested rather than the value, so an explicit sub-id of 0 stays 0 and is not mistaken
// for an absent one.
int32_t SubId(const aefilter::AEShapeVariant& item) { return item.has_subid() ? item.subid() : -1; }

// The colour's alpha is never used: opacities come from the paint and the gradient's alpha stops.
CQXColor Color(const aefilter::AEColor& color, float alpha) {
  return CQXColor(static_cast<float>(color.red()), static_cast<float>(color.green()), static_cast<float>(color.blue()),
                  alpha);
}

// Any cap other than round or projecting, an unknown one included, ends up as 0.
uint8_t LineCap(aefilter::AELineCap cap) {
  switch (cap) {
    case aefilter::AE_LINE_CAP_ROUND:
      return 1;
    case aefilter::AE_LINE_CAP_PROJECTING:
      return 2;
    default:
      return 0;
  }
}

uint8_t LineJoin(aefilter::AELineJoin join) {
  switch (join) {
    case aefilter::AE_LINE_JOIN_ROUND:
      return 1;
    case aefilter::AE_LINE_JOIN_BEVEL:
      return 2;
    default:
      return 0;
  }
}

// Paint depends on this exact set: it handles fill and stroke by name and sends whatever else
// passes here to GradientPaint. A type added here needs its own case there.
bool IsPaint(aefilter::AEShapeType type) {
  return type == aefilter::AE_SHAPE_TYPE_FILL || type == aefilter::AE_SHAPE_TYPE_STROKE ||
         type == aefilter::AE_SHAPE_TYPE_GRADIENT_FILL || type == aefilter::AE_SHAPE_TYPE_GRADIENT_STROKE;
}

// One conversion: the canvas it appends to and how many groups and repeaters are open there, so
// that a hostile nesting neither overflows the state stack at draw time nor recurses without end.
class ShapeBuilder {
 public:
  explicit ShapeBuilder(CQXVectorCanvasNode& canvas) : m_canvas(canvas) {}

  void Group(const aefilter::AEShapeGroup& group);
  // Adds the item's paths; false when the item is a repeater that could not open: the items still
  // to come at its level would have been inside it, so they are too deep as well.
  bool Geometry(const aefilter::AEShapeVariant& item, int32_t& openRepeaters);
  // False means nothing was pushed, so the caller must neither count the repeater nor pop it.
  bool PushRepeater(const aefilter::AEShapeVariant& item);

 private:
  bool Enter();
  bool PushGroup(const aefilter::AEShapeVariant& item);
  void PopGroup();
  void PopRepeaters(int32_t count);
  void Winding(aefilter::AEWindingOrder winding);
  void Paint(const aefilter::AEShapeVariant& item);
  void GradientPaint(const aefilter::AEShapeVariant& item);

  CQXVectorCanvasNode& m_canvas;
  // Groups and repeaters share this one count, from 0 to kMaxOpenLevels. It has to move in step
  // with the push and pop commands, or the limit no longer reflects the real stack depth.
  int32_t m_open = 0;
  bool m_reported = false;
};

// Reserves a level before the push command is appended. With 30 open the call succeeds and makes
// it 31; with 31 open it fails and leaves the count alone, so a failed push must not be followed
// by a pop.
bool ShapeBuilder::Enter() {
  if (m_open < kMaxOpenLevels) {
    ++m_open;
    return true;
  }
  if (!m_reported) {
    m_reported = true;
    QX_LOG(kAEShapeLayerTag, CQXLogSeverity::Error,
           "Shape groups and repeaters nest deeper than %d levels; the deeper items are not added.", kMaxOpenLevels);
  }
  return false;
}

bool ShapeBuilder::PushGroup(const aefilter::AEShapeVariant& item) {
  if (!Enter()) return false;
  const aefilter::AEShapeGroup& group = item.shapegroup();
  // The first component is simply converted to radians, while the second is first subtracted from
  // 180 degrees: 30 becomes 150 degrees, about 2.618 radians. Scale and opacity below are
  // percentages, so 50 is passed on as 0.5.
  const glm::vec2 skew(group.skew().x() * kQxDegreesToRadians, (180.0f - group.skew().y()) * kQxDegreesToRadians);
  m_canvas.AddPushGroup(Vector(group.anchorpoint()), Vector(group.position()), Vector(group.scale()) / 100.0f,
                        group.rotation(), group.opacity() / 100.0f, skew, true, SubId(item));
  return true;
}

void ShapeBuilder::PopGroup() {
  --m_open;
  m_canvas.AddPopGroup();
}

bool ShapeBuilder::PushRepeater(const aefilter::AEShapeVariant& item) {
  if (!Enter()) return false;
  const aefilter::AEShapeRepeater& repeater = item.repeater();
  // Both opacities and the scale arrive as percentages and leave as fractions. The flag near the
  // end is true for every order except ABOVE.
  m_canvas.AddPushRepeater(Vector(repeater.anchorpoint()), repeater.copies(), repeater.offset(),
                           Vector(repeater.position()), repeater.rotation(), repeater.startopacity() / 100.0f,
                           Vector(repeater.scale()) / 100.0f, repeater.endopacity() / 100.0f,
                           repeater.order() != aefilter::AE_COMPOSITE_ORDER_ABOVE, SubId(item));
  return true;
}

void ShapeBuilder::PopRepeaters(int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    --m_open;
    m_canvas.AddPopRepeater();
  }
}

// Appends a command just for reversed items, directly after the path command it belongs to; other
// values add nothing.
void ShapeBuilder::Winding(aefilter::AEWindingOrder winding) {
  if (winding == aefilter::AE_WINDING_ORDER_REVERSE) m_canvas.AddSetWinding(1, -1);
}

// For the children rect, fill A, stroke B, ellipse, fill C, the walk starts at C and emits a path
// of ellipse and rect, then C. It passes over the ellipse, then emits a path of rect alone,
// painted by B and then A.
void ShapeBuilder::Group(const aefilter::AEShapeGroup& group) {
  int32_t repeaters = 0;
  int32_t i = group.child_size() - 1;
  while (i >= 0) {
    const aefilter::AEShapeVariant& item = group.child(i);
    if (item.type() == aefilter::AE_SHAPE_TYPE_GROUP) {
      if (PushGroup(item)) {
        Group(item.shapegroup());
        PopGroup();
      }
      --i;
    } else if (item.type() == aefilter::AE_SHAPE_TYPE_REPEATER) {
      // Open to the end of the group: it repeats the items listed above it, drawn after it here.
      if (!PushRepeater(item)) break;
      ++repeaters;
      --i;
    } else if (IsPaint(item.type())) {
      m_canvas.AddBeginPath();
      // First index of the run of adjacent paints ending at i. The whole run shares one path, so
      // the outlines are appended once however many paints follow.
      int32_t lo = i;
      while (lo > 0 && IsPaint(group.child(lo - 1).type())) --lo;
      // Is -1 when the run starts the group: no outlines are added, the paints are still appended,
      // and the outer loop ends.
      const int32_t above = lo - 1;
      // Repeaters opened just for this path, kept apart from those open for drawing. With path,
      // repeater, fill, the repeater is pushed and popped around the path, then pushed again when
      // the walk reaches it.
      int32_t open = 0;
      for (int32_t j = above; j >= 0; --j) {
        if (!Geometry(group.child(j), open)) break;
      }
      PopRepeaters(open);
      // The paint listed last paints first, so the ones listed higher land on top.
      for (int32_t j = i; j >= lo; --j) Paint(group.child(j));
      // The items above the run are visited again, now to draw their own groups, repeaters and paints.
      i = above;
    } else {
      // Outlines draw nothing by themselves; the paints below them in the list have already picked
      // them up.
      --i;
    }
  }
  // Also reached after a repeater failed to open, so the ones that did open are still closed
  // before the caller pops the surrounding group.
  PopRepeaters(repeaters);
}

bool ShapeBuilder::Geometry(const aefilter::AEShapeVariant& item, int32_t& openRepeaters) {
  switch (item.type()) {
    case aefilter::AE_SHAPE_TYPE_GROUP: {
      // A group that is too deep is skipped with its contents, but returns true because its
      // siblings sit one level higher and may still fit.
      if (!PushGroup(item)) return true;
      const aefilter::AEShapeGroup& group = item.shapegroup();
      int32_t open = 0;
      for (int32_t j = group.child_size() - 1; j >= 0; --j) {
        if (!Geometry(group.child(j), open)) break;
      }
      // Repeaters opened inside the group must close before the group itself, since pops undo the
      // latest push. They are counted locally and never reach the caller's openRepeaters.
      PopRepeaters(open);
      PopGroup();
      return true;
    }
    case aefilter::AE_SHAPE_TYPE_RECT: {
      const aefilter::AEShapeRect& rect = item.rect();
      m_canvas.AddRectangle(Vector(rect.position()), Vector(rect.size()), true, rect.roundness(), SubId(item));
      Winding(rect.winding());
      return true;
    }
    case aefilter::AE_SHAPE_TYPE_ELLIPSE: {
      const aefilter::AEShapeEllipse& ellipse = item.ellipse();
      // The canvas takes half the size: 100 by 60 is passed as 50 by 30.
      m_canvas.AddEllipse(Vector(ellipse.position()), Vector(ellipse.size()) * 0.5f, SubId(item));
      Winding(ellipse.winding());
      return true;
    }
    case aefilter::AE_SHAPE_TYPE_PATH: {
      const aefilter::AEShapePath& path = item.path();
      // Limits the loop to the shortest list, so no index runs past a list's end: 5 vertices with
      // 4 out-tangents give 4 vertices.
      const int32_t count = std::min({path.vertices_size(), path.intangents_size(), path.outtangents_size()});
      std::vector<CQXVectorCanvasNode::PathVertex> vertices(static_cast<size_t>(count));
      for (int32_t v = 0; v < count; ++v) {
        vertices[v] = {Vector(path.vertices(v)), Vector(path.intangents(v)), Vector(path.outtangents(v))};
      }
      m_canvas.AddPath(std::move(vertices), path.is_closed(), SubId(item));
      Winding(path.winding());
      return true;
    }
    case aefilter::AE_SHAPE_TYPE_REPEATER:
      if (!PushRepeater(item)) return false;
      ++openRepeaters;
      return true;
    // Paints land here too, so a nested group's paints add nothing to an outer path; Group draws
    // them when it enters that group.
    default:
      return true;
  }
}

void ShapeBuilder::Paint(const aefilter::AEShapeVariant& item) {
  switch (item.type()) {
    case aefilter::AE_SHAPE_TYPE_FILL:
      m_canvas.AddFill(Color(item.fill().color(), item.fill().opacity() / 100.0f), SubId(item));
      break;
    case aefilter::AE_SHAPE_TYPE_STROKE: {
      const aefilter::AEShapeStroke& stroke = item.stroke();
      m_canvas.AddStroke(Color(stroke.color(), stroke.opacity() / 100.0f), LineCap(stroke.linecap()),
                         LineJoin(stroke.linejoin()), stroke.strokewidth(), stroke.miterlimit(), SubId(item));
      break;
    }
    default:
      GradientPaint(item);
      break;
  }
}

void ShapeBuilder::GradientPaint(const aefilter::AEShapeVariant& item) {
  const aefilter::AEShapeGradientPart& gradient = item.gradient();
  const auto& alphaStops = gradient.has_color() ? gradient.color().alphastops() : gradient.alphastops();
  const auto& colorStops = gradient.has_color() ? gradient.color().colorstops() : gradient.colorstops();
  // The first and last stops are read below, so both lists need an entry; otherwise the gradient
  // adds no command.
  if (alphaStops.empty() || colorStops.empty()) return;

  const bool isFill = item.type() == aefilter::AE_SHAPE_TYPE_GRADIENT_FILL;
  // A gradient fill need not hold a stroke: protobuf then returns the default message, and the cap
  // and join read from it go unused.
  const aefilter::AEShapeStroke& stroke = item.stroke();
  // The item's opacity is a percentage, whereas the alpha stops are multiplied in as they are: 50
  // with a stop of 0.8 gives an alpha of 0.4.
  const float opacity = (isFill ? item.fill().opacity() : stroke.opacity()) / 100.0f;
  // Only the first and the last stops count; the ones between them have no effect.
  const CQXColor startColor = Color(colorStops.begin()->color(), opacity * alphaStops.begin()->opacity());
  const CQXColor endColor = Color(colorStops.rbegin()->color(), opacity * alphaStops.rbegin()->opacity());
  const glm::vec2 startPoint = Vector(gradient.startpoint());
  const glm::vec2 endPoint = Vector(gradient.endpoint());
  const uint8_t cap = LineCap(stroke.linecap());
  const uint8_t join = LineJoin(stroke.linejoin());
  const int32_t id = SubId(item);

  if (gradient.type() == aefilter::AE_GRADIENT_TYPE_LINEAR) {
    if (isFill) {
      m_canvas.AddLinearGradientFill(startColor, endColor, startPoint, endPoint, id);
    } else {
      m_canvas.AddLinearGradientStroke(startColor, endColor, startPoint, stroke.strokewidth(), stroke.miterlimit(),
                                       endPoint, cap, join, id);
    }
    return;
  }
  const glm::vec2 d = endPoint - startPoint;
  // Every type but linear is drawn as radial, centred on the start point and reaching the end
  // point: from (0, 0) to (30, 40) the radius is 50.
  const float radius = std::sqrt(d.x * d.x + d.y * d.y);
  if (isFill) {
    m_canvas.AddRadialGradientFill(startColor, endColor, startPoint, 0.0f, radius, id);
  } else {
    m_canvas.AddRadialGradientStroke(startColor, endColor, startPoint, stroke.strokewidth(), stroke.miterlimit(), 0.0f,
                                     radius, cap, join, id);
  }
}

}  // namespace

void BuildShapeGroup(CQXVectorCanvasNode& canvas, const aefilter::AEShapeGroup& group) {
  ShapeBuilder(canvas).Group(group);
}

// Nothing closes a repeater opened here: the returned count is the number of repeater pops the
// canvas still needs. A group item returns 0, having closed its own.
int32_t AddShapeGeometry(CQXVectorCanvasNode& canvas, const aefilter::AEShapeVariant& item) {
  int32_t open = 0;
  ShapeBuilder(canvas).Geometry(item, open);
  return open;
}

void AddShapeRepeater(CQXVectorCanvasNode& canvas, const aefilter::AEShapeVariant& item) {
  // The result can be dropped because a new builder has no open levels, so this push cannot hit
  // the limit.
  ShapeBuilder(canvas).PushRepeater(item);
}

}  // namespace CQXAEFilterUtilities
