// "DeviceInfo" on its own: its constants against this machine (uname and `ip -o link`, the device
// texts against the port's bridge, the locale from the environment), the device types and locales
// it names, and its five promises with the port's bridges, with bridges the test gives the
// locator, and without them. The logical screen and its event are shown on the running bridge
// (DeviceInfoBridgeTest.cpp).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../core/EmitterTestSupport.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxDeviceBridges.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "device/QxDeviceBridgesStrellan.h"
#include "modules/system/DeviceInfoModule.h"
#include "utility/DimensionsConfiguration.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using qx::react::DeviceInfoModule;
using DeviceInfoAnswers = std::vector<std::pair<uint64_t, std::string>>;

// The trimmed standard output of a shell command; none when it cannot run or fails.
std::optional<std::string> DeviceInfoCommandOutput(const std::string& command) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  // A null pipe means the shell could not be started; a command the shell cannot find shows up
  // later, as a non-zero status from pclose.
  if (pipe == nullptr) return std::nullopt;
  std::string text;
  char buffer[256];
  while (size_t read = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, read);
  // The status is known only after the output has been read to its end. Text from a command that
  // failed is dropped, so a caller does not compare against half an answer.
  if (pclose(pipe) != 0) return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The address of the first link in `ip -o link` that is not a loopback and has an Ethernet address.
// The hardware address of the first interface that has an IPv4 address and is not the loopback
// (the kernel lists only those to the port's interface query), from `ip`; empty without one.
std::optional<std::string> DeviceInfoFirstLinkAddress() {
  const std::optional<std::string> addresses = DeviceInfoCommandOutput("ip -o -4 addr show");
  const std::optional<std::string> links = DeviceInfoCommandOutput("ip -o link");
  // No value means that `ip` could not be asked, while an empty string, returned at the end, means
  // it was asked and no interface fitted. The caller treats the two differently.
  if (!addresses || !links) return std::nullopt;
  std::istringstream lines(*addresses);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string index;
    std::string name;
    // A line starts with the index and the name, such as "2: eth0", so the second word is the
    // interface.
    words >> index >> name;
    if (name == "lo") continue;
    std::istringstream linkLines(*links);
    for (std::string link; std::getline(linkLines, link);) {
      // The link list writes a name as " eth0:" or, for a link tied to another, " eth0@". The
      // leading space and the closing character keep "eth0" from matching "eth01" or "veth0".
      if (link.find(" " + name + ":") == std::string::npos && link.find(" " + name + "@") == std::string::npos)
        continue;
      const size_t at = link.find("link/ether ");
      // "link/ether " is 11 characters long, and the address after it is six pairs of hex digits
      // with five colons, 17 characters. An interface without this text is passed over, and the
      // next line of the address list is tried.
      if (at != std::string::npos) return link.substr(at + 11, 17);
    }
  }
  return std::string();
}

// Sets (or, with null, unsets) an environment variable for its lifetime.
class DeviceInfoScopedEnv {
 public:
  DeviceInfoScopedEnv(const char* name, const char* value) : m_name(name) {
    // The value is copied at once, because the setenv or unsetenv below may invalidate the pointer
    // getenv returned. An unset variable leaves m_old without a value, which is not the same as an
    // empty text.
    if (const char* old = std::getenv(name)) m_old = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts back what the constructor found, so a variable that was unset becomes unset again instead
  // of empty. Several guards in one scope are undone in reverse order.
  ~DeviceInfoScopedEnv() {
    if (m_old) {
      setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
      unsetenv(m_name.c_str());
    }
  }

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

// Takes a plain integer and casts it, so that a test can also answer with a number that has no
// named type.
class DeviceInfoFixedType : public CQXDeviceTypeBridge {
 public:
  explicit DeviceInfoFixedType(int32_t type) : m_type(type) {}
  DeviceType GetDeviceType(bool*) override { return static_cast<DeviceType>(m_type); }

 private:
  int32_t m_type;
};

class DeviceInfoFixedLocale : public CQXLocaleBridge {
 public:
  DeviceInfoFixedLocale(bool filled, const char* language, const char* country)
      : m_filled(filled), m_language(language), m_country(country) {}
  bool GetLocale(CQXString& language, CQXString& country) override {
    // Both texts are filled in even when the call reports failure, which lets a test show that the
    // module goes by the return value and not by the texts.
    language = CQXString(m_language);
    country = CQXString(m_country);
    return m_filled;
  }

 private:
  bool m_filled;
  // The pointers are kept without a copy, so they have to outlive the bridge; the tests pass
  // string literals.
  const char* m_language;
  const char* m_country;
};

class DeviceInfoFixedZone : public CQXTimeZoneBridge {
 public:
  explicit DeviceInfoFixedZone(const char* name) : m_name(name) {}
  CQXString GetTimeZone() override { return CQXString(m_name); }

 private:
  const char* m_name;
};

class DeviceInfoCaptionsOn : public CQXClosedCaptionsStatusBridgeBase {
 public:
  bool IsClosedCaptionsEnabled() override { return true; }
};

class DeviceInfoFixedStyle : public CQXClosedCaptionsStylingBridge {
 public:
  explicit DeviceInfoFixedStyle(Style style) : m_style(std::move(style)) {}
  Style GetStyle() override { return m_style; }

 private:
  Style m_style;
};

class DeviceInfoFixedStore : public CQXStoreInformationBridge {
 public:
  explicit DeviceInfoFixedStore(const char* country) : m_country(country) {}
  CQXString GetStoreCountry() override { return CQXString(m_country); }

 private:
  const char* m_country;
};

// Keeps the advertising identifier's completion for the test to call later.
class DeviceInfoLateAdvertiser : public CQXDeviceInformationBridge {
 public:
  explicit DeviceInfoLateAdvertiser(std::function<void(const CQXString&)>* completion) : m_completion(completion) {}
  // Returns without calling the completion, so the promise stays open until the test calls what
  // was stored. The target belongs to the test and has to exist when this is called.
  void GetAdvertisingID(std::function<void(const CQXString&)> completion) override {
    *m_completion = std::move(completion);
  }

 private:
  std::function<void(const CQXString&)>* m_completion;
};

// Each test starts with the locator's slots empty and leaves them so: the teardown's queue deletes
// the bridges the test gave or the module made.
class DeviceInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { CQXAppLifecycleDeleteQueue::Destroy(); }
  void TearDown() override { CQXAppLifecycleDeleteQueue::Destroy(); }

  // Makes a new module for the call, so the constants reflect the bridges, environment and
  // dimensions strategy set just before it.
  std::map<std::string, Value> ConstantsOfANewModule() {
    DeviceInfoModule module;
    JsCallRecordingBridge bridge;
    module.Initialize(&bridge);
    return module.exportedConstants();
  }
  // What the module answers to method, called with resolve id 1 and reject id 2.
  DeviceInfoAnswers Answers(const std::string& method) {
    DeviceInfoModule module;
    JsCallRecordingBridge bridge;
    module.Initialize(&bridge);
    module.CallMethod(method, Value::makeArray(1, 2));
    return bridge.callbacks;
  }
};

TEST_F(DeviceInfoTest, ConstantsDescribeThisMachineAndItsPortBridge) {
  // LC_ALL and LC_MESSAGES are read before LANG, so both have to be unset for LANG to decide the
  // locale.
  DeviceInfoScopedEnv all("LC_ALL", nullptr);
  DeviceInfoScopedEnv messages("LC_MESSAGES", nullptr);
  DeviceInfoScopedEnv lang("LANG", "C.UTF-8");
  DeviceInfoModule module;
  JsCallRecordingBridge bridge;
  module.Initialize(&bridge);
  const std::map<std::string, Value> constants = module.exportedConstants();

  std::vector<std::string> keys;
  for (const auto& [key, value] : constants) keys.push_back(key);
  // The map iterates in byte order, where capitals sort before small letters; that is why
  // "Dimensions" and "MACAddress" come first.
  EXPECT_EQ(keys, (std::vector<std::string>{"Dimensions", "MACAddress", "deviceId", "deviceLocale",
                                            "deviceManufacturer", "deviceModel", "deviceName", "deviceType",
                                            "systemName", "systemVersion", "uniqueID"}));
  std::vector<std::string> methods;
  for (const auto& method : module.exportedMethods()) methods.push_back(method.name);
  EXPECT_EQ(methods, (std::vector<std::string>{"getAdvertisingId", "getClosedCaptionsStatus", "getClosedCaptionsStyle",
                                               "getStoreCountry", "getTimeZone", "addListener", "removeListeners"}));

  // "-v" is the kernel's build text, not the release number that "-r" would print.
  for (const auto& [key, option] : {std::pair{"deviceId", "-m"}, {"systemName", "-s"}, {"systemVersion", "-v"}}) {
    const std::optional<std::string> expected = DeviceInfoCommandOutput(std::string("uname ") + option);
    // Stops the test here, because the next line dereferences the value.
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(constants.at(key), Value(*expected)) << key;
  }
  const std::optional<std::string> address = DeviceInfoFirstLinkAddress();
  // Tests whether there is a value, not whether the text is empty: on a machine where no interface
  // fits, the constant is expected to be empty too.
  if (address) {
    EXPECT_EQ(constants.at("MACAddress"), Value(*address));
  } else {
    std::printf("(`ip -o link` is not available here: the address is only checked for its form)\n");
    EXPECT_EQ(constants.at("MACAddress").getString().size(), 17u);
  }
  EXPECT_EQ(constants.at("uniqueID"), constants.at("MACAddress"));

  CQXDeviceInformationBridge* device = CQXPlatformBridgeLocator::GetDeviceInformationBridge();
  EXPECT_EQ(constants.at("deviceManufacturer"), Value("Veltran"));
  EXPECT_EQ(constants.at("deviceModel"), Value(device->GetDeviceModelName().GetStdString()));
  EXPECT_EQ(constants.at("deviceName"), Value(device->GetDeviceName().GetStdString()));
  EXPECT_EQ(constants.at("deviceType"), Value("Tv"));
  // The character set is left out of the locale, so "C.UTF-8" becomes "C".
  EXPECT_EQ(constants.at("deviceLocale"), Value("C"));
}

TEST_F(DeviceInfoTest, DimensionsTakeSizeAndPixelScaleFromTheConfigurationAndAlwaysFontScaleOne) {
  using Dimensions = qx::react::DimensionsConfiguration::Dimensions;
  struct Case {
    qx::react::DimensionsConfiguration::Strategy strategy;
    const char* window;
  };
  // The numbers differ from one another so that a mixed-up field shows: of the seven, 800 and 600
  // come back as the size and the last, 2.5, as the scale. Without a strategy the size and the
  // scale are 0, while the font scale is still 1.
  const Case cases[] = {
      // The scale is the one factor for both axes, not either axis's own.
      {[] { return Dimensions{800.0f, 600.0f, 0.1f, 2.0f, 3.0f, 1.0f, 2.5f}; },
       R"({"width":800,"height":600,"scale":2.5,"fontScale":1})"},
      {nullptr, R"({"width":0,"height":0,"scale":0,"fontScale":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    qx::react::DimensionsConfiguration::GetInstance().SetStrategy(c.strategy);
    const std::string window = c.window;
    EXPECT_EQ(qx::dyn::toJson(ConstantsOfANewModule().at("Dimensions")),
              "{\"window\":" + window + ",\"screen\":" + window + "}");
  }
  // The configuration is shared by the whole process, so the null strategy of the last case would
  // otherwise stay in force for later tests.
  qx::react::DimensionsConfiguration::GetInstance().ResetDefaultStrategy();
}

TEST_F(DeviceInfoTest, DeviceTypesAreNamedAndAnythingElseIsUnknown) {
  // The index is the numeric type, so 4 gives "Tv"; 5 lies past the named types and falls back to
  // "Unknown".
  const char* const names[] = {"Unknown", "Desktop", "Handset", "Tablet", "Tv", "Unknown"};
  for (int32_t type = 0; type <= 5; ++type) {
    SCOPED_TRACE("device type " + std::to_string(type));
    // Empties the slot that the previous round filled, before a new bridge is given.
    CQXAppLifecycleDeleteQueue::Destroy();
    ASSERT_TRUE(CQXPlatformBridgeLocator::SetDeviceTypeBridge(std::make_unique<DeviceInfoFixedType>(type)));
    EXPECT_EQ(ConstantsOfANewModule().at("deviceType"), Value(names[type]));
  }
}

TEST_F(DeviceInfoTest, TheLocaleJoinsLanguageAndCountryOrTakesWhicheverThereIs) {
  struct Case {
    bool filled;
    const char* language;
    const char* country;
    const char* locale;
  };
  // The hyphen appears only when both parts are there: "en" with an empty country gives "en", not
  // "en-".
  const Case cases[] = {
      {true, "en", "US", "en-US"}, {true, "en", "", "en"},  {true, "", "US", "US"},
      {true, "", "", ""},          {false, "en", "US", ""},  // a failed call says nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + "/" + c.country + (c.filled ? "" : " (failed)"));
    CQXAppLifecycleDeleteQueue::Destroy();
    ASSERT_TRUE(CQXPlatformBridgeLocator::SetLocaleBridge(
        std::make_unique<DeviceInfoFixedLocale>(c.filled, c.language, c.country)));
    EXPECT_EQ(ConstantsOfANewModule().at("deviceLocale"), Value(c.locale));
  }

  // The port's bridge reads the environment (LC_ALL, then LC_MESSAGES, then LANG, else "C") and
  // answers nothing for a locale the system lacks; C.UTF-8 and POSIX exist everywhere.
  struct EnvCase {
    // Null stands for an unset variable.
    const char* all;
    const char* messages;
    const char* lang;
    const char* locale;
  };
  // The first variable that is set decides, even when its locale does not exist. In the last case
  // LC_ALL is "xx_YY", so the answer is empty although the other two name a usable locale; in the
  // one before it, LC_MESSAGES hides the bad LANG.
  const EnvCase envCases[] = {
      {nullptr, nullptr, "C.UTF-8", "C"},    {nullptr, nullptr, "POSIX", "POSIX"}, {nullptr, nullptr, nullptr, "C"},
      {nullptr, nullptr, "xx_YY.UTF-8", ""}, {nullptr, "C.UTF-8", "xx_YY", "C"},   {"xx_YY", "C.UTF-8", "C.UTF-8", ""},
  };
  for (const EnvCase& c : envCases) {
    SCOPED_TRACE(std::string("LANG=") + (c.lang != nullptr ? c.lang : "(unset)"));
    DeviceInfoScopedEnv all("LC_ALL", c.all);
    DeviceInfoScopedEnv messages("LC_MESSAGES", c.messages);
    DeviceInfoScopedEnv lang("LANG", c.lang);
    // Also removes the fixed locale bridge left by the loop above; with it in place the
    // environment would not be read.
    CQXAppLifecycleDeleteQueue::Destroy();
    EXPECT_EQ(ConstantsOfANewModule().at("deviceLocale"), Value(c.locale));
  }
}

TEST_F(DeviceInfoTest, PromisesResolveWithTheirBridgesAnswerAndRejectWithNothingWithout) {
  // The port's own bridges: an empty advertising identifier, the zone of this machine, and no
  // closed-caption or store bridge at all.
  EXPECT_EQ(Answers("getAdvertisingId"), (DeviceInfoAnswers{{1, R"([""])"}}));
  // The zone depends on the machine, so the expected text comes from the port's bridge class
  // itself, asked directly.
  const std::string zone = CQXTimeZoneBridgeLinux().GetTimeZone().GetStdString();
  EXPECT_EQ(Answers("getTimeZone"), (DeviceInfoAnswers{{1, "[\"" + zone + "\"]"}}));
  // Id 2 is the reject callback, and "[]" means that it is called without any argument.
  for (const char* method : {"getClosedCaptionsStatus", "getClosedCaptionsStyle", "getStoreCountry"}) {
    EXPECT_EQ(Answers(method), (DeviceInfoAnswers{{2, "[]"}})) << method;
  }

  struct Case {
    const char* method;
    // A function instead of a finished bridge: the locator takes ownership, so the bridge is made
    // only when its case runs, after the slots have been emptied.
    std::function<bool()> give;
    DeviceInfoAnswers answers;
  };
  const Case cases[] = {
      {"getClosedCaptionsStatus",
       [] { return CQXPlatformBridgeLocator::SetClosedCaptionsStatusBridge(std::make_unique<DeviceInfoCaptionsOn>()); },
       {{1, "[true]"}}},
      {"getStoreCountry",
       [] { return CQXPlatformBridgeLocator::SetStoreInformationBridge(std::make_unique<DeviceInfoFixedStore>("AT")); },
       {{1, R"(["AT"])"}}},
      // An empty country still resolves...
      {"getStoreCountry",
       [] { return CQXPlatformBridgeLocator::SetStoreInformationBridge(std::make_unique<DeviceInfoFixedStore>("")); },
       {{1, R"([""])"}}},
      {"getTimeZone",
       [] {
         return CQXPlatformBridgeLocator::SetTimeZoneBridge(std::make_unique<DeviceInfoFixedZone>("Europe/Vienna"));
       },
       {{1, R"(["Europe/Vienna"])"}}},
      // ...an empty zone rejects.
      {"getTimeZone",
       [] { return CQXPlatformBridgeLocator::SetTimeZoneBridge(std::make_unique<DeviceInfoFixedZone>("")); },
       {{2, "[]"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    CQXAppLifecycleDeleteQueue::Destroy();
    ASSERT_TRUE(c.give());
    EXPECT_EQ(Answers(c.method), c.answers);
  }
}

TEST_F(DeviceInfoTest, TheAdvertisingIdentifierResolvesWhenTheBridgeAnswersEvenOnAnotherThread) {
  std::function<void(const CQXString&)> completion;
  ASSERT_TRUE(
      CQXPlatformBridgeLocator::SetDeviceInformationBridge(std::make_unique<DeviceInfoLateAdvertiser>(&completion)));
  DeviceInfoModule module;
  JsCallRecordingBridge bridge;
  module.Initialize(&bridge);
  module.CallMethod("getAdvertisingId", Value::makeArray(1, 2));
  // The request has been made but not answered, so neither callback may have been called yet.
  EXPECT_TRUE(bridge.callbacks.empty());
  // Shows that the request reached the bridge. Calling an empty function would throw on the other
  // thread and end the whole program.
  ASSERT_TRUE(completion);
  std::thread platform([&completion] { completion(CQXString("ad-7")); });
  // The join comes before the callbacks are read, so the other thread's write is complete and
  // visible here.
  platform.join();
  EXPECT_EQ(bridge.callbacks, (DeviceInfoAnswers{{1, R"(["ad-7"])"}}));
}

TEST_F(DeviceInfoTest, TheCaptionStyleNamesItsSettingsAndWritesColoursAsRGBAHex) {
  CQXClosedCaptionsStylingBridge::Style style;
  style.mode = CQXClosedCaptionsStylingBridge::StyleFromUser;
  style.fontType = CQXClosedCaptionsStylingBridge::CustomFont;
  style.customFontFamily = CQXString("Tiresias");
  style.fontSizeFractionOfVideoHeight = 0.0625f;
  // A channel is multiplied by 256 and capped at 255: 1.0 gives FF, 0.5 gives 128, which is 80,
  // and 0.0 gives 00. With alpha last this becomes "#FF8000FF".
  style.characterColor = CQXColor(1.0f, 0.5f, 0.0f, 1.0f);
  style.edgeStyle = CQXClosedCaptionsStylingBridge::DropShadowedEdges;
  style.edgeColor = CQXColor(0.0f, 0.0f, 0.0f, 1.0f);
  // Out of range channels are clamped; 0.999 × 256 is capped at 255.
  style.characterBackgroundColor = CQXColor(-1.0f, 2.0f, 0.25f, 0.999f);
  style.windowColor = CQXColor(0.0f, 0.0f, 0.0f, 0.0f);
  // Two of the five flags are changed, and the others are expected to keep their default of true.
  // The flags do not hold back values: the character colour is written although its flag says that
  // the default is used.
  style.usesDefaultFontSize = false;
  style.usesDefaultEdgeColor = false;
  // The bridge gets a copy of the style, so the local one can be changed and used again below.
  ASSERT_TRUE(CQXPlatformBridgeLocator::SetClosedCaptionsStylingBridge(std::make_unique<DeviceInfoFixedStyle>(style)));
  EXPECT_EQ(
      Answers("getClosedCaptionsStyle"),
      (DeviceInfoAnswers{
          {1,
           R"([{"mode":"styleFromUser","fontType":"custom","customFontFamily":"Tiresias",)" R"("fontSizeFractionOfVideoHeight":0.0625,"characterColor":"#FF8000FF",)" R"("edgeStyle":"dropShadowedEdges","edgeColor":"#000000FF",)" R"("characterBackgroundColor":"#00FF40FF","windowColor":"#00000000",)" R"("usesDefaultFontSize":false,"usesDefaultCharacterColor":true,)" R"("usesDefaultEdgeColor":false,"usesDefaultCharacterBackgroundColor":true,)" R"("usesDefaultWindowColor":true}])"}}));

  // Values outside the named ones give empty names, not a failure.
  struct Case {
    // Plain integers, so that the table can hold values outside the enumerations.
    int32_t mode, fontType, edgeStyle;
    const char *modeName, *fontName, *edgeName;
  };
  // The second row takes high values that still have names, and the last two rows go past them or
  // below zero. Mode 2 is really named "unknown", which differs from the empty name given for mode
  // 3.
  const Case cases[] = {
      {0, 0, 0, "styleFromContent", "default", "defaultEdges"},
      {2, 7, 4, "unknown", "smallCapitals", "uniformEdges"},
      {3, 9, 6, "", "", ""},
      {7, -1, -1, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.fontType) + "/" + std::to_string(c.edgeStyle));
    style.mode = c.mode;
    style.fontType = c.fontType;
    style.edgeStyle = c.edgeStyle;
    CQXAppLifecycleDeleteQueue::Destroy();
    ASSERT_TRUE(
        CQXPlatformBridgeLocator::SetClosedCaptionsStylingBridge(std::make_unique<DeviceInfoFixedStyle>(style)));
    const DeviceInfoAnswers answers = Answers("getClosedCaptionsStyle");
    // Stops before the first answer is read, since there may be none.
    ASSERT_EQ(answers.size(), 1u);
    // The answer is the callback's argument list, so the style object is its first element.
    const Value answer = qx::dyn::parseJson(answers[0].second)[0];
    EXPECT_EQ(answer["mode"], Value(c.modeName));
    EXPECT_EQ(answer["fontType"], Value(c.fontName));
    EXPECT_EQ(answer["edgeStyle"], Value(c.edgeName));
  }
}

}  // namespace
}  // namespace qxtest
