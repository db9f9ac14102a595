#pragma once
// A Geo label: text in the geometry batch's pixel font at the label's world position and scale,
// optionally sized to the text by the FitWidth and FitHeight flags and clipped to the label when
// it would overflow. The text is measured again only after a new text, a change of the laid-out
// size or a change of world scale.
//
// Threads: the main thread only.

#include "foundation/string/QxString.h"
#include "overlay/QxGeometryBatch.h"
#include "overlay/geo/QxGeoView.h"

class CQXGeoLabel : public CQXGeoView {
 public:
  CQXGeoLabel(const glm::vec2& position, const glm::vec2& size);
  ~CQXGeoLabel() override;

  // Copies the text and the style and measures again at the next layout, even when both are
  // unchanged. The style's position is not used: the label draws at its world position.
  void SetText(const CQXString& text, const CQXGeometryBatch::TextStyle& style);
  // The default style, wrapping at words when wordWrap is true.
  void SetText(const CQXString& text, bool wordWrap);
  const CQXString& GetText() const;
  const CQXGeometryBatch::TextStyle& GetTextStyle() const;
  // The style as drawn: at the world position, scaled by the world scale, wrapped at the width on
  // screen.
  CQXGeometryBatch::TextStyle GetDrawTextStyle() const;
  // Set by the layout: the text may leave the label's rectangle.
  bool DoesTextOverflow() const;

  void Draw(CQXGeometryBatch& batch) override;
  void Layout(CQXGeometryBatch& batch) override;

  // The user's switch for clipping an overflowing text to the label.
  bool clipText = true;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
