#pragma once
// The layouts that put children one after another along one axis (the main axis), with a spacing
// between neighbours, each child aligned across the axis by gravity.
//
// When the children do not fit along the main axis the layout can let them overflow, move the
// excess out of sight, or wrap them into further lines stacked along the cross axis; line gravity
// places that block of lines. Children that fill the parent along the main axis share the free
// length of their line; across it they take the cross length of their line. Children whose
// main-axis item gravity differs from the layout's are grouped at the start, centre and end of
// their line at the same time.
//
// Measure builds a line table that the following arrange reads; both are written once over an
// axis mapping and instantiated per orientation. CQXRowLayout, CQXColumnLayout and CQXShaftLayout
// are the same layout fixed to x, y or z (depth) as the main axis.
//
// Threads: the main thread only.

#include <cstdint>
#include <memory>

#include "layout/QxAnimatingLayout.h"

class CQXLinearLayoutPriv;

class CQXLinearLayout : public CQXAnimatingLayout {
  QX_RTTI_SCRIPTABLE_CLASS(CQXLinearLayout, QX_RTTI_INSTANTIABLE, CQXAnimatingLayout)

 public:
  // The main axis: x, y or z. Cross and third axes are y, z for a row, x, z for a column and
  // x, y for a shaft.
  enum Orientation : int32_t {
    Horizontal = 0,
    Vertical = 1,
    Shaft = 2,
  };

  // What happens to children that do not fit along the main axis.
  enum Overflow : int32_t {
    Ignore = 0,            // they overflow; one line only
    Offscreen = 1,         // the first that does not fit and all after it go to a line out of sight
    Wrap = 2,              // a new line
    WrapAndOffscreen = 3,  // wrap while lines fit across; the line that does not, and the rest, out of sight
  };

  // Where the block of lines sits along the cross axis.
  enum LineGravity : int32_t {
    Default = 0,  // by the layout's gravity
    Start = 1,
    Middle = 2,
    End = 3,
    Justify = 4,  // spread over the whole cross length
  };

  CQXLinearLayout();
  ~CQXLinearLayout() override;

  // Plain stores and loads: the values take effect at the next layout pass.
  void SetSpacing(float spacing) { m_spacing = spacing; }
  float GetSpacing() const { return m_spacing; }
  void SetJustify(bool justify) { m_justify = justify; }
  bool GetJustify() const { return m_justify; }
  // On a row, column or shaft layout this holds until its next Configure.
  void SetOrientation(Orientation orientation) { m_orientation = orientation; }
  Orientation GetOrientation() const { return m_orientation; }
  void SetOverflow(Overflow overflow) { m_overflow = overflow; }
  Overflow GetOverflow() const { return m_overflow; }
  void SetLineGravity(LineGravity gravity) { m_lineGravity = gravity; }
  LineGravity GetLineGravity() const { return m_lineGravity; }

 protected:
  // Also "spacing", "justify", "orientation", "overflow" and "line-gravity".
  void Configure() override;
  // Both do nothing for an orientation outside the enum.
  void OnMeasure(const MeasureSpec* x, const MeasureSpec* y, const MeasureSpec* z) override;
  void OnArrange() override;

  // The fixed-orientation classes: their orientation wins over the "orientation" word, which is
  // logged.
  void FixOrientation(Orientation orientation, const char* className);

 private:
  friend class CQXLinearLayoutPriv;

  float m_spacing = 10.0f;
  bool m_justify = false;
  Orientation m_orientation = Horizontal;
  Overflow m_overflow = Ignore;
  LineGravity m_lineGravity = Default;
  std::unique_ptr<CQXLinearLayoutPriv> m_priv;
};

class CQXRowLayout : public CQXLinearLayout {
  QX_RTTI_SCRIPTABLE_CLASS(CQXRowLayout, QX_RTTI_INSTANTIABLE, CQXLinearLayout)

 public:
  CQXRowLayout() { SetOrientation(Horizontal); }

 protected:
  void Configure() override;
};

class CQXColumnLayout : public CQXLinearLayout {
  QX_RTTI_SCRIPTABLE_CLASS(CQXColumnLayout, QX_RTTI_INSTANTIABLE, CQXLinearLayout)

 public:
  CQXColumnLayout() { SetOrientation(Vertical); }

 protected:
  void Configure() override;
};

class CQXShaftLayout : public CQXLinearLayout {
  QX_RTTI_SCRIPTABLE_CLASS(CQXShaftLayout, QX_RTTI_INSTANTIABLE, CQXLinearLayout)

 public:
  CQXShaftLayout() { SetOrientation(Shaft); }

 protected:
  void Configure() override;
};
