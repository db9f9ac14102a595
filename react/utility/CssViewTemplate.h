#pragma once
// View templates held in memory: a tree of node descriptions (class name, name, size, position,
// properties and an initialiser run on the built node) that the engine's template machinery builds
// like a template read from a composition file. React components have no composition file;
// ViewBuilder describes their views with these templates.
//
//   auto description = std::make_shared<CssViewTemplate>();
//   description->SetClassName("CQXSceneView");
//   description->AddChild()->SetName("ImageNode");
//   auto asset = std::make_shared<AssetViewTemplateHacker>(description);
//   std::unique_ptr<CQXSceneView> view(asset->BuildView(sceneManager));
//
// Threads: main thread only (templates are made and built where scenes are built).

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "asset/core/QxAssetViewTemplate.h"
#include "foundation/value/QxColor.h"
#include "view/QxViewTemplate.h"

class CQXSceneNode;

namespace qx::react {

// Answers the type record of CQXViewTemplate: it is no class of its own to the type registry.
class CssViewTemplate : public CQXViewTemplate {
 public:
  using Initializer = std::function<void(CQXSceneNode*)>;

  CssViewTemplate();
  ~CssViewTemplate() override;

  // ---- Description ----
  void SetName(CQXString name) { m_name = std::move(name); }
  // Looked up in the type registry when built; empty builds a plain CQXSceneNode.
  void SetClassName(CQXString className) { m_className = std::move(className); }
  void SetSize(const glm::vec2& size) { m_size = size; }
  void SetPosition(const glm::vec3& position) { m_position = position; }
  // Keeps z.
  void SetPosition(float x, float y) { m_position = glm::vec3(x, y, m_position.z); }
  void SetPositionX(float x) { m_position.x = x; }
  void SetPositionY(float y) { m_position.y = y; }
  const glm::vec3& GetPosition() const { return m_position; }
  void SetBackgroundColor(const CQXColor& color) { m_backgroundColor = color; }
  // Inserts or replaces.
  void SetProperty(const CQXString& key, const CQXString& value) { m_properties[key] = value; }
  // Runs on the built node right after its name and position are set.
  void SetInitializer(Initializer initializer) { m_initializer = std::move(initializer); }
  // A new default child template, built after the ones added before it; this template owns it.
  CssViewTemplate* AddChild();

  // ---- Queries of the template machinery ----
  bool GetProperty(const CQXString& name, CQXString* value) const override;
  const CQXPropertyMap& GetProperties() const override { return m_properties; }
  bool HasProperties() const override { return !m_properties.empty(); }
  // The template keeps no shared timeline source and has no timelines.
  void SetTimelineSource(const std::shared_ptr<CQXAssetTimelineSource>& source) override;
  std::shared_ptr<CQXAssetTimelineSource> GetTimelineSource() const override { return nullptr; }
  CQXTimeline* CreateTimeline(CQXSceneView* view) const override;
  CQXTimeline* CreateTimeline(CQXSceneView* view, const CQXString& markerName) const override;
  CQXTimeline* CreateTimeline(CQXSceneView* view, int32_t viewStateCode) const override;
  CQXTimeline* CreateTimeline(CQXSceneView* view, uint32_t start, uint32_t duration) const override;
  void GetSize(float& width, float& height) const override;
  float GetHeight() const override { return m_size.y; }
  float GetWidth() const override { return m_size.x; }
  float GetDefaultCameraDistance() const override { return 1777.0f; }
  CQXString GetName() const override { return m_name; }
  const CQXString& GetClassName() const override { return m_className; }
  bool GetBackgroundColor(CQXColor* color) const override;
  // Always empty: a template in memory refers to no other template by name.
  const std::list<CQXString>& GetChildTemplates() const override;
  uint32_t GetSizeInBytes() const override { return 1; }
  SourceList GetSources() const override { return {}; }
  // Names and places root, runs the initialiser on it and builds the child templates into it, in
  // order. A child whose class cannot be made is a plain CQXSceneView with buildMode 1 and fails
  // the build otherwise; the children built before a failure stay in root.
  bool BuildSubTree(CQXSceneView* root, const CQXString& path, int32_t buildMode) const override;

 private:
  bool BuildInto(CQXSceneNode& target, const CQXString& path, int32_t buildMode) const;

  // Declared so that the children go first when the template is destroyed.
  CQXString m_name;
  CQXString m_className;
  glm::vec2 m_size{0.0f};
  glm::vec3 m_position{0.0f};
  std::optional<CQXColor> m_backgroundColor;
  CQXPropertyMap m_properties;
  Initializer m_initializer;
  std::vector<std::unique_ptr<CssViewTemplate>> m_children;
};

// A view-template asset over an in-memory template, so that the engine's asset path builds views
// from it (CQXAssetViewTemplate::BuildView). Its size is the template's. Always held by a
// std::shared_ptr: the views built from it keep it through one.
class AssetViewTemplateHacker : public CQXAssetViewTemplate {
 public:
  explicit AssetViewTemplateHacker(const std::shared_ptr<CssViewTemplate>& viewTemplate);
  ~AssetViewTemplateHacker() override;
};

}  // namespace qx::react
