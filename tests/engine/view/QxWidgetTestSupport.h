#pragma once
// Views of the view library built in code: a template that makes named children of any node class
// at given places and sizes, and whose timelines play tracks of a backing store made in code, bound
// by target name to the view itself ("self") or to its node of that name; markers name ranges of
// the store.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "QxLogCapture.h"
#include "QxSceneViewTestSupport.h"
#include "animation/QxNodeAnimationDriver.h"
#include "animation/QxTimeline.h"
#include "animation/QxTimelineBackingStore.h"
#include "foundation/value/QxVariant.h"
#include "view/QxSceneView.h"

namespace qxtest {

// Whether a line with exactly this tag, severity and message was captured.
inline bool Logged(const LogCapture& log, const char* tag, CQXLogSeverity severity, const std::string& message) {
  for (const CapturedLine& line : log.Lines()) {
    if (line.tag == tag && line.severity == severity && line.message == message) return true;
  }
  return false;
}

struct WidgetChild {
  std::string name;
  glm::vec3 position{0.0f};
  glm::vec3 size{0.0f};
  // Makes the node; a plain node when empty. A view made here is built by its maker and initialised
  // with its parent.
  std::function<std::unique_ptr<CQXSceneNode>(CQXSceneManager*)> make;
};

class WidgetTemplate final : public IQXViewTemplate {
 public:
  float width = 0.0f;
  float height = 0.0f;
  std::map<std::string, std::string> properties;
  std::vector<WidgetChild> children;
  std::shared_ptr<CQXTimelineBackingStore> store;

  void SetTimelineSource(const std::shared_ptr<CQXAssetTimelineSource>& source) override { m_source = source; }
  std::shared_ptr<CQXAssetTimelineSource> GetTimelineSource() const override {
    if (m_source == nullptr && store != nullptr) {
      m_source = std::make_shared<CQXAssetTimelineSource>();
      m_source->SetBackingStore(store);
    }
    return m_source;
  }
  uint32_t GetSizeInBytes() const override { return 1; }
  // A plain scene view.
  CQXSceneView* CreateView(CQXSceneManager* manager,
                           const std::shared_ptr<CQXAssetViewTemplate>& asset) const override {
    auto view = std::make_unique<CQXSceneView>();
    if (!view->BuildTree(manager, asset, 0)) return nullptr;
    return view.release();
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
  bool BuildSubTree(CQXSceneView* root, const CQXString&, int32_t) const override {
    for (const WidgetChild& child : children) {
      std::unique_ptr<CQXSceneNode> node =
          child.make ? child.make(root->GetSceneManager()) : std::make_unique<CQXSceneNode>();
      node->SetSceneManager(root->GetSceneManager());
      node->SetName(CQXString(child.name.c_str()));
      node->SetPosition(child.position);
      if (child.size != glm::vec3(0.0f)) node->SetSize(child.size);
      root->AddChild(std::move(node));
    }
    return true;
  }
  CQXAbstractTimeline* CreateTimeline(CQXSceneView* view, const CQXString& markerName) const override {
    if (store == nullptr || store->GetMarker(markerName) == nullptr) return nullptr;
    std::unique_ptr<CQXTimeline> timeline = store->CreateTimeline(markerName, view);
    for (uint32_t i = 0; i < timeline->GetTrackCount(); ++i) {
      const CQXTimelineTrack* track = timeline->GetTrack(i);
      CQXSceneNode* target =
          track->GetTargetName() == CQXString("self") ? view : view->FindNode(track->GetTargetName());
      timeline->SetTrackTarget(track->GetId(), target);
    }
    return timeline.release();
  }

 private:
  mutable std::shared_ptr<CQXAssetTimelineSource> m_source;
};

// A store built track by track and marker by marker.
class StoreBuilder {
 public:
  StoreBuilder() : m_store(std::make_shared<CQXTimelineBackingStore>()) {}

  // A track of linear keys, each at its time (ms) with its value.
  StoreBuilder& Track(uint8_t type, const char* target, const std::vector<std::pair<uint32_t, CQXVariant>>& keys) {
    CQXTimelineTrack* track = m_store->AddTrack(m_nextId, type, CQXString(target));
    track->SetTargetId(m_nextId++);
    uint32_t previous = 0;
    for (const auto& [time, value] : keys) {
      CQXTimelineKeyTimeDescription key;
      key.duration = static_cast<int32_t>(time - previous);
      key.value = value;
      track->AddKeyTime(key);
      previous = time;
    }
    return *this;
  }
  // Over every track, or over the tracks of those numbers (in the order they were added, from 0).
  StoreBuilder& Marker(const char* name, uint32_t start, uint32_t duration, std::map<CQXString, CQXString> options = {},
                       const std::vector<int32_t>& tracks = {}) {
    std::vector<CQXTimelineTrackSelector> selection;
    for (const int32_t id : tracks) {
      const CQXTimelineTrack* track = m_store->GetTrack(id);
      selection.push_back({id, track->GetSubTargetId(), track->GetType()});
    }
    m_store->AddMarker(CQXString(name), start, duration, std::move(selection), std::move(options));
    return *this;
  }
  std::shared_ptr<CQXTimelineBackingStore> Build() {
    m_store->UpdateDuration();
    return m_store;
  }

 private:
  std::shared_ptr<CQXTimelineBackingStore> m_store;
  // Timelines take the tracks numbered 0 up to the track count.
  int32_t m_nextId = 0;
};

// A scene-view fixture whose clock the test steps by hand, with node property animations driven
// by that clock.
class WidgetFixture : public SceneViewFixture {
 protected:
  WidgetFixture() {
    m_clock.SetFixedTimeStep(1000);
    CQXNodeAnimationDriver::InstallFactory();
  }
  ~WidgetFixture() override { CQXNodeAnimationDriver::UninstallFactory(); }

  std::shared_ptr<WidgetTemplate> Widget(float width, float height) {
    auto description = std::make_shared<WidgetTemplate>();
    description->width = width;
    description->height = height;
    return description;
  }
  // A view of class View built from the template, not yet initialised.
  template <class View>
  std::unique_ptr<View> BuildWidget(const std::shared_ptr<WidgetTemplate>& description, const char* name = "widget") {
    auto view = std::make_unique<View>();
    view->SetName(CQXString(name));
    auto asset = std::make_shared<CQXAssetViewTemplate>();
    asset->SetTemplate(description);
    EXPECT_TRUE(view->BuildTree(m_manager.get(), asset, 0));
    return view;
  }
  // Advances the clock by steps of milliseconds, updating the scene after each.
  void Advance(uint64_t milliseconds, int steps = 1) {
    m_clock.SetFixedTimeStep(milliseconds * 1000);
    for (int i = 0; i < steps; ++i) {
      m_clock.Update();
      m_manager->Update(false, false);
    }
  }
};

}  // namespace qxtest
