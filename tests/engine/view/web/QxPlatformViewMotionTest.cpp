// The platform view following its place on a 1280 × 720 screen frame by frame on a stepped clock
// (20 ms a frame): what the proxy hears while the view moves, rests, resizes and fades, and when.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../QxSceneViewTestSupport.h"
#include "QxLogCapture.h"
#include "gpu/QxRenderState.h"
#include "renderer/QxMaterial.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "view/web/QxPlatformView.h"

namespace {

// One thing the proxy was told, at the clock's time in milliseconds.
struct MotionProxyCall {
  uint64_t ms;
  std::string what;
};

class MotionRecordingProxy : public CQXPlatformViewProxy {
 public:
  explicit MotionRecordingProxy(const uint64_t* nowUs) : m_nowUs(nowUs), m_material(std::make_shared<CQXMaterial>()) {}
  void SetLive(bool live) override { Add(live ? "live" : "texture"); }
  void OnSizeChanging() override { Add("size changing"); }
  void OnSizeSettled() override { Add("size settled"); }
  void SetRect(const int32_t* r) override {
    Add("rect " + std::to_string(r[0]) + "," + std::to_string(r[1]) + "," + std::to_string(r[2]) + "," +
        std::to_string(r[3]));
  }
  void SetVisible(bool visible) override { lastVisible = visible; }
  const std::shared_ptr<CQXMaterial>& GetMaterial() override { return m_material; }

  // The calls since the last Take.
  std::vector<MotionProxyCall> Take() { return std::exchange(m_calls, {}); }

  bool lastVisible = false;

 private:
  void Add(std::string what) { m_calls.push_back({*m_nowUs / 1000, std::move(what)}); }

  const uint64_t* m_nowUs;
  std::shared_ptr<CQXMaterial> m_material;
  std::vector<MotionProxyCall> m_calls;
};

std::string MotionRect(int x, int y, int w, int h) {
  return "rect " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h);
}

class PlatformViewMotion : public qxtest::SceneViewFixture {
 protected:
  void SetUp() override {
    SceneViewFixture::SetUp();
    std::unique_ptr<CQXSceneView> root = View("screen");
    root->SetSize(glm::vec3(1280.0f, 720.0f, 0.0f));
    // Shows the z = 0 plane pixel for pixel.
    auto camera = CQXPerspectiveCameraSceneNode::Create("camera");
    camera->SetSceneManager(m_manager.get());
    camera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
    root->AddChild(std::move(camera));
    auto view = std::make_unique<CQXPlatformView>();
    view->SetName(CQXString("page"));
    view->SetSceneManager(m_manager.get());
    view->SetSize(glm::vec3(400.0f, 300.0f, 0.0f));
    view->SetPosition(glm::vec3(100.0f, 50.0f, 0.0f));
    m_view = view.get();
    root->AddChild(std::move(view));
    m_root = root.get();
    root->SetRenderTarget(
        std::make_shared<qxtest::TestRenderTarget>(CQXRenderTarget::Screen, CQXViewport(0, 0, 1280, 720)));
    std::unique_ptr<CQXSceneNode> node = std::move(root);
    ASSERT_TRUE(m_manager->AddScene(CQXString("screen"), node, 0, false, nullptr));
    ASSERT_TRUE(m_manager->StageScene(CQXString("screen")));
    ASSERT_TRUE(m_view->Init());
    m_proxy = std::make_unique<MotionRecordingProxy>(&m_realTime);
  }
  void TearDown() override {
    m_proxy.reset();
    SceneViewFixture::TearDown();
  }

  // Runs frames until the clock reaches ms.
  void RunUntil(uint64_t ms) {
    while (m_realTime / 1000 < ms) Frame();
  }
  // The scene's update (cameras and transforms), then the clock's pass.
  void Frame() {
    m_manager->Update(false, true);
    m_clock.Update();
  }
  uint64_t Now() const { return m_realTime / 1000; }

  CQXSceneView* m_root = nullptr;
  CQXPlatformView* m_view = nullptr;
  std::unique_ptr<MotionRecordingProxy> m_proxy;
};

TEST_F(PlatformViewMotion, AttachingSendsTheRectangleOnTheNextFrameThenNothingWhileAtRest) {
  Frame();
  m_view->SetPresentationMode(CQXPlatformView::Live);
  m_view->SetProxy(m_proxy.get());
  m_proxy->Take();
  Frame();
  // Attaching forgets the last rectangle, so its size counts as changed too.
  const auto whats = [](const std::vector<MotionProxyCall>& calls) {
    std::vector<std::string> out;
    for (const MotionProxyCall& call : calls) out.push_back(call.what);
    return out;
  };
  EXPECT_EQ(whats(m_proxy->Take()), (std::vector<std::string>{"size changing", MotionRect(100, 50, 400, 300)}));
  EXPECT_TRUE(m_proxy->lastVisible);
  // The true rectangle once more 250 ms later; Live mode stays live.
  RunUntil(Now() + 1000);
  // Both timers run out on the same frame, in either order.
  std::vector<std::string> settled = whats(m_proxy->Take());
  std::sort(settled.begin(), settled.end());
  EXPECT_EQ(settled, (std::vector<std::string>{MotionRect(100, 50, 400, 300), "size settled"}));
  EXPECT_TRUE(m_view->IsLive());

  // Sub-pixel jitter rounds to the same rectangle.
  m_view->SetPosition(glm::vec3(100.3f, 49.8f, 0.0f));
  RunUntil(Now() + 600);
  EXPECT_TRUE(m_proxy->Take().empty());
}

TEST_F(PlatformViewMotion, MovingInAutomaticShowsTheTextureAtOnceAndGoesLive500MsAfterTheLastMove) {
  m_view->SetProxy(m_proxy.get());
  Frame();
  RunUntil(Now() + 1000);
  ASSERT_TRUE(m_view->IsLive());
  m_proxy->Take();

  // Two seconds of movement, one pixel a frame.
  const uint64_t start = Now();
  float x = 100.0f;
  m_view->SetPosition(glm::vec3(x += 1.0f, 50.0f, 0.0f));
  Frame();
  std::vector<MotionProxyCall> calls = m_proxy->Take();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].what, "texture") << "the first frame of movement switches to the texture";
  EXPECT_EQ(calls[1].what, MotionRect(101, 50, 400, 300)) << "the hole punch still shows: the true rectangle";
  EXPECT_FALSE(m_view->IsLive());
  // The platform has drawn the texture: from now on the native surface waits off the screen.
  m_proxy->NotifyContentChanged();
  EXPECT_EQ(m_view->GetSurfaceNode()->GetMaterial(0), m_proxy->GetMaterial());
  const CQXViewport surface = CQXSceneNodeUtility::GetSurfaceViewport();
  while (Now() < start + 2000) {
    m_view->SetPosition(glm::vec3(x += 1.0f, 50.0f, 0.0f));
    Frame();
  }
  const uint64_t lastMove = Now();
  calls = m_proxy->Take();
  ASSERT_FALSE(calls.empty());
  for (const MotionProxyCall& call : calls) {
    EXPECT_EQ(call.what, MotionRect(surface.width, surface.height, 400, 300)) << "at " << call.ms;
  }
  EXPECT_FALSE(m_view->IsLive());

  RunUntil(lastMove + 1000);
  calls = m_proxy->Take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].what, MotionRect(static_cast<int>(x), 50, 400, 300));
  // 250 and 500 ms, each to a frame of the stepped clock.
  EXPECT_GE(calls[0].ms, lastMove + 220);
  EXPECT_LE(calls[0].ms, lastMove + 280);
  EXPECT_EQ(calls[1].what, "live");
  EXPECT_GE(calls[1].ms, lastMove + 460);
  EXPECT_LE(calls[1].ms, lastMove + 540);
  EXPECT_TRUE(m_view->IsLive());
  EXPECT_EQ(m_view->GetSurfaceNode()->GetMaterial(0), m_view->GetHolePunchMaterial());
}

TEST_F(PlatformViewMotion, ASizeChangeIsAnnouncedAtOnceAndSettles250MsAfterTheLast) {
  m_view->SetProxy(m_proxy.get());
  m_view->SetPresentationMode(CQXPlatformView::Texture);
  Frame();
  RunUntil(Now() + 1000);
  m_proxy->Take();

  m_view->SetSize(glm::vec3(420.0f, 300.0f, 0.0f));
  Frame();
  const uint64_t first = Now();
  m_view->SetSize(glm::vec3(440.0f, 300.0f, 0.0f));
  Frame();
  const uint64_t last = Now();
  RunUntil(last + 1000);
  std::vector<std::string> whats;
  uint64_t settledAt = 0;
  for (const MotionProxyCall& call : m_proxy->Take()) {
    if (call.what.rfind("rect", 0) == 0) continue;
    whats.push_back(call.what);
    if (call.what == "size settled") settledAt = call.ms;
  }
  EXPECT_EQ(whats, (std::vector<std::string>{"size changing", "size changing", "size settled"}));
  EXPECT_GT(last, first);
  // 250 ms, to a frame of the stepped clock.
  EXPECT_GE(settledAt, last + 220);
  EXPECT_LE(settledAt, last + 280);
  EXPECT_FALSE(m_view->IsLive()) << "Texture mode does not go live at rest";
  // The native surface's node follows the view's size.
  EXPECT_EQ(m_view->GetSurfaceNode()->GetSize(), glm::vec3(440.0f, 300.0f, 0.0f));
}

TEST_F(PlatformViewMotion, TheNativeSurfaceIsVisibleAboveACompositeOpacityOf003) {
  m_view->SetProxy(m_proxy.get());
  struct OpacityCase {
    float root;
    float view;
    bool visible;
  };
  const OpacityCase cases[] = {
      {1.0f, 1.0f, true}, {1.0f, 0.03f, false}, {1.0f, 0.031f, true},
      {0.5f, 0.5f, true}, {1.0f, 0.0f, false},  {0.5f, 0.06f, false},
  };
  for (const OpacityCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.root) + " × " + std::to_string(c.view));
    m_root->SetOpacity(c.root);
    m_view->SetOpacity(c.view);
    Frame();
    EXPECT_EQ(m_proxy->lastVisible, c.visible);
  }
  m_view->SetOpacity(1.0f);
  m_root->SetOpacity(1.0f);
  m_view->Hide();
  Frame();
  EXPECT_FALSE(m_proxy->lastVisible);
  m_view->Show();
  Frame();
  EXPECT_TRUE(m_proxy->lastVisible);
}

TEST_F(PlatformViewMotion, ADestroyedProxyLeavesTheViewWithoutOneAndNothingFollowsIt) {
  m_view->SetProxy(m_proxy.get());
  Frame();
  m_proxy.reset();
  EXPECT_EQ(m_view->GetProxy(), nullptr);
  EXPECT_EQ(m_view->GetSurfaceNode()->GetParent(), nullptr);
  // The view keeps following the screen without a proxy.
  m_view->SetPosition(glm::vec3(300.0f, 50.0f, 0.0f));
  RunUntil(Now() + 600);
  EXPECT_EQ(m_view->GetLastRect()[0], 300);
}

// Without a proxy a mode switch changes nothing but the mode: the presentation the view had (live)
// is what an attached proxy gets, and Texture mode never switches on movement.
// An Init with the proxy already attached (a second one here) shows its new node at once.
TEST_F(PlatformViewMotion, AnInitWithAProxyAttachedPutsTheSurfaceNodeInTheTree) {
  m_view->SetProxy(m_proxy.get());
  ASSERT_TRUE(m_view->Init());
  ASSERT_NE(m_view->GetSurfaceNode(), nullptr);
  EXPECT_EQ(m_view->GetSurfaceNode()->GetParent(), m_view);
  EXPECT_EQ(m_view->GetSurfaceNode()->GetMaterial(0), m_view->GetHolePunchMaterial());
}

TEST_F(PlatformViewMotion, TextureChosenBeforeTheProxyExistsStillPresentsLiveOnceItAttaches) {
  m_view->SetPresentationMode(CQXPlatformView::Texture);
  EXPECT_EQ(m_view->GetPresentationMode(), CQXPlatformView::Texture);
  EXPECT_TRUE(m_view->IsLive());
  m_view->SetProxy(m_proxy.get());
  const auto whats = [](const std::vector<MotionProxyCall>& calls) {
    std::vector<std::string> out;
    for (const MotionProxyCall& call : calls) out.push_back(call.what);
    return out;
  };
  EXPECT_EQ(whats(m_proxy->Take()), std::vector<std::string>{"live"});
  EXPECT_TRUE(m_view->IsLive());
  EXPECT_EQ(m_view->GetSurfaceNode()->GetMaterial(0), m_view->GetHolePunchMaterial());

  // Moving sends the true rectangle (the hole shows), and the content stays out of the node.
  RunUntil(Now() + 1000);
  m_proxy->Take();
  m_view->SetPosition(glm::vec3(200.0f, 50.0f, 0.0f));
  Frame();
  m_proxy->NotifyContentChanged();
  EXPECT_EQ(whats(m_proxy->Take()), std::vector<std::string>{MotionRect(200, 50, 400, 300)});
  EXPECT_EQ(m_view->GetSurfaceNode()->GetMaterial(0), m_view->GetHolePunchMaterial());
  RunUntil(Now() + 1000);
  EXPECT_EQ(whats(m_proxy->Take()), std::vector<std::string>{MotionRect(200, 50, 400, 300)});

  // Choosing Texture with the proxy there switches.
  m_view->SetPresentationMode(CQXPlatformView::Texture);
  EXPECT_EQ(whats(m_proxy->Take()), std::vector<std::string>{"texture"});
  EXPECT_FALSE(m_view->IsLive());
}

// The set-top port brings no proxy of its own: asked for one, it answers null and says why.
TEST(PlatformViewProxyCreation, ThisPortHasNoProxyAndWarns) {
  qxtest::LogCapture log;
  EXPECT_EQ(CQXPlatformViewProxy::CreateForPlatform(), nullptr);
  const std::vector<qxtest::CapturedLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].tag, "CQXPlatformViewProxy");
  EXPECT_EQ(lines[0].severity, CQXLogSeverity::Warning);
  EXPECT_EQ(lines[0].message, "CQXPlatformViewProxy is not supported on this platform.");
}

}  // namespace
