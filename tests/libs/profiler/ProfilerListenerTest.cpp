/*
 * Drives the profiler's TCP listener over real loopback connections, through a Python client for a
 * whole session and through plain sockets where timing or connection state matters. Commands are
 * lines of text, and the answers are lines that begin with OK or ERROR, so tests compare them
 * whole. Clients are served one after another, which the idle-limit test relies on. Listener and
 * capture are process-wide, so the fixture stops both after each test.
 */
#include "ProfilerTraceCheck.h"

#include "QxTestFixtures.h"
#include "profiler/QxProfiler.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

class ProfilerListenerTest : public ::testing::Test {
 protected:
  void SetUp() override { CQXProfiler::SetCaptureEnabled(false); }
  void TearDown() override {
    // Listening ends before capture is switched off, so that a client's late start command cannot
    // switch capture on again.
    CQXProfiler::StopListening();
    CQXProfiler::SetCaptureEnabled(false);
  }

  // Runs the Python client over one connection and returns what it printed.
  std::string Talk(const std::string& steps) {
    // The paths are quoted, but steps is not: the shell has to split it into separate arguments,
    // and '' in it arrives as an empty command.
    const qxtest::CommandResult result =
        qxtest::Run(qxtest::ShellQuote(qxtest::Python()) + " " +
                    qxtest::ShellQuote((qxtest::ToolsDir() / "profiler" / "listener_client.py").string()) + " " +
                    std::to_string(CQXProfiler::GetListeningPort()) + " " + qxtest::ShellQuote(m_dir.Path().string()) +
                    " " + steps);
    EXPECT_EQ(result.status, 0);
    return result.output;
  }

  qxtest::TempDir m_dir;
};

// A client connected to 127.0.0.1:port, or -1.
int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On failure the descriptor is closed here, so the caller owns one only when the result is not
  // -1.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(ProfilerListenerTest, ClientSwitchesCaptureAndFetchesTheTrace) {
  std::string error;
  ASSERT_TRUE(CQXProfiler::StartListening(0, &error)) << error;
  ASSERT_TRUE(CQXProfiler::IsListening());
  ASSERT_NE(CQXProfiler::GetListeningPort(), 0);

  std::atomic<bool> producing{true};
  // Short blocks keep closing in the background, so await:Probe finds one no matter when the
  // client switched capture on.
  std::thread producer([&] {
    CQXProfiler::RegisterThread("Producer");
    while (producing.load()) {
      QX_PROFILER_BLOCK("Probe");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const std::string transcript = Talk("status start status await:Probe stop status dump bogus '' raw:300 eof");
  producing.store(false);
  // The flag is cleared first, since the producer loops until then, and the thread has to be
  // joined before its object is destroyed.
  producer.join();

  // The client prints the dump's file name and size, so the expected line is built from the file
  // it saved. The eleven steps give ten lines, as the empty command gets no answer.
  const std::string dumpAnswer = "dump-1.json " + std::to_string(qxtest::ReadFile(m_dir / "dump-1.json").size());
  EXPECT_EQ(transcript, "OK idle\nOK capturing\nOK capturing\nseen Probe\nOK idle\nOK idle\n" + dumpAnswer +
                            "\nERROR unknown command\nERROR line too long\neof\n");
  EXPECT_FALSE(CQXProfiler::IsCaptureEnabled());

  const ProfilerTraceSummary summary = CheckProfilerTrace(m_dir / "dump-1.json");
  ASSERT_TRUE(summary.valid);
  EXPECT_GE(summary.Count("X Producer Probe"), 1u);
}

TEST_F(ProfilerListenerTest, ListensOnLoopbackOnly) {
  ASSERT_TRUE(CQXProfiler::StartListening(0));
  char port[8];
  // Four upper-case hex digits with leading zeros match the port column of the table; port 8080
  // would be 1F90.
  std::snprintf(port, sizeof port, "%04X", CQXProfiler::GetListeningPort());
  // /proc/net/tcp: "sl local_address rem_address st ...", addresses in hex, state 0A = LISTEN.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::string localAddress;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // A local field such as 0100007F:1F90 ends in the 4 port digits; cutting 5 characters removes
    // the colon too and leaves the address.
    if (state == "0A" && local.size() > 5 && local.substr(local.size() - 4) == port) {
      localAddress = local.substr(0, local.size() - 5);
    }
  }
  EXPECT_EQ(localAddress, "0100007F");
}

TEST_F(ProfilerListenerTest, RefusesAPortInUseAndABadAddress) {
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t length = sizeof address;
  // The socket was bound to port 0, so the system picked a free port. Reading it back gives a port
  // that is certainly taken when the listener asks for it.
  getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);

  std::string error;
  EXPECT_FALSE(CQXProfiler::StartListening(ntohs(address.sin_port), &error));
  EXPECT_NE(error.find("bind"), std::string::npos) << error;
  EXPECT_FALSE(CQXProfiler::IsListening());
  EXPECT_EQ(CQXProfiler::GetListeningPort(), 0);
  close(holder);

  // Cleared so that the check below sees only the message of the second attempt.
  error.clear();
  EXPECT_FALSE(CQXProfiler::StartListening(0, &error, "localhost:1"));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(CQXProfiler::IsListening());
}

TEST_F(ProfilerListenerTest, StopsWhileASilentClientIsConnectedAndRestartsOnItsPort) {
  ASSERT_TRUE(CQXProfiler::StartListening(0));
  const uint16_t port = CQXProfiler::GetListeningPort();
  // Starting again while listening reports success but keeps the first port; the port asked for
  // here is ignored.
  EXPECT_TRUE(CQXProfiler::StartListening(port + 1));
  EXPECT_EQ(CQXProfiler::GetListeningPort(), port);

  const int client = Connect(port);
  ASSERT_GE(client, 0);
  ASSERT_EQ(send(client, "status\n", 7, MSG_NOSIGNAL), 7);
  char answer[64] = {};
  ASSERT_EQ(recv(client, answer, sizeof answer, 0), 8);
  // The zero-filled buffer leaves a terminator after the 8 bytes received, which the string
  // comparison needs.
  EXPECT_STREQ(answer, "OK idle\n");

  CQXProfiler::StopListening();
  EXPECT_FALSE(CQXProfiler::IsListening());
  // Zero means end of stream: the stop has to close the open connection instead of waiting for its
  // client to speak or leave.
  EXPECT_EQ(recv(client, answer, sizeof answer, 0), 0);
  close(client);

  // The listener's side closed first, so the old connection can linger in TIME_WAIT on this port;
  // binding it again has to work all the same.
  ASSERT_TRUE(CQXProfiler::StartListening(port));
  EXPECT_EQ(CQXProfiler::GetListeningPort(), port);
  const int again = Connect(port);
  EXPECT_GE(again, 0);
  close(again);
}

// One line received on fd within 10 s, or "" when the connection ends (or nothing comes).
std::string ReceiveLine(int fd) {
  timeval patience{10, 0};
  // The timeout applies to each recv, so it bounds a silence between bytes, not the time for the
  // whole line.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  std::string line;
  char c = 0;
  // Reading one byte at a time leaves whatever follows the newline in the socket for the next
  // call. A line cut short comes back without its newline and so never equals a full answer.
  while (recv(fd, &c, 1, 0) == 1) {
    line += c;
    if (c == '\n') return line;
  }
  return line;
}

// A partial send counts as failure. MSG_NOSIGNAL turns a closed peer into an error instead of a
// SIGPIPE that would end the test process.
bool Ask(int fd, const std::string& command) {
  const std::string text = command + "\n";
  return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

TEST_F(ProfilerListenerTest, AClientThatSaysNothingForTheIdleLimitIsLetGoAndTheNextIsServed) {
  ASSERT_TRUE(CQXProfiler::StartListening(0));
  const uint16_t port = CQXProfiler::GetListeningPort();
  // A client that keeps talking within the limit keeps its place for longer than the limit.
  const int talker = Connect(port);
  ASSERT_GE(talker, 0);
  for (int turn = 0; turn < 3; ++turn) {
    ASSERT_TRUE(Ask(talker, "status"));
    EXPECT_EQ(ReceiveLine(talker), "OK idle\n") << turn;
    // Each pause is 0.6 of the limit, but the three add up to 1.8 limits, so the connection
    // survives only if the limit restarts with each command.
    std::this_thread::sleep_for(std::chrono::milliseconds(kQxProfilerIdleLimitMs * 6 / 10));
  }
  ASSERT_TRUE(Ask(talker, "status"));
  EXPECT_EQ(ReceiveLine(talker), "OK idle\n");
  close(talker);

  // The attacker: one connects and says nothing, one stops halfway through a command; the client
  // behind them asks at once and waits its turn.
  const int silent = Connect(port);
  ASSERT_GE(silent, 0);
  const int waiting = Connect(port);
  ASSERT_GE(waiting, 0);
  ASSERT_TRUE(Ask(waiting, "status"));
  // The request of waiting is already sent and stays buffered; its answer can come only after
  // silent has been dropped, so silent is read first.
  EXPECT_EQ(ReceiveLine(silent), "");
  EXPECT_EQ(ReceiveLine(waiting), "OK idle\n");
  const int halfway = Connect(port);
  ASSERT_GE(halfway, 0);
  // Without a newline this is no complete command, so having received some bytes must not save the
  // client from the limit.
  ASSERT_EQ(send(halfway, "sta", 3, MSG_NOSIGNAL), 3);
  // Closing this connection frees the listener for halfway, whose turn comes before that of next.
  close(waiting);
  const int next = Connect(port);
  ASSERT_GE(next, 0);
  ASSERT_TRUE(Ask(next, "start"));
  EXPECT_EQ(ReceiveLine(halfway), "");
  EXPECT_EQ(ReceiveLine(next), "OK capturing\n");
  EXPECT_TRUE(CQXProfiler::IsListening());
  close(silent);
  close(halfway);
  close(next);
}

}  // namespace
