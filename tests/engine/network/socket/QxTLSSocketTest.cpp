// The TLS socket against `openssl s_server` on 127.0.0.1, with a root and leaf certificates made
// by the openssl command at test time: the handshake, the host and address checks, the root
// certificates from a bundle file or from memory, time-outs, and data in both directions; and
// against Python's ssl server (tests/tools/tls_hello_peer.py) for what the handshake offers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/x509.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QxLogCapture.h"
#include "QxLoopback.h"
#include "QxPeerProcess.h"
#include "QxTestFixtures.h"
#include "network/socket/QxSSLRootCertificateProvider.h"
#include "network/socket/QxTCPSecureSocket.h"
#include "openssl/QxOpenSSLUtilities.h"
#include "socket/QxTCPSocketPriv_Default.h"

// Runs the secure socket's connect, verification and data paths against real servers in child
// processes. The fixture makes the certificates once per suite, keeps one running server per
// certificate in a map, and points host name resolution at loopback, so a test can pair a host
// name with a server that presents a matching or a wrong certificate. The root certificates sit in
// a provider shared by the whole process, so they are put back around each test. Failures are told
// apart by captured log text, because Connect itself only answers true or false.
extern char** environ;

namespace {

using Certificate = CQXSSLRootCertificateProvider::Certificate;
using qxtest::FreePort;
using qxtest::SilentListener;

// Installed as the socket's resolver, so that a name such as w.c.d, which exists only in a
// certificate, reaches the local servers. The name is ignored; the socket still checks the
// certificate against the name it was created with.
int ResolveToLoopback(const char*, in_addr* address) {
  address->s_addr = htonl(INADDR_LOOPBACK);
  return 0;
}

// Opens a real connection and drops it at once, so a server that is probed sees a client leave
// before any handshake. A refused connection simply gives false.
bool CanConnect(uint16_t port) {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(descriptor);
  return connected;
}

// `openssl s_server` in line-reversing echo mode, serving one certificate (and its chain).
class OpenSSLServer {
 public:
  // The port is picked before the child starts and passed on its command line. The constructor
  // returns once the port accepts connections or the wait runs out; in the second case nothing is
  // reported here, and the tests that use the server fail to connect.
  OpenSSLServer(const std::filesystem::path& dir, const std::string& name, const std::string& chain = "") {
    m_port = FreePort();
    std::vector<std::string> arguments = {"openssl", "s_server",
                                          "-quiet",  "-rev",
                                          "-accept", "127.0.0.1:" + std::to_string(m_port),
                                          "-cert",   (dir / (name + ".pem")).string(),
                                          "-key",    (dir / (name + ".key")).string()};
    // With a chain the server also sends the issuer's certificate. The rogue leaf needs this so
    // that the client sees a complete chain and refuses it for its root, not for a missing issuer.
    if (!chain.empty()) {
      arguments.insert(arguments.end(), {"-cert_chain", (dir / (chain + ".pem")).string()});
    }
    // The pointers lead into the strings of arguments, so that vector must not change between here
    // and the spawn. The closing null pointer marks the end of the list, as exec requires.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets an empty input and discards its output, so it neither reads the test's
    // terminal nor mixes its text into the test report.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawnp reports failure through its return value, so m_pid is set back to -1 by hand;
    // the wait loop and the destructor both take a value above zero as "a child runs".
    if (posix_spawnp(&m_pid, "openssl", &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Polls up to 500 times with 10 ms between tries, about five seconds in all. A failed spawn
    // skips the wait altogether.
    for (int i = 0; i < 500 && m_pid > 0 && !CanConnect(m_port); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~OpenSSLServer() {
    // The guard matters because kill with the pid -1 would signal every process the user may
    // signal. Waiting after the signal reaps the child, so no zombie stays behind and the server
    // is gone when the destructor returns.
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  uint16_t Port() const { return m_port; }

 private:
  pid_t m_pid = -1;
  uint16_t m_port = 0;
};

// Run by sh in the temporary directory; set -e makes a failing command end the script with a
// non-zero status. The function leaf takes a file name, an issuer and the subjectAltName: "leaf
// wild ca 'DNS:*.c.d'" leaves wild.key and a wild.pem signed by ca. The common name is only "leaf
// wild", so a host can match through the subjectAltName alone. Keys are EC P-256 unless RSA is
// set, as it is for the one call that makes rsaexact.
const char* kMakeCertificates = R"(set -e
key() {
  if [ -n "${RSA:-}" ]; then
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null
  else
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null
  fi
}
root() {
  key "$1"
  openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 2 -subj "/CN=$1" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
}
leaf() {
  key "$1"
  openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=leaf $1"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 2 -out "$1.pem" \
    -extfile "$1.ext" 2>/dev/null
}
root ca
root rogue
openssl x509 -in ca.pem -outform DER -out ca.der
leaf exact ca DNS:w.c.d
leaf other ca DNS:x.e.f
leaf parent ca DNS:c.d
leaf wild ca 'DNS:*.c.d'
leaf address ca IP:127.0.0.1
leaf otheraddress ca IP:127.0.0.2
leaf rogueleaf rogue DNS:w.c.d
RSA=1 leaf rsaexact ca DNS:w.c.d
)";

// Certificates and servers are made once for the suite and shared by its tests, so a test must not
// stop a server or change the files. Only the root certificates are set up anew for each test.
class TLSSocketTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new qxtest::TempDir();
    // The command becomes cd to the directory, then sh -c with the quoted script. The change of
    // directory comes first because the script names its files without a path.
    const auto made = qxtest::Run("cd " + qxtest::ShellQuote(s_dir->Path().string()) + " && " +
                                  qxtest::ShellQuote(kMakeCertificates).insert(0, "sh -c "));
    // A failure returns from this function before the server map exists; the tear-down then
    // deletes a null pointer, which does nothing.
    ASSERT_EQ(made.status, 0);
    s_servers = new std::map<std::string, std::unique_ptr<OpenSSLServer>>();
    for (const char* name : {"exact", "other", "parent", "wild", "address", "otheraddress"}) {
      (*s_servers)[name] = std::make_unique<OpenSSLServer>(s_dir->Path(), name);
    }
    (*s_servers)["rogueleaf"] = std::make_unique<OpenSSLServer>(s_dir->Path(), "rogueleaf", "rogue");
    // The resolver is global to the process, so it is taken out again in TearDownTestSuite. The
    // servers above do not depend on it, as CanConnect goes by address.
    QxSetTCPHostResolver(&ResolveToLoopback);
  }
  static void TearDownTestSuite() {
    QxSetTCPHostResolver(nullptr);
    // Deleting the map stops each server through its destructor, before the directory object that
    // holds their keys and certificates goes.
    delete s_servers;
    delete s_dir;
  }

  void SetUp() override {
    // The root of trust unless a test says otherwise: the test root, held in memory.
    Provider()->SetRootCertificateBundleFilePath("");
    // Certificates add up in the provider's list, so it is emptied first; otherwise a root added
    // by an earlier test could let a connection through here.
    Provider()->ClearCertificates();
    Provider()->AddCertificate({qxtest::ReadFile(s_dir->Path() / "ca.pem"), Certificate::PEM});
  }
  void TearDown() override {
    Provider()->SetRootCertificateBundleFilePath("");
    Provider()->ClearCertificates();
  }

  static CQXSSLRootCertificateProvider* Provider() { return CQXSSLRootCertificateProvider::GetInstance(); }
  // at() throws for a name without a server, where operator[] would insert a null pointer and this
  // would dereference it.
  static uint16_t PortOf(const std::string& server) { return s_servers->at(server)->Port(); }

  // Gives a connected socket, or null when the connect failed, so that a test can check the
  // outcome with one comparison. The host is what the certificate is checked against; the server's
  // name only selects the port.
  static std::unique_ptr<CQXTCPSecureSocket> Connected(const std::string& host, const std::string& server) {
    auto socket = CQXTCPSecureSocket::Create(host.c_str(), PortOf(server));
    socket->SetTimeout(5000);
    // The move is needed: the conditional expression would otherwise have to copy the unique_ptr,
    // which does not compile.
    return socket->Connect() ? std::move(socket) : nullptr;
  }

  // Sends a line and reads the server's answer (the line reversed) through the socket.
  static std::string Echo(IQXSocket& socket, const std::string& line, uint32_t readSize = 256) {
    if (socket.Send(line.data(), static_cast<uint32_t>(line.size())) != IQXSocket::Success) return "<send failed>";
    std::string answer;
    std::vector<char> buffer(readSize);
    // The deadline covers the whole answer, not one read. When it passes, the part received so far
    // is returned and the caller's comparison fails, so a stuck server cannot hang the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The answer is as long as the line, since the server reverses the text and keeps the newline
    // at the end: "abc\n" comes back as "cba\n". The length therefore tells when it is complete.
    while (answer.size() < line.size() && std::chrono::steady_clock::now() < deadline) {
      uint32_t received = 0;
      const IQXSocket::Status status = socket.Receive(buffer.data(), readSize, &received);
      // WouldBlock only means that no data is ready yet, so the loop tries again. Any other
      // failure gives a marker text that equals no expected answer.
      if (status != IQXSocket::Success && status != IQXSocket::WouldBlock) return "<receive failed>";
      answer.append(buffer.data(), received);
    }
    return answer;
  }

  // The first line the server sends, read until it ends the line or the connection.
  static std::string FirstLine(IQXSocket& socket) {
    std::string line;
    char buffer[256];
    while (line.find('\n') == std::string::npos && socket.WaitForInput(10000)) {
      uint32_t received = 0;
      const IQXSocket::Status status = socket.Receive(buffer, sizeof(buffer), &received);
      // The bytes are kept before the status is looked at, so data that comes together with the
      // end of the connection is not lost.
      line.append(buffer, received);
      if (status != IQXSocket::Success && status != IQXSocket::WouldBlock) break;
    }
    return line;
  }

  static qxtest::TempDir* s_dir;
  static std::map<std::string, std::unique_ptr<OpenSSLServer>>* s_servers;
};

qxtest::TempDir* TLSSocketTest::s_dir = nullptr;
std::map<std::string, std::unique_ptr<OpenSSLServer>>* TLSSocketTest::s_servers = nullptr;

TEST_F(TLSSocketTest, ValidChainConnectsAndCarriesDataBothWays) {
  // The capture has to exist before the connect, since the handshake messages checked below are
  // logged during it.
  qxtest::LogCapture log;
  auto socket = Connected("w.c.d", "exact");
  ASSERT_NE(socket, nullptr);
  EXPECT_TRUE(socket->IsConnected());
  EXPECT_TRUE(log.Contains("Secure socket handshake successful"));
  EXPECT_FALSE(log.Contains("Certificate verification"));

  EXPECT_EQ(Echo(*socket, "hello\n"), "olleh\n");
  // "hello\n" is 6 bytes each way: the counters hold the caller's data, without the bytes that TLS
  // adds on the wire.
  EXPECT_EQ(socket->GetBytesSent(), 6u);
  EXPECT_EQ(socket->GetBytesReceived(), 6u);

  // A second Connect on an open connection answers false and logs why; false here does not mean
  // that the connection is gone.
  EXPECT_FALSE(socket->Connect());
  EXPECT_TRUE(log.Contains("Secure socket already connected"));
  EXPECT_TRUE(socket->Disconnect());
  EXPECT_FALSE(socket->IsConnected());
}

TEST_F(TLSSocketTest, HostMustBeNamedByTheCertificateItself) {
  struct Case {
    const char* host;
    const char* server;
    bool connects;
  };
  // The wildcard *.c.d covers w.c.d, but not a.w.c.d, where it would have to stand for "a.w", and
  // not c.d, where no label is left for it. The address cases need an IP entry in the certificate;
  // a DNS entry does not help them.
  const Case cases[] = {
      {"w.c.d", "exact", true},
      {"W.C.D", "exact", true},
      {"w.c.d", "other", false},
      // A certificate for a parent domain does not name its subdomains.
      {"w.c.d", "parent", false},
      {"w.c.d", "wild", true},
      // A wildcard stands for exactly one label.
      {"a.w.c.d", "wild", false},
      {"c.d", "wild", false},
      {"127.0.0.1", "address", true},
      // An address host is checked against the certificate's addresses, not left unchecked.
      {"127.0.0.1", "otheraddress", false},
      {"127.0.0.1", "exact", false},
      {"localhost", "exact", false},
      // The chain ends in a self-signed root that is not among the roots.
      {"w.c.d", "rogueleaf", false},
  };
  for (const Case& c : cases) {
    qxtest::LogCapture log;
    auto socket = Connected(c.host, c.server);
    EXPECT_EQ(socket != nullptr, c.connects) << c.host << " at " << c.server;
    const std::string failure =
        "Secure socket could not connect to host " + std::string(c.host) + ":" + std::to_string(PortOf(c.server)) + ".";
    if (c.connects) {
      EXPECT_TRUE(log.Contains("Secure socket handshake successful")) << c.host << " at " << c.server;
      // The checks in this loop do not stop the test, so a failed connect still lets the later
      // cases run; the null test keeps this case from using a socket it did not get.
      if (socket != nullptr) {
        EXPECT_EQ(Echo(*socket, "abc\n"), "cba\n");
      }
    } else {
      EXPECT_TRUE(log.Contains("SSL_do_handshake() operation did not complete due to the following: "))
          << c.host << " at " << c.server;
      // A refusal has to come from the certificate check. Without this line a server that is down
      // would pass as a correct refusal.
      EXPECT_TRUE(log.Contains("Certificate verification error: ")) << c.host << " at " << c.server;
      EXPECT_TRUE(log.Contains(failure)) << c.host << " at " << c.server;
      EXPECT_FALSE(log.Contains("Secure socket handshake successful")) << c.host << " at " << c.server;
    }
  }
}

// The host name goes to the server as SNI, which a server hosting several names needs to choose its
// certificate; an address is never sent as a name. A server that speaks nothing newer than TLS 1.1
// is refused, although its certificate (good for TLS 1.3 from the same server) verifies.
TEST_F(TLSSocketTest, HandshakeSendsTheHostNameAndNeedsTLS12) {
  struct Case {
    const char* host;
    const char* certificate;
    bool legacy;
    const char* told;
  };
  // A null told means that the handshake must fail. The two rsaexact cases differ only in the
  // server's protocol version, so the first proves that the certificate is not what makes the
  // second one fail.
  const Case cases[] = {
      {"w.c.d", "exact", false, "sni=w.c.d;version=TLSv1.3\n"},
      {"127.0.0.1", "address", false, "sni=;version=TLSv1.3\n"},
      {"w.c.d", "rsaexact", false, "sni=w.c.d;version=TLSv1.3\n"},
      {"w.c.d", "rsaexact", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " at " + c.certificate + (c.legacy ? " (TLS 1.1 only)" : ""));
    std::vector<std::string> arguments = {"--cert", (s_dir->Path() / (std::string(c.certificate) + ".pem")).string(),
                                          "--key", (s_dir->Path() / (std::string(c.certificate) + ".key")).string()};
    if (c.legacy) arguments.push_back("--legacy");
    qxtest::PeerProcess server("tls_hello_peer.py", arguments);
    ASSERT_NE(server.Port(), 0u);
    qxtest::LogCapture log;
    // Built directly and not through Connected, because this server belongs to the case and has no
    // entry in the fixture's map.
    CQXTCPSecureSocket socket(c.host, server.Port());
    socket.SetTimeout(5000);
    if (c.told == nullptr) {
      EXPECT_FALSE(socket.Connect());
      EXPECT_TRUE(log.Contains("SSL_do_handshake() operation did not complete due to the following: "));
      continue;
    }
    ASSERT_TRUE(socket.Connect());
    EXPECT_EQ(FirstLine(socket), c.told);
  }
}

TEST_F(TLSSocketTest, RootsComeFromTheBundleFileFirstAndWithoutRootsNothingConnects) {
  Provider()->ClearCertificates();
  {
    qxtest::LogCapture log;
    EXPECT_EQ(Connected("w.c.d", "exact"), nullptr);
    EXPECT_TRUE(log.Contains("No SSL Cert found for Socket Communication."));
  }
  Provider()->SetRootCertificateBundleFilePath((s_dir->Path() / "ca.pem").c_str());
  // The list in memory is empty at this point, so the root can only have come from the file.
  EXPECT_NE(Connected("w.c.d", "exact"), nullptr);

  // The bundle file wins over the in-memory list.
  Provider()->SetRootCertificateBundleFilePath((s_dir->Path() / "rogue.pem").c_str());
  Provider()->AddCertificate({qxtest::ReadFile(s_dir->Path() / "ca.pem"), Certificate::PEM});
  // The ca root in memory would be enough for this server. The failure shows that the bundle
  // replaces the list and is not merged with it.
  EXPECT_EQ(Connected("w.c.d", "exact"), nullptr);

  qxtest::LogCapture log;
  Provider()->SetRootCertificateBundleFilePath((s_dir->Path() / "missing.pem").c_str());
  // A bundle that cannot be loaded fails the connect as well: the ca root still in memory is not
  // used as a fallback.
  EXPECT_EQ(Connected("w.c.d", "exact"), nullptr);
  EXPECT_TRUE(log.Contains("SSL_CTX_load_verify_locations operation did not complete due to the following: "));
}

TEST_F(TLSSocketTest, InMemoryListSkipsUnreadableEntries) {
  Provider()->ClearCertificates();
  // An empty list gives no store at all, unlike a list whose entries are all unreadable, which
  // gives an empty store further down.
  EXPECT_EQ(CQXOpenSSLUtilities::CreateCertificateStore(), nullptr);

  const std::string pem = qxtest::ReadFile(s_dir->Path() / "ca.pem");
  // Half of the text lacks the closing line of the PEM block, so it cannot be parsed. The DER
  // entry after it must still be loaded.
  Provider()->AddCertificate({pem.substr(0, pem.size() / 2), Certificate::PEM});
  Provider()->AddCertificate({qxtest::ReadFile(s_dir->Path() / "ca.der"), Certificate::DER});
  {
    qxtest::LogCapture log;
    X509_STORE* store = CQXOpenSSLUtilities::CreateCertificateStore();
    ASSERT_NE(store, nullptr);
    // The object list belongs to the store and is only borrowed here; the store itself is the
    // caller's to free.
    EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), 1);
    X509_STORE_free(store);
    size_t errors = 0;
    for (const auto& line : log.Lines()) {
      if (line.severity == CQXLogSeverity::Error) {
        ++errors;
        EXPECT_EQ(line.tag, "QxOpenSSLUtilities");
        EXPECT_EQ(
            line.message,
            "Failed to convert PEM formatted certificate data to X509 format. Certificate will not be used " "for SSL transactions.");
      }
    }
    // One error for two entries: the cut PEM text is reported, and the good DER entry adds none.
    EXPECT_EQ(errors, 1u);
  }
  EXPECT_NE(Connected("w.c.d", "exact"), nullptr);

  qxtest::LogCapture log;
  Provider()->ClearCertificates();
  Provider()->AddCertificate({"not a certificate", Certificate::DER});
  X509_STORE* store = CQXOpenSSLUtilities::CreateCertificateStore();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), 0);
  X509_STORE_free(store);
  EXPECT_EQ(log.Count("Failed to decode encoded X509 certificate. Certificate will not be used for SSL transactions."),
            1u);
}

TEST_F(TLSSocketTest, SilentServerTimesOutAndAClosingOneFailsAtOnce) {
  SilentListener silent;
  {
    qxtest::LogCapture log;
    CQXTCPSecureSocket socket("w.c.d", silent.Port());
    // Nothing here accepts from this listener or answers it, so the handshake can end only through
    // these 300 ms.
    socket.SetTimeout(300);
    EXPECT_FALSE(socket.Connect());
    const std::string where = "w.c.d:" + std::to_string(silent.Port());
    EXPECT_TRUE(log.Contains("Secure socket timed out trying to connect to " + where));
    EXPECT_TRUE(log.Contains("Secure socket could not connect to host " + where + "."));
  }
  // A peer that accepts and hangs up ends the handshake without waiting for the time-out.
  SilentListener closing;
  // Connect blocks the test thread, so a second thread has to accept and hang up. Its accept waits
  // until the connect below arrives.
  std::thread closer([&] {
    const int peer = ::accept(closing.Descriptor(), nullptr, nullptr);
    ::close(peer);
  });
  {
    qxtest::LogCapture log;
    CQXTCPSecureSocket socket("w.c.d", closing.Port());
    // A minute is far longer than the test should take, so a quick failure cannot be the time-out;
    // the log check below confirms it.
    socket.SetTimeout(60000);
    EXPECT_FALSE(socket.Connect());
    closer.join();
    EXPECT_FALSE(log.Contains("timed out"));
    EXPECT_TRUE(log.Contains("Secure socket could not connect to host w.c.d:" + std::to_string(closing.Port()) + "."));
  }
  // Another thread's interrupt ends a handshake that waits for a server still there.
  SilentListener holding;
  qxtest::LogCapture log;
  CQXTCPSecureSocket socket("w.c.d", holding.Port());
  socket.SetTimeout(60000);
  // Kept outside the thread so that the connection stays open until Connect has returned. If the
  // thread closed it, the hang-up could end the handshake instead of the interrupt.
  int peer = -1;
  std::thread interrupter([&] {
    peer = ::accept(holding.Descriptor(), nullptr, nullptr);
    char hello[64];
    // The client's first message has come: the handshake now waits for the answer.
    ::recv(peer, hello, sizeof(hello), 0);
    socket.Interrupt();
  });
  EXPECT_FALSE(socket.Connect());
  // The join comes before peer is read again, as the other thread writes it, and before the locals
  // that the thread holds by reference go.
  interrupter.join();
  ::close(peer);
  EXPECT_FALSE(log.Contains("timed out"));
  EXPECT_TRUE(log.Contains("Secure socket could not connect to host w.c.d:" + std::to_string(holding.Port()) + "."));
}

TEST_F(TLSSocketTest, SendAndReceiveBeforeConnectAnswerNotConnected) {
  CQXTCPSecureSocket socket("w.c.d", PortOf("exact"));
  char buffer[4];
  // Starts at 9 so that the check below shows Send writing 0 on failure, and not a value that was
  // already there.
  uint32_t count = 9;
  EXPECT_EQ(socket.Send("x", 1, &count), IQXSocket::NotConnected);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(socket.Receive(buffer, sizeof(buffer), &count), IQXSocket::NotConnected);
  EXPECT_EQ(socket.GetBytesSent(), 0u);
}

// One record of 3000 bytes read 100 bytes at a time: the rest waits inside the session, not in
// the read BIO, and must still come out without more network traffic.
TEST_F(TLSSocketTest, SmallReadsDrainARecordThatIsAlreadyDecrypted) {
  auto socket = Connected("w.c.d", "exact");
  ASSERT_NE(socket, nullptr);
  std::string line(3000, 'a');
  for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('a' + i % 26);
  line.back() = '\n';
  // Starting one past rbegin leaves out the newline, which the server keeps at the end; it is put
  // back on the next line.
  std::string reversed(line.rbegin() + 1, line.rend());
  reversed += '\n';
  // 3000 bytes in reads of 100 take at least 30 calls. The repeating alphabet makes a lost or
  // swapped piece show up in the comparison.
  EXPECT_EQ(Echo(*socket, line, 100), reversed);
}

// A reader that waits before it reads must not sleep on a socket whose bytes have already been
// taken into the session: after the first small read the rest of the record is decrypted and the
// plain socket is empty.
TEST_F(TLSSocketTest, WaitForInputCountsBytesWaitingInsideTheSession) {
  auto socket = Connected("w.c.d", "exact");
  ASSERT_NE(socket, nullptr);
  const std::string line = std::string(3000, 'x') + "\n";
  ASSERT_EQ(socket->Send(line.data(), static_cast<uint32_t>(line.size())), IQXSocket::Success);
  std::string answer;
  char buffer[100];
  // Stops at the first bytes of data. A pass may bring none, for example when the input was a TLS
  // message that carries no application data, so WouldBlock is accepted.
  while (answer.empty() && socket->WaitForInput(5000)) {
    uint32_t received = 0;
    const IQXSocket::Status status = socket->Receive(buffer, sizeof(buffer), &received);
    ASSERT_TRUE(status == IQXSocket::Success || status == IQXSocket::WouldBlock) << status;
    answer.append(buffer, received);
  }
  // The first read fills its 100 bytes, which leaves 2901 of the 3001 for the checks below.
  ASSERT_EQ(answer.size(), sizeof(buffer));
  // With a wait of zero there is no time for new traffic, so a true answer has to come from bytes
  // that have already arrived.
  EXPECT_TRUE(socket->WaitForInput(0));
  while (answer.size() < line.size() && socket->WaitForInput(5000)) {
    uint32_t received = 0;
    ASSERT_NE(socket->Receive(buffer, sizeof(buffer), &received), IQXSocket::Error);
    answer.append(buffer, received);
  }
  EXPECT_EQ(answer.size(), line.size());
  // Once the whole line is read the answer must turn false again; a reader that waits in a loop
  // would otherwise spin.
  EXPECT_FALSE(socket->WaitForInput(50));
}

// A sender and a receiver on two threads, as a WebSocket uses the socket.
TEST_F(TLSSocketTest, OneThreadSendsWhileAnotherReceives) {
  auto socket = Connected("w.c.d", "exact");
  ASSERT_NE(socket, nullptr);
  constexpr int kLines = 200;
  std::string expected;
  for (int i = 0; i < kLines; ++i) {
    const std::string line = "line " + std::to_string(i);
    expected.append(line.rbegin(), line.rend());
    expected += '\n';
  }
  std::thread sender([&] {
    for (int i = 0; i < kLines; ++i) {
      const std::string line = "line " + std::to_string(i) + "\n";
      // A failed assertion returns only from this lambda. The test goes on, and the receiving loop
      // then runs into its deadline.
      ASSERT_EQ(socket->Send(line.data(), static_cast<uint32_t>(line.size())), IQXSocket::Success);
    }
  });
  std::string answer;
  char buffer[512];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (answer.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
    uint32_t received = 0;
    const IQXSocket::Status status = socket->Receive(buffer, sizeof(buffer), &received);
    ASSERT_TRUE(status == IQXSocket::Success || status == IQXSocket::WouldBlock) << status;
    answer.append(buffer, received);
  }
  // The sender uses the socket and must have ended before the socket is destroyed at the end of
  // the test.
  sender.join();
  EXPECT_EQ(answer, expected);
}

}  // namespace
