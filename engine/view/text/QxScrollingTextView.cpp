/*
 * Shows a long text as a list with one item per line, and keeps an optional indicator in step with
 * the scroll position. SetItemTemplate has to come first, because it creates the adapter that
 * holds the lines; without it a text is stored but gives no items. SetText and SetMarkedUpText
 * clear the old lines, split the new text and append each line with a size measured on a temporary
 * item view. The list then asks the adapter for sizes and populates item views. Arrow keys and
 * trackpad drags go to the vertical scroll controller, and what they don't use goes on to the list
 * view.
 */
#include "view/text/QxScrollingTextView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "appcontext/QxAppContext.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxSurface.h"
#include "layout/QxLayoutConfig.h"
#include "layout/QxLinearLayout.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "signal/event/QxInputEvent.h"
#include "signal/time/QxTime.h"
#include "view/QxFocusRequirement.h"
#include "view/QxViewTemplate.h"
#include "view/list/QxNodeAdapter.h"

QX_RTTI_REGISTER(CQXScrollingTextView);

namespace {

constexpr const char* kScrollingTextViewTag = "ScrollingTextView";
constexpr const char* kTextNodeName = "Placeholder-Text";
// A key pages by this share of the view's height, over this time.
constexpr float kPageShare = 0.4f;
constexpr uint64_t kPageMilliseconds = 100;
// The indicator never gets shorter than this share of the view's height.
constexpr float kIndicatorMinimumShare = 0.05f;
// Trackpad gestures: sideways at or beyond this is no drag; beyond that along an end already in
// view hands the gesture on; and how far a unit of trackpad drags the content.
constexpr float kTrackpadSideways = 0.2f;
constexpr float kTrackpadPastEnd = 0.25f;
constexpr float kTrackpadToContent = 1000.0f;

}  // namespace

namespace qorvex_private {

// The lines of a scrolling text view, one item each.
class ScrollingTextListAdapter : public CQXViewAdapter {
 public:
  struct Line {
    // The item view last populated for the line; it may be gone.
    std::shared_ptr<CQXSceneNodeProxy> view;
    CQXString text;
    // Empty for plain text.
    std::vector<CQXTextStyle> runs;
    // Both stay zero until an item view has been populated with the line.
    float width = 0.0f;
    float height = 0.0f;
  };

  explicit ScrollingTextListAdapter(std::shared_ptr<CQXAssetViewTemplate> itemTemplate)
      : m_itemTemplate(std::move(itemTemplate)) {}

  uint32_t GetItemCount() override { return static_cast<uint32_t>(m_lines.size()); }
  glm::vec3 GetItemSize(uint32_t index) override {
    if (index >= m_lines.size()) return glm::vec3(0.0f);
    return glm::vec3(m_lines[index].width, m_lines[index].height, 1.0f);
  }
  std::shared_ptr<CQXAssetViewTemplate> GetItemTemplate(uint32_t /*index*/) override { return m_itemTemplate; }

  // Works in both directions: the view gets the line's text and styles, and the line takes over
  // the view's size. GetItemSize therefore answers the size of the view that showed the line last.
  void PopulateItem(uint32_t index, CQXSceneView& view) override {
    if (index >= m_lines.size()) return;
    Line& line = m_lines[index];
    if (view.FindNode(kTextNodeName) == nullptr) {
      QX_LOG(kScrollingTextViewTag, CQXLogSeverity::Error, "FindNode couldn't find node with name '%s'", kTextNodeName);
    } else if (auto* text = view.FindNode<CQXTextSceneNode>(kTextNodeName)) {
      text->SetText(line.text);
      if (!line.runs.empty()) text->SetStyles(line.runs);
    }
    line.view = view.CQXSceneNode::GetProxy();
    const glm::vec3& size = view.GetSize();
    line.width = size.x;
    line.height = size.y;
  }

  // The line takes the size of an item view showing it (a view of the item template made for
  // that), then its item is reported to the list.
  void Append(Line line, CQXSceneView* measure) {
    // The line has to be stored before the two calls below, since PopulateItem and listeners of
    // ItemInserted look it up by index. Measuring comes before the signal so that a listener
    // asking for the size gets the real one.
    m_lines.push_back(std::move(line));
    const auto index = static_cast<uint32_t>(m_lines.size() - 1);
    if (measure != nullptr) PopulateItem(index, *measure);
    ItemInserted.Emit(index);
  }
  // Every item is reported gone, the last first, while its line still answers.
  void Clear() {
    // Compares before it decrements, so three lines report 2, 1, 0 and an empty list reports
    // nothing.
    for (size_t index = m_lines.size(); index-- > 0;) ItemRemoved.Emit(static_cast<unsigned int>(index));
    m_lines.clear();
  }
  size_t GetLineCount() const { return m_lines.size(); }

 private:
  std::shared_ptr<CQXAssetViewTemplate> m_itemTemplate;
  std::vector<Line> m_lines;
};

}  // namespace qorvex_private

using qorvex_private::ScrollingTextListAdapter;

CQXScrollingTextView::CQXScrollingTextView() = default;

CQXScrollingTextView::~CQXScrollingTextView() {
  // The items go back to the adapter before it goes.
  SetAdapter(nullptr);
}

std::unique_ptr<IQXLayout> CQXScrollingTextView::CreateDefaultLayout() { return std::make_unique<CQXColumnLayout>(); }

bool CQXScrollingTextView::Init() {
  // A layout set before Init is kept.
  if (GetLayout() == nullptr) SetLayout(CreateDefaultLayout());
  if (!CQXListView::Init()) return false;
  if (QxIsFocusRequired(*this)) {
    SetFocusable(true);
    for (const CQXEvent::Type type :
         {CQXEvent::KeyDown, CQXEvent::KeyUp, CQXEvent::TrackpadDown, CQXEvent::TrackpadMove, CQXEvent::TrackpadUp})
      AddEventHandler(type, this, false);
  }
  if (CQXSceneNode* indicator = FindChildByName("scrollbar")) {
    // Held by proxy, so that sizing and placing can notice when the node is gone and do nothing.
    m_indicator = indicator->GetProxy();
    // The resting y, to which SizeIndicator returns the node.
    m_indicatorY = indicator->GetPosition().y;
    // A layout config is made where there is none, so that its position animation can be turned
    // off; otherwise the indicator could trail behind the scroll position.
    if (indicator->GetLayoutConfig() == nullptr) indicator->CreateDefaultLayoutConfig();
    if (auto* config = dynamic_cast<CQXAnimatingLayoutConfig*>(indicator->GetLayoutConfig()))
      config->SetAnimatePosition(false);
    if (IsVerticalScrollEnabled()) {
      VerticalOverflowChanged.Connect(*this, &CQXScrollingTextView::SizeIndicator);
      VerticalPositionChanged.Connect(*this, &CQXScrollingTextView::PlaceIndicator);
    }
  }
  return true;
}

uint32_t CQXScrollingTextView::GetLineCount() const {
  return m_adapter != nullptr ? static_cast<uint32_t>(m_adapter->GetLineCount()) : 0;
}

bool CQXScrollingTextView::SetItemTemplate(const CQXString& name) {
  if (m_itemTemplate != nullptr) {
    QX_LOG(
        kScrollingTextViewTag, CQXLogSeverity::Warning,
        "A list item template has already been assigned to this scrolling text view. Any existing text will be " "cleared and the provided item template will be used instead.");
    // Done while the old adapter is still installed, so that it can report its items gone before
    // it is replaced.
    Clear();
    m_text.Clear();
    m_markedUpText.Clear();
  }
  std::shared_ptr<CQXAssetViewTemplate> itemTemplate = CQXViewTemplate::GetViewTemplate(name);
  if (itemTemplate == nullptr) {
    QX_LOG(kScrollingTextViewTag, CQXLogSeverity::Error, "Could not locate list item view template: %s",
           name.GetCString());
    // The former template and adapter stay in use when the name is unknown.
    return false;
  }
  m_itemTemplate = itemTemplate;
  auto adapter = std::make_unique<ScrollingTextListAdapter>(itemTemplate);
  // The list takes ownership in the next step, so the plain pointer must be read before the move.
  // It is valid only as long as the list keeps this adapter.
  m_adapter = adapter.get();
  SetAdapter(std::move(adapter));
  return true;
}

// Leaves the stored texts alone; the callers replace or clear them.
void CQXScrollingTextView::Clear() {
  if (m_adapter != nullptr) m_adapter->Clear();
  ScrollToVerticalFraction(0.0f);
  SizeIndicator();
}

void CQXScrollingTextView::SetText(const CQXString& text) {
  Clear();
  AppendLines(text, nullptr);
  NotifyNodeObserver(QxNodeScrollingTextChanged);
  m_text = text;
  m_markedUpText.Clear();
  SizeIndicator();
  RefreshList();
}

void CQXScrollingTextView::SetMarkedUpText(const CQXString& text) {
  Clear();
  CQXString plain;
  std::vector<CQXTextStyle> runs;
  bool parsed = true;
  // The item's own text node tells how unstyled text looks.
  std::unique_ptr<CQXSceneView> probe(m_itemTemplate != nullptr ? m_itemTemplate->BuildView(GetSceneManager())
                                                                : nullptr);
  auto* node = probe != nullptr ? probe->FindNode<CQXTextSceneNode>(kTextNodeName) : nullptr;
  // May refer to a style inside the probe's text node, so the probe must live until Parse has
  // returned.
  const CQXTextStyle& base =
      node != nullptr && !node->GetStyles().empty() ? node->GetStyles().front() : CQXTextSceneNode::GetDefaultStyle();
  parsed = CQXQorveXMarkupParser().Parse(text, base, nullptr, false, &plain, &runs);
  probe.reset();
  // Also runs after a failed parse, with whatever text and styles the parser delivered; the
  // failure is only logged.
  AppendLines(plain, &runs);
  NotifyNodeObserver(QxNodeScrollingTextChanged);
  m_text = plain;
  m_markedUpText = text;
  if (!parsed) {
    QX_LOG(
        kScrollingTextViewTag, CQXLogSeverity::Warning,
        "One or more errors were encountered while parsing marked-up text. The assigned text and styles may not be " "what is expected.");
  }
  SizeIndicator();
  RefreshList();
}

void CQXScrollingTextView::AppendLines(const CQXString& plainText, const std::vector<CQXTextStyle>* runs) {
  if (m_adapter == nullptr) return;
  // The runs as code-point ranges of the whole text.
  struct Range {
    int32_t start;
    int32_t end;
    const CQXTextStyle* style;
  };
  // A run stores only its end, so its start is the end of the run before it. In "ab\ncd", runs
  // ending at 4 and -1 become the ranges 0 to 4 and 4 to 5. The entries point into runs, which
  // must outlive them.
  std::vector<Range> ranges;
  const auto total = static_cast<int32_t>(plainText.GetLength());
  if (runs != nullptr) {
    int32_t start = 0;
    for (const CQXTextStyle& run : *runs) {
      const int32_t end = run.end < 0 ? total : run.end;
      ranges.push_back({start, end, &run});
      start = end;
    }
  }
  CQXSceneManager* manager = GetSceneManager();
  int32_t lineStart = 0;
  for (const CQXString& piece : plainText.Split("\n", false, CQXString::All)) {
    ScrollingTextListAdapter::Line line;
    const auto length = static_cast<int32_t>(piece.GetLength());
    // A blank keeps an empty line's height.
    line.text = piece.IsEmpty() ? CQXString(" ") : piece;
    const int32_t lineEnd = lineStart + length;
    for (const Range& range : ranges) {
      // An ordinary line takes each range that overlaps it. An empty line has no code points to
      // overlap, so it takes the range holding its start position; a range that is itself empty
      // counts as one code point wide.
      const bool covers = length == 0 ? range.start <= lineStart && lineStart < std::max(range.end, range.start + 1)
                                      : range.start < lineEnd && range.end > lineStart;
      if (!covers) continue;
      CQXTextStyle style = *range.style;
      // Ends are relative to the line. In "ab\ncd" the second line starts at 3, so the range from
      // 0 to 4 ends at 1 and styles just the "c".
      style.end = std::min(range.end, lineEnd) - lineStart;
      line.runs.push_back(style);
    }
    // The last run is left open, so it covers the rest of the line, including the blank put into
    // an empty line, where the computed end would be 0.
    if (!line.runs.empty()) line.runs.back().end = -1;
    // The extra one skips the newline, which belongs to no line: after "ab" at 0 the next line
    // starts at 3.
    lineStart = lineEnd + 1;
    // Lives only for this pass; the line keeps the size measured on it.
    std::unique_ptr<CQXSceneView> measure(m_itemTemplate != nullptr ? m_itemTemplate->BuildView(manager) : nullptr);
    m_adapter->Append(std::move(line), measure.get());
  }
}

void CQXScrollingTextView::RefreshList() { InvalidateLayout(LayoutMeasure); }

void CQXScrollingTextView::Arrange() {
  // Comes first because it can change the content height compared below.
  CQXListView::Arrange();
  // SetText sizes the indicator before the list has measured the new lines.
  if (GetContentBounds().GetHeight() == m_indicatorContentHeight) return;
  // Sizing puts the indicator back at its resting y, so placing it has to follow.
  SizeIndicator();
  PlaceIndicator(GetVerticalScrollFraction());
}

// ---- Indicator ----

void CQXScrollingTextView::SizeIndicator(bool /*overflowing*/) {
  CQXSceneNode* indicator = m_indicator != nullptr ? m_indicator->GetNode() : nullptr;
  if (indicator == nullptr) return;
  const float viewHeight = GetSize().y;
  const float contentHeight = GetContentBounds().GetHeight();
  // Remembered so that Arrange can return early while the content height is unchanged.
  m_indicatorContentHeight = contentHeight;
  // Fills the view when all content fits; otherwise the height shrinks with the visible share. A
  // view of 200 with content of 800 gives 200 / 800 * 200 = 50 and a travel of 150. Content of
  // 8000 would give 5, which the minimum raises to 10.
  float height = viewHeight;
  if (contentHeight > viewHeight)
    height = std::max(viewHeight / contentHeight * viewHeight, viewHeight * kIndicatorMinimumShare);
  m_indicatorTravel = viewHeight - height;
  const glm::vec3& size = indicator->GetSize();
  indicator->SetSize(glm::vec3(size.x, height, size.z), false);
  indicator->SetPositionY(m_indicatorY);
}

// Needs the travel from SizeIndicator: height plus travel is the view height used there, so the
// second term is half of it. With a view of 200, content of 800 and a height of 50, y runs from
// 100 at fraction 0 to 750 + 100 = 850 at fraction 1.
void CQXScrollingTextView::PlaceIndicator(float fraction) {
  CQXSceneNode* indicator = m_indicator != nullptr ? m_indicator->GetNode() : nullptr;
  if (indicator == nullptr || !IsVerticalScrollEnabled()) return;
  const float height = indicator->GetSize().y;
  const float contentHeight = GetContentBounds().GetHeight();
  indicator->SetPositionY(fraction * (contentHeight - height) + (height + m_indicatorTravel) * 0.5f);
}

// ---- Input ----

bool CQXScrollingTextView::HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) {
  if (event == nullptr) return false;
  const CQXEvent::Type type = event->GetType();
  if (type == CQXEvent::KeyDown || type == CQXEvent::KeyUp) {
    // The scene view's handling runs first and its answer is kept, so a key it handled still
    // counts as handled when neither the arrows nor the list use it.
    const bool handled = CQXSceneView::HandleEvent(dispatcher, event);
    const CQXKeyEvent* key = CQXKeyEvent::Cast(event);
    if (type == CQXEvent::KeyDown && key != nullptr && HandleKeyDown(key->m_eKeyCode)) return true;
    return CQXListView::HandleEvent(dispatcher, event) || handled;
  }
  // Relies on the trackpad types being consecutive in the enum, with down first and up last.
  if (type >= CQXEvent::TrackpadDown && type <= CQXEvent::TrackpadUp) return HandleTrackpad(dispatcher, event);
  return CQXListView::HandleEvent(dispatcher, event);
}

bool CQXScrollingTextView::HandleKeyDown(int32_t keyCode) {
  const float viewHeight = GetSize().y;
  const float fraction = GetVerticalScrollFraction();
  CQXScrollController* vertical = GetController(Vertical);
  if (keyCode == CQXKeyEvent::ArrowDown) {
    // At the end, or when all content fits, the key is not used, and HandleEvent passes it on to
    // the list.
    if (std::fabs(fraction - 1.0f) <= 2.0f * FLT_EPSILON || viewHeight >= GetContentBounds().GetHeight()) return false;
    // Moving down the text is a negative distance: a view 500 high scrolls by -200.
    vertical->AnimateBy(kPageMilliseconds, -kPageShare * viewHeight, nullptr, true);
    return true;
  }
  if (keyCode == CQXKeyEvent::ArrowUp) {
    if (std::fabs(fraction) <= 2.0f * FLT_EPSILON) return false;
    vertical->AnimateBy(kPageMilliseconds, kPageShare * viewHeight, nullptr, true);
    return true;
  }
  return false;
}

// The share of the surface height that the view takes up on screen, so a view 270 high on a
// surface of 1080 gives 0.25. Without a usable surface or on-screen height it is 1, which leaves
// the trackpad positions as they are.
float CQXScrollingTextView::GetTrackpadScale() {
  const CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  const float onScreen = CQXSceneNodeUtility::GetScreenBoundingBox(this).GetHeight();
  if (surface == nullptr || surface->GetHeight() <= 0 || !(onScreen > 0.0f)) return 1.0f;
  return onScreen / static_cast<float>(surface->GetHeight());
}

bool CQXScrollingTextView::HandleTrackpad(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) {
  const CQXTrackpadEvent* trackpad = CQXTrackpadEvent::Cast(event);
  if (trackpad == nullptr) return CQXListView::HandleEvent(dispatcher, event);
  const float scale = GetTrackpadScale();
  const float x = trackpad->positionX * scale;
  const float y = trackpad->positionY * scale;
  const uint64_t time = QxGetFrameworkTime().GetCurrentTimeMs();
  CQXScrollController* vertical = GetController(Vertical);
  switch (event->GetType()) {
    case CQXEvent::TrackpadDown:
      // Starts the drag at 0; later calls pass whole positions, not steps.
      vertical->BeginInput(time, 0.0f);
      m_trackpadDragging = true;
      return true;
    case CQXEvent::TrackpadMove: {
      // Tested after scaling: at a scale of 0.25 a raw x of 0.6 becomes 0.15 and still counts as a
      // drag. Leaving the switch hands the event to the list view.
      if (!m_trackpadDragging || std::fabs(x) >= kTrackpadSideways) break;
      float begin = 0.0f;
      float end = 1.0f;
      vertical->GetVisibleFractions(begin, end);
      const bool startVisible = begin <= FLT_EPSILON;
      const bool endVisible = end >= 1.0f - FLT_EPSILON;
      // A view showing both ends has nothing to scroll, so it gives up the gesture on the first
      // move, however small.
      const bool pastAnEnd = (y > kTrackpadPastEnd && endVisible) || (y < -kTrackpadPastEnd && startVisible) ||
                             (startVisible && endVisible);
      if (pastAnEnd) {
        vertical->EndInput(time, -y * kTrackpadToContent);
        // Further moves go straight to the list view until the next TrackpadDown.
        m_trackpadDragging = false;
        break;
      }
      // The sign is turned around for the controller: a scaled y of 0.1 is passed as -100.
      vertical->UpdateInput(time, -y * kTrackpadToContent);
      return true;
    }
    case CQXEvent::TrackpadUp:
      vertical->EndInput(time, -y * kTrackpadToContent);
      m_trackpadDragging = false;
      return true;
    default:
      break;
  }
  return CQXListView::HandleEvent(dispatcher, event);
}
