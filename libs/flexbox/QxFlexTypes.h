#pragma once
// Values and enumerations of the flexbox layout engine.
//
// The numeric values of the enumerations are the ones React Native's layout props are converted
// to, so a converted prop can be passed through unchanged.

#include <cstdint>

// The value that stands for "not set" in the public API: any float of 1e21 or more (and NaN) is
// undefined on input, and undefined results are reported as exactly this value.
inline constexpr float QxFlexUndefined = 1e21f;

constexpr bool QxFlexIsUndefined(float value) { return !(value < QxFlexUndefined) || value != value; }

enum class EQXFlexLayoutDirection : uint8_t { Inherit = 0, LTR = 1, RTL = 2 };

enum class EQXFlexDirection : uint8_t { Column = 0, ColumnReverse = 1, Row = 2, RowReverse = 3 };

enum class EQXFlexJustify : uint8_t {
  FlexStart = 0,
  Center = 1,
  FlexEnd = 2,
  SpaceBetween = 3,
  SpaceAround = 4,
  SpaceEvenly = 5,
};

enum class EQXFlexAlign : uint8_t {
  Auto = 0,
  FlexStart = 1,
  Center = 2,
  FlexEnd = 3,
  Stretch = 4,
  Baseline = 5,
  SpaceBetween = 6,
  SpaceAround = 7,
};

enum class EQXFlexPositionType : uint8_t { Relative = 0, Absolute = 1 };

enum class EQXFlexWrap : uint8_t { NoWrap = 0, Wrap = 1, WrapReverse = 2 };

enum class EQXFlexOverflow : uint8_t { Visible = 0, Hidden = 1, Scroll = 2 };

enum class EQXFlexDisplay : uint8_t { Flex = 0, None = 1 };

// Start and end are the left and right edges left to right, the right and left ones right to left,
// whatever the flex direction, and they win over the edge they name. A node's margins, padding and
// border follow its own resolved direction; the insets of an absolute child its owner's.
enum class EQXFlexEdge : uint8_t {
  Left = 0,
  Top = 1,
  Right = 2,
  Bottom = 3,
  Start = 4,
  End = 5,
  Horizontal = 6,
  Vertical = 7,
  All = 8,
};

// How a measure callback must treat the size it is offered: no limit (the size is undefined),
// exactly that size, or at most that size.
enum class EQXFlexMeasureMode : uint8_t { Undefined = 0, Exactly = 1, AtMost = 2 };

enum class EQXFlexUnit : uint8_t { Undefined = 0, Point = 1, Percent = 2, Auto = 3 };

// A style length as it was set. An undefined value has unit Undefined and value QxFlexUndefined.
struct CQXFlexValue {
  float value = QxFlexUndefined;
  EQXFlexUnit unit = EQXFlexUnit::Undefined;

  friend bool operator==(const CQXFlexValue&, const CQXFlexValue&) = default;
};

struct CQXFlexSize {
  float width = 0;
  float height = 0;
};

enum class EQXFlexLogLevel : uint8_t { Warning, Error };

// Where the engine reports misuse (a refused insertion, for example). The default writes one line
// to standard error; a null hook restores it. Set it before layout starts: it is read unlocked.
using QxFlexLogHook = void (*)(EQXFlexLogLevel level, const char* message);
void QxFlexSetLogHook(QxFlexLogHook hook);
