/*
 * Drives the developer panel's profiling entry by clicking its items through the panel, then
 * checks the profiler's state, the item labels, the captured log and the files on disk. The
 * fixture opens the panel, finds the profiler among the default widgets and points the data path
 * at a temporary folder. Item 0 toggles the server, item 1 toggles the capture, and item 2 writes
 * a file, which works only while a capture runs. Capturing and listening are static state that
 * outlives a test, so TearDown switches both off.
 */
#include "devtools/widgets/QxProfilerWidget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "QxDevWidgetTestSupport.h"
#include "QxLogCapture.h"
#include "foundation/diagnostics/QxProfileData.h"
#include "foundation/object/QxRuntimeTypeInfo.h"

namespace {

using qxtest::devwidgets::ItemTitles;

// The panel's own "Profiling" widget, with the application's data path in a folder of its own.
class ProfilingWidget : public qxtest::devwidgets::WidgetPanelFixture {
 protected:
  void SetUp() override {
    WidgetPanelFixture::SetUp();
    // An ASSERT that fails in the base SetUp only leaves that function, so without this check the
    // lines below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(folder);
    app->SetDataPath(CQXString((folder.string() + "/").c_str()));
    // Opening builds the default widgets.
    panel->Open();
    // The cast gives null for other widgets, so widget stays null when the panel has no profiler,
    // and the check below reports it.
    for (CQXDevWidget* each : panel->GetWidgets()) {
      if (auto* profiler = dynamic_cast<CQXProfilerWidget*>(each)) widget = profiler;
    }
    ASSERT_NE(widget, nullptr) << "the profiler is one of the panel's default widgets";
  }
  // GoogleTest calls this even after SetUp failed. The switches are tested first because a test
  // may leave either on or off, and remove_all on a folder that does not exist removes nothing.
  void TearDown() override {
    if (CQXEasyProfiler::IsCapturing()) CQXEasyProfiler::StopCapture();
    if (CQXEasyProfiler::IsListening()) CQXEasyProfiler::StopListening();
    std::filesystem::remove_all(folder);
    WidgetPanelFixture::TearDown();
  }
  std::vector<std::filesystem::path> Files() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
    return files;
  }
  // Clicks an item as the sub-panel does.
  void ClickItem(uint32_t index) { panel->OnConfigurationItemClicked(widget->GetIndex(), index); }

  qxtest::LogCapture capture;
  // The seed stays the same from test to test within one pass, so the tests share this path, and
  // the removal in TearDown gives the next one an empty folder.
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("qx-profiling-widget-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  CQXProfilerWidget* widget = nullptr;
};

TEST_F(ProfilingWidget, AFreshWidgetIsANeutralMenuWithBothSwitchesOff) {
  EXPECT_EQ(widget->GetTitle(), CQXString("Profiling"));
  EXPECT_EQ(widget->GetDescription(), CQXString("Profiling debugging tools."));
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Neutral);
  EXPECT_TRUE(widget->IsConfigurable());
  EXPECT_EQ(ItemTitles(*widget),
            (std::vector<std::string>{"Profiler Server [Off]", "Capture Data [Off]", "Write Capture to File"}));
  const auto items = widget->GetConfigurationItems();
  EXPECT_EQ(items[0].description, CQXString("Starts profiler server on port 40800."));
  EXPECT_EQ(items[1].description, CQXString("Captures profiling data into memory."));
  EXPECT_EQ(items[2].description, CQXString("Writes to a .prof file in the data folder."));
  EXPECT_EQ(widget->GetRuntimeTypeInfo(), &CQXProfilerWidget::GetClassTypeInfo());
  EXPECT_EQ(CQXProfilerWidget::GetClassTypeInfo().GetName(), CQXString("CQXProfilerWidget"));
  // Having a type name does not make the class creatable: the factory returns null for it.
  EXPECT_EQ(QxCreateByName<CQXDevWidget>(CQXString("CQXProfilerWidget")), nullptr);
}

TEST_F(ProfilingWidget, ARowClickOpensTheSubPanelAsTheConfigureButtonDoes) {
  panel->OnWidgetClicked(widget->GetIndex());
  EXPECT_TRUE(panel->IsSubPanelOpen());
  EXPECT_EQ(panel->GetConfiguringWidget(), widget);
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Neutral);
  const std::vector<std::string> byRow = qxtest::devwidgets::SubPanelTitles(*panel);
  EXPECT_EQ(byRow, ItemTitles(*widget));
  // Closing first makes the second half prove that the configure button opens the sub-panel by
  // itself.
  panel->CloseSubPanel();
  panel->OnWidgetConfigureClicked(static_cast<int32_t>(widget->GetIndex()));
  EXPECT_EQ(panel->GetConfiguringWidget(), widget);
  EXPECT_EQ(qxtest::devwidgets::SubPanelTitles(*panel), byRow);
}

TEST_F(ProfilingWidget, EachSwitchFollowsTheProfilerAndTheRebuiltSubPanelShowsIt) {
  panel->OnWidgetClicked(widget->GetIndex());
  ClickItem(1);
  EXPECT_TRUE(CQXEasyProfiler::IsCapturing());
  EXPECT_EQ(qxtest::devwidgets::SubPanelTitles(*panel),
            (std::vector<std::string>{"Profiler Server [Off]", "Capture Data [On]", "Write Capture to File"}));
  ClickItem(0);
  EXPECT_TRUE(CQXEasyProfiler::IsListening());
  EXPECT_TRUE(capture.Contains("Listening on port 40800"));
  EXPECT_EQ(qxtest::devwidgets::SubPanelTitles(*panel)[0], "Profiler Server [On]");
  ClickItem(0);
  EXPECT_FALSE(CQXEasyProfiler::IsListening());
  ClickItem(1);
  EXPECT_FALSE(CQXEasyProfiler::IsCapturing());
  EXPECT_EQ(qxtest::devwidgets::SubPanelTitles(*panel),
            (std::vector<std::string>{"Profiler Server [Off]", "Capture Data [Off]", "Write Capture to File"}));
  // The label is the profiler's state, whoever switched it.
  CQXEasyProfiler::StartCapture();
  // ItemTitles asks the widget directly, so the new label shows without a click or a rebuilt
  // sub-panel.
  EXPECT_EQ(ItemTitles(*widget)[1], "Capture Data [On]");
}

TEST_F(ProfilingWidget, WritingWithoutACaptureLogsAnErrorAndWritesNothing) {
  ClickItem(2);
  EXPECT_TRUE(capture.Contains("Cannot write profiling data to file unless a data capture is currently in progress."));
  EXPECT_TRUE(Files().empty());
  EXPECT_FALSE(CQXEasyProfiler::IsCapturing());
}

TEST_F(ProfilingWidget, WritingDuringACaptureMakesATimeStampedFileInTheDataFolderAndCaptureGoesOn) {
  ClickItem(1);
  ClickItem(2);
  EXPECT_TRUE(CQXEasyProfiler::IsCapturing());
  const auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  // regex_match has to cover the whole name, so a prefix, a suffix or a one-digit hour would fail.
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(capture_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.prof)"))) << name;
  std::ifstream file(files[0]);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("Capture Started Programmatically"), std::string::npos);
  EXPECT_FALSE(capture.Contains("cannot be opened for writing"));
}

TEST_F(ProfilingWidget, AFileThatCannotBeWrittenIsAnErrorThatNamesIt) {
  // This subfolder is never created, so opening a file in it fails.
  const std::string missing = (folder / "missing").string() + "/";
  app->SetDataPath(CQXString(missing.c_str()));
  ClickItem(1);
  // Drops what starting the capture logged, so the search below sees only lines from the write.
  capture.Clear();
  ClickItem(2);
  const auto lines = capture.Lines();
  const auto error = std::find_if(lines.begin(), lines.end(), [](const qxtest::CapturedLine& line) {
    return line.tag == "CQXProfilerWidget" && line.severity == CQXLogSeverity::Error;
  });
  ASSERT_NE(error, lines.end());
  EXPECT_TRUE(std::regex_match(error->message, std::regex("Could not write the profiling capture to " + missing +
                                                          R"(capture_[-_0-9]+\.prof\.)")))
      << error->message;
  // Files would list the subfolder too, so an empty result also shows that the failed write did
  // not create it.
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(CQXEasyProfiler::IsCapturing());
}

}  // namespace
