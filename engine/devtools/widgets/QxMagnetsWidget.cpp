/*
 * Draws the magnet settings of the scrolling views in a scene over the picture: dashed lines where
 * a view's magnets lie, thin solid lines on its visible items, a frame and a text label. Draw
 * hands the panel's scene root to DrawScene, which opens the batch, walks the tree drawing lines
 * and frames view by view, adds the labels in a second pass and closes the batch. Positions are
 * computed in a node's local box and then projected, so the lines follow a turned or scaled view.
 * The two axis switches affect the lines only; frames and labels appear regardless.
 */
#include "devtools/widgets/QxMagnetsWidget.h"

#include <algorithm>
#include <cmath>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "devtools/QxDevPanel.h"
#include "overlay/QxGeometryBatch.h"
#include "renderer/QxMesh.h"
#include "scene/node/QxSceneNode.h"
#include "scene/node/QxSceneNodeIterator.h"
#include "scene/utility/QxSceneNodeUtility.h"

namespace {

// The colour getters build their value on the first call, so they do not depend on the named
// colours being ready while global objects are still being constructed. Magnet lines, item markers
// and label numbers share these getters, which is what lets a number in the label be matched to
// its line on screen.
const CQXColor& BeginColor() {
  static const CQXColor color = CQXColor::Named()[CQXColor::Magenta];
  return color;
}
const CQXColor& EndColor() {
  static const CQXColor color = CQXColor::Named()[CQXColor::Blue];
  return color;
}
const CQXColor& FrameColor() {
  static const CQXColor color = CQXColor::Named()[CQXColor::Orange];
  return color;
}
const CQXColor& CenterColor() {
  static const CQXColor color = CQXColor::FromString(CQXString("lawngreen"));
  return color;
}
const CQXColor& WordColor() {
  static const CQXColor color = CQXColor::Named()[CQXColor::White];
  return color;
}
const CQXColor& LabelBackground() {
  static const CQXColor color(0.0f, 0.0f, 0.0f, 0.75f);
  return color;
}

constexpr float kOutlineThickness = 2.0f;
constexpr float kMagnetThickness = 3.0f;
constexpr float kCapSize = 10.0f;
constexpr float kLabelHeight = 16.0f;
// How far two projected corners may differ and still count as level, so that small rounding
// differences do not turn an upright frame into four separate lines.
constexpr float kCornerTolerance = 0.5f;
// Width counted for each visible character, which takes the font to be fixed-width. Both the
// label's background and the choice between long and short text rest on it.
constexpr uint32_t kGlyphWidth = 9;

// Fixed notation with neither trailing zeros nor a bare trailing point, so 50 reads "50".
CQXString FormatOffset(float value, int decimals) {
  std::string text = CQXString::FromFloatWithPrecision(decimals, false, false, value).GetCString();
  // Zeros are cut only when there is a point; otherwise 100 printed without decimals would shrink
  // to 1. With six decimals, 12.500000 becomes 12.5.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return CQXString(text.c_str());
}

// The node's local box: origin from its mesh's placement (or the local origin) and its size.
void LocalBox(CQXSceneNode* node, glm::vec3* origin, glm::vec3* size) {
  *origin = glm::vec3(0.0f);
  if (const std::shared_ptr<CQXMesh>& mesh = node->GetMesh()) {
    // Column 3 holds the translation, so only the mesh's offset counts here and any rotation or
    // scale in its matrix is ignored.
    const glm::mat4& m = mesh->GetMatrix();
    *origin = glm::vec3(m[3][0], m[3][1], m[3][2]);
  }
  *size = node->GetSize();
}

// Depth is dropped; the callers work with the projected x and y alone.
glm::vec2 ToScreen(CQXSceneNode* node, const glm::vec3& local) {
  const glm::vec3 screen = CQXSceneNodeUtility::LocalToScreenSpace(node, local, false);
  return glm::vec2(screen.x, screen.y);
}

// Draws one line across the node's box at a fraction of its extent along the axis. The fraction is
// not clamped, so a value below 0 or above 1 puts the line outside the box. The result is false
// only for a null node, in which case nothing is drawn.
bool DrawFractionLine(int32_t axis, CQXSceneNode* node, const CQXColor& color, float fraction, float thickness,
                      int32_t lineStyle) {
  if (node == nullptr) return false;
  glm::vec3 o;
  glm::vec3 s;
  LocalBox(node, &o, &s);
  glm::vec3 from;
  glm::vec3 to;
  // A horizontal magnet is a position along x, so its line spans the box in y: with an origin x of
  // 10, a width of 200 and a fraction of 0.25, both ends lie at x = 60. The other axis swaps the
  // roles.
  if (axis == CQXScrollingView::Horizontal) {
    from = glm::vec3(o.x + fraction * s.x, o.y, o.z);
    to = glm::vec3(o.x + fraction * s.x, o.y + s.y, o.z);
  } else {
    from = glm::vec3(o.x, o.y + fraction * s.y, o.z);
    to = glm::vec3(o.x + s.x, o.y + fraction * s.y, o.z);
  }
  CQXGeometryBatch::GetInstance()->DrawLine(ToScreen(node, from), ToScreen(node, to), color, thickness, kCapSize,
                                            lineStyle, CQXGeometryBatch::CapNone, CQXGeometryBatch::CapNone);
  return true;
}

}  // namespace

QX_RTTI_REGISTER(CQXMagnetsWidget);

// ---- Coloured labels ----

CQXMagnetsWidget::ColoredText& CQXMagnetsWidget::ColoredText::AppendColor(const CQXColor& color) {
  // Reduces a channel to a single digit of the colour code. 0.5 gives byte 128, and 128 * 9 / 255
  // is 4 in integer arithmetic; 1.0 gives 256, clamped to 255, and so 9. Without the clamp a
  // channel of 2.0 would run past '9' into other characters.
  auto digit = [](float channel) {
    const int byte = std::clamp(static_cast<int>(channel * 256.0f), 0, 255);
    return static_cast<char>('0' + byte * 9 / 255);
  };
  const char code[] = {'^', digit(color.GetRed()), digit(color.GetGreen()), digit(color.GetBlue()), '\0'};
  text.Append(code);
  // The caret and three digits, counted so that GetVisibleWidth can leave them out.
  codeCount += 4;
  return *this;
}

// Counts all of plain as visible, so colour codes have to go through AppendColor; one placed in
// plain would widen the measured text by 36.
CQXMagnetsWidget::ColoredText& CQXMagnetsWidget::ColoredText::Append(const CQXString& plain) {
  text.Append(plain);
  return *this;
}

CQXMagnetsWidget::ColoredText& CQXMagnetsWidget::ColoredText::Append(const ColoredText& other) {
  text.Append(other.text);
  // The joined text brings its codes along, so their count has to come too, or the nested labels
  // built in DrawLabel would measure too wide.
  codeCount += other.codeCount;
  return *this;
}

uint32_t CQXMagnetsWidget::ColoredText::GetVisibleWidth() const {
  const uint32_t length = text.GetLength();
  // The comparison keeps the unsigned subtraction from wrapping round to a huge width. A text of
  // 48 characters with four codes has 32 visible ones and measures 288.
  return (length > codeCount ? length - codeCount : 0) * kGlyphWidth;
}

// Builds the spelled-out form with up to six decimals. Each piece sets its own colour because a
// code holds until the next one: offsets 20 and 30 give "Edge [20, 30]" with each number in the
// colour of its line. Only the offsets that belong to the kind are read.
CQXMagnetsWidget::ColoredText CQXMagnetsWidget::FormatMagnetLong(const MagnetSetting& setting) {
  ColoredText out;
  auto value = [](float v) { return FormatOffset(v, 6); };
  switch (setting.kind) {
    case MagnetSetting::BeginAndEnd:
      out.AppendColor(WordColor()).Append(CQXString("Edge ["));
      out.AppendColor(BeginColor()).Append(value(setting.beginOffset));
      out.AppendColor(WordColor()).Append(CQXString(", "));
      out.AppendColor(EndColor()).Append(value(setting.endOffset));
      out.AppendColor(WordColor()).Append(CQXString("]"));
      break;
    case MagnetSetting::Center:
      out.AppendColor(WordColor()).Append(CQXString("Center ["));
      out.AppendColor(CenterColor()).Append(value(setting.centerOffset));
      out.AppendColor(WordColor()).Append(CQXString("]"));
      break;
    case MagnetSetting::Begin:
      out.AppendColor(WordColor()).Append(CQXString("Begin ["));
      out.AppendColor(BeginColor()).Append(value(setting.beginOffset));
      out.AppendColor(WordColor()).Append(CQXString("]"));
      break;
    case MagnetSetting::End:
      out.AppendColor(WordColor()).Append(CQXString("End ["));
      out.AppendColor(EndColor()).Append(value(setting.endOffset));
      out.AppendColor(WordColor()).Append(CQXString("]"));
      break;
    default:
      out.AppendColor(WordColor()).Append(CQXString("None"));
      break;
  }
  return out;
}

// Builds the compact form for narrow views, without decimals or kind words: offsets 20 and 30 give
// "[20,30]". For a single magnet the number's colour is the only sign of whether it is begin,
// center or end.
CQXMagnetsWidget::ColoredText CQXMagnetsWidget::FormatMagnetShort(const MagnetSetting& setting) {
  ColoredText out;
  auto value = [](float v) { return FormatOffset(v, 0); };
  switch (setting.kind) {
    case MagnetSetting::BeginAndEnd:
      out.AppendColor(WordColor()).Append(CQXString("["));
      out.AppendColor(BeginColor()).Append(value(setting.beginOffset));
      out.AppendColor(WordColor()).Append(CQXString(","));
      out.AppendColor(EndColor()).Append(value(setting.endOffset));
      out.AppendColor(WordColor()).Append(CQXString("]"));
      // Leaves the frame colour in force for whatever follows. The None branch ends in the word
      // colour, so a caller that appends more sets the colour itself, as DrawLabel does.
      out.AppendColor(FrameColor());
      break;
    case MagnetSetting::Center:
      out.AppendColor(CenterColor()).Append(value(setting.centerOffset)).AppendColor(FrameColor());
      break;
    case MagnetSetting::Begin:
      out.AppendColor(BeginColor()).Append(value(setting.beginOffset)).AppendColor(FrameColor());
      break;
    case MagnetSetting::End:
      out.AppendColor(EndColor()).Append(value(setting.endOffset)).AppendColor(FrameColor());
      break;
    default:
      out.AppendColor(WordColor()).Append(CQXString("None"));
      break;
  }
  return out;
}

// ---- Widget ----

CQXMagnetsWidget::CQXMagnetsWidget()
    : CQXDevWidget(CQXString("Magnets Debugger"), CQXString("Shows information about list magnets.")) {
  SetState(Off);
  SetConfigurable(true);
}

CQXMagnetsWidget::~CQXMagnetsWidget() = default;

// Any state other than Off goes back to Off.
void CQXMagnetsWidget::OnClicked() { SetState(GetState() == Off ? On : Off); }

// The order of the rows fixes the indices that OnConfigurationItemClicked tests. The texts are
// built from the flags at the time of the call, so a list fetched earlier keeps its old words.
std::vector<CQXDevWidget::ConfigurationItem> CQXMagnetsWidget::GetConfigurationItems() {
  auto value = [](bool on) { return CQXString(on ? "ACTIVE" : "Inactive"); };
  return {{CQXString("Draw Horizontal Magnets"), value(m_drawHorizontal)},
          {CQXString("Draw Vertical Magnets"), value(m_drawVertical)}};
}

void CQXMagnetsWidget::OnConfigurationItemClicked(uint32_t index) {
  // While Off, a click on a row also counts as a click on the widget itself, and this is passed on
  // before the flag changes.
  if (GetState() == Off) NotifyClicked();
  if (index == 0) {
    m_drawHorizontal = !m_drawHorizontal;
  } else if (index == 1) {
    m_drawVertical = !m_drawVertical;
  }
  // Has to follow the flag change, so that rows fetched from here on carry the new text. Without a
  // panel this step is skipped. An index above 1 changes no flag but still gets here.
  if (CQXDevPanel* panel = GetPanel()) panel->ConfigureWidget(this);
}

void CQXMagnetsWidget::Draw() { DrawScene(GetPanelSceneRoot()); }

// A null root still opens and closes the batch, with nothing drawn in between. DrawAxis,
// DrawOutline and DrawLabel fetch the batch themselves but neither open nor close it, so their
// calls have to stay between Begin and End.
void CQXMagnetsWidget::DrawScene(CQXSceneNode* root) {
  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  batch->Begin();
  // Kept for the label pass, which saves a second walk. These are plain pointers, so no node may
  // be destroyed before that pass ends.
  std::vector<CQXScrollingView*> views;
  if (root != nullptr) {
    const CQXRuntimeTypeInfo* scrolling = &CQXScrollingView::GetClassTypeInfo();
    for (CQXSceneNodeIterator it = CQXSceneNodeIterator::Begin(root, CQXSceneNodeIterator::DepthFirst);
         it.GetNode() != nullptr; it.Next()) {
      CQXSceneNode* node = it.GetNode();
      const CQXRuntimeTypeInfo* type = node->GetRuntimeTypeInfo();
      // Has to come before the cast, since static_cast makes no check of its own at run time.
      if (type == nullptr || !type->IsA(scrolling)) continue;
      auto* view = static_cast<CQXScrollingView*>(node);
      views.push_back(view);
      if (m_drawHorizontal) DrawAxis(view, CQXScrollingView::Horizontal);
      if (m_drawVertical) DrawAxis(view, CQXScrollingView::Vertical);
      DrawOutline(view);
    }
  }
  // Labels after every outline and line, so that no view's lines cross another view's label.
  for (CQXScrollingView* view : views) DrawLabel(view);
  batch->End();
}

// Draws the view's magnets along one axis and then marks the matching place on each visible child,
// so that the gap between an item and its magnet can be seen.
void CQXMagnetsWidget::DrawAxis(CQXScrollingView* view, int32_t axis) {
  const MagnetSetting setting =
      axis == CQXScrollingView::Horizontal ? view->GetHorizontalMagnet() : view->GetVerticalMagnet();
  // Taken in the node's own units; dividing an offset by it gives a fraction that does not depend
  // on the scale on screen.
  const float extent = axis == CQXScrollingView::Horizontal ? view->GetSize().x : view->GetSize().y;
  const int32_t dash = CQXGeometryBatch::LineDash;
  // Begin offsets count from the near edge, end offsets inward from the far edge, and center
  // offsets from the middle. With an extent of 400 and an offset of 20, the fractions are 0.05,
  // 0.95 and 0.55.
  switch (setting.kind) {
    case MagnetSetting::BeginAndEnd:
      DrawMagnetLine(axis, view, BeginColor(), setting.beginOffset / extent, kMagnetThickness, dash);
      DrawMagnetLine(axis, view, EndColor(), 1.0f - setting.endOffset / extent, kMagnetThickness, dash);
      break;
    case MagnetSetting::Center:
      DrawMagnetLine(axis, view, CenterColor(), setting.centerOffset / extent + 0.5f, kMagnetThickness, dash);
      break;
    case MagnetSetting::Begin:
      DrawMagnetLine(axis, view, BeginColor(), setting.beginOffset / extent, kMagnetThickness, dash);
      break;
    case MagnetSetting::End:
      DrawMagnetLine(axis, view, EndColor(), 1.0f - setting.endOffset / extent, kMagnetThickness, dash);
      break;
    default:
      break;
  }
  const std::vector<CQXSceneNode*> items = view->GetVisibleChildren();
  // Item markers ignore the offsets, which belong to the view: begin marks an item's near edge,
  // end its far edge and center its middle.
  for (CQXSceneNode* item : items) {
    switch (setting.kind) {
      case MagnetSetting::BeginAndEnd:
        DrawItemMarker(axis, item, BeginColor(), 0.0f);
        DrawItemMarker(axis, item, EndColor(), 1.0f);
        break;
      case MagnetSetting::Center:
        DrawItemMarker(axis, item, CenterColor(), 0.5f);
        break;
      case MagnetSetting::Begin:
        DrawItemMarker(axis, item, BeginColor(), 0.0f);
        break;
      case MagnetSetting::End:
        DrawItemMarker(axis, item, EndColor(), 1.0f);
        break;
      default:
        break;
    }
  }
}

void CQXMagnetsWidget::DrawOutline(CQXSceneNode* view) {
  glm::vec3 o;
  glm::vec3 s;
  LocalBox(view, &o, &s);
  const glm::vec2 a = ToScreen(view, o);
  const glm::vec2 b = ToScreen(view, o + glm::vec3(s.x, 0.0f, 0.0f));
  const glm::vec2 e = ToScreen(view, o + glm::vec3(0.0f, s.y, 0.0f));
  const glm::vec2 d = ToScreen(view, o + s);
  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  auto near = [](float p, float q) { return std::fabs(p - q) <= kCornerTolerance; };
  // The left and right edges must each keep one x, and the top and bottom edges one y. All four
  // tests are needed because a tilt can leave some edges level while others lean. A quarter turn
  // fails too, as a and e then differ in x, and is drawn edge by edge.
  if (near(a.x, e.x) && near(b.x, d.x) && near(a.y, b.y) && near(e.y, d.y)) {
    batch->DrawRectOutline(glm::vec4(a, d - a), FrameColor(), CQXGeometryBatch::LineSolid, kOutlineThickness);
    return;
  }
  // Turned or tilted: the four edges as they lie on screen.
  const glm::vec2 corners[] = {a, b, d, e, a};
  // The corners run round the box and end on the first, so four steps close it. Swapping d and e
  // in the list would draw the two diagonals in place of two sides.
  for (int i = 0; i < 4; ++i) {
    batch->DrawLine(corners[i], corners[i + 1], FrameColor(), kOutlineThickness, kCapSize, CQXGeometryBatch::LineSolid,
                    CQXGeometryBatch::CapNone, CQXGeometryBatch::CapNone);
  }
}

// Composes both forms of the text, picks one by the view's width on screen and draws it from the
// projected origin of the view's box.
void CQXMagnetsWidget::DrawLabel(CQXScrollingView* view) {
  const MagnetSetting horizontal = view->GetHorizontalMagnet();
  const MagnetSetting vertical = view->GetVerticalMagnet();
  ColoredText longLabel;
  longLabel.AppendColor(FrameColor()).Append(CQXString("Horizontal: ")).Append(FormatMagnetLong(horizontal));
  longLabel.AppendColor(FrameColor()).Append(CQXString(", Vertical: ")).Append(FormatMagnetLong(vertical));
  ColoredText shortLabel;
  shortLabel.AppendColor(FrameColor()).Append(CQXString("{")).Append(FormatMagnetShort(horizontal));
  shortLabel.AppendColor(FrameColor()).Append(CQXString(", ")).Append(FormatMagnetShort(vertical));
  shortLabel.AppendColor(FrameColor()).Append(CQXString("}"));

  glm::vec3 o;
  glm::vec3 s;
  LocalBox(view, &o, &s);
  const glm::vec2 p = ToScreen(view, o);
  // Measured after projection, because the text keeps its size on screen while the view's own size
  // is in local units.
  const float boxWidth = ToScreen(view, o + s).x - p.x;
  if (longLabel.GetVisibleWidth() == 0) return;
  // An exact fit still takes the long form. With both magnets None the long text has 32 visible
  // characters and measures 288, so a view 300 wide shows it, while one 200 wide shows "{None,
  // None}", which measures 108. The short form serves every smaller width.
  const ColoredText& label = static_cast<float>(longLabel.GetVisibleWidth()) <= boxWidth ? longLabel : shortLabel;
  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  // Added before the text so that it lies behind it, and sized by the visible characters of the
  // chosen form.
  batch->AddRect(glm::vec4(p.x, p.y, static_cast<float>(label.GetVisibleWidth()), kLabelHeight), LabelBackground());
  // The colour passed here is only a starting value, since both forms open with a colour code.
  batch->DrawText(label.text, p, 1.0f, WordColor());
}

bool CQXMagnetsWidget::DrawMagnetLine(int32_t axis, CQXSceneNode* view, const CQXColor& color, float fraction,
                                      float thickness, int32_t lineStyle) {
  return DrawFractionLine(axis, view, color, fraction, thickness, lineStyle);
}

// Solid and 1 thick, against dashed and 3 thick for the magnets, so the two can be told apart
// where they meet.
bool CQXMagnetsWidget::DrawItemMarker(int32_t axis, CQXSceneNode* item, const CQXColor& color, float fraction) {
  return DrawFractionLine(axis, item, color, fraction, 1.0f, CQXGeometryBatch::LineSolid);
}
