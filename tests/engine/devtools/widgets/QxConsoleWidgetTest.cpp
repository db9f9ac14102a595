#include "devtools/widgets/QxConsoleWidget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../../overlay/QxGeometryBatchTestSupport.h"
#include "QxDevWidgetTestSupport.h"
#include "QxLogCapture.h"
#include "appcontext/QxAppContext.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/object/QxRuntimeTypeInfo.h"

namespace {

using qxtest::devwidgets::ItemTitles;

// Within 3 per channel: the blend rounds.
bool Near(const std::vector<int>& a, const std::vector<int>& b) {
  for (size_t i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > 3) return false;
  return true;
}

void Log(CQXLogSeverity severity, const std::string& message) { QX_LOG("T", severity, "%s", message.c_str()); }

// The log lines kept in the history and formatted as the program's console formats them:
// " E/T: message", nothing before the severity label.
class ConsoleWidget : public ::testing::Test {
 protected:
  class Surface : public CQXSurface {
   public:
    Surface() { Resize(1280, 720); }
    void SwapBuffers() override {}
  };

  void SetUp() override {
    CQXAppContext::GetInstance()->SetSurface(&surface);
    policy = QxLogGetPolicy();
    ASSERT_NE(policy, nullptr);
    policy->SetReportFlag(CQXLogPolicy::Severity);
    policy->SetReportFlag(CQXLogPolicy::TagName);
    policy->SetHistoryEnabled(true);
    // A console 5 lines high (title and 4 rows), 40 glyphs wide.
    metrics = CQXGeometryBatch::GetTextMetrics(2);
    width = 40 * metrics.glyphWidth;
    height = 10 * metrics.lineHeight;
  }

  void TearDown() override { CQXAppContext::GetInstance()->SetSurface(nullptr); }

  // The rows from the top of the console down, as text.
  std::vector<std::string> Rows() const {
    std::vector<std::string> texts;
    const auto rows = widget.LayOutRows(width, height);
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) texts.emplace_back(row->text.GetCString());
    return texts;
  }
  float RowY(size_t fromBottom) const {
    return static_cast<float>(height - metrics.lineHeight * int32_t(fromBottom + 1));
  }

  Surface surface;
  qxtest::LogCapture capture;
  std::shared_ptr<CQXLogPolicy> policy;
  CQXGeometryBatch::TextMetrics metrics;
  int32_t width = 0;
  int32_t height = 0;
  CQXConsoleWidget widget;
};

TEST_F(ConsoleWidget, AFreshConsoleIsOffConfigurableWithRegularWrappedAndDebugShown) {
  EXPECT_EQ(widget.GetTitle(), CQXString("Log Console"));
  EXPECT_EQ(widget.GetDescription(), CQXString("An on-screen log console overlay."));
  EXPECT_EQ(widget.GetState(), CQXDevWidget::Off);
  EXPECT_TRUE(widget.IsConfigurable());
  EXPECT_EQ(ItemTitles(widget), (std::vector<std::string>{"Small Font", "Regular Font [ACTIVE]", "Large Font",
                                                          "Wrap Lines [ENABLED]", "Ignore Debug [DISABLED]"}));
  const auto items = widget.GetConfigurationItems();
  EXPECT_EQ(items[0].description, CQXString(""));
  EXPECT_EQ(items[3].description, CQXString("Allows a single log line to wrap onto multiple lines."));
  EXPECT_EQ(items[4].description, CQXString("When enabled, 'debug' logs will be ignored."));
  bool stop = false;
  EXPECT_FALSE(widget.Update(&stop));
  widget.OnClicked();
  EXPECT_EQ(widget.GetState(), CQXDevWidget::On);
  EXPECT_TRUE(widget.Update(&stop));
  widget.OnClicked();
  EXPECT_EQ(widget.GetState(), CQXDevWidget::Off);

  auto created = QxCreateByName<CQXDevWidget>(CQXString("CQXConsoleWidget"));
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->GetRuntimeTypeInfo(), &CQXConsoleWidget::GetClassTypeInfo());
  EXPECT_EQ(created->GetTitle(), CQXString("Log Console"));
}

TEST_F(ConsoleWidget, ItemsChooseTheSizeAndToggleTheSwitchesWhileOtherIndicesChangeNothing) {
  widget.OnConfigurationItemClicked(0);
  EXPECT_EQ(widget.GetState(), CQXDevWidget::Off) << "without a panel nothing switches it on";
  EXPECT_EQ(widget.GetTextSize(), CQXConsoleWidget::Small);
  widget.OnConfigurationItemClicked(2);
  widget.OnConfigurationItemClicked(3);
  widget.OnConfigurationItemClicked(4);
  widget.OnConfigurationItemClicked(5);
  EXPECT_EQ(ItemTitles(widget), (std::vector<std::string>{"Small Font", "Regular Font", "Large Font [ACTIVE]",
                                                          "Wrap Lines [DISABLED]", "Ignore Debug [ENABLED]"}));
}

TEST_F(ConsoleWidget, EachLineTakesTheColourOfItsFirstLetter) {
  struct Case {
    bool timeStamp;
    CQXLogSeverity severity;
    const char* message;
    CQXColor expected;
  };
  const Case cases[] = {
      {false, CQXLogSeverity::Error, "failed", CQXConsoleWidget::kErrorColor},
      {false, CQXLogSeverity::Warning, "careful", CQXConsoleWidget::kWarningColor},
      {false, CQXLogSeverity::Debug, "detail", CQXConsoleWidget::kDebugColor},
      {false, CQXLogSeverity::Info, "news", CQXConsoleWidget::kDefaultColor},
      // A time stamp puts "[" first, whatever the severity.
      {true, CQXLogSeverity::Error, "failed", CQXConsoleWidget::kDefaultColor},
      {true, CQXLogSeverity::Debug, "detail", CQXConsoleWidget::kDefaultColor},
  };
  for (const Case& c : cases) {
    if (c.timeStamp) {
      policy->SetReportFlag(CQXLogPolicy::TimeStamp);
    } else {
      policy->ClearReportFlag(CQXLogPolicy::TimeStamp);
    }
    Log(c.severity, c.message);
    const auto rows = widget.LayOutRows(width, height);
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows[0].text.Contains(c.message)) << rows[0].text.GetCString();
    EXPECT_TRUE(rows[0].color == c.expected) << c.message << " " << c.timeStamp;
    EXPECT_FLOAT_EQ(rows[0].y, RowY(0));
  }
  // Lines of two bytes or fewer, trimmed, are debug lines.
  for (const char* line : {"E", "ab", "  W\t"}) {
    EXPECT_TRUE(CQXConsoleWidget::ColorOfLine(CQXString(line).Trim()) == CQXConsoleWidget::kDebugColor) << line;
  }
  EXPECT_TRUE(CQXConsoleWidget::ColorOfLine(CQXString("Wxy")) == CQXConsoleWidget::kWarningColor);
}

TEST_F(ConsoleWidget, NewestLinesSitAtTheBottomAndTheOldestThatDoNotFitAreLeftOut) {
  for (int i = 1; i <= 6; ++i) Log(CQXLogSeverity::Info, "line " + std::to_string(i));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"I/T: line 3", "I/T: line 4", "I/T: line 5", "I/T: line 6"}));
  const auto rows = widget.LayOutRows(width, height);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_FLOAT_EQ(rows[i].y, RowY(i));
}

TEST_F(ConsoleWidget, IgnoreDebugHidesDebugAndShortLinesOnly) {
  Log(CQXLogSeverity::Error, "kept error");
  Log(CQXLogSeverity::Debug, "hidden detail");
  policy->ClearReportFlag(CQXLogPolicy::Severity);
  policy->ClearReportFlag(CQXLogPolicy::TagName);
  Log(CQXLogSeverity::Info, "x");
  Log(CQXLogSeverity::Info, "plain");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"E/T: kept error", "D/T: hidden detail", "x", "plain"}));
  EXPECT_TRUE(widget.LayOutRows(width, height)[1].color == CQXConsoleWidget::kDebugColor);
  widget.OnConfigurationItemClicked(4);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"E/T: kept error", "plain"}));
}

TEST_F(ConsoleWidget, LongLinesWrapAtTheScreenWidthAndLineBreaksMakeRowsOfOneColour) {
  const std::string a(40, 'a');
  const std::string b(40, 'b');
  struct Case {
    std::string message;
    bool wrap;
    std::vector<std::string> rows;
  };
  // "W/T: " takes five glyphs of the first row.
  const std::string head = "W/T: " + a.substr(0, 35);
  const std::vector<Case> cases = {
      {a + b, true, {head, a.substr(35) + b.substr(0, 35), b.substr(35)}},
      {a + b, false, {head}},
      {"one\ntwo\n\nthree", true, {"W/T: one", "two", "three"}},
      {"one\ntwo\n\nthree", false, {"W/T: one"}},
  };
  for (const Case& c : cases) {
    policy->SetHistoryEnabled(false);
    policy->SetHistoryEnabled(true);
    if (widget.GetWrapLines() != c.wrap) widget.OnConfigurationItemClicked(3);
    Log(CQXLogSeverity::Warning, c.message);
    EXPECT_EQ(Rows(), c.rows) << c.message << " wrap " << c.wrap;
    for (const auto& row : widget.LayOutRows(width, height)) {
      EXPECT_TRUE(row.color == CQXConsoleWidget::kWarningColor);
    }
  }
}

TEST_F(ConsoleWidget, ANewestLineTallerThanThePanelShowsItsLowestRowsAndNothingOlder) {
  Log(CQXLogSeverity::Info, "older");
  Log(CQXLogSeverity::Info, "r1\nr2\nr3\nr4\nr5\nr6");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"r3", "r4", "r5", "r6"}));
}

TEST_F(ConsoleWidget, WithoutTheHistoryThereAreNoRows) {
  Log(CQXLogSeverity::Error, "gone");
  policy->SetHistoryEnabled(false);
  EXPECT_TRUE(widget.LayOutRows(width, height).empty());
}

class ConsoleWidgetPanel : public qxtest::devwidgets::WidgetPanelFixture {};

TEST_F(ConsoleWidgetPanel, AFontItemWhileOffSwitchesTheConsoleOnAndMarksTheSize) {
  // Opening builds the default widgets.
  panel->Open();
  CQXConsoleWidget* widget = nullptr;
  for (CQXDevWidget* each : panel->GetWidgets()) {
    if (auto* console = dynamic_cast<CQXConsoleWidget*>(each)) widget = console;
  }
  ASSERT_NE(widget, nullptr) << "the console is one of the panel's default widgets";
  panel->OnWidgetConfigureClicked(static_cast<int32_t>(widget->GetIndex()));
  ASSERT_EQ(panel->GetConfiguringWidget(), widget);
  panel->OnConfigurationItemClicked(widget->GetIndex(), 2);
  EXPECT_EQ(widget->GetState(), CQXDevWidget::On);
  EXPECT_EQ(panel->GetConfiguringWidget(), widget);
  EXPECT_EQ(qxtest::devwidgets::SubPanelTitles(*panel),
            (std::vector<std::string>{"Small Font", "Regular Font", "Large Font [ACTIVE]", "Wrap Lines [ENABLED]",
                                      "Ignore Debug [DISABLED]"}));
  // Switching off keeps the settings.
  panel->OnWidgetClicked(widget->GetIndex());
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  EXPECT_EQ(widget->GetTextSize(), CQXConsoleWidget::Large);
}

// What the console draws, read back from a headless GL context.
class ConsoleWidgetGL : public qxtest::GeometryBatchGLTest {
 protected:
  ConsoleWidgetGL() {
    m_surfaceWidth = 320;
    m_surfaceHeight = 200;
  }
};

TEST_F(ConsoleWidgetGL, TheLowerHalfIsDarkenedWithTheTitleAtTheTopAndColouredLinesBelow) {
  qxtest::LogCapture capture;
  std::shared_ptr<CQXLogPolicy> policy = QxLogGetPolicy();
  policy->SetReportFlag(CQXLogPolicy::Severity);
  policy->SetReportFlag(CQXLogPolicy::TagName);
  CQXConsoleWidget widget;
  widget.OnClicked();
  auto draw = [&](const char* name) {
    PushFrame(CQXColor(0.0f, 0.0f, 1.0f, 1.0f));
    widget.Draw();
    PopFrame();
    EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath(name)));
    return m_gl->ReadPixels();
  };
  auto at = [&](const std::vector<uint8_t>& pixels, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * m_surfaceWidth + x) * 4;
    return std::vector<int>{pixels[i], pixels[i + 1], pixels[i + 2]};
  };
  // Any pixel of that colour in the rows [y0, y1).
  auto has = [&](const std::vector<uint8_t>& pixels, int y0, int y1, const std::vector<int>& rgb) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < m_surfaceWidth; ++x)
        if (Near(at(pixels, x, y), rgb)) return true;
    return false;
  };
  const CQXGeometryBatch::TextMetrics m = CQXGeometryBatch::GetTextMetrics(2);
  const int top = m_surfaceHeight - m.lineHeight * ((m_surfaceHeight / 2) / m.lineHeight);

  // The history is off: background and title only.
  const std::vector<uint8_t> empty = draw("devtools_console_empty.png");
  EXPECT_EQ(at(empty, 5, top - 1), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(at(empty, m_surfaceWidth - 1, m_surfaceHeight - 1), (std::vector<int>{0, 0, 64}));
  EXPECT_TRUE(has(empty, top, top + m.lineHeight, {217, 217, 226}));
  EXPECT_FALSE(has(empty, top + m.lineHeight, m_surfaceHeight, {217, 217, 226}));

  policy->SetHistoryEnabled(true);
  Log(CQXLogSeverity::Error, "broken");
  Log(CQXLogSeverity::Warning, "careful");
  const std::vector<uint8_t> lines = draw("devtools_console_lines.png");
  policy->SetHistoryEnabled(false);
  // The error's row above the warning's, which is the bottom row.
  const int bottom = m_surfaceHeight - m.lineHeight;
  EXPECT_TRUE(has(lines, bottom - m.lineHeight, bottom, {217, 0, 10}));
  EXPECT_TRUE(has(lines, bottom, m_surfaceHeight, {217, 140, 10}));
  EXPECT_FALSE(has(lines, bottom, m_surfaceHeight, {217, 0, 10}));
}

}  // namespace
