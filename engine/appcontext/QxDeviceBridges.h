#pragma once
// The platform's answers about the device: who made it and what it runs, what kind of device it
// is, its locale and its time zone. The port's bridges (platform/device) read the running system:
// uname, the network interfaces, the environment's locale and /etc/timezone.
//
// Closed captions, the application store, the application's screen orientation, status bar and
// navigation bar, the audio volume, telephony and power management are known only through their
// interfaces: this port has no such bridges, and a platform layer (or a test) gives its own to the
// locator.
//
// Threads: the main thread only, like the locator that hands them out.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "signal/signal/QxSignal.h"
#include "signal/time/QxTime.h"

// The device's identity. The port's bridge (platform/device) answers from the running system;
// this base answers nothing: empty texts, no back button, an empty advertising identifier.
class CQXDeviceInformationBridge {
 public:
  virtual ~CQXDeviceInformationBridge() = default;
  virtual CQXString GetDeviceManufacturer() { return CQXString(); }
  virtual CQXString GetDeviceModelName() { return CQXString(); }
  virtual CQXString GetDeviceModelID() { return CQXString(); }
  virtual CQXString GetDeviceName() { return CQXString(); }
  // Stays the same for the device's life (the port's is its MAC address).
  virtual CQXString GetDeviceUniqueID() { return CQXString(); }
  virtual CQXString GetOSName() { return CQXString(); }
  virtual CQXString GetOSVersion() { return CQXString(); }
  virtual CQXString GetMACAddress() { return CQXString(); }
  virtual bool HasHardwareBackButton() { return false; }
  // Calls completion with the identifier, now or later, maybe on another thread.
  virtual void GetAdvertisingID(std::function<void(const CQXString&)> completion) {
    if (completion) completion(CQXString());
  }
};

// What kind of device this is, decided once from the application context's screen: the largest
// diagonal in inches that still counts as a handset, a tablet or a TV (6.8, 13.0 and 110.0 unless
// set otherwise, each inclusive). A screen at or above the TV threshold, or no screen yet, answers
// Unknown and is measured again on the next call.
class CQXDeviceTypeBridge {
 public:
  enum DeviceType : int32_t { Unknown = 0, Desktop = 1, Handset = 2, Tablet = 3, TV = 4 };
  CQXDeviceTypeBridge();
  virtual ~CQXDeviceTypeBridge();

  // decided, when given, becomes true only on the call that measured and cached the answer.
  virtual DeviceType GetDeviceType(bool* decided = nullptr);
  // For Handset, Tablet and TV; other types are ignored. An answer already cached stays.
  void SetDeviceTypeThreshold(DeviceType type, float inches);

 protected:
  // For a platform that knows its kind without a screen: the answer is cached from the start.
  explicit CQXDeviceTypeBridge(DeviceType known);

 private:
  DeviceType m_type = Unknown;
  // Indexed by device type.
  std::vector<float> m_thresholds;
};

class CQXLocaleBridge {
 public:
  virtual ~CQXLocaleBridge() = default;
  // The user's language and country. False, with both texts as they were, when the platform
  // cannot tell; the port's bridge may leave one of them as it was on success too.
  virtual bool GetLocale(CQXString& language, CQXString& country) = 0;
};

class CQXTimeZoneBridge {
 public:
  virtual ~CQXTimeZoneBridge() = default;
  // The zone's name ("Europe/Vienna"); empty when unknown.
  virtual CQXString GetTimeZone() = 0;
};

// The port's bridges, which the locator makes on first use; defined by the port (platform/device).
std::unique_ptr<CQXDeviceInformationBridge> QxCreateDeviceInformationBridge();
std::unique_ptr<CQXDeviceTypeBridge> QxCreateDeviceTypeBridge();
std::unique_ptr<CQXLocaleBridge> QxCreateLocaleBridge();
std::unique_ptr<CQXTimeZoneBridge> QxCreateTimeZoneBridge();

struct ClosedCaption;

// Whether the user wants closed captions. While monitoring, the bridge announces each change of
// the answer through ClosedCaptionsStatusChanged.
class CQXClosedCaptionsStatusBridge {
 public:
  virtual ~CQXClosedCaptionsStatusBridge() = default;
  virtual bool IsClosedCaptionsEnabled() = 0;
  virtual void StartMonitoring() = 0;
  virtual void StopMonitoring() = 0;

  // The new status.
  CQXSignal<bool> ClosedCaptionsStatusChanged;
};

// Monitoring for a platform that can only be asked: the platform answers IsClosedCaptionsEnabled, and this base
// asks it once per frame of the engine clock while monitoring. A change that is undone before the
// next frame goes unannounced. Destroy it while the clock it registered with exists (the
// application's teardown deletes the bridges before the framework).
class CQXClosedCaptionsStatusBridgeBase : public CQXClosedCaptionsStatusBridge, public CQXTime::UpdateListener {
 public:
  CQXClosedCaptionsStatusBridgeBase() = default;
  // Stops monitoring.
  ~CQXClosedCaptionsStatusBridgeBase() override;

  // Takes the status as it is now as the last one, then asks each frame of the framework's clock
  // (once, however often it is started).
  void StartMonitoring() override;
  void StopMonitoring() override;
  // Emits the status when it differs from the last one, which it then becomes.
  bool OnUpdate(uint64_t elapsedMicroseconds) override;

 private:
  bool m_lastStatus = false;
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

// Shows or hides the system's status bar over the application (a screen asks it when it shows).
class CQXApplicationStatusBarBridge {
 public:
  virtual ~CQXApplicationStatusBarBridge() = default;
  virtual void SetStatusBarHidden(bool hidden) = 0;
};

// Shows or hides the system's navigation bar over the application.
class CQXApplicationNavigationBarBridge {
 public:
  virtual ~CQXApplicationNavigationBarBridge() = default;
  virtual void SetNavigationBarHidden(bool hidden) = 0;
};

// Keeps the device awake (no screen saver, no sleep) while the application asks for it, as video
// playback does.
class CQXDevicePowerManagementBridge {
 public:
  virtual ~CQXDevicePowerManagementBridge() = default;
  virtual void SetKeepAwake(bool awake) = 0;
};

// The system's output volume.
class CQXAudioVolumeBridge {
 public:
  virtual ~CQXAudioVolumeBridge() = default;
  // From 0 (silent) to 1 (full).
  virtual float GetVolume() = 0;
};

// The state of the device's telephone line; each change is announced. The values of CallState are
// the platform layer's.
class CQXTelephonyInformationBridge {
 public:
  enum CallState : int32_t {};

  virtual ~CQXTelephonyInformationBridge() = default;
  virtual CallState GetCallState() = 0;

  CQXSignal<CallState> CallStateChanged;
};
