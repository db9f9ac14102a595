#pragma once
// "Magnets Debugger": while On, draws over the application, every frame, each scrolling view of the
// scene with an orange outline, the magnet lines of its axes, a thin marker on each visible item
// and a label with the two magnet settings. The configuration sub-panel switches the lines and
// markers of each axis; outlines and labels always show.
//
// Label texts carry the pixel font's "^rgb" colour codes, which take no room on screen; the label's
// width is measured without them.
//
// Threads: the main thread only.

#include <cstdint>
#include <vector>

#include "devtools/QxDevWidget.h"
#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "view/scroll/QxScrollingView.h"

class CQXSceneNode;

class CQXMagnetsWidget : public CQXDevWidget {
  QX_RTTI_SCRIPTABLE_CLASS(CQXMagnetsWidget, QX_RTTI_INSTANTIABLE, CQXDevWidget)

 public:
  using MagnetSetting = CQXScrollingView::Magnets;

  // A label being built, with the number of its characters that are colour codes.
  struct ColoredText {
    CQXString text;
    uint32_t codeCount = 0;

    // "^" and three ninths digits of the colour.
    ColoredText& AppendColor(const CQXColor& color);
    ColoredText& Append(const CQXString& plain);
    ColoredText& Append(const ColoredText& other);
    // Pixels on screen at scale 1: the characters that are not codes, 9 pixels each.
    uint32_t GetVisibleWidth() const;
  };

  CQXMagnetsWidget();
  ~CQXMagnetsWidget() override;

  // Off becomes On; any other state becomes Off.
  void OnClicked() override;
  // Row 0 switches the horizontal, row 1 the vertical lines and markers.
  void OnConfigurationItemClicked(uint32_t index) override;
  void Draw() override;
  std::vector<ConfigurationItem> GetConfigurationItems() override;

  // Draws the scrolling views found below root, as Draw does below the panel's scene root.
  void DrawScene(CQXSceneNode* root);

  bool IsDrawingHorizontalMagnets() const { return m_drawHorizontal; }
  bool IsDrawingVerticalMagnets() const { return m_drawVertical; }

  // A line across the view at the fraction of its width (horizontal axis) or of its height
  // (vertical axis), in the process-wide geometry batch. False for a null view.
  static bool DrawMagnetLine(int32_t axis, CQXSceneNode* view, const CQXColor& color, float fraction, float thickness,
                             int32_t lineStyle);
  // The same line on an item, thin and solid.
  static bool DrawItemMarker(int32_t axis, CQXSceneNode* item, const CQXColor& color, float fraction);

  static ColoredText FormatMagnetLong(const MagnetSetting& setting);
  static ColoredText FormatMagnetShort(const MagnetSetting& setting);

 private:
  void DrawAxis(CQXScrollingView* view, int32_t axis);
  static void DrawOutline(CQXSceneNode* view);
  static void DrawLabel(CQXScrollingView* view);

  bool m_drawHorizontal = true;
  bool m_drawVertical = true;
};
