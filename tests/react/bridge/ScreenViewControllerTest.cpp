/*
 * Drives ScreenViewController against the scene manager of the app that the fixture supplies. Init
 * or CreateView has the controller build a screen view, find the React view in it and hand the
 * tree to the manager, where it is looked up as "React". The tests cover the default tree and its
 * resizing, hand-built trees that place the React view elsewhere, and builds that must leave no
 * scene behind. The manager is shared by the controllers within a test, so a scene registered by
 * one is removed before the next one builds.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "ReactHostTestSupport.h"
#include "bridge/ReactNativeView.h"
#include "bridge/ScreenViewController.h"
#include "gpu/QxRenderState.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "support/QxLogCapture.h"
#include "utility/DimensionsConfiguration.h"

namespace {

using qx::react::ScreenViewController;

// A screen whose view the test builds.
class BuiltScreenViewController : public ScreenViewController {
 public:
  // The builder is only stored here and runs when the controller asks for its view, so locals that
  // a lambda captures by reference must still be alive at Init or CreateView.
  BuiltScreenViewController(CQXApp* app, std::function<std::unique_ptr<CQXSceneView>()> build)
      : ScreenViewController(app->GetSceneManager(), app), m_build(std::move(build)) {}

 protected:
  std::unique_ptr<CQXSceneView> BuildScreenView() override { return m_build(); }

 private:
  std::function<std::unique_ptr<CQXSceneView>()> m_build;
};

class ScreenViewControllerTest : public qxtest::ReactHostTest {
 protected:
  // The parent takes ownership, so the returned pointer is good only while the node stays in the
  // tree. The downcast relies on AddChild handing back the node it was given.
  template <class T>
  T* AddScreenNode(CQXSceneNode& parent, const char* name) {
    auto node = std::make_unique<T>();
    node->SetName(name);
    node->SetSceneManager(app->GetSceneManager());
    return static_cast<T*>(parent.AddChild(std::move(node)));
  }
  // A scene the manager takes: a render target and a camera.
  template <class T = CQXSceneView>
  std::unique_ptr<T> ScreenView() {
    auto view = std::make_unique<T>();
    view->SetSceneManager(app->GetSceneManager());
    // Width and height match the 1280 × 720 viewport of the render target below.
    view->SetSize(glm::vec3(1280.0f, 720.0f, 0.1f));
    view->SetRenderTarget(
        std::shared_ptr<CQXRenderTarget>(CQXScreenRenderTarget::Create(CQXViewport(0, 0, 1280, 720))));
    // The camera is attached before the view is returned, so nodes that a test adds come after it
    // among the children.
    AddScreenNode<CQXPerspectiveCameraSceneNode>(*view, "camera");
    return view;
  }
  CQXSceneManager& Manager() { return *app->GetSceneManager(); }

  // Captures for the whole test, so a message logged inside CreateView can still be searched for
  // afterwards.
  qxtest::LogCapture log;
};

TEST_F(ScreenViewControllerTest, TheReactRootSceneBecomesTheReactSceneAndFollowsTheSurface) {
  // The plain controller, with no builder, so the tree checked below is the one it makes by
  // default.
  ScreenViewController screen(app->GetSceneManager(), app.get());
  ASSERT_TRUE(screen.Init());
  CQXReactNativeView* reactView = screen.GetReactNativeView();
  ASSERT_NE(reactView, nullptr);
  CQXSceneNode* scene = Manager().GetScene("React");
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene, screen.GetView());
  EXPECT_EQ(scene->GetSize(), glm::vec3(1280.0f, 720.0f, 0.1f));

  // The root scene: the generated camera first, the React view second.
  ASSERT_EQ(scene->GetChildCount(), 2u);
  // The scene manager renamed the root "React"; the camera keeps the name it was given.
  EXPECT_TRUE(scene->GetChild(0)->GetName().EndsWith("_GeneratedCamera"));
  EXPECT_NE(dynamic_cast<CQXPerspectiveCameraSceneNode*>(scene->GetChild(0)), nullptr);
  EXPECT_EQ(scene->GetDrawChild(0), scene->GetChild(0));
  EXPECT_EQ(scene->GetChild(1), reactView);
  // The React view is laid out at 1920 × 1080 and scaled to the surface: 1280 / 1920 and 720 /
  // 1080 are both 2/3, so one factor fits both axes.
  EXPECT_EQ(reactView->GetSize(), glm::vec3(1920.0f, 1080.0f, 0.1f));
  EXPECT_EQ(reactView->GetScale(), glm::vec3(2.0f / 3.0f, 2.0f / 3.0f, 1.0f));

  EXPECT_FALSE(Manager().IsSceneStaged("React"));
  // Staging must reach the scene registered as "React" even when the controller itself bears
  // another name.
  screen.SetName("SomeOtherScreen");
  EXPECT_TRUE(screen.StageView());
  EXPECT_TRUE(Manager().IsSceneStaged("React"));
  EXPECT_TRUE(screen.UnstageView());
  EXPECT_FALSE(Manager().IsSceneStaged("React"));

  // The pointers fetched before the resize are used again, which shows that the same nodes are
  // resized, not replaced.
  app->NotifySurfaceSizeChanged(1920, 1080);
  EXPECT_EQ(scene->GetSize(), glm::vec3(1920.0f, 1080.0f, 0.1f));
  EXPECT_EQ(reactView->GetSize(), glm::vec3(1920.0f, 1080.0f, 0.1f));
  EXPECT_EQ(reactView->GetScale(), glm::vec3(1.0f, 1.0f, 1.0f));

  // Portrait: one logical screen of 1080 × 1920.
  app->NotifySurfaceSizeChanged(720, 1280);
  EXPECT_EQ(scene->GetSize(), glm::vec3(720.0f, 1280.0f, 0.1f));
  // The logical size swaps its sides with the surface: 720 / 1080 and 1280 / 1920 give 2/3 again.
  EXPECT_EQ(reactView->GetSize(), glm::vec3(1080.0f, 1920.0f, 0.1f));
  EXPECT_EQ(reactView->GetScale(), glm::vec3(2.0f / 3.0f, 2.0f / 3.0f, 1.0f));
}

TEST_F(ScreenViewControllerTest, TheReactViewIsTheScreenViewItselfOrTheFirstOneBelowIt) {
  // The root itself: no search.
  BuiltScreenViewController atRoot(app.get(),
                                   [&]() -> std::unique_ptr<CQXSceneView> { return ScreenView<CQXReactNativeView>(); });
  ASSERT_TRUE(atRoot.Init());
  EXPECT_EQ(static_cast<CQXSceneView*>(atRoot.GetReactNativeView()), atRoot.GetView());
  Manager().RemoveScene("React");

  // Deeper down, after a plain view that holds none; a direct child comes before any deeper one.
  for (bool withDirectChild : {false, true}) {
    // Filled in by the builder while Init runs, so they are read only after it.
    CQXReactNativeView* deep = nullptr;
    CQXReactNativeView* direct = nullptr;
    BuiltScreenViewController nested(app.get(), [&] {
      std::unique_ptr<CQXSceneView> view = ScreenView();
      AddScreenNode<CQXSceneView>(*view, "empty");
      CQXSceneView* holder = AddScreenNode<CQXSceneView>(*view, "holder");
      CQXSceneView* inner = AddScreenNode<CQXSceneView>(*holder, "inner");
      deep = AddScreenNode<CQXReactNativeView>(*inner, "react");
      // Added after "holder", so a depth-first walk would meet the deep view first. Expecting this
      // one proves that the search looks at the direct children before going deeper.
      if (withDirectChild) direct = AddScreenNode<CQXReactNativeView>(*view, "later");
      return view;
    });
    ASSERT_TRUE(nested.Init());
    EXPECT_EQ(nested.GetReactNativeView(), withDirectChild ? direct : deep);
    EXPECT_EQ(Manager().GetScene("React"), nested.GetView());
    Manager().RemoveScene("React");
  }
}

TEST_F(ScreenViewControllerTest, AScreenViewWithoutAReactViewIsDestroyedAndNothingIsAdded) {
  bool destroyed = false;
  // Reports its own destruction. The destructor writes through the flag unchecked, so the builder
  // sets it as soon as the view exists.
  struct Watched : CQXSceneView {
    bool* flag = nullptr;
    ~Watched() override { *flag = true; }
  };
  BuiltScreenViewController screen(app.get(), [&]() -> std::unique_ptr<CQXSceneView> {
    std::unique_ptr<Watched> view = ScreenView<Watched>();
    view->flag = &destroyed;
    return view;
  });
  EXPECT_EQ(screen.CreateView(), nullptr);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(screen.GetReactNativeView(), nullptr);
  EXPECT_EQ(Manager().GetScene("React"), nullptr);
  EXPECT_TRUE(log.Contains("Assertion failed: CQXReactNativeView not found!"));
  // No size connection: a resize finds no scene and changes nothing.
  app->NotifySurfaceSizeChanged(1920, 1080);
  EXPECT_EQ(Manager().GetScene("React"), nullptr);

  // A builder that yields no view at all must also end in a null result.
  BuiltScreenViewController nothing(app.get(), [] { return nullptr; });
  EXPECT_EQ(nothing.CreateView(), nullptr);

  // A React view the scene manager refuses (no render target): nothing is kept of it.
  BuiltScreenViewController refused(app.get(), [&]() -> std::unique_ptr<CQXSceneView> {
    // Made without the ScreenView helper to leave out the render target. The view is itself a
    // React view, so the search succeeds and the refusal comes from the manager.
    auto view = std::make_unique<CQXReactNativeView>();
    view->SetSceneManager(app->GetSceneManager());
    return view;
  });
  EXPECT_EQ(refused.CreateView(), nullptr);
  EXPECT_EQ(refused.GetReactNativeView(), nullptr);
  EXPECT_EQ(Manager().GetScene("React"), nullptr);
}

}  // namespace
