// The decorated view: its template properties, when it clips with the scissor box and when with
// the vector back end's stencil mask, the draw list it builds, and, on the headless GL context,
// rounded clipping and borders read back and compared with cairo's drawing of the same shapes
// (tests/tools/make_decorated_view_reference.py, run at test time).

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../renderer/QxRenderSystemGLTestSupport.h"
#include "../QxSceneViewTestSupport.h"
#include "QxLogCapture.h"
#include "QxPngFile.h"
#include "QxTestFixtures.h"
#include "gpu/QxSurface.h"
#include "renderer/QxDrawList.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "view/decorated/QxDecoratedView.h"
#include "view/focus/QxFocusEngines.h"

namespace {

using Properties = std::map<std::string, std::string>;

class DecoratedNodeChanges : public IQXSceneNodeObserver {
 public:
  void OnNodeChanged(CQXSceneNode*, int32_t code) override { codes.push_back(code); }
  std::vector<int32_t> codes;
};

std::unique_ptr<CQXDecoratedView> BuildDecoratedView(CQXSceneManager* manager, const Properties& properties,
                                                     bool* initialised = nullptr) {
  auto description = std::make_shared<qxtest::FakeViewTemplate>();
  description->width = 120.0f;
  description->height = 100.0f;
  description->properties = properties;
  auto view = std::make_unique<CQXDecoratedView>();
  view->SetName("box");
  EXPECT_TRUE(view->BuildTree(manager, qxtest::TemplateAsset(description), 0));
  const bool done = view->Init();
  if (initialised != nullptr) {
    *initialised = done;
  } else {
    EXPECT_TRUE(done);
  }
  return view;
}

class DecoratedViewTest : public qxtest::SceneViewFixture {
 protected:
  std::unique_ptr<CQXDecoratedView> Make(const Properties& properties) {
    return BuildDecoratedView(m_manager.get(), properties);
  }
  // The view's draw list, as command numbers, the view's own entries marked with a "*".
  static std::vector<std::string> DrawCommands(CQXDecoratedView& view, CQXDrawList* keep = nullptr) {
    view.Update();
    CQXDrawList own;
    CQXDrawList& list = keep != nullptr ? *keep : own;
    list.Reset();
    view.BuildDrawList(list);
    std::vector<std::string> commands;
    for (const CQXDrawListEntry& entry : list.GetEntries()) {
      std::string command = std::to_string(entry.command);
      if (entry.node == &view) command += "*";
      commands.push_back(command);
    }
    return commands;
  }
  // Runs the list's callbacks, as the renderer's walk does.
  static void RunCallbacks(const CQXDrawList& list) {
    for (const CQXDrawListEntry& entry : list.GetEntries())
      if (entry.command == CQXDrawList::Callback) (*entry.callback)();
  }
  bool HasContext(const char* prefix, const CQXDecoratedView& view) {
    const std::string name =
        std::string("NanoVGVertices[") + prefix + "box-" + std::to_string(view.GetSequenceNumber()) + "]";
    return m_assets.manager.GetAsset(CQXString(name.c_str())) != nullptr;
  }
};

TEST_F(DecoratedViewTest, TemplatePropertiesSetTheDecorationAndBadValuesKeepTheSetting) {
  struct Case {
    Properties properties;
    std::array<float, 4> radii;  // top-left, top-right, bottom-left, bottom-right
    float thickness;
    CQXColor border;
    CQXColor background;
    int32_t overflowVisible;
    std::vector<std::string> warnings;
  };
  const CQXColor black(0.0f, 0.0f, 0.0f, 1.0f);
  const CQXColor clear(0.0f, 0.0f, 0.0f, 0.0f);
  const CQXColor red(1.0f, 0.0f, 0.0f, 1.0f);
  const Case cases[] = {
      {{}, {0, 0, 0, 0}, 0.0f, black, clear, 1, {}},
      {{{"corner-radius", "8"}, {"corner-radius-top-left", "0"}}, {0, 8, 8, 8}, 0.0f, black, clear, 1, {}},
      {{{"corner-radius", "8"}, {"corner-radius-top-right", "round"}, {"corner-radius-bottom-right", "3"}},
       {8, 8, 8, 3},
       0.0f,
       black,
       clear,
       1,
       {"Non-numeric value for top right corner radius (round) - Keeping existing value of 8.000000."}},
      {{{"corner-radius", "big"}, {"corner-radius-bottom-left", "4"}},
       {0, 0, 4, 0},
       0.0f,
       black,
       clear,
       1,
       {"Non-numeric value for corner radius (big) - Defaulting to 0."}},
      {{{"background-color", "red"}, {"border-color", "#ff0000"}, {"border-thickness", "2.5"}, {"overflow", "hidden"}},
       {0, 0, 0, 0},
       2.5f,
       red,
       red,
       0,
       {}},
      {{{"background-color", "mauvish"}, {"border-color", "#12"}, {"border-thickness", "thick"}, {"overflow", "clip"}},
       {0, 0, 0, 0},
       0.0f,
       black,
       clear,
       1,
       {"Failed to parse background color value (mauvish) - Defaulting to Transparent.",
        "Non-numeric value for border thickness (thick) - Defaulting to 0.",
        "Failed to parse border color value (#12) - Defaulting to Black.",
        "Unrecognized setting for overflow rule (clip) - Defaulting to 'visible'."}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& [key, value] : c.properties) name += key + "=" + value + " ";
    SCOPED_TRACE(name);
    qxtest::LogCapture log;
    std::unique_ptr<CQXDecoratedView> view = Make(c.properties);
    EXPECT_EQ(view->GetCornerRadius(), c.radii[0]);
    EXPECT_EQ(view->GetTopRightCornerRadius(), c.radii[1]);
    EXPECT_EQ(view->GetBottomLeftCornerRadius(), c.radii[2]);
    EXPECT_EQ(view->GetBottomRightCornerRadius(), c.radii[3]);
    EXPECT_EQ(view->GetBorderThickness(), c.thickness);
    EXPECT_EQ(view->GetBorderColor(), c.border);
    EXPECT_EQ(view->GetBackgroundColor(), c.background);
    EXPECT_EQ(view->IsOverflowVisible(), c.overflowVisible);
    std::vector<std::string> warnings;
    for (const qxtest::CapturedLine& line : log.Lines())
      if (line.tag == "CQXDecoratedView" && line.severity == CQXLogSeverity::Warning) warnings.push_back(line.message);
    EXPECT_EQ(warnings, c.warnings);
  }
}

TEST_F(DecoratedViewTest, SettersReportTheBackgroundAndOverflowChanges) {
  std::unique_ptr<CQXDecoratedView> view = Make({});
  DecoratedNodeChanges observer;
  m_manager->SetNodeObserver(&observer);
  view->SetBackgroundColor(CQXColor(1.0f, 1.0f, 1.0f, 1.0f));
  view->SetOverflowVisible(0);
  view->SetOverflowVisible(0);
  view->SetBorderThickness(3.0f);
  view->SetCornerRadii({1.0f, 2.0f}, {3.0f, 4.0f});
  EXPECT_EQ(observer.codes, (std::vector<int32_t>{QxNodeBackgroundColorChanged, QxNodeOverflowChanged}));
  EXPECT_EQ(view->GetTopRightCornerRadius(), 2.0f);
  EXPECT_EQ(view->GetBottomLeftCornerRadius(), 3.0f);
  m_manager->SetNodeObserver(nullptr);
}

// An axis-aligned view that clips without border or radius clips its children with the scissor
// box of its own box, and makes no vector context while its background is transparent; a border,
// a radius or a turn of the view makes it clip with the vector back end's mask instead.
TEST_F(DecoratedViewTest, ClippingTakesTheScissorBoxUntilTheShapeNeedsTheVectorClip) {
  using Commands = std::vector<std::string>;
  // Drawn for the view, so that a change of the view damages its box.
  const std::string callback = std::to_string(CQXDrawList::Callback) + "*";
  const std::string push = std::to_string(CQXDrawList::PushClipBox) + "*";
  const std::string pop = std::to_string(CQXDrawList::PopClip) + "*";

  std::unique_ptr<CQXDecoratedView> view = Make({{"overflow", "hidden"}});
  view->SetPosition(glm::vec3(40.0f, 30.0f, 0.0f));
  EXPECT_EQ(view->IsDecorating(), 0);
  CQXDrawList list;
  EXPECT_EQ(DrawCommands(*view, &list), (Commands{callback, push, pop, callback}));
  const CQXAABB box = view->GetDrawWorldBoundingBox();
  EXPECT_EQ(box.GetMin(), glm::vec3(40.0f, 30.0f, 0.0f));
  EXPECT_EQ(box.GetMax().x, 160.0f);
  EXPECT_EQ(box.GetMax().y, 130.0f);
  RunCallbacks(list);
  EXPECT_FALSE(HasContext("PreDraw-", *view));
  EXPECT_FALSE(HasContext("PostDraw-", *view));
  // A moved view clips where it now stands.
  view->SetPosition(glm::vec3(50.0f, 30.0f, 0.0f));
  DrawCommands(*view);
  EXPECT_EQ(view->GetDrawWorldBoundingBox().GetMin().x, 50.0f);
  // A visible background needs the context that fills it; no border, no post-draw context.
  view->SetBackgroundColor(CQXColor(0.0f, 0.0f, 1.0f, 1.0f));
  DrawCommands(*view, &list);
  RunCallbacks(list);
  EXPECT_TRUE(HasContext("PreDraw-", *view));
  EXPECT_FALSE(HasContext("PostDraw-", *view));

  // Turned, the box can no longer clip: the mask does, from the next world-transform update on.
  view->SetRotation(glm::vec3(0.0f, 0.0f, 10.0f));
  EXPECT_EQ(DrawCommands(*view), (Commands{callback, callback}));
  EXPECT_EQ(view->IsDecorating(), 1);
  view->SetRotation(glm::vec3(0.0f));
  EXPECT_EQ(DrawCommands(*view), (Commands{callback, push, pop, callback}));
  // A radius or a border needs the mask at once, wherever the view stands.
  view->SetCornerRadius(8.0f);
  EXPECT_EQ(view->IsDecorating(), 1);
  EXPECT_EQ(DrawCommands(*view, &list), (Commands{callback, callback}));
  RunCallbacks(list);
  EXPECT_TRUE(HasContext("PostDraw-", *view));
  view->SetCornerRadius(0.0f);
  EXPECT_EQ(view->IsDecorating(), 0);
  view->SetBorderThickness(2.0f);
  EXPECT_EQ(view->IsDecorating(), 1);
  view->SetBorderColor(CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_EQ(view->IsDecorating(), 0);
  view->SetOverflowVisible(1);
  EXPECT_EQ(view->IsDecorating(), 1);
}

TEST_F(DecoratedViewTest, AFaintViewDrawsItsChildrenWithoutDecoration) {
  using Commands = std::vector<std::string>;
  // Drawn for the view, so that a change of the view damages its box.
  const std::string callback = std::to_string(CQXDrawList::Callback) + "*";
  // A default view draws nothing of its own, but keeps its two callbacks.
  std::unique_ptr<CQXDecoratedView> view = Make({{"overflow", "hidden"}, {"corner-radius", "4"}});
  view->AddChild(CQXSceneNodeUtility::CreateColoredNode(m_manager.get(), CQXColor(1.0f, 0.0f, 0.0f, 1.0f), 10, 10));
  const Commands decorated = DrawCommands(*view);
  ASSERT_GE(decorated.size(), 3u);
  EXPECT_EQ(decorated.front(), callback);
  EXPECT_EQ(decorated.back(), callback);
  view->SetOpacity(0.03f);
  const Commands faint = DrawCommands(*view);
  EXPECT_EQ(std::count(faint.begin(), faint.end(), callback), 0);
  view->SetOpacity(0.031f);
  EXPECT_EQ(DrawCommands(*view), decorated);
}

// What the callbacks draw changes with an ancestor's opacity, which marks nothing on the view
// itself: its draw revision must change all the same, or the frame keeps the old decoration.
TEST_F(DecoratedViewTest, AnAncestorsOpacityChangesTheViewsDrawRevision) {
  auto parent = std::make_unique<CQXSceneNode>("parent");
  parent->SetSceneManager(m_manager.get());
  ASSERT_TRUE(parent->Init());
  auto* view = static_cast<CQXDecoratedView*>(parent->AddChild(
      Make({{"background-color", "#3366cc"}, {"border-thickness", "4"}, {"border-color", "#ffffff"}})));
  ASSERT_NE(view, nullptr);
  parent->Update();
  const uint64_t before = view->GetDrawRevision();
  parent->Update();
  EXPECT_EQ(view->GetDrawRevision(), before) << "an update that changes nothing";
  parent->SetOpacity(0.5f);
  parent->Update();
  EXPECT_NE(view->GetDrawRevision(), before);
}

// ---- On the GL context --------------------------------------------------------------------------

constexpr int32_t kGLWidth = 480;
constexpr int32_t kGLHeight = 160;
const CQXColor kGrey(0.5f, 0.5f, 0.5f, 1.0f);
const CQXColor kGreen(0.2f, 0.8f, 0.4f, 1.0f);
const char* const kBlue = "#3366cc";

class DecoratedViewGL : public qxtest::RenderSystemGLTest<> {
 protected:
  DecoratedViewGL() {
    m_surfaceWidth = kGLWidth;
    m_surfaceHeight = kGLHeight;
  }
};

std::unique_ptr<CQXSceneNode> Square(CQXSceneManager* manager, float size, const glm::vec2& centre, float degrees) {
  std::unique_ptr<CQXSceneNode> node = CQXSceneNodeUtility::CreateColoredNode(manager, kGreen, size, size);
  node->SetPivot(glm::vec3(size / 2.0f, size / 2.0f, 0.0f));
  node->SetPosition(glm::vec3(centre, 0.0f));
  node->SetRotation(glm::vec3(0.0f, 0.0f, degrees));
  return node;
}

// How far two frames of opaque pixels are apart, per channel in 0..1.
struct Difference {
  double mean = 0.0;        // mean |difference| of the colour channels
  double beyondHalf = 0.0;  // share of pixels with a channel off by more than 0.5
};

Difference Compare(const std::vector<uint8_t>& frame, const std::vector<uint8_t>& reference) {
  Difference d;
  size_t beyond = 0;
  const size_t pixels = frame.size() / 4;
  for (size_t i = 0; i < pixels; ++i) {
    double worst = 0.0;
    for (size_t c = 0; c < 3; ++c) {
      const double diff = std::abs(frame[i * 4 + c] - reference[i * 4 + c]) / 255.0;
      d.mean += diff / 3.0;
      worst = std::max(worst, diff);
    }
    if (worst > 0.5) ++beyond;
  }
  d.mean /= static_cast<double>(pixels);
  d.beyondHalf = static_cast<double>(beyond) / static_cast<double>(pixels);
  return d;
}

// The three views of the reference script, drawn by the scene manager through the screen target
// (which has the stencil the masks need), read back, written as PNGs and compared with cairo. The
// two differ at edges only: cairo covers each pixel by its exact area and clips with coverage too,
// while the stencil clip is all or nothing per pixel and the vector back end fades a one-pixel
// fringe, but the borders cover the clipped edges. Measured on llvmpipe: a mean of 0.0004 and no
// pixel off by more than half. A lost border moves the mean by about 0.01, a mask left open (which
// clips the next view away) by far more; a rectangular clip instead of the rounded one changes a
// few pixels at each corner only, which the probes below look at.
TEST_F(DecoratedViewGL, RoundedClippingAndBordersLandWhereCairoPutsThem) {
  qxtest::TempDir references;
  const std::filesystem::path reference = references / "decorated.png";
  const qxtest::CommandResult made =
      qxtest::Run(qxtest::ShellQuote(qxtest::Python()) + " " +
                  qxtest::ShellQuote((qxtest::ToolsDir() / "make_decorated_view_reference.py").string()) + " " +
                  qxtest::ShellQuote(reference.string()));
  ASSERT_EQ(made.status, 0) << "the reference needs python3-cairo (scripts/install-deps)";

  qxtest::ScopedAssetServices assets;
  m_draw->ProcessEvents();
  std::unique_ptr<CQXSurface> surface = qxtest::MakeRendererSurface(kGLWidth, kGLHeight);
  ASSERT_NE(surface, nullptr);
  {
    qxtest::LogCapture log;
    ASSERT_TRUE(m_renderer->Init(surface.get()));
  }
  auto manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
  auto scene = std::make_unique<CQXSceneNode>("scene");
  scene->SetSceneManager(manager.get());
  scene->SetSize(glm::vec3(kGLWidth, kGLHeight, 0.0f));
  std::shared_ptr<CQXRenderTarget> target = CQXScreenRenderTarget::Create(CQXViewport(0, 0, kGLWidth, kGLHeight));
  target->SetClearColor(kGrey);
  scene->SetRenderTarget(target);
  auto camera = CQXPerspectiveCameraSceneNode::Create("camera");
  camera->SetSceneManager(manager.get());
  camera->SetFieldOfViewForSize(1000.0f, static_cast<float>(kGLWidth), static_cast<float>(kGLHeight));
  scene->AddChild(std::move(camera));

  const Properties decorated{{"background-color", kBlue},
                             {"corner-radius", "8"},
                             {"border-thickness", "2"},
                             {"border-color", "white"},
                             {"overflow", "hidden"}};
  std::unique_ptr<CQXDecoratedView> rounded = BuildDecoratedView(manager.get(), decorated);
  rounded->SetPosition(glm::vec3(20.0f, 30.0f, 0.0f));
  rounded->AddChild(Square(manager.get(), 100.0f, {100.0f, 20.0f}, 30.0f));
  std::unique_ptr<CQXDecoratedView> turned = BuildDecoratedView(manager.get(), decorated);
  turned->SetPivot(glm::vec3(60.0f, 50.0f, 0.0f));
  turned->SetPosition(glm::vec3(260.0f, 80.0f, 0.0f));
  turned->SetRotation(glm::vec3(0.0f, 0.0f, 15.0f));
  turned->AddChild(Square(manager.get(), 80.0f, {100.0f, 80.0f}, 0.0f));
  std::unique_ptr<CQXDecoratedView> square =
      BuildDecoratedView(manager.get(), {{"background-color", kBlue}, {"overflow", "hidden"}});
  square->SetPosition(glm::vec3(340.0f, 30.0f, 0.0f));
  square->AddChild(Square(manager.get(), 60.0f, {110.0f, 90.0f}, 0.0f));
  CQXDecoratedView* views[] = {rounded.get(), turned.get(), square.get()};
  for (auto* view : {&rounded, &turned, &square}) scene->AddChild(std::move(*view));
  std::unique_ptr<CQXSceneNode> owned(std::move(scene));
  ASSERT_TRUE(manager->AddScene("main", owned, 0, false, nullptr));
  ASSERT_TRUE(manager->StageScene("main"));

  const auto draw = [&](const char* png) {
    qxtest::LogCapture log;
    EXPECT_TRUE(manager->Update(false, true));
    // The children's colour textures are uploaded by the draw thread's events first.
    m_draw->ProcessEvents();
    manager->Draw();
    for (const qxtest::CapturedLine& line : log.Lines()) ADD_FAILURE() << line.tag << ": " << line.message;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::filesystem::path written = qxtest::PicturePath(png);
    EXPECT_TRUE(m_gl->SavePng(written));
    std::printf("frame: %s\n", written.c_str());
    return m_gl->ReadPixels();
  };
  const std::vector<uint8_t> frame = draw("decorated_views.png");
  EXPECT_EQ(views[0]->IsDecorating(), 1);
  EXPECT_EQ(views[1]->IsDecorating(), 1);
  EXPECT_EQ(views[2]->IsDecorating(), 0);

  int32_t width = 0;
  int32_t height = 0;
  const std::vector<uint8_t> expected = qxtest::ReadPng(reference, &width, &height);
  ASSERT_EQ(width, kGLWidth);
  ASSERT_EQ(height, kGLHeight);
  const Difference d = Compare(frame, expected);
  std::printf("against cairo: mean %.4f, beyond half %.4f\n", d.mean, d.beyondHalf);
  EXPECT_LE(d.mean, 0.003);
  EXPECT_LE(d.beyondHalf, 0.001);

  struct Probe {
    const char* what;
    int x;
    int y;
    const char* colour;
  };
  const auto colourAt = [&](int x, int y) {
    const uint8_t* p = &frame[(static_cast<size_t>(y) * kGLWidth + static_cast<size_t>(x)) * 4];
    const auto near = [p](int r, int g, int b) {
      return std::abs(p[0] - r) <= 8 && std::abs(p[1] - g) <= 8 && std::abs(p[2] - b) <= 8;
    };
    if (near(128, 128, 128)) return "grey";
    if (near(51, 102, 204)) return "blue";
    if (near(51, 204, 102)) return "green";
    if (near(255, 255, 255)) return "white";
    return "other";
  };
  const Probe probes[] = {
      // The child covers the rounded view's top-right corner, where the radius cuts it away.
      {"rounded: corner cut", 139, 30, "grey"},
      {"rounded: child inside", 125, 45, "green"},
      {"rounded: child beyond the edge", 145, 45, "grey"},
      {"rounded: child above", 120, 20, "grey"},
      {"rounded: border", 20, 80, "white"},
      {"rounded: border top", 60, 30, "white"},
      {"rounded: background", 50, 100, "blue"},
      // The turned view clips its child along its own turned edges.
      {"turned: child inside", 290, 110, "green"},
      {"turned: background", 230, 70, "blue"},
      {"turned: beyond the right edge", 322, 100, "grey"},
      // The plain view clips with the scissor box: square corners, no border.
      {"square: corner", 459, 129, "green"},
      {"square: child beyond", 465, 125, "grey"},
      {"square: child below", 450, 135, "grey"},
      {"square: top-left", 341, 31, "blue"},
  };
  for (const Probe& probe : probes)
    EXPECT_STREQ(colourAt(probe.x, probe.y), probe.colour) << probe.what << " at " << probe.x << ", " << probe.y;

  // An unchanged frame replays the recordings to the same pixels; a changed setting records anew.
  EXPECT_EQ(draw("decorated_views_replayed.png"), frame);
  views[0]->SetBorderColor(CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
  const std::vector<uint8_t> changed = draw("decorated_views_black_border.png");
  const uint8_t* border = &changed[(80u * kGLWidth + 20u) * 4];
  EXPECT_LT(border[0], 16);

  // Moved, or fainter, the view records its drawing anew where and as it now is.
  views[0]->SetPosition(glm::vec3(30.0f, 30.0f, 0.0f));
  const std::vector<uint8_t> moved = draw("decorated_views_moved.png");
  EXPECT_LT(moved[(80u * kGLWidth + 30u) * 4], 16);
  EXPECT_NEAR(moved[(80u * kGLWidth + 20u) * 4], 128, 8);
  views[0]->SetOpacity(0.5f);
  const std::vector<uint8_t> faint = draw("decorated_views_faint.png");
  // Half the black border over half the blue background over the grey clear colour (red channel:
  // (51 + 128) / 2 / 2); the recording at full opacity would leave it black.
  EXPECT_NEAR(faint[(80u * kGLWidth + 30u) * 4], 45, 6);
}

}  // namespace
