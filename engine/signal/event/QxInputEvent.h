#pragma once
// The input kinds of engine events: pointer and pick input, keys, focus changes and trackpad
// gestures, with the pick ray.
//
// Threads: as CQXEvent.

#include <cstdint>
#include <memory>

#include "signal/event/QxEvent.h"

class CQXSceneNodeProxy;

// A ray in world space with its direction normalised and the direction's reciprocal (an infinity
// for a zero component), ready for slab tests.
struct CQXRay {
  CQXRay() = default;
  // From one point towards another.
  CQXRay(const float from[3], const float to[3]);

  float origin[3] = {0.0f, 0.0f, 0.0f};
  float direction[3] = {0.0f, 0.0f, 0.0f};
  float reciprocalDirection[3] = {0.0f, 0.0f, 0.0f};
};

// Pointer and pick input (types ActionMove to ActionSuppressedMove).
class CQXActionEvent : public CQXEvent {
 public:
  explicit CQXActionEvent(Type type) : CQXEvent(type) {}
  std::unique_ptr<CQXEvent> Clone() const override;
  // A copy of an event whose type is an action type and which is an action event; else empty.
  static std::unique_ptr<CQXActionEvent> Clone(const CQXEvent& event);
  // The event itself under the same test; else null.
  static CQXActionEvent* Cast(CQXEvent* event);
  // The ray brought through m (4x4, column by column; points with w = 1), normalised again.
  static CQXRay Transform(const CQXRay& ray, const float m[16]);
  // The types pointer input arrives as: moves, presses, releases and the three wheels. The
  // application posts only these, and the scene routes only these to a picked node.
  static bool IsPointerInputType(Type type);

  int32_t x = 0;
  int32_t y = 0;
  // The surface height minus y.
  int32_t yFromBottom = 0;
  // The scrolling views scroll by 50 times this for the wheel types.
  int32_t wheelDelta = 0;
  // Passed through from the application's action input; the engine does not read them.
  uint8_t attributes[2] = {0, 0};
  uint8_t pointerId = 0;
  // A pointer that hovers without pressing (a mouse); a touch pointer only hovers while it presses.
  bool hoverCapable = false;
  CQXRay pickRay;
  // Where the ray meets the node processing the event, in that node's space.
  float localHitPoint[3] = {0.0f, 0.0f, 0.0f};
};

// Key input (types KeyDown, KeyUp, KeyInput).
class CQXKeyEvent : public CQXEvent {
 public:
  // The key values, also the key names exchanged with JavaScript.
  enum KeyCode : uint8_t {
    Unidentified = 0,
    Attention = 1,
    Application = 2,
    Crsel = 3,
    Exsel = 4,
    F1 = 5,
    F2 = 6,
    F3 = 7,
    F4 = 8,
    F5 = 9,
    F6 = 10,
    F7 = 11,
    F8 = 12,
    F9 = 13,
    F10 = 14,
    F11 = 15,
    F12 = 16,
    F13 = 17,
    F14 = 18,
    F15 = 19,
    F16 = 20,
    F17 = 21,
    F18 = 22,
    F19 = 23,
    F20 = 24,
    F21 = 25,
    F22 = 26,
    F23 = 27,
    F24 = 28,
    LaunchApp1 = 29,
    LaunchApp2 = 30,
    LaunchMail = 31,
    List = 32,
    Props = 33,
    Soft1 = 34,
    Soft2 = 35,
    Soft3 = 36,
    Soft4 = 37,
    Accept = 38,
    Again = 39,
    Enter = 40,
    Find = 41,
    Help = 42,
    Info = 43,
    Menu = 44,
    Pause = 45,
    Play = 46,
    ScrollLock = 47,
    Execute = 48,
    Cancel = 49,
    Escape = 50,
    Zoom = 51,
    Separator = 52,
    Space = 53,
    Add = 54,
    Subtract = 55,
    Multiply = 56,
    Divide = 57,
    Equal = 58,
    Decimal = 59,
    BrightnessDown = 60,
    BrightnessUp = 61,
    Camera = 62,
    Eject = 63,
    Power = 64,
    PrintScreen = 65,
    BrowserFavorites = 66,
    BrowserHome = 67,
    BrowserRefresh = 68,
    BrowserSearch = 69,
    BrowserStop = 70,
    BrowserBack = 71,
    BrowserForward = 72,
    PageUp = 73,
    PageDown = 74,
    ArrowLeft = 75,
    ArrowRight = 76,
    ArrowUp = 77,
    ArrowUpLeft = 78,
    ArrowUpRight = 79,
    ArrowDown = 80,
    ArrowDownLeft = 81,
    ArrowDownRight = 82,
    Home = 83,
    End = 84,
    Select = 85,
    Tab = 86,
    Backspace = 87,
    Clear = 88,
    Copy = 89,
    Cut = 90,
    Delete = 91,
    EraseEndOfField = 92,
    Insert = 93,
    Paste = 94,
    Undo = 95,
    DeadGrave = 96,
    DeadAcute = 97,
    DeadCircumflex = 98,
    DeadTilde = 99,
    DeadMacron = 100,
    DeadBreve = 101,
    DeadAboveDot = 102,
    DeadUmlaut = 103,
    DeadAboveRing = 104,
    DeadDoubleAcute = 105,
    DeadCaron = 106,
    DeadCedilla = 107,
    DeadOgonek = 108,
    DeadIota = 109,
    DeadVoicedSound = 110,
    DeadSemiVoicedSound = 111,
    Alphanumeric = 112,
    Alt = 113,
    AltGraph = 114,
    CapsLock = 115,
    Control = 116,
    Function = 117,
    Meta = 118,
    Process = 119,
    NumLock = 120,
    Shift = 121,
    SymbolLock = 122,
    OperatingSystem = 123,
    Compose = 124,
    AllCandidates = 125,
    NextCandidate = 126,
    PreviousCandidate = 127,
    CodeInput = 128,
    Convert = 129,
    NonConvert = 130,
    FinalMode = 131,
    FullWidth = 132,
    HalfWidth = 133,
    ModeChange = 134,
    RomanCharacters = 135,
    HangulMode = 136,
    HanjaMode = 137,
    JunjaMode = 138,
    Hiragana = 139,
    KanaMode = 140,
    KanjiMode = 141,
    Katakana = 142,
    AudioFaderFront = 143,
    AudioFaderRear = 144,
    AudioBalanceLeft = 145,
    AudioBalanceRight = 146,
    AudioBaseBoostDown = 147,
    AudioBaseBoostUp = 148,
    VolumeMute = 149,
    VolumeDown = 150,
    VolumeUp = 151,
    MediaPause = 152,
    MediaPlay = 153,
    MediaTrackEnd = 154,
    MediaNextTrack = 155,
    MediaFastForward = 156,
    MediaRewind = 157,
    MediaPlayPause = 158,
    MediaPreviousTrack = 159,
    MediaTrackSkip = 160,
    MediaTrackStart = 161,
    MediaStepForward = 162,
    MediaStepBackward = 163,
    MediaStop = 164,
    MediaInstantReplay = 165,
    SelectMedia = 166,
    Blue = 167,
    Brown = 168,
    ChannelDown = 169,
    ChannelUp = 170,
    ClearFavorite0 = 171,
    ClearFavorite1 = 172,
    ClearFavorite2 = 173,
    ClearFavorite3 = 174,
    Dimmer = 175,
    DisplaySwap = 176,
    Green = 177,
    Grey = 178,
    Guide = 179,
    MediaList = 180,
    Link = 181,
    Live = 182,
    Lock = 183,
    NextDay = 184,
    NextFavoriteChannel = 185,
    OnDemand = 186,
    PictureInPictureDown = 187,
    PictureInPictureMove = 188,
    PictureInPictureToggle = 189,
    PictureInPictureUp = 190,
    PlaySpeedDown = 191,
    PlaySpeedReset = 192,
    PreviousDay = 193,
    RandomToggle = 194,
    RecallFavorite0 = 195,
    RecallFavorite1 = 196,
    RecallFavorite2 = 197,
    RecallFavorite3 = 198,
    MediaRecord = 199,
    RecordSpeedNext = 200,
    Red = 201,
    RFBypass = 202,
    ScanChannelsToggle = 203,
    ScreenModeNext = 204,
    Settings = 205,
    SplitScreenToggle = 206,
    StoreFavorite0 = 207,
    StoreFavorite1 = 208,
    StoreFavorite2 = 209,
    StoreFavorite3 = 210,
    Subtitle = 211,
    AudioSurroundModeNext = 212,
    Teletext = 213,
    VideoModeNext = 214,
    DisplayWide = 215,
    Wink = 216,
    Yellow = 217,
    SystemHome = 218,
    SystemBack = 219,
    Gamepad0 = 220,
    Gamepad1 = 221,
    Gamepad2 = 222,
    Gamepad3 = 223,
    GamepadLeftBumper = 224,
    GamepadRightBumper = 225,
    GamepadLeftTrigger = 226,
    GamepadRightTrigger = 227,
    GamepadLeftStick = 228,
    GamepadRightStick = 229,
    GamepadSelect = 230,
    GamepadStart = 231,
    DVR = 232,
    TV = 233,
    Captions = 234,
    Search = 235,
    VoiceSearch = 236,
    TV3DMode = 237,
    MagicInput = 238,
    KeyCodesCount = 239,
  };

  enum Location : uint8_t {
    Standard = 0,
    Left = 1,
    Right = 2,
    Numpad = 3,
    Mobile = 4,
    Joystick = 5,
  };

  // The name of each key value and of the count, indexed by value.
  static const char* const kKeyCodeNames[KeyCodesCount + 1];

  explicit CQXKeyEvent(Type type) : CQXEvent(type) {}
  std::unique_ptr<CQXEvent> Clone() const override;
  // A copy of an event whose type is a key type and which is a key event; else empty.
  static std::unique_ptr<CQXKeyEvent> Clone(const CQXEvent& event);
  // The event itself under the same test; else null.
  static CQXKeyEvent* Cast(CQXEvent* event);

  // The screen rectangle reported with the key (x, y, width, height).
  int32_t rectangle[4] = {0, 0, 0, 0};
  // The code point the key produces (KeyInput), 0 when none.
  uint32_t character = 0;
  KeyCode m_eKeyCode = Alphanumeric;
  Location location = Standard;
  // The input device the key came from; 0 when its source does not tell.
  uint8_t deviceId = 0;
  // The key is held down and this is an automatic repeat.
  bool repeat = false;
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool meta = false;
};

// A focus change (types FocusIn, FocusOut).
class CQXFocusEvent : public CQXEvent {
 public:
  explicit CQXFocusEvent(Type type) : CQXEvent(type) {}
  std::unique_ptr<CQXEvent> Clone() const override;
  // A copy of an event whose type is a focus type and which is a focus event; else empty.
  static std::unique_ptr<CQXFocusEvent> Clone(const CQXEvent& event);
  // The event itself under the same test; else null.
  static CQXFocusEvent* Cast(CQXEvent* event);

  // The node that gains (FocusIn) or loses (FocusOut) the focus.
  std::shared_ptr<CQXSceneNodeProxy> subject;
  // The other node of the change; empty when there is none.
  std::shared_ptr<CQXSceneNodeProxy> related;
};

// Trackpad gestures (types TrackpadDown, TrackpadMove, TrackpadUp).
class CQXTrackpadEvent : public CQXEvent {
 public:
  explicit CQXTrackpadEvent(Type type) : CQXEvent(type) {}
  std::unique_ptr<CQXEvent> Clone() const override;
  // A copy of an event whose type is a trackpad type and which is a trackpad event; else empty.
  static std::unique_ptr<CQXTrackpadEvent> Clone(const CQXEvent& event);
  // The event itself under the same test; else null.
  static CQXTrackpadEvent* Cast(CQXEvent* event);

  float positionX = 0.0f;
  float positionY = 0.0f;
  float velocityX = 0.0f;
  float velocityY = 0.0f;
};
