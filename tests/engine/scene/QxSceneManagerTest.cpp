// The scene manager: its LogicalRoot, the scene sets and the layer order, fitting scenes to the
// screen through their cameras, and the frame (update, layout passes, draw skip), on the null
// renderer with a 1280 × 720 surface.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../renderer/QxDrawListTestSupport.h"
#include "QxLogCapture.h"
#include "QxSceneNodeTestSupport.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxNodeAnimation.h"
#include "scene/node/QxSceneNode.h"
#include "scene/transform/QxTransform.h"
#include "view/focus/QxFocusEngines.h"

namespace {

// Drives a live scene manager and checks what comes back: return values, signals, log text, camera
// positions and render target scales. The base fixture builds the surface and the manager, and its
// helpers make nodes that already know that manager, then pass them on by unique_ptr while the
// test keeps a raw pointer. A second fixture adds a scene with a perspective camera, so fits can
// be compared with values worked out by hand. Small helper classes force the rare paths: focus
// engines that cannot start, a node that keeps asking for layout, and an animation that does
// nothing. A scene must be added before it can be staged, and the manager must go before the
// render system.
constexpr float kDegreesPerRadian = 57.29578f;

// A focus engine that refuses to start.
class RefusingFocusEngine : public CQXFocusEngine {
  // Registered as instantiable, so the manager can create the engine and fails only when
  // Initialize returns false. The death test relies on this to reach the last of the failure
  // paths.
  QX_RTTI_SCRIPTABLE_CLASS(RefusingFocusEngine, QX_RTTI_INSTANTIABLE, CQXFocusEngine)

 protected:
  bool Initialize() override { return false; }
};

// Passes the cast to CQXFocusEngine but cannot be created, because its type information says so.
// It reaches the failure that lies between a wrong type and an engine that refuses to start.
class AbstractFocusEngine : public CQXFocusEngine {
  QX_RTTI_SCRIPTABLE_CLASS(AbstractFocusEngine, QX_RTTI_NON_INSTANTIABLE, CQXFocusEngine)
};

// A scene of the kind a view template builds: carries the scene-view kind bits.
class ViewScene : public CQXSceneNode {
 public:
  using CQXSceneNode::CQXSceneNode;
  // Only this default constructor sets the bits; the inherited ones leave them unset. Make
  // default-constructs its nodes, so scenes made through the fixture have them, and the window
  // change test depends on that.
  ViewScene() { SetKindFlags(KindSceneView); }
};

// Writes staging signals as text in the order they arrive, so one vector comparison checks the
// kind, the order and the number of signals.
struct Recorder {
  std::vector<std::string> events;
  // Both connections capture this recorder by pointer, so it must neither move nor be destroyed
  // while the manager can still stage or unstage a scene. The tests that use it end with no scene
  // staged, which matters because the manager outlives the test body.
  void Watch(CQXSceneManager& manager) {
    // The signal passes both a name and a node. When they disagree the text gains a suffix, so the
    // comparison in the test fails without a separate check here.
    manager.SceneStaged.Connect([this](const CQXString& name, CQXSceneNode* node) {
      events.push_back("staged " + name.GetStdString() + (node->GetName() == name ? "" : " (wrong node)"));
    });
    manager.SceneUnstaged.Connect([this](const CQXString& name, CQXSceneNode* node) {
      events.push_back("unstaged " + name.GetStdString() + (node->GetName() == name ? "" : " (wrong node)"));
    });
  }
};

class SceneManagerTest : public ::testing::Test {
 protected:
  // The surface comes first because the manager's root takes its screen viewport from it. If the
  // surface is missing, the fatal assertion returns before the manager is built, and TearDown then
  // resets an empty pointer, which does nothing.
  void SetUp() override {
    m_surface = qxtest::MakeRendererSurface();
    ASSERT_NE(m_surface, nullptr);
    m_manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
  }
  void TearDown() override {
    // The manager goes first, while the render system still exists; its root holds a render target
    // with a framebuffer.
    m_manager.reset();
    CQXRenderSystem::DestroyInstance();
  }

  // A node of the manager's scene.
  template <class T = CQXSceneNode>
  std::unique_ptr<T> Make(const char* name = "") {
    auto node = std::make_unique<T>();
    node->SetName(name);
    // Setting the manager is also what gives the node its transform, so it has to happen before a
    // test positions or scales the node.
    node->SetSceneManager(m_manager.get());
    return node;
  }
  template <class T = CQXSceneNode>
  T* AddTo(CQXSceneNode& parent, const char* name = "") {
    // The parent owns the child from here on. The cast is valid because AddChild returns the very
    // node that Make just created as a T.
    return static_cast<T*>(parent.AddChild(Make<T>(name)));
  }
  // A root scene of a design size with a render target, ready for AddScene.
  template <class T = CQXSceneNode>
  std::unique_ptr<T> Scene(const glm::vec2& design = glm::vec2(1280.0f, 720.0f)) {
    // The scene has no name yet; AddScene gives it the name it is registered under.
    auto scene = Make<T>();
    scene->SetSize(glm::vec3(design, 0.0f));
    // AddScene refuses a scene without a render target, so this line is what separates a usable
    // scene from the bare node in the refusal test.
    scene->SetRenderTarget(std::make_shared<qxtest::TestRenderTarget>(CQXRenderTarget::ColorOnly));
    return scene;
  }
  // Adds the given scene, or a default 1280 × 720 one when none is passed, and leaves it unstaged.
  CQXSceneNode* AddScene(const char* name, uint32_t layer, std::unique_ptr<CQXSceneNode> scene = nullptr) {
    std::unique_ptr<CQXSceneNode> node = scene != nullptr ? std::move(scene) : Scene();
    // The raw pointer must be taken before the call, since AddScene empties the unique_ptr when it
    // accepts the node.
    CQXSceneNode* raw = node.get();
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_TRUE(m_manager->AddScene(name, node, layer, false, nullptr));
    return raw;
  }
  std::vector<std::string> StagedNames() const {
    std::vector<std::string> names;
    for (CQXSceneNode* scene : m_manager->GetStagedScenes()) names.push_back(scene->GetName().GetStdString());
    return names;
  }

  // Members are destroyed in reverse order, so the null renderer and the asset services outlive
  // the surface and the manager declared after them.
  qxtest::ScopedNullRenderer m_null;
  qxtest::ScopedAssetServices m_assets;
  std::unique_ptr<CQXSurface> m_surface;
  std::unique_ptr<CQXSceneManager> m_manager;
};

// Covers what a new manager offers before any scene is added: a root that is already initialised,
// a screen target the size of the surface, and a running focus engine tied to that root.
TEST_F(SceneManagerTest, ConstructionMakesTheLogicalRootWithTheScreenAndTheFocusEngine) {
  CQXSceneNode* root = m_manager->GetLogicalRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetName(), "LogicalRoot");
  EXPECT_TRUE(root->IsFocusRoot());
  EXPECT_TRUE(root->IsInitialised());
  EXPECT_EQ(root->GetSceneManager(), m_manager.get());
  ASSERT_NE(root->GetTransform(), nullptr);

  const std::shared_ptr<CQXRenderTarget> screen = root->GetRenderTarget();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->GetType(), CQXRenderTarget::Screen);
  EXPECT_EQ(screen->GetViewport(), CQXViewport(0, 0, 1280, 720));
  EXPECT_EQ(m_manager->GetClearColor(), CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
  ASSERT_NE(screen->GetFramebuffer(), nullptr);
  // The name carries the root's unique number, so the expected text has to be built at run time.
  // The next checks show that the asset manager returns the same framebuffer under that name.
  const std::string name = "FrameBufferAsset[LogicalRoot-" + std::to_string(root->GetUniqueNumber()) + "]";
  EXPECT_EQ(screen->GetFramebuffer()->GetName(), name);
  EXPECT_EQ(m_assets.manager.GetAsset(name.c_str()), screen->GetFramebuffer());

  CQXFocusEngine* focus = m_manager->GetFocusEngine();
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->GetTypedObject().typeInfo, &CQXQorvexFocusEngine::GetClassTypeInfo());
  EXPECT_EQ(focus->GetSceneManager(), m_manager.get());
  EXPECT_EQ(focus->GetRootNode(), root);
  EXPECT_EQ(CQXRuntimeTypeInfo::FindByName("CQXQorvexFocusEngine"), &CQXQorvexFocusEngine::GetClassTypeInfo());

  CQXSceneManagerPriv* priv = CQXSceneManager::GetPriv(m_manager.get());
  ASSERT_NE(priv, nullptr);
  EXPECT_EQ(priv->GetLogicalRoot(), root);
  // GetPriv accepts a null manager and answers null instead of dereferencing it.
  EXPECT_EQ(CQXSceneManager::GetPriv(nullptr), nullptr);

  m_manager->SetClearColor(CQXColor(0.25f, 0.5f, 0.75f, 1.0f));
  EXPECT_EQ(m_manager->GetClearColor(), CQXColor(0.25f, 0.5f, 0.75f, 1.0f));
  // A new clear colour changes no node, yet it must leave the root's subtree dirty.
  EXPECT_NE(root->GetDirtyFlags() & CQXSceneNode::DirtySubtree, 0);
}

// Layers are compared first and the order of AddScene second; the order of StageScene has no say.
// With a5 and b5 on layer 5 and c3 on layer 3, each staging order must give c3, a5, b5.
TEST_F(SceneManagerTest, StagedScenesStandInLayerOrderWhateverTheStagingOrder) {
  AddScene("a5", 5);
  AddScene("b5", 5);
  AddScene("c3", 3);
  // The names start out sorted because next_permutation stops after the last arrangement in sorted
  // order. From here the loop sees all six.
  std::vector<std::string> order{"a5", "b5", "c3"};
  do {
    SCOPED_TRACE(order[0] + " " + order[1] + " " + order[2]);
    for (const std::string& name : order) ASSERT_TRUE(m_manager->StageScene(name.c_str()));
    EXPECT_EQ(StagedNames(), (std::vector<std::string>{"c3", "a5", "b5"}));
    // Unstaging everything gives the next round an empty root, while the scenes keep their layers
    // and their order of insertion.
    for (const std::string& name : order) ASSERT_TRUE(m_manager->UnstageScene(name.c_str()));
  } while (std::next_permutation(order.begin(), order.end()));
}

// A scene is placed by its rank among all added scenes, but only staged ones are there to stand
// beside. Staging 4, 2, 3, 1 puts a scene into an empty list, at the front, in the middle and at
// the front again.
TEST_F(SceneManagerTest, AScenesPlaceSkipsItsUnstagedNeighbours) {
  for (const char* name : {"1", "2", "3", "4"}) AddScene(name, static_cast<uint32_t>(std::stoi(name)));
  struct Step {
    const char* stage;
    std::vector<std::string> expected;
  };
  const Step steps[] = {{"4", {"4"}}, {"2", {"2", "4"}}, {"3", {"2", "3", "4"}}, {"1", {"1", "2", "3", "4"}}};
  for (const Step& step : steps) {
    ASSERT_TRUE(m_manager->StageScene(step.stage));
    EXPECT_EQ(StagedNames(), step.expected) << "after staging " << step.stage;
  }

  // A new layer moves a staged scene to its new place; equal layers keep the order of insertion.
  ASSERT_TRUE(m_manager->SetSceneLayer("1", 3));
  // Scene 1 enters layer 3 after scene 3 was already there, so it lands behind it and still before
  // scene 4 on layer 4.
  EXPECT_EQ(StagedNames(), (std::vector<std::string>{"2", "3", "1", "4"}));
  uint32_t layer = 0;
  ASSERT_TRUE(m_manager->GetSceneLayer("1", layer));
  EXPECT_EQ(layer, 3u);
  EXPECT_FALSE(m_manager->SetSceneLayer("unknown", 1));
  EXPECT_FALSE(m_manager->GetSceneLayer("unknown", layer));
}

// Follows one scene through refusal, adding, staging, unstaging, removal and adding again. After
// each step it checks who owns the node, who its parent is, and which signals and log lines came
// out.
TEST_F(SceneManagerTest, ScenesMoveBetweenTheSetsWithTheirSignals) {
  Recorder recorder;
  recorder.Watch(*m_manager);
  qxtest::LogCapture log;
  CQXSceneNode* root = m_manager->GetLogicalRoot();

  std::unique_ptr<CQXSceneNode> none;
  EXPECT_FALSE(m_manager->AddScene("none", none, 0, false, nullptr));
  EXPECT_TRUE(log.Contains("Invalid Scene Node"));
  // A plain node from Make has no render target. The refusal must leave the caller's pointer
  // filled, unlike a successful AddScene, which empties it.
  std::unique_ptr<CQXSceneNode> bare = Make();
  EXPECT_FALSE(m_manager->AddScene("bare", bare, 0, false, nullptr));
  EXPECT_NE(bare, nullptr) << "the caller keeps a refused node";
  EXPECT_TRUE(log.Contains("Scene Node with name [bare] does not have a render target"));

  std::unique_ptr<CQXSceneNode> scene = Scene();
  CQXSceneNode* main = scene.get();
  // Offsets and sizes all differ, so a mixed-up field would show when the options are read back.
  const CQXViewport viewport(10, 20, 300, 400);
  ASSERT_TRUE(m_manager->AddScene("main", scene, 2, true, &viewport));
  EXPECT_EQ(scene, nullptr);
  EXPECT_EQ(main->GetName(), "main");
  EXPECT_EQ(m_manager->GetUnstagedScene("main"), main);
  EXPECT_EQ(m_manager->GetScene("main"), main);
  EXPECT_FALSE(m_manager->IsSceneStaged("main"));
  EXPECT_EQ(main->GetParent(), nullptr);
  bool noClear = false;
  CQXViewport stored;
  ASSERT_TRUE(m_manager->GetSceneRenderOptions("main", noClear, stored));
  EXPECT_TRUE(noClear);
  EXPECT_EQ(stored, viewport);
  // A null viewport means no change to the stored one; only the flag is replaced. The read that
  // follows expects the flag false and still the viewport 10, 20, 300, 400.
  ASSERT_TRUE(m_manager->SetSceneRenderOptions("main", false, nullptr));
  ASSERT_TRUE(m_manager->GetSceneRenderOptions("main", noClear, stored));
  EXPECT_FALSE(noClear);
  EXPECT_EQ(stored, viewport);
  log.Clear();
  EXPECT_FALSE(m_manager->SetSceneRenderOptions("nothing", true, nullptr));
  EXPECT_FALSE(m_manager->GetSceneRenderOptions("nothing", noClear, stored));
  // One line from the setter and one from the getter.
  EXPECT_EQ(log.Count("'nothing' does not name a root scene node"), 2u);

  EXPECT_FALSE(m_manager->StageScene("nothing"));
  ASSERT_FALSE(log.Lines().empty());
  EXPECT_EQ(log.Lines().back().tag, "CQXSceneManager::StageScene");
  EXPECT_EQ(log.Lines().back().message, "'nothing' does not name an unstaged scene node");
  ASSERT_TRUE(m_manager->StageScene("main"));
  // Staging looks only among the unstaged scenes, so a second call fails just as an unknown name
  // does.
  EXPECT_FALSE(m_manager->StageScene("main")) << "already staged";
  EXPECT_EQ(main->GetParent(), root);
  EXPECT_EQ(m_manager->GetStagedScene("main"), main);
  EXPECT_EQ(m_manager->GetUnstagedScene("main"), nullptr);
  EXPECT_TRUE(m_manager->IsSceneStaged("main"));
  EXPECT_EQ(m_manager->GetSceneName(main), "main");
  // The root is not a scene, so it has no scene name, although the node itself is called
  // LogicalRoot.
  EXPECT_EQ(m_manager->GetSceneName(root), "");

  log.Clear();
  // Unlike StageScene, unstaging an unknown name fails without a log line.
  EXPECT_FALSE(m_manager->UnstageScene("nothing"));
  EXPECT_TRUE(log.Lines().empty());
  ASSERT_TRUE(m_manager->UnstageScene("main"));
  EXPECT_EQ(main->GetParent(), nullptr);
  EXPECT_EQ(m_manager->GetUnstagedScene("main"), main);
  AddScene("other", 1);
  ASSERT_TRUE(m_manager->StageScene("main"));
  // This list holds staged and unstaged scenes together and is not sorted by layer: main on layer
  // 2 comes before other on layer 1.
  EXPECT_EQ(m_manager->GetAllScenes(), (std::vector<CQXSceneNode*>{main, m_manager->GetScene("other")}));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"staged main", "unstaged main", "staged main"}));

  // Removing hands the node back without a parent; only a staged scene reports leaving.
  recorder.events.clear();
  std::unique_ptr<CQXSceneNode> removed = m_manager->RemoveScene("main");
  ASSERT_EQ(removed.get(), main);
  EXPECT_EQ(main->GetParent(), nullptr);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"unstaged main"}));
  // This overload takes the node instead of the name. The scene was never staged, so the event
  // count stays at the one left by main.
  std::unique_ptr<CQXSceneNode> other = m_manager->RemoveScene(m_manager->GetScene("other"));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(recorder.events.size(), 1u);
  EXPECT_TRUE(m_manager->GetAllScenes().empty());
  // The same name can be used again, and a removed scene can come back.
  ASSERT_TRUE(m_manager->AddScene("main", removed, 0, false, nullptr));

  log.Clear();
  EXPECT_EQ(m_manager->RemoveScene("nothing"), nullptr);
  EXPECT_TRUE(log.Contains("'nothing' does not name a root scene node"));
  // This node has already been handed back and belongs to the test, so the manager no longer knows
  // it and returns null.
  EXPECT_EQ(m_manager->RemoveScene(other.get()), nullptr);
  ASSERT_FALSE(log.Lines().empty());
  EXPECT_EQ(log.Lines().back().tag, "CQXSceneManager::RemoveScene");
  EXPECT_EQ(log.Lines().back().message, "pSceneNode is not a root scene node");
}

// A node put directly under the root without AddScene is not a scene. RemoveScene still takes it
// out, but returns null and destroys it, so the pointer passed in must not be used afterwards.
TEST_F(SceneManagerTest, RemovingAStrayChildOfTheLogicalRootDestroysIt) {
  CQXSceneNode* stray = AddTo(*m_manager->GetLogicalRoot(), "stray");
  // The proxy outlives its node and then returns null, which makes the destruction visible without
  // touching the dead pointer.
  const std::shared_ptr<CQXSceneNodeProxy> proxy = stray->GetProxy();
  qxtest::LogCapture log;
  EXPECT_EQ(m_manager->RemoveScene(stray), nullptr);
  EXPECT_TRUE(log.Contains("pSceneNode is not a root scene node"));
  EXPECT_EQ(proxy->GetNode(), nullptr);
  EXPECT_EQ(m_manager->GetLogicalRoot()->GetChildCount(), 0u);
}

// Taking a staged scene out through the root's RemoveChild goes behind the manager's back.
// Ownership passes to the caller, and the manager must drop its own entry for the name, layer
// included.
TEST_F(SceneManagerTest, AStagedSceneTakenOffTheLogicalRootIsNoLongerTheManagers) {
  Recorder recorder;
  recorder.Watch(*m_manager);
  CQXSceneNode* main = AddScene("main", 0);
  ASSERT_TRUE(m_manager->StageScene("main"));
  std::unique_ptr<CQXSceneNode> taken = m_manager->GetLogicalRoot()->RemoveChild(main);
  ASSERT_EQ(taken.get(), main);
  // No unstaged entry without a node: the name is free and every scene list holds real nodes.
  EXPECT_FALSE(m_manager->UnstageScene("main"));
  EXPECT_EQ(m_manager->GetScene("main"), nullptr);
  EXPECT_TRUE(m_manager->GetAllScenes().empty());
  uint32_t layer = 0;
  EXPECT_FALSE(m_manager->GetSceneLayer("main", layer));
  // Has to cope with an empty set of scenes after the node was taken away.
  m_manager->UpdateAllScenes();
  // The list was never cleared, so it proves exactly one unstaged signal, even though UnstageScene
  // itself reported failure.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"staged main", "unstaged main"}));
  EXPECT_TRUE(m_manager->AddScene("main", taken, 0, false, nullptr));
}

// Scenes are added as b, a, c and staged as b, a, but they are reported as a, b. The unstaged c
// sends no signal and is destroyed all the same.
TEST_F(SceneManagerTest, ShutdownUnstagesInNameOrderAndDestroysEverything) {
  Recorder recorder;
  recorder.Watch(*m_manager);
  std::vector<std::shared_ptr<CQXSceneNodeProxy>> proxies;
  for (const char* name : {"b", "a", "c"}) proxies.push_back(AddScene(name, 0)->GetProxy());
  ASSERT_TRUE(m_manager->StageScene("b"));
  ASSERT_TRUE(m_manager->StageScene("a"));
  recorder.events.clear();
  m_manager->Shutdown();
  // A second call must neither repeat the signals nor fail. TearDown later destroys this manager
  // too, so shutting down early has to be harmless.
  m_manager->Shutdown();
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"unstaged a", "unstaged b"}));
  for (const auto& proxy : proxies) EXPECT_EQ(proxy->GetNode(), nullptr);
  EXPECT_EQ(m_manager->GetLogicalRoot(), nullptr);
  EXPECT_EQ(m_manager->GetFocusEngine(), nullptr);
  // With no root left, even a forced update has nothing to draw and returns false; RequestRedraw
  // must simply return.
  EXPECT_FALSE(m_manager->Update(true, true));
  m_manager->RequestRedraw();
}

using SceneManagerDeathTest = SceneManagerTest;

// These two mistakes end the process instead of returning false: adding a node that already has a
// parent, and using a name twice.
TEST_F(SceneManagerDeathTest, MisuseThatWouldBreakTheSceneSetsEndsTheProcess) {
  // In this style the child process runs the test again from the start, with its own fixture, so
  // the parent's manager is never touched by the statement under test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Here both parent and owned hold the same child. That is tolerable only because the process
  // ends inside AddScene, before either destructor runs. The log policy sends the message to
  // stderr, which is where EXPECT_DEATH looks for it.
  EXPECT_DEATH(
      {
        QxLogSetPolicy(std::make_shared<qxtest::StderrLogPolicy>());
        std::unique_ptr<CQXSceneNode> parent = Make("parent");
        CQXSceneNode* child = parent->AddChild(Scene());
        std::unique_ptr<CQXSceneNode> owned(child);
        m_manager->AddScene("child", owned, 0, false, nullptr);
      },
      "F/CQXSceneManager: Scene Node with name \\[child\\] already has a parent");
  EXPECT_DEATH(
      {
        QxLogSetPolicy(std::make_shared<qxtest::StderrLogPolicy>());
        AddScene("twice", 0);
        std::unique_ptr<CQXSceneNode> again = Scene();
        m_manager->AddScene("twice", again, 0, false, nullptr);
      },
      "F/CQXSceneManager: Scene Node with name \\[twice\\] already in SceneManager");
}

// The focus engine is created from run-time type information inside the constructor, so a bad type
// ends the process there and no half-built manager is ever returned.
TEST_F(SceneManagerDeathTest, AManagerWithoutAWorkingFocusEngineEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const CQXRuntimeTypeInfo* type;
    const char* output;
  };
  // Ordered by how far creation gets: wrong base type, type that cannot be created, engine that
  // refuses to start, and no type at all, which is reported with an empty name. The first two log
  // their cause before the fatal line, and the pattern between them allows other output in the
  // middle.
  const Case cases[] = {
      {&CQXSceneNode::GetClassTypeInfo(),
       "Instances of RTTI type with name 'CQXSceneNode' cannot be cast to the provided type 'CQXFocusEngine'\\.\n" "(.|\n)*Failed to initialize focus engine of type 'CQXSceneNode'\\."},
      {&AbstractFocusEngine::GetClassTypeInfo(),
       "RTTI type with name 'AbstractFocusEngine' cannot be instantiated\\.\n" "(.|\n)*Failed to initialize focus engine of type 'AbstractFocusEngine'\\."},
      {&RefusingFocusEngine::GetClassTypeInfo(),
       "F/CQXSceneManager: Failed to initialize focus engine of type 'RefusingFocusEngine'\\."},
      {nullptr, "F/CQXSceneManager: Failed to initialize focus engine of type ''\\."},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(
        {
          QxLogSetPolicy(std::make_shared<qxtest::StderrLogPolicy>());
          CQXSceneManager manager(c.type);
        },
        c.output);
  }
}

// ---- Fitting a scene to an area ----

class SceneManagerFitTest : public SceneManagerTest {
 protected:
  void SetUp() override {
    SceneManagerTest::SetUp();
    MakeScene();
  }
  // The scene's transforms live in the manager's system.
  void TearDown() override {
    // The scene is never owned by the manager unless a test adds it, so it must be released here,
    // before the base class destroys the manager. If a test has moved it away, the pointer is
    // already null.
    m_scene.reset();
    SceneManagerTest::TearDown();
  }
  // A 1280 × 720 scene whose camera shows it at pixel scale from 1000 units.
  void MakeScene() {
    m_scene = Scene();
    m_camera = AddTo<CQXPerspectiveCameraSceneNode>(*m_scene, "camera");
    // Chooses the field of view that shows 1280 × 720 units at a distance of 1000, which is 2 ·
    // atan(360 / 1000), about 39.6 degrees vertically.
    m_camera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
    // Held separately, so a test can still read the target after handing the scene to the manager.
    m_target = m_scene->GetRenderTarget();
  }

  std::unique_ptr<CQXSceneNode> m_scene;
  CQXPerspectiveCameraSceneNode* m_camera = nullptr;
  std::shared_ptr<CQXRenderTarget> m_target;
};

// Checks each mode at a matching and at a differing aspect ratio. On 1920 × 1080 the ratio equals
// the design's, so all the modes but None agree on scale 1.5; the 1024 × 768 area is where they
// part.
TEST_F(SceneManagerFitTest, EachModeGivesItsExtentAndScales) {
  // The extent is the part of the design space the camera shows, scale is what the render target
  // gets, and sceneScale is what the scene node itself gets.
  struct Case {
    const char* what;
    int32_t mode;
    CQXSceneManager::Rect area;
    glm::vec2 extent;
    glm::vec3 scale;
    bool clipping;
    glm::vec3 sceneScale;
  };
  const CQXSceneManager::Rect fullHD{0, 0, 1920, 1080};
  // The area measures 0.8 of the design in width and about 1.067 in height. Fit takes the smaller
  // factor and shows 1024 / 0.8 by 768 / 0.8, so 1280 × 960; Fill takes the larger and shows 960 ×
  // 720. For Stretch the depth factor is the ratio of the diagonals: 1280 for the area against
  // about 1468.6 for the design, or roughly 0.87.
  const CQXSceneManager::Rect fourByThree{0, 0, 1024, 768};
  const Case cases[] = {
      {"fill", CQXSceneManager::Fill, fullHD, {1280, 720}, glm::vec3(1.5f), false, glm::vec3(1.0f)},
      {"fit", CQXSceneManager::Fit, fullHD, {1280, 720}, glm::vec3(1.5f), false, glm::vec3(1.0f)},
      {"stretch", CQXSceneManager::Stretch, fullHD, {1280, 720}, glm::vec3(1.5f), false, glm::vec3(1.0f)},
      {"none", CQXSceneManager::None, fullHD, {1920, 1080}, glm::vec3(1.0f), false, glm::vec3(1.0f)},
      {"stretch to aspect",
       CQXSceneManager::StretchToAspect,
       fullHD,
       {1280, 720},
       glm::vec3(1.5f),
       false,
       glm::vec3(1.0f)},
      {"beyond the modes: stretch", 9, fullHD, {1280, 720}, glm::vec3(1.5f), false, glm::vec3(1.0f)},
      // 4:3 on the 16:9 design: the whole width shows, with room above and below.
      {"fit 4:3", CQXSceneManager::Fit, fourByThree, {1280, 960}, glm::vec3(0.8f), true, glm::vec3(1.0f)},
      // The fill keeps the height and cuts the sides.
      {"fill 4:3", CQXSceneManager::Fill, fourByThree, {960, 720}, glm::vec3(1024.0f / 960.0f), false, glm::vec3(1.0f)},
      {"stretch 4:3",
       CQXSceneManager::Stretch,
       fourByThree,
       {1280, 720},
       glm::vec3(0.8f, 768.0f / 720.0f, 1280.0f / std::sqrt(1280.0f * 1280.0f + 720.0f * 720.0f)),
       false,
       glm::vec3(1.0f)},
      {"stretch to aspect 4:3",
       CQXSceneManager::StretchToAspect,
       fourByThree,
       {1280, 960},
       glm::vec3(0.8f),
       false,
       glm::vec3(1.0f, 960.0f / 720.0f, 1.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh scene for each case, since a fit writes scale, clipping and camera values that would
    // otherwise leak into the next one.
    MakeScene();
    // Start anchors put the camera at half the extent, which shows the extent itself.
    m_manager->UpdateScene(m_scene.get(), c.area, c.mode, CQXSceneManager::Start, CQXSceneManager::Start);
    const glm::vec3 scale = m_scene->GetScale();
    EXPECT_EQ(scale, c.sceneScale);
    const glm::vec3 position = m_camera->GetPosition();
    // The camera is a child of the scene, so its position is in scene units and is multiplied by
    // the scene's scale. For StretchToAspect at 4:3, y is 360 and the scale is 4 / 3, which gives
    // 480, half of 960.
    EXPECT_FLOAT_EQ(position.x * scale.x, c.extent.x / 2.0f);
    EXPECT_FLOAT_EQ(position.y * scale.y, c.extent.y / 2.0f);
    EXPECT_FLOAT_EQ(position.z, -1000.0f);
    EXPECT_FLOAT_EQ(m_camera->GetAspectRatio(), c.extent.x / c.extent.y);
    // The distance stays at 1000 and only the angle changes: an extent 960 high needs 2 · atan(480
    // / 1000), about 51.3 degrees.
    EXPECT_FLOAT_EQ(m_camera->GetFieldOfView(), 2.0f * std::atan2(c.extent.y / 2.0f, 1000.0f) * kDegreesPerRadian);
    EXPECT_FLOAT_EQ(m_target->GetScaleX(), c.scale.x);
    EXPECT_FLOAT_EQ(m_target->GetScaleY(), c.scale.y);
    EXPECT_FLOAT_EQ(m_target->GetScaleZ(), c.scale.z);
    EXPECT_EQ(m_target->GetViewport(), CQXViewport(0, 0, c.area.width, c.area.height));
    EXPECT_EQ(m_scene->IsClippingEnabled(), c.clipping);
    if (c.clipping) {
      // The clip box is the design area, not the taller extent, so content outside the design does
      // not appear in the extra room above and below.
      EXPECT_EQ(m_scene->GetClipBox().GetMin(), glm::vec3(0.0f));
      EXPECT_EQ(m_scene->GetClipBox().GetMax(), glm::vec3(1280.0f, 720.0f, 0.0f));
    }
    if (c.mode == CQXSceneManager::StretchToAspect) {
      // The camera inherits the scene's scale, and its own scale is the inverse, so the two cancel
      // out: 4 / 3 on the scene meets 3 / 4 on the camera.
      EXPECT_FLOAT_EQ(m_camera->GetScale().x, 1.0f / c.sceneScale.x);
      EXPECT_FLOAT_EQ(m_camera->GetScale().y, 1.0f / c.sceneScale.y);
    }
  }
}

// The vertical anchor is passed before the horizontal one. With Fit at 4:3 the extent is 1280 ×
// 960: its width equals the design's, so x is 640 for each known anchor and only y tells them
// apart.
TEST_F(SceneManagerFitTest, AnchorsPlaceTheCameraAndAnUnknownAnchorKeepsItsCoordinate) {
  const CQXSceneManager::Rect fourByThree{5, 6, 1024, 768};
  // Odd starting values make it visible which coordinates a fit writes and which it leaves alone.
  m_camera->SetPosition(glm::vec3(123.0f, 45.0f, -1000.0f));
  m_camera->SetRotation(glm::vec3(10.0f, 20.0f, 30.0f));
  m_manager->UpdateScene(m_scene.get(), fourByThree, CQXSceneManager::Fit, 7, CQXSceneManager::End);
  // End: the design's end minus half the extent; the vertical anchor 7 keeps y.
  EXPECT_FLOAT_EQ(m_camera->GetPosition().x, 1280.0f - 640.0f);
  EXPECT_FLOAT_EQ(m_camera->GetPosition().y, 45.0f);
  // A camera without a target is turned back to face straight ahead, or the computed position
  // would not show the intended area.
  EXPECT_EQ(m_camera->GetRotation(), glm::vec3(0.0f));
  EXPECT_EQ(m_target->GetViewport(), CQXViewport(5, 6, 1024, 768));
  m_manager->UpdateScene(m_scene.get(), fourByThree, CQXSceneManager::Fit, CQXSceneManager::End, 7);
  EXPECT_FLOAT_EQ(m_camera->GetPosition().x, 640.0f);
  // End puts the extent's far edge on the design's: 720 − 480 is 240. Center gives 360 below, and
  // Start would give 480.
  EXPECT_FLOAT_EQ(m_camera->GetPosition().y, 720.0f - 480.0f);
  m_manager->UpdateScene(m_scene.get(), fourByThree, CQXSceneManager::Fit, CQXSceneManager::Center,
                         CQXSceneManager::Center);
  EXPECT_FLOAT_EQ(m_camera->GetPosition().x, 640.0f);
  EXPECT_FLOAT_EQ(m_camera->GetPosition().y, 360.0f);

  // A camera with a target turns towards it: the target moves in front of the camera instead.
  CQXSceneNode* target = AddTo(*m_scene, "target");
  m_camera->SetTarget(target);
  m_camera->SetRotation(glm::vec3(10.0f, 0.0f, 0.0f));
  m_manager->UpdateScene(m_scene.get(), fourByThree, CQXSceneManager::Fit, CQXSceneManager::Start,
                         CQXSceneManager::Start);
  // The start anchor's point, half the extent, is now given to the target in the scene's own
  // plane, and the camera keeps its rotation.
  EXPECT_EQ(target->GetPosition(), glm::vec3(640.0f, 480.0f, 0.0f));
  EXPECT_EQ(m_camera->GetRotation(), glm::vec3(10.0f, 0.0f, 0.0f));
  m_camera->ClearTarget();
}

// A fit stores its mode and anchors for the scene, and OnWindowChanged applies them again to the
// new surface size, but only for scenes that carry the view bits.
TEST_F(SceneManagerFitTest, TheFitIsRememberedAndReappliedWhenTheWindowChanges) {
  // The surface overloads fit to the whole surface; a scene without a fit stretches, centred.
  std::unique_ptr<ViewScene> view = Scene<ViewScene>();
  auto* camera = AddTo<CQXPerspectiveCameraSceneNode>(*view, "camera");
  camera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
  const std::shared_ptr<CQXRenderTarget> target = view->GetRenderTarget();
  CQXSceneNode* raw = view.get();
  // AddScene takes a reference to a unique_ptr of the base class, so ownership has to move into a
  // pointer of exactly that type first.
  std::unique_ptr<CQXSceneNode> owned(std::move(view));
  ASSERT_TRUE(m_manager->AddScene("view", owned, 0, false, nullptr));
  ASSERT_TRUE(m_manager->StageScene("view"));
  m_manager->UpdateScene(raw, CQXSceneManager::None, CQXSceneManager::Start, CQXSceneManager::Start);
  EXPECT_EQ(target->GetViewport(), CQXViewport(0, 0, 1280, 720));

  // A plain scene is no view: window changes leave it alone.
  CQXSceneNode* plain = AddScene("plain", 0, std::move(m_scene));
  ASSERT_TRUE(m_manager->StageScene("plain"));
  m_manager->UpdateScene(plain, CQXSceneManager::Stretch, CQXSceneManager::Center, CQXSceneManager::Center);
  m_surface->Resize(1920, 1080);
  // Resizing the surface alone is not enough for this test; the manager is told of the change by
  // this call.
  m_manager->OnWindowChanged();
  EXPECT_EQ(target->GetViewport(), CQXViewport(0, 0, 1920, 1080));
  // None shows one unit per pixel, so the extent is now 1920 wide and the start anchor puts the
  // camera at 960. The default, a centred stretch, would have given 640.
  EXPECT_FLOAT_EQ(camera->GetPosition().x, 960.0f) << "the stored mode and anchors again";
  EXPECT_FLOAT_EQ(camera->GetAspectRatio(), 1920.0f / 1080.0f);
  // The plain scene was fitted explicitly before the resize and still has that viewport, which
  // shows that its stored fit was not applied again.
  EXPECT_EQ(m_target->GetViewport(), CQXViewport(0, 0, 1280, 720));
  EXPECT_EQ(m_manager->GetLogicalRoot()->GetRenderTarget()->GetViewport(), CQXViewport(0, 0, 1920, 1080));

  // Without a stored fit: stretch, centred.
  std::unique_ptr<CQXSceneNode> fresh = Scene();
  auto* freshCamera = AddTo<CQXPerspectiveCameraSceneNode>(*fresh, "camera");
  freshCamera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
  m_manager->UpdateScene(fresh.get());
  // 1920 / 1280. The scene was never added to the manager, so fitting works on a loose scene as
  // well.
  EXPECT_FLOAT_EQ(fresh->GetRenderTarget()->GetScaleX(), 1.5f);
  EXPECT_FLOAT_EQ(freshCamera->GetPosition().x, 640.0f);
}

// The search for a camera goes through the whole subtree, past a first child without one and down
// several levels.
TEST_F(SceneManagerFitTest, TheCameraIsFoundBelowTheSceneOrNothingHappens) {
  // Deep below the second child of the scene.
  std::unique_ptr<CQXSceneNode> scene = Scene();
  AddTo(*scene, "first");
  CQXSceneNode* second = AddTo(*scene, "second");
  CQXSceneNode* deep = AddTo(*AddTo(*second, "grandchild"), "deeper");
  auto* camera = AddTo<CQXPerspectiveCameraSceneNode>(*deep, "camera");
  camera->SetPosition(glm::vec3(0.0f, 0.0f, -500.0f));
  m_manager->UpdateScene(scene.get(), CQXSceneManager::Rect{0, 0, 1280, 720}, CQXSceneManager::Stretch,
                         CQXSceneManager::Center, CQXSceneManager::Center);
  // The fit sets x and y from the anchors but keeps the camera's own distance, here −500.
  EXPECT_EQ(camera->GetPosition(), glm::vec3(640.0f, 360.0f, -500.0f));

  // No perspective camera (an orthographic one does not count): nothing changes, no fit is kept.
  std::unique_ptr<CQXSceneNode> flat = Scene();
  AddTo<CQXOrthographicCameraSceneNode>(*flat, "ortho");
  qxtest::LogCapture log;
  m_manager->UpdateScene(flat.get(), CQXSceneManager::Rect{0, 0, 1920, 1080}, CQXSceneManager::Stretch,
                         CQXSceneManager::Center, CQXSceneManager::Center);
  EXPECT_FLOAT_EQ(flat->GetRenderTarget()->GetScaleX(), 1.0f);
  // The viewport the test target started with. Without a perspective camera the fit stops before
  // it touches the target, and it does so without a log line.
  EXPECT_EQ(flat->GetRenderTarget()->GetViewport(), CQXViewport(0, 0, 64, 64));
  EXPECT_TRUE(log.Lines().empty());
  // A null scene is reported once and otherwise ignored.
  m_manager->UpdateScene(nullptr);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].tag, "CQXSceneManager");
  EXPECT_EQ(log.Lines()[0].message, "Attempted to update a scene using a null pointer.");
}

// ---- The frame ----

TEST_F(SceneManagerTest, AnUnchangedFrameDrawsNothingUnlessDrawSkipIsOff) {
  AddScene("main", 0);
  ASSERT_TRUE(m_manager->StageScene("main"));

  // The first argument forces everything dirty and the second forces a redraw. The result says
  // whether this frame has anything to draw, and the draw list is empty when it does not.
  EXPECT_TRUE(m_manager->Update(false, false)) << "the first frame draws the new scene";
  EXPECT_FALSE(m_manager->GetDrawList().IsEmpty());
  m_manager->Draw();
  EXPECT_FALSE(m_manager->Update(false, false));
  EXPECT_TRUE(m_manager->GetDrawList().IsEmpty());

  EXPECT_TRUE(m_manager->Update(false, true)) << "forced redraw";
  // Draw was not called after the forced frame, so it is Update itself that uses up the request.
  EXPECT_FALSE(m_manager->Update(false, false));
  m_manager->RequestRedraw();
  EXPECT_TRUE(m_manager->Update(false, false));
  EXPECT_FALSE(m_manager->Update(false, false));
  m_manager->GetScene("main")->SetPositionX(5.0f);
  EXPECT_TRUE(m_manager->Update(false, false)) << "a moved node";
  // The previous call already consumed the move, so only the forced flag can make this frame draw.
  EXPECT_TRUE(m_manager->Update(true, false)) << "forced dirty";
  EXPECT_FALSE(m_manager->Update(false, false));

  m_manager->SetDrawSkipEnabled(false);
  EXPECT_FALSE(m_manager->IsDrawSkipEnabled());
  // Nothing has changed since the last frame, yet with draw skip off the list is filled anyway.
  EXPECT_TRUE(m_manager->Update(false, false));
  EXPECT_FALSE(m_manager->GetDrawList().IsEmpty());
}

// Asks for another layout every time it is arranged, or lays itself out from inside its measure.
class RestlessNode : public CQXSceneNode {
 public:
  using CQXSceneNode::CQXSceneNode;
  void Measure(const CQXMeasureSpec& x, const CQXMeasureSpec& y, const CQXMeasureSpec& z) override {
    ++measures;
    // Calls back into the manager while a layout pass is running and keeps the answer for the
    // test.
    if (reenter) reentered = GetSceneManager()->Layout(this);
    CQXSceneNode::Measure(x, y, z);
  }
  void Arrange() override {
    ++arranges;
    CQXSceneNode::Arrange();
    // Asked for after the base class has arranged the node, so the tree is dirty again when the
    // pass ends.
    if (restless) InvalidateLayout(LayoutMeasure);
  }
  int measures = 0;
  int arranges = 0;
  bool restless = false;
  bool reenter = false;
  // Starts as true so that a later false can only come from a refused Layout call, not from a call
  // that never happened.
  bool reentered = true;
};

// The node asks for layout again in each pass. Update runs a second pass, then gives up with a
// single warning and still draws the frame instead of looping for ever.
TEST_F(SceneManagerTest, ALayoutThatNeverSettlesRunsTwoPassesAndWarnsOnce) {
  AddScene("main", 0);
  ASSERT_TRUE(m_manager->StageScene("main"));
  auto* node = AddTo<RestlessNode>(*m_manager->GetScene("main"), "restless");
  node->restless = true;
  qxtest::LogCapture log;
  EXPECT_TRUE(m_manager->Update(false, false));
  EXPECT_EQ(node->arranges, 2);
  EXPECT_EQ(
      log.Count(
          "The layout is still dirty after performing 2 layout passes. This may indicate a layout " "dependencies problem, which would result in visual glitches on this rendered frame."),
      1u);
  EXPECT_EQ(log.Lines().size(), 1u);

  // Settled: one pass, no warning.
  node->restless = false;
  node->arranges = 0;
  log.Clear();
  // The last restless pass left the tree dirty, so this frame still has one pass to do; the frame
  // after it has none.
  m_manager->Update(false, false);
  EXPECT_EQ(node->arranges, 1);
  EXPECT_TRUE(log.Lines().empty());
  m_manager->Update(false, false);
  EXPECT_EQ(node->arranges, 1) << "a clean tree is not laid out";
}

TEST_F(SceneManagerTest, LayoutFromInsideALayoutIsRefused) {
  AddScene("main", 0);
  ASSERT_TRUE(m_manager->StageScene("main"));
  // Settles the scene before the node is added, so the counts below come from the explicit Layout
  // calls alone.
  m_manager->Update(false, false);
  auto* node = AddTo<RestlessNode>(*m_manager->GetScene("main"), "reentrant");
  node->reenter = true;
  qxtest::LogCapture log;
  // The outer call succeeds although the call nested in its Measure is refused; the refusal is
  // logged and does not abort the pass that is running.
  EXPECT_TRUE(m_manager->Layout(node));
  EXPECT_FALSE(node->reentered);
  EXPECT_EQ(node->measures, 1) << "the refused call ran no pass";
  EXPECT_EQ(log.Count("CQXSceneManager::Layout() cannot be called while layout is in progress."), 1u);
  // The flag is down again afterwards.
  node->reenter = false;
  // Makes the node dirty again, so the second call has work to do and the measure count can show
  // that it was accepted.
  node->InvalidateLayout(CQXSceneNode::LayoutMeasure);
  m_manager->Layout(node);
  EXPECT_EQ(node->measures, 2);
  EXPECT_EQ(log.Lines().size(), 1u);
}

// ---- Nodes under the manager ----

class ObserverLog : public IQXSceneNodeObserver, public IQXSceneAnimationObserver {
 public:
  // Node changes and animation events go into one vector, so their order relative to each other
  // can be checked too.
  void OnNodeChanged(CQXSceneNode* node, int32_t code) override {
    events.push_back(node->GetName().GetStdString() + " " + std::to_string(code));
  }
  void OnChildMoved(CQXSceneNode* parent, int32_t from, int32_t to) override {
    events.push_back(parent->GetName().GetStdString() + " moved " + std::to_string(from) + "->" + std::to_string(to));
  }
  void OnPropertyAnimationStarted(CQXSceneNode* node, int32_t type) override {
    events.push_back(node->GetName().GetStdString() + " started " + std::to_string(type));
  }
  void OnPropertyAnimationRemoved(CQXSceneNode* node, int32_t type) override {
    events.push_back(node->GetName().GetStdString() + " removed " + std::to_string(type));
  }
  std::vector<std::string> events;
};

// Ignores its listener and never runs, so no callback can reach the node. The started and removed
// events in the observer test therefore come from the node's own calls.
class SilentAnimation final : public IQXNodeAnimation {
 public:
  void SetListener(Listener*) override {}
  void SetDuration(uint64_t) override {}
  void SetInterpolator(CQXTimeInterpolator*) override {}
  void Start() override {}
  void Stop() override {}
  void SetRepeatCount(int32_t) override {}
  void Pause() override {}
  void Reverse() override {}
  void SetReversed(bool) override {}
  bool IsReversed() const override { return false; }
  State GetState() const override { return State::Stopped; }
};

// An observer may keep the codes it is told, so their values never change (11 is unused).
TEST(SceneNodeChangeCodes, KeepTheirValues) {
  // Listed in order of value, not by topic, because the comparison below matches each entry with
  // the next number. A new code belongs at the end, with the upper bound of the loop raised to
  // match.
  const std::vector<int32_t> codes{QxNodeEnabledChanged,
                                   QxNodeOverflowChanged,
                                   QxNodeBackgroundColorChanged,
                                   QxNodeImageUrlChanged,
                                   QxNodeScaleModeChanged,
                                   QxNodeScrolledToFractionsAtOnce,
                                   QxNodeScrolledToFractionsAnimated,
                                   QxNodeLayoutSet,
                                   QxNodeScrollEnabledChanged,
                                   QxNodeMagnetChanged,
                                   QxNodeInitialised,
                                   QxNodeParentChanged,
                                   QxNodeOpacityChanged,
                                   QxNodeTransformChanged,
                                   QxNodeSizeChanged,
                                   QxNodeBackgroundChanged,
                                   QxNodeVisibilityChanged,
                                   QxNodeFocusableChanged,
                                   QxNodeScrollingTextChanged,
                                   QxNodePlaceholderTextChanged,
                                   QxNodePlaceholderColorChanged,
                                   QxNodeMaskingChanged,
                                   QxNodeMaximumLengthChanged,
                                   QxNodeTextColorChanged,
                                   QxNodeEditableChanged,
                                   QxNodeReturnKeyTypeChanged,
                                   QxNodeTextBoxHeightChanged,
                                   QxNodeTextBoxWidthChanged,
                                   QxNodeEllipsisChanged,
                                   QxNodeTextChanged,
                                   QxNodeTextStylesChanged,
                                   QxNodeTextRunColorChanged,
                                   QxNodeFontChanged,
                                   QxNodeFontSizeChanged,
                                   QxNodeLineHeightChanged,
                                   QxNodeAlignmentChanged};
  std::vector<int32_t> expected;
  for (int32_t code = 1; code <= 37; ++code) {
    if (code != 11) expected.push_back(code);
  }
  EXPECT_EQ(codes, expected);
}

// Records a fixed sequence of changes and compares the complete event list, so both a missing
// report and a superfluous one fail.
TEST_F(SceneManagerTest, NodesTakeTheirTransformFromTheManagerAndReportToItsObservers) {
  std::unique_ptr<CQXSceneNode> parent = Make("parent");
  CQXTransform* transform = parent->GetTransform();
  ASSERT_NE(transform, nullptr);
  parent->SetSceneManager(m_manager.get());
  // A null manager is ignored and does not detach the node, as the next two checks show.
  parent->SetSceneManager(nullptr);
  EXPECT_EQ(parent->GetTransform(), transform) << "the same manager again keeps the transform";
  EXPECT_EQ(parent->GetSceneManager(), m_manager.get());

  ObserverLog observer;
  m_manager->SetNodeObserver(&observer);
  m_manager->SetAnimationObserver(&observer);
  EXPECT_EQ(m_manager->GetNodeObserver(), &observer);
  EXPECT_EQ(m_manager->GetAnimationObserver(), &observer);
  CQXSceneNode* a = AddTo(*parent, "a");
  AddTo(*parent, "b");
  // Initialisation reports the children before their parent: a, b, then parent.
  ASSERT_TRUE(parent->Init());
  a->SetOpacity(0.5f);
  // Setting the value it already has is no change, so the two calls give one event. The second
  // Hide below is silent for the same reason.
  a->SetOpacity(0.5f);
  a->SetPositionX(3.0f);
  // The move and this update together give a single transform event.
  a->Update();
  a->SetSize(glm::vec3(1.0f));
  a->Hide();
  a->Hide();
  a->Show();
  // Moves a from index 0 to index 1, behind b; the parent reports it, with both indices.
  ASSERT_TRUE(parent->MoveChild(0, 1));
  IQXNodeAnimation::SetFactory(
      []() -> std::unique_ptr<IQXNodeAnimation> { return std::make_unique<SilentAnimation>(); });
  ASSERT_TRUE(a->AnimateProperty(CQXSceneNode::PropertyAnimation::Opacity, 100, nullptr, 0.0f, 1.0f, false));
  a->RemovePropertyAnimation(CQXSceneNode::PropertyAnimation::Opacity);
  // The animation is already gone, so this call adds no second removed event.
  a->RemovePropertyAnimation(CQXSceneNode::PropertyAnimation::Opacity);
  // The factory is shared by the whole process, so it is cleared here to keep SilentAnimation out
  // of later tests.
  IQXNodeAnimation::SetFactory(nullptr);
  // The inner parentheses build a std::string first; without them two character pointers would be
  // added, which does not compile.
  auto changed = [](const char* node, EQXNodeChange code) { return node + (" " + std::to_string(code)); };
  EXPECT_EQ(
      observer.events,
      (std::vector<std::string>{
          changed("a", QxNodeParentChanged), changed("b", QxNodeParentChanged), changed("a", QxNodeInitialised),
          changed("b", QxNodeInitialised), changed("parent", QxNodeInitialised), changed("a", QxNodeOpacityChanged),
          changed("a", QxNodeTransformChanged), changed("a", QxNodeSizeChanged), changed("a", QxNodeVisibilityChanged),
          changed("a", QxNodeVisibilityChanged), "parent moved 0->1", "a started 9", "a removed 9"}));
  // The observer is a local that is destroyed before parent and long before the manager, so both
  // pointers must be cleared or late reports would reach a dead object.
  m_manager->SetNodeObserver(nullptr);
  m_manager->SetAnimationObserver(nullptr);
}

}  // namespace
