// The WebSocket client against python3-websockets on 127.0.0.1 (tests/tools/websocket_peer.py),
// over plain TCP and over TLS with certificates made by the openssl command at test time, against
// servers that answer the handshake with a message (websocket_eager_peer.py) or never answer
// (silent_peer.py), and the bounds of what it receives. The signals reach the test thread through
// its event loop, as they reach an owner on its own thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../QxCacheTestSupport.h"
#include "../QxScopedMaximumBodySize.h"
#include "QxLogCapture.h"
#include "QxLoopback.h"
#include "QxPeerProcess.h"
#include "QxSilentPeer.h"
#include "QxTestFixtures.h"
#include "QxWebSocketPeer.h"
#include "network/socket/QxSSLRootCertificateProvider.h"
#include "network/socket/QxWebSocket.h"
#include "signal/task/QxThreadPools.h"

namespace {

using Certificate = CQXSSLRootCertificateProvider::Certificate;
using qxtest::FreePort;
using qxtest::SilentListener;

// What a socket announced, delivered on the test thread; timeline holds all of it in order.
struct Announcements : CQXSignalHandler {
  // Connects the three signals to this object, so it has to be made before the connect whose
  // outcome it records. The handlers run only while the test thread's loop runs, so the fields
  // need no lock.
  explicit Announcements(CQXWebSocket& socket) {
    socket.MessageReceived.Connect(*this, &Announcements::OnMessage);
    socket.Disconnected.Connect(*this, &Announcements::OnDisconnected);
    socket.ConnectFinished.Connect(*this, &Announcements::OnConnectFinished);
  }
  // The signal brings only the type and the size; the bytes stay in the socket's queue until
  // ReadMessage takes them. In the timeline a message of type 2 with 5 bytes reads "message 2 5".
  void OnMessage(CQXWebSocket*, CQXWebSocket::MessageType type, unsigned int size) {
    messages.emplace_back(type, size);
    timeline.push_back("message " + std::to_string(type) + " " + std::to_string(size));
  }
  void OnDisconnected(CQXWebSocket*) {
    ++disconnected;
    timeline.push_back("disconnected");
  }
  // The number is the connect's status as an integer. The tests see 0 for a connection, 4 for a
  // handshake the server rejects and 1 for other failures.
  void OnConnectFinished(CQXWebSocket*, int32_t result) { timeline.push_back("finished " + std::to_string(result)); }

  std::vector<std::pair<CQXWebSocket::MessageType, unsigned int>> messages;
  int disconnected = 0;
  std::vector<std::string> timeline;
};

// The framework's thread pools, which StartConnect's workers come from.
struct InstalledThreadPools {
  InstalledThreadPools() { CQXThreadPools::SetInstance(&pools); }
  // Takes the pointer out before the member pools is destroyed, so that nobody can fetch a pool
  // that is going away.
  ~InstalledThreadPools() { CQXThreadPools::SetInstance(nullptr); }
  // A copy would clear the shared instance in its own destructor while the first object still
  // counts on it.
  InstalledThreadPools(const InstalledThreadPools&) = delete;
  InstalledThreadPools& operator=(const InstalledThreadPools&) = delete;

  CQXThreadPools pools{true, 1};
};

// Multiplying by 31, an odd number, runs through all 256 byte values in the first 256 positions.
// The term i / 997 shifts the sequence by one every 997 bytes, so blocks are not simply repeated
// and a lost or doubled block shows: position 1 holds 31, and position 997 holds 188 where the
// product alone would give 187.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 997) & 0xFF);
  return bytes;
}

const char* kMakeLoopbackCertificates = R"(set -e
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ca.key 2>/dev/null
openssl req -x509 -new -key ca.key -out ca.pem -days 2 -subj /CN=root \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out leaf.key 2>/dev/null
openssl req -new -key leaf.key -out leaf.csr -subj /CN=leaf
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > leaf.ext
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out leaf.pem -extfile leaf.ext \
  2>/dev/null
)";

// One peer process serves the suite over plain and TLS ports. The loop and the count of messages
// read belong to a single test, and the root certificates are set again before each one.
class WebSocketTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new qxtest::TempDir();
    const auto made = qxtest::Run("cd " + qxtest::ShellQuote(s_dir->Path().string()) + " && sh -c " +
                                  qxtest::ShellQuote(kMakeLoopbackCertificates));
    // On failure s_peer stays null, which SetUp tests before it uses the pointer.
    ASSERT_EQ(made.status, 0);
    s_peer = new qxtest::WebSocketPeer({"--tls-port", "0", "--cert", (s_dir->Path() / "leaf.pem").string(), "--key",
                                        (s_dir->Path() / "leaf.key").string()});
  }
  static void TearDownTestSuite() {
    delete s_peer;
    delete s_dir;
  }

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use s_peer
    // without a check of their own.
    ASSERT_TRUE(s_peer != nullptr && s_peer->Ready());
    Provider()->SetRootCertificateBundleFilePath("");
    Provider()->ClearCertificates();
    Provider()->AddCertificate({qxtest::ReadFile(s_dir->Path() / "ca.pem"), Certificate::PEM});
  }
  void TearDown() override { Provider()->ClearCertificates(); }

  static CQXSSLRootCertificateProvider* Provider() { return CQXSSLRootCertificateProvider::GetInstance(); }

  // Waits on the test thread's loop for the next message and reads it.
  std::pair<CQXWebSocket::MessageType, std::string> NextMessage(CQXWebSocket& socket, Announcements& events) {
    // m_read counts the messages asked for, so the first call waits for one announcement and uses
    // entry 0, the second waits for two and uses entry 1. A test that starts over with fresh
    // Announcements has to set m_read to 0, or this would wait for messages that never come.
    const size_t wanted = ++m_read;
    if (!loop.RunUntil([&] { return events.messages.size() >= wanted; })) return {CQXWebSocket::Other, "<none>"};
    // The buffer gets the announced size. That fits only while reads follow the order of the
    // announcements, so a test should not mix direct ReadMessage calls with this method.
    std::string bytes(events.messages[wanted - 1].second, '\0');
    CQXWebSocket::MessageType type = CQXWebSocket::Other;
    uint32_t size = 0;
    if (socket.ReadMessage(&type, bytes.data(), static_cast<uint32_t>(bytes.size()), &size) != CQXWebSocket::Success) {
      return {CQXWebSocket::Other, "<unreadable>"};
    }
    return {type, bytes.substr(0, size)};
  }

  static qxtest::TempDir* s_dir;
  static qxtest::WebSocketPeer* s_peer;
  qxtest::TestThreadLoop loop;
  // How many messages NextMessage has asked for; it grows even when a call fails.
  size_t m_read = 0;
};

qxtest::TempDir* WebSocketTest::s_dir = nullptr;
qxtest::WebSocketPeer* WebSocketTest::s_peer = nullptr;

TEST_F(WebSocketTest, EchoesTextAndBinaryOverPlainAndSecureConnections) {
  for (const char* scheme : {"ws", "wss"}) {
    SCOPED_TRACE(scheme);
    // The Announcements below are new for each scheme, so the count of messages read has to start
    // again with them.
    m_read = 0;
    qxtest::LogCapture log;
    auto socket = CQXWebSocket::Create(s_peer->Url(scheme, "/echo").c_str());
    Announcements events(*socket);
    EXPECT_FALSE(socket->IsConnected());
    ASSERT_EQ(socket->Connect(), CQXWebSocket::Success);
    EXPECT_TRUE(socket->IsConnected());
    EXPECT_TRUE(log.Contains("WebSocket connected successfully."));

    ASSERT_EQ(socket->Send(CQXWebSocket::Text, "hi", 2), CQXWebSocket::Success);
    const auto text = NextMessage(*socket, events);
    EXPECT_EQ(text.first, CQXWebSocket::Text);
    EXPECT_EQ(text.second, "hi");
    ASSERT_EQ(events.messages.size(), 1u);
    EXPECT_EQ(events.messages[0], std::make_pair(CQXWebSocket::Text, 2u));

    // Anything but Text goes as binary; every byte value survives, in a message far larger than one
    // receive or one TLS record.
    for (size_t size : {size_t{3}, size_t{1} << 20}) {
      // The second size is 1 MiB. A TLS record carries at most 16 KiB of data, so over wss the
      // message needs 64 records or more.
      const std::string bytes = Pattern(size);
      ASSERT_EQ(socket->Send(CQXWebSocket::Other, bytes.data(), static_cast<uint32_t>(size)), CQXWebSocket::Success);
      const auto binary = NextMessage(*socket, events);
      EXPECT_EQ(binary.first, CQXWebSocket::Binary);
      // Compared inside EXPECT_TRUE, so that a mismatch prints two sizes and not a megabyte of
      // bytes.
      EXPECT_TRUE(binary.second == bytes) << binary.second.size() << " bytes back of " << size;
    }

    // A second connect keeps the first connection.
    EXPECT_EQ(socket->Connect(), CQXWebSocket::AlreadyConnected);
    EXPECT_TRUE(log.Contains("Websocket already connected to ws://127.0.0.1:"));
    ASSERT_EQ(socket->Send(CQXWebSocket::Text, "still", 5), CQXWebSocket::Success);
    EXPECT_EQ(NextMessage(*socket, events).second, "still");

    // A null pointer with a non-zero size is refused although the connection is open; the
    // connection survives it, as the Disconnect below still succeeds.
    EXPECT_EQ(socket->Send(CQXWebSocket::Text, nullptr, 1), CQXWebSocket::NotAvailable);
    EXPECT_EQ(socket->Disconnect(), CQXWebSocket::Success);
    EXPECT_FALSE(socket->IsConnected());
    EXPECT_EQ(socket->Send(CQXWebSocket::Text, "x", 1), CQXWebSocket::NotAvailable);
    EXPECT_EQ(events.disconnected, 0);
  }
}

TEST_F(WebSocketTest, QueuedMessagesArePeekedAndReadInOrderIntoLargeEnoughBuffers) {
  auto socket = CQXWebSocket::Create(s_peer->Url("ws", "/echo").c_str());
  Announcements events(*socket);
  ASSERT_EQ(socket->Connect(), CQXWebSocket::Success);
  const std::string hundred = Pattern(100);
  ASSERT_EQ(socket->Send(CQXWebSocket::Binary, hundred.data(), 100), CQXWebSocket::Success);
  // An empty message is a message of its own: it is announced and queued, and has to be read like
  // the others.
  ASSERT_EQ(socket->Send(CQXWebSocket::Text, "", 0), CQXWebSocket::Success);
  ASSERT_TRUE(loop.RunUntil([&] { return events.messages.size() == 2; }));

  // Both variables start with values that differ from the expected ones, so the checks show that
  // PeekMessage wrote them.
  CQXWebSocket::MessageType type = CQXWebSocket::Text;
  uint32_t size = 7;
  EXPECT_EQ(socket->PeekMessage(&type, &size), CQXWebSocket::Success);
  EXPECT_EQ(type, CQXWebSocket::Binary);
  EXPECT_EQ(size, 100u);

  std::string buffer(100, '\0');
  // One byte too few is refused as a whole: nothing is delivered in part, type and size are set to
  // 0, and the message stays at the head of the queue.
  EXPECT_EQ(socket->ReadMessage(&type, buffer.data(), 99, &size), CQXWebSocket::BufferTooSmall);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(size, 0u);
  // A missing buffer also leaves the message where it is, as the successful read on the next line
  // shows.
  EXPECT_EQ(socket->ReadMessage(&type, nullptr, 100, &size), CQXWebSocket::NotAvailable);
  EXPECT_EQ(socket->ReadMessage(&type, buffer.data(), 100, &size), CQXWebSocket::Success);
  EXPECT_EQ(type, CQXWebSocket::Binary);
  EXPECT_EQ(buffer, hundred);

  EXPECT_EQ(socket->PeekMessage(&type, &size), CQXWebSocket::Success);
  EXPECT_EQ(type, CQXWebSocket::Text);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(socket->ReadMessage(&type, buffer.data(), 100, &size), CQXWebSocket::Success);
  EXPECT_EQ(type, CQXWebSocket::Text);
  EXPECT_EQ(size, 0u);

  // An empty queue.
  EXPECT_EQ(socket->PeekMessage(&type, &size), CQXWebSocket::Success);
  // An empty queue looks to PeekMessage like an empty binary message. Success there does not prove
  // that a message waits; the NotAvailable from ReadMessage does tell.
  EXPECT_EQ(type, CQXWebSocket::Binary);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(socket->ReadMessage(&type, buffer.data(), 100, &size), CQXWebSocket::NotAvailable);
}

TEST_F(WebSocketTest, OfferedSubprotocolsGoInTheRequestAndTheServersChoiceIsKept) {
  struct Case {
    std::vector<const char*> offered;
    const char* requestHeader;
    const char* chosen;
  };
  // The server picks chat.v2 out of two offers. When it knows none of them it picks nothing, and
  // the connection still succeeds with an empty choice.
  const Case cases[] = {
      {{}, "", ""},
      {{"chat.v1"}, "chat.v1", "chat.v1"},
      {{"other", "chat.v2"}, "other, chat.v2", "chat.v2"},
      {{"other"}, "other", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requestHeader);
    m_read = 0;
    qxtest::LogCapture log;
    auto socket = CQXWebSocket::Create(s_peer->Url("ws", "/request").c_str());
    Announcements events(*socket);
    // The names are added before Connect, because they travel in the upgrade request that it
    // sends.
    for (const char* name : c.offered) socket->AddSubprotocol(name);
    ASSERT_EQ(socket->Connect(), CQXWebSocket::Success);
    EXPECT_EQ(socket->GetSubprotocol().GetStdString(), c.chosen);
    // The /request path answers with what the server saw, so this checks the header on the wire:
    // two offers arrive as one list, "other, chat.v2".
    EXPECT_EQ(NextMessage(*socket, events).second,
              "host=127.0.0.1:" + std::to_string(s_peer->Port("ws")) + ";offered=" + c.requestHeader);
    for (const char* name : c.offered) EXPECT_TRUE(log.Contains("Added subprotocol: " + std::string(name) + "."));
  }
}

// websocketpp refuses names outside the HTTP token characters before anything is written.
TEST_F(WebSocketTest, InvalidSubprotocolNamesFailTheConnectBeforeTheUpgradeRequest) {
  SilentListener listener;
  // An empty name, a space, a comma and a character outside ASCII. The comma would otherwise read
  // as two names in the header, since it separates the offers.
  for (const char* name : {"", "two words", "a,b", "caf\xC3\xA9"}) {
    SCOPED_TRACE(name);
    qxtest::LogCapture log;
    auto socket = CQXWebSocket::Create(("ws://127.0.0.1:" + std::to_string(listener.Port()) + "/").c_str());
    // A valid name goes first, so the failure has to come from the second one and must stop the
    // connect even though one good offer exists.
    socket->AddSubprotocol("fine");
    socket->AddSubprotocol(name);
    EXPECT_EQ(socket->Connect(), CQXWebSocket::Failure);
    EXPECT_FALSE(socket->IsConnected());
    EXPECT_TRUE(log.Contains("WebSocket failed add_subprotocol: "));
    EXPECT_FALSE(log.Contains("WebSocket initiating connection"));
    // The listener reads an empty string from its client, so no part of the request had been
    // written when the connect failed.
    EXPECT_EQ(listener.ReadFromNextClient(), "");
  }
}

TEST_F(WebSocketTest, AServerCloseIsAnnouncedAndTheSocketConnectsAgainAfterDisconnect) {
  for (const char* scheme : {"ws", "wss"}) {
    SCOPED_TRACE(scheme);
    m_read = 0;
    qxtest::LogCapture log;
    auto socket = CQXWebSocket::Create(s_peer->Url(scheme, "/echo").c_str());
    Announcements events(*socket);
    ASSERT_EQ(socket->Connect(), CQXWebSocket::Success);
    // The echo peer takes the text "close" as the order to close the connection, so the end comes
    // from the server's side.
    ASSERT_EQ(socket->Send(CQXWebSocket::Text, "close", 5), CQXWebSocket::Success);
    ASSERT_TRUE(loop.RunUntil([&] { return events.disconnected > 0; }));
    EXPECT_TRUE(log.Contains("WebSocket connection closed."));
    EXPECT_FALSE(socket->IsConnected());
    // Failure, not the NotAvailable that follows the owner's own Disconnect: after a close by the
    // server the socket still holds the ended connection until Disconnect clears it.
    EXPECT_EQ(socket->Send(CQXWebSocket::Text, "late", 4), CQXWebSocket::Failure);
    EXPECT_TRUE(log.Contains("Error sending from websocket: "));

    socket->Disconnect();
    EXPECT_FALSE(socket->IsConnected());
    ASSERT_EQ(socket->Connect(), CQXWebSocket::Success);
    ASSERT_EQ(socket->Send(CQXWebSocket::Text, "again", 5), CQXWebSocket::Success);
    // The first message of this pass even though the socket had an earlier connection: "close" was
    // not echoed, so the count in NextMessage still fits.
    EXPECT_EQ(NextMessage(*socket, events).second, "again");
    EXPECT_EQ(socket->Disconnect(), CQXWebSocket::Success);
    EXPECT_EQ(socket->Connect(), CQXWebSocket::Success);
    loop.Drain();
    // The loop is drained first so that late signals would be counted. Only the server's close was
    // announced; neither of the owner's Disconnect calls added to it.
    EXPECT_EQ(events.disconnected, 1);
  }
}

TEST_F(WebSocketTest, AServerThatDiesEndsTheConnection) {
  for (const char* scheme : {"ws", "wss"}) {
    SCOPED_TRACE(scheme);
    m_read = 0;
    // A peer of its own for each scheme, because the test kills it; the suite's shared peer has to
    // live on for the other tests.
    qxtest::WebSocketPeer peer({"--tls-port", "0", "--cert", (s_dir->Path() / "leaf.pem").string(), "--key",
                                (s_dir->Path() / "leaf.key").string()});
    ASSERT_TRUE(peer.Ready());
    auto socket = CQXWebSocket::Create(peer.Url(scheme, "/echo").c_str());
    Announcements events(*socket);
    ASSERT_EQ(socket->Connect(), CQXWebSocket::Success);
    ASSERT_EQ(socket->Send(CQXWebSocket::Text, "alive", 5), CQXWebSocket::Success);
    EXPECT_EQ(NextMessage(*socket, events).second, "alive");

    // Killing the process gives it no chance to send a closing frame, so the socket has to notice
    // the end from the connection itself.
    peer.Kill();
    ASSERT_TRUE(loop.RunUntil([&] { return events.disconnected > 0; }));
    EXPECT_FALSE(socket->IsConnected());
    EXPECT_EQ(socket->Send(CQXWebSocket::Text, "late", 4), CQXWebSocket::Failure);
    // No Disconnect comes before this. The ended connection does not make Connect answer
    // AlreadyConnected; it tries again and fails, because the peer is gone.
    EXPECT_EQ(socket->Connect(), CQXWebSocket::Failure);
    loop.Drain();
    EXPECT_EQ(events.disconnected, 1);
  }
}

TEST_F(WebSocketTest, PingsAreAnswered) {
  auto socket = CQXWebSocket::Create(s_peer->Url("ws", "/ping").c_str());
  Announcements events(*socket);
  ASSERT_EQ(socket->Connect(), CQXWebSocket::Success);
  // The server reports the pong as a message, which proves that the answer arrived. The test
  // itself never answers a ping, so the socket must do it alone.
  EXPECT_EQ(NextMessage(*socket, events).second, "pong received");
}

TEST_F(WebSocketTest, FailedConnectsAnswerTheirCauseAndMayBeTriedAgain) {
  {
    qxtest::LogCapture log;
    SilentListener silent;
    auto socket = CQXWebSocket::Create(("ws://127.0.0.1:" + std::to_string(silent.Port()) + "/").c_str());
    EXPECT_EQ(socket->GetConnectTimeout(), 10000u);
    // Replaces the default of 10000 ms checked above. The listener never answers the upgrade
    // request, so the time-out decides the result.
    socket->SetConnectTimeout(300);
    EXPECT_EQ(socket->Connect(), CQXWebSocket::TimedOut);
    EXPECT_TRUE(log.Contains("Attempt to connect websocket to url ws://127.0.0.1:" + std::to_string(silent.Port()) +
                             "/ timed out."));
    EXPECT_FALSE(socket->IsConnected());
  }
  {
    qxtest::LogCapture log;
    auto socket = CQXWebSocket::Create(s_peer->Url("ws", "/reject").c_str());
    // Without a time-out the connect waits for the outcome.
    socket->SetConnectTimeout(0);
    // The server was reached and refused the upgrade, which is told apart from a plain Failure
    // such as a closed port or a bad URL.
    EXPECT_EQ(socket->Connect(), CQXWebSocket::HandshakeFailed);
    EXPECT_TRUE(log.Contains("WebSocket failed to connect: "));
  }
  {
    qxtest::LogCapture log;
    auto socket = CQXWebSocket::Create("http://127.0.0.1/echo");
    EXPECT_EQ(socket->Connect(), CQXWebSocket::Failure);
    EXPECT_TRUE(log.Contains(
        "Initialize called with a url containing an unsupported scheme. Unsupported Scheme: " "http URL: http://127.0.0.1/echo "));
    // After a connect that never got as far as a connection there is nothing to close, and
    // Disconnect says so.
    EXPECT_EQ(socket->Disconnect(), CQXWebSocket::Failure);
  }
  {
    // Nothing listens on the port.
    const uint16_t closed = FreePort();
    auto socket = CQXWebSocket::Create(("ws://127.0.0.1:" + std::to_string(closed) + "/").c_str());
    EXPECT_EQ(socket->Connect(), CQXWebSocket::Failure);
  }
  // Without root certificates the secure socket does not connect; with them the same object does.
  Provider()->ClearCertificates();
  auto socket = CQXWebSocket::Create(s_peer->Url("wss", "/echo").c_str());
  Announcements events(*socket);
  // The roots are looked up when the socket connects, not when it is created, so adding one
  // afterwards lets the same object succeed.
  EXPECT_EQ(socket->Connect(), CQXWebSocket::Failure);
  Provider()->AddCertificate({qxtest::ReadFile(s_dir->Path() / "ca.pem"), Certificate::PEM});
  ASSERT_EQ(socket->Connect(), CQXWebSocket::Success);
  ASSERT_EQ(socket->Send(CQXWebSocket::Text, "secure", 6), CQXWebSocket::Success);
  EXPECT_EQ(NextMessage(*socket, events).second, "secure");
}

TEST_F(WebSocketTest, StartConnectAnnouncesTheOutcomeAndThenWhatCameWithTheHandshake) {
  {
    qxtest::LogCapture log;
    auto socket = CQXWebSocket::Create(s_peer->Url("ws", "/echo").c_str());
    // No thread pools are installed yet, so there is no worker to run the connect. The call fails
    // at once and leaves the socket idle.
    EXPECT_EQ(socket->StartConnect(), CQXWebSocket::Failure);
    EXPECT_FALSE(socket->IsConnecting());
    EXPECT_TRUE(log.Contains("No worker can connect websocket to url ws://127.0.0.1:"));
  }
  // Installed for the rest of the test and declared before the sockets that use it, so it is
  // destroyed after them.
  InstalledThreadPools pools;
  qxtest::PeerProcess eager("websocket_eager_peer.py", {});
  ASSERT_NE(eager.Port(), 0u);
  struct Case {
    std::string url;
    std::vector<std::string> timeline;
  };
  const Case cases[] = {
      {s_peer->Url("ws", "/echo"), {"finished 0"}},
      {s_peer->Url("wss", "/echo"), {"finished 0"}},
      {s_peer->Url("ws", "/reject"), {"finished 4"}},
      {"ws://127.0.0.1:" + std::to_string(FreePort()) + "/", {"finished 1"}},
      {"http://127.0.0.1/", {"finished 1"}},
      // The message arrives in the same read as the handshake's answer.
      {"ws://127.0.0.1:" + std::to_string(eager.Port()) + "/", {"finished 0", "message 2 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto socket = CQXWebSocket::Create(c.url.c_str());
    Announcements events(*socket);
    ASSERT_EQ(socket->StartConnect(), CQXWebSocket::Success);
    // Waits only for the expected number of entries. The worker wait and the drain that follow
    // give surplus announcements time to appear, and the exact comparison then catches them.
    ASSERT_TRUE(loop.RunUntil([&] { return events.timeline.size() >= c.timeline.size(); }));
    ASSERT_TRUE(qxtest::WaitForWebSocketConnects());
    loop.Drain();
    EXPECT_EQ(events.timeline, c.timeline);
    EXPECT_FALSE(socket->IsConnecting());
    // Only the outcome 0 leaves a connection behind, so the expected first entry also says whether
    // the socket is connected.
    EXPECT_EQ(socket->IsConnected(), c.timeline.front() == "finished 0");
  }
  auto socket = CQXWebSocket::Create(s_peer->Url("ws", "/request").c_str());
  Announcements events(*socket);
  socket->AddSubprotocol("chat.v1");
  ASSERT_EQ(socket->StartConnect(), CQXWebSocket::Success);
  EXPECT_EQ(NextMessage(*socket, events).second,
            "host=127.0.0.1:" + std::to_string(s_peer->Port("ws")) + ";offered=chat.v1");
  // NextMessage has already waited for the message, so both entries are in the timeline; the
  // outcome has to stand before the data.
  EXPECT_EQ(events.timeline.front(), "finished 0");
  EXPECT_EQ(socket->GetSubprotocol().GetStdString(), "chat.v1");
  EXPECT_EQ(socket->StartConnect(), CQXWebSocket::AlreadyConnected);
}

// A connect that waits on a server that never answers holds up nothing on the owner's thread;
// given up (by Disconnect or by going) it ends at once, before any time-out, and is told to nobody.
TEST_F(WebSocketTest, AConnectGivenUpWhileItWaitsEndsAtOnceAndIsToldToNobody) {
  InstalledThreadPools pools;
  qxtest::SilentPeer silent;
  ASSERT_NE(silent.Port(), 0u);
  // The peer's counts run on through both schemes while each pass opens two connections, so ws
  // uses clients 1 and 2 and wss uses 3 and 4.
  size_t clients = 0;
  for (const char* scheme : {"ws", "wss"}) {
    SCOPED_TRACE(scheme);
    m_read = 0;
    qxtest::LogCapture log;
    auto waiting = CQXWebSocket::Create(silent.Url(scheme).c_str());
    Announcements waitingEvents(*waiting);
    // Zero switches the time-out off, so the waiting connect can end only by being given up.
    waiting->SetConnectTimeout(0);
    ASSERT_EQ(waiting->StartConnect(), CQXWebSocket::Success);
    EXPECT_TRUE(waiting->IsConnecting());
    // While a connect is pending, a second one is refused the same way as on an open connection,
    // and sending is not possible yet.
    EXPECT_EQ(waiting->StartConnect(), CQXWebSocket::AlreadyConnected);
    EXPECT_EQ(waiting->Connect(), CQXWebSocket::AlreadyConnected);
    EXPECT_EQ(waiting->Send(CQXWebSocket::Text, "x", 1), CQXWebSocket::NotAvailable);
    // Waiting for the accept makes sure that the connect has reached the server and is not still
    // queued for a worker when the test goes on.
    ASSERT_TRUE(silent.WaitFor("accepted", ++clients));

    // Meanwhile another connection opens and carries a message through this thread's loop.
    auto echo = CQXWebSocket::Create(s_peer->Url(scheme, "/echo").c_str());
    Announcements echoEvents(*echo);
    ASSERT_EQ(echo->StartConnect(), CQXWebSocket::Success);
    ASSERT_TRUE(loop.RunUntil([&] { return !echoEvents.timeline.empty(); }));
    ASSERT_EQ(echoEvents.timeline.front(), "finished 0");
    ASSERT_EQ(echo->Send(CQXWebSocket::Text, "meanwhile", 9), CQXWebSocket::Success);
    EXPECT_EQ(NextMessage(*echo, echoEvents).second, "meanwhile");
    EXPECT_TRUE(waiting->IsConnecting());
    // The loop has run for the other connection by now, so any announcement of the waiting socket
    // would have been delivered.
    EXPECT_EQ(waitingEvents.timeline, std::vector<std::string>());

    EXPECT_EQ(waiting->Disconnect(), CQXWebSocket::Success);
    EXPECT_FALSE(waiting->IsConnecting());
    EXPECT_FALSE(waiting->IsConnected());
    // The server sees the connection close, which shows that giving up ended the attempt itself
    // and did not just hide it from the owner.
    ASSERT_TRUE(silent.WaitFor("closed", clients));

    // The same object connects again, and goes while connecting.
    ASSERT_EQ(waiting->StartConnect(), CQXWebSocket::Success);
    ASSERT_TRUE(silent.WaitFor("accepted", ++clients));
    // Destroys the socket in the middle of the connect. waitingEvents outlives it, so a late
    // announcement would still be recorded and seen below.
    waiting.reset();
    ASSERT_TRUE(silent.WaitFor("closed", clients));
    // First the workers must end, then the loop is drained. In the other order a worker could
    // still post something after the drain and the check would miss it.
    ASSERT_TRUE(qxtest::WaitForWebSocketConnects());
    loop.Drain();
    EXPECT_EQ(waitingEvents.timeline, std::vector<std::string>());
    EXPECT_FALSE(log.Contains("timed out"));
  }
}

// One received message holds at most the maximum body size: a longer one ends the connection
// instead of being queued (websocketpp's own limit was 32 MB). One that fits arrives whole.
TEST_F(WebSocketTest, AMessageLargerThanTheMaximumBodySizeEndsTheConnection) {
  // Holds the lowered limit for this test only, through the object's lifetime.
  const qxtest::ScopedMaximumBodySize limit(256 * 1024);
  // The sizes stand on both sides of the limit: 262144 bytes is exactly the limit and fits, 262145
  // is one too many, and 8 MiB is far beyond it.
  for (const auto& [bytes, fits] :
       {std::pair<size_t, bool>{256 * 1024, true}, {256 * 1024 + 1, false}, {std::size_t{8} << 20, false}}) {
    SCOPED_TRACE(bytes);
    m_read = 0;
    auto socket = CQXWebSocket::Create(s_peer->Url("ws", "/large?bytes=" + std::to_string(bytes)).c_str());
    Announcements events(*socket);
    ASSERT_EQ(socket->Connect(), CQXWebSocket::Success);
    if (fits) {
      EXPECT_EQ(NextMessage(*socket, events).second, std::string(bytes, 'L'));
      continue;
    }
    ASSERT_TRUE(loop.RunUntil([&] { return events.disconnected == 1; }));
    // The message that was too long is never announced, not even in part; the owner learns only of
    // the end of the connection.
    EXPECT_TRUE(events.messages.empty());
    EXPECT_FALSE(socket->IsConnected());
  }
}

// Unread messages hold about the maximum body size at most: past it the socket reads no more (TCP
// holds the server back), and once the owner reads, every message arrives, none lost.
TEST_F(WebSocketTest, UnreadMessagesStopTheReadingAtTheMaximumBodySize) {
  // The limit of 256 KiB divided by messages of 16 KiB gives 16 messages, which is where the
  // counts below come from. The server has 256 messages to send, 4 MiB in all.
  const qxtest::ScopedMaximumBodySize limit(256 * 1024);
  constexpr size_t kCount = 256;
  constexpr size_t kBytes = 16 * 1024;
  auto socket = CQXWebSocket::Create(
      s_peer->Url("ws", "/flood?count=" + std::to_string(kCount) + "&bytes=" + std::to_string(kBytes)).c_str());
  Announcements events(*socket);
  ASSERT_EQ(socket->Connect(), CQXWebSocket::Success);
  // The 16th message of 16 KiB fills the queue.
  ASSERT_TRUE(loop.RunUntil([&] { return events.messages.size() >= 16; }));
  // Only time shows that nothing more comes while nobody reads: without the bound all 4 MiB would
  // be queued within milliseconds.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  // Ends early when too many messages come, so a broken bound fails at once; otherwise it runs the
  // full 300 ms.
  loop.RunUntil([&] { return events.messages.size() > 17 || std::chrono::steady_clock::now() > end; });
  // One message above the 16 is accepted, as the bound stops further reading and does not cut off
  // a message exactly at the limit.
  EXPECT_LE(events.messages.size(), 17u);
  for (size_t i = 0; i < kCount; ++i) {
    const auto message = NextMessage(*socket, events);
    // Each message is filled with its own number as a byte, so a lost, doubled or swapped message
    // fails at its index. Reading also frees room, which lets the server's remaining messages in.
    ASSERT_EQ(message.second, std::string(kBytes, static_cast<char>(i % 256))) << i;
  }
}

// A queue limit of its own holds the reading at its count of unread messages; each message read
// lets the next one in, and none is lost. Without a stall time a full queue waits however long.
TEST_F(WebSocketTest, AQueueLimitOfMessagesHoldsTheReadingUntilTheOwnerReads) {
  constexpr size_t kCount = 64;
  constexpr size_t kBytes = 16 * 1024;
  auto socket = CQXWebSocket::Create(
      s_peer->Url("ws", "/flood?count=" + std::to_string(kCount) + "&bytes=" + std::to_string(kBytes)).c_str());
  // The second value allows 4 unread messages and the third is the stall time, switched off here.
  // The limit is set before the connect, so it holds from the first message on.
  socket->SetQueueLimit({0, 4, 0});
  Announcements events(*socket);
  ASSERT_EQ(socket->Connect(), CQXWebSocket::Success);
  ASSERT_TRUE(loop.RunUntil([&] { return events.messages.size() >= 4; }));
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  loop.RunUntil([&] { return events.messages.size() > 4 || std::chrono::steady_clock::now() > end; });
  // Exactly 4 here, with no extra message allowed as in the test of the size bound: with 64
  // messages waiting, the count has to stop the reading precisely.
  EXPECT_EQ(events.messages.size(), 4u);
  for (size_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(NextMessage(*socket, events).second, std::string(kBytes, static_cast<char>(i % 256))) << i;
    // The queue never holds more than its limit.
    EXPECT_LE(events.messages.size() - m_read, 4u) << i;
  }
  // A full queue alone is no fault of the connection: the socket was held up at each step and
  // still was neither closed nor marked as overrun.
  EXPECT_EQ(events.disconnected, 0);
  EXPECT_FALSE(socket->IsOverrun());
}

// A queue kept full past its stall time while the peer has more to send ends the connection with
// 1009; what was queued before stays readable, in order. A peer that has sent all it had is left
// to wait.
TEST_F(WebSocketTest, AFullQueueWhosePeerSendsOnPastTheStallTimeIsClosed) {
  constexpr size_t kBytes = 16 * 1024;
  for (const auto& [path, overrun] :
       {std::pair<std::string, bool>{"/flood?count=2&bytes=16384", false}, {"/flood?bytes=16384", true}}) {
    SCOPED_TRACE(path);
    m_read = 0;
    auto socket = CQXWebSocket::Create(s_peer->Url("ws", path).c_str());
    // Two messages fill the queue, and the stall time is 300 ms.
    socket->SetQueueLimit({0, 2, 300});
    Announcements events(*socket);
    ASSERT_EQ(socket->Connect(), CQXWebSocket::Success);
    // When a close is expected, ten seconds are only the upper bound. In the other case the test
    // has to watch for a whole second, more than three stall times, to show that no close comes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(overrun ? 10 : 1);
    loop.RunUntil([&] { return events.disconnected > 0 || std::chrono::steady_clock::now() > end; });
    // Both paths fill the queue with two messages. With count=2 the server has nothing more to
    // send, so the same full queue does not end the connection.
    EXPECT_EQ(events.disconnected, overrun ? 1 : 0);
    EXPECT_EQ(socket->IsOverrun(), overrun);
    EXPECT_EQ(socket->IsConnected(), !overrun);
    for (size_t i = 0; i < 2; ++i) {
      // Runs in both cases, so for the overrun it reads after the disconnect: the two messages
      // hold the bytes 0 and 1 and come out in that order.
      EXPECT_EQ(NextMessage(*socket, events).second, std::string(kBytes, static_cast<char>(i))) << i;
    }
  }
}

// Without a port a "ws" URL goes to 80 and a "wss" URL to 443 over TLS, where websocketpp is shown
// the URL with the scheme "ws" (its Host header then names no port). Needs both ports free.
TEST_F(WebSocketTest, URLsWithoutAPortUseTheSchemesPort) {
  qxtest::WebSocketPeer peer({"--port", "80", "--tls-port", "443", "--cert", (s_dir->Path() / "leaf.pem").string(),
                              "--key", (s_dir->Path() / "leaf.key").string()});
  // Binding these ports may need rights that the test does not have, or another server may hold
  // them, so the test is skipped and does not fail.
  if (!peer.Ready()) GTEST_SKIP() << "ports 80 and 443 are not free here";
  for (const char* scheme : {"ws", "wss"}) {
    SCOPED_TRACE(scheme);
    m_read = 0;
    auto socket = CQXWebSocket::Create((std::string(scheme) + "://127.0.0.1/request").c_str());
    Announcements events(*socket);
    ASSERT_EQ(socket->Connect(), CQXWebSocket::Success);
    // Expected for both schemes: the connection goes to the scheme's own port, while the Host
    // header carries only the address.
    EXPECT_EQ(NextMessage(*socket, events).second, "host=127.0.0.1;offered=");
  }
}

}  // namespace
