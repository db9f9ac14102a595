/*
 * Picks a row, column or shaft at each measure and leaves the measuring itself to the linear
 * layout. OnMeasure takes an axis from ChooseOrientation, inverts it if asked, swaps the gravity
 * components when the axis changed and stores the result before the base class runs. Under
 * Surface, a resize signal invalidates the layout, which brings control back to OnMeasure. The
 * layouts share one global surface, which must be set before a layout attaches for its resizes to
 * be heard.
 */
#include "layout/QxAutoLinearLayout.h"

#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxStringParsing.h"
#include "layout/QxLayoutSurface.h"
#include "scene/node/QxSceneNode.h"

namespace {

// Not owned: replacing it deletes nothing.
IQXLayoutSurface* g_surface = nullptr;

// A null spec counts as unconstrained, like any mode but these two.
bool Constrained(const CQXMeasureSpec* spec) {
  return spec != nullptr && (spec->mode == CQXMeasureSpec::AtMost || spec->mode == CQXMeasureSpec::Exactly);
}

}  // namespace

IQXLayoutSurface* QxGetLayoutSurface() { return g_surface; }
void QxSetLayoutSurface(IQXLayoutSurface* surface) { g_surface = surface; }

void CQXAutoLinearLayout::Configure() {
  CQXLinearLayout::Configure();
  const CQXSceneNode* node = GetAttachedNode();
  CQXString value;
  // Without the property, a condition set in code stays.
  if (node != nullptr && node->GetProperty("condition", &value)) {
    const CQXString word = value.ToLower();
    if (word == "surface") {
      m_condition = Surface;
    } else if (word == "measure" || word == "measure-spec") {
      m_condition = MeasureSpec;
    } else if (word == "programmatic") {
      m_condition = Programmatic;
    } else {
      QX_LOG("CQXAutoLinearLayout", CQXLogSeverity::Error, "Unsupported condition [%s] -- defaulting to 'surface'.",
             word.GetCString());
      m_condition = Surface;
    }
  }
  if (node != nullptr && node->GetProperty("flip-gravity", &value)) m_flipGravity = CQXStringParsing::ParseBool(value);
  if (node != nullptr && node->GetProperty("invert-condition", &value))
    m_invertCondition = CQXStringParsing::ParseBool(value);
  // The orientation word is where the first flip starts from.
  m_previousOrientation = GetOrientation();
}

void CQXAutoLinearLayout::OnAttached() {
  // Connects whatever the condition is, so a later switch to Surface works; the handler tests the
  // condition.
  if (IQXLayoutSurface* surface = QxGetLayoutSurface())
    surface->GetSurfaceSizeChanged().Connect(*this, &CQXAutoLinearLayout::OnSurfaceSizeChanged);
}

void CQXAutoLinearLayout::OnSurfaceSizeChanged(int32_t /*width*/, int32_t /*height*/) {
  CQXSceneNode* node = GetAttachedNode();
  if (m_condition == Surface && node != nullptr) node->InvalidateLayout(CQXSceneNode::LayoutMeasure);
}

CQXLinearLayout::Orientation CQXAutoLinearLayout::ChooseOrientation(const CQXLayout::MeasureSpec* x,
                                                                    const CQXLayout::MeasureSpec* y,
                                                                    const CQXLayout::MeasureSpec* z) {
  switch (m_condition) {
    case Surface: {
      int32_t width = 0;
      int32_t height = 0;
      const IQXLayoutSurface* surface = QxGetLayoutSurface();
      if (surface == nullptr || !surface->GetSurfaceSize(width, height)) return Horizontal;
      // 1080 x 1920 gives a column; a square gives a row.
      return height > width ? Vertical : Horizontal;
    }
    case MeasureSpec: {
      const bool cx = Constrained(x);
      const bool cy = Constrained(y);
      if (cx && !cy) return Vertical;
      if (!cx && cy) return Horizontal;
      if (!cx && !cy && Constrained(z)) return Shaft;
      // Reached with both x and y constrained, or none of the three: the node's own measured shape
      // decides.
      CQXSceneNode* node = GetAttachedNode();
      if (node == nullptr) return Horizontal;
      const glm::vec3 own = GetMeasuredSize(*node, x, y, z);
      return own.y > own.x ? Vertical : Horizontal;
    }
    case Programmatic:
      return GetOrientation();
  }
  return Horizontal;
}

void CQXAutoLinearLayout::OnMeasure(const CQXLayout::MeasureSpec* x, const CQXLayout::MeasureSpec* y,
                                    const CQXLayout::MeasureSpec* z) {
  Orientation chosen = ChooseOrientation(x, y, z);
  // Programmatic reads back the orientation stored below, so inverting it would toggle the layout
  // at every measure.
  if (m_invertCondition && m_condition != Programmatic) {
    if (chosen == Horizontal) {
      chosen = Vertical;
    } else if (chosen == Vertical) {
      chosen = Horizontal;
    }
  }
  // Under Programmatic, SetOrientation has already overwritten the current value, so only the
  // remembered one still shows the change.
  const Orientation old = m_condition == Programmatic ? m_previousOrientation : GetOrientation();
  if (m_flipGravity && chosen != old) {
    // The components of the two main axes trade places.
    glm::vec3 gravity = GetGravity();
    // Orientations index the vector, so their values must stay within 0 to 2.
    std::swap(gravity[old], gravity[chosen]);
    SetGravity(gravity);
  }
  m_previousOrientation = chosen;
  SetOrientation(chosen);
  CQXLinearLayout::OnMeasure(x, y, z);
}
