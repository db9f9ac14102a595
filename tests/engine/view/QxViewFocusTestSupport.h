#pragma once
// Views in focus navigation under a real scene manager and the default focus engine: a 1280 × 720
// staged scene seen through a fitted perspective camera (so a view's screen box is its scene
// rectangle in pixels), a 120 DPI screen (focus tolerance 15 px), the application's default
// dispatcher with the scene manager as its handler (focus events arrive as in the program), and
// an engine clock on a fixed step that the test advances frame by frame.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "QxSceneViewTestSupport.h"
#include "appcontext/QxAppContext.h"
#include "gpu/QxScreen.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxInputEvent.h"
#include "view/QxFocus.h"
#include "view/focus/QxFocusEngines.h"

namespace qxtest {

// "none" for no node.
inline std::string NameOf(const CQXSceneNode* node) {
  return node != nullptr ? node->GetName().GetStdString() : "none";
}

class ViewFocusFixture : public SceneViewFixture {
 protected:
  static constexpr uint64_t kFrameMicroseconds = 1000;

  void SetUp() override {
    SceneViewFixture::SetUp();
    CQXAppContext::GetInstance()->SetScreen(std::make_unique<CQXScreen>(1280, 720, 120, 120));
    m_clock.SetFixedTimeStep(kFrameMicroseconds);
    m_dispatcher = std::make_shared<CQXEventDispatcher>();
    m_dispatcher->AddEventHandler(m_manager.get());
    CQXEventDispatcher::SetDefaultDispatcher(m_dispatcher);

    auto scene = View("scene");
    scene->SetSize(glm::vec3(1280.0f, 720.0f, 0.0f));
    scene->SetRenderTarget(std::make_shared<TestRenderTarget>(CQXRenderTarget::Screen, CQXViewport(0, 0, 1280, 720)));
    auto camera = std::make_unique<CQXPerspectiveCameraSceneNode>();
    camera->SetName("camera");
    camera->SetSceneManager(m_manager.get());
    camera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
    scene->AddChild(std::move(camera));
    m_scene = scene.get();
    std::unique_ptr<CQXSceneNode> node = std::move(scene);
    ASSERT_TRUE(m_manager->AddScene("scene", node, 0, false, nullptr));
    ASSERT_TRUE(m_manager->StageScene("scene"));
  }

  void TearDown() override {
    CQXEventDispatcher::SetDefaultDispatcher(nullptr);
    m_dispatcher.reset();
    SceneViewFixture::TearDown();
    CQXAppContext::Destroy();
  }

  CQXQorvexFocusEngine& Engine() { return static_cast<CQXQorvexFocusEngine&>(*m_manager->GetFocusEngine()); }
  CQXSceneView* Focused() { return static_cast<CQXSceneView*>(m_manager->GetFocusedView()); }

  // A view of class T with a w × h box at (x, y) in parent (the scene when null), focusable when
  // asked. Its mesh is its pick and focus box.
  template <class T = CQXSceneView>
  T* Box(const char* name, float x, float y, float w, float h, bool focusable = true, CQXSceneNode* parent = nullptr) {
    auto view = std::make_unique<T>();
    view->SetName(CQXString(name));
    view->SetSceneManager(m_manager.get());
    view->SetSize(glm::vec3(w, h, 0.001f));
    view->SetQuadMeshFromSize();
    view->SetPosition(glm::vec3(x, y, 0.0f));
    view->SetFocusable(focusable);
    return static_cast<T*>((parent != nullptr ? parent : m_scene)->AddChild(std::move(view)));
  }

  // A view of class T built from a w × h template whose markers are the given state timelines
  // (100 ms each), in parent (the scene when null) at (x, y); initialised unless the caller
  // initialises a parent later (which initialises its children).
  template <class T>
  T* Built(const char* name, float x, float y, const std::vector<std::string>& markers, float w = 200.0f,
           float h = 100.0f, CQXSceneNode* parent = nullptr, bool init = true) {
    std::shared_ptr<FakeViewTemplate> description = Template(w, h);
    std::vector<std::pair<std::string, std::map<CQXString, CQXString>>> stored;
    for (const std::string& marker : markers) stored.emplace_back(marker, std::map<CQXString, CQXString>());
    if (!stored.empty()) description->store = MarkerStore(stored);
    std::shared_ptr<CQXAssetViewTemplate> asset = TemplateAsset(description);
    asset->SetName(CQXString((std::string(name) + "-template").c_str()));
    auto view = std::make_unique<T>();
    EXPECT_TRUE(view->BuildTree(m_manager.get(), asset, 0));
    view->SetName(CQXString(name));
    view->SetPosition(glm::vec3(x, y, 0.0f));
    T* raw = static_cast<T*>((parent != nullptr ? parent : m_scene)->AddChild(std::move(view)));
    if (init) {
      EXPECT_TRUE(raw->Init());
    }
    return raw;
  }

  // One frame: the clock, the scene update (with the focus engine's check), then the posted
  // events.
  void Frame() {
    m_clock.Update();
    m_manager->Update(false, false);
    m_dispatcher->ProcessEvents();
  }
  void Frames(int count) {
    for (int i = 0; i < count; ++i) Frame();
  }

  // A key press through the scene manager: whatever handles it, then the posted events.
  bool Key(CQXEvent::Type type, CQXKeyEvent::KeyCode code, bool shift = false) {
    CQXKeyEvent event(type);
    event.m_eKeyCode = code;
    event.shift = shift;
    const bool handled = m_manager->HandleEvent(m_dispatcher, &event);
    m_dispatcher->ProcessEvents();
    return handled;
  }
  void Press(CQXKeyEvent::KeyCode code, bool shift = false) {
    Key(CQXEvent::KeyDown, code, shift);
    Key(CQXEvent::KeyUp, code, shift);
  }
  // Focus moved in a direction through the engine, with the events delivered.
  bool Move(int32_t direction) {
    const bool moved = m_manager->MoveFocus(direction, CQXFocusCandidateFilter());
    m_dispatcher->ProcessEvents();
    return moved;
  }
  bool Request(CQXSceneView* view, int32_t rule = CQXSceneView::StrictFocusRoot) {
    const bool taken = m_manager->RequestFocus(view, rule);
    m_dispatcher->ProcessEvents();
    return taken;
  }

  std::shared_ptr<CQXEventDispatcher> m_dispatcher;
  CQXSceneView* m_scene = nullptr;
};

}  // namespace qxtest
