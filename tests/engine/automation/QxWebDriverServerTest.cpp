// The automation server's own commands and its cutting of commands out of the received stream,
// checked through a reply sink without a connection; the screenshot on a headless GL context.
#include <GLES2/gl2.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../network/QxCacheTestSupport.h"
#include "../renderer/QxRenderSystemGLTestSupport.h"
#include "QxLogCapture.h"
#include "QxLoopback.h"
#include "QxPngFile.h"
#include "appcontext/QxAppContext.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxInputBridgeLocator.h"
#include "appcontext/QxKeyboardInputBridge.h"
#include "automation/QxWebDriver.h"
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
  // The replies to the chunks fed one after another, as received from the client of the serial.
  std::vector<std::string> Feed(const std::vector<std::string>& chunks, uint64_t connection = 1) {
    replies.clear();
    for (const std::string& chunk : chunks) server.OnCommandReceived(connection, CQXString(chunk));
    return replies;
  }
  CQXWebDriver server;
  std::vector<std::string> replies;
};

std::string ServerStatusReply(int status, const std::string& value) {
  return "{\"status\":" + std::to_string(status) + ",\"value\":\"" + value + "\"}qorvexend";
}

const std::string kUnknownCommandText = R"({"name":"nosuchcommand"})";
const std::string kUnknownCommandReply = ServerStatusReply(9, "");
const std::string kUnreadableReply = ServerStatusReply(13, "");

// One server per process, made by the first call and gone with the application's teardown.
TEST(WebDriverServerInstance, TheInstanceIsMadeOnceAndReleasedWithTheApplication) {
  EXPECT_EQ(CQXWebDriver::GetExisting(), nullptr);
  CQXWebDriver* server = CQXWebDriver::GetInstance(0, CQXString("127.0.0.1"));
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(CQXWebDriver::GetExisting(), server);
  EXPECT_EQ(CQXWebDriver::GetInstance(1, CQXString("127.0.0.2")), server);
  CQXAppLifecycleDeleteQueue::Destroy();
  EXPECT_EQ(CQXWebDriver::GetExisting(), nullptr);
}

TEST(WebDriverServerInstance, APortInUseLeavesTheServerInertWithALogLine) {
  const int busy = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(busy, 1), 0);
  ::getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length);
  qxtest::LogCapture log;
  CQXWebDriver server(ntohs(address.sin_port), CQXString("127.0.0.1"));
  EXPECT_FALSE(server.Start());
  EXPECT_TRUE(log.Contains("Failed to initialize socket server."));
  ::close(busy);
}

// A plain client of the server on 127.0.0.1.
class ServerTestClient {
 public:
  explicit ServerTestClient(uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~ServerTestClient() { ::close(m_fd); }
  void Send(const std::string& text) {
    EXPECT_EQ(::send(m_fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  }
  // What arrives until nothing more comes for quietMs.
  std::string ReadUntilQuiet(int quietMs) {
    std::string received;
    pollfd wait{m_fd, POLLIN, 0};
    char buffer[4096];
    while (::poll(&wait, 1, quietMs) > 0) {
      const ssize_t count = ::recv(m_fd, buffer, sizeof(buffer), 0);
      if (count <= 0) break;
      received.append(buffer, static_cast<size_t>(count));
    }
    return received;
  }
  // Sends without a check: false when the connection has gone.
  bool TrySend(const std::string& text) {
    return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Ends what the client sends and waits (timeoutMs at most) until the server has closed its end,
  // which it does once it has let the client go.
  bool FinishAndWaitUntilLetGo(int timeoutMs) {
    ::shutdown(m_fd, SHUT_WR);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd wait{m_fd, POLLIN, 0};
    char buffer[4096];
    while (std::chrono::steady_clock::now() < limit) {
      if (::poll(&wait, 1, 10) > 0 && ::recv(m_fd, buffer, sizeof(buffer), 0) <= 0) return true;
    }
    return false;
  }
  bool connected = false;

 private:
  int m_fd;
};

// The next count replies (terminators taken off), read while the test thread serves the server.
std::vector<std::string> ServeAndRead(qxtest::TestThreadLoop& loop, ServerTestClient& client, size_t count) {
  std::vector<std::string> replies;
  std::string received;
  EXPECT_TRUE(loop.RunUntil([&] {
    received += client.ReadUntilQuiet(10);
    for (size_t end = received.find("qorvexend"); end != std::string::npos; end = received.find("qorvexend")) {
      replies.push_back(received.substr(0, end));
      received.erase(0, end + 9);
    }
    return replies.size() >= count;
  }));
  return replies;
}

// A reply made after its client has gone (a long gesture ending) never reaches the next client.
TEST(WebDriverServerConnections, AReplyForAClientThatHasGoneIsDropped) {
  qxtest::TestThreadLoop loop;
  const uint16_t port = qxtest::FreePort();
  CQXWebDriver server(port, CQXString("127.0.0.1"));
  ASSERT_TRUE(server.Start());
  uint64_t first = 0;
  {
    ServerTestClient client(port);
    ASSERT_TRUE(client.connected);
    client.Send(kUnknownCommandText);
    std::string reply;
    ASSERT_TRUE(loop.RunUntil([&] {
      reply += client.ReadUntilQuiet(10);
      return !reply.empty();
    }));
    EXPECT_EQ(reply, kUnknownCommandReply);
    first = server.GetConnection();
    ASSERT_NE(first, 0u);
  }
  ServerTestClient next(port);
  ASSERT_TRUE(next.connected);
  next.Send(kUnknownCommandText);
  ASSERT_TRUE(loop.RunUntil([&] { return server.GetConnection() != first; }));
  EXPECT_EQ(next.ReadUntilQuiet(300), kUnknownCommandReply);
  server.RespondSuccessTo(first);
  server.RespondSuccessTo(server.GetConnection());
  EXPECT_EQ(next.ReadUntilQuiet(300), R"({"status":0}qorvexend)");
}

// Commands that a client sent before it went are not run: here they would set the clock's time
// dilation.
TEST(WebDriverServerConnections, CommandsOfAClientThatHasGoneAreDropped) {
  qxtest::TestThreadLoop loop;
  const uint16_t port = qxtest::FreePort();
  CQXWebDriver server(port, CQXString("127.0.0.1"));
  ASSERT_TRUE(server.Start());
  {
    ServerTestClient client(port);
    ASSERT_TRUE(client.connected);
    std::string commands;
    for (int i = 0; i < 20; ++i) commands += R"({"name":"settimedilation","args":["0.5"]})";
    client.Send(commands);
    // The transport reads the commands before the end of the stream; the main thread has not
    // looked yet.
    ASSERT_TRUE(client.FinishAndWaitUntilLetGo(10000));
  }
  ServerTestClient next(port);
  ASSERT_TRUE(next.connected);
  next.Send(kUnknownCommandText);
  EXPECT_EQ(ServeAndRead(loop, next, 1), std::vector<std::string>{R"({"status":9,"value":""})"});
  EXPECT_EQ(QxGetFrameworkTime().GetTimeDilation(), 1.0f);
}

// The server may go while a client floods it: the transport's thread, which cuts the commands
// and takes them on with the transport, ends before either goes.
TEST(WebDriverServerConnections, TheServerGoesSafelyWhileAClientSends) {
  qxtest::TestThreadLoop loop;
  std::string commands;
  for (int i = 0; i < 200; ++i) commands += kUnknownCommandText;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const uint16_t port = qxtest::FreePort();
    auto server = std::make_unique<CQXWebDriver>(port, CQXString("127.0.0.1"));
    ASSERT_TRUE(server->Start());
    ServerTestClient client(port);
    ASSERT_TRUE(client.connected);
    std::atomic<bool> stop{false};
    std::thread sender([&] {
      while (!stop.load() && client.TrySend(commands)) {
      }
    });
    const bool served = loop.RunUntil([&] { return server->GetConnection() != 0; });
    server.reset();
    stop.store(true);
    sender.join();
    ASSERT_TRUE(served);
  }
}

// A client that sends more commands than may wait for the main thread gets the rest refused, each
// in its turn after the replies of the commands before it.
TEST(WebDriverServerConnections, CommandsBeyondTheBoundAreRefusedInTurn) {
  qxtest::TestThreadLoop loop;
  const uint16_t port = qxtest::FreePort();
  CQXWebDriver server(port, CQXString("127.0.0.1"));
  qxtest::LogCapture log;
  ASSERT_TRUE(server.Start());
  ServerTestClient client(port);
  ASSERT_TRUE(client.connected);
  constexpr size_t kSent = CQXWebDriver::kMaxPendingCommands + 10;
  std::string commands;
  for (size_t i = 0; i < kSent; ++i) commands += kUnknownCommandText;
  client.Send(commands);
  // All of it is cut before the main thread answers any: the refusals follow the first in the
  // same read.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!log.Contains("Commands refused") && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(log.Contains("Commands refused"));
  std::vector<std::string> expected(CQXWebDriver::kMaxPendingCommands, R"({"status":9,"value":""})");
  expected.resize(kSent, R"({"status":13,"value":"Too many commands wait for their replies."})");
  EXPECT_EQ(ServeAndRead(loop, client, kSent), expected);
  EXPECT_EQ(log.Count("Commands refused: 64 commands of this client wait for their replies already."), 1u);
  // Once answered, the client may send again.
  client.Send(kUnknownCommandText);
  EXPECT_EQ(ServeAndRead(loop, client, 1), std::vector<std::string>{R"({"status":9,"value":""})"});
}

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
      {R"({"name":"settimedilation"})", ServerStatusReply(9, count)},
      {R"({"name":"settimedilation","args":["1","2"]})", ServerStatusReply(9, count)},
      {R"({"name":"settimedilation","args":["abc"]})", ServerStatusReply(9, type)},
      {R"({"name":"settimedilation","args":[""]})", ServerStatusReply(9, type)},
      {R"({"name":"settimedilation","args":["0"]})", ServerStatusReply(9, positive)},
      {R"({"name":"settimedilation","args":["-1"]})", ServerStatusReply(9, positive)},
      {R"({"name":"hidekeyboard"})", ServerStatusReply(13, "")},
      {R"({"name":"iskeyboardshown"})", ServerStatusReply(13, "")},
      {R"({"name":"getwindowsize"})", ServerStatusReply(23, "")},
      {R"({"name":"getscreenshot"})", ServerStatusReply(23, "")},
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
class ServerTestKeyboard : public CQXKeyboardInputBridge {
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
  ServerTestKeyboard keyboard;
  CQXInputBridgeLocator::RegisterKeyboardInputBridge(&keyboard);
  RecordingServer recording;
  keyboard.shown = true;
  EXPECT_EQ(recording.Handle(R"({"name":"iskeyboardshown"})"), R"({"status":0,"value":true}qorvexend)");
  keyboard.shown = false;
  EXPECT_EQ(recording.Handle(R"({"name":"iskeyboardshown"})"), R"({"status":0,"value":false}qorvexend)");
  EXPECT_EQ(recording.Handle(R"({"name":"hidekeyboard"})"), R"({"status":0}qorvexend)");
  keyboard.hides = false;
  EXPECT_EQ(recording.Handle(R"({"name":"hidekeyboard"})"), ServerStatusReply(13, ""));
  CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
}

// Arguments that are not texts are skipped (later ones move up); "args" that is no array leaves
// none. Either is logged as a warning, and the command's own checks answer.
TEST(WebDriverServerCommands, ArgumentsThatAreNotTextsAreLoggedAndSkipped) {
  CQXTime clock;
  QxSetFrameworkTime(&clock);
  RecordingServer recording;
  qxtest::LogCapture log;
  EXPECT_EQ(recording.Handle(R"({"name":"settimedilation","args":[5,"0.25"]})"), R"({"status":0}qorvexend)");
  EXPECT_FLOAT_EQ(clock.GetTimeDilation(), 0.25f);
  EXPECT_EQ(log.Count("Error parsing non-string argument for command: settimedilation"), 1u);
  EXPECT_EQ(recording.Handle(R"({"name":"SETTIMEDILATION","args":"0.5"})"),
            ServerStatusReply(9, "SetTimeDilation: Unexpected number of arguments. Time dilation factor expected"));
  EXPECT_TRUE(log.Contains("Error 'args' must be an array. Encountered while parsing command: SETTIMEDILATION"));
  // The client's mistake, answered with its status: no line is an error of the program.
  for (const qxtest::CapturedLine& line : log.Lines()) EXPECT_GT(line.severity, CQXLogSeverity::Error) << line.message;
  QxSetFrameworkTime(nullptr);
}

TEST(WebDriverServerFraming, CommandsAreCutOutOfTheStreamWhateverTheReads) {
  RecordingServer recording;
  std::vector<std::string> bytes;
  for (const char c : kUnknownCommandText) bytes.emplace_back(1, c);
  EXPECT_EQ(recording.Feed(bytes), std::vector<std::string>{kUnknownCommandReply});

  // Ten in one read, answered in order (two kinds, so that the order shows).
  std::string ten;
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) {
    ten += i % 2 == 0 ? kUnknownCommandText : "{\"name\":7}";
    expected.push_back(i % 2 == 0 ? kUnknownCommandReply : ServerStatusReply(9, ""));
  }
  EXPECT_EQ(recording.Feed({ten}), expected);

  // Braces and quotes inside strings do not count; white space between commands is passed over.
  EXPECT_EQ(recording.Feed({R"( {"name":"x}\"{","args":["}"]})", "\r\n", R"({"name":"y{"} )"}),
            (std::vector<std::string>{kUnknownCommandReply, kUnknownCommandReply}));

  // A command whose second half comes with the first half of the next.
  EXPECT_EQ(recording.Feed({R"({"name":"nosu)", R"(chcommand"}{"na)", R"(me":7})"}),
            (std::vector<std::string>{kUnknownCommandReply, ServerStatusReply(9, "")}));
}

// A client whose stream holds anything but commands is let go, and nothing it sent from the read
// that shows it on is run: here every command that ran would be answered. Each case is a client of
// its own; its last command, after the foreign text, would be answered were the client still heard.
TEST(WebDriverServerFraming, AStreamThatIsNotCommandsIsAbandonedAtOnce) {
  RecordingServer recording;
  qxtest::LogCapture log;
  const std::string padded = "GET /" + std::string(1024 - 5, 'A');
  const std::string requestTail = " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> replies;
  } cases[] = {
      {"a request line padded to one read, the command in the next",
       {padded, kUnknownCommandText + requestTail, kUnknownCommandText},
       {}},
      {"a request's command and its HTTP version in one read", {kUnknownCommandText + requestTail}, {}},
      {"a POST whose body is a command", {"POST / HTTP/1.1\r\n\r\n" + kUnknownCommandText}, {}},
      {"garbage, then a command", {"hello", kUnknownCommandText}, {}},
      {"a TLS hello", {std::string("\x16\x03\x01\x02\x00\x01", 6), kUnknownCommandText}, {}},
      // What came in reads before is commands, and is answered.
      {"a closing brace too many",
       {kUnknownCommandText, "}" + kUnknownCommandText, kUnknownCommandText},
       {kUnknownCommandReply}},
      {"an HTTP version inside braces, split over reads",
       {R"({"name":"nosuchcommand" HTT)", R"(P/1.1})", kUnknownCommandText},
       {}},
  };
  uint64_t connection = 100;
  for (const auto& c : cases) {
    log.Clear();
    EXPECT_EQ(recording.Feed(c.chunks, ++connection), c.replies) << c.name;
    EXPECT_EQ(log.Count("what it sent is not a command"), 1u) << c.name;
  }

  // Protocol clients see no change: such text inside a string is text, and an object that is no
  // JSON is answered with its status on a connection that goes on.
  log.Clear();
  EXPECT_EQ(recording.Feed({R"({"name":"GET / HTTP/1.1"})", kUnknownCommandText}, ++connection),
            (std::vector<std::string>{kUnknownCommandReply, kUnknownCommandReply}));
  EXPECT_EQ(recording.Feed({R"({"name": nosuch})", kUnknownCommandText}, ++connection),
            (std::vector<std::string>{kUnreadableReply, kUnknownCommandReply}));
  EXPECT_FALSE(log.Contains("what it sent is not a command"));
}

// Deeper than the JSON reader goes: refused as unreadable, with no harm done.
TEST(WebDriverServerFraming, DeeplyNestedJsonIsRefused) {
  RecordingServer recording;
  std::string nested = R"({"name":"getwindowsize","deep":)";
  for (int i = 0; i < 100000; ++i) nested += R"({"a":)";
  nested += "1" + std::string(100001, '}');
  EXPECT_EQ(recording.Feed({nested, kUnknownCommandText}),
            (std::vector<std::string>{kUnreadableReply, kUnknownCommandReply}));
}

// An object still open at 1 MiB is refused once; the rest of it is passed over, and the command
// after it is served.
TEST(WebDriverServerFraming, ACommandOverOneMebibyteIsRefusedOnceAndSkipped) {
  RecordingServer recording;
  std::vector<std::string> chunks = {R"({"name":"nosuchcommand","pad":")"};
  for (int i = 0; i < 2048; ++i) chunks.push_back(std::string(1023, 'a') + (i % 2 == 0 ? "{" : "}"));
  chunks.push_back(R"("})" + kUnknownCommandText);
  EXPECT_EQ(recording.Feed(chunks), (std::vector<std::string>{kUnreadableReply, kUnknownCommandReply}));
}

// Clients served side by side each have a buffer of their own: half a command of one does not
// swallow another's, and what a client left unfinished is gone with it.
TEST(WebDriverServerFraming, EachClientHasABufferOfItsOwn) {
  RecordingServer recording;
  recording.server.OnClientConnected(1);
  recording.server.OnClientConnected(2);
  EXPECT_TRUE(recording.Feed({R"({"name":"nosuch)"}, 1).empty());
  EXPECT_EQ(recording.Feed({kUnknownCommandText}, 2), std::vector<std::string>{kUnknownCommandReply});
  EXPECT_EQ(recording.Feed({R"(command"})"}, 1), std::vector<std::string>{kUnknownCommandReply});

  EXPECT_TRUE(recording.Feed({R"({"name":"nosuch)"}, 2).empty());
  recording.server.OnClientDisconnected(2);
  recording.server.OnClientConnected(3);
  EXPECT_EQ(recording.Feed({kUnknownCommandText}, 3), std::vector<std::string>{kUnknownCommandReply});
  EXPECT_EQ(recording.Feed({kUnknownCommandText}, 1), std::vector<std::string>{kUnknownCommandReply});
}

constexpr int32_t kScreenshotWidth = 32;
constexpr int32_t kScreenshotHeight = 16;

// The screen of a headless GL context as the application's surface.
class WebDriverScreenshotTest : public qxtest::RenderSystemGLTest<> {
 protected:
  WebDriverScreenshotTest() {
    m_surfaceWidth = kScreenshotWidth;
    m_surfaceHeight = kScreenshotHeight;
  }
  void SetUp() override {
    RenderSystemGLTest::SetUp();
    if (HasFatalFailure()) return;
    CQXSurfaceCreationInfo info;
    info.width = kScreenshotWidth;
    info.height = kScreenshotHeight;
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
  glScissor(0, kScreenshotHeight / 2, kScreenshotWidth / 2, kScreenshotHeight / 2);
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
  EXPECT_EQ(width, kScreenshotWidth);
  EXPECT_EQ(height, kScreenshotHeight);
  EXPECT_EQ(png, screen);
  ASSERT_EQ(png.size(), static_cast<size_t>(kScreenshotWidth * kScreenshotHeight * 4));
  EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(std::vector<uint8_t>(png.end() - 4, png.end()), (std::vector<uint8_t>{255, 0, 0, 255}));
}

}  // namespace
