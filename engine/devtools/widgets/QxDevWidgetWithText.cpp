/*
 * Builds and maintains a page of text lines that can fill the screen or shrink to a corner box.
 * The label objects in m_lines belong to the widget and outlive the page, so text may be set
 * before the page exists and survives its being closed and reopened. CreatePage builds the view
 * tree once, and RefreshPage then applies everything that varies: title, lines and the full or
 * minimised layout. Changes of text, mode or corner therefore store their value first and end in
 * RefreshPage, which does nothing without a page.
 */
#include "devtools/widgets/QxDevWidgetWithText.h"

#include "overlay/geo/QxGeoButton.h"
#include "overlay/geo/QxGeoLabel.h"
#include "overlay/geo/QxGeoList.h"
#include "overlay/geo/QxGeoScene.h"

namespace {

using Flag = CQXGeoView::LayoutFlag;

constexpr glm::vec2 kDefaultSize{100.0f, 100.0f};
constexpr float kTitleScale = 2.0f;
constexpr float kCloseSide = 50.0f;
constexpr glm::vec2 kMinimizedSize{397.0f, 200.0f};
constexpr float kFullPadding = 7.0f;
constexpr float kMinimizedPadding = 5.0f;
const CQXColor kPanelBackground{0.0f, 0.0f, 0.0f, 0.75f};
const CQXColor kClearColor{0.0f, 0.0f, 0.0f, 0.0f};
const CQXColor kMinimizedHighlight{1.0f, 1.0f, 1.0f, 0.25f};

std::shared_ptr<CQXGeoLabel> MakeLabel(const CQXString& text, const CQXGeometryBatch::TextStyle& style,
                                       uint16_t flags) {
  auto label = std::make_shared<CQXGeoLabel>(glm::vec2(0.0f, 0.0f), kDefaultSize);
  label->layoutFlags = flags;
  CQXGeometryBatch::TextStyle wrapped = style;
  // Word wrapping replaces whatever wrap mode the caller's style had; the rest of the style is
  // kept.
  wrapped.wrapMode = CQXGeometryBatch::WrapWords;
  label->SetText(text, wrapped);
  return label;
}

}  // namespace

QX_RTTI_REGISTER(CQXDevWidgetWithText);

CQXDevWidgetWithText::CQXDevWidgetWithText(const CQXString& title, const CQXString& description)
    : CQXDevWidgetWithPage(title, description), m_minimizedAlignment(Flag::AlignTop | Flag::AlignRight) {}

CQXDevWidgetWithText::~CQXDevWidgetWithText() = default;

void CQXDevWidgetWithText::Show() { CreatePage(); }

void CQXDevWidgetWithText::Hide() { DestroyPage(); }

void CQXDevWidgetWithText::Draw() {
  // CreatePage is public and can make a page while the widget is Off, so having a page is not
  // enough reason to draw it.
  if (GetState() != On) {
    return;
  }
  CQXDevWidgetWithPage::Draw();
}

bool CQXDevWidgetWithText::HandleKeyEvent(const CQXKeyEvent& event) {
  if (m_minimized) {
    return false;
  }
  return CQXDevWidgetWithPage::HandleKeyEvent(event);
}

bool CQXDevWidgetWithText::OnBackButtonPressed() {
  if (m_minimized) {
    return false;
  }
  NotifyClicked();
  return true;
}

void CQXDevWidgetWithText::CreatePage() {
  // A second call keeps the existing page instead of replacing it and its signal connections.
  if (m_page) {
    return;
  }
  m_page = std::make_shared<CQXGeoScene>(glm::vec2(0.0f, 0.0f), kDefaultSize);
  m_page->layoutFlags = Flag::FillHeight | Flag::FillWidth;

  m_pagePanel = std::make_shared<CQXGeoButton>(glm::vec2(0.0f, 0.0f), kDefaultSize);
  m_pagePanel->backgroundColor = kPanelBackground;
  m_pagePanel->focusState = CQXGeoView::NotFocusable;
  m_pagePanel->spacing = 4.0f;
  m_pagePanel->padding = kFullPadding;
  m_page->AddChild(m_pagePanel);
  // Connected for both modes; MoveMinimizedBox ignores the click while the page is full size.
  m_pagePanel->Clicked.Connect(*this, &CQXDevWidgetWithText::MoveMinimizedBox);

  auto titleBar = std::make_shared<CQXGeoView>(glm::vec2(0.0f, 0.0f), glm::vec2(0.0f, 50.0f));
  titleBar->layoutFlags = Flag::Horizontal | Flag::FitHeight | Flag::FillWidth;
  titleBar->padding = 3.0f;
  m_pagePanel->AddChild(titleBar);

  CQXGeometryBatch::TextStyle titleStyle;
  titleStyle.scale = kTitleScale;
  m_titleLabel = MakeLabel(GetTitle(), titleStyle, Flag::CenterVertically | Flag::FillWidth | Flag::FitHeight);
  titleBar->AddChild(m_titleLabel);
  m_closeButton = std::make_shared<CQXGeoCloseButton>(kCloseSide);
  m_closeButton->layoutFlags = Flag::CenterVertically;
  titleBar->AddChild(m_closeButton);
  m_closeButton->Clicked.Connect(*this, &CQXDevWidgetWithText::OnCloseClicked);

  m_lineList = std::make_shared<CQXGeoList>(glm::vec2(0.0f, 0.0f), kDefaultSize);
  m_lineList->spacing = 0.0f;
  m_lineList->padding = 3.0f;
  m_pagePanel->AddChild(m_lineList);

  // Must come last: it uses the title label, line list, panel and close button made above, and
  // sets the layout flags the panel and list have not been given yet.
  RefreshPage();
}

void CQXDevWidgetWithText::DestroyPage() {
  // m_lines and m_minimized are left alone, so the next CreatePage shows the same lines in the
  // same mode.
  m_titleLabel.reset();
  m_lineList.reset();
  m_pagePanel.reset();
  m_closeButton.reset();
  m_page.reset();
}

void CQXDevWidgetWithText::SetText(const CQXString& text, const CQXGeometryBatch::TextStyle& style) {
  m_lines.clear();
  for (const CQXString& line : text.Split(CQXString("\n"), true, CQXString::All)) {
    AddLine(line, style);
  }
  // While a page is open, AddLine has appended the new labels after the old ones in the list; this
  // refresh empties the list and adds only the current lines.
  RefreshPage();
}

void CQXDevWidgetWithText::AddLine(const CQXString& text, const CQXGeometryBatch::TextStyle& style) {
  auto label = MakeLabel(text.IsEmpty() ? CQXString(" ") : text, style, Flag::FillWidth | Flag::FitHeight);
  m_lines.push_back(label);
  // With a page open the line is added directly, without a refresh. Without one it waits in
  // m_lines for CreatePage.
  if (m_lineList) {
    m_lineList->AddChild(label);
  }
}

void CQXDevWidgetWithText::RefreshPage() {
  if (!m_page) {
    return;
  }
  // The label's own style is read back so that the title keeps its scale and wrapping when the
  // text is replaced.
  CQXGeometryBatch::TextStyle titleStyle = m_titleLabel->GetTextStyle();
  m_titleLabel->SetText(GetTitle(), titleStyle);
  // The list is emptied first because lines already in it would otherwise be added a second time.
  m_lineList->RemoveAllChildren();
  for (const std::shared_ptr<CQXGeoLabel>& line : m_lines) {
    m_lineList->AddChild(line);
  }
  if (!m_minimized) {
    m_page->inputBlocking = true;
    m_pagePanel->layoutFlags = Flag::Vertical | Flag::FillHeight | Flag::FillWidth;
    m_lineList->layoutFlags = Flag::Vertical | Flag::FillHeight | Flag::FillWidth;
    // Only undoes what the minimised branch set, so any other focus state the list has is kept.
    if (m_lineList->focusState == CQXGeoView::NotFocusable) {
      m_lineList->focusState = CQXGeoView::Focusable;
    }
    m_pagePanel->padding = kFullPadding;
    m_pagePanel->highlightColor = kClearColor;
    m_closeButton->visible = true;
  } else {
    m_page->inputBlocking = false;
    // Only the minimised box gets a size here, since the full page has fill flags in both
    // directions. FitHeight leaves the box's height to its content.
    m_pagePanel->size = kMinimizedSize;
    m_pagePanel->layoutFlags = m_minimizedAlignment | Flag::Vertical | Flag::FitHeight;
    m_pagePanel->padding = kMinimizedPadding;
    m_pagePanel->highlightColor = kMinimizedHighlight;
    m_lineList->layoutFlags = Flag::Vertical | Flag::FillWidth | Flag::FitHeight;
    m_lineList->focusState = CQXGeoView::NotFocusable;
    m_closeButton->visible = false;
  }
}

void CQXDevWidgetWithText::SetMinimized(bool minimized) {
  m_minimized = minimized;
  RefreshPage();
}

void CQXDevWidgetWithText::MoveMinimizedBox(const std::shared_ptr<CQXGeoButton>& /*panel*/) {
  if (!m_minimized) {
    return;
  }
  const uint16_t alignment = m_minimizedAlignment;
  // Top and left must be tested together before top alone, or the top-left box would be taken for
  // the top-right one. From the default corner the clicks lead top right, bottom left, top left,
  // bottom right and back to top right, so every corner is reached.
  if ((alignment & Flag::AlignTop) != 0 && (alignment & Flag::AlignLeft) != 0) {
    m_minimizedAlignment = Flag::AlignBottom | Flag::AlignRight;
  } else if ((alignment & Flag::AlignTop) != 0) {
    m_minimizedAlignment = Flag::AlignBottom | Flag::AlignLeft;
  } else if ((alignment & Flag::AlignLeft) != 0) {
    m_minimizedAlignment = Flag::AlignTop | Flag::AlignLeft;
  } else {
    m_minimizedAlignment = Flag::AlignTop | Flag::AlignRight;
  }
  RefreshPage();
}
