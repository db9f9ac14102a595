// DRM configurations made for video sources and the relays that carry their licence exchange
// through JavaScript: the factory's schemes, custom function and FATAL texts as one table; the
// registry's entries across a source switch and two components; the FairPlay and Widevine relays
// with the test raising the player's signals and recording what reaches the player; and the
// key-request URL check of the self-run exchange against Python's re on the same pattern.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../shadow/ComponentsTestSupport.h"
#include "QxPeerProcess.h"
#include "QxTestFixtures.h"
#include "drm/DrmConfigurationFactory.h"
#include "drm/FairPlayDrmHandlerModule.h"
#include "drm/ReactIStreamPlanetFairPlayDrmConfiguration.h"
#include "drm/WidevineCustomRequestDrmHandlerModule.h"
#include "network/http/QxHTTPService.h"
#include "network/socket/QxSSLRootCertificateProvider.h"
#include "player/QxDRMConfiguration.h"
#include "shadow/ShadowView.h"
#include "utility/NetworkDefaults.h"

namespace qxtest {
namespace {

using qx::dyn::parseJson;
using qx::dyn::Value;
using qx::react::FairPlayDrmHandlerModule;
using qx::react::ReactFairPlayDrmConfiguration;
using qx::react::ReactWidevineCustomRequestDrmConfiguration;
using qx::react::WidevineCustomRequestDrmHandlerModule;
namespace Factory = qx::react::DrmConfigurationFactory;
using DrmConfiguration = CQXAbstractVideoPlayer::DRMConfiguration;

// Video components (plain nodes stand in for them: the relays read only tag and bridge) on a bridge
// that may hold the two handler modules.
class DrmModulesScene : public ComponentsScene {
 protected:
  // Both handlers get the bridge before they are listed on it. The bridge is given a pointer to
  // the vector `modules`, not a copy, so a test that assigns to `modules` changes what
  // configurations find on the bridge without touching the bridge again.
  void SetUp() override {
    ComponentsScene::SetUp();
    fairPlay.Initialize(&bridge);
    widevine.Initialize(&bridge);
    modules = {&fairPlay, &widevine};
    bridge.nativeModules = &modules;
  }
  void TearDown() override {
    // The custom function belongs to the factory and not to this scene, so one left in place would
    // go on answering schemes such as "playready" in tests that run later.
    Factory::SetCustomDrmSchemeFunction({});
    ComponentsScene::TearDown();
  }

  qx::react::ReactComponent* MakeComponent() { return MakeView(); }
  // Makes a configuration through the factory and hands it back as the concrete type a test needs
  // for its signals. A null result or another type fails the test here with the scheme as message,
  // and the caller gets nullptr.
  template <class T>
  std::unique_ptr<T> MakeConfiguration(qx::react::ReactComponent* component, const std::string& scheme,
                                       const Value& drmInfo = Value::makeObject()) {
    std::unique_ptr<DrmConfiguration> made = Factory::Create(component, scheme, drmInfo);
    // The cast comes before the release: on a mismatch `made` still owns the object and frees it
    // on return. After a match, `typed` points at the same object, so the pointer that release()
    // returns can be dropped without a leak.
    auto* typed = dynamic_cast<T*>(made.get());
    EXPECT_NE(typed, nullptr) << scheme;
    if (typed == nullptr) return nullptr;
    static_cast<void>(made.release());
    return std::unique_ptr<T>(typed);
  }
  // The device events sent to JavaScript since the last call, as "<name> <payload JSON>".
  std::vector<std::string> TakeDeviceEvents() {
    std::vector<std::string> events;
    // Taking the calls empties the bridge's list, so calls that are not device events are dropped
    // here too and a later look will not find them.
    for (const std::string& call : bridge.TakeJsCalls()) {
      const std::string prefix = "RCTDeviceEventEmitter.emit ";
      // rfind with position 0 can match at the start of the text only, which makes this a "starts
      // with" test without searching the whole call.
      if (call.rfind(prefix, 0) != 0) continue;
      const Value arguments = parseJson(call.substr(prefix.size()));
      // The emitter's arguments are an array of event name and payload. The payload is written
      // back to JSON, so tests compare key order and number format as well as values.
      events.push_back(arguments[0].getString().data() + std::string(" ") + qx::dyn::toJson(arguments[1]));
    }
    return events;
  }

  // The handlers are members of the scene, so they outlive the configurations that test bodies
  // hold in local variables and that unregister when they end.
  FairPlayDrmHandlerModule fairPlay;
  WidevineCustomRequestDrmHandlerModule widevine;
  // Borrowed pointers: the vector owns no module. A test that lists a module of its own has to
  // take it out of here before destroying it.
  std::vector<qx::react::NativeModuleBase*> modules;
};

// ---- The factory ----

class DrmFactoryTest : public DrmModulesScene {};

// What a configuration says of itself: its type, and the URL and headers of the licence schemes.
std::string DrmFactoryDescribe(const DrmConfiguration* configuration) {
  // The casts probe what the object offers instead of switching on its type number. A
  // configuration that is no licence-acquisition one yields its type alone, while a PlayReady one
  // gets URL, headers and custom data, as in "type 2 url '...' custom ''".
  if (configuration == nullptr) return "none";
  std::string text = "type " + std::to_string(static_cast<int>(configuration->GetType()));
  if (const auto* license = dynamic_cast<const CQXLicenseAcquisitionDRMConfiguration*>(configuration)) {
    text += " url '" + license->GetLicenseAcquisitionUrl().ToString().GetStdString() + "'";
    // The order is that of the header container. The table below relies on it: headers X-A=1,
    // X-A=2, B=3 come out as "B=3 X-A=2", sorted by name with the later duplicate winning.
    for (const auto& [name, value] : license->GetHeaders()) {
      text += " " + name.GetStdString() + "=" + value.GetStdString();
    }
  }
  if (const auto* playReady = dynamic_cast<const CQXPlayReadyDRMConfiguration*>(configuration)) {
    text += " custom '" + playReady->GetCustomData().GetStdString() + "'";
  }
  return text;
}

// Runs each row through Factory::Create with no custom function installed, then installs one and
// repeats a few schemes. The last two rows show that scheme names match exactly: other capitals or
// a trailing blank make a name unknown.
TEST_F(DrmFactoryTest, SchemesCustomFunctionAndFailuresAsOneTable) {
  qx::react::ReactComponent* component = MakeComponent();
  // Starts with the closing quote because each use puts "DRM scheme '" and the scheme name in
  // front of it.
  const std::string unknown =
      "' does not match any of the expected options, and there is no custom DRM scheme function to handle scheme " "creation.";
  // One row is one call. `drmInfo` is JSON text that is parsed for the call, so "null" gives a
  // null value and "\"u\"" a string. Scheme "none" yields no configuration and no failure text
  // either, unlike an unknown scheme.
  const struct {
    const char* scheme;
    const char* drmInfo;
    bool withComponent;
    std::string made;     // DrmFactoryDescribe of the result
    std::string failure;  // the FATAL text, or ""
  } cases[] = {
      {"fairplay", "null", true, "type 1", ""},
      {"fairplay", "null", false, "none", "FairPlay DRM requires a react component to initialize."},
      {"istreamplanet_fairplay", "null", false, "type 1", ""},
      {"playready", R"("https://lic.example/pr?x=1")", false, "type 2 url 'https://lic.example/pr?x=1' custom ''", ""},
      {"playready", R"({"licenseAcquisitionUrl": "https://lic.example"})", false, "none",
       "Could not extract required information for PlayReady playback from 'drmInfo' property."},
      {"widevine_modular", "{}", false, "type 3 url ''", ""},
      {"widevine_modular",
       R"({"licenseAcquisitionUrl": "https://lic.example/wv", "headers": [["X-A", "1"], ["X-A", "2"], ["B", "3"]]})",
       false, "type 3 url 'https://lic.example/wv' B=3 X-A=2", ""},
      {"widevine_modular", R"({"licenseAcquisitionUrl": 5, "headers": {"Auth": "t"}})", false, "type 3 url '' Auth=t",
       ""},
      {"widevine_modular", R"({"headers": [["only-one"]]})", false, "type 3 url ''", ""},
      {"widevine_modular", "null", false, "none",
       "Could not extract required information for Widevine Modular playback from 'drmInfo' property."},
      {"widevine_modular_custom_request", R"({"licenseAcquisitionUrl": "https://lic.example/c"})", true,
       "type 4 url 'https://lic.example/c'", ""},
      {"widevine_modular_custom_request", "{}", false, "none",
       "Widevien Modular DRM with custom request handling requires a react component to initialize."},
      // The data is checked before the component.
      {"widevine_modular_custom_request", "[]", false, "none",
       "Could not extract required information for Widevine Modular playback from 'drmInfo' property."},
      {"none", R"({"anything": 1})", false, "none", ""},
      {"PlayReady", "\"u\"", false, "none", "DRM scheme 'PlayReady" + unknown},
      {"playready ", "\"u\"", false, "none", "DRM scheme 'playready " + unknown},
  };
  LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scheme) + " " + c.drmInfo);
    // Cleared for each row, since several rows share the same failure text and a line left by an
    // earlier row would satisfy the check.
    log.Clear();
    // Starts with text no row expects, so rows with an empty failure prove that Create overwrites
    // the string on success too and does not leave it alone.
    std::string failure = "stale";
    std::unique_ptr<DrmConfiguration> made =
        Factory::Create(c.withComponent ? component : nullptr, c.scheme, parseJson(c.drmInfo), &failure);
    EXPECT_EQ(DrmFactoryDescribe(made.get()), c.made);
    EXPECT_EQ(failure, c.failure);
    // A failure is reported twice, through the out parameter and in the log, and both must carry
    // the same text.
    if (!c.failure.empty()) EXPECT_TRUE(log.Contains(c.failure));
  }

  // A custom function is asked first: a configuration it returns wins, null leaves the built-in path.
  Factory::SetCustomDrmSchemeFunction(
      [](qx::react::ReactComponent*, const std::string& scheme, const Value&) -> std::unique_ptr<DrmConfiguration> {
        // "playready" is a built-in scheme and "clearkey" is not, so the two show the function
        // overriding a scheme and adding one. The type it returns differs from the built-in
        // PlayReady type, which makes the override visible.
        if (scheme == "playready" || scheme == "clearkey")
          return std::make_unique<CQXWidevineModularDRMConfiguration>();
        return nullptr;
      });
  // The table above refuses or builds type 2 for this scheme; type 3 here can come from the custom
  // function alone.
  EXPECT_EQ(DrmFactoryDescribe(Factory::Create(nullptr, "playready", Value("u")).get()), "type 3 url ''");
  EXPECT_EQ(DrmFactoryDescribe(Factory::Create(nullptr, "clearkey", Value()).get()), "type 3 url ''");
  EXPECT_EQ(DrmFactoryDescribe(Factory::Create(nullptr, "widevine_modular", Value::makeObject()).get()),
            "type 3 url ''");
  std::string failure;
  // The function is installed but returns null for this name, and no built-in scheme has it, so
  // the failure text is the same as with no function at all.
  EXPECT_EQ(Factory::Create(nullptr, "other", Value(), &failure), nullptr);
  EXPECT_EQ(failure, "DRM scheme 'other" + unknown);
}

// ---- The registry ----

class DrmRegistryTest : public DrmModulesScene {};

// Follows the module's map from component tag to configuration through creation, replacement and
// release. Two components are used so that a change for one tag can be seen to leave the other
// alone.
TEST_F(DrmRegistryTest, EntriesFollowTheLiveConfigurationOfEachComponent) {
  qx::react::ReactComponent* first = MakeComponent();
  qx::react::ReactComponent* second = MakeComponent();
  auto a = MakeConfiguration<ReactFairPlayDrmConfiguration>(first, "fairplay");
  auto b = MakeConfiguration<ReactFairPlayDrmConfiguration>(second, "fairplay");
  EXPECT_EQ(fairPlay.Find(first->GetTag()), a.get());
  EXPECT_EQ(fairPlay.Find(second->GetTag()), b.get());

  // A source switch: the new configuration registers before the player releases the old one.
  auto switched = MakeConfiguration<ReactFairPlayDrmConfiguration>(first, "fairplay");
  // The old configuration ends after its successor took over the tag. Its end may remove the entry
  // only while the entry is still its own; removal by tag alone would delete the new one and lose
  // later answers.
  a.reset();
  EXPECT_EQ(fairPlay.Find(first->GetTag()), switched.get()) << "answers survive a source switch";
  b.reset();
  EXPECT_EQ(fairPlay.Find(second->GetTag()), nullptr);
  // What remains is the entry of `switched`: `a` was replaced under the same tag, and `b` was
  // removed with its configuration.
  EXPECT_EQ(fairPlay.GetRegisteredCount(), 1u);

  // Without a component nothing registers; a bridge without the module registers nowhere.
  auto orphan = std::make_unique<ReactFairPlayDrmConfiguration>(nullptr);
  EXPECT_EQ(fairPlay.GetRegisteredCount(), 1u);
  // The bridge now lists the other handler alone. The FairPlay handler still exists, so a missing
  // entry shows that registration goes through the bridge's list.
  modules = {&widevine};
  auto unregistered = MakeConfiguration<ReactFairPlayDrmConfiguration>(second, "fairplay");
  EXPECT_EQ(fairPlay.Find(second->GetTag()), nullptr);
  // Both handlers are listed again before the local configurations are destroyed at the end of the
  // test, `switched` being registered still.
  modules = {&fairPlay, &widevine};
}

// Checks the two orders of destruction that differ from the usual one: a module that ends before
// its configuration, and a component that ends before its configuration.
TEST_F(DrmRegistryTest, AConfigurationOutlivingItsComponentOrModuleTouchesNeither) {
  qx::react::ReactComponent* component = MakeComponent();
  auto configuration =
      MakeConfiguration<ReactWidevineCustomRequestDrmConfiguration>(component, "widevine_modular_custom_request");
  {
    // A second handler of the same kind stands on the bridge for this block. Its count is 1
    // although two configurations exist, since the outer one registered with the scene's handler
    // before the list changed.
    auto module = std::make_unique<WidevineCustomRequestDrmHandlerModule>();
    module->Initialize(&bridge);
    modules = {module.get()};
    auto second = MakeConfiguration<ReactWidevineCustomRequestDrmConfiguration>(MakeComponent(),
                                                                                "widevine_modular_custom_request");
    EXPECT_EQ(module->GetRegisteredCount(), 1u);
    // The list is emptied first because it holds a raw pointer to the module that is about to be
    // destroyed.
    modules = {};
    // The module goes first: the configuration's end must not reach it (a sanitizer build sees it).
    module.reset();
    second.reset();
  }
  modules = {&fairPlay, &widevine};
  Destroy(component);
  // The component is gone: requests are dropped, and the end unregisters through the module.
  configuration->LicenseRequestReady.Emit(CQXString("https://lic"), std::vector<char>{1}, {});
  EXPECT_EQ(TakeDeviceEvents(), std::vector<std::string>{});
  // Destroying the component does not remove the entry. It stays until the configuration itself
  // ends, which the next two lines show by the count going from 1 to 0.
  EXPECT_EQ(widevine.GetRegisteredCount(), 1u);
  configuration.reset();
  EXPECT_EQ(widevine.GetRegisteredCount(), 0u);
}

// ---- The relays ----

class DrmRelayTest : public DrmModulesScene {};

// Follows both directions of the FairPlay relay: signals raised on a configuration become device
// events with its tag, and method calls with a tag become signals on the configuration registered
// for it.
TEST_F(DrmRelayTest, FairPlayAnnouncementsAndAnswersPassUnchanged) {
  qx::react::ReactComponent* component = MakeComponent();
  qx::react::ReactComponent* other = MakeComponent();
  auto configuration = MakeConfiguration<ReactFairPlayDrmConfiguration>(component, "fairplay");
  auto otherConfiguration = MakeConfiguration<ReactFairPlayDrmConfiguration>(other, "fairplay");
  // Both configurations write to this one list, so an answer delivered to the wrong tag would show
  // up as "other failed" or as an extra entry.
  std::vector<std::string> received;
  configuration->SPCMessageRequested.Connect([&](const CQXString& certificate, const CQXString& contentId) {
    received.push_back("spc request " + certificate.GetStdString() + " / " + contentId.GetStdString());
  });
  configuration->CKCMessageProvided.Connect(
      [&](const CQXString& ckc) { received.push_back("ckc " + ckc.GetStdString()); });
  configuration->RequestFailed.Connect([&]() { received.push_back("failed"); });
  otherConfiguration->RequestFailed.Connect([&]() { received.push_back("other failed"); });
  const std::string tag = std::to_string(component->GetTag());

  // The URL as the player raised it, not decoded.
  configuration->DRMRequestUrlReady.Emit(CQXUrl(CQXString("skd://host.example/a%20b?q=1&r=%2F#frag")));
  // Holds each byte value from 0 to 255 once. It includes the zero byte, so the message is built
  // with an explicit length; a C string would end before its first byte.
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  configuration->SPCMessageReady.Emit(CQXString(bytes.data(), static_cast<uint32_t>(bytes.size())));
  // An empty message is announced too, with an empty text, and carries the tag of the component
  // that raised it.
  otherConfiguration->SPCMessageReady.Emit(CQXString(""));
  // The expected base64 comes from Python over the same 256 bytes, so the relay's encoder is not
  // checked against itself.
  const CommandResult python =
      qxtest::Run("/usr/bin/python3 -c 'import base64; print(base64.b64encode(bytes(range(256))).decode(), end=\"\")'");
  ASSERT_EQ(python.status, 0);
  EXPECT_EQ(TakeDeviceEvents(),
            (std::vector<std::string>{
                R"(DRM_REQUEST_URL_AVAILABLE {"tag":)" + tag +
                    R"(,"drmRequestUrl":"skd://host.example/a%20b?q=1&r=%2F#frag"})",
                R"(SPC_MESSAGE_AVAILABLE {"tag":)" + tag + R"(,"spcMessage":")" + python.output + R"("})",
                R"(SPC_MESSAGE_AVAILABLE {"tag":)" + std::to_string(other->GetTag()) + R"(,"spcMessage":""})"}));

  // Answers name the tag; text reaches the player byte for byte, twice when given twice.
  const Value tagValue = static_cast<double>(component->GetTag());
  // The calls go in a different order than a real exchange would use. The relay keeps no state
  // between them and passes each on as it comes, which is why the failure is expected first.
  fairPlay.CallMethod("notifyFailure", Value::makeArray(tagValue));
  fairPlay.CallMethod("requestSPCMessage", Value::makeArray(tagValue, "cert\xC3\xA9\x01", "content-id"));
  fairPlay.CallMethod("provideCKCMessage", Value::makeArray(tagValue, "ckc=="));
  fairPlay.CallMethod("provideCKCMessage", Value::makeArray(tagValue, "ckc=="));
  // An answer for a tag without an entry is dropped: it reaches neither configuration, as the four
  // expected entries show.
  fairPlay.CallMethod("notifyFailure", Value::makeArray(9999));  // no configuration
  EXPECT_EQ(received, (std::vector<std::string>{"failed", "spc request cert\xC3\xA9\x01 / content-id",
                                                "ckc ckc==", "ckc ckc=="}));

  // Without the module nothing is announced; a released configuration hears nothing.
  modules = {&widevine};
  // The configuration is still registered with the FairPlay handler, but the bridge no longer
  // lists that handler. The announcement looks it up there, so no event goes out.
  configuration->DRMRequestUrlReady.Emit(CQXUrl(CQXString("skd://x")));
  EXPECT_EQ(TakeDeviceEvents(), std::vector<std::string>{});
  modules = {&fairPlay, &widevine};
  configuration.reset();
  // The component and its tag live on; what has gone is the registered configuration. The count
  // stays at the four entries recorded before.
  fairPlay.CallMethod("notifyFailure", Value::makeArray(tagValue));
  EXPECT_EQ(received.size(), 4u);
}

// Covers the request on its way to JavaScript, the conversion of the answer's body to bytes, and
// the choice of configuration by tag. Two components take part so that crossed answers would be
// noticed.
TEST_F(DrmRelayTest, WidevineRequestsGoOutAsBytesAndAnswersComeBackToTheirTagOnly) {
  qx::react::ReactComponent* component = MakeComponent();
  qx::react::ReactComponent* other = MakeComponent();
  auto configuration =
      MakeConfiguration<ReactWidevineCustomRequestDrmConfiguration>(component, "widevine_modular_custom_request");
  auto otherConfiguration =
      MakeConfiguration<ReactWidevineCustomRequestDrmConfiguration>(other, "widevine_modular_custom_request");
  std::vector<std::string> received;
  // Builds a slot that writes the body as decimal bytes, each followed by a comma: 0x00 0x7F gives
  // "first [0,127,]". The cast to uint8_t keeps 0x80 at 128 on platforms where char is signed.
  const auto record = [&received](const char* who) {
    return [&received, who](const std::vector<char>& body) {
      std::string text = std::string(who) + " [";
      for (const char byte : body) text += std::to_string(static_cast<uint8_t>(byte)) + ",";
      received.push_back(text + "]");
    };
  };
  configuration->LicenseResponseReceived.Connect(record("first"));
  otherConfiguration->LicenseResponseReceived.Connect(record("other"));
  configuration->RequestFailed.Connect([&]() { received.push_back("first failed"); });
  const std::string tag = std::to_string(component->GetTag());

  // The bytes lie on both sides of the sign bit and must arrive as 0 to 255. Header X-A is given
  // twice: the event keeps its first place but its last value, hence {"X-A":"3","B":"2"}.
  configuration->LicenseRequestReady.Emit(
      CQXString("https://lic.example/wv?a=1"),
      std::vector<char>{0x00, 0x7F, static_cast<char>(0x80), static_cast<char>(0xFF)},
      {{CQXString("X-A"), CQXString("1")}, {CQXString("B"), CQXString("2")}, {CQXString("X-A"), CQXString("3")}});
  // An empty body and no headers still make a complete event, with [] and {} in place of missing
  // fields.
  otherConfiguration->LicenseRequestReady.Emit(CQXString("u"), std::vector<char>{}, {});
  EXPECT_EQ(
      TakeDeviceEvents(),
      (std::vector<std::string>{
          R"(DRM_POST_REQUEST_AVAILABLE {"tag":)" + tag +
              R"(,"drmRequestUrl":"https://lic.example/wv?a=1","postData":[0,127,128,255],)" R"("headers":{"X-A":"3","B":"2"}})",
          R"(DRM_POST_REQUEST_AVAILABLE {"tag":)" + std::to_string(other->GetTag()) +
              R"(,"drmRequestUrl":"u","postData":[],"headers":{}})"}));

  // Bodies as JavaScript might give them. Elements convert when they stand for a whole number from
  // 0 to 255, so 1.0, true and "7" give 1, 1 and 7, while 256, -1, 1.5 and null refuse the whole
  // body. An empty object counts as an empty array; an object with a key does not.
  const struct {
    const char* body;
    const char* received;  // "" when the conversion refuses it
  } answers[] = {{"[0, 127, 128, 255]", "first [0,127,128,255,]"},
                 {"[]", "first []"},
                 {"{}", "first []"},
                 {R"([1.0, true, "7"])", "first [1,1,7,]"},
                 {"[256]", ""},
                 {"[-1]", ""},
                 {R"("AAEC")", ""},
                 {"[1.5]", ""},
                 {"[null]", ""},
                 {"[[1]]", ""},
                 {R"({"a": 1})", ""},
                 {"7", ""}};
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.body);
    received.clear();
    widevine.CallMethod("notifySuccess",
                        Value::makeArray(static_cast<double>(component->GetTag()), parseJson(answer.body)));
    // A refused body leaves the list empty. RequestFailed is connected to the same list, so this
    // also shows that a refusal is not turned into a failure signal.
    EXPECT_EQ(received,
              answer.received[0] != '\0' ? std::vector<std::string>{answer.received} : std::vector<std::string>{});
  }
  received.clear();
  // Goes to the first tag and the next call to the second; the recorded pair shows each answer
  // reaching its own configuration and not the other.
  widevine.CallMethod("notifyFailure", Value::makeArray(static_cast<double>(component->GetTag())));
  widevine.CallMethod("notifySuccess", Value::makeArray(static_cast<double>(other->GetTag()), parseJson("[9]")));
  EXPECT_EQ(received, (std::vector<std::string>{"first failed", "other [9,]"}));

  // A released configuration's tag answers nothing.
  otherConfiguration.reset();
  received.clear();
  widevine.CallMethod("notifySuccess", Value::makeArray(static_cast<double>(other->GetTag()), parseJson("[9]")));
  EXPECT_EQ(received, std::vector<std::string>{});
}

// ---- The self-run exchange's key-request URL ----

class KeyExchangeTest : public ::testing::Test {};

// Compares IsValidIStreamPlanetUrl with Python's verdict on the same URLs, so the expected results
// are not written by hand. A URL can be added to the list without working out its answer.
TEST_F(KeyExchangeTest, TheUrlCheckAgreesWithPythonsRegularExpression) {
  // 36 and 40 are the exact lengths the pattern asks for in its last two parts. The URLs below
  // vary around them, for example content of 39 and 41 characters and an asset of 35.
  const std::string asset(36, 'a');
  const std::string content(40, 'C');
  std::vector<std::string> urls = {
      "skd://host.example/" + asset + "/" + content,
      "skd://host.example/" + asset + "/" + content.substr(1),
      "skd://host.example/" + asset + "/" + content + "D",
      "http://host.example/" + asset + "/" + content,
      "skd:///" + asset + "/" + content,
      "skd://skd://host/" + asset + "/" + std::string(36, '-') + "/" + content,
      "skd://h/extra/path/" + asset + "/" + content,
      "skd://" + asset + "/" + content,
      "skd://h/" + std::string(35, 'a') + "/" + content,
      "skd://h/" + asset + "/" + content.substr(0, 39) + "-",
      "skd://h\n/" + asset + "/" + content,
      "skd://h/" + std::string(35, 'a') + "_/" + content,
      "skd://h/" + asset + "//" + content,
      "",
      "skd://",
  };
  // The doubled backslashes leave single ones in the Python source. Input is split at the
  // character 0x1E and not at line ends because one URL holds a newline, which the pattern's dot
  // does not match; the split also keeps the empty URL as an entry.
  std::string script =
      "import re, sys\np = r'^(skd:\\/\\/)+(.*\\/{1})+([a-zA-Z0-9\\-]{36}\\/{1})+([a-zA-Z0-9]{40})$'\n";
  script += "for line in sys.stdin.read().split('\\x1e'):\n    print(1 if re.search(p, line) else 0, end='')\n";
  TempDir folder;
  const std::string scriptPath = (folder.Path() / "check.py").string();
  const std::string inputPath = (folder.Path() / "urls").string();
  WriteFile(scriptPath, script);
  std::string input;
  for (size_t i = 0; i < urls.size(); ++i) input += (i == 0 ? "" : "\x1e") + urls[i];
  WriteFile(inputPath, input);
  const CommandResult python =
      qxtest::Run("/usr/bin/python3 " + ShellQuote(scriptPath) + " < " + ShellQuote(inputPath));
  ASSERT_EQ(python.status, 0);
  // Python prints one digit for each URL. Equal sizes allow indexing the output by URL below and
  // show that no URL was split or lost on the way.
  ASSERT_EQ(python.output.size(), urls.size());
  for (size_t i = 0; i < urls.size(); ++i) {
    EXPECT_EQ(qx::react::IsValidIStreamPlanetUrl(urls[i]), python.output[i] == '1') << i << ": " << urls[i];
  }

  // A hostile megabyte from content: answered in one pass, no stack spent.
  std::string hostile = "skd://";
  while (hostile.size() < (1u << 20)) hostile += "a/";
  // The text ends in a slash, so no 40 characters of content follow and the check refuses it. With
  // asset and content added, the same long run counts as host and path and the URL passes.
  EXPECT_FALSE(qx::react::IsValidIStreamPlanetUrl(hostile));
  EXPECT_TRUE(qx::react::IsValidIStreamPlanetUrl(hostile + asset + "/" + content));
}

// Covers ParseIStreamPlanetUrl, which splits by slashes and does not check lengths: the one-letter
// parts used here would not pass the pattern check.
TEST_F(KeyExchangeTest, TheUrlSplitsIntoHostAssetAndContent) {
  CQXString host("kept"), asset("kept"), content("kept");
  // An empty host is refused, and the three output strings keep their earlier values on failure.
  // The pattern check alone accepts an empty host, since its ".*" may match nothing.
  EXPECT_FALSE(qx::react::ParseIStreamPlanetUrl(CQXString("skd:///a/b"), host, asset, content));
  EXPECT_EQ(host.GetStdString(), "kept");
  EXPECT_TRUE(qx::react::ParseIStreamPlanetUrl(CQXString("skd://h.example/A/K"), host, asset, content));
  EXPECT_EQ(host.GetStdString() + " " + asset.GetStdString() + " " + content.GetStdString(), "h.example A K");
  // Asset and content are the first two segments after the host, not the last two, so a longer
  // path gives "x" and "y" and leaves out A and K.
  EXPECT_TRUE(qx::react::ParseIStreamPlanetUrl(CQXString("skd://h/x/y/A/K"), host, asset, content));
  EXPECT_EQ(asset.GetStdString() + " " + content.GetStdString(), "x y");
}

// Joins the captured lines into one text, which the log checks below print when a count is wrong.
std::string DrmModulesLogText(const LogCapture& log) {
  std::string text;
  for (const CapturedLine& line : log.Lines()) text += line.tag + ": " + line.message + "\n";
  return text;
}

// The exchange against a Python HTTPS peer whose certificate "cacert.pem" in the asset folder
// vouches for; a second peer's root is not in the bundle.
class KeyExchangePeerTest : public ComponentsScene {
 protected:
  void SetUp() override {
    ComponentsScene::SetUp();
    const char* script = R"(set -e
for ca in trusted stranger; do
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out $ca.key 2>/dev/null
  openssl req -x509 -new -key $ca.key -out $ca.pem -days 2 -subj "/CN=$ca root" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out $ca-leaf.key 2>/dev/null
  openssl req -new -key $ca-leaf.key -out $ca-leaf.csr -subj "/CN=loopback"
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > leaf.ext
  openssl x509 -req -in $ca-leaf.csr -CA $ca.pem -CAkey $ca.key -CAcreateserial -days 2 -out $ca-leaf.pem \
    -extfile leaf.ext 2>/dev/null
done
cp trusted.pem cacert.pem
)";
    // "set -e" stops the script at the first failing command, so a zero status means that the
    // files needed below were made.
    ASSERT_EQ(
        qxtest::Run("cd " + ShellQuote(m_certificates.Path().string()) + " && sh -c " + ShellQuote(script)).status, 0);
    std::filesystem::copy_file(m_certificates.Path() / "cacert.pem", AssetsPath() + "cacert.pem");
    CQXSSLRootCertificateProvider::GetInstance()->SetRootCertificateBundleFilePath(
        qx::react::GetDefaultCertificateBundlePath());
    // A service left from before is shut down, and the bundle path is set before the new one
    // starts, so the exchange runs with the default network configuration and this test's bundle.
    CQXHTTPService::Shutdown();
    CQXHTTPService::GetInstance()->Start(qx::react::MakeDefaultNetworkConfiguration());
  }
  void TearDown() override {
    // The service stops while the scene's files still exist. The certificate provider is one
    // shared instance, so its path is reset to keep later tests from pointing at this scene's
    // bundle.
    CQXHTTPService::Shutdown();
    CQXSSLRootCertificateProvider::GetInstance()->SetRootCertificateBundleFilePath("");
    ComponentsScene::TearDown();
  }

  // `ca` picks a set of files from the script above: "trusted" serves with trusted-leaf.pem and
  // trusted-leaf.key and logs to trusted.jsonl. The peer runs as long as the returned pointer is
  // held.
  std::unique_ptr<PeerProcess> StartPeer(const std::string& ca) {
    const std::filesystem::path folder = m_certificates.Path();
    return std::make_unique<PeerProcess>(
        "http_service_peer.py", std::vector<std::string>{"--log", (folder / (ca + ".jsonl")).string(), "--cert",
                                                         (folder / (ca + "-leaf.pem")).string(), "--key",
                                                         (folder / (ca + "-leaf.key")).string()});
  }
  // Raises the key request (and then the SPC when given) and waits for as many outcomes.
  std::vector<std::string> Exchange(const std::string& host, const std::string& asset, const char* spc = nullptr) {
    qx::react::ReactIStreamPlanetFairPlayDrmConfiguration configuration;
    std::vector<std::string> outcomes;
    configuration.SPCMessageRequested.Connect([&](const CQXString& certificate, const CQXString& contentId) {
      outcomes.push_back("certificate " + certificate.GetStdString() + " for " + contentId.GetStdString());
    });
    configuration.CKCMessageProvided.Connect(
        [&](const CQXString& ckc) { outcomes.push_back("ckc " + ckc.GetStdString()); });
    configuration.RequestFailed.Connect([&]() { outcomes.push_back("failed"); });
    configuration.DRMRequestUrlReady.Emit(CQXUrl(CQXString(("skd://" + host + "/" + asset + "/" + kContent).c_str())));
    WaitFor(outcomes, 1);
    if (spc != nullptr) {
      // The SPC follows the first outcome whatever it was, so an exchange with a failed
      // certificate still tries the licence and can give two failures.
      configuration.SPCMessageReady.Emit(CQXString(spc));
      WaitFor(outcomes, 2);
    }
    // Nothing further arrives for a request that had its outcome.
    for (int i = 0; i < 20; ++i) {
      // Twenty rounds of 10 ms give a surplus outcome about 200 ms to appear; it would make the
      // returned list longer than the caller expects.
      ProcessEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return outcomes;
  }
  // Pumps events until `count` outcomes are there or 1000 rounds of 10 ms, about ten seconds, have
  // passed. A timeout is not reported here; the caller's comparison fails on the shorter list.
  void WaitFor(const std::vector<std::string>& outcomes, size_t count) {
    for (int i = 0; i < 1000 && outcomes.size() < count; ++i) {
      ProcessEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // 20 + 20 characters give the 40 the pattern wants for content, and the asset below has 32 + 4 =
  // 36. Either would be refused before any request if its length changed.
  const std::string kContent = std::string(20, 'K') + std::string(20, '7');
  const std::string kAsset = "0123456789abcdef0123456789abcdef-xyz";

 private:
  TempDir m_certificates;
};

TEST_F(KeyExchangePeerTest, CertificateAndLicenceComeFromTheServiceAndEveryFailureIsOneRequestFailed) {
  std::unique_ptr<PeerProcess> trusted = StartPeer("trusted");
  const std::string host = "127.0.0.1:" + std::to_string(trusted->Port());
  LogCapture log;
  // The peer answers with the method, a colon and the request body. The certificate is therefore
  // "GET:" with nothing after it, and the licence shows that the SPC bytes 0x01 and 0xFF were
  // posted raw.
  EXPECT_EQ(Exchange(host, kAsset, "spc\x01\xff bytes"),
            (std::vector<std::string>{"certificate GET: for " + kContent, "ckc POST:spc\x01\xff bytes"}));

  // A certificate the server lets the service keep comes from the cache the second time (status
  // 304 with the kept answer), and is the certificate all the same.
  const std::string cachedAsset = "cached-" + std::string(29, 'c');
  // Each round makes a new configuration inside Exchange, so what the second round can reuse is
  // held by the HTTP service and not by the configuration.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(Exchange(host, cachedAsset), std::vector<std::string>{"certificate GET: for " + kContent});
  }

  // A key request the pattern refuses: one failure, logged, nothing sent.
  log.Clear();
  // "short" has 5 characters where the pattern wants 36.
  EXPECT_EQ(Exchange(host, "short"), std::vector<std::string>{"failed"});
  EXPECT_EQ(log.Count("DRM Url provided by the player for the media is not a valid IStreamPlanetUrl. Url: skd://" +
                      host + "/short/" + kContent),
            1u)
      << DrmModulesLogText(log);

  // An error page is no certificate nor licence: the service reports the status as a failure, with
  // the page. A connection closed without an answer finishes without a response: a failure too.
  for (const std::string& asset :
       {"status-404-" + std::string(25, 'a'), "status-500-" + std::string(25, 'a'), "closed-" + std::string(29, 'a')}) {
    SCOPED_TRACE(asset);
    log.Clear();
    // The asset names are padded to 36 characters, for example 11 + 25 for "status-404-", so they
    // pass the pattern and reach the peer. One failure belongs to the certificate and one to the
    // licence request.
    EXPECT_EQ(Exchange(host, asset, "spc"), (std::vector<std::string>{"failed", "failed"}));
    // The counted text stops at "Message: ", so what the service says after it may differ between
    // an error status and a closed connection.
    EXPECT_EQ(log.Count("Failed to request DRM certificate from the server. Url: https://" + host + "/api/AppCert/" +
                        asset + " Message: "),
              1u)
        << DrmModulesLogText(log);
    EXPECT_EQ(log.Count("Failed to request license (CKC Message) from the server. Url: https://" + host +
                        "/api/license/" + asset + " Message: "),
              1u)
        << DrmModulesLogText(log);
  }

  // A peer whose root is not in the bundle, and a port nobody listens on.
  std::unique_ptr<PeerProcess> stranger = StartPeer("stranger");
  // The peer itself works, but its certificate leads to a root the bundle lacks, so the connection
  // is refused and ends in the same single failure.
  EXPECT_EQ(Exchange("127.0.0.1:" + std::to_string(stranger->Port()), kAsset), std::vector<std::string>{"failed"});
  // The port is read before the peer is stopped. Reusing it gives a port that was just released,
  // with nobody expected to listen there.
  const uint16_t closedPort = stranger->Port();
  stranger.reset();
  EXPECT_EQ(Exchange("127.0.0.1:" + std::to_string(closedPort), kAsset), std::vector<std::string>{"failed"});

  // An SPC before any accepted key request has no service to go to: nothing is sent.
  qx::react::ReactIStreamPlanetFairPlayDrmConfiguration fresh;
  size_t failed = 0;
  fresh.RequestFailed.Connect([&]() { ++failed; });
  fresh.SPCMessageReady.Emit(CQXString("spc"));
  // Read right after the signal, without pumping events, so the failure has to be raised within
  // the call.
  EXPECT_EQ(failed, 1u);
}

}  // namespace
}  // namespace qxtest
