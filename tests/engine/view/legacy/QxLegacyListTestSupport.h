#pragma once
// Older lists under test: view templates described in code (a tree of named nodes, nested views,
// markers) whose views can be built by the templates themselves, as list items build theirs; items
// that write down their transitions; and a fixture that builds, initialises and stages a list under
// a scene manager and advances it on a fixed-step clock.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "../QxSceneViewTestSupport.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "view/QxSceneView.h"
#include "view/legacy/QxDeprecatedListItem.h"
#include "view/legacy/QxDeprecatedListLayout.h"
#include "view/legacy/QxDeprecatedListView.h"
#include "view/legacy/QxDeprecatedStreamer.h"

namespace qxtest::legacy {

using qx::deprecated::CQXListItem;
using qx::deprecated::CQXListLayoutGrid;
using qx::deprecated::CQXListLayoutPack;
using qx::deprecated::CQXListView;
using qx::deprecated::CQXStreamer;

// A node a template builds: a plain node, or a view of a template of its own.
struct NodeSpec {
  NodeSpec(std::string name_, const glm::vec3& position_ = glm::vec3(0.0f), const glm::vec3& scale_ = glm::vec3(1.0f),
           const glm::vec3& pivot_ = glm::vec3(0.0f), std::shared_ptr<CQXAssetViewTemplate> view_ = nullptr,
           std::vector<NodeSpec> children_ = {})
      : name(std::move(name_)),
        position(position_),
        scale(scale_),
        pivot(pivot_),
        view(std::move(view_)),
        children(std::move(children_)) {}

  std::string name;
  glm::vec3 position;
  glm::vec3 scale;
  glm::vec3 pivot;
  std::shared_ptr<CQXAssetViewTemplate> view;
  std::vector<NodeSpec> children;
};

class ListTemplate final : public IQXViewTemplate {
 public:
  ListTemplate(std::string name_, float width_, float height_)
      : name(std::move(name_)), width(width_), height(height_) {}

  std::string name;
  float width;
  float height;
  CQXPropertyMap properties;
  std::vector<NodeSpec> children;
  std::shared_ptr<CQXTimelineBackingStore> store;
  // The views CreateView builds are focusable.
  bool focusable = false;
  mutable int viewsCreated = 0;

  CQXString GetName() const override { return CQXString(name.c_str()); }
  const CQXPropertyMap& GetProperties() const override { return properties; }
  bool GetProperty(const CQXString& key, CQXString* value) const override {
    const auto found = properties.find(key);
    if (value == nullptr || found == properties.end()) return false;
    *value = found->second;
    return true;
  }
  bool HasProperties() const override { return !properties.empty(); }
  float GetWidth() const override { return width; }
  float GetHeight() const override { return height; }
  void SetTimelineSource(const std::shared_ptr<CQXAssetTimelineSource>&) override {}
  std::shared_ptr<CQXAssetTimelineSource> GetTimelineSource() const override {
    if (m_source == nullptr && store != nullptr) {
      m_source = std::make_shared<CQXAssetTimelineSource>();
      m_source->SetBackingStore(store);
    }
    return m_source;
  }
  uint32_t GetSizeInBytes() const override { return 1; }
  CQXSceneView* CreateView(CQXSceneManager* manager,
                           const std::shared_ptr<CQXAssetViewTemplate>& asset) const override {
    ++viewsCreated;
    auto view = std::make_unique<CQXSceneView>();
    view->SetName(CQXString((name + std::to_string(viewsCreated)).c_str()));
    if (!view->BuildTree(manager, asset, 0)) return nullptr;
    view->SetFocusable(focusable);
    return view.release();
  }
  bool BuildSubTree(CQXSceneView* root, const CQXString&, int32_t) const override {
    for (const NodeSpec& spec : children) root->AddChild(Build(root->GetSceneManager(), spec));
    return true;
  }
  CQXAbstractTimeline* CreateTimeline(CQXSceneView* view, const CQXString& markerName) const override {
    if (store == nullptr || store->GetMarker(markerName) == nullptr) return nullptr;
    return store->CreateTimeline(markerName, view).release();
  }

 private:
  static std::unique_ptr<CQXSceneNode> Build(CQXSceneManager* manager, const NodeSpec& spec) {
    std::unique_ptr<CQXSceneNode> node;
    if (spec.view != nullptr) {
      auto view = std::make_unique<CQXSceneView>();
      view->BuildTree(manager, spec.view, 0);
      node = std::move(view);
    } else {
      node = std::make_unique<CQXSceneNode>();
      node->SetSceneManager(manager);
    }
    node->SetName(CQXString(spec.name.c_str()));
    node->SetPosition(spec.position);
    node->SetScale(spec.scale);
    node->SetPivot(spec.pivot);
    for (const NodeSpec& child : spec.children) node->AddChild(Build(manager, child));
    return node;
  }

  mutable std::shared_ptr<CQXAssetTimelineSource> m_source;
};

// The asset keeps the template alive and lets a view built from it keep the asset.
inline std::shared_ptr<CQXAssetViewTemplate> Asset(const std::shared_ptr<ListTemplate>& description) {
  auto asset = std::make_shared<CQXAssetViewTemplate>();
  asset->SetName(CQXString((description->name + ".layout").c_str()));
  asset->SetTemplate(description);
  return asset;
}

// An item that writes its transitions into a shared log as "<name> <transition>".
class Item : public CQXListItem {
 public:
  Item(std::string name_, std::shared_ptr<CQXAssetViewTemplate> asset, std::vector<std::string>* log_ = nullptr)
      : name(std::move(name_)), log(log_) {
    SetViewTemplate(asset);
  }

  std::string name;
  std::vector<std::string>* log;

 protected:
  void Write(const char* what) {
    if (log != nullptr) log->push_back(name + " " + what);
  }
  void OnStreamedIn() override { Write("streamed-in"); }
  void OnStreamedOut() override { Write("streamed-out"); }
  void OnPreloadedIn() override { Write("preloaded-in"); }
  void OnPreloadedOut() override { Write("preloaded-out"); }
  void OnShown() override { Write("shown"); }
  void OnHidden() override { Write("hidden"); }
};

class LegacyListFixture : public SceneViewFixture {
 protected:
  // A list of the size built from a template named "list" whose children are given (a plain
  // "ListRoot" at the origin when none are), initialised and staged.
  CQXListView* MakeList(float width, float height, const CQXPropertyMap& properties = {},
                        std::vector<NodeSpec> children = {NodeSpec{"ListRoot"}}) {
    auto description = std::make_shared<ListTemplate>("list", width, height);
    description->properties = properties;
    description->children = std::move(children);
    auto list = std::make_unique<CQXListView>();
    list->SetName("list");
    EXPECT_TRUE(list->BuildTree(m_manager.get(), Asset(description), 0));
    EXPECT_TRUE(list->Init());
    CQXListView* raw = list.get();
    Stage(std::move(list), ("scene" + std::to_string(m_scenes++)).c_str());
    Frame();
    return raw;
  }
  // A template for item views of the size.
  std::shared_ptr<CQXAssetViewTemplate> ItemAsset(float width, float height, bool focusable = false,
                                                  std::vector<NodeSpec> children = {}) {
    auto description = std::make_shared<ListTemplate>("item", width, height);
    description->focusable = focusable;
    description->children = std::move(children);
    m_itemTemplates.push_back(description);
    return Asset(description);
  }
  // count items of the asset named "item0", "item1", ... added without animation.
  void AddItems(CQXListView& list, int count, const std::shared_ptr<CQXAssetViewTemplate>& asset,
                std::vector<std::string>* log = nullptr) {
    for (int i = 0; i < count; ++i) list.AddItem(std::make_unique<Item>("item" + std::to_string(i), asset, log), false);
  }
  // One frame: the clock advances by 16 ms, then the scene updates.
  void Frame(int count = 1) {
    m_clock.SetFixedTimeStep(16000);
    for (int i = 0; i < count; ++i) {
      m_clock.Update();
      m_manager->Update(false, false);
    }
  }
  static float RootY(const CQXListView& list) { return list.GetListRoot()->GetPosition().y; }
  static float RootX(const CQXListView& list) { return list.GetListRoot()->GetPosition().x; }

  int m_scenes = 0;
  std::vector<std::shared_ptr<ListTemplate>> m_itemTemplates;
};

}  // namespace qxtest::legacy
