/*
 * Paints the tail of the log over the lower part of the surface and lets a sub-panel adjust how it
 * looks. Draw takes the surface size and has LayOutRows turn history lines into coloured,
 * positioned rows, then sends background, title and rows to the geometry batch in one Begin/End
 * pair. Both methods work out the panel height from the same text metrics through ConsoleHeight,
 * so rows and background agree. The settings changed by a configuration click are plain members
 * read at the next layout, so nothing has to be invalidated.
 */
#include "devtools/widgets/QxConsoleWidget.h"

#include <algorithm>

#include "appcontext/QxAppContext.h"
#include "devtools/QxDevPanel.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxSurface.h"
#include "overlay/QxGeometryBatch.h"

namespace {

// Pixel-font size class of each text size.
constexpr uint32_t kSizeClasses[] = {1, 2, 3};

const char kActiveMarker[] = " [ACTIVE]";

CQXString Switch(const char* title, bool enabled) {
  CQXString text(title);
  text.Append(enabled ? "[ENABLED]" : "[DISABLED]");
  return text;
}

// Half the screen, rounded down to whole lines.
int32_t ConsoleHeight(int32_t height, int32_t lineHeight) {
  // The integer division drops the partial line: a height of 1080 with 16-pixel lines gives 540 /
  // 16 = 33 lines, so 528 pixels. lineHeight must not be zero; both callers return early when it
  // is not positive.
  return lineHeight * (static_cast<int32_t>(static_cast<float>(height) * 0.5f) / lineHeight);
}

}  // namespace

QX_RTTI_REGISTER(CQXConsoleWidget);

const CQXColor CQXConsoleWidget::kBackgroundColor(0.0f, 0.0f, 0.0f, 0.75f);
const CQXColor CQXConsoleWidget::kDefaultColor(1.0f, 1.0f, 1.0f, 0.85f);
const CQXColor CQXConsoleWidget::kErrorColor(1.0f, 0.0f, 0.0f, 0.85f);
const CQXColor CQXConsoleWidget::kWarningColor(1.0f, 165.0f / 255.0f, 0.0f, 0.85f);
const CQXColor CQXConsoleWidget::kDebugColor(0.75f, 0.75f, 0.75f, 0.85f);
const char CQXConsoleWidget::kTitle[] = "-- Log Console --";

CQXConsoleWidget::CQXConsoleWidget()
    : CQXDevWidget(CQXString("Log Console"), CQXString("An on-screen log console overlay.")) {
  SetState(Off);
  SetConfigurable(true);
}

CQXConsoleWidget::~CQXConsoleWidget() = default;

void CQXConsoleWidget::OnClicked() { SetState(GetState() == On ? Off : On); }

bool CQXConsoleWidget::Update(bool* /*stop*/) { return GetState() == On; }

std::vector<CQXDevWidget::ConfigurationItem> CQXConsoleWidget::GetConfigurationItems() {
  const char* sizes[] = {"Small Font", "Regular Font", "Large Font"};
  std::vector<ConfigurationItem> items;
  items.reserve(5);
  // The order of the items is a contract with OnConfigurationItemClicked, which gets only an
  // index: 0 to 2 are the TextSize values, 3 is wrapping and 4 is the debug filter.
  for (uint32_t size = Small; size <= Large; ++size) {
    ConfigurationItem item{CQXString(sizes[size]), CQXString("")};
    if (m_textSize == size) item.title.Append(kActiveMarker);
    items.push_back(std::move(item));
  }
  items.push_back(
      {Switch("Wrap Lines ", m_wrapLines), CQXString("Allows a single log line to wrap onto multiple lines.")});
  items.push_back({Switch("Ignore Debug ", m_ignoreDebug), CQXString("When enabled, 'debug' logs will be ignored.")});
  return items;
}

void CQXConsoleWidget::OnConfigurationItemClicked(uint32_t index) {
  if (GetState() == Off) NotifyClicked();
  // The size items come first, so their index is the TextSize value itself. This also keeps
  // m_textSize within kSizeClasses, which is indexed without a check.
  if (index <= Large) {
    m_textSize = index;
  } else if (index == 3) {
    m_wrapLines = !m_wrapLines;
  } else if (index == 4) {
    m_ignoreDebug = !m_ignoreDebug;
  }
  // Rebuilding the sub-panel refreshes the active marker and the switch labels, which are baked
  // into the item titles.
  if (CQXDevPanel* panel = GetPanel()) panel->ConfigureWidget(this);
}

CQXColor CQXConsoleWidget::ColorOfLine(const CQXString& trimmed) {
  // Lines of at most two bytes count as debug output whatever their first letter, so the debug
  // filter hides them too.
  if (trimmed.GetByteLength() <= 2) return kDebugColor;
  switch (trimmed.GetCodePointAt(0)) {
    case U'E':
      return kErrorColor;
    case U'W':
      return kWarningColor;
    case U'D':
      return kDebugColor;
    default:
      return kDefaultColor;
  }
}

std::vector<CQXConsoleWidget::Row> CQXConsoleWidget::LayOutRows(int32_t width, int32_t height) const {
  std::vector<Row> rows;
  const CQXGeometryBatch::TextMetrics metrics = CQXGeometryBatch::GetTextMetrics(kSizeClasses[m_textSize]);
  const int32_t lineHeight = metrics.lineHeight;
  if (lineHeight <= 0 || width <= 0 || height <= 0) return rows;
  const int32_t consoleHeight = ConsoleHeight(height, lineHeight);
  const int32_t top = height - consoleHeight;
  // One line of the panel is kept for the title. With a 528-pixel panel and 16-pixel lines, 33 - 1
  // = 32 rows are left for the log.
  const int32_t lineCount = consoleHeight / lineHeight - 1;
  if (lineCount <= 0) return rows;

  std::vector<CQXString> lines;
  if (std::shared_ptr<CQXLogPolicy> policy = QxLogGetPolicy()) {
    lines = policy->GetHistoryLines(static_cast<uint32_t>(lineCount));
  }
  // A surface narrower than one glyph still shows one character per row.
  const uint32_t rowLength = static_cast<uint32_t>(std::max(1, width / std::max(1, metrics.glyphWidth)));
  float y = static_cast<float>(height);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    CQXString trimmed = *line;
    trimmed.Trim();
    const CQXColor color = ColorOfLine(trimmed);
    // The colour doubles as the severity here, so kDebugColor must stay different from the other
    // line colours or the filter would hide those lines as well.
    if (m_ignoreDebug && color == kDebugColor) continue;

    std::vector<CQXString> pieces;
    for (CQXString& piece : trimmed.Split(CQXString("\n"), true, CQXString::All)) {
      // Cuts by character count, not at word boundaries. With a rowLength of 12, 30 characters
      // become pieces of 12, 12 and 6, while exactly 24 become two of 12 with no empty piece after
      // them.
      while (piece.GetLength() > rowLength) {
        pieces.push_back(piece.Left(rowLength));
        piece = piece.SubString(rowLength);
      }
      pieces.push_back(std::move(piece));
    }
    // Without wrapping only the first piece stays, which also drops the later lines of a
    // multi-line entry.
    if (!m_wrapLines && pieces.size() > 1) pieces.resize(1);

    // Rows are placed upwards from the bottom edge, so the pieces go in last to first to read
    // downwards on screen.
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
      y -= static_cast<float>(lineHeight);
      // Stops before a row would cover the title. For a height of 1080 the panel top is 552, so
      // the last row allowed has y = 568.
      if (static_cast<float>(top + lineHeight) > y) return rows;
      rows.push_back({*piece, y, color});
    }
  }
  return rows;
}

void CQXConsoleWidget::Draw() {
  CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  if (surface == nullptr) return;
  const int32_t width = surface->GetWidth();
  const int32_t height = surface->GetHeight();
  const CQXGeometryBatch::TextMetrics metrics = CQXGeometryBatch::GetTextMetrics(kSizeClasses[m_textSize]);
  if (metrics.lineHeight <= 0) return;
  const int32_t consoleHeight = ConsoleHeight(height, metrics.lineHeight);
  const float top = static_cast<float>(height - consoleHeight);
  const std::vector<Row> rows = LayOutRows(width, height);

  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  if (batch == nullptr) return;
  batch->Begin();
  // The background goes into the batch ahead of the text that lies on it. It and the title are
  // added even when there are no rows.
  batch->AddRect(glm::vec4(0.0f, top, static_cast<float>(width), static_cast<float>(consoleHeight)), kBackgroundColor);
  batch->DrawText(CQXString(kTitle), glm::vec2(0.0f, top), metrics.scale, kDefaultColor);
  for (const Row& row : rows) batch->DrawText(row.text, glm::vec2(0.0f, row.y), metrics.scale, row.color);
  batch->End();
}
