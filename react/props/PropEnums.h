#pragma once
// The string-valued enumerations of the components' and modules' props, grouped by the prop family
// they belong to (the layout ones are in JsEnum.h, next to the template). Enumerations that belong
// to one module or animation class are declared inside that class.

#include "props/JsEnum.h"
// The source record's cache policy, UriSourcePropType::Cache.
#include "props/UriSourcePropType.h"
// The request record's method and response type, NetworkingRequestProps::Method and ::ResponseType.
#include "props/NetworkingRequestProps.h"

namespace qx::react {

namespace ViewPropTypes {

class PointerEvents : public JsEnum<PointerEvents> {
 public:
  PointerEvents() : JsEnum("box-none, none, box-only, auto") {}
};
class HitSlop : public JsEnum<HitSlop> {
 public:
  HitSlop() : JsEnum("box-none, none, box-only, auto") {}
};

}  // namespace ViewPropTypes

namespace ViewStylePropTypes {

class BackfaceVisibility : public JsEnum<BackfaceVisibility> {
 public:
  BackfaceVisibility() : JsEnum("visible, hidden") {}
};
class BorderStyle : public JsEnum<BorderStyle> {
 public:
  BorderStyle() : JsEnum("solid, dotted, dashed") {}
};

}  // namespace ViewStylePropTypes

namespace ImageStylePropTypes {

class Overflow : public JsEnum<Overflow> {
 public:
  Overflow() : JsEnum("visible, hidden") {}
};
class BackfaceVisibility : public JsEnum<BackfaceVisibility> {
 public:
  BackfaceVisibility() : JsEnum("visible, hidden") {}
};
class ResizeMode : public JsEnum<ResizeMode> {
 public:
  ResizeMode() : JsEnum("cover, contain, stretch, repeat, center") {}
};

}  // namespace ImageStylePropTypes

namespace ScrollViewProps {

class SnapAlignment : public JsEnum<SnapAlignment> {
 public:
  SnapAlignment() : JsEnum("start, center, end") {}
};
class KeyboardDismissMode : public JsEnum<KeyboardDismissMode> {
 public:
  KeyboardDismissMode() : JsEnum("none, on-drag, interactive") {}
};
class KeyboardShouldPersistTaps : public JsEnum<KeyboardShouldPersistTaps> {
 public:
  KeyboardShouldPersistTaps() : JsEnum("always, never, handled") {}
};

}  // namespace ScrollViewProps

namespace TextStylePropTypes {

class TextAlign : public JsEnum<TextAlign> {
 public:
  TextAlign() : JsEnum("auto, left, right, center, justify") {}
};
class FontWeight : public JsEnum<FontWeight> {
 public:
  FontWeight() : JsEnum("normal, bold, 100, 200, 300, 400, 500, 600, 700, 800, 900") {}
};
class FontStyle : public JsEnum<FontStyle> {
 public:
  FontStyle() : JsEnum("normal, italic") {}
};
class TextDecorationLine : public JsEnum<TextDecorationLine> {
 public:
  TextDecorationLine() : JsEnum("none, underline, line-through, underline line-through") {}
};

}  // namespace TextStylePropTypes

namespace TextProps {

class EllipSizeMode : public JsEnum<EllipSizeMode> {
 public:
  EllipSizeMode() : JsEnum("head, middle, tail, clip") {}
};

}  // namespace TextProps

namespace TextInputProps {

class KeyboardType : public JsEnum<KeyboardType> {
 public:
  KeyboardType() : JsEnum("default, numeric, email-address, phone-pad, url, visible-password") {}
};
class ReturnKey : public JsEnum<ReturnKey> {
 public:
  ReturnKey() : JsEnum("default, done, go, next, search") {}
};

}  // namespace TextInputProps

namespace TimelineProps {

class Direction : public JsEnum<Direction> {
 public:
  Direction() : JsEnum("forward, reverse") {}
};

}  // namespace TimelineProps

namespace VideoProps {

// The video lists end with a comma, which adds no name.
class MediaState : public JsEnum<MediaState> {
 public:
  MediaState() : JsEnum("unloaded, preparing, ready,") {}
};
class PlaybackState : public JsEnum<PlaybackState> {
 public:
  PlaybackState() : JsEnum("playing, paused, buffering,") {}
};
class ErrorCode : public JsEnum<ErrorCode> {
 public:
  ErrorCode() : JsEnum("playbackError, unsupportedFormat, stateTransitionError,") {}
};

}  // namespace VideoProps

}  // namespace qx::react
