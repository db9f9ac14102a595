#pragma once
// Scroll views in a staged scene of the components application: a 1280 × 720 root "RCTView" whose
// view stands in a staged screen scene, scroll views laid out under it, items of a given size, and
// pointer events sent to a list. Scroll events reach the fixture's recording bridge.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ComponentsTestSupport.h"
#include "gpu/QxRenderState.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "shadow/ShadowScrollView.h"
#include "signal/event/QxInputEvent.h"
#include "view/list/QxListView.h"

namespace qxtest {

class ScrollViewScene : public ComponentsScene {
 protected:
  void SetUp() override {
    ComponentsScene::SetUp();
    auto screen = std::make_unique<CQXSceneView>();
    screen->SetSceneManager(app->GetSceneManager());
    screen->SetSize(glm::vec3(1280.0f, 720.0f, 0.1f));
    screen->SetRenderTarget(
        std::shared_ptr<CQXRenderTarget>(CQXScreenRenderTarget::Create(CQXViewport(0, 0, 1280, 720))));
    auto camera = std::make_unique<CQXPerspectiveCameraSceneNode>();
    camera->SetSceneManager(app->GetSceneManager());
    screen->AddChild(std::move(camera));
    m_screen = screen.get();
    std::unique_ptr<CQXSceneNode> node = std::move(screen);
    ASSERT_TRUE(app->GetSceneManager()->AddScene(CQXString("scroll"), node, 0, false, nullptr));
    ASSERT_TRUE(app->GetSceneManager()->StageScene(CQXString("scroll")));
    root = MakeView(qx::dyn::Value::makeObject({{"width", 1280.0}, {"height", 720.0}}));
    // The root's view hangs in the screen, not under a parent node's view.
    root->SetParentageCheck([](const qx::react::ShadowView*) { return true; });
    m_screen->AddChild(std::unique_ptr<CQXSceneNode>(root->GetCounterpart()));
  }
  void TearDown() override {
    // The root node owns its view: the screen hands it back before the nodes go.
    (void)m_screen->RemoveChild(root->GetCounterpart()).release();
    ComponentsScene::TearDown();
  }

  // A scroll view with its content child under the root, filling it unless style says otherwise.
  qx::react::ShadowScrollView* MakeScrollView(const qx::dyn::Value& props = qx::dyn::Value::makeObject()) {
    auto* scrollView = Make<qx::react::ShadowScrollView>("RCTScrollView");
    // As the shadow tree makes it: the kind's defaults under the props.
    qx::dyn::Value all = scrollView->GetDefaultProps();
    all.insert("flex", 1.0);
    for (const auto& member : props.members()) all.insert(member.key(), member.value());
    scrollView->UpdateProps(all);
    content = Make<qx::react::ShadowScrollContentData>("RCTScrollContentView");
    scrollView->AddChild(content);
    root->AddChild(scrollView);
    return scrollView;
  }
  // An item of the size, appended to the content.
  qx::react::ShadowView* AddItem(float width, float height) {
    qx::react::ShadowView* item = MakeView(qx::dyn::Value::makeObject({{"width", width}, {"height", height}}));
    content->AddChild(item);
    return item;
  }
  void LayOut() { Layout(root, 1280.0f, 720.0f); }

  // The scroll events taken so far as "<name> x,y", other events dropped.
  std::vector<std::string> ScrollEvents() {
    std::vector<std::string> taken;
    for (const auto& event : bridge.events) {
      const qx::dyn::Value arguments = event->GetArguments("top");
      const std::string& name = event->GetEventName();
      if (name.find("Scroll") == std::string::npos) continue;
      const qx::dyn::Value& offset = arguments[2]["contentOffset"];
      taken.push_back(name + " " + std::to_string(static_cast<int>(offset["x"].asDouble())) + "," +
                      std::to_string(static_cast<int>(offset["y"].asDouble())));
    }
    bridge.events.clear();
    return taken;
  }
  static bool SendPointer(CQXListView& list, CQXEvent::Type type, uint64_t time, float x, float y) {
    CQXActionEvent event(type);
    event.SetTimestamp(time);
    event.SetPhase(CQXEvent::AtTarget);
    event.x = static_cast<int32_t>(x);
    event.y = static_cast<int32_t>(y);
    event.localHitPoint[0] = x;
    event.localHitPoint[1] = y;
    return list.HandleEvent(nullptr, &event);
  }

  qx::react::ShadowView* root = nullptr;
  qx::react::ShadowScrollContentData* content = nullptr;

 private:
  CQXSceneView* m_screen = nullptr;
};

}  // namespace qxtest
