// "Cloud" and the cloud interface: the null interface's answers and the module over it (method
// order, constants, relays answered as failed), the module over a scripted interface (what each method hands
// on, each record's keys, failed and unreadable answers, commands, instance state, the
// client-backgrounded relay), and the value conversions as tables.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appmodules/CloudModule.h"
#include "appmodules/QxCloudInterface.h"
#include "dynamic/QxDynJson.h"
#include "react/modules/core/EmitterTestSupport.h"
#include "shadow/ShadowTree.h"
#include "storage/QxBundle.h"
#include "support/QxLogCapture.h"

namespace {

using qx::dyn::Value;
using CloudAnswers = std::vector<std::pair<uint64_t, std::string>>;

// Keeps the held type in the text, so a journal entry tells the unsigned number 3 ("u32:3") from a
// string "3". A value of a type not tried here gives "?", which shows up as a mismatch in the
// expected journal.
std::string CloudValueText(const CQXAny& value) {
  if (const CQXString* text = value.Get<CQXString>()) return "text:" + text->GetStdString();
  if (const uint32_t* number = value.Get<uint32_t>()) return "u32:" + std::to_string(*number);
  if (const bool* flag = value.Get<bool>()) return *flag ? "bool:true" : "bool:false";
  return "?";
}

// Reduces a view to null or not null, because an address differs from run to run and could not
// stand in an expected journal.
std::string CloudViewText(const CQXSceneNode* view) { return view == nullptr ? "null" : "view"; }

// Writes each call into the journal and keeps each completion for the test to call.
class CloudScriptedInterface : public CQXCloudInterface {
 public:
  // Reads the field on every call, so a test can switch the mode after the module has been made.
  bool IsCloudServer() override { return cloudServer; }
  void ExportScreen() override { Note("ExportScreen"); }
  // Returns 1 like the null interface does, so the journal is the part that differs between the
  // two.
  int32_t SendFocusMap(int32_t argument) override {
    Note("SendFocusMap(" + std::to_string(argument) + ")");
    return 1;
  }
  int32_t SetViewProperty(CQXSceneNode* view, const CQXString& name, const CQXAny& value) override {
    Note("SetViewProperty(" + CloudViewText(view) + ", " + name.GetStdString() + ", " + CloudValueText(value) + ")");
    return 1;
  }
  // The list view is left out of the entry. What the tests check is whether the call arrives at
  // all: for a tag that names no view, none does.
  void SetInitialScrollIndexWithFocus(CQXListView*, uint32_t index) override {
    Note("SetInitialScrollIndexWithFocus(" + std::to_string(index) + ")");
  }
  const CloudPlaybackSessionInfo& GetLastPlaybackSessionInfo() const override { return session; }
  // Each key is written with a space before it, so "play" with id and title gives
  // "InvokeCommand(play; id title)" and a command without parameters gives "InvokeCommand(stop;)".
  // The values are not in the entry; a test reads them from lastParameters.
  void InvokeCommand(CQXString command, CQXBundle parameters, CommandCompletion completion) override {
    std::string keys;
    for (const CQXString& key : parameters.GetKeys()) keys += " " + key.GetStdString();
    Note("InvokeCommand(" + command.GetStdString() + ";" + keys + ")");
    lastParameters = parameters;
    // Kept instead of called, so the test decides when the command is answered and with which flag
    // and result. A later command replaces the completion of an earlier one.
    commandCompletion = std::move(completion);
  }
  // The opposite of the null interface's answer, so a constant that reads true must have come from
  // this object.
  bool IsLowEndDevice() override { return true; }
  const CQXString& GetRokuExternalIp() override { return externalIp; }
  void TerminateApplication() override { Note("TerminateApplication"); }
  void ShowWaitSpinnerNow() override { Note("ShowWaitSpinnerNow"); }
  void SetSpinnerDelayMs(uint32_t milliseconds) override {
    Note("SetSpinnerDelayMs(" + std::to_string(milliseconds) + ")");
  }
  void ShowWaitSpinner() override { Note("ShowWaitSpinner"); }
  void HideWaitSpinner() override { Note("HideWaitSpinner"); }
  void SetDefaultKeyboardTitle(const CQXString& title) override {
    Note("SetDefaultKeyboardTitle(" + title.GetStdString() + ")");
  }
  // The four account requests store their completion without a journal entry, which is why a test
  // that runs all of them finds just the purchase in the journal. Each kind has its own field, and
  // a repeated request overwrites the earlier completion.
  void GetRokuChannelCred(ChannelCredCompletion completion) override { channelCred = std::move(completion); }
  void GetRokuUserAccount(UserAccountCompletion completion) override { userAccount = std::move(completion); }
  void GetAvailableProducts(ProductsCompletion completion) override { products = std::move(completion); }
  void GetUserPurchases(PurchasesCompletion completion) override { purchases = std::move(completion); }
  // Unlike the account requests this one is also journaled, because the product code is an
  // argument whose conversion to text the tests check.
  void RequestPurchase(const CQXString& code, PurchaseCompletion completion) override {
    Note("RequestPurchase(" + code.GetStdString() + ")");
    purchase = std::move(completion);
  }
  void ExportSubtree(CQXSceneNode* view, bool flag) override {
    Note("ExportSubtree(" + CloudViewText(view) + ", " + (flag ? "true" : "false") + ")");
  }
  void PauseExportUpdates() override { Note("PauseExportUpdates"); }
  void ResumeExportUpdates() override { Note("ResumeExportUpdates"); }
  bool AreExportUpdatesPaused() override { return true; }
  // Stores the action unrun. A test plays the part of the finished export by calling postExport
  // itself.
  void EnqueuePostExportAction(PostExportAction action) override { postExport = std::move(action); }
  const CQXString& GetAppStatus() override { return appStatus; }
  void SaveInstanceState(const CQXString& state) override { Note("SaveInstanceState(" + state.GetStdString() + ")"); }
  const CQXString& GetSavedInstanceState() override { return savedState; }

  // Entries are appended in call order, and the tests compare whole vectors, so a missing, extra
  // or swapped call fails the comparison.
  void Note(std::string entry) { journal.push_back(std::move(entry)); }

  // Starts false, the mode in which the module hands on null for every view tag the tests give it.
  bool cloudServer = false;
  // Not empty, so the constant built from it differs from the one over the null interface.
  CQXString externalIp{"203.0.113.7"};
  CQXString appStatus;
  CQXString savedState;
  CloudPlaybackSessionInfo session;
  std::vector<std::string> journal;
  // Holds the parameters of the latest command after InvokeCommand has returned, for checks on the
  // types and values the module stored.
  CQXBundle lastParameters;
  // This and the completions below hold nothing until the matching request has come in, so a test
  // has to call the module's method before it answers.
  CommandCompletion commandCompletion;
  UserAccountCompletion userAccount;
  ChannelCredCompletion channelCred;
  ProductsCompletion products;
  PurchasesCompletion purchases;
  PurchaseCompletion purchase;
  PostExportAction postExport;
};

// A record of another kind than the module expects.
class CloudForeignUser : public CloudIAPUser {};
// Placed in a list after a readable product, it shows that one unreadable entry rejects the whole
// answer instead of being skipped.
class CloudForeignProduct : public CloudIAPProduct {};

// The tests share one process-wide interface slot, while the bridge and the module are made anew
// for each test. Tests that need a scripted interface call Script before MakeModule, so the module
// never has its interface exchanged during its life.
class CloudModuleTest : public ::testing::Test {
 protected:
  // The slot outlives the test, so the null interface is put back for tests that expect to find it
  // there. This destroys the scripted interface and ends the reference Script gave out. The
  // module, a local of the test body, is already gone by then.
  void TearDown() override { CQXCloud::GetInterfaceImplementation() = std::make_unique<CQXNullInterface>(); }

  // Puts a scripted interface in the process-wide slot.
  CloudScriptedInterface& Script() {
    auto scripted = std::make_unique<CloudScriptedInterface>();
    // The reference is taken before ownership moves into the slot. Moving a unique_ptr leaves the
    // object where it is, so the reference stays valid until the slot is assigned again.
    CloudScriptedInterface& held = *scripted;
    CQXCloud::GetInterfaceImplementation() = std::move(scripted);
    return held;
  }
  // The bridge is a member of the fixture and the module a local of the test, so the bridge
  // outlives every module made here.
  std::unique_ptr<Cloud> MakeModule() {
    auto module = std::make_unique<Cloud>();
    module->Initialize(&bridge);
    return module;
  }

  // Records what the module sends to JavaScript: callbacks as pairs of callback id and JSON
  // argument list, and emitted events as texts in jsCalls. It accumulates, so tests clear it or
  // count on from the earlier size.
  qxtest::JsCallRecordingBridge bridge;
};

TEST_F(CloudModuleTest, TheNullInterfaceAnswersItsDefaultsAndKeepsNothing) {
  // A reference to the owning pointer itself, not to the interface. The next line checks that
  // every call gives this same slot, which is what lets Script and TearDown replace the interface
  // by assignment.
  std::unique_ptr<CQXCloudInterface>& owner = CQXCloud::GetInterfaceImplementation();
  EXPECT_EQ(&owner, &CQXCloud::GetInterfaceImplementation());
  CQXCloudInterface& null = *owner;
  // An ASSERT, because the rest of the test is meaningless if another interface was left in the
  // slot.
  ASSERT_NE(dynamic_cast<CQXNullInterface*>(&null), nullptr);
  EXPECT_FALSE(null.IsCloudServer());
  EXPECT_FALSE(null.IsLowEndDevice());
  EXPECT_FALSE(null.AreExportUpdatesPaused());
  EXPECT_EQ(null.SendFocusMap(0), 1);
  EXPECT_EQ(null.SetViewProperty(nullptr, CQXString("keyboardTitle"), CQXAny(CQXString("t"))), 1);
  // Saved before the texts are read, so the empty saved state below shows that the null interface
  // dropped "[1]".
  null.SaveInstanceState(CQXString("[1]"));
  for (const CQXString* text : {&null.GetRokuExternalIp(), &null.GetAppStatus(), &null.GetSavedInstanceState()}) {
    EXPECT_TRUE(text->IsEmpty());
  }
  const CloudPlaybackSessionInfo& session = null.GetLastPlaybackSessionInfo();
  // The same address twice means the reference is to one lasting object and not to something built
  // for each call.
  EXPECT_EQ(&session, &null.GetLastPlaybackSessionInfo());
  // The same number appears as 4294967295 in the module's constants in the next test.
  EXPECT_EQ(session.activeAudioTrack, 0xFFFFFFFFu);
  EXPECT_EQ(session.activeClosedCaptionsTrack, 0xFFFFFFFFu);

  // A request that waits for an answer is answered at once as failed; an action after an export is
  // destroyed unrun, since no export comes.
  std::vector<std::string> answers;
  // Shared by the five requests that answer with a status. The result and message become one line,
  // such as "failed No cloud-export service.", and the captured vector also keeps the order of the
  // answers.
  const auto failed = [&answers](const CloudIAPRequestStatus& status) {
    answers.push_back((status.apiSucceeded ? "succeeded " : "failed ") + status.message.GetStdString());
  };
  null.GetRokuUserAccount([&](const CloudIAPRequestStatus& status, const CloudIAPUser&) { failed(status); });
  null.GetRokuChannelCred([&](const CloudIAPRequestStatus& status, const CloudIAPCustomerUID&) { failed(status); });
  // Besides the failed status, the list must be empty, so a caller that looks at it anyway finds
  // no products.
  null.GetAvailableProducts([&](const CloudIAPRequestStatus& status, const auto& list) {
    failed(status);
    EXPECT_TRUE(list.empty());
  });
  null.GetUserPurchases([&](const CloudIAPRequestStatus& status, const auto& list) {
    failed(status);
    EXPECT_TRUE(list.empty());
  });
  null.RequestPurchase(CQXString("code"),
                       [&](const CloudIAPRequestStatus& status, const CloudIAPReceipt&) { failed(status); });
  // A command's completion takes a flag and a bundle instead of a status with a message, so it
  // builds its own line: "failed with 0 values".
  null.InvokeCommand(CQXString("play"), CQXBundle(), [&answers](bool succeeded, CQXBundle result) {
    answers.push_back(std::string(succeeded ? "succeeded" : "failed") + " with " +
                      std::to_string(result.GetKeys().size()) + " values");
  });
  // Five equal lines for the account, the credentials, the products, the purchases and the
  // purchase, then the command's. The comparison follows the calls directly with no waiting, so
  // each answer must have come inside its call.
  std::vector<std::string> expected(5, "failed No cloud-export service.");
  expected.push_back("failed with 0 values");
  EXPECT_EQ(answers, expected);
  // The shared pointer serves as a probe for the action's life. The lambda holds a second
  // reference, so a use count back at 1 proves the action was destroyed, and the value 0 proves it
  // never ran.
  auto called = std::make_shared<int>(0);
  null.EnqueuePostExportAction([called] { ++*called; });
  EXPECT_EQ(*called, 0);
  EXPECT_EQ(called.use_count(), 1);
}

TEST_F(CloudModuleTest, OverTheNullInterfaceTheModuleListsItsMethodsAndDefaultsAndSettlesEveryPromise) {
  std::unique_ptr<Cloud> module = MakeModule();
  std::vector<std::string> methods;
  // The vector keeps the order of the export, so a method that is renamed, added or moved fails
  // the comparison.
  for (const auto& method : module->exportedMethods()) methods.push_back(method.name);
  EXPECT_EQ(methods, (std::vector<std::string>{"terminateApplication",
                                               "showWaitSpinnerNow",
                                               "setSpinnerDelayMs",
                                               "showWaitSpinner",
                                               "hideWaitSpinner",
                                               "setDefaultCloudKeyboardTitle",
                                               "setCloudKeyboardTitle",
                                               "pauseExportUpdates",
                                               "resumeExportUpdates",
                                               "areExportUpdatesPaused",
                                               "exportScreen",
                                               "sendFocusMap",
                                               "exportAsNativeListView",
                                               "updateListContents",
                                               "exportSubtree",
                                               "setInitialScrollIndex",
                                               "setInitialScrollIndexWithFocus",
                                               "getRokuUserAccount",
                                               "getRokuChannelCred",
                                               "getAvailableProducts",
                                               "getUserPurchases",
                                               "requestPurchase",
                                               "EnqueuePostExportAction",
                                               "saveInstanceState",
                                               "invokeCommand",
                                               "addListener",
                                               "removeListeners"}));
  // Each value is compared as JSON text, which checks its type along with its content: the boolean
  // false and the string "false" would print differently.
  std::map<std::string, std::string> constants;
  for (const auto& [key, value] : module->exportedConstants()) constants[key] = qx::dyn::toJson(value);
  EXPECT_EQ(
      constants,
      (std::map<std::string, std::string>{
          {"appStatus", "{}"},
          {"isCloudServer", "false"},
          {"isLowEndDevice", "false"},
          {"lastPlaybackSessionInfo",
           R"({"bookmark":{"assetid":"","durationInMilliSeconds":0,"currentTimeInMilliSeconds":0},)" R"("settings":{"audioTracks":[],"audioTrackClientNames":[],"activeAudioTrack":4294967295,)" R"("ccTracks":[],"ccTrackClientNames":[],"activeCCTrack":4294967295}})"},
          {"rokuExternalIp", R"("")"},
          {"savedInstanceState", "{}"},
      }));

  // The 7 is the callback id. The recorded text is the callback's argument list, hence the
  // brackets around false.
  module->CallMethod("areExportUpdatesPaused", Value::makeArray(7));
  EXPECT_EQ(bridge.callbacks, (CloudAnswers{{7, "[false]"}}));
  // Without a service every account relay and a purchase reject (callback 2), a command resolves
  // with no values (callback 1), and the action after an export never calls back.
  bridge.callbacks.clear();
  // The two numbers are the ids of the resolve and the reject callback, in that order. An answer
  // under id 2 is therefore a rejection.
  for (const char* relay : {"getRokuUserAccount", "getRokuChannelCred", "getAvailableProducts", "getUserPurchases"}) {
    module->CallMethod(relay, Value::makeArray(1, 2));
  }
  // Where a method takes arguments of its own, the two callback ids come after them.
  module->CallMethod("requestPurchase", Value::makeArray("code", 1, 2));
  module->CallMethod("invokeCommand", Value::makeArray("command", 1, 2));
  module->CallMethod("EnqueuePostExportAction", Value::makeArray(3));
  // Five rejections: the four account relays of the loop and the purchase. The command follows
  // with id 1, and the id 3 given to the post-export action must not appear at all.
  CloudAnswers expected(5, {2, R"([{"apiSucceeded":false,"message":"No cloud-export service."}])"});
  expected.push_back({1, "[{}]"});
  EXPECT_EQ(bridge.callbacks, expected);
}

// Runs a table of calls and compares the whole journal once at the end, so the order of the table
// is the order of the expected entries.
TEST_F(CloudModuleTest, EachMethodHandsItsArgumentsToTheInterfaceAndViewsAreNullOutsideCloudServerMode) {
  CloudScriptedInterface& scripted = Script();
  std::unique_ptr<Cloud> module = MakeModule();
  // In the calls that concern a view the leading 5 is its tag. No shadow tree is set on the bridge
  // yet, and the interface says it is no cloud server.
  const std::vector<std::pair<const char*, Value>> calls = {
      {"terminateApplication", Value::makeArray()},
      {"showWaitSpinnerNow", Value::makeArray()},
      {"setSpinnerDelayMs", Value::makeArray(250)},
      {"showWaitSpinner", Value::makeArray()},
      {"hideWaitSpinner", Value::makeArray()},
      {"setDefaultCloudKeyboardTitle", Value::makeArray("Search")},
      {"setCloudKeyboardTitle", Value::makeArray(5, "Name")},
      {"pauseExportUpdates", Value::makeArray()},
      {"resumeExportUpdates", Value::makeArray()},
      {"exportScreen", Value::makeArray()},
      {"sendFocusMap", Value::makeArray()},
      {"exportAsNativeListView", Value::makeArray(5)},
      {"updateListContents", Value::makeArray(5)},
      {"exportSubtree", Value::makeArray(5, true)},
      {"setInitialScrollIndex", Value::makeArray(5, 3)},
      {"setInitialScrollIndexWithFocus", Value::makeArray(5, 3)},
      {"saveInstanceState", Value::makeArray(Value::makeObject({{"page", 2}, {"title", "a\"b"}}))},
      {"saveInstanceState", Value::makeArray()},
      {"setSpinnerDelayMs", Value::makeArray(Value::makeObject())},
  };
  for (const auto& [method, arguments] : calls) module->CallMethod(method, arguments);
  // Nineteen calls give seventeen entries. setInitialScrollIndexWithFocus leaves none because its
  // tag names no view, and the last setSpinnerDelayMs leaves none because an object is no number
  // of milliseconds. Instance state is saved as the JSON of the whole argument list, so one object
  // gives "[{...}]" and no argument gives "[]".
  EXPECT_EQ(scripted.journal,
            (std::vector<std::string>{
                "TerminateApplication", "ShowWaitSpinnerNow", "SetSpinnerDelayMs(250)", "ShowWaitSpinner",
                "HideWaitSpinner", "SetDefaultKeyboardTitle(Search)", "SetViewProperty(null, keyboardTitle, text:Name)",
                "PauseExportUpdates", "ResumeExportUpdates", "ExportScreen", "SendFocusMap(0)",
                "SetViewProperty(null, useComponentScrollingView, bool:false)", "ExportSubtree(null, false)",
                "ExportSubtree(null, true)", "SetViewProperty(null, listItemWithFocus, u32:3)",
                R"(SaveInstanceState([{"page":2,"title":"a\"b"}]))", "SaveInstanceState([])"}));

  // In cloud-server mode a tag without a shadow node names no view either.
  scripted.cloudServer = true;
  // Starts the journal afresh, so the comparison below sees just the calls made in cloud-server
  // mode.
  scripted.journal.clear();
  qx::react::ShadowTree tree(&bridge, nullptr);
  bridge.tree = &tree;
  // The tree was just made and no node with this tag was put into it, so the lookup fails and the
  // view is null here as well.
  module->CallMethod("exportSubtree", Value::makeArray(424242, false));
  module->CallMethod("setInitialScrollIndexWithFocus", Value::makeArray(424242, 1));
  EXPECT_EQ(scripted.journal, (std::vector<std::string>{"ExportSubtree(null, false)"}));
  // The tree is a local declared after the module, so it is destroyed first. Without this line the
  // bridge would point at a dead tree while the module is torn down.
  bridge.tree = nullptr;
}

// Each row makes a request, finds no callback yet, answers through the stored completion and then
// expects exactly one callback. Rejections carry the status, resolutions the record.
TEST_F(CloudModuleTest, RelaysResolveWithTheRecordsKeysAndRejectFailedOrUnreadableAnswers) {
  CloudScriptedInterface& scripted = Script();
  std::unique_ptr<Cloud> module = MakeModule();
  const CloudIAPRequestStatus ok{true, CQXString("fine")};
  const CloudIAPRequestStatus failed{false, CQXString("no account")};
  const std::string failedStatus = R"([{"apiSucceeded":false,"message":"no account"}])";
  // Expected when the status says success but the record cannot be read. The message "fine" is
  // taken over from that status, while apiSucceeded turns false.
  const std::string unreadable = R"([{"apiSucceeded":false,"message":"fine"}])";

  RokuUserAccount account;
  // The length 22 covers 14 characters of address, the zero, 6 characters of "hidden" and the
  // literal's own final zero. Without it the string would end at the first zero. The expected
  // email shows that the text after an embedded zero does not reach JavaScript.
  account.email = CQXString(std::string("me@example.com\0hidden", 22));
  RokuChannelCred cred;
  // A negative number, so a conversion through an unsigned type would show in the expected JSON.
  cred.status = -3;
  cred.error = CQXString("e");
  cred.rokuPucid = CQXString("p");
  auto product = std::make_shared<RokuProduct>();
  product->code = CQXString("c");
  product->sdPosterUrl = CQXString("sd");
  product->hdPosterUrl = CQXString("hd");
  // Most fields stay unset here, so the expected JSON also shows that unset texts are sent as
  // empty strings and their keys are not left out.
  auto bought = std::make_shared<RokuPurchase>();
  bought->freeTrialQuantity = -1;
  bought->qty = 2;
  RokuReceipt receipt;
  receipt.qty = 1;
  receipt.total = CQXString("9.99");
  CloudForeignUser foreign;

  struct Relay {
    const char* name;
    Value arguments;
    // Captures by reference and reads the completion when it runs, not when the table is built.
    // That matters, because the field is filled by the CallMethod just before.
    std::function<void()> answer;
    std::string expected;  // "<id> <arguments>"
  };
  // In the list answers the outer brackets are the callback's arguments and the inner ones the
  // list, so "1 [[]]" is a success with an empty list. A null entry makes the answer unreadable
  // just as a foreign record does.
  const std::vector<Relay> relays = {
      {"getRokuUserAccount", Value::makeArray(1, 2), [&] { scripted.userAccount(ok, account); },
       R"(1 [{"email":"me@example.com"}])"},
      {"getRokuUserAccount", Value::makeArray(1, 2), [&] { scripted.userAccount(failed, account); },
       "2 " + failedStatus},
      {"getRokuUserAccount", Value::makeArray(1, 2), [&] { scripted.userAccount(ok, foreign); }, "2 " + unreadable},
      {"getRokuChannelCred", Value::makeArray(1, 2), [&] { scripted.channelCred(ok, cred); },
       R"(1 [{"status":-3,"error":"e","roku_pucid":"p"}])"},
      {"getAvailableProducts", Value::makeArray(1, 2), [&] { scripted.products(ok, {product}); },
       R"(1 [[{"code":"c","name":"","description":"","SDPosterUrl":"sd","HDPosterUrl":"hd","cost":""}]])"},
      {"getAvailableProducts", Value::makeArray(1, 2), [&] { scripted.products(ok, {}); }, "1 [[]]"},
      {"getAvailableProducts", Value::makeArray(1, 2),
       [&] { scripted.products(ok, {product, std::make_shared<CloudForeignProduct>()}); }, "2 " + unreadable},
      {"getAvailableProducts", Value::makeArray(1, 2), [&] { scripted.products(ok, {nullptr}); }, "2 " + unreadable},
      {"getUserPurchases", Value::makeArray(1, 2), [&] { scripted.purchases(ok, {bought}); },
       R"(1 [[{"code":"","cost":"","name":"","expirationDate":"","freeTrialQuantity":-1,"freeTrialType":"",)" R"("productType":"","purchaseDate":"","purchaseId":"","qty":2,"renewalDate":""}]])"},
      {"getUserPurchases", Value::makeArray(1, 2), [&] { scripted.purchases(failed, {}); }, "2 " + failedStatus},
      {"requestPurchase", Value::makeArray(42, 1, 2), [&] { scripted.purchase(ok, receipt); },
       R"(1 [{"amount":"","code":"","freeTrialQuantity":0,"freeTrialType":"","productType":"","purchaseId":"",)" R"("qty":1,"total":"9.99"}])"},
  };
  for (const Relay& relay : relays) {
    // Names the row in a failure message, since all rows share the same checks below.
    SCOPED_TRACE(std::string(relay.name) + " " + relay.expected);
    bridge.callbacks.clear();
    module->CallMethod(relay.name, relay.arguments);
    // Nothing may be sent until the interface answers; a module that settled the promise early
    // would fail here.
    EXPECT_TRUE(bridge.callbacks.empty());
    relay.answer();
    // An ASSERT, because the next line reads the first element. It also catches an answer that
    // settles both callbacks.
    ASSERT_EQ(bridge.callbacks.size(), 1u);
    EXPECT_EQ(std::to_string(bridge.callbacks[0].first) + " " + bridge.callbacks[0].second, relay.expected);
  }
  // The code was given as the number 42 and arrives as the text "42", so a number counts as a
  // first argument that gives text.
  EXPECT_EQ(scripted.journal, std::vector<std::string>{"RequestPurchase(42)"});

  // A first argument that gives no text, or none at all, rejects at once.
  bridge.callbacks.clear();
  // An object, null, and a list in which the callback ids are all there is. Three lists times two
  // methods make the six rejections expected below, each with an empty argument list and no
  // status.
  for (const Value& arguments :
       {Value::makeArray(Value::makeObject(), 1, 2), Value::makeArray(nullptr, 1, 2), Value::makeArray(1, 2)}) {
    module->CallMethod("requestPurchase", arguments);
    module->CallMethod("invokeCommand", arguments);
  }
  EXPECT_EQ(bridge.callbacks, (CloudAnswers(6, {2, "[]"})));
  // Still the one purchase from the table: a refused call never reaches the interface.
  EXPECT_EQ(scripted.journal.size(), 1u);
}

TEST_F(CloudModuleTest, ACommandTakesTheSecondArgumentsMembersAndResolvesWithoutTheEventKey) {
  CloudScriptedInterface& scripted = Script();
  std::unique_ptr<Cloud> module = MakeModule();
  // Command, parameters, resolve id and reject id. The ids keep their place at the end whatever
  // the second argument is.
  module->CallMethod("invokeCommand", Value::makeArray("play", Value::makeObject({{"id", 7}, {"title", "x"}}), 1, 2));
  ASSERT_EQ(scripted.journal, std::vector<std::string>{"InvokeCommand(play; id title)"});
  // The types matter as much as the values: text is stored as std::string and a whole number as
  // long long. Get gives a pointer, so another stored type would leave nothing to dereference.
  EXPECT_EQ(*scripted.lastParameters.Get(CQXString("title")).Get<std::string>(), "x");
  EXPECT_EQ(*scripted.lastParameters.Get(CQXString("id")).Get<long long>(), 7);

  CQXBundle result;
  // Set so that its absence from the resolved object below can be seen; "position" passes through.
  result.Set(CQXString("event"), CQXString("done"));
  result.Set(CQXString("position"), 1234LL);
  // The flag does not matter: a failed command resolves too.
  scripted.commandCompletion(false, result);
  EXPECT_EQ(bridge.callbacks, (CloudAnswers{{1, R"([{"position":1234}])"}}));

  // A second argument that is no object gives no parameters.
  scripted.journal.clear();
  // The text takes the place of the parameters. The command still goes out, with an empty bundle.
  module->CallMethod("invokeCommand", Value::makeArray("stop", "text", 1, 2));
  EXPECT_EQ(scripted.journal, std::vector<std::string>{"InvokeCommand(stop;)"});

  // The post-export action calls back with nothing, when the interface runs it.
  module->CallMethod("EnqueuePostExportAction", Value::makeArray(9));
  // The one callback is the first command's result. Enqueuing adds none, and "stop" was never
  // answered.
  EXPECT_EQ(bridge.callbacks.size(), 1u);
  scripted.postExport();
  EXPECT_EQ(bridge.callbacks.back(), (std::pair<uint64_t, std::string>{9, "[]"}));
}

// The fields are filled before the constants are asked for, since the module builds them from what
// the interface answers.
TEST_F(CloudModuleTest, ConstantsParseTheInterfacesTextsAndTextThatIsNoJsonGivesAnEmptyObject) {
  CloudScriptedInterface& scripted = Script();
  // An array, to show that any well-formed JSON is passed on and not objects alone.
  scripted.appStatus = CQXString("[1,\"two\"]");
  // Cut off after the key, so parsing fails. The constant falls back to an empty object and the
  // log names it.
  scripted.savedState = CQXString("{\"page\": ");
  scripted.session.assetId = CQXString("asset");
  // Larger than 4294967295, so a duration narrowed to 32 bits on its way to JSON would come out as
  // another number.
  scripted.session.durationMs = 5000000000LL;
  scripted.session.audioTracks.push_back({2, CQXString("English"), CQXString("en"), true});
  scripted.session.closedCaptionsTracks.push_back({4, CQXString("CC1"), CQXString("en")});
  scripted.session.activeAudioTrack = 2;
  // Has to exist before the constants are built, or the message about the unreadable text would
  // not be captured.
  qxtest::LogCapture log;
  std::unique_ptr<Cloud> module = MakeModule();
  const std::map<std::string, Value> constants = module->exportedConstants();
  EXPECT_EQ(qx::dyn::toJson(constants.at("appStatus")), R"([1,"two"])");
  EXPECT_EQ(qx::dyn::toJson(constants.at("savedInstanceState")), "{}");
  EXPECT_EQ(log.Count("\"savedInstanceState\" is not JSON"), 1u);
  EXPECT_EQ(qx::dyn::toJson(constants.at("isLowEndDevice")), "true");
  EXPECT_EQ(qx::dyn::toJson(constants.at("rokuExternalIp")), R"("203.0.113.7")");
  // Audio tracks carry a "valid" key that caption tracks lack. What the test left unset keeps its
  // default: the caption track number is still 4294967295 although the list has an entry.
  EXPECT_EQ(
      qx::dyn::toJson(constants.at("lastPlaybackSessionInfo")),
      R"({"bookmark":{"assetid":"asset","durationInMilliSeconds":5000000000,"currentTimeInMilliSeconds":0},)" R"("settings":{"audioTracks":[{"id":2,"name":"English","language":"en","valid":true}],)" R"("audioTrackClientNames":[],"activeAudioTrack":2,"ccTracks":[{"id":4,"name":"CC1","language":"en"}],)" R"("ccTrackClientNames":[],"activeCCTrack":4294967295}})");
}

TEST_F(CloudModuleTest, EachListenerSpanHoldsOneConnectionToClientBackgrounded) {
  CloudScriptedInterface& scripted = Script();
  std::unique_ptr<Cloud> module = MakeModule();
  // Without a listener the signal must not reach JavaScript.
  scripted.ClientBackgrounded.Emit();
  EXPECT_TRUE(bridge.jsCalls.empty());

  module->CallMethod("addListener", Value::makeArray("clientBackgrounded"));
  module->CallMethod("addListener", Value::makeArray("clientBackgrounded"));
  // Two listeners but one event per signal: the connection belongs to the span from the first
  // listener to the last, not to each listener.
  scripted.ClientBackgrounded.Emit();
  module->CallMethod("removeListeners", Value::makeArray(1));
  scripted.ClientBackgrounded.Emit();
  // Two signals, two events. The second came after one of two listeners was removed, so the
  // connection must last while the count is above zero.
  EXPECT_EQ(bridge.jsCalls, (std::vector<std::string>(2, R"(RCTDeviceEventEmitter.emit(["clientBackgrounded",{}]))")));

  // Brings the count from 1 to 0 and ends the span. The next signal adds no event.
  module->CallMethod("removeListeners", Value::makeArray(1));
  scripted.ClientBackgrounded.Emit();
  EXPECT_EQ(bridge.jsCalls.size(), 2u);
  // A new first listener connects again, so a span that has ended can be followed by another.
  module->CallMethod("addListener", Value::makeArray("clientBackgrounded"));
  scripted.ClientBackgrounded.Emit();
  EXPECT_EQ(bridge.jsCalls.size(), 3u);

  // A destroyed module follows nothing.
  module.reset();
  // The module was destroyed with one listener still counted, so its end must drop the connection.
  // A connection left behind would call into a destroyed object here.
  scripted.ClientBackgrounded.Emit();
  EXPECT_EQ(bridge.jsCalls.size(), 3u);
}

TEST(CloudValueConversion, AnyToDynamicByHeldType) {
  // The unsigned 64-bit maximum comes out as -1 because the dynamic value holds signed 64-bit
  // integers, while the 32-bit maximum fits and keeps its value. The fractions are exact in
  // binary, so their text is stable. A short is not among the converted types and gives null, as
  // an empty value does.
  const std::vector<std::pair<CQXAny, std::string>> cases = {
      {CQXAny(true), "true"},
      {CQXAny(-5), "-5"},
      {CQXAny(4294967295u), "4294967295"},
      {CQXAny(-9000000000LL), "-9000000000"},
      {CQXAny(std::numeric_limits<unsigned long long>::max()), "-1"},
      {CQXAny(0.5), "0.5"},
      {CQXAny(0.25f), "0.25"},
      {CQXAny(CQXString("text")), R"("text")"},
      {CQXAny(std::string("std")), R"("std")"},
      {CQXAny(std::vector<CQXAny>{CQXAny(1), CQXAny(CQXString("a")), CQXAny()}), R"([1,"a",null])"},
      {CQXAny(std::map<CQXString, CQXAny>{{CQXString("b"), CQXAny(false)}, {CQXString("a"), CQXAny(2LL)}}),
       R"({"a":2,"b":false})"},
      {CQXAny(), "null"},
      {CQXAny(short{3}), "null"},
  };
  // The expected text is added to the message because the rows have no names of their own.
  for (const auto& [value, expected] : cases) EXPECT_EQ(qx::dyn::toJson(AnyToDynamic(value)), expected) << expected;
}

TEST(CloudValueConversion, DynamicToAnyAndBackAndToBundle) {
  struct Case {
    Value value;
    // Kept apart from the stored result, because a conversion that returns false may still have
    // stored a part.
    bool converts;
    std::string back;  // AnyToDynamic of what was stored
  };
  // The shift is done in 64 bits and gives 1099511627776, beyond any 32-bit type. A null has no
  // counterpart and stops the conversion where it stands: [1,null,3] leaves [1], and the object
  // keeps "a" but never gets to "c".
  const std::vector<Case> cases = {
      {Value("s"), true, R"("s")"},
      {Value(true), true, "true"},
      {Value(int64_t{1} << 40), true, "1099511627776"},
      {Value(2.5), true, "2.5"},
      {Value::makeArray(1, Value::makeArray("x")), true, R"([1,["x"]])"},
      {Value::makeObject({{"k", 1}}), true, R"({"k":1})"},
      {Value(), false, "null"},
      {Value::makeArray(1, nullptr, 3), false, "[1]"},
      {Value::makeObject({{"a", 1}, {"b", nullptr}, {"c", 3}}), false, R"({"a":1})"},
  };
  for (const Case& c : cases) {
    // A fresh value for each row, so nothing stored by an earlier row can pass for a result.
    CQXAny stored;
    EXPECT_EQ(DynamicToAny(c.value, stored), c.converts) << qx::dyn::toJson(c.value);
    EXPECT_EQ(qx::dyn::toJson(AnyToDynamic(stored)), c.back) << qx::dyn::toJson(c.value);
  }

  CQXBundle bundle;
  bundle.Set(CQXString("z"), 1);
  // An array is refused even with an object inside it, and the bundle keeps its single key.
  EXPECT_FALSE(DynamicToBundle(Value::makeArray(Value::makeObject({{"a", 1}})), bundle));
  EXPECT_EQ(bundle.GetKeys().size(), 1u);
  EXPECT_FALSE(DynamicToBundle(Value::makeObject({{"a", 1}, {"b", nullptr}, {"c", 3}}), bundle));
  // "a" was set before the null stopped the conversion, "c" was not reached, and "z" is still
  // there: members are added to the bundle, which is not emptied first, not even on failure.
  EXPECT_EQ(bundle.GetKeys(), (std::vector<CQXString>{CQXString("a"), CQXString("z")}));
  // An existing key is overwritten and may change its type, here from the number 1 to a text.
  EXPECT_TRUE(DynamicToBundle(Value::makeObject({{"z", "new"}}), bundle));
  EXPECT_EQ(*bundle.Get(CQXString("z")).Get<std::string>(), "new");
}

}  // namespace
