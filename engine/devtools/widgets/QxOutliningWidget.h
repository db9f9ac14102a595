#pragma once
// "View Outlines": while On, draws over the application, every frame, the bounds of every node of
// every scene, coloured by the node's depth in the tree, and on request the layout information
// (the layout's name, padding, margins, gravity and fill marks), anchor points, text boxes,
// clipping regions, bounding boxes, node names and sizes and the magnets of scrolling views. The
// configuration sub-panel switches the features; closing it with nothing left to draw switches
// the widget off and restores its defaults. Nothing is cached between frames.
//
// Threads: the main thread only.

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "devtools/QxDevWidget.h"
#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "signal/signal/QxSignal.h"

class CQXSceneNode;

class CQXOutliningWidget : public CQXDevWidget {
  QX_RTTI_SCRIPTABLE_CLASS(CQXOutliningWidget, QX_RTTI_INSTANTIABLE, CQXDevWidget)

 public:
  enum SizeOutlineMode : int32_t {
    NoOutline = 0,
    ThinLines = 1,
    ThickLines = 2,
    FilledSolids = 3,
    OutlinedFilledSolids = 4,
  };
  // What DrawNode does with a node.
  enum NodeClass : int32_t {
    DrawIt = 0,
    SkipNodeOnly = 1,
    SkipSubtree = 2,
  };

  // On every activation toggle and when the size mode, layout info, magnets or node names change
  // through the configuration.
  CQXSignal<> SettingsChanged;

  CQXOutliningWidget();
  ~CQXOutliningWidget() override;

  void OnClicked() override;
  // Row 0 steps the size mode, rows 1-10 flip their feature.
  void OnConfigurationItemClicked(uint32_t index) override;
  void OnConfigurationClosed() override;
  void Draw() override;
  std::vector<ConfigurationItem> GetConfigurationItems() override;

  // For application code: switches through the panel, as a click on the row would.
  void SetActive(bool active);
  bool IsActive() const { return GetState() == On; }
  SizeOutlineMode GetSizeOutlineMode() const { return m_sizeMode; }
  void SetSizeOutlineMode(SizeOutlineMode mode);
  bool IsLayoutInfoEnabled() const { return m_layoutInfo; }
  void SetLayoutInfoEnabled(bool enabled);
  bool IsNodeNamesEnabled() const { return m_nodeNames; }
  void SetNodeNamesEnabled(bool enabled);
  bool IsMagnetsEnabled() const { return m_magnets; }
  void SetMagnetsEnabled(bool enabled);

  // The overlay of root's tree, in one geometry batch pass.
  void DrawScene(CQXSceneNode* root);
  NodeClass ClassifyNode(CQXSceneNode* node) const;
  // Empty until the first activation.
  const std::vector<CQXColor>& GetPalette() const { return m_palette; }

 private:
  // The node being drawn, its box origin and size, and its colour.
  struct NodeFrame {
    CQXSceneNode* node;
    glm::vec3 o;
    glm::vec3 size;
    CQXColor c;
  };

  void RefreshConfiguration();
  void FillPalette();
  void DrawNode(CQXSceneNode* node, uint32_t depth);
  void DrawNodeRect(const glm::vec3& o, const glm::vec3& size, CQXSceneNode* node, float lineWidth,
                    const CQXColor& color, int32_t lineStyle, bool filled);
  void DrawTextBox(const CQXString& text, const glm::vec2& position, const CQXColor& textColor,
                   const CQXColor& boxColor);
  void DrawLayoutInfo(const NodeFrame& f);
  void DrawMargins(const NodeFrame& f);
  void DrawLayoutMarks(const NodeFrame& f);
  void DrawDimension(const NodeFrame& f, float length, float value, const glm::vec2& fractions,
                     const glm::vec2& direction);
  void DrawNamesAndSizes(const NodeFrame& f);
  void DrawMagnets(const NodeFrame& f);
  void DrawHorizontalMagnet(const NodeFrame& f, float x, float arrow, bool line);
  void DrawVerticalMagnet(const NodeFrame& f, float y, float arrow, bool line);
  void DrawMagnetMark(const NodeFrame& f, const glm::vec3& from, const glm::vec3& to, float arrow, bool line,
                      bool clockwise);

  std::vector<CQXColor> m_palette;
  bool m_layoutInfo = true;
  bool m_invisibleItems = false;
  bool m_viewsOnly = false;
  SizeOutlineMode m_sizeMode = ThinLines;
  bool m_anchorPoints = false;
  bool m_textBoxes = false;
  bool m_clipping = false;
  bool m_boundingBoxes = false;
  bool m_nodeNames = false;
  bool m_nodeSizes = false;
  bool m_magnets = false;
};
