/*
 * Checks the focus debugger widget in two ways: first its option rows, labels, history and text,
 * then the pixels it draws. Both fixtures build a scene with a focus-root list and focusable boxes
 * in it and put the widget into a developer panel. Tests feed focus changes in directly through
 * OnFocusChanged and read the history entries back, and they call Draw before they look at the
 * names text. Expected pixel positions come from adding a box's offset to that of its parent.
 */
#include "devtools/widgets/QxFocusWidget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../../overlay/QxGeometryBatchTestSupport.h"
#include "../../renderer/QxDrawListTestSupport.h"
#include "QxDevWidgetTestSupport.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/system/QxMonotonicTime.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxFocusEngine.h"
#include "scene/manager/QxSceneManager.h"
#include "view/QxSceneView.h"
#include "view/focus/QxFocusEngines.h"

namespace {

using qxtest::devwidgets::ItemTitles;

// The description of a row is its current value. The order is that of the configuration items, so
// one index picks the title and the value of the same row.
std::vector<std::string> FocusDebuggerValues(CQXDevWidget& widget) {
  std::vector<std::string> values;
  for (const auto& item : widget.GetConfigurationItems()) values.emplace_back(item.description.GetCString());
  return values;
}

// Works without a GL context. The scene manager comes from the app and the views belong to the
// scene handed to it, so the pointers kept here are for access and must not be deleted.
class FocusDebuggerPanel : public qxtest::devwidgets::WidgetPanelFixture {
 protected:
  void SetUp() override {
    WidgetPanelFixture::SetUp();
    auto owned = std::make_unique<CQXFocusWidget>();
    widget = owned.get();
    panel->AddWidget(std::move(owned), true);
    OpenAndClosePanel();
    manager = app->GetSceneManager();
    auto root = std::make_unique<CQXSceneView>();
    root->SetName(CQXString("Root"));
    root->SetSceneManager(manager);
    root->SetSize(glm::vec3(1280.0f, 720.0f, 0.0f));
    root->SetRenderTarget(
        std::make_shared<qxtest::TestRenderTarget>(CQXRenderTarget::Screen, CQXViewport(0, 0, 1280, 720)));
    scene = root.get();
    std::unique_ptr<CQXSceneNode> node = std::move(root);
    ASSERT_TRUE(manager->AddScene("focus-debugger", node, 0, false, nullptr));
    ASSERT_TRUE(manager->StageScene("focus-debugger"));
    list = Box("List", scene);
    list->SetFocusRoot(true);
    cell = Box("Cell", list);
    // The empty name makes labels fall back to the address, which the label test relies on.
    other = Box("", list);
  }

  // The mesh is made from the size, so the size has to be set first. The parent takes ownership of
  // the view and the returned pointer merely refers to it.
  CQXSceneView* Box(const char* name, CQXSceneNode* parent) {
    auto view = std::make_unique<CQXSceneView>();
    view->SetName(CQXString(name));
    view->SetSceneManager(manager);
    view->SetSize(glm::vec3(100.0f, 50.0f, 0.001f));
    view->SetQuadMeshFromSize();
    view->SetFocusable(true);
    return static_cast<CQXSceneView*>(parent->AddChild(std::move(view)));
  }

  CQXFocusWidget* widget = nullptr;
  CQXSceneManager* manager = nullptr;
  CQXSceneView* scene = nullptr;
  CQXSceneView* list = nullptr;
  CQXSceneView* cell = nullptr;
  CQXSceneView* other = nullptr;
};

TEST_F(FocusDebuggerPanel, RowsSwitchTheirOptionsAndParentsNamesBringBackTheNames) {
  EXPECT_EQ(widget->GetTitle(), CQXString("Focus Debugger"));
  EXPECT_EQ(widget->GetDescription(), CQXString("Shows information about focused items."));
  EXPECT_TRUE(widget->IsConfigurable());
  ASSERT_NE(QxCreateByName<CQXDevWidget>(CQXString("CQXFocusWidget")), nullptr);
  EXPECT_EQ(ItemTitles(*widget),
            (std::vector<std::string>{"Outline 'Next' Items", "Outline Focusables", "Outline Non-Focusables",
                                      "Show Node Names", "Show Legend", "Show Tab Focus", "Show Focus History",
                                      "Show Parents' Names"}));
  // Row 5 switches between two views rather than on and off: its title names what a click would
  // show, its value what is shown now. After a click the two names have changed places.
  EXPECT_EQ(FocusDebuggerValues(*widget),
            (std::vector<std::string>{"ACTIVE", "Inactive", "Inactive", "ACTIVE", "Inactive",
                                      "Current: 'Direction Focus'", "Inactive", "Inactive"}));
  // A row of a widget that is Off switches it on first.
  widget->OnConfigurationItemClicked(5);
  EXPECT_EQ(widget->GetState(), CQXDevWidget::On);
  EXPECT_EQ(ItemTitles(*widget)[5], "Show Direction Focus");
  EXPECT_EQ(FocusDebuggerValues(*widget)[5], "Current: 'Tab Focus'");
  widget->OnConfigurationItemClicked(3);
  EXPECT_EQ(FocusDebuggerValues(*widget)[3], "Inactive");
  widget->OnConfigurationItemClicked(7);
  EXPECT_EQ(FocusDebuggerValues(*widget)[7], "ACTIVE");
  // Row 3 was switched off just before. Parents' names extend the node names, so switching row 7
  // on brings row 3 back with it.
  EXPECT_EQ(FocusDebuggerValues(*widget)[3], "ACTIVE");

  widget->OnConfigurationItemClicked(6);
  ASSERT_EQ(widget->GetHistory().size(), 1u);
  EXPECT_TRUE(std::regex_match(widget->GetHistory()[0].text.GetStdString(),
                               std::regex("[0-9]+\\.[0-9] Focus history recording enabled")))
      << widget->GetHistory()[0].text;
  // No row has index 99, so the click is ignored and adds no entry.
  widget->OnConfigurationItemClicked(99);
  EXPECT_EQ(widget->GetHistory().size(), 1u);
}

TEST_F(FocusDebuggerPanel, LabelsNameTheNodeItsClassOrItsAncestors) {
  EXPECT_EQ(CQXFocusWidget::GetNodeLabel(nullptr, true), CQXString("(None)"));
  EXPECT_EQ(CQXFocusWidget::GetNodeLabelWithClass(cell), CQXString("Cell (CQXSceneView)"));
  // The scene takes its name from the scene manager, under the manager's root.
  EXPECT_EQ(CQXFocusWidget::GetNodeLabel(cell, true), CQXString("Cell> List> focus-debugger> LogicalRoot"));
  // An unnamed node is shown by its address in brackets. The address differs from run to run,
  // hence a pattern instead of a fixed text.
  EXPECT_TRUE(std::regex_match(CQXFocusWidget::GetNodeLabelWithClass(other).GetStdString(),
                               std::regex("\\(0x[0-9a-f]+\\) \\(CQXSceneView\\)")))
      << CQXFocusWidget::GetNodeLabelWithClass(other);
}

TEST_F(FocusDebuggerPanel, FocusChangesAreRecordedWithStampsAndTheEleventhDropsTheOldest) {
  panel->OnWidgetClicked(widget->GetIndex());
  ASSERT_EQ(widget->GetState(), CQXDevWidget::On);
  EXPECT_TRUE(widget->OnFocusChanged(cell));
  // One change gives two entries, the new focus root and then the view. They are recorded although
  // the history row starts as inactive.
  ASSERT_EQ(widget->GetHistory().size(), 2u);
  // A stamp such as "0.0 " is 4 characters long, which is why the texts are compared from offset
  // 4. This holds as long as the test takes less than 10 seconds, when a second digit would come
  // in.
  const std::regex stamp("[0-9]+\\.[0-9] ");
  EXPECT_TRUE(std::regex_match(widget->GetHistory()[0].text.GetStdString().substr(0, 4), stamp));
  EXPECT_EQ(widget->GetHistory()[0].text.GetStdString().substr(4), "Focus root: List (CQXSceneView)");
  EXPECT_EQ(widget->GetHistory()[1].text.GetStdString().substr(4), "Cell (CQXSceneView)");
  EXPECT_EQ(widget->GetHistory()[1].textWithParents.GetStdString().substr(4),
            "Cell> List> focus-debugger> LogicalRoot");
  // The same view again records nothing.
  EXPECT_FALSE(widget->OnFocusChanged(cell));
  // No view: the root and the view both go.
  EXPECT_TRUE(widget->OnFocusChanged(nullptr));
  ASSERT_EQ(widget->GetHistory().size(), 4u);
  EXPECT_EQ(widget->GetHistory()[2].text.GetStdString().substr(4), "Focus root: (None)");
  EXPECT_EQ(widget->GetHistory()[3].text.GetStdString().substr(4), "(No focused view)");
  for (int i = 0; i < 4; ++i) {
    widget->OnFocusChanged(cell);
    widget->OnFocusChanged(nullptr);
  }
  // Each round adds 4 entries, so 4 + 4 × 4 = 20 were made and the last 10 remain. Entry 10,
  // counted from 0, is the third in its group of four, the "(None)" root, and entry 19 is the
  // fourth.
  ASSERT_EQ(widget->GetHistory().size(), CQXFocusWidget::kHistoryLength);
  EXPECT_EQ(widget->GetHistory().back().text.GetStdString().substr(4), "(No focused view)");
  EXPECT_EQ(widget->GetHistory().front().text.GetStdString().substr(4), "Focus root: (None)");
}

TEST_F(FocusDebuggerPanel, TheNamesBoxShowsNoneInGreyAndTheLegend) {
  panel->OnWidgetClicked(widget->GetIndex());
  manager->GetFocusEngine()->ClearFocus();
  widget->Draw();
  const std::string none = "^950Focused^999: ^444(None)\n" "^480Focus Root^999: ^444(None)\n";
  EXPECT_EQ(widget->GetInformationText().GetStdString().substr(0, none.size()), none);
  widget->OnConfigurationItemClicked(4);
  widget->Draw();
  const std::string text = widget->GetInformationText().GetStdString();
  const std::string legend =
      "\n^999Non-focusable nodes legend:\n"
      "^444 V ^999= Invisible (composite visibility)\n"
      "^444 S ^999= Unstaged\n"
      "^444 R ^999= Not in focus root\n"
      "^444 T ^999= No FocusIn timeline\n"
      "^444 F ^999= IsFocusable() returned false\n";
  // Stops the test before the subtraction below, which would wrap around for a text shorter than
  // the legend.
  ASSERT_GE(text.size(), legend.size());
  EXPECT_EQ(text.substr(text.size() - legend.size()), legend);
  // Eight name lines, in their colours.
  for (const char* line : {"^069Right^999: ", "^069Left^999: ", "^069Up^999: ", "^069Down^999: ", "^848Forward^999: ",
                           "^848Reverse^999: "}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST_F(FocusDebuggerPanel, StampsCountSecondsFromTheFirstSwitchOnWithTheTrailingZeroKept) {
  // The clock is read on both sides of the switch-on and later on both sides of the entry, because
  // the widget takes its own readings somewhere in between.
  const uint64_t beforeOn = QxGetMonotonicTimeUs();
  panel->OnWidgetClicked(widget->GetIndex());
  const uint64_t afterOn = QxGetMonotonicTimeUs();
  while (QxGetMonotonicTimeUs() < afterOn + 3000000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const uint64_t beforeEntry = QxGetMonotonicTimeUs();
  ASSERT_TRUE(widget->OnFocusChanged(cell));
  const uint64_t afterEntry = QxGetMonotonicTimeUs();
  const std::string text = widget->GetHistory().back().text.GetStdString();
  const std::string stamp = text.substr(0, text.find(' '));
  ASSERT_TRUE(std::regex_match(stamp, std::regex("[0-9]+\\.[0-9]"))) << text;
  // Whatever the machine's pace, the stamp lies within what the clock allowed; at an ordinary
  // pace that is exactly three seconds.
  const double least = static_cast<double>(beforeEntry - afterOn) / 1e6;
  const double most = static_cast<double>(afterEntry - beforeOn) / 1e6;
  // The bounds are widened to full tenths because the stamp has one decimal: a span between 3.004
  // and 3.012 seconds admits 3.0 to 3.1, whether the widget rounds or cuts. The 1e-9 covers
  // floating-point error.
  EXPECT_GE(std::stod(stamp), std::floor(least * 10.0) / 10.0 - 1e-9) << text;
  EXPECT_LE(std::stod(stamp), std::ceil(most * 10.0) / 10.0 + 1e-9) << text;
  // From 3.0 up to 3.05 both rounding and cutting give 3.0, so the exact text can be asked for.
  if (most < 3.05) EXPECT_EQ(stamp, "3.0") << text;
}

}  // namespace

// ---- Frames on a headless GL context ----

namespace {

// A 1280 × 720 scene seen through a fitted camera (a view's screen box is its scene rectangle in
// pixels): a focus-root list at (100, 100) holding two cells side by side, the first focused.
class FocusDebuggerGL : public qxtest::GeometryBatchGLTest {
 protected:
  FocusDebuggerGL() {
    m_surfaceWidth = 1280;
    m_surfaceHeight = 720;
  }
  void SetUp() override {
    GeometryBatchGLTest::SetUp();
    if (HasFatalFailure()) return;
    manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    auto scene = std::make_unique<CQXSceneView>();
    scene->SetName(CQXString("scene"));
    scene->SetSceneManager(manager.get());
    scene->SetSize(glm::vec3(1280.0f, 720.0f, 0.0f));
    scene->SetRenderTarget(
        std::make_shared<qxtest::TestRenderTarget>(CQXRenderTarget::Screen, CQXViewport(0, 0, 1280, 720)));
    auto camera = std::make_unique<CQXPerspectiveCameraSceneNode>();
    camera->SetName("camera");
    camera->SetSceneManager(manager.get());
    camera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
    scene->AddChild(std::move(camera));
    CQXSceneView* root = scene.get();
    std::unique_ptr<CQXSceneNode> node = std::move(scene);
    ASSERT_TRUE(manager->AddScene("scene", node, 0, false, nullptr));
    ASSERT_TRUE(manager->StageScene("scene"));
    list = Box("List", root, 100.0f, 100.0f, 600.0f, 300.0f);
    list->SetFocusRoot(true);
    // Positions are relative to the parent. The list starts at (100, 100), so the first cell's
    // corner is at (120, 120) and the second's at (350, 120).
    first = Box("First", list, 20.0f, 20.0f, 150.0f, 80.0f);
    second = Box("Second", list, 250.0f, 20.0f, 150.0f, 80.0f);
    manager->Update(false, false);
    ASSERT_TRUE(manager->RequestFocus(first, CQXSceneView::StrictFocusRoot));
    manager->Update(false, false);
    panel = std::make_unique<CQXDevPanel>(manager.get(), nullptr);
    auto owned = std::make_unique<CQXFocusWidget>();
    widget = owned.get();
    panel->AddWidget(std::move(owned), true);
    widget->OnClicked();
  }
  void TearDown() override {
    // The panel was given a plain pointer to the manager, so it has to go first, and both go
    // before the base fixture winds down.
    panel.reset();
    manager.reset();
    GeometryBatchGLTest::TearDown();
  }
  CQXSceneView* Box(const char* name, CQXSceneNode* parent, float x, float y, float w, float h) {
    auto view = std::make_unique<CQXSceneView>();
    view->SetName(CQXString(name));
    view->SetSceneManager(manager.get());
    view->SetSize(glm::vec3(w, h, 0.001f));
    view->SetQuadMeshFromSize();
    view->SetPosition(glm::vec3(x, y, 0.0f));
    view->SetFocusable(true);
    return static_cast<CQXSceneView*>(parent->AddChild(std::move(view)));
  }
  std::vector<int> At(const std::vector<uint8_t>& rgba, int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * m_surfaceWidth + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }

  qxtest::devwidgets::ManualClock clock;
  std::unique_ptr<CQXSceneManager> manager;
  std::unique_ptr<CQXDevPanel> panel;
  CQXFocusWidget* widget = nullptr;
  CQXSceneView* list = nullptr;
  CQXSceneView* first = nullptr;
  CQXSceneView* second = nullptr;
};

TEST_F(FocusDebuggerGL, FocusedViewRootAndNextTargetInTheirColours) {
  ASSERT_EQ(manager->GetFocusedView(), first);
  PushFrame(CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
  widget->Draw();
  PopFrame();
  EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath("focus-debugger-outlines.png")));
  const std::vector<uint8_t> rgba = m_gl->ReadPixels();
  // Left edges, halfway down each box: the focused cell, its focus root, the cell to its right.
  EXPECT_EQ(At(rgba, 120, 160), (std::vector<int>{255, 165, 0}));
  // The list's left edge is at x = 100 and runs from y = 100 to 400. The second cell's left edge,
  // sampled next, is at 100 + 250 = 350.
  EXPECT_EQ(At(rgba, 100, 300), (std::vector<int>{124, 252, 0}));
  EXPECT_EQ(At(rgba, 350, 170), (std::vector<int>{0, 0, 255}));
  EXPECT_NE(widget->GetInformationText().GetStdString().find("^069Right^999: Second (CQXSceneView)"), std::string::npos)
      << widget->GetInformationText();
}

// Pixels of rgba in the rectangle [x0, x1] × [y0, y1] within 2 of the colour.
int FocusDebuggerCount(const std::vector<uint8_t>& rgba, int width, int x0, int y0, int x1, int y1,
                       std::vector<int> colour) {
  // Both ends of the rectangle are included, and it must lie within the picture, as the index
  // isn't clipped. Alpha isn't compared.
  int count = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const size_t i = (static_cast<size_t>(y) * width + x) * 4;
      bool same = true;
      for (int c = 0; c < 3; ++c) same = same && std::abs(rgba[i + c] - colour[c]) <= 2;
      count += same ? 1 : 0;
    }
  }
  return count;
}

// Non-focusable views labelled with their reasons, a narrow one with the letter alone; focusable
// views in magenta (or blue, the one focus would move down to), one of them right of the screen
// and marked by an arrowhead at the edge.
TEST_F(FocusDebuggerGL, GreyReasonsLettersForNarrowBoxesAndAnArrowheadTowardsAnOffScreenView) {
  // The walk starts at the panel's scene root, which the panel's views give it.
  panel->Open();
  panel->Close();
  // Narrow covers x = 550 to 570 and y = 250 to 290; Wide covers x = 120 to 320 from y = 300 down.
  // The sample rectangles below are placed by these numbers.
  CQXSceneView* narrow = Box("Narrow", list, 450.0f, 150.0f, 20.0f, 40.0f);
  narrow->SetFocusable(false);
  CQXSceneView* wide = Box("Wide", list, 20.0f, 200.0f, 200.0f, 40.0f);
  wide->SetFocusable(false);
  // Away begins at x = 100 + 1400 = 1500, past the right edge at 1280. It is 50 high from y = 300,
  // so its middle is at 325, and the arrowhead is looked for between 310 and 340.
  Box("Away", list, 1400.0f, 200.0f, 100.0f, 50.0f);
  Box("Spare", list, 300.0f, 220.0f, 100.0f, 40.0f);
  manager->Update(false, false);
  widget->OnConfigurationItemClicked(1);
  widget->OnConfigurationItemClicked(2);
  PushFrame(CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
  widget->Draw();
  PopFrame();
  EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath("focus-debugger-reasons.png")));
  const std::vector<uint8_t> rgba = m_gl->ReadPixels();
  const int w = m_surfaceWidth;
  const std::vector<int> grey{128, 128, 128};
  // "F" inside the narrow box's corner, inside its outline; nothing of the long label past it.
  EXPECT_GT(FocusDebuggerCount(rgba, w, 553, 253, 558, 265, grey), 5);
  EXPECT_EQ(FocusDebuggerCount(rgba, w, 573, 252, 630, 266, grey), 0);
  // "Not Focusable" in full along the wide box's top.
  EXPECT_GT(FocusDebuggerCount(rgba, w, 230, 303, 236, 315, grey), 0);
  // The label has 13 characters of 9 pixels. Twelve of them from x = 122 reach to 230, so the
  // check above, from 230 to 236, looks at the last letter and would fail on a label cut short.
  EXPECT_GT(FocusDebuggerCount(rgba, w, 122, 303, 236, 315, grey), 60);
  // The box right of the screen: its outline lies off screen, the arrowhead on the edge.
  const bool awayIsDown = widget->GetInformationText().GetStdString().find("^069Down^999: Away") != std::string::npos;
  // Away or Spare may be the next view down, as the focus engine decides. The one it picks is blue
  // and the other magenta, so the expected colours are swapped to match.
  const std::vector<int> magenta{255, 0, 255};
  const std::vector<int> blue{0, 0, 255};
  EXPECT_GT(FocusDebuggerCount(rgba, w, 1255, 310, 1279, 340, awayIsDown ? blue : magenta), 5);
  // Spare's left edge is at 100 + 300 = 400, and y = 340 is the middle of its height from 320 to
  // 360.
  EXPECT_EQ(At(rgba, 400, 340), awayIsDown ? magenta : blue);
}

// The history panel holds ten lines, the names box names no view "(None)" in grey, and the legend
// follows the names.
TEST_F(FocusDebuggerGL, TenHistoryLinesNoneInGreyAndTheLegend) {
  widget->OnConfigurationItemClicked(6);
  widget->OnConfigurationItemClicked(4);
  for (int i = 0; i < 6; ++i) {
    widget->OnFocusChanged(second);
    widget->OnFocusChanged(nullptr);
  }
  ASSERT_EQ(widget->GetHistory().size(), 10u);
  manager->GetFocusEngine()->ClearFocus();
  PushFrame(CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
  widget->Draw();
  PopFrame();
  EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath("focus-debugger-history.png")));
  const std::vector<uint8_t> rgba = m_gl->ReadPixels();
  const int w = m_surfaceWidth;
  const auto lit = [&](int x0, int y0, int x1, int y1) {
    // A rectangle counts as lit when at least one pixel isn't black: if all are black the count
    // equals the area and the comparison is false.
    return FocusDebuggerCount(rgba, w, x0, y0, x1, y1, {0, 0, 0}) < (x1 - x0 + 1) * (y1 - y0 + 1);
  };
  // Lines are 16 pixels high, so the tenth covers y = 144 to 159. The check after the loop makes
  // sure that no eleventh follows.
  for (int line = 0; line < 10; ++line) EXPECT_TRUE(lit(880, 16 * line, 1279, 16 * line + 15)) << line;
  EXPECT_FALSE(lit(880, 161, 1279, 300));
  // Names and legend: 15 lines from y = 480. "Focused" in orange, then "(None)" in grey.
  EXPECT_GT(FocusDebuggerCount(rgba, w, 880, 480, 942, 495, {255, 141, 0}), 10);
  // With characters 9 pixels wide "Focused" ends at x = 942 and ": " at 960, so "(None)" covers
  // 961 to 1014. A colour digit d stands for d × 255 / 9, which makes 113 out of the 4s in "^444".
  EXPECT_GT(FocusDebuggerCount(rgba, w, 961, 480, 1014, 495, {113, 113, 113}), 10);
  EXPECT_EQ(FocusDebuggerCount(rgba, w, 961, 480, 1014, 495, {255, 255, 255}), 0);
  // The legend's last line: a grey " F ", then white text.
  EXPECT_GT(FocusDebuggerCount(rgba, w, 889, 704, 897, 719, {113, 113, 113}), 3);
  // Eight names, an empty line, the heading and 5 reasons make 15 lines, so the last one begins at
  // 480 + 14 × 16 = 704. " F " takes 27 pixels from x = 880, and the white text starts at 907.
  EXPECT_GT(FocusDebuggerCount(rgba, w, 907, 704, 1240, 719, {255, 255, 255}), 50);
}

}  // namespace
