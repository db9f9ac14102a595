// The request record of a network request: which members it needs, how each converts, and what a
// record that does not convert does to a module method that takes it.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../modules/core/NativeModuleTestSupport.h"
#include "QxLogCapture.h"
#include "dynamic/QxDynJson.h"
#include "props/NetworkingRequestProps.h"
#include "props/TryInitFromValue.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using qx::react::NetworkingRequestProps;

// A request that converts; each case changes some members.
constexpr const char* kRequestBase =
    R"({"url": "http://u:p@127.0.0.1:8081/a?b=1#f", "method": "GET", "headers": {}, "data": {},
        "withCredentials": false})";

// Gives name and number together, such as "GET/1", so a case notices a change in either. An empty
// enum gives "-", and testing HasValue first keeps the dereference of GetValue away from an empty
// one.
template <class E>
std::string RequestEnumText(const E& value) {
  return value.HasValue() ? value.ToString().GetStdString() + "/" + std::to_string(*value.GetValue()) : "-";
}

// Entries come out in the map's key order, not the record's, so the expected text does not depend
// on how the collection was written. Two entries A and B give "{A=1,B=2}", an empty map "{}".
std::string RequestMapText(const std::map<CQXString, CQXString>& entries) {
  std::string text = "{";
  for (const auto& [key, value] : entries) {
    // The text starts as "{", size 1, so a size above 1 means that an entry is already there and a
    // comma is due.
    text += (text.size() > 1 ? "," : "") + key.GetStdString() + "=" + value.GetStdString();
  }
  return text + "}";
}

// "method responseType timeout withCredentials headers data"; the URL is checked on its own.
std::string RequestText(const NetworkingRequestProps& request) {
  // The unchanged base gives "GET/1 text/2 0 false {} {}": it names neither responseType nor
  // timeout, so "text/2" and 0 are what a request has without them.
  return RequestEnumText(request.method) + " " + RequestEnumText(request.responseType) + " " +
         std::to_string(request.timeout) + " " + (request.withCredentials ? "true" : "false") + " " +
         RequestMapText(request.headers) + " " + RequestMapText(request.data);
}

// The base with the members of overrides set and the member dropped removed.
Value RequestProps(const char* overrides, const char* dropped = nullptr) {
  // Parsed anew on each call, so the changes of one case cannot reach the next.
  Value props = qx::dyn::parseJson(kRequestBase);
  const Value changes = qx::dyn::parseJson(overrides);
  for (const qx::dyn::Member& member : changes.members()) {
    // A member that the base already has is replaced: an override of {"method": "DELETE"} takes
    // the place of "GET".
    props.insert(member.key(), member.value());
  }
  // Removal comes last, so a dropped member is gone even if the overrides name it too.
  if (dropped != nullptr) props.erase(dropped);
  return props;
}

// Runs a table of changed records through TryInitFromValue and compares the whole request as text,
// so a case also shows that the members it does not name kept their values.
TEST(RequestProperties, ConvertsEachMemberByItsRuleAndFailsOnTheRequiredOnes) {
  struct Case {
    const char* overrides;
    // Null when the case removes nothing.
    const char* dropped;
    // Null when the conversion fails.
    const char* expected;
  };
  const Case cases[] = {
      {"{}", nullptr, "GET/1 text/2 0 false {} {}"},
      // Required members.
      {"{}", "withCredentials", nullptr},
      {"{}", "data", nullptr},
      {"{}", "headers", nullptr},
      {"{}", "url", nullptr},
      {"{}", "method", nullptr},
      {R"({"url": 42})", nullptr, nullptr},
      // The method: exactly one of the four names, read as text.
      {R"({"method": "DELETE"})", nullptr, "DELETE/0 text/2 0 false {} {}"},
      {R"({"method": "get"})", nullptr, nullptr},
      {R"({"method": "PATCH"})", nullptr, nullptr},
      {R"({"method": 1})", nullptr, nullptr},
      {R"({"method": null})", nullptr, nullptr},
      // The response type never fails the request.
      {R"({"responseType": "base64"})", nullptr, "GET/1 base64/0 0 false {} {}"},
      {R"({"responseType": "json"})", nullptr, "GET/1 - 0 false {} {}"},
      {R"({"responseType": null})", nullptr, "GET/1 - 0 false {} {}"},
      // Nor does the timeout: a value out of rule leaves 0.
      {R"({"timeout": "2500"})", nullptr, "GET/1 text/2 2500 false {} {}"},
      {R"({"timeout": "2500 "})", nullptr, "GET/1 text/2 2500 false {} {}"},
      {R"({"timeout": 2500.0})", nullptr, "GET/1 text/2 2500 false {} {}"},
      {R"({"timeout": 4294967295})", nullptr, "GET/1 text/2 4294967295 false {} {}"},
      {R"({"timeout": 2500.5})", nullptr, "GET/1 text/2 0 false {} {}"},
      {R"({"timeout": -1})", nullptr, "GET/1 text/2 0 false {} {}"},
      {R"({"timeout": 4294967296})", nullptr, "GET/1 text/2 0 false {} {}"},
      {R"({"timeout": "soon"})", nullptr, "GET/1 text/2 0 false {} {}"},
      // Credentials by the boolean rule.
      {R"({"withCredentials": 1})", nullptr, "GET/1 text/2 0 true {} {}"},
      {R"({"withCredentials": 0.0})", nullptr, "GET/1 text/2 0 false {} {}"},
      {R"({"withCredentials": "true"})", nullptr, "GET/1 text/2 0 true {} {}"},
      {R"({"withCredentials": null})", nullptr, nullptr},
      {R"({"withCredentials": "maybe"})", nullptr, nullptr},
      {R"({"withCredentials": []})", nullptr, nullptr},
      // Name/value collections.
      {R"({"headers": {"A": 3, "B": true}})", nullptr, "GET/1 text/2 0 false {A=3,B=1} {}"},
      {R"({"headers": [["A", "1"], {"B": "2"}]})", nullptr, "GET/1 text/2 0 false {A=1,B=2} {}"},
      {R"({"headers": [["A", "1"], ["A", "2"]]})", nullptr, "GET/1 text/2 0 false {A=1} {}"},
      {R"({"data": {"k": "v"}})", nullptr, "GET/1 text/2 0 false {} {k=v}"},
      {R"({"headers": [["A"]]})", nullptr, nullptr},
      {R"({"headers": [{"A": "1", "B": "2"}]})", nullptr, nullptr},
      {R"({"headers": {"A": null}})", nullptr, nullptr},
      {R"({"headers": "A=1"})", nullptr, nullptr},
      {R"({"data": [1]})", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const Value props = RequestProps(c.overrides, c.dropped);
    // Prints the finished record, since the overrides alone would not show which member was
    // dropped.
    SCOPED_TRACE(qx::dyn::toJson(props));
    const std::optional<NetworkingRequestProps> request = qx::react::TryInitFromValue<NetworkingRequestProps>(props);
    // A case that must fail ends here, because there is no request to describe.
    if (c.expected == nullptr) {
      EXPECT_FALSE(request.has_value());
      continue;
    }
    // ASSERT rather than EXPECT, because the next lines dereference the optional.
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(RequestText(*request), c.expected);
    // The same text fits each converting case, since the cases that touch the URL are among the
    // failing ones. User info, port, query and fragment all have to survive the round trip.
    EXPECT_EQ(request->url.ToString(), "http://u:p@127.0.0.1:8081/a?b=1#f");
  }
  // The record must be an object. A bare URL text is refused too and is not taken as a request
  // with only a URL.
  for (const char* notAnObject : {"[]", "null", R"("http://127.0.0.1/")"}) {
    EXPECT_FALSE(qx::react::TryInitFromValue<NetworkingRequestProps>(qx::dyn::parseJson(notAnObject))) << notAnObject;
  }
}

// Uses InitFromValue on an existing request, because TryInitFromValue returns nothing on failure
// and would hide the half-filled record. "PATCH" fails at the method, after the URL was stored and
// before the timeout of 9 is read.
TEST(RequestProperties, AConversionStopsAtTheFirstFailingMemberKeepingThoseBefore) {
  NetworkingRequestProps request;
  EXPECT_FALSE(qx::react::InitFromValue(request, RequestProps(R"({"method": "PATCH", "timeout": 9})")));
  // The host alone, without the "u:p@" before it and the ":8081" after it.
  EXPECT_EQ(request.url.GetHost(), "127.0.0.1");
  EXPECT_EQ(RequestEnumText(request.responseType), "text/2");
  EXPECT_FALSE(request.method.HasValue());
  // Read after the method, so never reached.
  EXPECT_EQ(request.timeout, 0u);
}

// A module method that takes the record, as the networking module's "sendRequest" does.
class RequestProbeModule : public qx::react::NativeModule<RequestProbeModule>, public CQXSignalHandler {
 public:
  // Disconnects in the destructor body, while the sent list and both base classes still exist.
  ~RequestProbeModule() override { DisconnectAll(); }
  static const std::string& GetStaticName() {
    static const std::string NAME = "RequestProbe";
    return NAME;
  }
  virtual void sendRequest(Callback callback, const NetworkingRequestProps& request) {
    // Stored as text, so the test needs nothing from the request once the call has returned.
    sent.push_back(request.url.ToString().GetStdString() + " " + RequestText(request));
    callback({});
  }

  // One entry for each call that got as far as the method, in call order.
  std::vector<std::string> sent;
};

// Ties the method to the name that CallMethod is given in the test below.
QX_REACT_METHOD(RequestProbeModule, sendRequest);

// Arguments travel as an array of the record and a callback number. The first call fails on the
// missing "data", the second converts on the same module, which shows that a refused call does not
// block later ones.
TEST(RequestProperties, ARequestThatDoesNotConvertNeverReachesTheMethodNorItsCallback) {
  RecordingBridge bridge;
  RequestProbeModule module;
  module.Initialize(&bridge);
  LogCapture log;
  module.CallMethod("sendRequest", Value::makeArray(RequestProps("{}", "data"), 5));
  // Neither the method nor callback 5 runs, so the log line is the only trace of the refused call
  // that this test finds.
  EXPECT_TRUE(module.sent.empty());
  EXPECT_TRUE(bridge.callbacks.empty());
  EXPECT_TRUE(log.Contains("Failed to process args for native module"));

  module.CallMethod("sendRequest", Value::makeArray(RequestProps(R"({"method": "POST", "data": [["k", 1]]})"), 6));
  // The pair ["k", 1] arrives as k=1, its number turned into text.
  EXPECT_EQ(module.sent, std::vector<std::string>{"http://u:p@127.0.0.1:8081/a?b=1#f POST/2 text/2 0 false {} {k=1}"});
  // Only number 6 is recorded, with the empty argument list that sendRequest passes, so the
  // refused call did not answer late either.
  EXPECT_EQ(bridge.callbacks, (std::vector<std::pair<uint64_t, std::string>>{{6, "[]"}}));
}

}  // namespace
}  // namespace qxtest
