// The scene tree viewer: navigation and its window, the lines it lists for a fixture tree
// (collapsed branches, hidden ancestors, render targets, the panel's own scene left out), scenes
// that go while it is on, the widget's switches and its reach into an active inspector, and a
// frame drawn on a headless GL context.
#include "devtools/widgets/QxSceneTreeViewerWidget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../../automation/QxNodeDisplayTestSupport.h"
#include "../../overlay/QxGeometryBatchTestSupport.h"
#include "QxDevWidgetTestSupport.h"
#include "devtools/QxDevPanel.h"
#include "devtools/widgets/QxInspectorWidget.h"
#include "devtools/widgets/QxSceneTreeViewer.h"
#include "overlay/geo/QxGeoLabel.h"
#include "scene/manager/QxBackButtonHandler.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/event/QxInputEvent.h"

namespace {

using qxtest::devwidgets::MakeKey;

CQXKeyEvent TreeKey(CQXKeyEvent::KeyCode code) { return MakeKey(CQXEvent::KeyDown, code); }

// Two staged scenes and the panel (whose own scene is staged too) with its default widgets. Lines of "main": 0 main, 1
// camera, 2 box, 3 item, 4 hidden, 5 inner, 6 tail; then 7 "second" and 8 its camera.
class SceneTreeViewerFixture : public qxtest::StagedSceneFixture {
 protected:
  // The scenes are built in the order their lines are expected, and depth first within a scene,
  // because the tests address nodes by line number.
  void SetUp() override {
    StagedSceneFixture::SetUp();
    if (HasFatalFailure()) return;
    main = AddScene("main");
    box = AddNode(*main, "box", glm::vec2(100.0f, 100.0f), glm::vec2(600.0f, 400.0f));
    item = AddNode(*box, "item", glm::vec2(10.0f, 20.0f), glm::vec2(50.0f, 40.0f));
    item->SetOpacity(0.5f);
    hidden = AddNode(*box, "hidden", glm::vec2(200.0f, 20.0f), glm::vec2(50.0f, 40.0f));
    // Only this node is hidden; its child inner keeps its own visible flag, which lets a test tell
    // a hidden node from one with a hidden ancestor.
    hidden->Hide();
    inner = AddNode(*hidden, "inner", glm::vec2(0.0f, 0.0f), glm::vec2(10.0f, 10.0f));
    AddNode(*main, "tail", glm::vec2(0.0f, 600.0f), glm::vec2(10.0f, 10.0f));
    AddScene("second");
    m_panel = std::make_unique<CQXDevPanel>(m_manager.get(), nullptr);
    m_panel->AddDefaultWidgets();
    for (CQXDevWidget* row : m_panel->GetWidgets()) {
      // The null checks keep the first match of each type, so a later widget of the same type
      // would not replace it.
      if (inspector == nullptr) inspector = dynamic_cast<CQXInspectorWidget*>(row);
      if (widget == nullptr) widget = dynamic_cast<CQXSceneTreeViewerWidget*>(row);
    }
    ASSERT_NE(inspector, nullptr);
    ASSERT_NE(widget, nullptr);
    // Leaves the panel closed before a test starts, so the viewer is switched on by a row click
    // and not by an open panel.
    m_panel->Open();
    m_panel->Close();
    Settle();
  }
  void TearDown() override {
    // The panel was built on a plain pointer to the scene manager, so it has to go before the base
    // fixture takes that down.
    m_panel.reset();
    StagedSceneFixture::TearDown();
  }

  // Switches the widget on through its row and moves the selection to line.
  CQXSceneTreeViewer& OnAt(int line) {
    m_panel->OnWidgetClicked(widget->GetIndex());
    CQXSceneTreeViewer& viewer = *widget->GetViewer();
    // The keys move from the current selection, which is 0 in a new viewer, so line is an absolute
    // number only on the first call in a test.
    for (int i = 0; i < line; ++i) widget->HandleKeyEvent(TreeKey(CQXKeyEvent::ArrowDown));
    return viewer;
  }
  // One frame of the viewer; the drawn lines.
  std::vector<std::string> Frame() {
    // Frame needs the widget switched on: Update returns false while it is off, and the check
    // below would fail. Update comes before Draw, as in a real frame, and the lines are copied out
    // so that a test can keep them while it draws another frame.
    CQXSceneTreeViewer& viewer = *widget->GetViewer();
    bool stop = false;
    EXPECT_TRUE(widget->Update(&stop));
    widget->Draw();
    std::vector<std::string> lines;
    for (const CQXString& line : viewer.GetDrawnLines()) lines.push_back(line.GetStdString());
    return lines;
  }
  // Numbers are given out at run time, so expected lines are put together from the node instead of
  // being written out.
  static std::string Number(const CQXSceneNode* node) { return std::to_string(node->GetUniqueNumber()); }

  CQXSceneNode* main = nullptr;
  CQXSceneNode* box = nullptr;
  CQXSceneNode* item = nullptr;
  CQXSceneNode* hidden = nullptr;
  CQXSceneNode* inner = nullptr;
  std::unique_ptr<CQXDevPanel> m_panel;
  CQXInspectorWidget* inspector = nullptr;
  CQXSceneTreeViewerWidget* widget = nullptr;
};

TEST_F(SceneTreeViewerFixture, KeysAndTheWheelMoveTheSelectionAndTheWindowFollowsIt) {
  CQXSceneTreeViewer& viewer = OnAt(0);
  ASSERT_TRUE(viewer.IsEnabled());
  // One input event: the selection is first brought to from, then the event is sent, and want is
  // the selection after it.
  struct Case {
    const char* what;
    int from;
    CQXKeyEvent::KeyCode key;  // Unidentified: the wheel with z below
    int32_t z;
    CQXEvent::Type type;
    int want;
  };
  // A page is ten lines, so 15 goes to 5 and 3 to 13, while 5 stops at 0 instead of going to -5.
  // For the wheel only the sign of z counts: -120 moves one line down and 1 moves one line up.
  // Nothing is drawn in this test, so the selection may run past the nine listed lines, to 13 here
  // and 40 below.
  const Case cases[] = {
      {"page up from 5", 5, CQXKeyEvent::PageUp, 0, CQXEvent::KeyDown, 0},
      {"page up from 15", 15, CQXKeyEvent::PageUp, 0, CQXEvent::KeyDown, 5},
      {"page down", 3, CQXKeyEvent::PageDown, 0, CQXEvent::KeyDown, 13},
      {"up at 0", 0, CQXKeyEvent::ArrowUp, 0, CQXEvent::KeyDown, 0},
      {"down", 3, CQXKeyEvent::ArrowDown, 0, CQXEvent::KeyDown, 4},
      {"key up ignored", 3, CQXKeyEvent::ArrowDown, 0, CQXEvent::KeyUp, 3},
      {"other key", 3, CQXKeyEvent::Home, 0, CQXEvent::KeyDown, 3},
      {"wheel towards the user", 3, CQXKeyEvent::Unidentified, -120, CQXEvent::ActionWheel, 4},
      {"wheel away at 0", 0, CQXKeyEvent::Unidentified, 120, CQXEvent::ActionWheel, 0},
      {"wheel away", 3, CQXKeyEvent::Unidentified, 1, CQXEvent::ActionWheel, 2},
      {"wheel still", 3, CQXKeyEvent::Unidentified, 0, CQXEvent::ActionWheel, 3},
      {"vertical wheel ignored", 3, CQXKeyEvent::Unidentified, -1, CQXEvent::ActionWheelVertical, 3},
  };
  for (const Case& c : cases) {
    while (viewer.GetSelection() > c.from) viewer.HandleKeyEvent(TreeKey(CQXKeyEvent::ArrowUp));
    while (viewer.GetSelection() < c.from) viewer.HandleKeyEvent(TreeKey(CQXKeyEvent::ArrowDown));
    if (c.key == CQXKeyEvent::Unidentified) {
      // The handlers return true even for the ignored rows, such as a key up or a wheel at 0,
      // because the widget takes the input whether or not it moves the selection.
      EXPECT_TRUE(widget->HandlePointerInput(5, 5, c.z, 0, c.type, 0, 0)) << c.what;
    } else {
      EXPECT_TRUE(widget->HandleKeyEvent(MakeKey(c.type, c.key))) << c.what;
    }
    EXPECT_EQ(viewer.GetSelection(), c.want) << c.what;
  }

  // 720 pixels hold 33 lines below and above the selection's half.
  while (viewer.GetSelection() < 40) viewer.HandleKeyEvent(TreeKey(CQXKeyEvent::ArrowDown));
  EXPECT_TRUE(viewer.Update());
  // The window starts half of 33 lines, rounded down to 16, above the selection: 40 - 16 = 24, and
  // 24 + 33 = 57 is its end.
  EXPECT_EQ(viewer.GetFirstLine(), 40u - 16u);
  EXPECT_EQ(viewer.GetLastLine(), 40u - 16u + 33u);
  viewer.HandleKeyEvent(TreeKey(CQXKeyEvent::PageUp));
  viewer.HandleKeyEvent(TreeKey(CQXKeyEvent::PageUp));
  viewer.HandleKeyEvent(TreeKey(CQXKeyEvent::PageUp));
  viewer.Update();
  // Three pages up bring the selection from 40 to 10. Since 10 - 16 would be negative, the
  // unsigned first line is held at 0 and the end falls back to 33.
  EXPECT_EQ(viewer.GetFirstLine(), 0u);
  EXPECT_EQ(viewer.GetLastLine(), 33u);
}

TEST_F(SceneTreeViewerFixture, LinesOfTheTreeWithTheSelectedLineInFull) {
  OnAt(2);
  const std::vector<std::string> lines = Frame();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(widget->GetViewer()->GetLineCount(), 9u);
  // The caret is escaped because it is an anchor in a pattern. The number is left open here and
  // for the camera, while the selected line below is tied to the number of box.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("CQXSceneNode<[0-9]+>\\^599 main"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("CQXPerspectiveCameraSceneNode<[0-9]+>\\^599 camera"))) << lines[1];
  EXPECT_TRUE(
      std::regex_match(lines[2], std::regex("CQXSceneNode<" + Number(box) + ">: box  LO:1  CO:1\\^555  0x[0-9a-f]+")))
      << lines[2];
  // A line that is not selected has no address, so it can be compared as a whole.
  EXPECT_EQ(lines[7], "CQXSceneNode<" + Number(m_manager->GetScene("second")) + ">^599 second");
  EXPECT_EQ(widget->GetViewer()->GetSelectedNode(), box);
  // The panel's own scene is staged, and never listed.
  bool panelStaged = false;
  for (CQXSceneNode* scene : m_manager->GetStagedScenes()) {
    panelStaged = panelStaged || scene->GetName().Contains("QorvexEngineDevPanel");
  }
  EXPECT_TRUE(panelStaged);
  for (const std::string& line : lines) EXPECT_EQ(line.find("QorvexEngineDevPanel"), std::string::npos) << line;
}

TEST_F(SceneTreeViewerFixture, SelectedLinesNameOpacityHiddenAncestorsAndRenderTargets) {
  // Set before the first frame, so that the last row below finds these values in the line of main.
  main->GetRenderTarget()->SetClearColor(CQXColor(0.25f, 0.5f, 1.0f, 1.0f));
  struct Case {
    int line;
    const char* body;  // after the class and number, before the address
  };
  const Case cases[] = {
      {3, "item  LO:0.5  CO:0.5"},
      {4, "hidden  LO:1  CO:1  Hidden"},
      {5, "inner  LO:1  CO:1  Ancestor Hidden"},
      {0, "main  LO:1  CO:1  RT:SCREEN  VP(0,0,1280,720)  CC(0.25,0.5,1,1)"},
  };
  CQXSceneTreeViewer& viewer = OnAt(0);
  for (const Case& c : cases) {
    while (viewer.GetSelection() > c.line) viewer.HandleKeyEvent(TreeKey(CQXKeyEvent::ArrowUp));
    while (viewer.GetSelection() < c.line) viewer.HandleKeyEvent(TreeKey(CQXKeyEvent::ArrowDown));
    const std::string line = Frame()[static_cast<size_t>(c.line)];
    // Cuts out the part between the number and the address, which changes from run to run. From
    // "CQXSceneNode<7>: item  LO:0.5  CO:0.5^555  0x..." this leaves "item  LO:0.5  CO:0.5".
    const size_t start = line.find(">: ") + 3;
    EXPECT_EQ(line.substr(start, line.find("^555") - start), c.body) << line;
  }
}

TEST_F(SceneTreeViewerFixture, ACollapsedNodeKeepsItsLineAndItsChildrenTakeNone) {
  CQXSceneTreeViewer& viewer = OnAt(2);
  // Draws once after the selection moved, so that the selected node is box by the time the left
  // arrow collapses it.
  Frame();
  widget->HandleKeyEvent(TreeKey(CQXKeyEvent::ArrowLeft));
  EXPECT_TRUE(viewer.IsCollapsed(box));
  std::vector<std::string> lines = Frame();
  ASSERT_EQ(lines.size(), 6u);
  // The mark is 17 characters long: four for the code, two spaces and eleven for the word in its
  // brackets. The address before it varies, so only the end of the line is compared.
  EXPECT_EQ(lines[2].substr(lines[2].size() - 17), "^090  <COLLAPSED>");
  EXPECT_NE(lines[3].find("^599 tail"), std::string::npos) << lines[3];
  // Another line, drawn short, keeps the mark after the name.
  widget->HandleKeyEvent(TreeKey(CQXKeyEvent::ArrowUp));
  lines = Frame();
  EXPECT_EQ(lines[2], "CQXSceneNode<" + Number(box) + ">^599 box^090  <COLLAPSED>");
  widget->HandleKeyEvent(TreeKey(CQXKeyEvent::ArrowDown));
  Frame();
  widget->HandleKeyEvent(TreeKey(CQXKeyEvent::ArrowRight));
  EXPECT_EQ(Frame().size(), 9u);
  // Switching navigation off and on again (F2) forgets collapsed nodes; the selection stays.
  widget->HandleKeyEvent(TreeKey(CQXKeyEvent::ArrowLeft));
  widget->HandleKeyEvent(TreeKey(CQXKeyEvent::F2));
  widget->HandleKeyEvent(TreeKey(CQXKeyEvent::F2));
  // The collapsed state is gone although no right arrow was pressed, so F2 does more than pause
  // the keys.
  EXPECT_FALSE(viewer.IsCollapsed(box));
  EXPECT_EQ(viewer.GetSelection(), 2);
}

TEST_F(SceneTreeViewerFixture, AScenesThatWentIsSkippedAndTheSelectionClampsToTheLastLine) {
  CQXSceneTreeViewer& viewer = OnAt(8);
  Frame();
  // The collapsed node goes with its scene: its proxy outlives it.
  widget->HandleKeyEvent(TreeKey(CQXKeyEvent::ArrowLeft));
  // A camera without children can be collapsed as well, which gives the viewer a collapsed node
  // that is about to be destroyed.
  ASSERT_TRUE(viewer.IsCollapsed(viewer.GetSelectedNode()));
  // RemoveScene hands the scene back to the caller, and the reset destroys it at once, while its
  // camera is still both selected and collapsed.
  m_manager->RemoveScene(CQXString("second")).reset();
  // The viewer answers with null for a node that has been destroyed instead of returning its old
  // address.
  EXPECT_EQ(viewer.GetSelectedNode(), nullptr);
  // Collapsing a node that went is nothing to do.
  widget->HandleKeyEvent(TreeKey(CQXKeyEvent::ArrowLeft));
  // The scene and its camera took two of the nine lines. The selection still points at 8 when this
  // frame begins and is brought back to 6, the last line, by its end.
  EXPECT_EQ(Frame().size(), 7u);
  EXPECT_EQ(viewer.GetSelection(), 6);
  // The next frame draws the last line selected.
  const std::vector<std::string> lines = Frame();
  ASSERT_EQ(lines.size(), 7u);
  // The colon and the opacity belong to the full form, so this text proves that tail is drawn as
  // the selected line and not merely listed.
  EXPECT_NE(lines[6].find(": tail  LO:1"), std::string::npos) << lines[6];
  EXPECT_EQ(viewer.GetSelection(), 6);
}

TEST_F(SceneTreeViewerFixture, TheWidgetIsOnUntilEscapeOrTheBackKeyEvenWithNavigationOff) {
  EXPECT_EQ(widget->GetTitle(), CQXString("Scene Tree Viewer"));
  EXPECT_EQ(widget->GetDescription(), CQXString("View the scene tree and bounding boxes."));
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  EXPECT_TRUE(widget->GetPointerAsArrowKeys());
  EXPECT_TRUE(widget->GetCapturesInput());
  // Unlike the profiler and renderer widgets, this one can be created from its class name.
  EXPECT_NE(QxCreateByName<CQXDevWidget>(CQXString("CQXSceneTreeViewerWidget")), nullptr);
  bool stop = false;
  // While the widget is off, Update and both input handlers return false, so the events stay free
  // for others.
  EXPECT_FALSE(widget->Update(&stop));
  EXPECT_FALSE(widget->HandleKeyEvent(TreeKey(CQXKeyEvent::ArrowDown)));
  EXPECT_FALSE(widget->HandlePointerInput(0, 0, -1, 0, CQXEvent::ActionWheel, 0, 0));

  CQXSceneTreeViewer& viewer = OnAt(1);
  EXPECT_EQ(widget->GetState(), CQXDevWidget::On);
  widget->HandleKeyEvent(TreeKey(CQXKeyEvent::F2));
  EXPECT_FALSE(viewer.IsEnabled());
  // With navigation off the input is still taken, yet the selection stays at 1. Switching
  // navigation off is therefore not the same as switching the widget off, which would let the
  // events through.
  EXPECT_TRUE(widget->HandleKeyEvent(TreeKey(CQXKeyEvent::ArrowDown)));
  EXPECT_TRUE(widget->HandlePointerInput(0, 0, -1, 0, CQXEvent::ActionWheel, 0, 0));
  EXPECT_EQ(viewer.GetSelection(), 1);
  // Still drawn while navigation is off.
  EXPECT_EQ(Frame().size(), 9u);
  EXPECT_TRUE(widget->HandleKeyEvent(TreeKey(CQXKeyEvent::Escape)));
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  EXPECT_FALSE(viewer.IsEnabled());
  // False means that nobody took the back key, so turning off through Escape must also have
  // withdrawn the widget's back handler.
  EXPECT_FALSE(CQXBackButtonHandler::NotifyBackButtonPressed());

  m_panel->OnWidgetClicked(widget->GetIndex());
  EXPECT_TRUE(viewer.IsEnabled());
  // The selection survives switching the widget off and on, so reopening it returns to the same
  // line.
  EXPECT_EQ(viewer.GetSelection(), 1);
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
}

TEST_F(SceneTreeViewerFixture, TheSelectionReachesTheInspectorOnlyWhileItIsOn) {
  OnAt(2);
  Frame();
  // The viewer already has box selected here, but an inspector that is off receives nothing.
  EXPECT_EQ(inspector->GetCurrentNode(), nullptr);
  inspector->OnClicked();
  ASSERT_EQ(inspector->GetState(), CQXDevWidget::On);
  // The node is passed on during a frame, so each change of the selection or of the inspector is
  // followed by one before the check.
  Frame();
  EXPECT_EQ(inspector->GetCurrentNode(), box);
  const std::string before = inspector->GetReportLabel()->GetText().GetStdString();
  // rfind with position 0 can match only at the start, so this tests how the report begins and
  // leaves the rest of it open.
  EXPECT_EQ(before.rfind("^555name: ^999box\n", 0), 0u) << before;
  widget->HandleKeyEvent(TreeKey(CQXKeyEvent::ArrowDown));
  Frame();
  EXPECT_EQ(inspector->GetCurrentNode(), item);
  const std::string after = inspector->GetReportLabel()->GetText().GetStdString();
  EXPECT_EQ(after.rfind("^555name: ^999item\n", 0), 0u) << after;
  // The inspector stands on the node's pivot, its position.
  EXPECT_EQ(inspector->GetPointerX(), 110);
  // Both values add the parent's offset to the node's own: 100 + 10 = 110 across and 100 + 20 =
  // 120 down.
  EXPECT_EQ(inspector->GetPointerY(), 120);
}

}  // namespace

// ---- A frame on a headless GL context ----

namespace {

// A 1280 × 720 scene seen pixel for pixel: "frame" at (100, 100) sized 600 × 400 holds "above",
// which lies wholly above the screen and left of it.
class SceneTreeViewerGL : public qxtest::GeometryBatchGLTest {
 protected:
  // The size is set in the constructor so that it is in place before any SetUp runs.
  SceneTreeViewerGL() {
    m_surfaceWidth = 1280;
    m_surfaceHeight = 720;
  }
  void SetUp() override {
    GeometryBatchGLTest::SetUp();
    if (HasFatalFailure()) return;
    manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    auto scene = std::make_unique<CQXSceneNode>();
    scene->SetSceneManager(manager.get());
    scene->SetSize(glm::vec3(1280.0f, 720.0f, 0.0f));
    scene->SetRenderTarget(
        std::shared_ptr<CQXRenderTarget>(CQXScreenRenderTarget::Create(CQXViewport(0, 0, 1280, 720))));
    auto camera = CQXPerspectiveCameraSceneNode::Create("camera");
    camera->SetSceneManager(manager.get());
    // The field of view is fitted to the surface size, so one scene unit covers one pixel and the
    // checks can use scene coordinates as pixel positions.
    camera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
    scene->AddChild(std::move(camera));
    // AddScene takes the scene over, so a plain pointer is kept for adding the nodes afterwards.
    CQXSceneNode* root = scene.get();
    std::unique_ptr<CQXSceneNode> owned = std::move(scene);
    ASSERT_TRUE(manager->AddScene("scene", owned, 0, false, nullptr));
    ASSERT_TRUE(manager->StageScene("scene"));
    frame = Node("frame", root, glm::vec2(100.0f, 100.0f), glm::vec2(600.0f, 400.0f));
    // Positions are relative to the parent, so this box covers x from -300 to -200 and y from -400
    // to -350 on the screen, with its centre at (-250, -375).
    above = Node("above", frame, glm::vec2(-400.0f, -500.0f), glm::vec2(100.0f, 50.0f));
    // No frame loop runs in this fixture, so the transforms are brought up to date by hand before
    // the viewer reads where the nodes are.
    manager->GetTransformSystem()->UpdateAll();
    manager->GetLogicalRoot()->Update();
  }
  void TearDown() override {
    // The manager goes first, while what the base fixture set up is still there.
    manager.reset();
    GeometryBatchGLTest::TearDown();
  }
  CQXSceneNode* Node(const char* name, CQXSceneNode* parent, const glm::vec2& position, const glm::vec2& size) {
    auto node = std::make_unique<CQXSceneNode>();
    node->SetName(name);
    node->SetSceneManager(manager.get());
    node->SetSize(glm::vec3(size, 0.0f));
    node->SetPosition(glm::vec3(position, 0.0f));
    return parent->AddChild(std::move(node));
  }
  // Four bytes make a pixel and row 0 is the top of the picture, so (1000, 300) starts at (300 *
  // 1280 + 1000) * 4 = 1540000. Alpha is left out of the result.
  std::vector<int> At(const std::vector<uint8_t>& rgba, int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * m_surfaceWidth + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }

  std::unique_ptr<CQXSceneManager> manager;
  CQXSceneNode* frame = nullptr;
  CQXSceneNode* above = nullptr;
};

TEST_F(SceneTreeViewerGL, ShadeSelectionAncestorsAndAnUpArrowKeptOnScreen) {
  // The viewer is used without its widget or a panel, so the test enables it and sends the keys
  // itself.
  CQXSceneTreeViewer viewer(manager.get());
  viewer.SetEnabled(true);
  // The lines are the scene, its camera, frame and above, so three steps down from 0 select above.
  for (int i = 0; i < 3; ++i) viewer.HandleKeyEvent(TreeKey(CQXKeyEvent::ArrowDown));
  viewer.Update();
  // A white background makes the shade measurable: half black over it gives 127.5, or about 128 in
  // each channel.
  PushFrame(CQXColor(1.0f, 1.0f, 1.0f, 1.0f));
  viewer.Draw();
  PopFrame();
  EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath("scene-tree-viewer.png")));
  ASSERT_EQ(viewer.GetSelectedNode(), above);
  const std::vector<uint8_t> rgba = m_gl->ReadPixels();
  // Allows a difference of 2 per channel, since blending to a half may round either way. Colours
  // drawn without blending are compared exactly.
  const auto near = [](const std::vector<int>& got, std::vector<int> want) {
    for (int i = 0; i < 3; ++i) {
      if (std::abs(got[i] - want[i]) > 2) return false;
    }
    return true;
  };
  // White under the half-black shade.
  EXPECT_TRUE(near(At(rgba, 1000, 300), {128, 128, 128})) << At(rgba, 1000, 300)[0];
  // Line 3, indented twice: the selection square left of its text.
  EXPECT_EQ(At(rgba, 16 + 32 - 8, 16 + 48 + 7), (std::vector<int>{255, 255, 0}));
  // The parent's frame and the scene's, in magenta.
  EXPECT_EQ(At(rgba, 100, 300), (std::vector<int>{255, 0, 255}));
  // The node covers x from 100 to 700 and y from 100 to 500, so the check above hits its left edge
  // and this one its top edge.
  EXPECT_EQ(At(rgba, 400, 100), (std::vector<int>{255, 0, 255}));
  // The box's centre lies at x = -250: the up arrow's shaft stands at x = 10, from the top edge.
  EXPECT_EQ(At(rgba, 9, 10), (std::vector<int>{255, 255, 0}));
  // Pixels 9 and 10 are both yellow while 14 shows only the shade, so the shaft is a narrow line
  // around x = 10 and not a filled area.
  EXPECT_EQ(At(rgba, 10, 18), (std::vector<int>{255, 255, 0}));
  EXPECT_TRUE(near(At(rgba, 14, 18), {128, 128, 128}));
}

}  // namespace
