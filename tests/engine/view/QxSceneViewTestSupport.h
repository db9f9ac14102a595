#pragma once
// Scene views built from a small in-memory template: its size, properties and markers, and the
// children it builds (plain nodes, nested views from templates of their own, anchors by name),
// under a scene manager on the null renderer, with timelines on a clock the test advances.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "../renderer/QxDrawListTestSupport.h"
#include "../scene/QxSceneNodeTestSupport.h"
#include "animation/QxTimeline.h"
#include "animation/QxTimelineBackingStore.h"
#include "asset/core/QxAssetTimelineSource.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderTarget.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/time/QxTime.h"
#include "view/QxSceneView.h"
#include "view/focus/QxFocusEngines.h"

namespace qxtest {

// What a template builds into its view, in child order.
struct TemplateChild {
  TemplateChild(std::string name_, const glm::vec3& scale_ = glm::vec3(1.0f),
                std::shared_ptr<CQXAssetViewTemplate> view_ = nullptr)
      : name(std::move(name_)), scale(scale_), view(std::move(view_)) {}

  std::string name;
  glm::vec3 scale{1.0f};
  // A nested view built from this template, when set; a plain node otherwise.
  std::shared_ptr<CQXAssetViewTemplate> view;
};

class FakeViewTemplate final : public IQXViewTemplate {
 public:
  float width = 0.0f;
  float height = 0.0f;
  std::map<std::string, std::string> properties;
  std::vector<TemplateChild> children;
  // The build fails after making the children.
  bool fails = false;
  std::shared_ptr<CQXTimelineBackingStore> store;
  // Adds what the children cannot describe (a renderable node, say) once they are built.
  std::function<void(CQXSceneView& root)> build;

  void SetTimelineSource(const std::shared_ptr<CQXAssetTimelineSource>& source) override { m_source = source; }
  std::shared_ptr<CQXAssetTimelineSource> GetTimelineSource() const override {
    if (m_source == nullptr && store != nullptr) {
      m_source = std::make_shared<CQXAssetTimelineSource>();
      m_source->SetBackingStore(store);
    }
    return m_source;
  }
  uint32_t GetSizeInBytes() const override { return 1; }
  CQXSceneView* CreateView(CQXSceneManager*, const std::shared_ptr<CQXAssetViewTemplate>&) const override {
    return nullptr;
  }
  bool GetProperty(const CQXString& name, CQXString* value) const override {
    const auto found = properties.find(name.GetStdString());
    if (value == nullptr || found == properties.end()) return false;
    *value = CQXString(found->second.c_str());
    return true;
  }
  bool HasProperties() const override { return !properties.empty(); }
  float GetWidth() const override { return width; }
  float GetHeight() const override { return height; }
  bool BuildSubTree(CQXSceneView* root, const CQXString&, int32_t buildMode) const override {
    for (const TemplateChild& child : children) {
      std::unique_ptr<CQXSceneNode> node;
      if (child.view != nullptr) {
        auto view = std::make_unique<CQXSceneView>();
        view->BuildTree(root->GetSceneManager(), child.view, buildMode);
        node = std::move(view);
      } else {
        node = std::make_unique<CQXSceneNode>();
        node->SetSceneManager(root->GetSceneManager());
      }
      node->SetName(CQXString(child.name.c_str()));
      node->SetScale(child.scale);
      root->AddChild(std::move(node));
    }
    if (build) build(*root);
    if (fails) return false;
    root->CollectAnchors();
    return true;
  }
  CQXAbstractTimeline* CreateTimeline(CQXSceneView* view, const CQXString& markerName) const override {
    ++timelinesCreated;
    if (store == nullptr || store->GetMarker(markerName) == nullptr) return nullptr;
    return store->CreateTimeline(markerName, view).release();
  }

  mutable int timelinesCreated = 0;

 private:
  mutable std::shared_ptr<CQXAssetTimelineSource> m_source;
};

inline std::shared_ptr<CQXAssetViewTemplate> TemplateAsset(const std::shared_ptr<FakeViewTemplate>& description) {
  auto asset = std::make_shared<CQXAssetViewTemplate>();
  asset->SetTemplate(description);
  return asset;
}

// A store whose markers last 100 ms over one opacity track; each marker's options as given.
inline std::shared_ptr<CQXTimelineBackingStore> MarkerStore(
    const std::vector<std::pair<std::string, std::map<CQXString, CQXString>>>& markers) {
  auto store = std::make_shared<CQXTimelineBackingStore>();
  CQXTimelineTrack* track = store->AddTrack(0, CQXTimelineTrack::Opacity, CQXString("layer"));
  CQXTimelineKeyTimeDescription key;
  key.value = CQXVariant(0.0f);
  track->AddKeyTime(key);
  key.duration = 100;
  key.value = CQXVariant(1.0f);
  track->AddKeyTime(key);
  store->UpdateDuration();
  for (const auto& [name, options] : markers) store->AddMarker(CQXString(name.c_str()), 0, 100, {}, options);
  return store;
}

class SceneViewFixture : public ::testing::Test {
 protected:
  SceneViewFixture() : m_clock([this] { return m_realTime += 20000; }) { QxSetFrameworkTime(&m_clock); }
  ~SceneViewFixture() override { QxSetFrameworkTime(nullptr); }

  void SetUp() override {
    m_surface = MakeRendererSurface();
    ASSERT_NE(m_surface, nullptr);
    m_manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
  }
  void TearDown() override {
    m_manager.reset();
    CQXRenderSystem::DestroyInstance();
  }

  std::shared_ptr<FakeViewTemplate> Template(float width = 300.0f, float height = 200.0f) {
    auto description = std::make_shared<FakeViewTemplate>();
    description->width = width;
    description->height = height;
    return description;
  }
  // A view built from the template; a test failure when the build fails.
  std::unique_ptr<CQXSceneView> Build(const std::shared_ptr<FakeViewTemplate>& description) {
    auto view = std::make_unique<CQXSceneView>();
    EXPECT_TRUE(view->BuildTree(m_manager.get(), TemplateAsset(description), 0));
    return view;
  }
  // A bare view of the manager, not built.
  std::unique_ptr<CQXSceneView> View(const char* name = "view") {
    auto view = std::make_unique<CQXSceneView>();
    view->SetName(CQXString(name));
    view->SetSceneManager(m_manager.get());
    return view;
  }
  // Adds the view as a staged scene, so that it is in the scene.
  CQXSceneView* Stage(std::unique_ptr<CQXSceneView> view, const char* name = "scene") {
    CQXSceneView* raw = view.get();
    view->SetRenderTarget(std::make_shared<TestRenderTarget>(CQXRenderTarget::ColorOnly));
    std::unique_ptr<CQXSceneNode> node = std::move(view);
    EXPECT_TRUE(m_manager->AddScene(CQXString(name), node, 0, false, nullptr));
    EXPECT_TRUE(m_manager->StageScene(CQXString(name)));
    return raw;
  }

  ScopedNullRenderer m_null;
  ScopedAssetServices m_assets;
  uint64_t m_realTime = 0;
  CQXTime m_clock;
  std::unique_ptr<CQXSurface> m_surface;
  std::unique_ptr<CQXSceneManager> m_manager;
};

}  // namespace qxtest
