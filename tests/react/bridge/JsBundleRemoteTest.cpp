// The remote loader and its change monitor against the development-server emulator on 127.0.0.1
// (tests/tools/dev_server_emulator.py, which logs every request with the time it came), through the
// process-wide HTTP service on libcurl, with an event loop and the engine clock on the test's
// thread standing in for the main thread.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../engine/network/QxCacheTestSupport.h"
#include "JsBundleTestDelegate.h"
#include "QxLogCapture.h"
#include "QxPeerProcess.h"
#include "QxTestFixtures.h"
#include "bridge/JsBundleDefaults.h"
#include "bridge/JsBundleLoaderRemote.h"
#include "dynamic/QxDynJson.h"
#include "network/http/QxHTTPService.h"
#include "network/http/QxNetworkConfiguration.h"
#include "signal/time/QxTime.h"

namespace qx::react {
namespace {

using qxtest::RecordingBundleDelegate;
using Calls = std::vector<std::string>;
using Answers = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kEmulatedBundle = "__fbBatchedBridge.flushedQueue(); // caf\xc3\xa9\n";
constexpr const char* kDevelopmentQueryText = "platform=ios&dev=false&hot=false&minify=false";

// One request as the emulator logged it.
struct EmulatedRequest {
  double time = 0;
  std::string path;
  std::string query;
};

class DevServerEmulator {
 public:
  // Answers: (path, answer) in the order the path's requests take them.
  explicit DevServerEmulator(const Answers& answers) {
    qxtest::WriteFile(m_dir / "index.qorvex.bundle", kEmulatedBundle);
    std::vector<std::string> arguments = {"--bundle", (m_dir / "index.qorvex.bundle").string(), "--log",
                                          (m_dir / "requests.jsonl").string()};
    for (const auto& [path, answer] : answers) arguments.insert(arguments.end(), {"--answer", path, answer});
    m_process = std::make_unique<qxtest::PeerProcess>("dev_server_emulator.py", arguments);
  }

  uint16_t Port() const { return m_process->Port(); }
  CQXUrl Url(const std::string& pathAndQuery) const {
    return CQXUrl(CQXString("http://127.0.0.1:" + std::to_string(Port()) + pathAndQuery));
  }
  std::vector<EmulatedRequest> Requests(const std::string& path) const {
    std::vector<EmulatedRequest> requests;
    const std::string log = qxtest::ReadFile(m_dir / "requests.jsonl");
    size_t start = 0;
    for (size_t end = log.find('\n'); end != std::string::npos; start = end + 1, end = log.find('\n', start)) {
      const dyn::Value line = dyn::parseJson(std::string_view(log).substr(start, end - start));
      if (line["path"].getString() != path) continue;
      requests.push_back(
          {line["time"].asDouble(), std::string(line["path"].getString()), std::string(line["query"].getString())});
    }
    return requests;
  }
  size_t Count(const std::string& path) const { return Requests(path).size(); }

 private:
  qxtest::TempDir m_dir;
  std::unique_ptr<qxtest::PeerProcess> m_process;
};

// Seconds between two logged requests.
double Gap(const EmulatedRequest& earlier, const EmulatedRequest& later) { return later.time - earlier.time; }

// The shortest gap the emulator may see between two polls the monitor sends a second apart: each
// arrives a few milliseconds after it was sent, the first on a new connection.
constexpr double kPollIntervalSeenByTheServer = 0.9;

class JsBundleRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    CQXNetworkConfiguration configuration;
    configuration.SetResponseCacheSize(0);
    configuration.SetPersistentCacheSize(0);
    CQXHTTPService::Shutdown();
    CQXHTTPService::GetInstance()->Start(configuration);
  }
  void TearDown() override {
    CQXHTTPService::Shutdown();
    loop.Drain();
  }

  // Dispatches the test thread's events and advances the engine clock until done() holds.
  bool RunUntil(const std::function<bool()>& done) {
    return loop.RunUntil([&] {
      QxGetFrameworkTime().Update();
      return done();
    });
  }
  void RunFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    RunUntil([&] { return std::chrono::steady_clock::now() >= end; });
  }

  std::unique_ptr<JsBundleLoaderRemote> MakeLoader(const DevServerEmulator& server) {
    auto loader = std::make_unique<JsBundleLoaderRemote>(server.Url("/index.qorvex.bundle?x=1"));
    loader->SetDelegate(&delegate);
    return loader;
  }

  qxtest::TestThreadLoop loop;
  RecordingBundleDelegate delegate;
};

TEST_F(JsBundleRemote, TheDefaultLoaderFetchesTheBundleWithTheDevelopmentQuery) {
  DevServerEmulator server({});
  ASSERT_NE(server.Port(), 0);
  ASSERT_TRUE(SetDefaultDevServerAddress("127.0.0.1:" + std::to_string(server.Port())));
  JsBundleLoaderRemote loader;
  SetDefaultDevServerAddress("127.0.0.1:8081");
  loader.SetDelegate(&delegate);

  loader.Load(true);
  EXPECT_EQ(delegate.calls, (Calls{"loading"}));
  ASSERT_TRUE(RunUntil([&] { return delegate.calls.size() == 2; }));
  EXPECT_EQ(delegate.calls, (Calls{"loading", "loaded"}));
  EXPECT_EQ(delegate.ScriptText(), kEmulatedBundle);
  EXPECT_EQ(delegate.script->c_str()[delegate.script->size()], '\0');
  EXPECT_FALSE(delegate.script->isAscii());
  EXPECT_EQ(delegate.sourceUrl, loader.GetBundleUrl());
  const auto requests = server.Requests("/index.qorvex.bundle");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query, kDevelopmentQueryText);
}

// A server's failed build comes as 500 with {"message": ...}; other failures show their text.
TEST_F(JsBundleRemote, AFailedDownloadShowsOneLine) {
  struct Case {
    const char* answer;
    const char* line;
  };
  const Case cases[] = {
      {"json:500:SyntaxError: Unexpected token (3:14)", "SyntaxError: Unexpected token (3:14)"},
      {"text:500:Metro crashed: out of memory", "Metro crashed: out of memory"},
      {"text:500:{\"message\": 7}", "{\"message\": 7}"},
      {"text:500:[\"message\"]", "[\"message\"]"},
      {"text:404:Cannot GET /index.qorvex.bundle", "Cannot GET /index.qorvex.bundle"},
  };
  Answers answers;
  for (const Case& c : cases) answers.emplace_back("/index.qorvex.bundle", c.answer);
  DevServerEmulator server(answers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    delegate = RecordingBundleDelegate();
    auto loader = MakeLoader(server);
    loader->Load(false);
    ASSERT_TRUE(RunUntil([&] { return delegate.calls.size() == 2; }));
    EXPECT_EQ(delegate.calls, (Calls{"loading", "error"}));
    EXPECT_EQ(delegate.errorLines, (std::vector<std::string>{c.line}));
  }
}

// A 205 reloads once and polls again at once; a 200 only polls again, a second after the poll
// it answered.
TEST_F(JsBundleRemote, EachChangeAnswerAsksForOneReload) {
  DevServerEmulator server({{"/onchange", "205"}, {"/onchange", "200"}, {"/onchange", "205"}});
  auto loader = MakeLoader(server);
  loader->StartMonitoring();
  EXPECT_TRUE(loader->IsMonitoring());
  ASSERT_TRUE(RunUntil([&] { return server.Count("/onchange") == 4; }));
  RunUntil([&] { return delegate.calls.size() == 2; });
  EXPECT_EQ(delegate.calls, (Calls{"reload", "reload"}));
  EXPECT_TRUE(loader->IsMonitoring());

  const auto polls = server.Requests("/onchange");
  for (const EmulatedRequest& poll : polls) EXPECT_EQ(poll.query, "");
  EXPECT_GE(Gap(polls[1], polls[2]), kPollIntervalSeenByTheServer);
}

// The server held the poll past the connection time-out: the monitor asks again, silently, a
// second after the poll it gave up.
TEST_F(JsBundleRemote, AConnectionTimeOutPollsAgainWithoutALogLine) {
  DevServerEmulator server({{"/onchange", "hold"}, {"/onchange", "205"}});
  CQXHTTPService::GetInstance()->SetDefaultConnectionTimeout(200);
  auto loader = MakeLoader(server);
  qxtest::LogCapture log;
  loader->StartMonitoring();
  ASSERT_TRUE(RunUntil([&] { return delegate.calls.size() == 1; }));
  EXPECT_EQ(delegate.calls, (Calls{"reload"}));
  EXPECT_TRUE(loader->IsMonitoring());
  EXPECT_FALSE(log.Contains("Request failed!"));
  const auto polls = server.Requests("/onchange");
  ASSERT_GE(polls.size(), 2u);
  EXPECT_GE(Gap(polls[0], polls[1]), kPollIntervalSeenByTheServer);
}

TEST_F(JsBundleRemote, AnyOtherFailureEndsTheMonitoringUntilItStartsAgain) {
  DevServerEmulator server({{"/onchange", "json:500:watcher crashed"}, {"/onchange", "205"}});
  auto loader = MakeLoader(server);
  qxtest::LogCapture log;
  loader->StartMonitoring();
  ASSERT_TRUE(RunUntil([&] { return log.Contains("Request failed!"); }));
  EXPECT_FALSE(loader->IsMonitoring());
  RunFor(std::chrono::milliseconds(1200));
  EXPECT_EQ(server.Count("/onchange"), 1u);
  EXPECT_TRUE(delegate.calls.empty());
  bool found = false;
  for (const qxtest::CapturedLine& line : log.Lines()) {
    if (line.tag != "JsBundleMonitor") continue;
    found = true;
    EXPECT_EQ(line.severity, CQXLogSeverity::Error);
    EXPECT_EQ(line.message, "Request failed! HTTP status 500 with message: {\"message\": \"watcher crashed\"}");
  }
  EXPECT_TRUE(found);

  loader->StartMonitoring();
  ASSERT_TRUE(RunUntil([&] { return delegate.calls.size() == 1; }));
  EXPECT_EQ(delegate.calls, (Calls{"reload"}));
}

// The bridge stops the monitor at each start and starts it once the application runs: a poll still
// in flight then is kept, and no second one joins it, which would double every later reload.
TEST_F(JsBundleRemote, StoppingAndStartingAgainKeepsOnePollOutstanding) {
  DevServerEmulator server({{"/onchange", "hold"}, {"/onchange", "205"}});
  CQXHTTPService::GetInstance()->SetDefaultConnectionTimeout(300);
  auto loader = MakeLoader(server);
  loader->StartMonitoring();
  ASSERT_TRUE(RunUntil([&] { return server.Count("/onchange") == 1; }));
  loader->StopMonitoring();
  EXPECT_FALSE(loader->IsMonitoring());
  loader->StartMonitoring();
  ASSERT_TRUE(RunUntil([&] { return server.Count("/onchange") == 3; }));
  RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(delegate.calls, (Calls{"reload"}));
  const auto polls = server.Requests("/onchange");
  // The second poll followed the first one's time-out, not the restart.
  EXPECT_GE(Gap(polls[0], polls[1]), kPollIntervalSeenByTheServer);
}

}  // namespace
}  // namespace qx::react
