// The "Networking" module on the real bridge, called from a hand-written bundle, against the
// scripted HTTP(S) server of tests/tools (http_service_peer.py) on 127.0.0.1 and the HTTP service on
// its libcurl layer: what JavaScript hears of each request, in order, the bytes a body puts on the
// wire, base64 against Python's, time-outs, aborts, calls that do not convert, HTTPS with a root
// made by openssl, the cookie jar as Python's http.cookiejar reads it, and hostile URLs, peers and
// headers.

#include <gtest/gtest.h>
#include <poll.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../../engine/network/QxScopedMaximumBodySize.h"
#include "../../bridge/ReactHostTestSupport.h"
#include "../input/InputModulesTestSupport.h"
#include "QxBatchedBridgeScript.h"
#include "QxLogCapture.h"
#include "QxLoopback.h"
#include "QxPeerProcess.h"
#include "QxTestFixtures.h"
#include "dynamic/QxDynJson.h"
#include "modules/network/NetworkingModule.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPResponse.h"
#include "network/http/QxHTTPService.h"
#include "network/socket/QxSSLRootCertificateProvider.h"
#include "utility/NetworkDefaults.h"

namespace qxtest {
namespace {

// send(label, request) calls "sendRequest"; its callback reports "<label> id <id>". Every event of
// a request is kept under its id, and the completion reports "<label> done <events as JSON>", each
// event as [name, payload without the id]. An event for an id JavaScript never got reports
// "stray". Texts reach script only up to a zero byte, so a "string" body is given with U+2400 where
// script puts U+0000.
const char* const kNetworkingBundleBody = R"JS(
  var nextCallbackId = 1;
  var waiting = {};
  var labels = {};
  var trails = {};
  function report(text) { global.nativeLoggingHook('answer: ' + text, 1); }
  function networking() { return global.nativeModuleProxy.Networking; }
  global.__fbBatchedBridge.invokeCallbackAndReturnFlushedQueue = function (id, values) {
    var answer = waiting[id];
    if (answer) answer(values);
    return takeQueue();
  };
  callable.NetworkingTest = {
    send: function (label, request) {
      if (request.data && typeof request.data.string === 'string') {
        request.data.string = request.data.string.split('\u2400').join('\u0000');
      }
      var callbackId = nextCallbackId++;
      waiting[callbackId] = function (values) {
        labels[values[0]] = label;
        trails[values[0]] = [];
        report(label + ' id ' + values[0]);
      };
      networking().sendRequest(request, callbackId);
    },
    abort: function (id) { networking().abortRequest(id); },
    clearCookies: function () { networking().clearCookies(); },
  };
  callable.RCTDeviceEventEmitter = {
    emit: function (name, payload) {
      var trail = trails[payload[0]];
      if (!trail) { report('stray ' + name + ' ' + JSON.stringify(payload)); return; }
      trail.push([name].concat(payload.slice(1)));
      if (name === 'didCompleteNetworkResponse') report(labels[payload[0]] + ' done ' + JSON.stringify(trail));
    },
  };
  callable.AppRegistry = { runApplication: function () {} };
)JS";

// The completion on its own, with the outcomes a transfer seldom gives at will.
class NetworkingModuleCompletionTest : public ::testing::Test {
 protected:
  void SetUp() override { module.Initialize(&bridge); }
  std::vector<std::string> Complete(int32_t code, const std::string& body, int32_t status,
                                    const char* responseType = "text", const char* cause = "") {
    auto response = std::make_shared<CQXHTTPResponse>();
    response->SetStatusCode(status);
    response->AppendBody(body.data(), body.size());
    module.OnRequestFinished(request, response, code,
                             qx::react::NetworkingRequestProps::ResponseType::FromString(responseType),
                             CQXString(cause));
    return bridge.TakeJsCalls();
  }
  std::string Emitted(const std::string& name, const std::string& rest) const {
    return "RCTDeviceEventEmitter.emit [\"" + name + "\",[" + std::to_string(request->GetId()) + rest + "]]";
  }

  MainLoop loop;
  InputJsCallRecordingBridge bridge;
  qx::react::NetworkingModule module;
  std::shared_ptr<CQXHTTPRequest> request =
      std::make_shared<CQXHTTPRequest>(CQXUrl("http://127.0.0.1:9/a%20b?q=1#f"), CQXHTTPRequest::GET);
};

// A failure's text says the service's cause after it; a time-out's says enough.
TEST_F(NetworkingModuleCompletionTest, FailureCodesSendOnlyTheCompletionWithTheirErrorText) {
  const struct {
    int32_t code;
    const char* cause;
    const char* rest;
  } cases[] = {
      {0, "", R"(,"Network request failed for unknown reason",false)"},
      {997, "", R"(,"Network request timed out",true)"},
      {998, "took too long", R"(,"Network request timed out",true)"},
      {999, "", R"(,"Network request failed for unknown reason",false)"},
      {999, "scheme 'ftp' is not allowed",
       R"(,"Network request failed for unknown reason: scheme 'ftp' is not allowed",false)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Complete(c.code, "ignored", 200, "text", c.cause),
              (std::vector<std::string>{Emitted("didCompleteNetworkResponse", c.rest)}))
        << c.code << " " << c.cause;
  }
}

// A cached answer (code 304) reports the stored response's own status; texts go whole, a zero byte
// included, and the URL as given, still encoded.
TEST_F(NetworkingModuleCompletionTest, AResponseReportsItsOwnStatusAndWholeTexts) {
  EXPECT_EQ(Complete(304, std::string("a\0b", 3), 200),
            (std::vector<std::string>{
                Emitted("didReceiveNetworkResponse", R"(,200,{},"http://127.0.0.1:9/a%20b?q=1#f")"),
                Emitted("didReceiveNetworkData", R"(,"a\u0000b")"),
                Emitted("didCompleteNetworkResponse", ",null,false"),
            }));
  EXPECT_EQ(Complete(200, std::string("\xff\0\x01", 3), 500, "base64")[1],
            Emitted("didReceiveNetworkData", R"(,"/wAB")"));
}

class NetworkingModuleBridgeTest : public ReactScreenHostTest {
 protected:
  void SetUp() override {
    ReactScreenHostTest::SetUp();
    app->SetDataPath(PathText(dir.Path()));
    app->SetCachePath(PathText(dir.Path()) + "/");
    CQXHTTPService::Shutdown();
    // The application's own configuration: the cookie jar is on.
    CQXHTTPService::GetInstance()->Start(qx::react::MakeDefaultNetworkConfiguration());
    StageScreen(kNetworkingBundleBody);
    controller->Start();
  }
  void TearDown() override {
    ReactScreenHostTest::TearDown();
    CQXHTTPService::Shutdown();
    CQXSSLRootCertificateProvider::GetInstance()->SetRootCertificateBundleFilePath("");
  }

  std::string Url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(peer.Port()) + path;
  }
  // A request object as JavaScript's fetch builds it.
  static qx::dyn::Value Request(const std::string& method, const std::string& url, const char* data = "{}",
                                const char* extra = "{}") {
    qx::dyn::Value request = qx::dyn::Value::makeObject({{"method", method},
                                                         {"url", url},
                                                         {"headers", qx::dyn::Value::makeObject()},
                                                         {"data", qx::dyn::parseJson(data)},
                                                         {"withCredentials", false},
                                                         {"incrementalUpdates", false}});
    const qx::dyn::Value extraMembers = qx::dyn::parseJson(extra);
    for (const qx::dyn::Member& member : extraMembers.members()) {
      request.insert(member.key(), member.value());
    }
    return request;
  }
  static qx::dyn::Value Without(qx::dyn::Value request, const char* key) {
    request.erase(key);
    return request;
  }
  void Send(const std::string& label, const qx::dyn::Value& request) {
    controller->GetBridge()->CallJSFunction("NetworkingTest", "send", qx::dyn::Value::makeArray(label, request));
  }
  void CallTest(const std::string& method, qx::dyn::Value arguments = qx::dyn::Value::makeArray()) {
    controller->GetBridge()->CallJSFunction("NetworkingTest", method, std::move(arguments));
  }
  // The reports JavaScript made, without the logging hook's level prefix.
  std::vector<std::string> Reports() const {
    std::vector<std::string> reports;
    for (const CapturedLine& line : log.Lines()) {
      if (line.message.rfind("1: answer: ", 0) == 0) reports.push_back(line.message.substr(11));
    }
    return reports;
  }
  // Runs the application until JavaScript reported "<label> <what> ..."; the rest of that report.
  std::string Await(const std::string& label, const std::string& what) {
    const std::string prefix = label + " " + what + " ";
    std::string found;
    EXPECT_TRUE(PumpUntil([&] {
      for (const std::string& report : Reports()) {
        if (report.rfind(prefix, 0) == 0) found = report.substr(prefix.size());
      }
      return !found.empty();
    })) << prefix;
    return found;
  }
  // Sends the request and waits for its completion; the events JavaScript heard.
  std::string Fetch(const std::string& label, const qx::dyn::Value& request) {
    Send(label, request);
    return Await(label, "done");
  }
  // Runs update passes for a while, for things that must not happen.
  void PumpFor(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    PumpUntil([&] { return std::chrono::steady_clock::now() > end; });
  }
  qx::react::NetworkingModule* Module() const {
    return qx::react::FindNativeModule<qx::react::NetworkingModule>(controller->GetBridge());
  }
  // The "Cookie" header of the last request the server received; empty without one.
  std::string LastCookieHeader() const {
    const std::string text = ReadFile(dir / "requests.jsonl");
    const size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return {};
    const size_t start = text.rfind('\n', end);
    const qx::dyn::Value request =
        qx::dyn::parseJson(text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1)));
    for (const qx::dyn::Value& header : request["headers"]) {
      if (strcasecmp(header[0].getString().data(), "cookie") == 0) return std::string(header[1].getString());
    }
    return {};
  }
  size_t ServedRequests() const {
    const std::string text = ReadFile(dir / "requests.jsonl");
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  TempDir dir;
  PeerProcess peer{"http_service_peer.py", {"--log", (dir / "requests.jsonl").string()}};
};

TEST_F(NetworkingModuleBridgeTest, AResponseOfAnyStatusArrivesAsHeadBodyAndCompletion) {
  ASSERT_NE(peer.Port(), 0);
  EXPECT_EQ(Fetch("found", Request("GET", Url("/plain"))),
            R"([["didReceiveNetworkResponse",200,{},")" + Url("/plain") +
                R"("],["didReceiveNetworkData","plain body"],["didCompleteNetworkResponse",null,false]])");
  EXPECT_EQ(Fetch("missing", Request("GET", Url("/missing"))),
            R"([["didReceiveNetworkResponse",404,{},")" + Url("/missing") +
                R"("],["didReceiveNetworkData","nothing here"],["didCompleteNetworkResponse",null,false]])");
  EXPECT_EQ(Fetch("blob", Request("GET", Url("/plain"), "{}", R"({"responseType": "blob"})")),
            R"([["didReceiveNetworkResponse",200,{},")" + Url("/plain") +
                R"("],["didReceiveNetworkData",""],["didCompleteNetworkResponse",null,false]])");
  // An unknown response type still sends the body, as text.
  EXPECT_EQ(Fetch("arraybuffer", Request("GET", Url("/plain"), "{}", R"({"responseType": "arraybuffer"})")),
            R"([["didReceiveNetworkResponse",200,{},")" + Url("/plain") +
                R"("],["didReceiveNetworkData","plain body"],["didCompleteNetworkResponse",null,false]])");
  EXPECT_TRUE(log.Contains("Assertion failed: Cannot transform enum without value!"));
  EXPECT_EQ(Module()->GetPendingRequestCount(), 0u);
  for (const std::string& report : Reports()) EXPECT_EQ(report.rfind("stray", 0), std::string::npos) << report;
}

// The echo path answers "METHOD:" and the body it received; base64 shows the bytes exactly.
TEST_F(NetworkingModuleBridgeTest, TheBodyGoesOutAsTheTextsUtf8BytesOrTheDecodedBase64) {
  struct Case {
    const char* label;
    const char* method;
    const char* data;
    const char* echoed;  // base64 of the echoed answer
  };
  const Case cases[] = {
      {"e-acute", "POST", R"({"string": "é"})", "UE9TVDrDqQ=="},                 // POST:C3 A9
      {"euro", "POST", R"({"string": "€"})", "UE9TVDrigqw="},                    // POST:E2 82 AC
      {"zero byte", "POST", R"({"string": "a\u2400b"})", "UE9TVDphAGI="},        // POST:61 00 62
      {"both", "POST", R"({"string": "x", "base64": "AAEC"})", "UE9TVDoAAQI="},  // POST:00 01 02
      {"empty", "POST", "{}", "UE9TVDo="},
      {"other keys", "PUT", R"({"uri": "file:///tmp/x"})", "UFVUOg=="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Fetch(c.label, Request(c.method, Url("/echo"), c.data, R"({"responseType": "base64"})")),
              R"([["didReceiveNetworkResponse",200,{},")" + Url("/echo") + R"("],["didReceiveNetworkData",")" +
                  c.echoed + R"("],["didCompleteNetworkResponse",null,false]])");
  }
}

// The body is small enough for JavaScript's report to fit one log line.
TEST_F(NetworkingModuleBridgeTest, Base64OfABinaryBodyEqualsPythons) {
  TempDir files;
  const std::filesystem::path image = files / "noise.bin";
  ASSERT_EQ(qxtest::Run("head -c 4097 /dev/urandom > " + ShellQuote(image.string())).status, 0);
  PeerProcess imagePeer("http_service_peer.py", {"--log", (files / "log.jsonl").string(), "--image", image.string()});
  const std::string url = "http://127.0.0.1:" + std::to_string(imagePeer.Port()) + "/image.png";
  const std::string python =
      qxtest::Run(
          Python() +
          " -c 'import base64,sys; print(base64.b64encode(open(sys.argv[1],\"rb\").read()).decode(), " "end=\"\")' " +
          ShellQuote(image.string()))
          .output;
  ASSERT_FALSE(python.empty());
  EXPECT_EQ(Fetch("noise", Request("GET", url, "{}", R"({"responseType": "base64"})")),
            R"([["didReceiveNetworkResponse",200,{},")" + url + R"("],["didReceiveNetworkData",")" + python +
                R"("],["didCompleteNetworkResponse",null,false]])");
}

TEST_F(NetworkingModuleBridgeTest, ATimeOutIsTheOnlyEventAndSaysSo) {
  EXPECT_EQ(Fetch("held", Request("GET", Url("/hold"), "{}", R"({"timeout": 300})")),
            R"([["didCompleteNetworkResponse","Network request timed out",true]])");
  // Nobody listens on the port any more: a failure that is no time-out.
  const uint16_t port = peer.Port();
  peer.Stop();
  EXPECT_EQ(
      Fetch("refused", Request("GET", "http://127.0.0.1:" + std::to_string(port) + "/plain")),
      R"([["didCompleteNetworkResponse","Network request failed for unknown reason: Did not receive an http )" R"x(response from the server. (Couldn't connect to server)",false]])x");
  EXPECT_EQ(Module()->GetPendingRequestCount(), 0u);
}

// What fetch may reach: http and https only, redirects included, bodies up to the maximum body
// size, headers without line ends. A "file" URL used to answer 200 with the file, and "gopher" or
// "dict" URLs sent chosen bytes, line ends included, to any port of the machine. Every row fails
// with the completion alone, which says why; the listener hears nothing and the server gets no
// request.
TEST_F(NetworkingModuleBridgeTest, HostileRequestsFailWithoutReachingAnything) {
  TempDir files;
  ASSERT_TRUE(WriteFile(files / "secret.txt", "local secret"));
  const SilentListener listener;
  const std::string target = "127.0.0.1:" + std::to_string(listener.Port());
  const std::string fileUrl = "file://" + (files / "secret.txt").string();
  const ScopedMaximumBodySize limit(1 << 20);
  const auto failed = [](const std::string& cause) {
    return R"([["didCompleteNetworkResponse","Network request failed for unknown reason: )" + cause + R"(",false]])";
  };
  const struct {
    const char* label;
    std::string url;
    const char* extra;
    std::string heard;
  } cases[] = {
      {"file", fileUrl, "{}", failed("scheme 'file' is not allowed")},
      {"gopher", "gopher://" + target + "/_SET%20x%201%0D%0AQUIT%0D%0A", "{}",
       failed("scheme 'gopher' is not allowed")},
      {"dict", "dict://" + target + "/d:x", "{}", failed("scheme 'dict' is not allowed")},
      {"redirect to a file", Url("/redirect-to?to=" + CQXUrl::Encode(CQXString(fileUrl)).GetStdString()), "{}",
       failed("a redirect's scheme 'file' is not allowed")},
      {"endless body", Url("/endless"), "{}", failed("The body is larger than the 1048576 bytes allowed.")},
      {"line end in a header", Url("/echo"), R"({"headers": {"X-A": "1\u000d\u000aX-Injected: 1"}})",
       R"([["didCompleteNetworkResponse","A header name or value holds a line end",false]])"},
      {"line end in a header name", Url("/echo"), R"({"headers": {"X-A\u000aX-Injected": "1"}})",
       R"([["didCompleteNetworkResponse","A header name or value holds a line end",false]])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Fetch(c.label, Request("GET", c.url, "{}", c.extra)), c.heard);
  }
  pollfd waiting{listener.Descriptor(), POLLIN, 0};
  EXPECT_EQ(::poll(&waiting, 1, 0), 0);
  // The redirect and the endless body only.
  EXPECT_EQ(ServedRequests(), 2u);
  EXPECT_EQ(Module()->GetPendingRequestCount(), 0u);
  for (const std::string& report : Reports()) EXPECT_EQ(report.rfind("stray", 0), std::string::npos) << report;
}

TEST_F(NetworkingModuleBridgeTest, AnAbortedRequestIsCancelledAndReportsNothing) {
  Send("held", Request("GET", Url("/hold")));
  const std::string id = Await("held", "id");
  ASSERT_TRUE(PumpUntil([&] { return ServedRequests() == 1; }));
  EXPECT_EQ(Module()->GetPendingRequestCount(), 1u);
  const uint64_t numericId = std::stoull(id);
  CallTest("abort", qx::dyn::Value::makeArray(numericId));
  // Again, and an id never issued: nothing changes.
  CallTest("abort", qx::dyn::Value::makeArray(numericId));
  CallTest("abort", qx::dyn::Value::makeArray(numericId + 1000));
  EXPECT_TRUE(PumpUntil([&] { return Module()->GetPendingRequestCount() == 0; }));
  // Later requests still go through, and the aborted one never answers.
  EXPECT_EQ(Fetch("after", Request("GET", Url("/empty"))),
            R"([["didReceiveNetworkResponse",200,{},")" + Url("/empty") +
                R"("],["didReceiveNetworkData",""],["didCompleteNetworkResponse",null,false]])");
  PumpFor(300);
  for (const std::string& report : Reports()) {
    EXPECT_EQ(report.rfind("held done", 0), std::string::npos) << report;
    EXPECT_EQ(report.rfind("stray", 0), std::string::npos) << report;
  }
}

TEST_F(NetworkingModuleBridgeTest, ARequestThatDoesNotConvertIsNeverMadeNorAnswered) {
  const struct {
    const char* label;
    qx::dyn::Value request;
  } cases[] = {
      {"patch", Request("PATCH", Url("/echo"))},
      {"lower-case get", Request("get", Url("/echo"))},
      {"no headers", Without(Request("GET", Url("/echo")), "headers")},
      {"no data", Without(Request("GET", Url("/echo")), "data")},
      {"no credentials flag", Without(Request("GET", Url("/echo")), "withCredentials")},
  };
  for (const auto& c : cases) Send(c.label, c.request);
  // Neither "timeout" nor "responseType" is required.
  EXPECT_EQ(Fetch("bare", Request("GET", Url("/echo"))),
            R"([["didReceiveNetworkResponse",200,{},")" + Url("/echo") +
                R"("],["didReceiveNetworkData","GET:"],["didCompleteNetworkResponse",null,false]])");
  EXPECT_EQ(log.Count("Bad arguments passed to method 'sendRequest'"), 5u);
  EXPECT_EQ(ServedRequests(), 1u);
  for (const std::string& report : Reports()) EXPECT_TRUE(report.rfind("bare ", 0) == 0) << report;
}

// A reload destroys the module while its request runs: the request is not cancelled, and its
// completion reaches neither the old module nor the new one.
TEST_F(NetworkingModuleBridgeTest, ARequestOutlivesTheModuleThatSentItWithoutAWord) {
  Send("slow", Request("GET", Url("/slow?ms=400")));
  Await("slow", "id");
  controller->GetBridge()->Reload();
  ASSERT_NE(Module(), nullptr);
  EXPECT_EQ(Module()->GetPendingRequestCount(), 0u);
  EXPECT_TRUE(PumpUntil([&] { return log.Contains("Transfer completed - success"); }));
  PumpFor(200);
  EXPECT_EQ(ServedRequests(), 1u);
  for (const std::string& report : Reports()) EXPECT_EQ(report.rfind("slow done", 0), std::string::npos) << report;
}

// The cookies Python's MozillaCookieJar reads from the jar file, session cookies included.
std::string NetworkingJarCookies(const std::filesystem::path& jar) {
  const std::string script =
      "import http.cookiejar, sys\n"
      "jar = http.cookiejar.MozillaCookieJar(sys.argv[1])\n"
      "try:\n"
      "    jar.load(ignore_discard=True, ignore_expires=True)\n"
      "except FileNotFoundError:\n"
      "    pass\n"
      "print(' '.join(sorted(c.name + '=' + c.value for c in jar)), end='')\n";
  return qxtest::Run(Python() + " -c " + ShellQuote(script) + " " + ShellQuote(jar.string())).output;
}

TEST_F(NetworkingModuleBridgeTest, ACookieSetWithCredentialsLandsInTheJarAndClearCookiesEmptiesIt) {
  const std::string credentials = R"({"withCredentials": true})";
  Fetch("set", Request("GET", Url("/setcookie"), "{}", credentials.c_str()));
  EXPECT_EQ(NetworkingJarCookies(dir / "cookies.dat"), "flavour=oat visit=1");
  Fetch("sent", Request("GET", Url("/echo"), "{}", credentials.c_str()));
  EXPECT_EQ(LastCookieHeader(), "flavour=oat; visit=1");

  CallTest("clearCookies");
  Fetch("cleared", Request("GET", Url("/echo"), "{}", credentials.c_str()));
  EXPECT_EQ(LastCookieHeader(), "");
  EXPECT_EQ(NetworkingJarCookies(dir / "cookies.dat"), "");
}

TEST_F(NetworkingModuleBridgeTest, HTTPSTrustsTheRootInTheApplicationsCertificateBundle) {
  const char* script = R"(set -e
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ca.key 2>/dev/null
openssl req -x509 -new -key ca.key -out cacert.pem -days 2 -subj "/CN=test root" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out leaf.key 2>/dev/null
openssl req -new -key leaf.key -out leaf.csr -subj "/CN=loopback"
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > leaf.ext
openssl x509 -req -in leaf.csr -CA cacert.pem -CAkey ca.key -CAcreateserial -days 2 -out leaf.pem \
  -extfile leaf.ext 2>/dev/null
)";
  TempDir assets;
  ASSERT_EQ(qxtest::Run("cd " + ShellQuote(assets.Path().string()) + " && sh -c " + ShellQuote(script)).status, 0);
  PeerProcess secure("http_service_peer.py", {"--log", (assets / "log.jsonl").string(), "--cert",
                                              (assets / "leaf.pem").string(), "--key", (assets / "leaf.key").string()});
  // As the application sets it up: the bundle is "cacert.pem" in the asset folder.
  app->SetAssetsPath(PathText(assets.Path()) + "/");
  CQXSSLRootCertificateProvider::GetInstance()->SetRootCertificateBundleFilePath(
      qx::react::GetDefaultCertificateBundlePath());
  CQXHTTPService::Shutdown();
  CQXHTTPService::GetInstance()->Start(qx::react::MakeDefaultNetworkConfiguration());
  const std::string url = "https://127.0.0.1:" + std::to_string(secure.Port()) + "/plain";
  EXPECT_EQ(Fetch("secure", Request("GET", url)),
            R"([["didReceiveNetworkResponse",200,{},")" + url +
                R"("],["didReceiveNetworkData","plain body"],["didCompleteNetworkResponse",null,false]])");
}

}  // namespace
}  // namespace qxtest
