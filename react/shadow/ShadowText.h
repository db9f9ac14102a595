#pragma once
// The text shadow nodes. "RCTText" (ShadowText) owns a ReactAtlasTextSceneNode that shows the
// strings of its "RCTRawText" children joined in order; its flexbox node measures the text
// (limited to "numberOfLines" lines when set), and each layout sizes the text box and shifts the
// node so that the glyphs sit where the layout box says. "QxTextSceneNode" (ShadowTextRef) binds by
// its "name" to a text node of a composition loaded above it and starts with that node's line
// height and line count.
//
// Both hand their text props to a TextController; "RCTText" also hands every props object to its
// view controller.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include <glm/vec3.hpp>

#include "controllers/TextController.h"
#include "dynamic/QxDynValue.h"
#include "scene/nodes/QxAtlasTextSceneNode.h"
#include "shadow/ShadowView.h"
#include "shadow/ShadowViewRef.h"

class CQXSceneManager;
class CQXSceneNode;
class CQXSceneView;

namespace qx::react {

// The text node of "RCTText": a new scale to rasterise at marks the owner's flexbox node dirty, so
// the next layout pass measures the text again. The engine's notification also comes when an
// ancestor's transform was touched without changing the scale: only a real change counts.
class ReactAtlasTextSceneNode : public CQXAtlasTextSceneNode {
 public:
  explicit ReactAtlasTextSceneNode(YogaNode* yogaNode) : m_yogaNode(yogaNode) {}

 protected:
  void OnWorldSurfaceScaleChanged() override;

 private:
  YogaNode* m_yogaNode;
  glm::vec3 m_measuredScale{1.0f};
};

class ShadowText : public ShadowView {
  QX_RTTI_CLASS(ShadowText, QX_RTTI_INSTANTIABLE, ShadowView)

 public:
  ShadowText();
  ~ShadowText() override;

  qx::dyn::Value GetDefaultProps() override;
  std::string GetName() override;
  CQXTextSceneNode* GetCounterpart() const override;
  CQXTextSceneNode* GetCounterpart() override;
  // Raw-text children reach the text controller only: they have neither flexbox node nor view.
  void OnChildAdded(ReactComponent* child, size_t index) override;
  void OnChildRemoved(ReactComponent* child, size_t index) override;
  void OnChildReordered(ReactComponent* child, size_t fromIndex, size_t toIndex) override;
  void ApplyProps(qx::dyn::Value props) override;
  CQXTypedObject GetRuntimeTypePair() override;
  std::unique_ptr<CQXSceneNode> CreateCounterpart(CQXSceneManager* sceneManager) override;
  // Sizes the text box to the layout (line limit kept) and places the node with its text offset.
  void OnLayoutApplied() override;
  bool OnInitialized() override;

  // The flexbox measure function: the text's size in the offered width; an undefined or unbounded
  // width measures on one unbounded line.
  CQXFlexSize MeasureText(float width, EQXFlexMeasureMode widthMode);

  TextController& GetTextController() { return m_textController; }

 private:
  TextController m_textController;
};

class ShadowTextRef : public ShadowViewRef {
  QX_RTTI_CLASS(ShadowTextRef, QX_RTTI_INSTANTIABLE, ShadowViewRef)

 public:
  ShadowTextRef();
  ~ShadowTextRef() override;

  std::string GetName() override;
  qx::dyn::Value GetNativeProps() override;
  CQXTextSceneNode* GetCounterpart() const override;
  CQXTextSceneNode* GetCounterpart() override;
  CQXTypedObject GetRuntimeTypePair() override;
  // {"lineHeight", "numberOfLines"} of a node with an explicit text box, else {}.
  qx::dyn::Value GetDecoratedViewProps() override;
  CQXSceneNode* FindNode(CQXSceneView* parentView) override;
  void ApplyKindProps(qx::dyn::Value props) override;
  void OnKindCounterpartSet() override;
  void OnKindCounterpartCleared() override;

  TextController& GetTextController() { return m_textController; }

 private:
  TextController m_textController;
};

}  // namespace qx::react
