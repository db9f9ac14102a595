#pragma once
// The program's own application: the CQXApp that main makes, initialises and drives. It installs
// the developer tools, and its user initialisation starts the UI-automation server and makes the
// developer panel. With the JavaScript bundle kBundleName in the asset folder it runs that React
// application on its own screen (the React platform application); without it, it logs so and
// stages the built-in scene, and over it the composition kCompositionName of the asset folder.
// The React application takes the place of the built-in scene rather than drawing over it: the
// arrow keys then move the focus among its views alone. Its bridge gets the application's own
// modules after the default ones: "Cloud", "TrackpadModule", "OrientationLock", "Dimensions".
//
// The React application is set up and started once the window's first frame is finished: the
// window shows its clear colour at once, as it would until the application's first screen is
// committed, and loading the network layer, the JavaScript engine and the bundle follows.
//
// With a lookup URL the React start waits for the development-server lookup instead: a GET of that
// URL, whose answer (a list of records {"fields": {"Name", "IP", "Port"}}) names the address and
// port of the record kLookupRecordName. The log says what was found and the sizes (of the answer,
// the address and the port), never what the answer holds. The start then goes on, also after a
// failed lookup.
//
// With a catalogue URL the built-in scene's composition comes from the remote asset catalogue whose
// manifest is there instead of the asset folder: the catalogue downloads it with the sources and
// the timeline it names, the log names where each downloaded asset resolved, and the composition is
// staged once everything arrived. A failed download leaves the built-in scene alone.
//
// Threads: the main thread only, like CQXApp.

#include <cstdint>
#include <memory>
#include <string>

#include "bridge/PlatformApp.h"
#include "foundation/string/QxString.h"
#include "network/socket/QxAppiumTCPServer.h"

class BuiltInScene;
class CQXHTTPRequest;
class CQXHTTPResponse;
class CQXRemoteAssetCatalog;
class CQXUrl;

// Where the UI-automation server listens; port 0 leaves it off.
struct AutomationSettings {
  static constexpr int32_t kDefaultPort = 12345;
  int32_t port = kDefaultPort;
  std::string address = CQXAppiumTCPServer::kDefaultBindAddress;
};

class App : public qx::react::PlatformApp {
 public:
  // lookupUrl: where the development-server lookup asks; catalogUrl: the manifest of the remote
  // asset catalogue the composition comes from; each empty for none.
  App(const AutomationSettings& automation, std::string lookupUrl, std::string catalogUrl);
  ~App() override;

  // The application bundle, relative to the asset folder.
  static constexpr const char* kBundleName = "jsbundles/index.qorvex.bundle";
  // The record of the development-server lookup whose address and port the log names.
  static constexpr const char* kLookupRecordName = "tradeshow-Room1";

  bool UserInit() override;
  bool UserStart() override;
  // Swaps the frame's buffers, then starts the React application after the first frame.
  void FinishFrame() override;

 protected:
  // The program's own choice: a handset gives "Handset", every other device type (a tablet too)
  // "TV", and so does a missing device-type bridge.
  void SetUpFormFactor() override;

 private:
  static constexpr const char* kCompositionName = "builtin_composition.layout";
  // The asset name of the remote asset catalogue.
  static constexpr const char* kCatalogName = "CompositionCatalog";

  // Loads the composition (a name or a catalogue path) through the scene manager and stages it
  // over the built-in scene.
  void StageComposition(const CQXString& path);
  // Starts the HTTP service with the React application's settings, unless it runs already.
  static void StartHTTPService();
  // Puts the composition on the catalogue's download list and requests the manifest.
  void StartCatalog();
  void OnCatalogDownloaded(const CQXUrl& manifest);
  // The GET of the lookup URL; its outcome comes back to the main thread.
  void StartLookup();
  void OnLookupCompleted(const std::shared_ptr<CQXHTTPRequest>& request,
                         const std::shared_ptr<CQXHTTPResponse>& response, int32_t code);
  // Logs what the lookup's answer names.
  void OnAirtableFetchResponse(const std::shared_ptr<CQXHTTPResponse>& response);
  void OnAirtableFetchError(const CQXString& error);
  // The React start that the first frame or the lookup held back: the platform application's
  // initialisation, the application's modules, then its start.
  void FinishReactStart();

  AutomationSettings m_automation;
  std::string m_lookupUrl;
  std::string m_catalogUrl;
  std::shared_ptr<CQXRemoteAssetCatalog> m_catalog;
  // Set while the React start waits for the lookup's answer.
  bool m_lookupPending = false;
  // Set while the React start waits for the end of the first frame.
  bool m_reactStartDue = false;
  // The lookup's failure text, from its error signal until its completion.
  CQXString m_lookupError;
  std::shared_ptr<CQXHTTPRequest> m_lookupRequest;
  // Whether the bundle was found and the React application runs.
  bool m_runsReact = false;
  std::unique_ptr<BuiltInScene> m_builtInScene;
};

// A new App, owned by the caller.
CQXApp* CreateApp(const AutomationSettings& automation, const std::string& lookupUrl, const std::string& catalogUrl);
