/*
 * Copies and casts events to their concrete input classes, and builds and transforms rays. Each
 * event class here pairs a range of type values with itself: its Cast and its Clone from a
 * CQXEvent go through two shared templates that check the range first and then the object's real
 * class, and answer null on a mismatch. Rays are built from two points, so moving one into another
 * space means transforming two points and building it anew.
 */
#include "signal/event/QxInputEvent.h"

#include <cmath>

namespace {

// Both ends are included, so the callers' ranges rest on the order of the enumerators: a type
// inserted between first and last joins the range.
bool InRange(CQXEvent::Type type, CQXEvent::Type first, CQXEvent::Type last) { return type >= first && type <= last; }

// The type range alone would let a plain event of that type pass as the kind and be read beyond
// its end, so the object's own class is checked too.
template <class Kind>
std::unique_ptr<Kind> CopyOfKind(const CQXEvent& event, CQXEvent::Type first, CQXEvent::Type last) {
  const Kind* kind = InRange(event.GetType(), first, last) ? dynamic_cast<const Kind*>(&event) : nullptr;
  // The copy is made as Kind itself, even if the event's class derives further from it; the caller
  // owns the copy.
  return kind != nullptr ? std::make_unique<Kind>(*kind) : nullptr;
}

// Takes null and returns null for it. The result points at the same event, so it is valid only as
// long as that event and passes no ownership.
template <class Kind>
Kind* CastToKind(CQXEvent* event, CQXEvent::Type first, CQXEvent::Type last) {
  return event != nullptr && InRange(event->GetType(), first, last) ? dynamic_cast<Kind*>(event) : nullptr;
}

// With from (1, 1, 1) and to (4, 1, 5) the difference is (3, 0, 4) and its length 5, so the
// direction becomes about (0.6, 0, 0.8) and its reciprocal about (1.67, infinity, 1.25). The two
// points must differ, or there is no direction to scale.
void Normalise(const float from[3], const float to[3], CQXRay& ray) {
  for (int axis = 0; axis < 3; ++axis) {
    ray.origin[axis] = from[axis];
    ray.direction[axis] = to[axis] - from[axis];
  }
  const float* d = ray.direction;
  const float length = std::sqrt(std::fma(d[0], d[0], std::fma(d[1], d[1], d[2] * d[2])));
  const float inverse = 1.0f / length;
  for (int axis = 0; axis < 3; ++axis) {
    ray.direction[axis] *= inverse;
    // Must follow the scaling, as it inverts the unit component. An axis the ray does not move
    // along has 0 here and gets an infinite reciprocal.
    ray.reciprocalDirection[axis] = 1.0f / ray.direction[axis];
  }
}

void TransformPoint(const float m[16], const float p[3], float out[3]) {
  for (int row = 0; row < 3; ++row) {
    // Column-major: the translation sits in m[12] to m[14]. The bottom row (m[3], m[7], m[11],
    // m[15]) is not read and there is no perspective divide, so the matrix has to be affine.
    out[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
  }
}

}  // namespace

// clang-format off: the names in rows, not one a line.
const char* const CQXKeyEvent::kKeyCodeNames[CQXKeyEvent::KeyCodesCount + 1] = {
    "Unidentified", "Attention", "Application", "Crsel", "Exsel", "F1", "F2", "F3", "F4", "F5", "F6", "F7",
    "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22",
    "F23", "F24", "LaunchApp1", "LaunchApp2", "LaunchMail", "List", "Props", "Soft1", "Soft2", "Soft3",
    "Soft4", "Accept", "Again", "Enter", "Find", "Help", "Info", "Menu", "Pause", "Play", "ScrollLock",
    "Execute", "Cancel", "Escape", "Zoom", "Separator", "Space", "Add", "Subtract", "Multiply", "Divide",
    "Equal", "Decimal", "BrightnessDown", "BrightnessUp", "Camera", "Eject", "Power", "PrintScreen",
    "BrowserFavorites", "BrowserHome", "BrowserRefresh", "BrowserSearch", "BrowserStop", "BrowserBack",
    "BrowserForward", "PageUp", "PageDown", "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowUpLeft",
    "ArrowUpRight", "ArrowDown", "ArrowDownLeft", "ArrowDownRight", "Home", "End", "Select", "Tab",
    "Backspace", "Clear", "Copy", "Cut", "Delete", "EraseEndOfField", "Insert", "Paste", "Undo", "DeadGrave",
    "DeadAcute", "DeadCircumflex", "DeadTilde", "DeadMacron", "DeadBreve", "DeadAboveDot", "DeadUmlaut",
    "DeadAboveRing", "DeadDoubleAcute", "DeadCaron", "DeadCedilla", "DeadOgonek", "DeadIota",
    "DeadVoicedSound", "DeadSemiVoicedSound", "Alphanumeric", "Alt", "AltGraph", "CapsLock", "Control",
    "Function", "Meta", "Process", "NumLock", "Shift", "SymbolLock", "OperatingSystem", "Compose",
    "AllCandidates", "NextCandidate", "PreviousCandidate", "CodeInput", "Convert", "NonConvert", "FinalMode",
    "FullWidth", "HalfWidth", "ModeChange", "RomanCharacters", "HangulMode", "HanjaMode", "JunjaMode",
    "Hiragana", "KanaMode", "KanjiMode", "Katakana", "AudioFaderFront", "AudioFaderRear", "AudioBalanceLeft",
    "AudioBalanceRight", "AudioBaseBoostDown", "AudioBaseBoostUp", "VolumeMute", "VolumeDown", "VolumeUp",
    "MediaPause", "MediaPlay", "MediaTrackEnd", "MediaNextTrack", "MediaFastForward", "MediaRewind",
    "MediaPlayPause", "MediaPreviousTrack", "MediaTrackSkip", "MediaTrackStart", "MediaStepForward",
    "MediaStepBackward", "MediaStop", "MediaInstantReplay", "SelectMedia", "Blue", "Brown", "ChannelDown",
    "ChannelUp", "ClearFavorite0", "ClearFavorite1", "ClearFavorite2", "ClearFavorite3", "Dimmer",
    "DisplaySwap", "Green", "Grey", "Guide", "MediaList", "Link", "Live", "Lock", "NextDay",
    "NextFavoriteChannel", "OnDemand", "PictureInPictureDown", "PictureInPictureMove",
    "PictureInPictureToggle", "PictureInPictureUp", "PlaySpeedDown", "PlaySpeedReset", "PreviousDay",
    "RandomToggle", "RecallFavorite0", "RecallFavorite1", "RecallFavorite2", "RecallFavorite3",
    "MediaRecord", "RecordSpeedNext", "Red", "RFBypass", "ScanChannelsToggle", "ScreenModeNext", "Settings",
    "SplitScreenToggle", "StoreFavorite0", "StoreFavorite1", "StoreFavorite2", "StoreFavorite3", "Subtitle",
    "AudioSurroundModeNext", "Teletext", "VideoModeNext", "DisplayWide", "Wink", "Yellow", "SystemHome",
    "SystemBack", "Gamepad0", "Gamepad1", "Gamepad2", "Gamepad3", "GamepadLeftBumper", "GamepadRightBumper",
    "GamepadLeftTrigger", "GamepadRightTrigger", "GamepadLeftStick", "GamepadRightStick", "GamepadSelect",
    "GamepadStart", "DVR", "TV", "Captions", "Search", "VoiceSearch", "TV3DMode", "MagicInput",
    "KeyCodesCount",
};
// clang-format on

CQXRay::CQXRay(const float from[3], const float to[3]) { Normalise(from, to, *this); }

std::unique_ptr<CQXEvent> CQXActionEvent::Clone() const { return std::make_unique<CQXActionEvent>(*this); }

std::unique_ptr<CQXActionEvent> CQXActionEvent::Clone(const CQXEvent& event) {
  return CopyOfKind<CQXActionEvent>(event, ActionMove, ActionSuppressedMove);
}

CQXActionEvent* CQXActionEvent::Cast(CQXEvent* event) {
  return CastToKind<CQXActionEvent>(event, ActionMove, ActionSuppressedMove);
}

CQXRay CQXActionEvent::Transform(const CQXRay& ray, const float m[16]) {
  // A direction cannot go through TransformPoint, which would add the translation to it, so a
  // second point one direction further on is transformed too. With a scale of 2 and a shift of 5
  // along x, origin (1, 0, 0) and direction (0, 1, 0) give the points (7, 0, 0) and (7, 2, 0).
  const float ahead[3] = {ray.origin[0] + ray.direction[0], ray.origin[1] + ray.direction[1],
                          ray.origin[2] + ray.direction[2]};
  float from[3];
  float to[3];
  TransformPoint(m, ray.origin, from);
  TransformPoint(m, ahead, to);
  // The constructor normalises again, so the scale is lost: (0, 2, 0) becomes (0, 1, 0), and
  // distances along the new ray are in the new space's units.
  return CQXRay(from, to);
}

std::unique_ptr<CQXEvent> CQXKeyEvent::Clone() const { return std::make_unique<CQXKeyEvent>(*this); }

std::unique_ptr<CQXKeyEvent> CQXKeyEvent::Clone(const CQXEvent& event) {
  return CopyOfKind<CQXKeyEvent>(event, KeyDown, KeyInput);
}

CQXKeyEvent* CQXKeyEvent::Cast(CQXEvent* event) { return CastToKind<CQXKeyEvent>(event, KeyDown, KeyInput); }

std::unique_ptr<CQXEvent> CQXFocusEvent::Clone() const { return std::make_unique<CQXFocusEvent>(*this); }

std::unique_ptr<CQXFocusEvent> CQXFocusEvent::Clone(const CQXEvent& event) {
  return CopyOfKind<CQXFocusEvent>(event, FocusIn, FocusOut);
}

CQXFocusEvent* CQXFocusEvent::Cast(CQXEvent* event) { return CastToKind<CQXFocusEvent>(event, FocusIn, FocusOut); }

std::unique_ptr<CQXEvent> CQXTrackpadEvent::Clone() const { return std::make_unique<CQXTrackpadEvent>(*this); }

std::unique_ptr<CQXTrackpadEvent> CQXTrackpadEvent::Clone(const CQXEvent& event) {
  return CopyOfKind<CQXTrackpadEvent>(event, TrackpadDown, TrackpadUp);
}

CQXTrackpadEvent* CQXTrackpadEvent::Cast(CQXEvent* event) {
  return CastToKind<CQXTrackpadEvent>(event, TrackpadDown, TrackpadUp);
}

bool CQXActionEvent::IsPointerInputType(Type type) {
  // Narrower than the range Cast accepts: ActionSuppressedMove, though a CQXActionEvent type,
  // lands in the default and answers false.
  switch (type) {
    case ActionMove:
    case ActionDown:
    case ActionUp:
    case ActionWheel:
    case ActionWheelHorizontal:
    case ActionWheelVertical:
      return true;
    default:
      return false;
  }
}
