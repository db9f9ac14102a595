#pragma once
// The platform's answers about the device: who made it and what it runs, what kind of device it
// is, its locale and its time zone. On this port they read the running system (uname, the network
// interfaces, the environment and /etc/localtime); other ports override the operations.
//
// Closed captions, the application store and the application's screen orientation are known only
// through their interfaces: this port has no such bridges, and a platform layer (or a test) gives
// its own to the locator.
//
// Threads: the main thread only, like the locator that hands them out.

#include <cstdint>
#include <functional>

#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"

class CQXDeviceInformationBridge {
 public:
  virtual ~CQXDeviceInformationBridge() = default;
  virtual CQXString GetDeviceManufacturer();
  virtual CQXString GetDeviceModelName();
  // uname's machine field.
  virtual CQXString GetDeviceModelID();
  // The model name.
  virtual CQXString GetDeviceName();
  // The MAC address, kept after the first read that finds one.
  virtual CQXString GetDeviceUID();
  // uname's system name and version fields.
  virtual CQXString GetOSName();
  virtual CQXString GetOSVersion();
  // Of the first interface that is not the loopback, "aa:bb:cc:dd:ee:ff"; empty when none has one.
  virtual CQXString GetMACAddress();
  virtual bool HasHardwareBackButton() { return true; }
  // Calls completion with the identifier, now or later, maybe on another thread. This port has
  // none to give: at once, with the empty text.
  virtual void GetAdvertisingId(std::function<void(const CQXString&)> completion);

 private:
  CQXString m_uid;
};

class CQXDeviceTypeBridge {
 public:
  enum DeviceType : int32_t { Unknown = 0, Desktop = 1, Handset = 2, Tablet = 3, TV = 4 };
  virtual ~CQXDeviceTypeBridge() = default;
  // A set-top box drives a television.
  virtual int32_t GetDeviceType() { return TV; }
};

class CQXLocaleBridge {
 public:
  virtual ~CQXLocaleBridge() = default;
  // From LC_ALL, LC_MESSAGES or LANG, the first that is set ("de_AT.UTF-8" gives "de" and "AT",
  // "de" gives "de" and an empty country). False, with both texts empty, when none is set or it
  // names the "C" or "POSIX" locale, which has no language.
  virtual bool GetLocale(CQXString& language, CQXString& country);
};

class CQXTimeZoneBridge {
 public:
  virtual ~CQXTimeZoneBridge() = default;
  // TZ when set, else the zone /etc/localtime links to ("Europe/Vienna"), else "UTC".
  virtual CQXString GetTimeZoneName();
};

struct ClosedCaption;

class CQXClosedCaptionsStatusBridge {
 public:
  virtual ~CQXClosedCaptionsStatusBridge() = default;
  virtual bool IsEnabled() = 0;
};

class CQXClosedCaptionsStylingBridge {
 public:
  enum Mode : int32_t { StyleFromContent = 0, StyleFromUser = 1, UnknownMode = 2 };
  enum FontType : int32_t {
    DefaultFont = 0,
    MonospaceSansSerif = 1,
    ProportionalSansSerif = 2,
    MonospaceWithSerif = 3,
    ProportionalWithSerif = 4,
    Casual = 5,
    Cursive = 6,
    SmallCapitals = 7,
    CustomFont = 8,
  };
  enum EdgeStyle : int32_t {
    DefaultEdges = 0,
    NoEdge = 1,
    RaisedEdges = 2,
    DepressedEdges = 3,
    UniformEdges = 4,
    DropShadowedEdges = 5,
  };
  // How the user wants captions drawn. The integers may hold values outside their enums.
  struct Style {
    int32_t mode = UnknownMode;
    int32_t fontType = DefaultFont;
    CQXString customFontFamily;
    // Of the video's height.
    float fontSizeFractionOfVideoHeight = 0.0f;
    CQXColor characterColor;
    int32_t edgeStyle = DefaultEdges;
    CQXColor edgeColor;
    CQXColor characterBackgroundColor;
    CQXColor windowColor;
    bool usesDefaultFontSize = true;
    bool usesDefaultCharacterColor = true;
    bool usesDefaultEdgeColor = true;
    bool usesDefaultCharacterBackgroundColor = true;
    bool usesDefaultWindowColor = true;
  };

  virtual ~CQXClosedCaptionsStylingBridge() = default;
  virtual Style GetStyle() = 0;

  // The style caption producers apply to caption records (ApplyCaptionStyle), with the defaults
  // new caption records take their look from. Its functions are defined with the captions
  // (player/QxClosedCaptions.cpp).
  struct CaptionStyle {
    int32_t mode = StyleFromUser;
    int32_t fontType = MonospaceSansSerif;
    CQXString customFontFamily;
    float fontSizeFractionOfVideoHeight = 0.05f;
    CQXColor characterColor{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t edgeStyle = NoEdge;
    CQXColor edgeColor{1.0f, 1.0f, 1.0f, 1.0f};
    CQXColor characterBackgroundColor{0.0f, 0.0f, 0.0f, 0.0f};
    CQXColor windowColor{0.0f, 0.0f, 0.0f, 0.75f};
    bool usesDefaultFontSize = false;
    bool usesDefaultCharacterColor = false;
    bool usesDefaultEdgeColor = false;
    bool usesDefaultCharacterBackgroundColor = false;
    bool usesDefaultWindowColor = false;

    // The family of the font type; the custom family for types past SmallCapitals.
    const CQXString& GetFontFamily() const;
    // The text engine's regular face of that family, or -1.
    int32_t GetFont() const;
  };
  static const CaptionStyle& GetDefaultCaptionStyle();
  // With mode StyleFromUser only: the style's font, size (a fraction of videoHeight), colours and
  // window colour replace the caption's, each unless the style says the default is in use. Edges
  // are not applied.
  static void ApplyCaptionStyle(ClosedCaption& caption, const CaptionStyle& style, float videoHeight);
};

class CQXStoreInformationBridge {
 public:
  virtual ~CQXStoreInformationBridge() = default;
  // The country of the store the application came from.
  virtual CQXString GetStoreCountry() = 0;
};

// Turns the application's screen. The modes and what each asks of the display are the platform's;
// callers hand them on unchecked.
class CQXApplicationOrientationBridge {
 public:
  virtual ~CQXApplicationOrientationBridge() = default;
  virtual void SetRotationMode(uint32_t mode) = 0;
};
