/*
 * Shows a live report on the scene node under the pointer, drawn as a small tree of geometry views
 * over the application. Pointer movement and configuration clicks lead to RefreshAtPointer, which
 * samples the pixels around the pointer, picks a node by casting a ray through the panel's scene,
 * and passes it to BuildReport. That writes the text for the current mode, remembers the node's
 * proxy and moves the highlight. The views exist only between CreateViews and DestroyViews, and a
 * null m_root is how the other methods recognise that they are absent. The mode, the filters and
 * the ignore list live in the widget, outside the views.
 */
#include "devtools/widgets/QxInspectorWidget.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include <glm/vec2.hpp>

#include "animation/QxTimeInterpolator.h"
#include "appcontext/QxAppContext.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "devtools/QxDevPanel.h"
#include "devtools/widgets/QxInspectorWidgetViews.h"
#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxStringParsing.h"
#include "foundation/value/QxAny.h"
#include "gpu/QxSurface.h"
#include "layout/QxAnimatingLayout.h"
#include "layout/QxAutoLinearLayout.h"
#include "layout/QxGridLayout.h"
#include "layout/QxLayoutConfig.h"
#include "layout/QxLinearLayout.h"
#include "layout/QxStackLayout.h"
#include "overlay/QxGeometryBatch.h"
#include "overlay/geo/QxGeoButton.h"
#include "overlay/geo/QxGeoLabel.h"
#include "overlay/geo/QxGeoScene.h"
#include "renderer/QxGPUExportUtilities.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxRenderTarget.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "scene/transform/QxTransform.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "signal/event/QxInputEvent.h"
#include "view/QxSceneView.h"

namespace {

// Colour codes placed in the text in front of the run they colour: kL for labels and punctuation,
// kW for neutral values, kR for values that are low, missing or off, kG for values that are high
// or on.
const char* const kL = "^555";
const char* const kW = "^999";
const char* const kR = "^922";
const char* const kG = "^292";

// Below this composite opacity a node counts as transparent for picking.
constexpr float kInspectorFaintOpacity = 0.03f;

// The flags are compared with the whole mask, so a kind made of several bits needs all of them.
// Null goes in and comes out as null, which lets callers pass an unchecked parent or pick result.
CQXSceneView* InspectorAsView(CQXSceneNode* node) {
  if (node == nullptr) return nullptr;
  if ((node->GetKindFlags() & CQXSceneNode::KindSceneView) != CQXSceneNode::KindSceneView) return nullptr;
  return dynamic_cast<CQXSceneView*>(node);
}

bool InspectorIsText(CQXSceneNode* node) {
  return node != nullptr && (node->GetKindFlags() & CQXSceneNode::KindText) == CQXSceneNode::KindText;
}

CQXString InspectorTypeName(CQXScriptableObject* object) {
  const CQXRuntimeTypeInfo* type = object != nullptr ? object->GetRuntimeTypeInfo() : nullptr;
  return type != nullptr ? type->GetName() : CQXString();
}

// The parent line's value: red "(None)" or "(No name)", else the white name.
CQXString InspectorNodeName(const CQXSceneNode* node) {
  CQXString text;
  if (node == nullptr) {
    text.Append(kR).Append("(None)");
  } else if (node->GetName().IsEmpty()) {
    text.Append(kR).Append("(No name)");
  } else {
    text.Append(kW).Append(node->GetName());
  }
  return text;
}

// The longest 64-bit value takes 20 characters with its sign, so 32 bytes hold it with the
// terminator.
CQXString InspectorDecimal(int64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%lld", static_cast<long long>(value));
  return CQXString(buffer);
}

// Null when the node is null, is not a view, has no layout, or has a layout that is not a
// CQXLayout. Callers need just the one test.
CQXLayout* InspectorLayoutOf(CQXSceneNode* node) {
  CQXSceneView* view = InspectorAsView(node);
  return view != nullptr ? dynamic_cast<CQXLayout*>(view->GetLayout()) : nullptr;
}

// A single static instance, so BuildLayoutReport can bind a reference to it that stays valid after
// the call.
const CQXLayoutConfig& InspectorDefaultConfig() {
  static const CQXLayoutConfig config;
  return config;
}

// Margins or padding: " l:", ", r:", ", t:", ", b:" and, when front or back is set, a second line.
CQXString InspectorEdges(const char* label, const CQXLayout::Edges& e) {
  CQXString text;
  text.Append(kL).Append(label).Append(" l:").Append(CQXInspectorWidget::FormatCompared(e.left, 0.0f, 1, false));
  text.Append(kL).Append(", r:").Append(CQXInspectorWidget::FormatCompared(e.right, 0.0f, 1, false));
  text.Append(kL).Append(", t:").Append(CQXInspectorWidget::FormatCompared(e.top, 0.0f, 1, false));
  text.Append(kL).Append(", b:").Append(CQXInspectorWidget::FormatCompared(e.bottom, 0.0f, 1, false));
  // The absolute value makes negative depths count as set too. With left 4, top -2 and the rest 0,
  // the text is one line, " l:4, r:0, t:-2, b:0", with 4 in green, -2 in red and the zeros in
  // white.
  if (std::fabs(e.front) > FLT_EPSILON || std::fabs(e.back) > FLT_EPSILON) {
    text.Append(kL).Append(",\n").Append(kL).Append("          front:");
    text.Append(CQXInspectorWidget::FormatCompared(e.front, 0.0f, 1, false));
    text.Append(kL).Append(", back:").Append(CQXInspectorWidget::FormatCompared(e.back, 0.0f, 1, false));
  }
  return text;
}

CQXString InspectorAxisLine(const char* label, const CQXLayoutAxisSize& axis) {
  CQXString text;
  text.Append(kL).Append(label);
  // Fill parent takes precedence over fit content, and the explicit size is printed only when
  // neither is set.
  if (axis.fillParent) {
    text.Append(kG).Append("fill parent");
  } else if (axis.fitContent) {
    text.Append(kR).Append("fit content");
  } else {
    text.Append(CQXInspectorWidget::FormatLayoutSize(axis.size));
  }
  // A negative limit means unset, and the short form needs both to be. With minimum 100 and
  // maximum -1 the other branch prints "min: 100, max: N/A".
  if (axis.minimum < -0.5f && axis.maximum < -0.5f) {
    text.Append(kL).Append(", ").Append(kW).Append("no min/max");
  } else {
    text.Append(kL).Append("\n  min: ").Append(CQXInspectorWidget::FormatLayoutSize(axis.minimum));
    text.Append(kL).Append(", max: ").Append(CQXInspectorWidget::FormatLayoutSize(axis.maximum));
  }
  text.Append("\n");
  return text;
}

// The caller picks the colour of "no": red where it should stand out, white where it is an
// ordinary setting.
CQXString InspectorYesNo(bool yes, const char* noColor) {
  CQXString text;
  text.Append(yes ? kG : noColor).Append(yes ? "yes" : "no");
  return text;
}

// The value is an index into the names, so each list must be in the numeric order of its setting:
// overflow 2 gives "Wrap". Negative values and values past the end give "Unknown".
const char* InspectorName(int32_t value, std::initializer_list<const char*> names) {
  if (value < 0 || static_cast<size_t>(value) >= names.size()) return "Unknown";
  // The list itself ends with the caller's expression, but its elements point to string literals,
  // so the returned pointer stays valid.
  return names.begin()[value];
}

// "L", "N", "" or "?" for the filters; "C", "M", "R", "" or "?" for the wraps.
CQXString InspectorSamplingLetters(const CQXTextureParameters& p) {
  CQXString text;
  // "?" marks a pair whose two halves differ. Filters 0/0 with wraps 1/1 give "LM"; filters 0/1
  // with wraps 2/2 give "?R". An equal pair with an unlisted value adds nothing.
  if (p.minFilter != p.magFilter) {
    text.Append("?");
  } else if (p.minFilter == 0) {
    text.Append("L");
  } else if (p.minFilter == 1) {
    text.Append("N");
  }
  if (p.wrapS != p.wrapT) {
    text.Append("?");
  } else if (p.wrapS == 0) {
    text.Append("C");
  } else if (p.wrapS == 1) {
    text.Append("M");
  } else if (p.wrapS == 2) {
    text.Append("R");
  }
  return text;
}

// Two digits with a leading zero, so 10 becomes "0A" and the three channels always line up as six
// digits. The buffer fits a four-character colour code, two digits and the terminator.
CQXString InspectorHexByte(const char* color, uint8_t value) {
  char buffer[8];
  std::snprintf(buffer, sizeof(buffer), "%s%02X", color, static_cast<unsigned>(value));
  return CQXString(buffer);
}

}  // namespace

QX_RTTI_REGISTER(CQXInspectorWidget);

CQXInspectorWidget::CQXInspectorWidget()
    : CQXDevWidget(CQXString("Scene Tree Inspector"), CQXString("View information about the pointed-to node.")) {
  SetState(Off);
  SetConfigurable(true);
}

CQXInspectorWidget::~CQXInspectorWidget() = default;

// ---- Switching and configuration ----

void CQXInspectorWidget::OnClicked() {
  // The views live exactly as long as the On state, so both branches must change the state and the
  // views together.
  if (GetState() == Off) {
    SetState(On);
    CreateViews();
  } else {
    SetState(Off);
    DestroyViews();
  }
}

// The position of each entry is its meaning: OnConfigurationItemClicked decodes the bare index, so
// a change of order here has to be made there too. The two filter titles name what a click will
// do, while their descriptions tell what holds now.
std::vector<CQXDevWidget::ConfigurationItem> CQXInspectorWidget::GetConfigurationItems() {
  std::vector<ConfigurationItem> items;
  items.push_back({CQXString("Ignore Highlighted Node"), CQXString("Ignores the pointed-to node and its children.")});
  items.push_back({CQXString(m_viewsOnly ? "Inspect Nodes And Views" : "Inspect Views Only"),
                   CQXString(m_viewsOnly ? "Currently, only views are inspected."
                                         : "Currently, both views and nodes are inspected.")});
  items.push_back({CQXString(m_includeHidden ? "Inspect Visible Only" : "Inspect Visible And Hidden"),
                   CQXString(m_includeHidden ? "Currently, both all nodes are inspected."
                                             : "Currently, only visible nodes are inspected.")});
  // The row order must match the numeric values of Mode, because the row number is compared with
  // m_mode here and index - 3 is cast to Mode on a click.
  const struct {
    const char* title;
    const char* description;
  } modes[] = {
      {"General Info", "Misc information about the pointed-to node."},
      {"Large Zoom", "A large 'zoomed' view of the cursor."},
      {"Properties", "The node and template properties."},
      {"Mode::Matrices", "The various matrices calculated by the node."},
      {"Layout", "Details about the layout of this node."},
  };
  for (int32_t i = 0; i < 5; ++i) {
    CQXString title(modes[i].title);
    if (i == m_mode) title.Append(" [ACTIVE]");
    items.push_back({title, CQXString(modes[i].description)});
  }
  // This entry comes last, at index 8, so its coming and going does not shift the others.
  if (!m_ignored.empty()) {
    items.push_back(
        {CQXString("Clear Ignored Nodes List"), CQXString("Remove all nodes from the ignored nodes list.")});
  }
  return items;
}

void CQXInspectorWidget::OnConfigurationItemClicked(uint32_t index) {
  if (GetState() == Off) NotifyClicked();
  if (index == 0) {
    // What is stored is the proxy of the last reported node. The refresh then picks again with
    // that node and its subtree left out, so what lies behind it, or its parent, becomes current
    // and can be ignored by the next click.
    if (m_currentNode) m_ignored.push_back(m_currentNode);
    RefreshAtPointer();
  } else if (index == 1) {
    m_viewsOnly = !m_viewsOnly;
  } else if (index == 2) {
    m_includeHidden = !m_includeHidden;
  } else if (index >= 3 && index <= 7) {
    // Index 3 gives mode 0 and index 7 gives mode 4; index 5, for example, selects Properties.
    m_mode = static_cast<Mode>(index - 3);
  } else if (index == 8) {
    m_ignored.clear();
    RefreshAtPointer();
  }
  // The mode decides the zoom size and which columns show, and the mode and filters both affect
  // the report, so layout and report are redone after each click, whichever entry it was.
  UpdateZoomLayout();
  RefreshAtPointer();
  if (CQXDevPanel* panel = GetPanel()) panel->ConfigureWidget(this);
}

bool CQXInspectorWidget::Update(bool* /*stop*/) { return GetState() == On; }

void CQXInspectorWidget::Draw() {
  if (!m_root) return;
  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  batch->Begin();
  m_root->Draw(*batch);
  batch->End();
}

bool CQXInspectorWidget::HandlePointerInput(int32_t x, int32_t y, int32_t z, uint8_t button, CQXEvent::Type type,
                                            uint8_t pointerId, uint8_t flags) {
  // The position is recorded before the test for views, so it stays current while the widget is
  // off and CreateViews can start with a report for the right place. Whether the event counts as
  // handled is up to the view tree alone.
  SetPointerPosition(x, y);
  if (!m_root) return false;
  return m_root->HandlePointerEvent(x, y, z, button, static_cast<uint8_t>(type), pointerId, flags);
}

void CQXInspectorWidget::SetPointerPosition(int32_t x, int32_t y) {
  m_pointerX = x;
  m_pointerY = y;
  RefreshAtPointer();
}

// Null when the last pick found nothing, so callers must test the result. The widget holds the
// node's proxy rather than a raw node pointer.
CQXSceneNode* CQXInspectorWidget::GetCurrentNode() const { return m_currentNode ? m_currentNode->GetNode() : nullptr; }

// ---- Views ----

void CQXInspectorWidget::CreateViews() {
  // Builds this tree: the root holds the highlight and the panel box; the box stacks the title
  // above a row; the row has the zoom and swatch on the left and the report on the right. The
  // early return keeps a second call from replacing a live tree.
  if (m_root) return;
  m_root = std::make_shared<CQXGeoScene>(glm::vec2(0.0f), glm::vec2(0.0f));
  m_root->layoutFlags = CQXGeoView::FillWidth | CQXGeoView::FillHeight;
  m_root->inputBlocking = false;

  m_highlight = std::make_shared<CQXInspectorWidgetHighlightView>(glm::vec2(0.0f), glm::vec2(100.0f, 100.0f));
  m_root->AddChild(m_highlight);

  m_panelBox = std::make_shared<CQXGeoButton>(glm::vec2(0.0f), glm::vec2(0.0f));
  m_panelBox->padding = 10.0f;
  m_panelBox->backgroundColor = CQXColor(0.0f, 0.0f, 0.0f, 0.75f);
  m_panelBox->layoutFlags = CQXGeoView::AlignRight | CQXGeoView::AlignTop | CQXGeoView::FitWidth |
                            CQXGeoView::FitHeight | CQXGeoView::Vertical;
  m_panelBox->Clicked.Connect(*this, &CQXInspectorWidget::OnPanelBoxClicked);
  m_root->AddChild(m_panelBox);

  auto title = std::make_shared<CQXGeoLabel>(glm::vec2(0.0f), glm::vec2(0.0f));
  title->SetText(GetTitle(), false);
  title->layoutFlags = CQXGeoView::FitWidth | CQXGeoView::FitHeight;
  title->SetScale(2.0f);
  m_panelBox->AddChild(title);

  auto row = std::make_shared<CQXGeoView>(glm::vec2(0.0f), glm::vec2(0.0f));
  row->layoutFlags = CQXGeoView::FitWidth | CQXGeoView::FitHeight | CQXGeoView::Horizontal;
  m_panelBox->AddChild(row);

  auto left = std::make_shared<CQXGeoView>(glm::vec2(0.0f), glm::vec2(0.0f));
  left->layoutFlags = CQXGeoView::FitWidth | CQXGeoView::FitHeight | CQXGeoView::Vertical;
  row->AddChild(left);

  // The view receives the address of the member, not the texture it holds now, because UpdateZoom
  // puts a new texture there for each sample. The member must therefore outlive the view. The
  // swatch label below gets m_sampledColor in the same way.
  m_zoomView =
      std::make_shared<CQXInspectorWidgetScreenshotView>(glm::vec2(0.0f), glm::vec2(128.0f, 128.0f), &m_zoomTexture);
  m_zoomView->backgroundColor = CQXColor(0.0f, 1.0f, 0.0f, 1.0f);
  left->AddChild(m_zoomView);

  m_swatchLabel =
      std::make_shared<CQXInspectorWidgetLabelView>(glm::vec2(0.0f), glm::vec2(100.0f, 100.0f), &m_sampledColor);
  m_swatchLabel->SetText(CQXString(""), true);
  m_swatchLabel->layoutFlags = CQXGeoView::FitWidth | CQXGeoView::FitHeight;
  left->AddChild(m_swatchLabel);

  m_rightColumn = std::make_shared<CQXGeoView>(glm::vec2(0.0f), glm::vec2(0.0f));
  m_rightColumn->layoutFlags = CQXGeoView::FitWidth | CQXGeoView::FitHeight | CQXGeoView::Vertical;
  row->AddChild(m_rightColumn);

  m_reportLabel = std::make_shared<CQXGeoLabel>(glm::vec2(0.0f), glm::vec2(384.0f, 0.0f));
  m_reportLabel->SetText(CQXString(""), false);
  m_reportLabel->layoutFlags = CQXGeoView::FitHeight;
  m_rightColumn->AddChild(m_reportLabel);

  // These two calls must stay last. They test only m_root before using the zoom view, the swatch
  // label and the right column, so all of those have to exist by now.
  UpdateZoomLayout();
  RefreshAtPointer();
}

// All view members are released together, since the other methods take a non-null m_root as proof
// that the rest exist. The mode, the filters, the ignore list and the last sample are kept for the
// next time the widget is switched on.
void CQXInspectorWidget::DestroyViews() {
  if (!m_root) return;
  m_panelBox.reset();
  m_swatchLabel.reset();
  m_reportLabel.reset();
  m_zoomView.reset();
  m_highlight.reset();
  m_rightColumn.reset();
  m_root.reset();
}

void CQXInspectorWidget::OnPanelBoxClicked(const std::shared_ptr<CQXGeoButton>& /*button*/) { MovePanelToNextCorner(); }

void CQXInspectorWidget::MovePanelToNextCorner() {
  if (!m_root || !m_panelBox) return;
  const uint16_t aligns =
      CQXGeoView::AlignTop | CQXGeoView::AlignBottom | CQXGeoView::AlignLeft | CQXGeoView::AlignRight;
  const uint16_t flags = m_panelBox->layoutFlags;
  const bool top = (flags & CQXGeoView::AlignTop) != 0;
  const bool left = (flags & CQXGeoView::AlignLeft) != 0;
  uint16_t next;
  // From the initial top right, successive clicks go to bottom left, top left, bottom right and
  // back to top right, so all four corners are reached and the box can be moved off whatever it
  // covers.
  if (top && left) {
    next = CQXGeoView::AlignBottom | CQXGeoView::AlignRight;
  } else if (top) {
    next = CQXGeoView::AlignBottom | CQXGeoView::AlignLeft;
  } else if (left) {
    next = CQXGeoView::AlignTop | CQXGeoView::AlignLeft;
  } else {
    next = CQXGeoView::AlignTop | CQXGeoView::AlignRight;
  }
  // Only the four alignment bits are replaced; the fit and stacking flags have to survive, or the
  // box would lose its layout. The cast undoes the promotion to int.
  m_panelBox->layoutFlags = static_cast<uint16_t>((flags & ~aligns) | next);
}

// The common path for pointer moves and setting changes. Without views the first call returns at
// once, but the second still picks a node and updates m_currentNode.
void CQXInspectorWidget::RefreshAtPointer() {
  UpdatePointerText(m_pointerX, m_pointerY);
  BuildReport(PickNodeAt(m_pointerX, m_pointerY));
}

// Large zoom gives the whole panel to the picture by hiding the swatch and the report; the other
// modes use the small picture with both texts beside it.
void CQXInspectorWidget::UpdateZoomLayout() {
  if (!m_root) return;
  const bool large = m_mode == LargeZoom;
  m_zoomView->size = large ? glm::vec2(512.0f, 512.0f) : glm::vec2(128.0f, 128.0f);
  m_swatchLabel->visible = !large;
  m_rightColumn->visible = !large;
}

void CQXInspectorWidget::UpdateZoom(int32_t x, int32_t y) {
  if (!m_root) return;
  CQXDevPanel* panel = GetPanel();
  CQXSceneNode* widgets = panel != nullptr ? panel->GetWidgetsView() : nullptr;
  if (widgets == nullptr) return;
  // The pixels come from the render target found for the panel's widgets view. On each early
  // return the previous texture, colour and colour text stay as they were.
  const std::shared_ptr<CQXRenderTarget> target = CQXSceneNodeUtility::FindRenderTarget(widgets);
  if (!target) return;
  // side is 2 * half + 1 (61 = 2 * 30 + 1, 15 = 2 * 7 + 1), so the square has a true centre pixel.
  // Both modes enlarge about equally, 512 / 61 and 128 / 15 being roughly 8.4 and 8.5; large zoom
  // shows a wider area.
  const int32_t half = m_mode == LargeZoom ? 30 : 7;
  const int32_t side = m_mode == LargeZoom ? 61 : 15;
  const CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  const int32_t width = surface != nullptr ? surface->GetWidth() : 0;
  const int32_t height = surface != nullptr ? surface->GetHeight() : 0;
  // Render-target rows count from the bottom, so the pointer's row is height - 1 - y; the square
  // stays inside the surface.
  const int32_t left = std::max(0, std::min(x - half, width - side));
  // With height 1080 and half 7, y = 100 gives 1079 - 100 - 7 = 972. At y = 0 the result 1072 is
  // cut to 1080 - 15 = 1065, so the top row read is still on the surface.
  const int32_t bottom = std::max(0, std::min(height - 1 - y - half, height - side));
  std::unique_ptr<CQXBitmap> bitmap =
      QxGPUExportUtilities::ReadPixels(*target, CQXViewport(left, bottom, side, side), false);
  if (!bitmap) return;
  // The colour has to be read before the bitmap is moved into the texture below.
  m_sampledColor = bitmap->GetPixel(half, half);
  auto texture = std::make_shared<CQXAssetTexture>();
  texture->SetName(CQXString("InspectorZoomedBitmap"));
  texture->SetBitmap(std::move(bitmap));
  // Nearest sampling keeps the enlarged pixels sharp.
  texture->SetFilterMode(1, 1);
  texture->EnsureGPUObject();
  m_zoomTexture = std::move(texture);
  // Kept in a member because UpdatePointerText appends it after the coordinates; the leading line
  // break puts it on a row of its own. Red 255, green 128 and blue 0 read "#FF8000", each pair in
  // the colour of its channel.
  m_colorText = CQXString("\n   ");
  m_colorText.Append(kW).Append("#");
  m_colorText.Append(InspectorHexByte(kR, m_sampledColor.GetRedByte()));
  m_colorText.Append(InspectorHexByte(kG, m_sampledColor.GetGreenByte()));
  m_colorText.Append(InspectorHexByte("^229", m_sampledColor.GetBlueByte()));
}

void CQXInspectorWidget::UpdatePointerText(int32_t x, int32_t y) {
  if (!m_root) return;
  // This must come first, since it refreshes the m_colorText appended below. If no pixels could be
  // read, the previous colour text is shown again.
  UpdateZoom(x, y);
  CQXString text;
  text.Append(kL).Append("x:").Append(kW).Append(InspectorDecimal(x));
  text.Append(kL).Append(", y:").Append(kW).Append(InspectorDecimal(y));
  text.Append(m_colorText);
  m_swatchLabel->SetText(text, CQXGeometryBatch::TextStyle());
}

// Projects two points of the local bounds and sorts them per component, because flips and
// rotations can swap their order on screen. Points (10, 200) and (110, 150) give a box from (10,
// 150) to (110, 200).
CQXAABB CQXInspectorWidget::GetNodeScreenBounds(CQXSceneNode* node) {
  const glm::vec3 a =
      CQXSceneNodeUtility::LocalToScreenSpace(node, CQXSceneNodeUtility::GetLocalBoundsPoint(node, 0), false);
  const glm::vec3 b =
      CQXSceneNodeUtility::LocalToScreenSpace(node, CQXSceneNodeUtility::GetLocalBoundsPoint(node, 8), false);
  return CQXAABB(glm::min(a, b), glm::max(a, b));
}

void CQXInspectorWidget::UpdateHighlight(CQXSceneNode* node) {
  if (!m_highlight) return;
  if (node == nullptr) {
    m_highlight->visible = false;
    return;
  }
  m_highlight->visible = true;
  const CQXAABB box = GetNodeScreenBounds(node);
  // The frame stands 5 units clear of the node on each side: a node spanning x 100 to 200 gets
  // position 95 and width 110.
  const glm::vec3 min = box.GetMin() - glm::vec3(5.0f);
  const glm::vec3 max = box.GetMax() + glm::vec3(5.0f);
  m_highlight->AnimateProperty(CQXGeoView::PositionX, CQXAny(min.x), 50, nullptr);
  m_highlight->AnimateProperty(CQXGeoView::PositionY, CQXAny(min.y), 50, nullptr);
  m_highlight->AnimateProperty(CQXGeoView::Width, CQXAny(max.x - min.x), 50, nullptr);
  m_highlight->AnimateProperty(CQXGeoView::Height, CQXAny(max.y - min.y), 50, nullptr);
}

// Reports on a given node without picking, so it also works for a node that is covered, hidden or
// ignored. The pointer position moves to the node's pivot on screen, which makes the coordinates
// and the zoom fit the report. A node without a transform leaves the position alone, and null
// yields the "no node" report.
void CQXInspectorWidget::InspectNode(CQXSceneNode* node) {
  if (node != nullptr && node->GetTransform() != nullptr) {
    const glm::vec3 p = CQXSceneNodeUtility::LocalToScreenSpace(node, node->GetTransform()->GetPivot(), false);
    m_pointerX = static_cast<int32_t>(p.x);
    m_pointerY = static_cast<int32_t>(p.y);
  }
  UpdatePointerText(m_pointerX, m_pointerY);
  BuildReport(node);
}

// ---- Picking ----

bool CQXInspectorWidget::IsIgnored(CQXSceneNode* node) const {
  // Nodes are matched by the identity of their proxies. The node must not be null; PickNode has
  // already made sure of that.
  const std::shared_ptr<CQXSceneNodeProxy>& proxy = node->GetProxy();
  return std::any_of(m_ignored.begin(), m_ignored.end(),
                     [&](const std::shared_ptr<CQXSceneNodeProxy>& p) { return p == proxy; });
}

CQXSceneNode* CQXInspectorWidget::PickNodeAt(int32_t x, int32_t y) {
  CQXSceneNode* start = GetPanelSceneRoot();
  if (start == nullptr) return nullptr;
  CQXActionEvent event(CQXEvent::ActionPick);
  event.x = x;
  event.y = y;
  // The ray runs along z through the pointer: for (300, 200) it goes from (300, 200, 0) to (300,
  // 200, 1).
  const float from[3] = {static_cast<float>(x), static_cast<float>(y), 0.0f};
  const float to[3] = {static_cast<float>(x), static_cast<float>(y), 1.0f};
  event.pickRay = CQXRay(from, to);
  return PickNode(start, &event);
}

// Depth-first search that returns the deepest accepted node. The tests at the top cut off the
// whole subtree: nodes that are hidden or nearly transparent, unless hidden ones are included,
// then the developer panel's own nodes, then ignored ones. Only after the children have failed is
// the node itself tested, so a child can be hit even where it sticks out of its parent.
CQXSceneNode* CQXInspectorWidget::PickNode(CQXSceneNode* node, CQXActionEvent* event) {
  if (node == nullptr || event == nullptr) return nullptr;
  if (!m_includeHidden && (!node->IsVisible() || node->GetCompositeOpacity() <= kInspectorFaintOpacity)) {
    return nullptr;
  }
  CQXDevPanel* panel = GetPanel();
  if (panel != nullptr && node == panel->GetWidgetsView()) return nullptr;
  if (node->GetName().StartsWith(CQXString(kQxDevPanelNameMark))) return nullptr;
  if (IsIgnored(node)) return nullptr;
  // Changes the event's ray in place, so it has to run before the ray is copied for the children.
  node->TransformEventRay(event);

  // Children are tried from last to first, so where siblings overlap, the one later in draw order
  // wins.
  for (int32_t i = static_cast<int32_t>(node->GetDrawChildCount()) - 1; i >= 0; --i) {
    CQXSceneNode* child = node->GetDrawChild(i);
    if (child == nullptr) continue;
    // Each child works on its own copy, because its call transforms the ray again. With a shared
    // event, the next sibling and this node's own test would get a ray altered by the previous
    // child.
    std::unique_ptr<CQXActionEvent> copy = CQXActionEvent::Clone(*event);
    if (!copy) continue;
    if (CQXSceneNode* hit = PickNode(child, copy.get())) return hit;
  }

  const CQXRay& ray = event->pickRay;
  bool accepted = false;
  if (const std::shared_ptr<CQXMesh>& mesh = node->GetMesh()) {
    if (node->HitTest(ray)) {
      accepted = true;
    } else if (m_includeHidden) {
      const glm::mat4& world = node->GetWorldMatrix();
      // A matrix with a determinant near zero, as from a scale of 0, has no usable inverse, so the
      // test is skipped.
      if (std::fabs(glm::determinant(world)) >= FLT_EPSILON) {
        const glm::mat4 inverse = glm::inverse(world);
        accepted = mesh->GetBoundingBox().IntersectRay(CQXActionEvent::Transform(ray, &inverse[0][0]), nullptr);
      }
    }
  }
  // The fallback for nodes without a mesh, such as plain containers, and for missed meshes: the
  // box from the origin to the node's size.
  if (!accepted) {
    const CQXAABB box(glm::vec3(0.0f), node->GetSize());
    const glm::mat4& world = node->GetWorldMatrix();
    if (std::fabs(glm::determinant(world)) < FLT_EPSILON) return nullptr;
    const glm::mat4 inverse = glm::inverse(world);
    if (!box.IntersectRay(CQXActionEvent::Transform(ray, &inverse[0][0]), nullptr)) return nullptr;
  }
  // Tested last so that views below a plain node are still found. When a text node inside a view
  // is hit, it returns null here, the parent's loop goes on, and the parent view can be returned
  // instead.
  if (m_viewsOnly && (node->GetKindFlags() & CQXSceneNode::KindSceneView) != CQXSceneNode::KindSceneView) {
    return nullptr;
  }
  return node;
}

// ---- Text pieces ----

CQXString CQXInspectorWidget::Trimmed(float value, int p) {
  std::string text = CQXString::FromFloatWithPrecision(p, true, false, value).GetCString();
  // Only text with a decimal point is shortened, otherwise "100" would become "1". "12.50" gives
  // "12.5", and "3.00" gives "3", losing its point as well.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  // A small negative such as -0.04 at one decimal is "-0.0", which is trimmed to "-0"; the sign
  // would suggest a value that is not shown.
  if (text == "-0") text = "0";
  return CQXString(text.c_str());
}

CQXString CQXInspectorWidget::ValueAfterLabel(const CQXString& label) {
  CQXString text(label);
  text.Append(kW);
  return text;
}

// White means equal to the reference r, red below it, green above it. The colour comes from the
// value rather than the rounded text, so 0.04 against 0 at one decimal is a green "0": not quite
// zero. keepZeros keeps the number of decimals fixed.
CQXString CQXInspectorWidget::FormatCompared(float v, float r, int p, bool keepZeros) {
  CQXString text;
  if (std::fabs(v - r) < FLT_EPSILON) {
    text.Append(kW);
  } else if (v < r) {
    text.Append(kR);
  } else {
    text.Append(kG);
  }
  text.Append(keepZeros ? CQXString::FromFloatWithPrecision(p, true, false, v) : Trimmed(v, p));
  return text;
}

// The one reference applies to all three components. Scale (1, 2, 0.5) against 1 at two decimals
// shows a white 1.00, a green 2.00 and a red 0.50.
CQXString CQXInspectorWidget::FormatVector(const glm::vec3& v, float r, int p) {
  CQXString text;
  text.Append(kL).Append("(").Append(FormatCompared(v.x, r, p, true));
  text.Append(kL).Append(", ").Append(FormatCompared(v.y, r, p, true));
  text.Append(kL).Append(", ").Append(FormatCompared(v.z, r, p, true));
  text.Append(kL).Append(")");
  return text;
}

CQXString CQXInspectorWidget::FormatOpacity(float x) {
  CQXString text;
  // Green and red are kept for the fully opaque and fully transparent ends. An opacity of 0.0004
  // prints as "0.000" but in white, which tells it from a real zero.
  if (x > 0.9999999f) {
    text.Append(kG);
  } else if (x < FLT_EPSILON) {
    text.Append(kR);
  } else {
    text.Append(kW);
  }
  text.Append(CQXString::FromFloatWithPrecision(3, true, false, x));
  return text;
}

// Negative sizes stand for "not set" and print as "N/A"; zero is red because such an axis takes up
// no room.
CQXString CQXInspectorWidget::FormatLayoutSize(float x) {
  CQXString text;
  if (std::fabs(x) < FLT_EPSILON) {
    text.Append(kR).Append(Trimmed(0.0f, 1));
  } else if (x < 0.0f) {
    text.Append(kW).Append("N/A");
  } else {
    text.Append(kG).Append(Trimmed(x, 1));
  }
  return text;
}

CQXString CQXInspectorWidget::FormatMatrixValue(float x) {
  std::string text = Trimmed(x, 1).GetCString();
  // Pads on the left to eight characters so the columns line up: "0.5" gets five spaces. Longer
  // text is left whole. The colour code is added by the caller, so it does not count towards the
  // width.
  if (text.size() < 8) text.insert(0, 8 - text.size(), ' ');
  return CQXString(text.c_str());
}

void CQXInspectorWidget::FormatGravity(const glm::vec3& g, const glm::vec3& fallback, CQXString& text) {
  glm::vec3 e;
  // A component of -0.5 or less is unset and takes the fallback's value: (-1, 0.5, -1) with
  // fallback (0, 0, 0) becomes (0, 0.5, 0). The keyword and the numbers below both describe this
  // merged result, not the raw setting.
  for (int i = 0; i < 3; ++i) e[i] = g[i] > -0.5f ? g[i] : fallback[i];
  const struct {
    int32_t code;
    const char* word;
  } names[] = {{8, "top-left"},     {4, "top"},    {9, "top-right"},     {2, "left"}, {1, "center"}, {3, "right"},
               {10, "bottom-left"}, {5, "bottom"}, {11, "bottom-right"}, {0, "none"}, {6, "front"},  {7, "back"}};
  const char* keyword = "custom";
  // All three components must agree, and the first match in table order gives the word. A
  // combination that no code produces stays "custom", and its numbers still tell the reader what
  // it is.
  for (const auto& name : names) {
    const glm::vec3 f = CQXLayout::GravityToFractions(name.code);
    if (std::fabs(f.x - e.x) < FLT_EPSILON && std::fabs(f.y - e.y) < FLT_EPSILON &&
        std::fabs(f.z - e.z) < FLT_EPSILON) {
      keyword = name.word;
      break;
    }
  }
  text.Append(kW).Append(keyword).Append(kL).Append(" (");
  for (int i = 0; i < 3; ++i) {
    if (i > 0) text.Append(kL).Append(", ");
    // Red marks a component that is unset in the fallback as well.
    text.Append(e[i] < -0.5f ? kR : kW).Append(Trimmed(e[i], 1));
  }
  text.Append(kL).Append(")");
}

void CQXInspectorWidget::AppendProperties(const CQXPropertyMap& map, CQXString& text) {
  // The key has no colour code of its own: it takes the white left by the heading or by the value
  // before it, so callers must end their heading with kW.
  for (const auto& [key, value] : map) {
    text.Append(" ").Append(key).Append(kL).Append(" = ").Append(kW).Append(value).Append("\n");
  }
}

namespace {

template <int N, class Matrix>
void InspectorAppendMatrix(const Matrix& m, CQXString& text) {
  // An identity matrix is folded into a single line, which keeps the report short and makes the
  // matrices that do something stand out.
  bool identity = true;
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      if (std::fabs(m[i][j] - (i == j ? 1.0f : 0.0f)) > FLT_EPSILON) identity = false;
    }
  }
  if (identity) {
    text.Append(kL).Append(" [ ").Append(kG).Append("Identity").Append(kL).Append(" ]\n");
    return;
  }
  // One stored column per line.
  for (int i = 0; i < N; ++i) {
    text.Append(kL).Append(" [");
    for (int j = 0; j < N; ++j) {
      // GLM's first index is the column, so a translation by (5, 0, 0) in a 4x4 matrix shows up on
      // the last line as 5, 0, 0, 1. The diagonal is green to guide the eye.
      text.Append(j == i ? kG : kW).Append(CQXInspectorWidget::FormatMatrixValue(m[i][j])).Append(kL);
      if (j + 1 < N) text.Append(",");
    }
    text.Append(" ]\n");
  }
}

}  // namespace

void CQXInspectorWidget::AppendMatrix(const glm::mat4& m, CQXString& text) { InspectorAppendMatrix<4>(m, text); }

void CQXInspectorWidget::AppendMatrix(const glm::mat3& m, CQXString& text) { InspectorAppendMatrix<3>(m, text); }

// ---- Reports ----

void CQXInspectorWidget::BuildReport(CQXSceneNode* node) {
  // Also works without views: the label is tested and UpdateHighlight returns early. The proxy
  // stored below is what GetCurrentNode resolves and what "Ignore Highlighted Node" adds to the
  // list.
  const CQXString text = BuildReportText(node);
  if (m_reportLabel) m_reportLabel->SetText(text, CQXGeometryBatch::TextStyle());
  if (node != nullptr) {
    m_currentNode = node->GetProxy();
  } else {
    m_currentNode.reset();
  }
  UpdateHighlight(node);
}

// Writes the name, class and parent for each mode, followed by the section of the current one.
// Large zoom has no section, since its report column is hidden. It changes nothing in the widget,
// and a null node is allowed throughout.
CQXString CQXInspectorWidget::BuildReportText(CQXSceneNode* node) const {
  CQXString text;
  text.Append(kL).Append("name: ");
  if (node == nullptr) {
    text.Append(kR).Append("(No node at current position)");
  } else if (node->GetName().IsEmpty()) {
    text.Append(kR).Append("(No name)");
  } else {
    text.Append(kW).Append(node->GetName());
  }
  text.Append("\n");
  if (node != nullptr) text.Append(kL).Append("class: ").Append(kW).Append(InspectorTypeName(node));
  CQXSceneView* view = InspectorAsView(node);
  if (m_mode == GeneralInfo && node != nullptr) {
    text.Append(kL).Append("\ntmplt: ");
    // "N/A" means that the node is not a view and so cannot have a template; the red "(Unknown)"
    // is a view without one.
    if (view == nullptr) {
      text.Append(kW).Append("N/A");
    } else if (!view->GetTemplate()) {
      text.Append(kR).Append("(Unknown)");
    } else {
      text.Append(kW).Append(view->GetTemplate()->GetName());
    }
  }
  text.Append("\n");
  if (node != nullptr) text.Append(kL).Append("parent: ").Append(InspectorNodeName(node->GetParent()));

  if (m_mode == GeneralInfo) {
    // A node may lack a transform. It is then reported with position, pivot and rotation 0 and
    // scale 1, the neutral values, which FormatVector shows in white.
    CQXTransform* transform = node != nullptr ? node->GetTransform() : nullptr;
    const glm::vec3 zero(0.0f);
    const glm::vec3 one(1.0f);
    // The line breaks stand outside the null tests, so these rows stay in the report as blank
    // lines when nothing was picked.
    text.Append("\n");
    if (node != nullptr) text.Append(kL).Append("d-parent: ").Append(InspectorNodeName(node->GetDrawParent()));
    text.Append("\n");
    if (node != nullptr) {
      text.Append(kL).Append("position: ").Append(FormatVector(transform ? transform->GetPosition() : zero, 0.0f, 1));
    }
    text.Append("\n");
    if (node != nullptr) {
      text.Append(kL).Append("anchor: ").Append(FormatVector(transform ? transform->GetPivot() : zero, 0.0f, 1));
    }
    text.Append("\n");
    if (node != nullptr) {
      text.Append(kL).Append("scale: ").Append(FormatVector(transform ? transform->GetScale() : one, 1.0f, 2));
    }
    text.Append("\n");
    if (node != nullptr) text.Append(kL).Append("size: ").Append(FormatVector(node->GetSize(), 0.0f, 1));
    text.Append("\n");
    if (node != nullptr) {
      text.Append(kL).Append("rotation: ").Append(FormatVector(transform ? transform->GetRotation() : zero, 0.0f, 2));
    }
    if (node != nullptr) {
      text.Append("\n").Append(kL).Append("opacity: ").Append(FormatOpacity(node->GetOpacity()));
      // The composite opacity printed here is the value PickNode compares with its threshold, so
      // it explains why a node can or cannot be picked.
      text.Append(kL).Append(", w-opacity: ").Append(FormatOpacity(node->GetCompositeOpacity()));

      CQXString flags;
      auto entry = [&flags](const char* color, const char* word) {
        flags.Append(color).Append(word).Append(kL).Append(", ");
      };
      if (node->IsClippingEnabled()) entry(kW, "clip");
      entry(node->IsVisible() ? kG : kR, node->IsVisible() ? "visible" : "hidden");
      const bool worldVisible = node->IsCompositeVisible();
      entry(worldVisible ? kG : kR, worldVisible ? "w-visible" : "w-hidden");
      if (node->GetMaskCount() > 0) entry(kW, "mask");
      if (node->GetMesh()) entry(kW, "mesh");
      if (node->GetEffectCount() > 0) entry(kW, "effect");
      if (view != nullptr && view->IsFocusable()) entry(kW, "focusable");
      if (node->IsFocusRoot()) entry(kW, "f-root");
      CQXSceneManager* manager = node->GetSceneManager();
      if (manager != nullptr && manager->GetFocusedView() == node) entry(kW, "focused");
      // Each entry ends with ", ", so the last two characters are cut off. The visible/hidden
      // entry is unconditional, so there is always something to cut.
      std::string line = flags.GetCString();
      if (line.size() >= 2) line.resize(line.size() - 2);
      text.Append("\n").Append(kL).Append("flags: ").Append(CQXString(line.c_str()));

      // Empty for nodes that have neither a texture nor text; the test avoids a stray blank line.
      const CQXString rendering = BuildRenderingReport(node);
      if (!rendering.IsEmpty()) text.Append("\n").Append(rendering);
    }
  } else if (m_mode == Properties) {
    text.Append("\n").Append(kL).Append("scene node properties:\n").Append(kW);
    if (node == nullptr || node->GetProperties().empty()) {
      text.Append(" (None)\n");
    } else {
      AppendProperties(node->GetProperties(), text);
    }
    // GetTemplate on the view gives the asset, and GetTemplate on the asset gives the loaded
    // template. The second is asked for only once the asset is loaded, and is still tested for
    // null.
    if (view != nullptr && view->GetTemplate() && view->GetTemplate()->IsLoaded()) {
      const std::shared_ptr<IQXViewTemplate>& viewTemplate = view->GetTemplate()->GetTemplate();
      if (viewTemplate) {
        text.Append(kL).Append("view template properties:\n").Append(kW);
        if (viewTemplate->GetProperties().empty()) {
          text.Append(" (None)\n");
        } else {
          AppendProperties(viewTemplate->GetProperties(), text);
        }
      }
    }
    text.Trim();
  } else if (m_mode == Matrices && node != nullptr) {
    text.Append("\n");
    text.Append(kL).Append("Local transform:\n");
    AppendMatrix(node->GetLocalMatrix(), text);
    text.Append(kL).Append("World transform:\n");
    AppendMatrix(node->GetWorldMatrix(), text);
    if (const std::shared_ptr<CQXMesh>& mesh = node->GetMesh()) {
      text.Append(kL).Append("Mesh transform:\n");
      AppendMatrix(mesh->GetMatrix(), text);
    }
    // The material count is checked before slot 0 is read, as a node may have no material at all.
    const std::shared_ptr<CQXMaterial> material = node->GetMaterialCount() > 0 ? node->GetMaterial(0) : nullptr;
    if (material && material->GetTexture(0)) {
      text.Append(kL).Append("Texture #0 transform:\n");
      AppendMatrix(material->GetTextureMatrix(0), text);
    }
    text.Trim();
  } else if (m_mode == Layout) {
    text.Append("\n").Append(BuildLayoutReport(node));
  }
  return text;
}

CQXString CQXInspectorWidget::BuildRenderingReport(CQXSceneNode* node) const {
  CQXString text;
  if (node == nullptr) return text;
  const std::shared_ptr<CQXMaterial> material = node->GetMaterialCount() > 0 ? node->GetMaterial(0) : nullptr;
  const std::shared_ptr<CQXAssetTextureBase> texture = material ? material->GetTexture(0) : nullptr;
  if (texture) {
    const int32_t width = texture->GetWidth();
    const int32_t height = texture->GetHeight();
    // Negative sizes are raised to 0 before the cast, because -1 would turn into a huge unsigned
    // number, and the product is formed in 64 bits so large textures do not overflow. 1024 x 512
    // at 4 bytes per pixel gives 2097152 bytes.
    const uint64_t bytes = static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(std::max(height, 0)) *
                           static_cast<uint64_t>(QxTextureFormatBytesPerPixel(texture->GetFormat()));
    text.Append(kL).Append("texture: (").Append(kW).Append(InspectorDecimal(width));
    text.Append(kL).Append(" x ").Append(kW).Append(InspectorDecimal(height));
    text.Append(kL).Append(") (").Append(kW).Append(QxFormatByteSize(bytes));
    text.Append(kL).Append(") [").Append(kW).Append(InspectorSamplingLetters(texture->GetTextureParameters()));
    text.Append(kL).Append("]\ncolor: (").Append(kW).Append(material->GetColor().ToHexString(CQXColor::RGBA));
    text.Append(kL).Append(")\n");
  }
  if (InspectorIsText(node)) {
    if (auto* textNode = dynamic_cast<CQXTextSceneNode*>(node)) {
      int32_t bx = 0;
      int32_t by = 0;
      int32_t bw = 0;
      int32_t bh = 0;
      textNode->GetTextBox(bx, by, bw, bh);
      const glm::vec4 glyphs = textNode->GetGlyphBounds();
      text.Append(kL).Append("text: type: ").Append(kW).Append(textNode->HasExplicitTextBox() ? "box" : "point");
      text.Append(kL).Append(", rect: (").Append(kW).Append(InspectorDecimal(bw));
      text.Append(kL).Append(", ").Append(kW).Append(InspectorDecimal(bh));
      text.Append(kL).Append(")\n glyph: (x:").Append(kW).Append(Trimmed(glyphs.x, 1));
      text.Append(kL).Append(", y:").Append(kW).Append(Trimmed(glyphs.y, 1));
      // The glyph bounds hold two corners, so width and height are differences: (2, 3, 52, 23)
      // gives w 50 and h 20.
      text.Append(kL).Append(", w:").Append(kW).Append(Trimmed(glyphs.z - glyphs.x, 1));
      text.Append(kL).Append(", h:").Append(kW).Append(Trimmed(glyphs.w - glyphs.y, 1)).Append(")\n");
    }
  }
  // Both parts end with a line break; trimming removes the last one and leaves an empty string
  // when neither part applied, which the caller tests for.
  text.Trim();
  return text;
}

CQXString CQXInspectorWidget::BuildLayoutReport(CQXSceneNode* node) const {
  CQXString text;
  if (node == nullptr) return text;
  // A config of another type counts as none. The defaults then stand in, so the rest of the report
  // needs no null tests, and a red line tells the reader that the values are not the node's own.
  const auto* ownConfig = dynamic_cast<const CQXLayoutConfig*>(node->GetLayoutConfig());
  const CQXLayoutConfig& config = ownConfig != nullptr ? *ownConfig : InspectorDefaultConfig();
  CQXLayout* layout = InspectorLayoutOf(node);
  CQXLayout* parentLayout = InspectorLayoutOf(node->GetParent());
  CQXTransform* transform = node->GetTransform();

  text.Append(kL).Append("size: ").Append(FormatVector(node->GetSize(), 0.0f, 1)).Append("\n");
  text.Append(kL).Append("position: ");
  text.Append(FormatVector(transform != nullptr ? transform->GetPosition() : glm::vec3(0.0f), 0.0f, 1)).Append("\n");
  text.Append(kL).Append("parent layout: ").Append(kW);
  text.Append(parentLayout != nullptr ? InspectorTypeName(parentLayout) : CQXString("(none)")).Append("\n\n");
  text.Append(kL).Append("Mode::Layout CONFIG (applies to node):\n");
  if (ownConfig == nullptr) text.Append(kR).Append(" No layout config -- using defaults!\n");
  text.Append(InspectorAxisLine(" width: ", config.GetAxis(0)));
  text.Append(InspectorAxisLine(" height: ", config.GetAxis(1)));
  text.Append(kL).Append(" gravity: ");
  // Components the node leaves unset are filled from the parent's layout, or with 0 when there is
  // none, so the line shows the gravity in effect.
  FormatGravity(config.GetItemGravity(), parentLayout != nullptr ? parentLayout->GetGravity() : glm::vec3(0.0f), text);
  text.Append("\n");
  text.Append(InspectorEdges(" margins:", config.GetMargins())).Append("\n");
  text.Append(kL).Append(" flags: ");
  text.Append(config.IsLayoutable() ? kG : kR).Append(config.IsLayoutable() ? "layoutable" : "non-layoutable");
  if (config.IsBackground()) text.Append(kL).Append(", ").Append(kG).Append("background");
  if (config.GetMaintainAspectRatio()) text.Append(kL).Append(", ").Append(kG).Append("fixed aspect ratio");
  text.Append("\n");
  // The shared default config is a plain CQXLayoutConfig, so this line appears only for nodes with
  // an animating config of their own.
  if (const auto* animating = dynamic_cast<const CQXAnimatingLayoutConfig*>(&config)) {
    text.Append(kL).Append(" flags: ");
    text.Append(animating->GetAnimatePosition() ? kG : kR)
        .Append(animating->GetAnimatePosition() ? "anim pos" : "no pos anim");
    text.Append(kL).Append(", ");
    text.Append(animating->GetAnimateSize() ? kG : kR)
        .Append(animating->GetAnimateSize() ? "anim size" : "no size anim");
    text.Append("\n");
  }

  if (layout != nullptr) {
    text.Append("\n").Append(kL).Append("Mode::Layout (applies to children):\n");
    text.Append(kL).Append(" layout: ").Append(kW).Append(InspectorTypeName(layout)).Append("\n");
    text.Append(kL).Append(" gravity: ");
    // The layout's gravity is its own fallback, so components it leaves unset remain unset and
    // show in red.
    FormatGravity(layout->GetGravity(), layout->GetGravity(), text);
    text.Append("\n");
    text.Append(InspectorEdges(" padding:", layout->GetPadding())).Append("\n");
    text.Append(kL).Append(" reverse layers order ? ").Append(InspectorYesNo(layout->GetReverseChildrenOrder(), kR));
    text.Append("\n");
    // From here on the tests are separate ifs rather than a chain, because a layout can belong to
    // more than one of these types and then gets the lines of each.
    if (auto* animating = dynamic_cast<CQXAnimatingLayout*>(layout)) {
      text.Append(kL)
          .Append(" move time: ")
          .Append(kW)
          .Append(InspectorDecimal(animating->GetMoveTime()))
          .Append(" ms");
      text.Append(kL).Append(", size time: ").Append(kW).Append(InspectorDecimal(animating->GetSizeTime()));
      text.Append(" ms\n");
      CQXTimeInterpolator* interpolator = animating->GetTimeInterpolator();
      text.Append(kL).Append(" interpolator: ").Append(kW);
      text.Append(interpolator != nullptr ? InspectorTypeName(interpolator) : CQXString("(none)")).Append("\n");
    }
    if (auto* linear = dynamic_cast<CQXLinearLayout*>(layout)) {
      text.Append(kL).Append(" spacing: ").Append(FormatCompared(linear->GetSpacing(), 0.0f, 1, true));
      text.Append(kL).Append(", ");
      text.Append(linear->GetJustify() ? kG : kW).Append(linear->GetJustify() ? "justify" : "no justify").Append("\n");
      text.Append(kL).Append(" overflow: ").Append(kW);
      text.Append(InspectorName(linear->GetOverflow(), {"Ignore", "Offscreen", "Wrap", "Wrap & Offscreen"}));
      text.Append("\n");
      text.Append(kL).Append(" line-gravity: ").Append(kW);
      text.Append(InspectorName(linear->GetLineGravity(), {"Default", "Start", "Middle", "End", "Justify"}));
      text.Append("\n");
      if (auto* autoLinear = dynamic_cast<CQXAutoLinearLayout*>(layout)) {
        const int32_t condition = autoLinear->GetSwitchCondition();
        text.Append(kL).Append(" switch condition: ").Append(kL);
        // Every value other than 0 and 1 reads as "programmatic".
        text.Append(condition == 0 ? "surface" : condition == 1 ? "measure spec" : "programmatic").Append("\n");
        text.Append(kL).Append(" flip gravity on condition change: ");
        text.Append(InspectorYesNo(autoLinear->GetFlipGravity(), kW)).Append("\n");
        text.Append(kL).Append(" invert condition: ").Append(InspectorYesNo(autoLinear->GetInvertCondition(), kW));
        text.Append("\n");
      }
    }
    if (auto* grid = dynamic_cast<CQXGridLayout*>(layout)) {
      text.Append(kL).Append(" spacing: ").Append(FormatCompared(grid->GetSpacing(), 0.0f, 1, true));
      if (grid->GetTableCells()) text.Append(kL).Append(", ").Append(kW).Append("table cells");
      text.Append("\n");
      text.Append(kL).Append(" rows: ").Append(kW).Append(InspectorDecimal(grid->GetRows()));
      if (grid->GetUniformRows()) text.Append(" (uniform)");
      text.Append(kL).Append(", columns: ").Append(kW).Append(InspectorDecimal(grid->GetColumns()));
      if (grid->GetUniformColumns()) text.Append(" (uniform)");
      text.Append("\n");
      text.Append(kL).Append(" fill order: ");
      // The strings are indexed by the numeric fill order, starting with 0 for "Automatic". A new
      // order must be added at its own position, and one without a string shows as "Unknown".
      text.Append(InspectorName(
          grid->GetFillOrder(),
          {"Automatic", "Top Left-to-Right", "Left Top-to-Right", "Top Right-to-Left", "Right Top-to-Bottom",
           "Bottom Left-to-Right", "Left Bottom-to-Top", "Bottom Right-to-Left", "Right Bottom-to-Top"}));
      text.Append("\n");
      text.Append(kL).Append(" pack mode: ").Append(InspectorName(grid->GetPackMode(), {"Wrap", "Tetris", "First"}));
      text.Append("\n");
    }
    if (auto* autoLayout = dynamic_cast<CQXAutoLayout*>(layout)) {
      text.Append(kL).Append(" detect fill parent: ").Append(InspectorYesNo(autoLayout->GetDetectFillParent(), kW));
      text.Append("\n");
    }
  }
  text.Trim();
  return text;
}
