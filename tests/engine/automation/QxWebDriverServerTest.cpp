// The automation server's own commands and its cutting of commands out of the received stream,
// checked through a reply sink without a connection; the screenshot on a headless GL context.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../renderer/QxRenderSystemGLTestSupport.h"
#include "QxLogCapture.h"
#include "QxPngFile.h"
#include "automation/QxWebDriver.h"
#include "framework/QxAppContext.h"
#include "framework/QxInputBridgeLocator.h"
#include "framework/QxKeyboardInputBridge.h"
#include "gpu/QxSurface.h"
#include "signal/time/QxTime.h"

namespace {

// A server that is never started; its replies are collected as texts.
struct RecordingServer {
  RecordingServer() : server(0, CQXString("127.0.0.1")) {
    server.SetReplySink([this](std::vector<uint8_t>&& reply) { replies.emplace_back(reply.begin(), reply.end()); });
  }
  std::string Handle(const std::string& command) {
    replies.clear();
    server.HandleCommand(CQXString(command));
    return replies.size() == 1 ? replies.front() : "(" + std::to_string(replies.size()) + " replies)";
  }
  // The replies to the chunks fed one after another.
  std::vector<std::string> Feed(const std::vector<std::string>& chunks) {
    replies.clear();
    for (const std::string& chunk : chunks) server.OnCommandReceived(CQXString(chunk));
    return replies;
  }
  CQXWebDriver server;
  std::vector<std::string> replies;
};

std::string Reply(int status, const std::string& value) {
  return "{\"status\":" + std::to_string(status) + ",\"value\":\"" + value + "\"}qorvexend";
}

const std::string kNoCommand = R"({"name":"nosuchcommand"})";
const std::string kNoCommandReply = Reply(9, "");
const std::string kUnreadable = Reply(13, "");

TEST(WebDriverServerCommands, CommandsThatCannotBeReadGetTheirStatusAndAnEmptyValue) {
  RecordingServer recording;
  const struct {
    const char* command;
    const char* reply;
  } cases[] = {
      {"not json", R"({"status":13,"value":""}qorvexend)"},
      {R"({"args":[]})", R"({"status":9,"value":""}qorvexend)"},
      {R"({"name":7})", R"({"status":9,"value":""}qorvexend)"},
      {R"({"name":"nosuchcommand"})", R"({"status":9,"value":""}qorvexend)"},
  };
  for (const auto& c : cases) EXPECT_EQ(recording.Handle(c.command), c.reply) << c.command;
}

// Without a surface and without a keyboard bridge, as before the program has its window.
TEST(WebDriverServerCommands, ErrorRowsOfTheServerCommands) {
  CQXAppContext::Destroy();
  ASSERT_EQ(CQXInputBridgeLocator::GetKeyboardInputBridge(), nullptr);
  RecordingServer recording;
  const std::string count = "SetTimeDilation: Unexpected number of arguments. Time dilation factor expected";
  const std::string type = "SetTimeDilation: Wrong argument type passed. Numeric value expected (float)";
  const std::string positive = "SetTimeDilation: Time dilation factor must be larger than 0.";
  const struct {
    std::string command;
    std::string reply;
  } cases[] = {
      {R"({"name":"settimedilation"})", Reply(9, count)},
      {R"({"name":"settimedilation","args":["1","2"]})", Reply(9, count)},
      {R"({"name":"settimedilation","args":["abc"]})", Reply(9, type)},
      {R"({"name":"settimedilation","args":[""]})", Reply(9, type)},
      {R"({"name":"settimedilation","args":["0"]})", Reply(9, positive)},
      {R"({"name":"settimedilation","args":["-1"]})", Reply(9, positive)},
      {R"({"name":"hidekeyboard"})", Reply(13, "")},
      {R"({"name":"iskeyboardshown"})", Reply(13, "")},
      {R"({"name":"getwindowsize"})", Reply(23, "")},
      {R"({"name":"getscreenshot"})", Reply(23, "")},
  };
  for (const auto& c : cases) EXPECT_EQ(recording.Handle(c.command), c.reply) << c.command;
}

TEST(WebDriverServerCommands, TimeDilationIsSetOnTheEngineClock) {
  CQXTime clock;
  QxSetFrameworkTime(&clock);
  RecordingServer recording;
  EXPECT_EQ(recording.Handle(R"({"name":"SetTimeDilation","args":["0.5"]})"), R"({"status":0}qorvexend)");
  EXPECT_FLOAT_EQ(clock.GetTimeDilation(), 0.5f);
  // A refused factor leaves the clock as it was.
  recording.Handle(R"({"name":"settimedilation","args":["0"]})");
  EXPECT_FLOAT_EQ(clock.GetTimeDilation(), 0.5f);
  QxSetFrameworkTime(nullptr);
}

// A keyboard whose platform answers as told.
class ScriptedKeyboard : public CQXKeyboardInputBridge {
 public:
  bool shown = false;
  bool hides = true;

 protected:
  void OnReceiverChanged(Receiver*) override {}
  bool OnShowKeyboard(Receiver*) override { return true; }
  bool OnHideKeyboard() override { return hides; }
  bool OnIsKeyboardShown() override { return shown; }
  void OnReceiverUpdated(Receiver*) override {}
  void OnSelectionChanged(int32_t, int32_t) override {}
  void OnTextChanged(const CQXString&, Receiver*) override {}
  void OnReceiverGeometryChanged(int32_t, float, float, float, float) override {}
  void OnEditing() override {}
};

TEST(WebDriverServerCommands, TheKeyboardIsAskedThroughTheRegisteredBridge) {
  ScriptedKeyboard keyboard;
  CQXInputBridgeLocator::RegisterKeyboardInputBridge(&keyboard);
  RecordingServer recording;
  keyboard.shown = true;
  EXPECT_EQ(recording.Handle(R"({"name":"iskeyboardshown"})"), R"({"status":0,"value":true}qorvexend)");
  keyboard.shown = false;
  EXPECT_EQ(recording.Handle(R"({"name":"iskeyboardshown"})"), R"({"status":0,"value":false}qorvexend)");
  EXPECT_EQ(recording.Handle(R"({"name":"hidekeyboard"})"), R"({"status":0}qorvexend)");
  keyboard.hides = false;
  EXPECT_EQ(recording.Handle(R"({"name":"hidekeyboard"})"), Reply(13, ""));
  CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
}

// Arguments that are not texts are skipped (later ones move up); "args" that is no array leaves
// none. Either is logged, and the command's own checks answer.
TEST(WebDriverServerCommands, ArgumentsThatAreNotTextsAreLoggedAndSkipped) {
  CQXTime clock;
  QxSetFrameworkTime(&clock);
  RecordingServer recording;
  qxtest::LogCapture log;
  EXPECT_EQ(recording.Handle(R"({"name":"settimedilation","args":[5,"0.25"]})"), R"({"status":0}qorvexend)");
  EXPECT_FLOAT_EQ(clock.GetTimeDilation(), 0.25f);
  EXPECT_EQ(log.Count("Error parsing non-string argument for command: settimedilation"), 1u);
  EXPECT_EQ(recording.Handle(R"({"name":"SETTIMEDILATION","args":"0.5"})"),
            Reply(9, "SetTimeDilation: Unexpected number of arguments. Time dilation factor expected"));
  EXPECT_TRUE(log.Contains("Error 'args' must be an array. Encountered while parsing command: SETTIMEDILATION"));
  QxSetFrameworkTime(nullptr);
}

TEST(WebDriverServerFraming, CommandsAreCutOutOfTheStreamWhateverTheReads) {
  RecordingServer recording;
  std::vector<std::string> bytes;
  for (const char c : kNoCommand) bytes.emplace_back(1, c);
  EXPECT_EQ(recording.Feed(bytes), std::vector<std::string>{kNoCommandReply});

  // Ten in one read, answered in order (two kinds, so that the order shows).
  std::string ten;
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) {
    ten += i % 2 == 0 ? kNoCommand : "{\"name\":7}";
    expected.push_back(i % 2 == 0 ? kNoCommandReply : Reply(9, ""));
  }
  EXPECT_EQ(recording.Feed({ten}), expected);

  // Braces and quotes inside strings do not count; white space between commands is passed over.
  EXPECT_EQ(recording.Feed({R"( {"name":"x}\"{","args":["}"]})", "\r\n", R"({"name":"y{"} )"}),
            (std::vector<std::string>{kNoCommandReply, kNoCommandReply}));

  // A command whose second half comes with the first half of the next.
  EXPECT_EQ(recording.Feed({R"({"name":"nosu)", R"(chcommand"}{"na)", R"(me":7})"}),
            (std::vector<std::string>{kNoCommandReply, Reply(9, "")}));
}

TEST(WebDriverServerFraming, TextThatCanNeverBeACommandIsRefusedAndTheServerGoesOn) {
  RecordingServer recording;
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> replies;
  } cases[] = {
      // The command after the garbage goes with it: the buffer is dropped.
      {"garbage before a command", {"hello" + kNoCommand, kNoCommand}, {kUnreadable, kNoCommandReply}},
      {"unbalanced closing brace", {kNoCommand + "}" + kNoCommand, kNoCommand}, {kNoCommandReply, kUnreadable, kNoCommandReply}},
      {"a closing bracket alone", {"]", kNoCommand}, {kUnreadable, kNoCommandReply}},
      // Balanced, but no JSON: the parser refuses it.
      {"broken inside", {R"({"name": nosuch})", kNoCommand}, {kUnreadable, kNoCommandReply}},
  };
  for (const auto& c : cases) EXPECT_EQ(recording.Feed(c.chunks), c.replies) << c.name;
}

// Deeper than the JSON reader goes: refused as unreadable, with no harm done.
TEST(WebDriverServerFraming, DeeplyNestedJsonIsRefused) {
  RecordingServer recording;
  std::string nested = R"({"name":"getwindowsize","deep":)";
  for (int i = 0; i < 100000; ++i) nested += R"({"a":)";
  nested += "1" + std::string(100001, '}');
  EXPECT_EQ(recording.Feed({nested, kNoCommand}), (std::vector<std::string>{kUnreadable, kNoCommandReply}));
}

// An object still open at 1 MiB is refused once; the rest of it is passed over, and the command
// after it is served.
TEST(WebDriverServerFraming, ACommandOverOneMebibyteIsRefusedOnceAndSkipped) {
  RecordingServer recording;
  std::vector<std::string> chunks = {R"({"name":"nosuchcommand","pad":")"};
  for (int i = 0; i < 2048; ++i) chunks.push_back(std::string(1023, 'a') + (i % 2 == 0 ? "{" : "}"));
  chunks.push_back(R"("})" + kNoCommand);
  EXPECT_EQ(recording.Feed(chunks), (std::vector<std::string>{kUnreadable, kNoCommandReply}));
}

TEST(WebDriverServerFraming, ANewClientStartsWithAnEmptyBuffer) {
  RecordingServer recording;
  EXPECT_TRUE(recording.Feed({R"({"name":"nosuch)"}).empty());
  recording.server.OnClientConnected(2);
  EXPECT_EQ(recording.Feed({kNoCommand}), std::vector<std::string>{kNoCommandReply});
}

constexpr int32_t kShotWidth = 32;
constexpr int32_t kShotHeight = 16;

// The screen of a headless GL context as the application's surface.
class WebDriverScreenshotTest : public qxtest::RenderSystemGLTest<> {
 protected:
  WebDriverScreenshotTest() {
    m_surfaceWidth = kShotWidth;
    m_surfaceHeight = kShotHeight;
  }
  void SetUp() override {
    RenderSystemGLTest::SetUp();
    if (HasFatalFailure()) return;
    CQXSurfaceCreationInfo info;
    info.width = kShotWidth;
    info.height = kShotHeight;
    m_surface = QxSurface::CreateSurface(info, 1);
    ASSERT_NE(m_surface, nullptr);
    CQXAppContext::GetInstance()->SetSurface(m_surface.get());
  }
  void TearDown() override {
    CQXAppContext::Destroy();
    m_surface.reset();
    RenderSystemGLTest::TearDown();
  }

  std::unique_ptr<CQXSurface> m_surface;
};

// The PNG holds the screen's pixels as they are, red as red and the top row first.
TEST_F(WebDriverScreenshotTest, TheScreenshotIsThePngOfTheScreen) {
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  // GL counts rows from the bottom: this is the top-left quarter on the screen.
  glScissor(0, kShotHeight / 2, kShotWidth / 2, kShotHeight / 2);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  const std::vector<uint8_t> screen = m_gl->ReadPixels();

  RecordingServer recording;
  EXPECT_EQ(recording.Handle(R"({"name":"getwindowsize"})"),
            R"({"status":0,"value":{"height":16,"width":32}}qorvexend)");
  const std::string reply = recording.Handle(R"({"name":"getscreenshot"})");
  ASSERT_GT(reply.size(), 17u);
  EXPECT_EQ(reply.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(reply.substr(reply.size() - 9), "qorvexend");
  const std::filesystem::path path = qxtest::PicturePath("automation-screenshot.png");
  {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(reply.data(), 1, reply.size() - 9, file);
    std::fclose(file);
  }
  int32_t width = 0;
  int32_t height = 0;
  const std::vector<uint8_t> png = qxtest::ReadPng(path, &width, &height);
  EXPECT_EQ(width, kShotWidth);
  EXPECT_EQ(height, kShotHeight);
  EXPECT_EQ(png, screen);
  ASSERT_EQ(png.size(), static_cast<size_t>(kShotWidth * kShotHeight * 4));
  EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(std::vector<uint8_t>(png.end() - 4, png.end()), (std::vector<uint8_t>{255, 0, 0, 255}));
}

}  // namespace
