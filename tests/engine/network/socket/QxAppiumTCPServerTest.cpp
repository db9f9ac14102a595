// The automation server's transport against a scripted Python socket client
// (tests/tools/automation_client.py) on loopback addresses. The owner's slot runs on the test
// thread, reached through its event loop, as an owner on its own thread is.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../QxCacheTestSupport.h"
#include "QxLogCapture.h"
#include "QxLoopback.h"
#include "QxTestFixtures.h"
#include "network/socket/QxAppiumTCPServer.h"

namespace {

using qxtest::FreePort;

constexpr size_t kLargeReply = 3 * 1024 * 1024;

// The owner: answers "R:<chunk>", an empty text to "empty", a text with a NUL inside to "nul",
// 3 MiB of bytes to "big", and nothing to "hold"; "release" answers the held chunk with "H" (for
// the connection that sent it) and then itself. Each "owe" of a chunk made of them takes on a
// command that the test answers (at most two are owed; one more is refused in turn with "X");
// "flood" answers with 128 replies of 1 MiB. The framing the owner reports: "open" begins a
// command, "whole" is a whole command, "bye" has the client let go; blanks are answered with
// nothing.
struct Owner : CQXSignalHandler {
  explicit Owner(CQXAppiumTCPServer& server) : server(server) {
    server.DataReceived.Connect(*this, &Owner::OnData);
    server.ClientConnected.Connect(*this, &Owner::OnClientConnected);
    server.ClientDisconnected.Connect(*this, &Owner::OnClientDisconnected);
  }
  void OnClientConnected(uint64_t serial) {
    EXPECT_GT(serial, connection);
    connection = serial;
    ++connected;
  }
  void OnClientDisconnected(uint64_t serial) {
    EXPECT_LE(serial, connection);
    ++disconnected;
  }
  void OnData(uint64_t from, const CQXString& text) {
    chunks.push_back(text.GetStdString());
    const std::string& chunk = chunks.back();
    if (chunk == "hold") {
      held = from;
      return;
    }
    if (chunk == "open" || chunk == "whole") server.CommandStarted(from);
    if (chunk == "whole") server.CommandCompleted(from);
    if (chunk == "bye") server.LetGo(from);
    if (chunk == "open" || chunk == "whole" || chunk == "bye" || chunk.find_first_not_of(' ') == std::string::npos) {
      return;
    }
    if (chunk.rfind("owe", 0) == 0) {
      for (size_t at = 0; chunk.compare(at, 3, "owe") == 0; at += 3) {
        if (!server.BeginCommand(from, 2)) server.SendInTurn(from, "X");
      }
      return;
    }
    if (chunk == "flood") {
      for (int i = 0; i < 128; ++i) {
        std::vector<uint8_t> bytes(size_t{1} << 20, 'f');
        server.SendBytes(from, bytes);
      }
      return;
    }
    if (chunk == "release") server.Send(held, "H");
    if (chunk == "empty") {
      server.Send(from, "");
    } else if (chunk == "nul") {
      server.Send(from, CQXString("N\0tail", 6));
    } else if (chunk == "big") {
      std::vector<uint8_t> bytes(kLargeReply);
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 4096) % 251);
      server.SendBytes(from, bytes);
      EXPECT_TRUE(bytes.empty());
    } else {
      server.Send(from, ("R:" + chunk).c_str());
    }
  }

  CQXAppiumTCPServer& server;
  std::vector<std::string> chunks;
  // The serial last announced, and how many clients came and went.
  uint64_t connection = 0;
  size_t connected = 0;
  size_t disconnected = 0;
  uint64_t held = 0;
};

class AutomationTransportTest : public ::testing::Test {
 protected:
  // Runs clients side by side (each a list of steps, started in order with a pause between, or
  // once connected(n) holds for the n clients started so far) while the test thread serves the
  // owner's slot; answers each client's output lines.
  std::vector<std::vector<std::string>> RunClients(const std::string& host, uint16_t port,
                                                   const std::vector<std::vector<std::string>>& clients,
                                                   const std::function<void()>& whileRunning = {},
                                                   const std::function<bool(size_t)>& connected = {}) {
    std::vector<qxtest::CommandResult> results(clients.size());
    std::atomic<size_t> finished{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < clients.size(); ++i) {
      std::string command = qxtest::Python() + " " + (qxtest::ToolsDir() / "automation_client.py").string() + " " +
                            host + " " + std::to_string(port);
      for (const std::string& step : clients[i]) command += " " + qxtest::ShellQuote(step);
      threads.emplace_back([&results, &finished, command, i] {
        results[i] = qxtest::Run(command);
        ++finished;
      });
      if (i + 1 == clients.size()) break;
      if (connected) {
        EXPECT_TRUE(loop.RunUntil([&] { return connected(i + 1); }));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
    }
    if (whileRunning) whileRunning();
    EXPECT_TRUE(loop.RunUntil([&] { return finished.load() == clients.size(); }));
    for (std::thread& thread : threads) thread.join();
    std::vector<std::vector<std::string>> outputs;
    for (const qxtest::CommandResult& result : results) {
      std::vector<std::string> lines;
      std::istringstream in(result.output);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      outputs.push_back(lines);
    }
    return outputs;
  }

  qxtest::TestThreadLoop loop;
};

TEST_F(AutomationTransportTest, EachChunkIsAnsweredOnceAndAnEmptyTextAnswersNothing) {
  const uint16_t port = FreePort();
  CQXAppiumTCPServer server("127.0.0.1", port);
  Owner owner(server);
  qxtest::LogCapture log;
  ASSERT_TRUE(server.Start());
  EXPECT_TRUE(server.IsRunning());
  const std::string longText(1500, 'x');
  const auto outputs = RunClients("127.0.0.1", port,
                                  {{"send:a", "expect:R:a", "quiet:300", "send:empty", "quiet:300", "send:nul",
                                    "expect:N", "quiet:300", "send:c\\0d", "expect:R:c", "send:" + longText,
                                    "expect:R:" + longText.substr(0, 1024) + "R:" + longText.substr(1024)}});
  const std::vector<std::string> expected = {"got R:a",
                                             "quiet",
                                             "quiet",
                                             "got N",
                                             "quiet",
                                             "got R:c",
                                             "got R:" + longText.substr(0, 1024) + "R:" + longText.substr(1024)};
  EXPECT_EQ(outputs[0], expected);
  // A chunk is at most 1024 bytes: a longer text comes in two.
  EXPECT_EQ(owner.chunks,
            (std::vector<std::string>{"a", "empty", "nul", "c", longText.substr(0, 1024), longText.substr(1024)}));
  // The size of a read only, never its text.
  EXPECT_TRUE(log.Contains("DataReceived (1 bytes)."));
  EXPECT_FALSE(log.Contains(longText.substr(0, 100)));
}

TEST_F(AutomationTransportTest, ALargeBinaryReplyArrivesWhole) {
  const uint16_t port = FreePort();
  CQXAppiumTCPServer server("127.0.0.1", port);
  Owner owner(server);
  ASSERT_TRUE(server.Start());
  const auto outputs =
      RunClients("127.0.0.1", port, {{"send:big", "pattern:" + std::to_string(kLargeReply), "send:a", "expect:R:a"}});
  EXPECT_EQ(outputs[0], (std::vector<std::string>{"pattern 3145728 ok", "got R:a"}));
}

// A client that says nothing, or whose chunk is owed no reply (half a command), is let go once the
// connection was still for 2 s. One whose reply is owed is kept however long the reply takes.
TEST_F(AutomationTransportTest, AStillClientIsLetGoUnlessItsReplyIsOwed) {
  const uint16_t port = FreePort();
  CQXAppiumTCPServer server("127.0.0.1", port);
  Owner owner(server);
  ASSERT_TRUE(server.Start());
  for (const std::vector<std::string>& still :
       {std::vector<std::string>{"eof:10000"}, std::vector<std::string>{"send:hold", "eof:10000"}}) {
    SCOPED_TRACE(still.front());
    // The next client connects once the still one is accepted.
    const uint64_t before = owner.connection;
    const auto outputs = RunClients("127.0.0.1", port, {still, {"send:b", "expect:R:b"}}, {},
                                    [&](size_t started) { return owner.connection == before + started; });
    EXPECT_EQ(outputs[0], std::vector<std::string>{"eof 0"});
    EXPECT_EQ(outputs[1], std::vector<std::string>{"got R:b"});
  }
  // The owed reply comes after twice the limit.
  const auto outputs = RunClients("127.0.0.1", port, {{"send:owe", "expect:O", "send:a", "expect:R:a"}}, [&] {
    ASSERT_TRUE(loop.RunUntil([&] { return owner.chunks.back() == "owe"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * CQXAppiumTCPServer::kIdleLimitMs));
    server.Send(owner.connection, "O");
  });
  EXPECT_EQ(outputs[0], (std::vector<std::string>{"got O", "got R:a"}));
  EXPECT_EQ(owner.chunks, (std::vector<std::string>{"b", "hold", "b", "owe", "a"}));
}

// Bytes are no activity, whole commands are: a client that sends a blank now and then is let go
// by the idle limit, one that sends a whole command now and then is kept. A command begun has its
// own limit, which holds even while a reply is owed (which keeps the idle limit off).
TEST_F(AutomationTransportTest, OnlyWholeCommandsKeepAClientAndABegunCommandHasALimit) {
  const uint16_t port = FreePort();
  CQXAppiumTCPServer server("127.0.0.1", port);
  Owner owner(server);
  ASSERT_TRUE(server.Start());
  std::vector<std::string> wholeNowAndThen;
  for (int i = 0; i < 3; ++i) {
    wholeNowAndThen.insert(wholeNowAndThen.end(), {"send:whole", "sleep:1200"});
  }
  wholeNowAndThen.insert(wholeNowAndThen.end(), {"send:a", "expect:R:a"});
  const auto outputs = RunClients(
      "127.0.0.1", port, {{"trickle:400"}, wholeNowAndThen, {"send:owe", "sleep:300", "send:open", "eof:15000"}}, {},
      [&](size_t started) { return owner.connected == started; });
  EXPECT_EQ(outputs[0], std::vector<std::string>{"ended"});
  EXPECT_EQ(outputs[1], std::vector<std::string>{"got R:a"});
  EXPECT_EQ(outputs[2], std::vector<std::string>{"eof 0"});
}

// An owner that finds the stream is no protocol has the client let go at once: what the client
// sends after is never read.
TEST_F(AutomationTransportTest, AClientLetGoByItsOwnerIsReadNoMore) {
  const uint16_t port = FreePort();
  CQXAppiumTCPServer server("127.0.0.1", port);
  Owner owner(server);
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(RunClients("127.0.0.1", port, {{"send:bye", "sleep:300", "send:a", "eof:5000"}})[0],
            std::vector<std::string>{"eof 0"});
  EXPECT_EQ(owner.chunks, std::vector<std::string>{"bye"});
  EXPECT_EQ(RunClients("127.0.0.1", port, {{"send:b", "expect:R:b"}})[0], std::vector<std::string>{"got R:b"});
}

// Beyond the owner's limit of owed replies a command is refused, and its refusal waits for the
// replies owed before it.
TEST_F(AutomationTransportTest, ARefusalMadeAheadKeepsItsTurn) {
  const uint16_t port = FreePort();
  CQXAppiumTCPServer server("127.0.0.1", port);
  Owner owner(server);
  ASSERT_TRUE(server.Start());
  // The refusal is made before either owed reply: were it sent at once, the client would read "X12".
  const auto outputs = RunClients("127.0.0.1", port, {{"send:oweoweowe", "expect:12X"}}, [&] {
    ASSERT_TRUE(loop.RunUntil([&] { return !owner.chunks.empty(); }));
    EXPECT_EQ(owner.chunks, std::vector<std::string>{"oweoweowe"});
    server.Send(owner.connection, "1");
    server.Send(owner.connection, "2");
  });
  EXPECT_EQ(outputs[0], std::vector<std::string>{"got 12X"});
}

// Replies pile up for a client that does not read them only up to the bound; then it is let go
// and the next client is served.
TEST_F(AutomationTransportTest, AClientThatDoesNotReadIsLetGoAtTheBound) {
  const uint16_t port = FreePort();
  CQXAppiumTCPServer server("127.0.0.1", port);
  Owner owner(server);
  qxtest::LogCapture log;
  ASSERT_TRUE(server.Start());
  // The first client reads nothing until it has surely been let go; the next one connects then.
  const auto outputs =
      RunClients("127.0.0.1", port, {{"send:flood", "sleep:3000", "eof:8000"}, {"send:a", "expect:R:a"}}, {},
                 [&](size_t) { return log.Contains("it does not read its replies"); });
  ASSERT_EQ(outputs[0].size(), 1u);
  const std::string& line = outputs[0][0];
  ASSERT_EQ(line.rfind("eof ", 0), 0u) << line;
  EXPECT_LE(std::stoull(line.substr(4)), CQXAppiumTCPServer::kMaxWaitingBytes);
  EXPECT_TRUE(log.Contains("it does not read its replies"));
  EXPECT_EQ(outputs[1], std::vector<std::string>{"got R:a"});
}

// A reply may come after later chunks were answered; reading goes on while one is awaited.
TEST_F(AutomationTransportTest, RepliesGoOutAsTheyAreQueuedWhileReadingGoesOn) {
  const uint16_t port = FreePort();
  CQXAppiumTCPServer server("127.0.0.1", port);
  Owner owner(server);
  ASSERT_TRUE(server.Start());
  const auto outputs = RunClients(
      "127.0.0.1", port,
      {{"send:hold", "quiet:300", "send:a", "expect:R:a", "send:release", "expect:HR:release", "quiet:300"}});
  EXPECT_EQ(outputs[0], (std::vector<std::string>{"quiet", "got R:a", "got HR:release", "quiet"}));
}

// The first client leaves with a reply unanswered and another half-written; the next client gets
// neither, only its own replies.
TEST_F(AutomationTransportTest, AClientThatLeavesLosesItsRepliesAndTheNextOneIsServed) {
  const uint16_t port = FreePort();
  CQXAppiumTCPServer server("127.0.0.1", port);
  Owner owner(server);
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(RunClients("127.0.0.1", port, {{"send:hold", "quiet:300", "send:big", "pattern:100"}})[0],
            (std::vector<std::string>{"quiet", "pattern 100 ok"}));
  EXPECT_EQ(RunClients("127.0.0.1", port, {{"send:release", "expect:R:release", "quiet:500"}})[0],
            (std::vector<std::string>{"got R:release", "quiet"}));
  EXPECT_EQ(owner.chunks, (std::vector<std::string>{"hold", "big", "release"}));
}

// Clients are served side by side: twenty that hold half a command each do not delay another, whose
// every chunk is answered while they wait to be let go; a client that leaves is announced as gone.
TEST_F(AutomationTransportTest, StillClientsDoNotDelayTheOthers) {
  const uint16_t port = FreePort();
  CQXAppiumTCPServer server("127.0.0.1", port);
  Owner owner(server);
  ASSERT_TRUE(server.Start());
  std::vector<std::vector<std::string>> clients(20, std::vector<std::string>{"send:hold", "eof:10000"});
  clients.push_back({"send:a", "expect:R:a", "send:b", "expect:R:b", "send:c", "expect:R:c"});
  const auto outputs =
      RunClients("127.0.0.1", port, clients, {}, [&](size_t started) { return owner.connected == started; });
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(outputs[i], std::vector<std::string>{"eof 0"}) << i;
  EXPECT_EQ(outputs[20], (std::vector<std::string>{"got R:a", "got R:b", "got R:c"}));
  EXPECT_TRUE(loop.RunUntil([&] { return owner.disconnected == 21; }));
}

TEST_F(AutomationTransportTest, ListensOnlyOnTheAddressItIsGiven) {
  EXPECT_STREQ(CQXAppiumTCPServer::kDefaultBindAddress, "127.0.0.1");
  struct Case {
    const char* bound;
    const char* other;
  };
  for (const Case& c : {Case{"127.0.0.1", "127.0.0.2"}, Case{"127.0.0.2", "127.0.0.1"}}) {
    SCOPED_TRACE(c.bound);
    const uint16_t port = FreePort();
    CQXAppiumTCPServer server(c.bound, port);
    Owner owner(server);
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(RunClients(c.other, port, {{"send:a", "expect:R:a"}})[0], std::vector<std::string>{"refused"});
    EXPECT_EQ(RunClients(c.bound, port, {{"send:a", "expect:R:a"}})[0], std::vector<std::string>{"got R:a"});
  }
}

TEST_F(AutomationTransportTest, StartFailsOnAPortInUse) {
  const int busy = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(busy, 1), 0);
  ::getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length);
  CQXAppiumTCPServer server("127.0.0.1", ntohs(address.sin_port));
  EXPECT_FALSE(server.Start());
  EXPECT_FALSE(server.IsRunning());
  ::close(busy);
  EXPECT_TRUE(server.Start());
}

TEST_F(AutomationTransportTest, StopEndsAPendingAcceptAndTheCurrentConnection) {
  const uint16_t port = FreePort();
  CQXAppiumTCPServer server("127.0.0.1", port);
  Owner owner(server);
  ASSERT_TRUE(server.Start());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.Stop();
  EXPECT_TRUE(server.Join(5000));
  EXPECT_FALSE(server.IsRunning());
  EXPECT_EQ(RunClients("127.0.0.1", port, {{"send:a"}})[0], std::vector<std::string>{"refused"});

  // Started again, it keeps a client that waits for a reply until it is stopped.
  ASSERT_TRUE(server.Start());
  const auto outputs = RunClients("127.0.0.1", port, {{"send:hold", "closed:10000"}}, [&] {
    ASSERT_TRUE(loop.RunUntil([&] { return !owner.chunks.empty(); }));
    server.Stop();
    EXPECT_TRUE(server.Join(5000));
  });
  EXPECT_EQ(outputs[0], std::vector<std::string>{"closed"});
  EXPECT_EQ(owner.chunks, std::vector<std::string>{"hold"});
}

}  // namespace
