#pragma once
// Lists under test: view templates that know their name, class and properties and count their
// builds, a view class that records its resets and deletions, adapters over such templates, and a
// fixture that builds, initialises and stages a list under a scene manager and advances it frame
// by frame.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../QxSceneViewTestSupport.h"
#include "animation/QxTimelineBackingStore.h"
#include "asset/core/QxAssetTimelineSource.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "foundation/object/QxPropertiesSource.h"
#include "view/QxSceneView.h"
#include "view/list/QxListView.h"
#include "view/list/QxNodeAdapter.h"
#include "view/list/QxViewRecycler.h"

namespace qxtest {

// What a template builds into its view: a child with these properties.
struct TemplateChildSpec {
  std::string name;
  CQXPropertyMap properties;
  // The child gets a layout config read from its properties.
  bool configured = false;
  // The child is a view built from this template, when set; a plain node otherwise.
  std::shared_ptr<CQXAssetViewTemplate> view = nullptr;
};

// A template with a name, a class name and properties; it counts the views built from it.
class ItemTemplate final : public IQXViewTemplate {
 public:
  ItemTemplate(std::string name_, float width_, float height_, std::string className_ = "")
      : name(std::move(name_)), className(className_.c_str()), width(width_), height(height_) {}

  std::string name;
  CQXString className;
  float width;
  float height;
  CQXPropertyMap properties;
  std::vector<TemplateChildSpec> children;
  std::shared_ptr<CQXTimelineBackingStore> store;
  mutable int builds = 0;

  CQXString GetName() const override { return CQXString(name.c_str()); }
  const CQXString& GetClassName() const override { return className; }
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
  CQXSceneView* CreateView(CQXSceneManager*, const std::shared_ptr<CQXAssetViewTemplate>&) const override {
    return nullptr;
  }
  bool BuildSubTree(CQXSceneView* root, const CQXString&, int32_t) const override {
    ++builds;
    for (const TemplateChildSpec& spec : children) {
      std::unique_ptr<CQXSceneNode> child;
      if (spec.view != nullptr) {
        auto view = std::make_unique<CQXSceneView>();
        view->BuildTree(root->GetSceneManager(), spec.view, 0);
        child = std::move(view);
      } else {
        child = std::make_unique<CQXSceneNode>();
        child->SetSceneManager(root->GetSceneManager());
      }
      child->SetName(CQXString(spec.name.c_str()));
      for (const auto& [key, value] : spec.properties) child->SetProperty(key, value);
      if (spec.configured) child->CreateDefaultLayoutConfig();
      root->AddChild(std::move(child));
    }
    return true;
  }
  CQXAbstractTimeline* CreateTimeline(CQXSceneView* view, const CQXString& markerName) const override {
    if (store == nullptr || store->GetMarker(markerName) == nullptr) return nullptr;
    return store->CreateTimeline(markerName, view).release();
  }

 private:
  mutable std::shared_ptr<CQXAssetTimelineSource> m_source;
};

inline std::shared_ptr<CQXAssetViewTemplate> AssetOf(const std::shared_ptr<ItemTemplate>& description,
                                                     const char* assetName = "item.layout") {
  auto asset = std::make_shared<CQXAssetViewTemplate>();
  asset->SetName(CQXString(assetName));
  asset->SetTemplate(description);
  return asset;
}

// Resets and deletions of views of this class, in order, by view name.
inline std::vector<std::string>& RecycleLog() {
  static std::vector<std::string> log;
  return log;
}

class RecordingView : public CQXSceneView {
  QX_RTTI_SCRIPTABLE_CLASS(RecordingView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  ~RecordingView() override { RecycleLog().push_back("deleted " + std::string(GetName().GetCString())); }
  void Reset() override { RecycleLog().push_back("reset " + std::string(GetName().GetCString())); }
};

class PropertySource final : public IQXPropertiesSource {
 public:
  explicit PropertySource(CQXPropertyMap properties) : m_properties(std::move(properties)) {}
  bool GetProperty(const CQXString& name, CQXString* value) const override {
    const auto found = m_properties.find(name);
    if (value == nullptr || found == m_properties.end()) return false;
    *value = found->second;
    return true;
  }
  const CQXPropertyMap& GetProperties() const override { return m_properties; }
  bool HasProperties() const override { return !m_properties.empty(); }

 private:
  CQXPropertyMap m_properties;
};

// count items of one template; the count may change, the owner then emits the item signals.
class CountedAdapter : public CQXViewAdapter {
 public:
  CountedAdapter(uint32_t count_, std::shared_ptr<CQXAssetViewTemplate> asset_,
                 std::shared_ptr<IQXViewRecycler> recycler = nullptr)
      : CQXViewAdapter(std::move(recycler)), count(count_), asset(std::move(asset_)) {}

  uint32_t GetItemCount() override { return count; }
  std::shared_ptr<CQXAssetViewTemplate> GetItemTemplate(uint32_t) override { return asset; }
  // Names the view after its item.
  void PopulateItem(uint32_t index, CQXSceneView& view) override {
    ++populated;
    view.SetName(CQXString(("item" + std::to_string(index)).c_str()));
  }
  void OnItemReleased(uint32_t, CQXSceneView&) override { ++released; }

  uint32_t count;
  std::shared_ptr<CQXAssetViewTemplate> asset;
  int populated = 0;
  int released = 0;
};

class ListFixture : public SceneViewFixture {
 protected:
  // A list of the size and properties built from a template named "list", given its children,
  // initialised and staged; before Init, prepare may change it.
  template <class List = CQXListView>
  List* MakeList(float width, float height, const CQXPropertyMap& properties,
                 std::vector<TemplateChildSpec> children = {}, const std::function<void(List&)>& prepare = nullptr) {
    auto description = std::make_shared<ItemTemplate>("list", width, height, "CQXListView");
    description->properties = properties;
    description->children = std::move(children);
    auto list = std::make_unique<List>();
    list->SetName("list");
    EXPECT_TRUE(list->BuildTree(m_manager.get(), AssetOf(description, "list.layout"), 0));
    if (prepare) prepare(*list);
    EXPECT_TRUE(list->Init());
    List* raw = list.get();
    const std::string scene = "scene" + std::to_string(m_scenes++);
    Stage(std::move(list), scene.c_str());
    Frame();
    return raw;
  }
  // One frame: the clock advances, then the scene updates and lays out.
  void Frame(int count = 1) {
    m_clock.SetFixedTimeStep(16000);
    for (int i = 0; i < count; ++i) {
      m_clock.Update();
      m_manager->Update(false, false);
    }
  }

  int m_scenes = 0;
};

}  // namespace qxtest
