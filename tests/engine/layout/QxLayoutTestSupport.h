#pragma once
// Shared by the layout tests: a root node in the scene fixture's transform system that a layout is
// attached to, children with sizes and property words, and one layout pass run by hand (the
// scene manager's pass without a manager).

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>

#include <glm/vec3.hpp>

#include "../scene/QxSceneNodeTestSupport.h"
#include "layout/QxLayout.h"
#include "layout/QxLayoutConfig.h"
#include "layout/QxLayoutTypes.h"
#include "scene/node/QxSceneNode.h"

namespace qxtest {

using Words = std::initializer_list<std::pair<const char*, const char*>>;

inline void SetWords(CQXSceneNode& node, Words words) {
  for (const auto& [key, value] : words) node.SetProperty(key, value);
}

inline CQXMeasureSpec Spec(int32_t mode, float size) { return {mode, size}; }
inline CQXMeasureSpec AtMost(float size) { return {CQXMeasureSpec::AtMost, size}; }
inline CQXMeasureSpec Exactly(float size) { return {CQXMeasureSpec::Exactly, size}; }
inline CQXMeasureSpec Unspecified() { return {CQXMeasureSpec::Unspecified, 0.0f}; }

inline CQXLayout::Edges Uniform(float all) { return {all, all, all, all, all, all}; }

class LayoutFixture : public SceneNodeFixture {
 protected:
  void SetUp() override {
    SceneNodeFixture::SetUp();
    QxRegisterLayoutTypes();
    m_root = Make("root");
  }

  // A child of the root (or of parent) with that size, its words set before anything reads them.
  CQXSceneNode* Child(const char* name, const glm::vec3& size, Words words = {}, CQXSceneNode* parent = nullptr) {
    auto node = Make(name);
    node->SetSize(size, false);
    SetWords(*node, words);
    return (parent != nullptr ? parent : m_root.get())->AddChild(std::move(node));
  }

  // One layout pass over the tree of the layout's node: every node takes part, the layout measures
  // under the given constraints, then arranges.
  static void Pass(CQXLayout& layout, const CQXMeasureSpec& x, const CQXMeasureSpec& y,
                   const CQXMeasureSpec& z = {CQXMeasureSpec::Unspecified, 0.0f}) {
    CQXSceneNode* node = layout.GetAttachedNode();
    ASSERT_NE(node, nullptr);
    MarkForMeasure(*node);
    node->BeginLayoutPass();
    layout.Measure(&x, &y, &z);
    layout.Arrange();
  }

  static void MarkForMeasure(CQXSceneNode& node) {
    node.InvalidateLayout(CQXSceneNode::LayoutMeasure);
    for (size_t i = 0; i < node.GetChildCount(); ++i) MarkForMeasure(*node.GetChild(static_cast<int32_t>(i)));
  }

  static CQXLayoutConfig& Config(CQXSceneNode& node) {
    CQXLayoutConfig* config = CQXLayout::GetChildConfig(node);
    EXPECT_NE(config, nullptr);
    return *config;
  }

  std::unique_ptr<CQXSceneNode> m_root;
};

}  // namespace qxtest
