// The plain TCP socket against kernel sockets on 127.0.0.1: connecting, the result codes of
// sending and receiving, time-outs, closing peers, the server side, and a disconnect from another
// thread racing the calls under way.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "QxLogCapture.h"
#include "QxLoopback.h"
#include "network/socket/QxTCPSocket.h"

namespace {

using qxtest::FreePort;

// A listening descriptor on an ephemeral loopback port, made without the code under test.
class Listener {
 public:
  Listener() {
    m_descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind has the kernel pick a free one. getsockname then writes the
    // choice into the same structure, and m_port keeps it in host byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    EXPECT_EQ(::bind(m_descriptor, reinterpret_cast<sockaddr*>(&address), length), 0);
    // Up to the backlog, the kernel completes connections on its own, so a test can connect first
    // and accept afterwards on the same thread.
    EXPECT_EQ(::listen(m_descriptor, 4), 0);
    ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
  }
  ~Listener() {
    // ClosePeer sets m_peer back to -1, so a peer the test has already closed is not closed a
    // second time here.
    if (m_peer >= 0) ::close(m_peer);
    ::close(m_descriptor);
  }
  uint16_t Port() const { return m_port; }
  // Accepts the next connection and keeps it as the peer.
  int Accept() {
    // Blocks until a connection is queued and answers -1 on failure, which the tests check with
    // ASSERT_GE. The connections come out in the order they were made.
    m_peer = ::accept(m_descriptor, nullptr, nullptr);
    return m_peer;
  }
  void ClosePeer() {
    ::close(m_peer);
    m_peer = -1;
  }
  // ASSERT_EQ returns from this helper only: after a failed send the calling test is marked failed
  // but goes on.
  void SendFromPeer(const std::string& text) {
    ASSERT_EQ(::send(m_peer, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  }
  // TCP may deliver the bytes in pieces, so this reads until size bytes have come or the
  // connection ends. The result is cut to what arrived, so a short delivery shows up as a failed
  // comparison. It blocks while the peer's connection stays open and silent.
  std::string ReceiveAtPeer(size_t size) {
    std::string bytes(size, '\0');
    size_t got = 0;
    while (got < size) {
      const ssize_t n = ::recv(m_peer, bytes.data() + got, size - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  }

 private:
  int m_descriptor = -1;
  // The connection accepted last, or -1 while none is held.
  int m_peer = -1;
  uint16_t m_port = 0;
};

TEST(TCPSocket, ConnectsSendsReceivesAndCountsBytes) {
  Listener listener;
  qxtest::LogCapture log;
  CQXTCPSocket socket("127.0.0.1", listener.Port());
  ASSERT_TRUE(socket.Connect());
  ASSERT_GE(listener.Accept(), 0);
  EXPECT_TRUE(socket.IsConnected());
  EXPECT_TRUE(log.Contains("Connected on host: 127.0.0.1 & port: " + std::to_string(listener.Port())));

  uint32_t sent = 0;
  EXPECT_EQ(socket.Send("hello", 5, &sent), IQXSocket::Success);
  EXPECT_EQ(sent, 5u);
  EXPECT_EQ(listener.ReceiveAtPeer(5), "hello");

  listener.SendFromPeer("world!");
  char buffer[16] = {};
  uint32_t received = 0;
  // The buffer has room for 16 bytes, yet the call succeeds with the 6 that are there: it does not
  // wait for a full buffer.
  EXPECT_EQ(socket.Receive(buffer, sizeof(buffer), &received), IQXSocket::Success);
  EXPECT_EQ(std::string(buffer, received), "world!");
  // The counters hold payload bytes: 5 for "hello" and 6 for "world!".
  EXPECT_EQ(socket.GetBytesSent(), 5u);
  EXPECT_EQ(socket.GetBytesReceived(), 6u);

  // A second connect leaves the first connection alone.
  EXPECT_FALSE(socket.Connect());
  EXPECT_TRUE(log.Contains("already connected"));
  EXPECT_TRUE(socket.IsConnected());
  EXPECT_EQ(socket.Send("!", 1), IQXSocket::Success);
  EXPECT_EQ(listener.ReceiveAtPeer(1), "!");
}

TEST(TCPSocket, PeerCloseEndsTheConnectionAndLaterSendsFailWithoutSignal) {
  Listener listener;
  qxtest::LogCapture log;
  auto socket = CQXTCPSocket::Create("127.0.0.1", listener.Port());
  ASSERT_TRUE(socket->Connect());
  ASSERT_GE(listener.Accept(), 0);
  listener.ClosePeer();
  char buffer[8];
  // Starts at 7 so that the check for 0 below proves that Receive writes the count on a closed
  // connection too.
  uint32_t received = 7;
  EXPECT_EQ(socket->Receive(buffer, sizeof(buffer), &received), IQXSocket::Closed);
  EXPECT_EQ(received, 0u);
  // Nobody called Disconnect: Receive dropped the connection itself when it read the end of the
  // stream.
  EXPECT_FALSE(socket->IsConnected());
  EXPECT_TRUE(log.Contains("Received 0 byte(s) on socket:"));
  EXPECT_TRUE(log.Contains("Terminating Connection."));
  // The socket has no descriptor any more, so sending fails.
  EXPECT_EQ(socket->Send("x", 1), IQXSocket::Error);
}

TEST(TCPSocket, SendToAPeerThatHasGoneFailsInsteadOfKillingTheProcess) {
  Listener listener;
  CQXTCPSocket socket("127.0.0.1", listener.Port());
  ASSERT_TRUE(socket.Connect());
  ASSERT_GE(listener.Accept(), 0);
  listener.ClosePeer();
  // The first send may still be accepted by the kernel; the reset makes a later one fail (EPIPE).
  IQXSocket::Status status = IQXSocket::Success;
  std::string block(65536, 'x');
  for (int i = 0; i < 50 && status == IQXSocket::Success; ++i) {
    status = socket.Send(block.data(), static_cast<uint32_t>(block.size()));
    // The pause gives the peer's reset time to arrive between sends; 50 rounds allow it at least
    // 100 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Reaching this line is half the test: an unhandled SIGPIPE would have ended the whole test
  // process.
  EXPECT_EQ(status, IQXSocket::Error);
}

TEST(TCPSocket, ReceiveWithTimeoutDisconnectsOnExpiryAndWaitsWhenNegative) {
  Listener listener;
  // This socket connects first, so the one Accept below takes its connection and "late" goes to
  // it. The sockets made in the loop stay in the listener's queue unaccepted, and so receive
  // nothing.
  CQXTCPSocket quiet("127.0.0.1", listener.Port());
  ASSERT_TRUE(quiet.Connect());
  ASSERT_GE(listener.Accept(), 0);
  char buffer[8];
  uint32_t received = 0;
  // A time-out of 0 expires at once and one of 30 after a wait. Both answer Error, not WouldBlock,
  // and both cost the socket its connection, so each round needs a new one.
  for (int16_t timeout : {int16_t{0}, int16_t{30}}) {
    CQXTCPSocket socket("127.0.0.1", listener.Port());
    ASSERT_TRUE(socket.Connect());
    EXPECT_EQ(socket.ReceiveWithTimeout(buffer, sizeof(buffer), &received, timeout), IQXSocket::Error) << timeout;
    EXPECT_FALSE(socket.IsConnected()) << timeout;
  }

  // The data comes after 50 ms, later than the longer time-out above, so the call with -1 has to
  // wait for it.
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    listener.SendFromPeer("late");
  });
  EXPECT_EQ(quiet.ReceiveWithTimeout(buffer, sizeof(buffer), &received, -1), IQXSocket::Success);
  sender.join();
  EXPECT_EQ(std::string(buffer, received), "late");
  EXPECT_TRUE(quiet.IsConnected());
}

// A reader waits on the connection: data and the peer's close both end the wait, neither is
// consumed by it, and without a connection there is nothing to wait for.
TEST(TCPSocket, WaitForInputSeesDataAndThePeersCloseWithoutReading) {
  Listener listener;
  CQXTCPSocket socket("127.0.0.1", listener.Port());
  EXPECT_FALSE(socket.WaitForInput(0));
  ASSERT_TRUE(socket.Connect());
  ASSERT_GE(listener.Accept(), 0);
  // A wait that expires answers false and leaves the connection usable, unlike an expired
  // ReceiveWithTimeout.
  EXPECT_FALSE(socket.WaitForInput(50));

  listener.SendFromPeer("ab");
  EXPECT_TRUE(socket.WaitForInput(5000));
  // Answers true again without new data, because the first wait left "ab" in the kernel's buffer.
  EXPECT_TRUE(socket.WaitForInput(0));
  char buffer[8];
  uint32_t received = 0;
  EXPECT_EQ(socket.Receive(buffer, sizeof(buffer), &received), IQXSocket::Success);
  EXPECT_EQ(std::string(buffer, received), "ab");
  EXPECT_FALSE(socket.WaitForInput(0));

  listener.ClosePeer();
  // The end of the stream counts as input, so a reader that waits first still goes on to Receive
  // and learns there that the connection is closed.
  EXPECT_TRUE(socket.WaitForInput(5000));
  EXPECT_EQ(socket.Receive(buffer, sizeof(buffer), &received), IQXSocket::Closed);
  EXPECT_FALSE(socket.WaitForInput(0));
}

TEST(TCPSocket, NonBlockingReadsWouldBlockSilentlyAndKeepTheConnection) {
  Listener listener;
  CQXTCPSocket socket("127.0.0.1", listener.Port());
  ASSERT_TRUE(socket.Connect());
  ASSERT_GE(listener.Accept(), 0);
  // Set after connecting, so the connect itself ran on a blocking socket.
  ASSERT_TRUE(socket.SetBlocking(false));
  qxtest::LogCapture log;
  char buffer[8];
  uint32_t received = 0;
  EXPECT_EQ(socket.Receive(buffer, sizeof(buffer), &received), IQXSocket::WouldBlock);
  EXPECT_EQ(socket.TryReceive(buffer, sizeof(buffer), &received), IQXSocket::WouldBlock);
  EXPECT_TRUE(socket.IsConnected());
  EXPECT_FALSE(log.Contains("did not complete"));

  // A full send buffer answers WouldBlock too, after some bytes went out.
  std::string block(1 << 20, 'y');
  IQXSocket::Status status = IQXSocket::Success;
  // The peer reads nothing, so the blocks pile up in the kernel's buffers until one no longer
  // fits. The 64 rounds offer 64 MiB at most, so the loop ends even if WouldBlock does not come.
  for (int i = 0; i < 64 && status == IQXSocket::Success; ++i) {
    status = socket.Send(block.data(), static_cast<uint32_t>(block.size()));
  }
  EXPECT_EQ(status, IQXSocket::WouldBlock);
  EXPECT_FALSE(log.Contains("did not complete"));
  EXPECT_TRUE(socket.IsConnected());
}

TEST(TCPSocket, FailuresAreReportedWithTheirCall) {
  qxtest::LogCapture log;
  // FreePort answers a port with no listener on it, so the kernel refuses the connection at once.
  CQXTCPSocket refused("127.0.0.1", FreePort());
  EXPECT_FALSE(refused.Connect());
  EXPECT_TRUE(log.Contains("::connect() operation did not complete due to the following: Connection refused"));

  // The top-level domain "invalid" is reserved and does not resolve, so this fails in the name
  // lookup, before any connect.
  CQXTCPSocket unknown("no-such-host.invalid", 80);
  EXPECT_FALSE(unknown.Connect());
  bool errorLine = false;
  for (const auto& line : log.Lines()) {
    // Compares only the start of the message, since the text after "Error: " comes from the
    // system's resolver and can differ. The severity and the tag are checked on that same line.
    if (line.message.find("Failed to convert host name <no-such-host.invalid> to address. Error: ") == 0) {
      errorLine = line.severity == CQXLogSeverity::Error && line.tag == "CQXTCPSocketPriv_Base";
    }
  }
  EXPECT_TRUE(errorLine);

  // Bind takes a numeric address: even "localhost" fails in inet_pton, so no lookup stands in for
  // it.
  CQXTCPSocket named("localhost", 0);
  EXPECT_FALSE(named.Bind());
  EXPECT_TRUE(log.Contains("::inet_pton() operation did not complete"));
}

TEST(TCPSocket, ServerSideBindsListensAndAccepts) {
  const uint16_t port = FreePort();
  CQXTCPSocket server("127.0.0.1", port);
  ASSERT_TRUE(server.Bind());
  EXPECT_TRUE(server.IsBound());
  EXPECT_FALSE(server.Bind());
  ASSERT_TRUE(server.Listen(4));
  // Without this the Accept below would block, as no client has connected yet.
  ASSERT_TRUE(server.SetBlocking(false));

  {
    qxtest::LogCapture log;
    // An empty queue is the normal case for a polled listener, so it answers null and logs
    // nothing.
    EXPECT_EQ(server.Accept(false), nullptr);
    EXPECT_TRUE(log.Lines().empty());
  }

  CQXTCPSocket client("127.0.0.1", port);
  ASSERT_TRUE(client.Connect());
  std::unique_ptr<CQXTCPSocket> accepted;
  // The listener does not block, so the connection is polled for: 200 tries, 5 ms apart, give it
  // about a second.
  for (int i = 0; i < 200 && accepted == nullptr; ++i) {
    accepted = server.Accept(true);
    if (accepted == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(accepted, nullptr);
  EXPECT_TRUE(accepted->IsConnected());
  EXPECT_EQ(client.Send("ping", 4), IQXSocket::Success);
  char buffer[8];
  uint32_t received = 0;
  EXPECT_EQ(accepted->ReceiveWithTimeout(buffer, sizeof(buffer), &received, 2000), IQXSocket::Success);
  EXPECT_EQ(std::string(buffer, received), "ping");

  // Destroying the accepted socket closes its descriptor, which the client sees as the end of the
  // stream.
  accepted.reset();
  EXPECT_EQ(client.ReceiveWithTimeout(buffer, sizeof(buffer), &received, 2000), IQXSocket::Closed);
  EXPECT_TRUE(server.Disconnect());
  EXPECT_FALSE(server.IsBound());
}

TEST(TCPSocket, SocketsThatNeverConnectedReleaseTheirDescriptor) {
  // fcntl with F_GETFD fails for a number that is not open, so this counts the open descriptors
  // below 4096. The counts compare only while nothing else in the process opens or closes one.
  auto openDescriptors = [] {
    int count = 0;
    for (int fd = 0; fd < 4096; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1) ++count;
    }
    return count;
  };
  const int before = openDescriptors();
  for (int i = 0; i < 20; ++i) {
    // The socket goes out of scope in each round. Were its descriptor kept after the failed
    // connect, the count would end 20 higher.
    CQXTCPSocket socket("127.0.0.1", FreePort());
    EXPECT_FALSE(socket.Connect());
  }
  EXPECT_EQ(openDescriptors(), before);
}

// A listener whose accept queue is full drops further connects' packets without an answer, as a
// host that black-holes them does: the connect gives up at its time-out, with the system's error.
TEST(TCPSocket, AConnectThatIsNeverAnsweredEndsAtItsTimeOut) {
  const int full = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(full, 0), 0);
  ::getsockname(full, reinterpret_cast<sockaddr*>(&address), &length);
  // With a backlog of 0 the queue holds one connection.
  const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), length), 0);

  qxtest::LogCapture log;
  CQXTCPSocket socket("127.0.0.1", ntohs(address.sin_port));
  EXPECT_EQ(socket.GetConnectTimeout(), CQXTCPSocket::kDefaultConnectTimeoutMs);
  // Far shorter than the kernel's own limit for an unanswered connect, so the failure below comes
  // from this setting.
  socket.SetConnectTimeout(300);
  EXPECT_FALSE(socket.Connect());
  EXPECT_FALSE(socket.IsConnected());
  EXPECT_TRUE(log.Contains("::connect() operation did not complete due to the following: Connection timed out"));
  // The descriptor is back in blocking mode.
  EXPECT_EQ(::fcntl(socket.GetDescriptor(), F_GETFL) & O_NONBLOCK, 0);

  // Once the queue has room the same kind of connect goes through, in blocking mode too.
  ::close(::accept(full, nullptr, nullptr));
  // Accepting the filler's connection freed its place in the queue, so this handshake is answered
  // well within 5 s.
  CQXTCPSocket answered("127.0.0.1", ntohs(address.sin_port));
  answered.SetConnectTimeout(5000);
  EXPECT_TRUE(answered.Connect());
  EXPECT_EQ(::fcntl(answered.GetDescriptor(), F_GETFL) & O_NONBLOCK, 0);
  ::close(filler);
  ::close(full);
}

// Another thread disconnects the socket while a call is under way on it: the call ends, and no call
// ever reaches the descriptor's number once it has been closed and given to another connection (a
// decoy here, whose bytes must stay unread and whose peer must get nothing).
TEST(TCPSocket, ADisconnectRacingACallNeverLetsItReachADescriptorGivenOutAgain) {
  struct Case {
    const char* name;
    bool blocking;
    // Runs on the caller thread, over and over. The lambdas write to the buffer and count declared
    // below, which is sound because each round joins its thread before the next one starts.
    std::function<IQXSocket::Status(CQXTCPSocket&)> call;
  };
  char buffer[64];
  uint32_t count = 0;
  const std::string bytes(16, 's');
  const std::vector<Case> cases = {
      {"Receive", true, [&](CQXTCPSocket& s) { return s.Receive(buffer, sizeof(buffer), &count); }},
      {"ReceiveWithTimeout", true,
       [&](CQXTCPSocket& s) { return s.ReceiveWithTimeout(buffer, sizeof(buffer), &count, 20); }},
      {"TryReceive", false, [&](CQXTCPSocket& s) { return s.TryReceive(buffer, sizeof(buffer), &count); }},
      {"Send", false, [&](CQXTCPSocket& s) { return s.Send(bytes.data(), static_cast<uint32_t>(bytes.size())); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 100; ++round) {
      int pair[2];
      // The socket under test takes over pair[0]. pair[1] stays open and silent until the end of
      // the round, so a blocking Receive can end only through the Disconnect.
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
      auto socket = CQXTCPSocket::CreateForAccepted(pair[0], "peer", 0);
      ASSERT_TRUE(socket->SetBlocking(c.blocking));
      std::atomic<bool> calling{false};
      std::thread caller([&] {
        for (;;) {
          // Raised before the call, so the Disconnect may land before, during or between calls;
          // the 100 rounds vary the moment.
          calling.store(true);
          const IQXSocket::Status status = c.call(*socket);
          // WouldBlock alone is no end, as a non-blocking call answers it whenever there is no
          // data or no room. It ends the loop only once the socket is disconnected as well. After
          // Success the loop calls again.
          if (status == IQXSocket::Error || status == IQXSocket::Closed ||
              (status == IQXSocket::WouldBlock && !socket->IsConnected())) {
            break;
          }
        }
      });
      while (!calling.load()) std::this_thread::yield();
      socket->Disconnect();
      // The kernel hands out the lowest free descriptor number, so the decoy can get the one the
      // socket has just given up, while the caller may still be in its loop.
      int decoy[2];
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, decoy), 0);
      ASSERT_EQ(::send(decoy[1], "decoy", 5, 0), 5);
      caller.join();
      char left[8];
      // All 5 bytes must still be there: a late receive on the reused number would have taken
      // them.
      EXPECT_EQ(::recv(decoy[0], left, sizeof(left), 0), 5) << "round " << round;
      // A late send on the reused number would arrive here as "s" bytes. The pair is non-blocking,
      // so with nothing to read this answers -1 instead of waiting.
      EXPECT_EQ(::recv(decoy[1], left, sizeof(left), 0), -1) << "round " << round;
      socket.reset();
      for (int descriptor : {pair[1], decoy[0], decoy[1]}) ::close(descriptor);
      // The ASSERTs and EXPECTs above would fail in much the same way in later rounds, so the
      // first bad round ends the test.
      if (HasFailure()) return;
    }
  }
}

}  // namespace
