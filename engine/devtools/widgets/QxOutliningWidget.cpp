/*
 * Walks the scene tree once per draw and paints diagnostic overlays for its nodes: outlines,
 * paddings, margins, gravity and sizing marks, names, sizes and magnet lines. DrawScene brackets
 * the walk with one Begin and End of the shared geometry batch, and the drawing helpers add to
 * that open batch. For each node that passes ClassifyNode, DrawNode builds a frame of node, local
 * origin, size and depth colour; the helpers work in node-local units and convert to screen pixels
 * at the last step. Configuration rows and setters change the same member flags. The palette must
 * be filled by a first OnClicked before anything appears.
 */
#include "devtools/widgets/QxOutliningWidget.h"

#include <cfloat>
#include <cmath>
#include <string>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "asset/core/QxAssetManager.h"
#include "devtools/QxDevPanel.h"
#include "devtools/widgets/QxInspectorWidget.h"
#include "layout/QxLayout.h"
#include "layout/QxLayoutConfig.h"
#include "overlay/QxGeometryBatch.h"
#include "renderer/QxMesh.h"
#include "scene/node/QxSceneNode.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "scene/transform/QxTransform.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "view/QxSceneView.h"
#include "view/scroll/QxScrollingView.h"

namespace {

// Size in pixels of one character of the fixed-width font at scale 1. Boxes and centring are
// computed from these two numbers and the character count, without measuring the text.
constexpr float kOutlineGlyphWidth = 9.0f;
constexpr float kOutlineGlyphHeight = 16.0f;
// Dimension arrows shorter than this on screen are left out.
constexpr float kOutlineShortestArrow = 15.0f;

// Compares with the whole mask, so all bits of KindSceneView must be set, not just one of them.
// Null gives false, which lets callers pass the parent of a root node.
bool OutlineIsView(const CQXSceneNode* node) {
  return node != nullptr && (node->GetKindFlags() & CQXSceneNode::KindSceneView) == CQXSceneNode::KindSceneView;
}

// Null when the node is null, is not a view, or has a layout that is not a CQXLayout, so one null
// test covers all these cases for the callers.
CQXLayout* OutlineLayoutOf(CQXSceneNode* node) {
  if (!OutlineIsView(node)) return nullptr;
  auto* view = dynamic_cast<CQXSceneView*>(node);
  return view != nullptr ? dynamic_cast<CQXLayout*>(view->GetLayout()) : nullptr;
}

// Drops the depth of the projected point; the overlay is flat.
glm::vec2 OutlineToScreen(CQXSceneNode* node, const glm::vec3& local) {
  const glm::vec3 p = CQXSceneNodeUtility::LocalToScreenSpace(node, local, false);
  return glm::vec2(p.x, p.y);
}

// Compares magnitudes, so a negative edge counts as set, and one non-zero edge of the six is
// enough to give false.
bool OutlineAllZero(const CQXLayout::Edges& e) {
  return std::fabs(e.left) < FLT_EPSILON && std::fabs(e.top) < FLT_EPSILON && std::fabs(e.front) < FLT_EPSILON &&
         std::fabs(e.right) < FLT_EPSILON && std::fabs(e.bottom) < FLT_EPSILON && std::fabs(e.back) < FLT_EPSILON;
}

// Falls back to 1 when there is no transform, so dividing a margin by the result leaves it
// unchanged.
glm::vec3 OutlineScale(CQXSceneNode* node) {
  CQXTransform* transform = node->GetTransform();
  return transform != nullptr ? transform->GetScale() : glm::vec3(1.0f);
}

// Black that takes over the alpha of the box behind it, so text and box are equally transparent.
CQXColor OutlineTextColor(const CQXColor& c) { return CQXColor(0.0f, 0.0f, 0.0f, c.GetAlpha()); }

// Draws one font symbol by its character code, wrapped in a one-character string. Code 0 would
// give an empty string.
void OutlineGlyph(uint8_t glyph, const glm::vec2& at, const CQXColor& c) {
  const char bytes[2] = {static_cast<char>(glyph), '\0'};
  CQXGeometryBatch::GetInstance()->DrawText(CQXString(bytes), at, 1.0f, c, CQXGeometryBatch::EffectDropShadow, 1);
}

}  // namespace

QX_RTTI_REGISTER(CQXOutliningWidget);

CQXOutliningWidget::CQXOutliningWidget()
    : CQXDevWidget(CQXString("View Outlines"), CQXString("Show the bounds of scene nodes.")) {
  SetState(Off);
  SetConfigurable(true);
}

CQXOutliningWidget::~CQXOutliningWidget() = default;

// ---- Switching and configuration ----

void CQXOutliningWidget::FillPalette() {
  // The order is the order of tree depth: the root is gray, its children orange, and depth 7
  // starts again at gray. The call appends, so it is meant to run on an empty palette.
  for (const char* name : {"gray", "orange", "blue", "lime", "red", "cyan", "magenta"}) {
    CQXColor color = CQXColor::FromString(CQXString(name));
    color.SetAlpha(0.75f);
    m_palette.push_back(color);
  }
}

// A toggle: Off becomes On and any other state becomes Off. The signal goes out last, when
// listeners can already read the new state.
void CQXOutliningWidget::OnClicked() {
  SetState(GetState() == Off ? On : Off);
  // DrawNode takes the depth modulo the palette size, so the palette has to be non-empty before
  // the first node is drawn.
  if (m_palette.empty()) FillPalette();
  SettingsChanged.Emit();
}

// The row order is a contract with OnConfigurationItemClicked, which finds the setting by the
// row's index; a new row must be added at the same place in both. Row 0 differs from the others:
// its title names the mode the next click selects and its second text the present one. In mode 1
// it offers thick lines and reports thin lines.
std::vector<CQXDevWidget::ConfigurationItem> CQXOutliningWidget::GetConfigurationItems() {
  static const char* const kTitles[] = {"Draw Size as Thin Lines", "Draw Size as Thick Lines",
                                        "Draw Size as Filled Solids", "Draw Size as Outlined Solid",
                                        "Don't Draw Size Outline"};
  static const char* const kCurrent[] = {"Current: 'No Outline'", "Current: 'Thin Lines'", "Current: 'Thick Lines'",
                                         "Current: 'Filled Solids'", "Current: 'Outlined Filled Solids'"};
  auto state = [](bool on) { return CQXString(on ? "ACTIVE" : "Inactive"); };
  // A mode outside 0 to 4 is shown as 0, so the two text tables are not read past their ends.
  const int32_t mode = m_sizeMode >= 0 && m_sizeMode < 5 ? m_sizeMode : 0;
  return {{CQXString(kTitles[mode]), CQXString(kCurrent[mode])},
          {CQXString("Outline Invisible Items"), state(m_invisibleItems)},
          {CQXString("Consider Views Only"), state(m_viewsOnly)},
          {CQXString("Draw Layout Info"), state(m_layoutInfo)},
          {CQXString("Draw Magnets"), state(m_magnets)},
          {CQXString("Draw Anchor Points"), state(m_anchorPoints)},
          {CQXString("Outline Text Boxes"), state(m_textBoxes)},
          {CQXString("Shade Clipping Regions"), state(m_clipping)},
          {CQXString("Draw Bounding Boxes"), state(m_boundingBoxes)},
          {CQXString("Display Node Names"), state(m_nodeNames)},
          {CQXString("Display Node Sizes"), state(m_nodeSizes)}};
}

// Row 0 steps through the size modes, rows 1 to 10 flip one flag each, and a higher index changes
// no setting.
void CQXOutliningWidget::OnConfigurationItemClicked(uint32_t index) {
  // Changing a setting while Off first goes through NotifyClicked, the same call SetActive uses to
  // change the state.
  if (GetState() == Off) NotifyClicked();
  // Indexed by row, in the order of GetConfigurationItems. Entry 0 is a null placeholder, because
  // row 0 is a mode rather than a flag and is handled before the table is used.
  bool* const flags[] = {nullptr,      &m_invisibleItems, &m_viewsOnly,     &m_layoutInfo, &m_magnets,  &m_anchorPoints,
                         &m_textBoxes, &m_clipping,       &m_boundingBoxes, &m_nodeNames,  &m_nodeSizes};
  if (index == 0) {
    // Wraps round after the last of the five modes: 4 becomes 0.
    m_sizeMode = static_cast<SizeOutlineMode>((m_sizeMode + 1) % 5);
    SettingsChanged.Emit();
  } else if (index <= 10) {
    *flags[index] = !*flags[index];
    // Layout info, magnets and node names are announced, as the size mode is above; these four are
    // the settings that also have a public setter. The other rows change without a signal.
    if (index == 3 || index == 4 || index == 9) SettingsChanged.Emit();
  }
  // Passes the widget to the panel again after the change, since the row texts depend on the
  // settings.
  if (CQXDevPanel* panel = GetPanel()) panel->ConfigureWidget(this);
}

// With none of the tested settings on, the widget goes Off when its configuration closes. The rows
// for invisible items and views only do not count here, because they choose nodes and draw nothing
// themselves.
void CQXOutliningWidget::OnConfigurationClosed() {
  if (m_sizeMode != NoOutline || m_layoutInfo || m_magnets || m_textBoxes || m_clipping || m_boundingBoxes ||
      m_nodeNames || m_nodeSizes) {
    return;
  }
  SetState(Off);
  // Restores two visible settings, so that the next switch-on has something to show instead of an
  // empty overlay.
  m_sizeMode = ThinLines;
  m_layoutInfo = true;
  RefreshItem();
}

// NotifyClicked carries no target state, so the early return is what keeps a repeated call with
// the same value from undoing the first. Switching off also runs the closing step, which restores
// the default settings if nothing was left to draw.
void CQXOutliningWidget::SetActive(bool active) {
  if (IsActive() == active) return;
  NotifyClicked();
  if (!active) OnConfigurationClosed();
}

// Acts only while the sub-panel is open, so a setter called from code does not open it.
void CQXOutliningWidget::RefreshConfiguration() {
  CQXDevPanel* panel = GetPanel();
  if (panel != nullptr && panel->IsSubPanelOpen()) panel->ConfigureWidget(this);
}

// Like the three setters below, stores the value and updates an open sub-panel but does not emit
// SettingsChanged itself, unlike a click on the matching row.
void CQXOutliningWidget::SetSizeOutlineMode(SizeOutlineMode mode) {
  m_sizeMode = mode;
  RefreshConfiguration();
}

void CQXOutliningWidget::SetLayoutInfoEnabled(bool enabled) {
  m_layoutInfo = enabled;
  RefreshConfiguration();
}

void CQXOutliningWidget::SetNodeNamesEnabled(bool enabled) {
  m_nodeNames = enabled;
  RefreshConfiguration();
}

void CQXOutliningWidget::SetMagnetsEnabled(bool enabled) {
  m_magnets = enabled;
  RefreshConfiguration();
}

// ---- Drawing ----

void CQXOutliningWidget::Draw() { DrawScene(GetPanelSceneRoot()); }

// Begin and End run even for a null root or an empty palette, so the batch is left balanced in
// every case.
void CQXOutliningWidget::DrawScene(CQXSceneNode* root) {
  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  batch->Begin();
  // The colours exist from the first switch-on; nothing is drawn before it.
  if (root != nullptr && !m_palette.empty()) DrawNode(root, 0);
  batch->End();
}

// The order of the tests matters: the panel's own nodes and cameras are ruled out first, so no
// setting can make the overlay outline them. SkipSubtree also drops the descendants, while
// SkipNodeOnly still lets DrawNode visit the children.
CQXOutliningWidget::NodeClass CQXOutliningWidget::ClassifyNode(CQXSceneNode* node) const {
  CQXDevPanel* panel = GetPanel();
  if ((panel != nullptr && node == panel->GetWidgetsView()) ||
      std::string(node->GetName().GetCString()).find(kQxDevPanelNameMark) != std::string::npos ||
      node->IsCameraKind()) {
    return SkipSubtree;
  }
  // Returns ahead of the remaining tests, so with this flag on neither visibility, opacity, the
  // views-only flag nor a zero size excludes a node.
  if (m_invisibleItems) return DrawIt;
  // A hidden or fully transparent node takes its whole subtree with it.
  if (!node->IsVisible() || std::fabs(node->GetOpacity()) < FLT_EPSILON) return SkipSubtree;
  // The children are still visited, since a node that is not a view may contain views.
  if (m_viewsOnly && !OutlineIsView(node)) return SkipNodeOnly;
  const glm::vec3& size = node->GetSize();
  // All three extents must be zero: a flat node of 100 by 50 by 0 is still drawn, while a pure
  // grouping node is passed over.
  if (std::fabs(size.x) < FLT_EPSILON && std::fabs(size.y) < FLT_EPSILON && std::fabs(size.z) < FLT_EPSILON) {
    return SkipNodeOnly;
  }
  return DrawIt;
}

// Goes depth first and submits a parent before its children. Depth grows by one per tree level,
// even through nodes that are not drawn themselves, so a node's colour does not depend on which
// ancestors were skipped: depth 8 gives 8 % 7 = 1, orange.
void CQXOutliningWidget::DrawNode(CQXSceneNode* node, uint32_t depth) {
  const NodeClass kind = ClassifyNode(node);
  if (kind == SkipSubtree) return;
  if (kind == DrawIt) {
    NodeFrame f{node, glm::vec3(0.0f), node->GetSize(), m_palette[depth % m_palette.size()]};
    // The origin of the frame is the translation of the mesh matrix, which glm keeps in column 3.
    // Without a mesh the frame starts at the node's local zero.
    if (const std::shared_ptr<CQXMesh>& mesh = node->GetMesh()) {
      const glm::mat4& m = mesh->GetMatrix();
      f.o = glm::vec3(m[3][0], m[3][1], m[3][2]);
    }
    CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
    if (m_layoutInfo) {
      DrawLayoutInfo(f);
      DrawMargins(f);
    }
    switch (m_sizeMode) {
      case ThinLines:
        DrawNodeRect(f.o, f.size, node, 1.0f, f.c, CQXGeometryBatch::LineSolid, false);
        break;
      case ThickLines:
        DrawNodeRect(f.o, f.size, node, 5.0f, f.c, CQXGeometryBatch::LineSolid, false);
        break;
      case FilledSolids:
        DrawNodeRect(f.o, f.size, node, 1.0f, f.c, CQXGeometryBatch::LineSolid, true);
        break;
      case OutlinedFilledSolids:
        // The fill is submitted before the outline, so the outline lies on top.
        DrawNodeRect(f.o, f.size, node, 1.0f, f.c, CQXGeometryBatch::LineSolid, true);
        DrawNodeRect(f.o, f.size, node, 1.0f, f.c, CQXGeometryBatch::LineSolid, false);
        break;
      default:
        break;
    }
    // Submitted after the size drawing, so a filled rectangle does not cover the marks.
    if (m_layoutInfo) DrawLayoutMarks(f);
    // The root has no parent and gets no anchor cross.
    if (m_anchorPoints && node->GetParent() != nullptr && node->GetTransform() != nullptr) {
      const glm::vec2 p = OutlineToScreen(node, node->GetTransform()->GetPivot());
      // The two bars are 11 by 1 pixels and cross in their middle pixel, at p.x - 1 and p.y - 1,
      // which leaves arms of five pixels on each side.
      batch->AddRect(glm::vec4(p.x - 6.0f, p.y - 1.0f, 11.0f, 1.0f), f.c);
      batch->AddRect(glm::vec4(p.x - 1.0f, p.y - 6.0f, 1.0f, 11.0f), f.c);
    }
    if (m_textBoxes && (node->GetKindFlags() & CQXSceneNode::KindText) == CQXSceneNode::KindText) {
      auto* text = dynamic_cast<CQXTextSceneNode*>(node);
      if (text != nullptr && text->HasExplicitTextBox()) {
        int32_t x = 0;
        int32_t y = 0;
        int32_t w = 0;
        int32_t h = 0;
        text->GetTextBox(x, y, w, h);
        DrawNodeRect(glm::vec3(0.0f), glm::vec3(static_cast<float>(w), static_cast<float>(h), 0.1f), node, 1.0f, f.c,
                     CQXGeometryBatch::LineDashDot, false);
      }
    }
    if (m_clipping && node->IsClippingEnabled() && node->GetClipBox().IsValid()) {
      const CQXAABB box = CQXSceneNodeUtility::BoxToScreenSpace(node, node->GetClipBox(), nullptr);
      batch->AddRect(glm::vec4(box.GetMin().x, box.GetMin().y, box.GetWidth(), box.GetHeight()), f.c);
    }
    if (m_boundingBoxes && node->GetWorldBoundingBox().IsValid()) {
      const CQXAABB box = CQXSceneNodeUtility::GetScreenBoundingBox(node);
      batch->DrawRectOutline(glm::vec4(box.GetMin().x, box.GetMin().y, box.GetWidth(), box.GetHeight()), f.c,
                             CQXGeometryBatch::LineDashDot, 1.0f);
    }
    DrawNamesAndSizes(f);
    if (m_magnets) DrawMagnets(f);
  }
  // Reached for SkipNodeOnly as well as for drawn nodes; null children are passed over.
  for (size_t i = 0; i < node->GetChildCount(); ++i) {
    if (CQXSceneNode* child = node->GetChild(static_cast<int32_t>(i))) DrawNode(child, depth + 1);
  }
}

// Projects four corners and then picks the cheap path, one upright rectangle, or the general one,
// four lines or a quad. Origin and size are in the node's local units, the line width in pixels.
void CQXOutliningWidget::DrawNodeRect(const glm::vec3& o, const glm::vec3& size, CQXSceneNode* node, float lineWidth,
                                      const CQXColor& color, int32_t lineStyle, bool filled) {
  // Here a is the origin corner, b the one along x, e the one along y and d the opposite one,
  // which also takes the depth of the size.
  const glm::vec2 a = OutlineToScreen(node, o);
  const glm::vec2 b = OutlineToScreen(node, o + glm::vec3(size.x, 0.0f, 0.0f));
  const glm::vec2 e = OutlineToScreen(node, o + glm::vec3(0.0f, size.y, 0.0f));
  const glm::vec2 d = OutlineToScreen(node, o + glm::vec3(size.x, size.y, size.z));
  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  auto near = [](float p, float q) { return std::fabs(p - q) < 0.5f; };
  // Upright means that both left corners share an x, both right corners an x, both top corners a y
  // and both bottom corners a y, within half a pixel. Then a and d alone describe the rectangle.
  if (near(a.x, e.x) && near(b.x, d.x) && near(a.y, b.y) && near(e.y, d.y)) {
    const glm::vec4 rect(a, d - a);
    if (filled) {
      CQXColor shade = color;
      // Replaces the palette's 0.75, so the content under the fill stays readable.
      shade.SetAlpha(0.25f);
      batch->AddRect(rect, shade);
    } else {
      batch->DrawRectOutline(rect, color, lineStyle, lineWidth);
    }
    return;
  }
  // Turned or seen in perspective: the corners as they lie on screen.
  if (filled) {
    // The corners go round the edge; swapping two neighbours would make the quad cross itself.
    batch->AddQuad(a, e, d, b, color);
    return;
  }
  // The first corner is repeated at the end, so four steps over five points close the outline.
  const glm::vec2 corners[] = {a, b, d, e, a};
  for (int i = 0; i < 4; ++i) {
    batch->DrawLine(corners[i], corners[i + 1], color, lineWidth, 10.0f, lineStyle, CQXGeometryBatch::CapNone,
                    CQXGeometryBatch::CapNone);
  }
}

// The position is the top left corner of both box and text. The box is 9 pixels per character wide
// and 16 high, so "Linear" gets 54 by 16.
void CQXOutliningWidget::DrawTextBox(const CQXString& text, const glm::vec2& position, const CQXColor& textColor,
                                     const CQXColor& boxColor) {
  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  const float length = static_cast<float>(text.GetLength());
  batch->AddRect(glm::vec4(position.x, position.y, kOutlineGlyphWidth * length, kOutlineGlyphHeight), boxColor);
  batch->DrawText(text, position, 1.0f, textColor);
}

// Labels a view with the short name of its layout type, then shows the padding as a dashed inner
// rectangle with up to four arrows pointing inwards.
void CQXOutliningWidget::DrawLayoutInfo(const NodeFrame& f) {
  CQXLayout* layout = OutlineLayoutOf(f.node);
  if (layout == nullptr) return;
  const CQXRuntimeTypeInfo* type = layout->GetRuntimeTypeInfo();
  std::string name = type != nullptr ? type->GetName().GetCString() : "";
  // Prefix first, then suffix: "CQXLinearLayout" becomes "LinearLayout" and then "Linear". The
  // size test below keeps size() - 6 from wrapping round for short names.
  if (name.rfind("CQX", 0) == 0) name.erase(0, 3);
  if (name.size() >= 6 && name.compare(name.size() - 6, 6, "Layout") == 0) name.resize(name.size() - 6);
  DrawTextBox(CQXString(name.c_str()), OutlineToScreen(f.node, f.o) + glm::vec2(12.0f, 0.0f), OutlineTextColor(f.c),
              f.c);
  const CQXLayout::Edges& p = layout->GetPadding();
  // Without padding the inner rectangle would merely repeat the node's own bounds.
  if (OutlineAllZero(p)) return;
  // The origin moves by the near edges and the size shrinks by both: a width of 200 with left 10
  // and right 20 gives a rectangle from 10 that is 170 wide.
  DrawNodeRect(f.o + glm::vec3(p.left, p.top, p.front),
               f.size - glm::vec3(p.left + p.right, p.top + p.bottom, p.front + p.back), f.node, 1.0f, f.c,
               CQXGeometryBatch::LineDash, false);
  // Padding is already in the view's own units, so the drawn length and the labelled value are the
  // same number.
  DrawDimension(f, p.top, p.top, glm::vec2(0.5f, 0.0f), glm::vec2(0.0f, 1.0f));
  DrawDimension(f, p.bottom, p.bottom, glm::vec2(0.5f, 1.0f), glm::vec2(0.0f, -1.0f));
  DrawDimension(f, p.left, p.left, glm::vec2(0.0f, 0.5f), glm::vec2(1.0f, 0.0f));
  DrawDimension(f, p.right, p.right, glm::vec2(1.0f, 0.5f), glm::vec2(-1.0f, 0.0f));
}

// Margins count only for a node that has a layout configuration and whose parent has a layout. The
// dotted rectangle is the node's bounds grown by its margins.
void CQXOutliningWidget::DrawMargins(const NodeFrame& f) {
  const auto* config = dynamic_cast<const CQXLayoutConfig*>(f.node->GetLayoutConfig());
  if (config == nullptr || OutlineLayoutOf(f.node->GetParent()) == nullptr) return;
  const CQXLayout::Edges& m = config->GetMargins();
  if (OutlineAllZero(m)) return;
  // The projection applies the node's own scale, so margins are divided by it first. A margin of
  // 10 on a node scaled by 2 becomes 5 local units, which cover 10 again after scaling.
  const glm::vec3 s = OutlineScale(f.node);
  DrawNodeRect(f.o - glm::vec3(m.left / s.x, m.top / s.y, m.front / s.z),
               glm::vec3(f.size.x + (m.left + m.right) / s.x, f.size.y + (m.top + m.bottom) / s.y,
                         f.size.z + (m.front + m.back) / s.z),
               f.node, 1.0f, f.c, CQXGeometryBatch::LineDot, false);
  // The arrow uses the divided length, but its label shows the margin as it was set. The
  // directions point outwards, opposite to those of the padding.
  DrawDimension(f, m.top / s.y, m.top, glm::vec2(0.5f, 0.0f), glm::vec2(0.0f, -1.0f));
  DrawDimension(f, m.bottom / s.y, m.bottom, glm::vec2(0.5f, 1.0f), glm::vec2(0.0f, 1.0f));
  DrawDimension(f, m.left / s.x, m.left, glm::vec2(0.0f, 0.5f), glm::vec2(-1.0f, 0.0f));
  DrawDimension(f, m.right / s.x, m.right, glm::vec2(1.0f, 0.5f), glm::vec2(1.0f, 0.0f));
}

// The fractions pick the starting point on the node's rectangle, (0.5, 0) being the middle of the
// top edge, and the direction is a unit vector in local space. Length is what gets drawn and value
// what gets written.
void CQXOutliningWidget::DrawDimension(const NodeFrame& f, float length, float value, const glm::vec2& fractions,
                                       const glm::vec2& direction) {
  if (std::fabs(length) < FLT_EPSILON) return;
  const glm::vec3 start(f.o.x + fractions.x * f.size.x, f.o.y + fractions.y * f.size.y, f.o.z);
  const glm::vec3 end = start + length * glm::vec3(direction, 0.0f);
  const glm::vec2 a = OutlineToScreen(f.node, start);
  const glm::vec2 b = OutlineToScreen(f.node, end);
  const float distance = glm::length(b - a);
  // Also keeps the distance well above zero for the division further down.
  if (distance < kOutlineShortestArrow) return;
  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  batch->DrawLine(a, b, f.c, 1.0f, 7.0f, CQXGeometryBatch::LineSolid, CQXGeometryBatch::CapOpenArrow,
                  CQXGeometryBatch::CapOpenArrow);
  const CQXString label = CQXInspectorWidget::Trimmed(value, 1);
  const float n = static_cast<float>(label.GetLength());
  const glm::vec2 m = (a + b) * 0.5f;
  // The arrow's direction turned by a quarter and cut to 14 pixels. The sign choice on the next
  // line puts the label below a horizontal arrow and to the right of a vertical one, whichever way
  // the arrow runs.
  const glm::vec2 p = glm::vec2(-(b.y - a.y), b.x - a.x) * (14.0f / distance);
  const glm::vec2 q = p.x >= 0.0f && p.y >= 0.0f ? m + p : m - p;
  // The label's width less 8 pixels at each end; the tests below check points this far inside the
  // ends.
  const float r = 9.0f * n - 16.0f;
  auto clear = [&](float x) { return glm::length(glm::vec2(x, q.y) - m) > 14.0f; };
  float k = 1.0f;
  // Tries the label centred on q, then running right from it, then left, and takes the first
  // position whose two test points lie more than 14 pixels from the arrow's middle; if none does,
  // it stays centred. With four characters r is 20: under a horizontal arrow the points are (-10,
  // 14) and (10, 14) from the middle, about 17 away, so k is 1. Beside a vertical arrow the left
  // point is only 4 away, so k becomes 0 and the text starts 6 pixels right of the middle.
  if (clear(q.x - r / 2.0f) && clear(q.x + r / 2.0f)) {
    k = 1.0f;
  } else if (clear(q.x + r / 2.0f) && clear(q.x + r)) {
    k = 0.0f;
  } else if (clear(q.x - r) && clear(q.x - r / 2.0f)) {
    k = 2.0f;
  }
  batch->DrawText(label, glm::vec2(q.x - 8.0f - k * r / 2.0f, q.y - 8.0f), 1.0f, f.c);
}

// Draws where gravity places the node in its margin box, and in the node's centre how its width
// and height are determined. Needs a parent with a layout.
void CQXOutliningWidget::DrawLayoutMarks(const NodeFrame& f) {
  CQXLayout* parentLayout = OutlineLayoutOf(f.node->GetParent());
  if (parentLayout == nullptr) return;
  const auto* ownConfig = dynamic_cast<const CQXLayoutConfig*>(f.node->GetLayoutConfig());
  // Stands in for a node without a configuration, which thus gets marks from the default values.
  static const CQXLayoutConfig kDefaultConfig;
  const CQXLayoutConfig& config = ownConfig != nullptr ? *ownConfig : kDefaultConfig;
  glm::vec2 g(config.GetItemGravity());
  for (int i = 0; i < 2; ++i) {
    // A negative component means that the node sets no gravity on that axis, and the parent
    // layout's value is used, each axis on its own.
    if (g[i] < 0.0f) g[i] = parentLayout->GetGravity()[i];
  }
  // Still unset on either axis: there is no place for the gravity mark, and the sizing marks are
  // left out too.
  if (g.x < 0.0f || g.y < 0.0f) return;

  const CQXLayout::Edges margins = ownConfig != nullptr ? ownConfig->GetMargins() : CQXLayout::Edges();
  const glm::vec3 s = OutlineScale(f.node);
  // Gravity is a fraction of the box including margins. With width 100, margins of 10 left and 30
  // right, scale 1 and gravity 0.5, x is -10 + 0.5 * 140 = 60.
  const glm::vec3 mark(f.o.x - margins.left / s.x + g.x * (f.size.x + (margins.left + margins.right) / s.x),
                       f.o.y - margins.top / s.y + g.y * (f.size.y + (margins.top + margins.bottom) / s.y),
                       f.o.z - margins.front / s.z);
  const glm::vec2 at = OutlineToScreen(f.node, mark);
  // Shifts the glyph by the same fraction of its own size, so at 0 it starts at the point, at 1 it
  // ends there, and it stays inside the box at both ends.
  OutlineGlyph(8, glm::vec2(at.x - kOutlineGlyphWidth * g.x, at.y - kOutlineGlyphHeight * g.y), f.c);

  const glm::vec2 m = OutlineToScreen(f.node, f.o + f.size * 0.5f);
  const bool widthMark = config.IsFillParent(0) || config.IsFitContent(0);
  const bool heightMark = config.IsFillParent(1) || config.IsFitContent(1);
  if (widthMark) {
    // Triangles pointing outwards for fill-parent, inwards for fit-content.
    const uint8_t first = config.IsFillParent(0) ? 17 : 16;
    const uint8_t second = config.IsFillParent(0) ? 16 : 17;
    // Alone, the two 9-pixel glyphs meet at the centre. With height marks present they move out by
    // 4.5 pixels each, leaving a free column of 9 for those.
    const float left = heightMark ? -13.5f : -9.0f;
    const float right = heightMark ? 4.5f : 0.0f;
    OutlineGlyph(first, glm::vec2(m.x + left, m.y - 8.0f), f.c);
    OutlineGlyph(second, glm::vec2(m.x + right, m.y - 8.0f), f.c);
  }
  if (heightMark) {
    // As with the width, fill-parent takes precedence if both settings hold. The two 16-pixel
    // glyphs are stacked so that they meet at the centre.
    const uint8_t upper = config.IsFillParent(1) ? 30 : 31;
    const uint8_t lower = config.IsFillParent(1) ? 31 : 30;
    OutlineGlyph(upper, glm::vec2(m.x - 4.5f, m.y - 16.0f), f.c);
    OutlineGlyph(lower, glm::vec2(m.x - 4.5f, m.y), f.c);
  }
}

// Centres one or two lines of text on the node. With both switched on, the name takes the 16
// pixels above the centre and the size the 16 below; a single line straddles the centre, 8 pixels
// each way.
void CQXOutliningWidget::DrawNamesAndSizes(const NodeFrame& f) {
  // With names alone, an unnamed node draws nothing.
  const bool names = m_nodeNames && (!f.node->GetName().IsEmpty() || m_nodeSizes);
  const bool sizes = m_nodeSizes;
  if (!names && !sizes) return;
  const glm::vec2 m = OutlineToScreen(f.node, f.o + f.size * 0.5f);
  const float n = m_nodeNames && m_nodeSizes ? 2.0f : 1.0f;
  const CQXColor text = OutlineTextColor(f.c);
  if (m_nodeNames) {
    const CQXString& name = f.node->GetName();
    const float len = static_cast<float>(name.GetLength());
    DrawTextBox(name, glm::vec2(m.x - kOutlineGlyphWidth * len / 2.0f, m.y - kOutlineGlyphHeight * n / 2.0f), text,
                f.c);
  }
  if (sizes) {
    CQXString label = CQXInspectorWidget::Trimmed(f.size.x, 1);
    label.Append("x").Append(CQXInspectorWidget::Trimmed(f.size.y, 1));
    const float len = static_cast<float>(label.GetLength());
    DrawTextBox(label, glm::vec2(m.x - kOutlineGlyphWidth * len / 2.0f, m.y - (8.0f * n - 16.0f * (n - 1.0f))), text,
                f.c);
  }
}

// Offsets are measured from the view's local edges, and end offsets run inwards: width 300 with an
// end offset of 20 puts the line at 280.
void CQXOutliningWidget::DrawMagnets(const NodeFrame& f) {
  const CQXRuntimeTypeInfo* type = f.node->GetRuntimeTypeInfo();
  // This type test is what makes the static_cast below valid.
  if (type == nullptr || !type->IsA(&CQXScrollingView::GetClassTypeInfo())) return;
  auto* view = static_cast<CQXScrollingView*>(f.node);
  using Magnets = CQXScrollingView::Magnets;
  const Magnets horizontal = view->GetHorizontalMagnet();
  const float width = f.size.x;
  switch (horizontal.kind) {
    // Two lines, each with a single arrow pointing towards the other.
    case Magnets::BeginAndEnd:
      DrawHorizontalMagnet(f, horizontal.beginOffset, 15.0f, true);
      DrawHorizontalMagnet(f, width - horizontal.endOffset, -15.0f, true);
      break;
    // One line with an arrow to each side: the second call passes false for the line, so just the
    // opposite arrow is added and the dashes are not drawn twice.
    case Magnets::Center:
      DrawHorizontalMagnet(f, width / 2.0f + horizontal.centerOffset, 15.0f, true);
      DrawHorizontalMagnet(f, width / 2.0f + horizontal.centerOffset, -15.0f, false);
      break;
    case Magnets::Begin:
      DrawHorizontalMagnet(f, horizontal.beginOffset, 15.0f, true);
      DrawHorizontalMagnet(f, horizontal.beginOffset, -15.0f, false);
      break;
    case Magnets::End:
      DrawHorizontalMagnet(f, width - horizontal.endOffset, 15.0f, true);
      DrawHorizontalMagnet(f, width - horizontal.endOffset, -15.0f, false);
      break;
    default:
      break;
  }
  // The same scheme on the other axis, with height in place of width.
  const Magnets vertical = view->GetVerticalMagnet();
  const float height = f.size.y;
  switch (vertical.kind) {
    case Magnets::BeginAndEnd:
      DrawVerticalMagnet(f, vertical.beginOffset, 15.0f, true);
      DrawVerticalMagnet(f, height - vertical.endOffset, -15.0f, true);
      break;
    case Magnets::Center:
      DrawVerticalMagnet(f, height / 2.0f + vertical.centerOffset, 15.0f, true);
      DrawVerticalMagnet(f, height / 2.0f + vertical.centerOffset, -15.0f, false);
      break;
    case Magnets::Begin:
      DrawVerticalMagnet(f, vertical.beginOffset, 15.0f, true);
      DrawVerticalMagnet(f, vertical.beginOffset, -15.0f, false);
      break;
    case Magnets::End:
      DrawVerticalMagnet(f, height - vertical.endOffset, 15.0f, true);
      DrawVerticalMagnet(f, height - vertical.endOffset, -15.0f, false);
      break;
    default:
      break;
  }
}

// A horizontal magnet holds an x position, so its line runs down the full height of the view.
void CQXOutliningWidget::DrawHorizontalMagnet(const NodeFrame& f, float x, float arrow, bool line) {
  DrawMagnetMark(f, glm::vec3(x, 0.0f, 0.0f), glm::vec3(x, f.size.y, 0.0f), arrow, line, true);
}

void CQXOutliningWidget::DrawVerticalMagnet(const NodeFrame& f, float y, float arrow, bool line) {
  DrawMagnetMark(f, glm::vec3(0.0f, y, 0.0f), glm::vec3(f.size.x, y, 0.0f), arrow, line, false);
}

// Takes the arrow's direction from the projected line, so it stays at right angles when the view
// is turned. The arrow's length is in screen pixels and does not change with the view's scale.
void CQXOutliningWidget::DrawMagnetMark(const NodeFrame& f, const glm::vec3& from, const glm::vec3& to, float arrow,
                                        bool line, bool clockwise) {
  const glm::vec2 a = OutlineToScreen(f.node, from);
  const glm::vec2 b = OutlineToScreen(f.node, to);
  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  if (line) {
    batch->DrawLine(a, b, f.c, 3.0f, 10.0f, CQXGeometryBatch::LineDash, CQXGeometryBatch::CapNone,
                    CQXGeometryBatch::CapNone);
  }
  const float length = glm::length(b - a);
  // A view without extent along the line projects to a single point, and normalising it would
  // divide by zero.
  if (length <= 0.0f) return;
  const glm::vec2 d = (b - a) / length;
  // A positive arrow points right of a vertical line and down from a horizontal one.
  glm::vec2 perpendicular = clockwise ? glm::vec2(d.y, -d.x) : glm::vec2(-d.y, d.x);
  // The sign of the arrow chooses just the side; its magnitude is the length. For a line running
  // down, d is (0, 1) and the perpendicular (1, 0), so 15 points right and -15 left.
  if (arrow < 0.0f) perpendicular = -perpendicular;
  const glm::vec2 middle = (a + b) * 0.5f;
  batch->DrawLine(middle, middle + perpendicular * std::fabs(arrow), f.c, 1.0f, 10.0f, CQXGeometryBatch::LineSolid,
                  CQXGeometryBatch::CapNone, CQXGeometryBatch::CapNotchedArrow);
}
