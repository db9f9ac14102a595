#pragma once
// "Scene Tree Inspector": while On, a dark floating panel in a screen corner shows a magnified
// sample of the screen around the pointer, the pointer's coordinates and the colour of the pixel
// under it, and a colour-coded report on the scene node under the pointer, which a yellow frame
// outlines on screen. The configuration sub-panel picks one of five report modes, restricts
// picking to scene views or widens it to hidden nodes, and keeps a list of ignored subtrees.
// The scene tree viewer hands it a node of its own choosing through InspectNode.
//
// Report texts use the pixel font's colour codes: "^555" grey labels, "^999" white values,
// "^922" red, "^292" green, "^229" blue; a code holds until the next one, across line breaks.
//
// Threads: the main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "devtools/QxDevWidget.h"
#include "foundation/object/QxPropertiesSource.h"
#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxAABB.h"

class CQXActionEvent;
class CQXAssetTexture;
class CQXGeoButton;
class CQXGeoLabel;
class CQXGeoScene;
class CQXGeoView;
class CQXInspectorWidgetHighlightView;
class CQXInspectorWidgetLabelView;
class CQXInspectorWidgetScreenshotView;
class CQXSceneNode;
class CQXSceneNodeProxy;

class CQXInspectorWidget : public CQXDevWidget {
  QX_RTTI_SCRIPTABLE_CLASS(CQXInspectorWidget, QX_RTTI_INSTANTIABLE, CQXDevWidget)

 public:
  enum Mode : int32_t {
    GeneralInfo = 0,
    LargeZoom = 1,
    Properties = 2,
    Matrices = 3,
    Layout = 4,
  };

  CQXInspectorWidget();
  ~CQXInspectorWidget() override;

  // Off becomes On with the views built; anything else becomes Off with the views released.
  void OnClicked() override;
  // Row 0 ignores the reported node's subtree, 1 and 2 flip views only and include hidden, 3-7
  // choose the mode, 8 clears the ignored list; a click while Off switches the widget On first.
  void OnConfigurationItemClicked(uint32_t index) override;
  void Draw() override;
  // True while On: the panel redraws every frame while the inspector shows.
  bool Update(bool* stop) override;
  // Follows the pointer; the panel box takes the press when it lies under the pointer.
  bool HandlePointerInput(int32_t x, int32_t y, int32_t z, uint8_t button, CQXEvent::Type type, uint8_t pointerId,
                          uint8_t flags) override;
  std::vector<ConfigurationItem> GetConfigurationItems() override;

  // Stores the pointer and reports the node under it.
  void SetPointerPosition(int32_t x, int32_t y);
  // Reports node as if the pointer stood on its pivot, whether picking would find it or not.
  void InspectNode(CQXSceneNode* node);
  // The report of node (null: nothing under the pointer) for the current mode, shown by the report
  // label; remembers the node and moves the highlight onto it.
  void BuildReport(CQXSceneNode* node);
  // The text BuildReport shows.
  CQXString BuildReportText(CQXSceneNode* node) const;
  CQXString BuildRenderingReport(CQXSceneNode* node) const;
  CQXString BuildLayoutReport(CQXSceneNode* node) const;

  // The topmost node under the screen point, below the panel's scene root; null when none.
  CQXSceneNode* PickNodeAt(int32_t x, int32_t y);
  // The topmost node of node's subtree on the event's ray, depth first, later draw children first.
  CQXSceneNode* PickNode(CQXSceneNode* node, CQXActionEvent* event);
  // The screen rectangle the highlight frames for node (before its 5-pixel margin).
  static CQXAABB GetNodeScreenBounds(CQXSceneNode* node);

  // Steps the panel box through the corners: top right, bottom left, top left, bottom right.
  void MovePanelToNextCorner();

  Mode GetMode() const { return m_mode; }
  bool IsViewsOnly() const { return m_viewsOnly; }
  bool IsIncludingHidden() const { return m_includeHidden; }
  int32_t GetPointerX() const { return m_pointerX; }
  int32_t GetPointerY() const { return m_pointerY; }
  const CQXColor& GetSampledColor() const { return m_sampledColor; }
  const CQXString& GetColorText() const { return m_colorText; }
  const std::shared_ptr<CQXAssetTexture>& GetZoomTexture() const { return m_zoomTexture; }
  // The node last reported, or null.
  CQXSceneNode* GetCurrentNode() const;
  size_t GetIgnoredCount() const { return m_ignored.size(); }

  // The views, empty while Off.
  const std::shared_ptr<CQXGeoScene>& GetRootView() const { return m_root; }
  const std::shared_ptr<CQXGeoButton>& GetPanelBox() const { return m_panelBox; }
  const std::shared_ptr<CQXInspectorWidgetScreenshotView>& GetZoomView() const { return m_zoomView; }
  const std::shared_ptr<CQXInspectorWidgetLabelView>& GetSwatchLabel() const { return m_swatchLabel; }
  const std::shared_ptr<CQXGeoLabel>& GetReportLabel() const { return m_reportLabel; }
  const std::shared_ptr<CQXGeoView>& GetRightColumn() const { return m_rightColumn; }
  const std::shared_ptr<CQXInspectorWidgetHighlightView>& GetHighlight() const { return m_highlight; }

  // ---- Text pieces of the reports ----
  static CQXString ValueAfterLabel(const CQXString& label);
  // White when v equals r, red below it, green above; p digits, trimmed unless keepZeros.
  static CQXString FormatCompared(float v, float r, int p, bool keepZeros);
  static CQXString FormatVector(const glm::vec3& v, float r, int p);
  static CQXString FormatOpacity(float x);
  static CQXString FormatLayoutSize(float x);
  static CQXString FormatMatrixValue(float x);
  // Appends the keyword and the effective gravity (each axis of g, or of fallback where g is unset).
  static void FormatGravity(const glm::vec3& g, const glm::vec3& fallback, CQXString& text);
  static void AppendProperties(const CQXPropertyMap& map, CQXString& text);
  static void AppendMatrix(const glm::mat4& m, CQXString& text);
  static void AppendMatrix(const glm::mat3& m, CQXString& text);
  // Fixed notation with p digits, then trailing zeros and a bare point removed.
  static CQXString Trimmed(float value, int p);

 private:
  void CreateViews();
  void DestroyViews();
  void RefreshAtPointer();
  void UpdatePointerText(int32_t x, int32_t y);
  void UpdateZoom(int32_t x, int32_t y);
  void UpdateZoomLayout();
  void UpdateHighlight(CQXSceneNode* node);
  void OnPanelBoxClicked(const std::shared_ptr<CQXGeoButton>& button);
  bool IsIgnored(CQXSceneNode* node) const;

  bool m_viewsOnly = false;
  bool m_includeHidden = false;
  Mode m_mode = GeneralInfo;
  int32_t m_pointerX = 0;
  int32_t m_pointerY = 0;
  std::shared_ptr<CQXGeoScene> m_root;
  std::shared_ptr<CQXInspectorWidgetScreenshotView> m_zoomView;
  std::shared_ptr<CQXGeoButton> m_panelBox;
  std::shared_ptr<CQXInspectorWidgetLabelView> m_swatchLabel;
  std::shared_ptr<CQXGeoLabel> m_reportLabel;
  std::shared_ptr<CQXGeoView> m_rightColumn;
  std::shared_ptr<CQXInspectorWidgetHighlightView> m_highlight;
  std::shared_ptr<CQXAssetTexture> m_zoomTexture;
  CQXColor m_sampledColor{0.0f, 0.0f, 0.0f, 0.0f};
  CQXString m_colorText;
  std::shared_ptr<CQXSceneNodeProxy> m_currentNode;
  std::vector<std::shared_ptr<CQXSceneNodeProxy>> m_ignored;
};
