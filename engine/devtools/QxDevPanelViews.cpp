/*
 * Draws the panel's rows, configure tabs and headers into a geometry batch and passes their clicks
 * on as signals. A row or header makes its buttons and connects to them in its constructor;
 * BuildChildren then puts them into the view tree. A button's click runs a private handler of its
 * row, which emits it again with the row's index, while the header emits a plain Close. The Draw
 * methods start from the view's world position, which is already in pixels, and multiply their own
 * sizes by the world scale, apart from a few fixed margins.
 */
#include "devtools/QxDevPanelViews.h"

#include <glm/vec4.hpp>

#include "asset/gpu/QxAssetTexture.h"
#include "overlay/QxGeometryBatch.h"

namespace {

const CQXColor kWhite(1.0f, 1.0f, 1.0f, 1.0f);
const CQXColor kGrey(128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f);
// Red and lime fill the OFF and ON boxes; their alpha lets the row show through.
const CQXColor kRed(1.0f, 0.0f, 0.0f, 0.75f);
const CQXColor kLime(0.0f, 1.0f, 0.0f, 0.75f);
const CQXColor kYellow(1.0f, 1.0f, 0.0f, 1.0f);

// The configure tab's side that a configure button of that size gets.
constexpr float kConfigButtonWidth = 30.0f;
// In unscaled units; the header uses it both to make the button and to centre it.
constexpr float kCloseButtonSide = 50.0f;

float CodePointCount(const CQXString& text) {
  // The pixel font draws one cell per code point; continuation bytes take none.
  size_t count = 0;
  for (const char* p = text.GetCString(); *p != '\0'; ++p) {
    // A continuation byte has 10 as its top bits. For the two bytes 0xC3 0xA9, the first masks to
    // 0xC0 and counts, the second masks to 0x80 and does not: one cell.
    if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++count;
  }
  return static_cast<float>(count);
}

}  // namespace

// ---- Item button ----

CQXDevPanelItemButton::CQXDevPanelItemButton(const glm::vec2& position, const glm::vec2& size)
    : CQXGeoButton(position, size) {}

// The base button draws first, and the texts and the state box are added after it.
void CQXDevPanelItemButton::Draw(CQXGeometryBatch& batch) {
  CQXGeoButton::Draw(batch);
  if (!visible) return;

  const glm::vec2& world = GetWorldPosition();
  const float s = GetWorldScale();
  const float x = world.x;
  const float y = world.y;
  const float w = size.x;
  const float h = size.y;

  if (!shortcut.IsEmpty()) {
    batch.DrawText(shortcut, glm::vec2(x + 4.0f * s, y + 4.0f * s), 0.75f * s, kGrey);
  }

  const CQXColor& titleColor = state == CQXDevWidget::Disabled ? kGrey : kWhite;
  const float e = 16.0f * s;
  // Half the height of the text block, which is centred on the row. At scale 1 a title of 32, a
  // gap of 5 and a description of 16 make 53, so d is 26.5: the title runs from 26.5 above the
  // middle to 5.5 below it, and the description from 10.5 to 26.5 below. A lone title takes half
  // of its 32.
  const float d = description.IsEmpty() ? 16.0f * s : (32.0f * s + 5.0f + e) / 2.0f;
  const float middle = y + h * s / 2.0f;
  // The title's offset is not scaled: the rows' text keeps its margin at every scale.
  batch.DrawText(title, glm::vec2(x + 16.0f, middle - d), 2.0f * s, titleColor);
  if (!description.IsEmpty()) {
    batch.DrawText(description, glm::vec2(x + 16.0f, middle + d - e), s, kGrey);
  }

  // Neutral and Disabled rows have nothing to switch and get no box.
  if (state == CQXDevWidget::Off || state == CQXDevWidget::On) {
    const float box = 50.0f * s;
    // With a box 50 wide, a centre 41 from the right leaves a margin of 16 there.
    const float centreX = x + (w - 41.0f) * s;
    batch.AddRect(glm::vec4(centreX - box / 2.0f, middle - box / 2.0f, box, box),
                  state == CQXDevWidget::On ? kLime : kRed);
    const CQXString label(state == CQXDevWidget::On ? "ON" : "OFF");
    const float textScale = 1.5f * s;
    // The label is measured by hand because DrawText is given its top left corner; half of the
    // width and height is taken off to centre it.
    const float textWidth = CodePointCount(label) * static_cast<float>(CQXGeometryBatch::kGlyphWidth) * textScale;
    const float textHeight = static_cast<float>(CQXGeometryBatch::kGlyphHeight) * textScale;
    batch.DrawText(label, glm::vec2(centreX - textWidth / 2.0f, middle - textHeight / 2.0f), textScale, titleColor);
  }
}

// ---- Configure tab ----

CQXDevPanelItemConfigButton::CQXDevPanelItemConfigButton(const glm::vec2& position, const glm::vec2& size)
    : CQXGeoButton(position, size) {
  // The trailing space counts as a cell when the caption is centred, which moves the mark left to
  // where the triangle is taller.
  caption = CQXString("? ");
}

void CQXDevPanelItemConfigButton::DrawFocusFrame(CQXGeometryBatch& batch) {
  if (focusState != Focused) return;
  const glm::vec2& world = GetWorldPosition();
  const float s = GetWorldScale();
  const glm::vec2 top(world.x, world.y);
  const glm::vec2 bottom(world.x, world.y + size.y * s);
  // The vertical side is at the left and the tip halfway down the right edge: a 30 × 100 tab at
  // the origin has its corners at (0, 0), (0, 100) and (30, 50).
  const glm::vec2 tip(world.x + size.x * s, world.y + size.y * s / 2.0f);
  // Two pixels at every scale: the frame marks the focus, it is not part of the tab's shape.
  batch.DrawLine(top, bottom, kYellow, 2.0f, 10.0f, CQXGeometryBatch::LineSolid, CQXGeometryBatch::CapNone,
                 CQXGeometryBatch::CapNone);
  batch.DrawLine(bottom, tip, kYellow, 2.0f, 10.0f, CQXGeometryBatch::LineSolid, CQXGeometryBatch::CapNone,
                 CQXGeometryBatch::CapNone);
  batch.DrawLine(tip, top, kYellow, 2.0f, 10.0f, CQXGeometryBatch::LineSolid, CQXGeometryBatch::CapNone,
                 CQXGeometryBatch::CapNone);
}

void CQXDevPanelItemConfigButton::Draw(CQXGeometryBatch& batch) {
  if (!visible) return;
  // The plain view's drawing: the button's own caption with its shadow and its rectangular
  // highlight do not suit a triangle.
  CQXGeoView::Draw(batch);

  const glm::vec2& world = GetWorldPosition();
  const float s = GetWorldScale();
  // The same three corners as in DrawFocusFrame; change them together, or the frame no longer
  // follows the tab.
  const glm::vec2 top(world.x, world.y);
  const glm::vec2 bottom(world.x, world.y + size.y * s);
  const glm::vec2 tip(world.x + size.x * s, world.y + size.y * s / 2.0f);
  batch.AddTriangle(top, bottom, tip, tabColor);

  if (!caption.IsEmpty()) {
    const float n = CodePointCount(caption);
    // Half of a cell 9 wide is taken off per code point, and half of a height of 16. For "? " that
    // is 9 units left of the centre, so the mark's own cell ends at the centre.
    batch.DrawText(caption,
                   glm::vec2(world.x + size.x * s / 2.0f - 4.5f * n * s, world.y + size.y * s / 2.0f - 8.0f * s), s,
                   kWhite);
  }
  // Laid over the tab and its caption; a held key shows the same as a pointer press.
  if (IsPressed() || IsKeyHeld()) batch.AddTriangle(top, bottom, tip, highlightColor);
}

// ---- Row ----

CQXDevPanelItemView::CQXDevPanelItemView(const glm::vec2& position, const glm::vec2& size, float itemButtonWidth)
    : CQXGeoView(position, size) {
  // The tab starts where the item button ends. As it is 30 wide, a row 400 wide needs an
  // itemButtonWidth of 370.
  m_itemButton = std::make_shared<CQXDevPanelItemButton>(glm::vec2(0.0f, 0.0f), glm::vec2(itemButtonWidth, size.y));
  m_configButton = std::make_shared<CQXDevPanelItemConfigButton>(glm::vec2(itemButtonWidth, 0.0f),
                                                                 glm::vec2(kConfigButtonWidth, size.y));
  m_itemButton->Clicked.Connect(*this, &CQXDevPanelItemView::OnItemButtonClicked);
  m_configButton->Clicked.Connect(*this, &CQXDevPanelItemView::OnConfigButtonClicked);
}

// The buttons are shared and may outlive the row, for instance while a key's click holds one; a
// later click must not reach a destroyed row.
CQXDevPanelItemView::~CQXDevPanelItemView() { CQXSignalHandler::DisconnectAll(); }

void CQXDevPanelItemView::BuildChildren() {
  AddChild(m_itemButton);
  AddChild(m_configButton);
}

void CQXDevPanelItemView::OnItemButtonClicked() {
  // A click may rebuild the list that holds this row (a configuration item that changes its
  // texts): the row stays alive until its emission is over.
  const std::shared_ptr<CQXGeoView> keep = weak_from_this().lock();
  // The index is -1 until SetIndex is called. Such a row stays silent, since the cast would turn
  // -1 into 4294967295.
  if (m_index >= 0) Clicked.Emit(static_cast<uint32_t>(m_index));
}

void CQXDevPanelItemView::OnConfigButtonClicked() {
  // Held for the same reason as in OnItemButtonClicked: ConfigureClicked is a member and must
  // survive its own emission.
  const std::shared_ptr<CQXGeoView> keep = weak_from_this().lock();
  if (m_index >= 0) ConfigureClicked.Emit(static_cast<uint32_t>(m_index));
}

// ---- Header ----

CQXDevPanelHeaderView::CQXDevPanelHeaderView(const glm::vec2& position, const glm::vec2& size, const CQXString& text,
                                             const std::shared_ptr<CQXAssetTextureBase>& logo)
    : CQXGeoView(position, size), m_logo(logo), m_text(text) {
  m_closeButton = std::make_shared<CQXGeoCloseButton>(kCloseButtonSide);
  // Centres the button in a square as wide as the header is high, at the right end. In a 600 × 100
  // header it lands at (525, 25), with 25 free above, below and to the right.
  m_closeButton->SetPosition(
      glm::vec2(size.x - size.y / 2.0f - kCloseButtonSide / 2.0f, size.y / 2.0f - kCloseButtonSide / 2.0f), true);
  m_closeButton->Clicked.Connect(*this, &CQXDevPanelHeaderView::OnCloseClicked);
}

CQXDevPanelHeaderView::~CQXDevPanelHeaderView() { CQXSignalHandler::DisconnectAll(); }

void CQXDevPanelHeaderView::BuildChildren() { AddChild(m_closeButton); }

void CQXDevPanelHeaderView::OnCloseClicked() {
  // A listener may drop the header while it closes the panel, and the Close signal would go with
  // it.
  const std::shared_ptr<CQXGeoView> keep = weak_from_this().lock();
  Close.Emit();
}

void CQXDevPanelHeaderView::Draw(CQXGeometryBatch& batch) {
  if (!visible) return;
  CQXGeoView::Draw(batch);
  const glm::vec2& world = GetWorldPosition();
  const float s = GetWorldScale();
  // The 24 is half of the caption's height, counted as 16 units at scale 3.
  batch.DrawText(m_text, glm::vec2(world.x + 16.0f * s, world.y + size.y * s / 2.0f - 24.0f * s), 3.0f * s, kWhite);
  if (m_logo != nullptr) {
    // 17.5 + 65 + 17.5 makes 100, so the logo is centred vertically in a header 100 units high.
    batch.AddTexturedRect(m_logo, glm::vec4(world.x + 17.5f * s, world.y + 17.5f * s, 65.0f * s, 65.0f * s), kWhite,
                          glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
  }
}

// ---- Clipping view ----

CQXDevPanelSubListClippingView::CQXDevPanelSubListClippingView(const glm::vec2& position, const glm::vec2& size)
    : CQXGeoView(position, size) {}

void CQXDevPanelSubListClippingView::Draw(CQXGeometryBatch& batch) {
  if (!visible) return;
  const glm::vec2& world = GetWorldPosition();
  const float s = GetWorldScale();
  // The visible part starts 550 units right of this view's own left edge. At scale 1, a view at x
  // = 0 and 400 wide shows its children from 550 to 950, and whatever lies further left stays
  // hidden.
  batch.PushClipRect(glm::vec4(world.x + 550.0f * s, world.y, size.x * s, size.y * s));
  CQXGeoView::Draw(batch);
  // Must match the push, or the clip would stay on for what is drawn next; the early return above
  // comes before both.
  batch.PopClipRect();
}
