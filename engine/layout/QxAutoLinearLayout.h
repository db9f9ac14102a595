#pragma once
// A linear layout that chooses its orientation again at every measure: from the shape of the
// application's surface, from which axis the parent leaves unconstrained, or as set in code. It
// can invert the choice and turns its gravity with the orientation, so that a row aligned to the
// left becomes a column aligned to the top. Following the surface, it asks for a new measure when
// the surface is resized (QxLayoutSurface.h).
//
// Threads: the main thread only.

#include <cstdint>

#include "layout/QxLinearLayout.h"
#include "signal/signal/QxSignalHandler.h"

class CQXAutoLinearLayout : public CQXLinearLayout, public CQXSignalHandler {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAutoLinearLayout, QX_RTTI_INSTANTIABLE, CQXLinearLayout)

 public:
  enum Condition : int32_t {
    Surface = 0,       // taller than wide: a column
    MeasureSpec = 1,   // the axis the parent leaves unconstrained is the main axis
    Programmatic = 2,  // SetOrientation
  };

  CQXAutoLinearLayout() = default;

  void SetSwitchCondition(Condition condition) { m_condition = condition; }
  Condition GetSwitchCondition() const { return m_condition; }
  void SetFlipGravity(bool flip) { m_flipGravity = flip; }
  bool GetFlipGravity() const { return m_flipGravity; }
  // Row for column and column for row; never for Programmatic, and a shaft stays.
  void SetInvertCondition(bool invert) { m_invertCondition = invert; }
  bool GetInvertCondition() const { return m_invertCondition; }

  // With the Surface condition, has the attached node measured again. The size is not used.
  void OnSurfaceSizeChanged(int32_t width, int32_t height);

 protected:
  // Also "condition", "flip-gravity" and "invert-condition".
  void Configure() override;
  // Connects to the surface's resize signal once.
  void OnAttached() override;
  // Chooses the orientation, then measures as a linear layout.
  void OnMeasure(const CQXLayout::MeasureSpec* x, const CQXLayout::MeasureSpec* y,
                 const CQXLayout::MeasureSpec* z) override;

 private:
  Orientation ChooseOrientation(const CQXLayout::MeasureSpec* x, const CQXLayout::MeasureSpec* y,
                                const CQXLayout::MeasureSpec* z);

  Condition m_condition = Surface;
  bool m_flipGravity = true;
  bool m_invertCondition = false;
  Orientation m_previousOrientation = Horizontal;
};
