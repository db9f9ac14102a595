/*
 * Gives JavaScript the cloud interface as the native module "Cloud". Its methods forward to the
 * one CQXCloud implementation, after turning view tags into scene nodes and arguments into the
 * interface's types. Records come back through small converters to dynamic values, and for
 * requests with a resolve and a reject callback two relay templates wrap such a converter and
 * choose the callback. The getters near the end read the interface's state afresh at each call,
 * and its ClientBackgrounded signal is passed on as an event between StartObserving and
 * StopObserving.
 */
#include "appmodules/CloudModule.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appmodules/QxCloudInterface.h"
#include "component/ReactComponent.h"
#include "dynamic/QxDynJson.h"
#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"
#include "props/FollyDynamicUtilities.h"
#include "scene/node/QxSceneNode.h"
#include "shadow/ShadowTree.h"
#include "storage/QxBundle.h"
#include "view/list/QxListView.h"

namespace {

using qx::dyn::Value;
using Callback = qx::react::NativeModuleBase::Callback;

const char* const kCloudLogTag = "CloudModule";
const std::string kClientBackgrounded = "clientBackgrounded";
const CQXString kKeyboardTitleProperty("keyboardTitle");
const CQXString kListItemWithFocusProperty("listItemWithFocus");
const CQXString kUseComponentScrollingViewProperty("useComponentScrollingView");

// The implementation is asked for at each use and not kept. It must be in place before a method
// here runs, since the pointer is dereferenced without a test.
CQXCloudInterface& CloudInterface() { return *CQXCloud::GetInterfaceImplementation(); }

// A record's text up to its first NUL.
Value CloudText(const CQXString& text) { return Value(std::string(text.GetCString())); }

Value RequestStatusToDynamic(const CloudIAPRequestStatus& status) {
  return Value::makeObject({{"apiSucceeded", status.apiSucceeded}, {"message", CloudText(status.message)}});
}

// The status a relay rejects with when the service's answer cannot be read.
Value UnreadableAnswerStatus(const CloudIAPRequestStatus& status) {
  // The relays come here after a request that did succeed, so the flag is turned to false while
  // the message stays: a rejection must not claim success.
  Value rejected = RequestStatusToDynamic(status);
  rejected["apiSucceeded"] = false;
  return rejected;
}

Value UserAccountToDynamic(const RokuUserAccount& account) {
  return Value::makeObject({{"email", CloudText(account.email)}});
}

// The keys are the names JavaScript reads and do not always match the C++ members: rokuPucid goes
// out as "roku_pucid", and a product's sdPosterUrl as "SDPosterUrl". Renaming a member must leave
// its key alone.
Value ChannelCredToDynamic(const RokuChannelCred& cred) {
  return Value::makeObject(
      {{"status", cred.status}, {"error", CloudText(cred.error)}, {"roku_pucid", CloudText(cred.rokuPucid)}});
}

Value ProductToDynamic(const RokuProduct& product) {
  return Value::makeObject({{"code", CloudText(product.code)},
                            {"name", CloudText(product.name)},
                            {"description", CloudText(product.description)},
                            {"SDPosterUrl", CloudText(product.sdPosterUrl)},
                            {"HDPosterUrl", CloudText(product.hdPosterUrl)},
                            {"cost", CloudText(product.cost)}});
}

// Costs and dates go out as the text the service gave, without parsing; only freeTrialQuantity and
// qty are passed on without CloudText.
Value PurchaseToDynamic(const RokuPurchase& purchase) {
  return Value::makeObject({{"code", CloudText(purchase.code)},
                            {"cost", CloudText(purchase.cost)},
                            {"name", CloudText(purchase.name)},
                            {"expirationDate", CloudText(purchase.expirationDate)},
                            {"freeTrialQuantity", purchase.freeTrialQuantity},
                            {"freeTrialType", CloudText(purchase.freeTrialType)},
                            {"productType", CloudText(purchase.productType)},
                            {"purchaseDate", CloudText(purchase.purchaseDate)},
                            {"purchaseId", CloudText(purchase.purchaseId)},
                            {"qty", purchase.qty},
                            {"renewalDate", CloudText(purchase.renewalDate)}});
}

// Close to a purchase but not the same: a receipt has "amount" and "total" where a purchase has
// "cost", and it carries no name and no dates.
Value ReceiptToDynamic(const RokuReceipt& receipt) {
  return Value::makeObject({{"amount", CloudText(receipt.amount)},
                            {"code", CloudText(receipt.code)},
                            {"freeTrialQuantity", receipt.freeTrialQuantity},
                            {"freeTrialType", CloudText(receipt.freeTrialType)},
                            {"productType", CloudText(receipt.productType)},
                            {"purchaseId", CloudText(receipt.purchaseId)},
                            {"qty", receipt.qty},
                            {"total", CloudText(receipt.total)}});
}

// Splits one flat record in two: "bookmark" holds the asset with its length and position,
// "settings" the audio and caption tracks with the active ones. The arrays are built first and
// then moved in, so an empty list shows up as an empty array and not as a missing key.
Value PlaybackSessionToDynamic(const CloudPlaybackSessionInfo& info) {
  Value audioTracks = Value::makeArray();
  for (const CQXAbstractVideoPlayer::AudioTrackInfo& track : info.audioTracks) {
    audioTracks.append(Value::makeObject({{"id", track.id},
                                          {"name", CloudText(track.name)},
                                          {"language", CloudText(track.language)},
                                          {"valid", track.valid}}));
  }
  Value audioNames = Value::makeArray();
  for (const CQXString& name : info.audioTrackClientNames) audioNames.append(CloudText(name));
  Value ccTracks = Value::makeArray();
  // Caption tracks have no "valid" member, unlike the audio tracks above.
  for (const CQXAbstractVideoPlayer::ClosedCaptionsTrackInfo& track : info.closedCaptionsTracks) {
    ccTracks.append(Value::makeObject(
        {{"id", track.id}, {"name", CloudText(track.name)}, {"language", CloudText(track.language)}}));
  }
  Value ccNames = Value::makeArray();
  for (const CQXString& name : info.closedCaptionsTrackClientNames) ccNames.append(CloudText(name));
  Value bookmark = Value::makeObject({{"assetid", CloudText(info.assetId)},
                                      {"durationInMilliSeconds", info.durationMs},
                                      {"currentTimeInMilliSeconds", info.currentTimeMs}});
  Value settings = Value::makeObject({{"audioTracks", std::move(audioTracks)},
                                      {"audioTrackClientNames", std::move(audioNames)},
                                      {"activeAudioTrack", info.activeAudioTrack},
                                      {"ccTracks", std::move(ccTracks)},
                                      {"ccTrackClientNames", std::move(ccNames)},
                                      {"activeCCTrack", info.activeClosedCaptionsTrack}});
  return Value::makeObject({{"bookmark", std::move(bookmark)}, {"settings", std::move(settings)}});
}

// The interface's JSON text; the empty text reads as {}, and so does text that is no JSON (logged).
Value ParseCloudJson(const CQXString& text, const char* constant) {
  // Settled before parsing, so that a text which is merely absent logs no error.
  if (text.IsEmpty()) return Value::makeObject();
  try {
    return qx::dyn::parseJson(text.GetStdString());
  } catch (const std::exception& error) {
    QX_LOG(kCloudLogTag, CQXLogSeverity::Error, "\"%s\" is not JSON (%s): %s", constant, error.what(),
           text.GetCString());
    return Value::makeObject();
  }
}

// The first argument's text, as JavaScript would print a number or a boolean; none without one.
std::optional<std::string> FirstArgumentText(const Value& args) {
  // No argument at all and an argument list that is no array both give none, which requestPurchase
  // and invokeCommand answer with a rejection.
  if (!args.isArray() || args.empty()) return std::nullopt;
  return qx::react::detail::ToOptionalString(args[0]);
}

// One record of the Roku kind R, converted, resolves; a failed request or a record of another kind
// rejects with the status.
template <class R, class Base>
std::function<void(const CloudIAPRequestStatus&, const Base&)> RecordRelay(Callback resolve, Callback reject,
                                                                           Value (*convert)(const R&)) {
  // The relay owns both callbacks and the plain function pointer of the converter, so it can
  // outlive the method that made it. Each answer runs exactly one of the two callbacks.
  return [resolve = std::move(resolve), reject = std::move(reject), convert](const CloudIAPRequestStatus& status,
                                                                             const Base& record) {
    if (!status.apiSucceeded) {
      reject({RequestStatusToDynamic(status)});
      return;
    }
    // The interface passes the record as its base type. The cast is made on a pointer because that
    // gives null for another kind of record, where a cast to a reference would throw.
    const R* roku = dynamic_cast<const R*>(&record);
    if (roku == nullptr) {
      reject({UnreadableAnswerStatus(status)});
      return;
    }
    resolve({convert(*roku)});
  };
}

// A list of records of the Roku kind R resolves as an array; an empty entry or one of another kind
// rejects with the status.
template <class R, class Base>
std::function<void(const CloudIAPRequestStatus&, const std::vector<std::shared_ptr<Base>>&)> ListRelay(
    Callback resolve, Callback reject, Value (*convert)(const R&)) {
  return [resolve = std::move(resolve), reject = std::move(reject), convert](
             const CloudIAPRequestStatus& status, const std::vector<std::shared_ptr<Base>>& records) {
    if (!status.apiSucceeded) {
      reject({RequestStatusToDynamic(status)});
      return;
    }
    Value list = Value::makeArray();
    for (const std::shared_ptr<Base>& record : records) {
      // A cast of a null pointer gives null, so an empty entry and a record of another kind both
      // end in the rejection below.
      const R* roku = dynamic_cast<const R*>(record.get());
      if (roku == nullptr) {
        // One unreadable entry gives up the whole list: with the second of three records
        // unreadable, JavaScript gets a single rejection and no part of the array.
        reject({UnreadableAnswerStatus(status)});
        return;
      }
      list.append(convert(*roku));
    }
    // A successful request without records resolves with an empty array.
    resolve({std::move(list)});
  };
}

}  // namespace

// Asks for one type after another, as Get gives a null pointer for a type the value does not hold.
// Vectors and maps convert their elements through this same function, so nesting may go to any
// depth the stack allows.
Value AnyToDynamic(const CQXAny& value) {
  if (const bool* flag = value.Get<bool>()) return *flag;
  // The integer types tried from here on all end as the dynamic value's single 64-bit integer
  // type, so their original width and sign do not survive the conversion.
  if (const int* number = value.Get<int>()) return static_cast<int64_t>(*number);
  if (const unsigned int* number = value.Get<unsigned int>()) return static_cast<int64_t>(*number);
  if (const long long* number = value.Get<long long>()) return static_cast<int64_t>(*number);
  if (const unsigned long long* number = value.Get<unsigned long long>()) return static_cast<int64_t>(*number);
  if (const double* number = value.Get<double>()) return *number;
  if (const float* number = value.Get<float>()) return static_cast<double>(*number);
  if (const CQXString* text = value.Get<CQXString>()) return text->GetStdString();
  if (const std::string* text = value.Get<std::string>()) return *text;
  if (const auto* elements = value.Get<std::vector<CQXAny>>()) {
    Value array = Value::makeArray();
    for (const CQXAny& element : *elements) array.append(AnyToDynamic(element));
    return array;
  }
  if (const auto* members = value.Get<std::map<CQXString, CQXAny>>()) {
    Value object = Value::makeObject();
    for (const auto& [name, member] : *members) object.insert(name.GetStdString(), AnyToDynamic(member));
    return object;
  }
  // An empty value, or one of a type not tried above, becomes a default Value; inside an array or
  // an object it still keeps its place or its key.
  return Value();
}

// The way back from AnyToDynamic, with one C++ type for each dynamic type: whoever reads the
// result must ask for std::string, bool, long long, double, a vector or a map. A number that began
// as an int therefore comes back as a long long.
bool DynamicToAny(const Value& value, CQXAny& out) {
  switch (value.type()) {
    case qx::dyn::Type::String:
      out = std::string(value.getString());
      return true;
    case qx::dyn::Type::Bool:
      out = value.getBool();
      return true;
    case qx::dyn::Type::Int64:
      out = static_cast<long long>(value.getInt());
      return true;
    case qx::dyn::Type::Double:
      out = value.getDouble();
      return true;
    case qx::dyn::Type::Array: {
      std::vector<CQXAny> elements;
      // A failed element stops the loop, yet out still receives what was converted before it: [1,
      // null, 2] gives a vector holding only the 1, and the result false.
      bool converted = true;
      for (const Value& element : value) {
        CQXAny any;
        if (!DynamicToAny(element, any)) {
          converted = false;
          break;
        }
        elements.push_back(std::move(any));
      }
      out = std::move(elements);
      return converted;
    }
    case qx::dyn::Type::Object: {
      // A std::map sorts by key, so the order of the members in the JavaScript object is not kept.
      std::map<CQXString, CQXAny> members;
      bool converted = true;
      for (const auto& member : value.members()) {
        CQXAny any;
        if (!DynamicToAny(member.value(), any)) {
          converted = false;
          break;
        }
        members[CQXString(member.key().asString())] = std::move(any);
      }
      out = std::move(members);
      return converted;
    }
    // Null ends here, for one. At this level out is left as it was, and false travels up through
    // each enclosing array or object.
    default:
      return false;
  }
}

// Members go into the bundle as they are converted: when one fails, those visited before it stay
// in. A value that is no object leaves the bundle untouched.
bool DynamicToBundle(const Value& value, CQXBundle& bundle) {
  if (!value.isObject()) return false;
  for (const auto& member : value.members()) {
    CQXAny any;
    if (!DynamicToAny(member.value(), any)) return false;
    bundle.Set(CQXString(member.key().asString()), std::move(any));
  }
  return true;
}

Cloud::Cloud() { SetSupportedEvents({kClientBackgrounded}); }

// Cuts the signal connections even when StopObserving never ran, so that a later signal cannot
// reach a destroyed module.
Cloud::~Cloud() { DisconnectAll(); }

const std::string& Cloud::GetStaticName() {
  static const std::string NAME = "Cloud";
  return NAME;
}

// Finds a view's scene node from its React tag by way of the bridge's shadow tree. The result is
// null when the program is no cloud server, when there is no bridge or no shadow tree, when the
// tag is unknown, or when the component has no counterpart. Callers must expect null as an
// ordinary outcome.
CQXSceneNode* Cloud::GetNodeForTag(unsigned long long tag) const {
  if (!CloudInterface().IsCloudServer()) return nullptr;
  qx::react::IBridge* bridge = GetBridge();
  qx::react::ShadowTree* tree = bridge != nullptr ? bridge->GetShadowTree() : nullptr;
  if (tree == nullptr) return nullptr;
  qx::react::ReactComponent* node = tree->GetShadowRegistry().Get(tag);
  return node != nullptr ? node->GetCounterpart() : nullptr;
}

void Cloud::terminateApplication() { CloudInterface().TerminateApplication(); }

void Cloud::showWaitSpinnerNow() { CloudInterface().ShowWaitSpinnerNow(); }

void Cloud::setSpinnerDelayMs(uint32_t milliseconds) { CloudInterface().SetSpinnerDelayMs(milliseconds); }

void Cloud::showWaitSpinner() { CloudInterface().ShowWaitSpinner(); }

void Cloud::hideWaitSpinner() { CloudInterface().HideWaitSpinner(); }

void Cloud::setDefaultCloudKeyboardTitle(std::string title) {
  CloudInterface().SetDefaultKeyboardTitle(CQXString(title));
}

void Cloud::setCloudKeyboardTitle(unsigned long long tag, std::string title) {
  CloudInterface().SetViewProperty(GetNodeForTag(tag), kKeyboardTitleProperty, CQXAny(CQXString(title)));
}

void Cloud::pauseExportUpdates() { CloudInterface().PauseExportUpdates(); }

void Cloud::resumeExportUpdates() { CloudInterface().ResumeExportUpdates(); }

// The callback runs before this method returns and gets the flag as its only argument.
void Cloud::areExportUpdatesPaused(Callback callback) { callback({CloudInterface().AreExportUpdatesPaused()}); }

void Cloud::exportScreen() { CloudInterface().ExportScreen(); }

void Cloud::sendFocusMap() { CloudInterface().SendFocusMap(0); }

void Cloud::exportAsNativeListView(unsigned long long tag) {
  // Asking for the native list view means turning the component's own scrolling view off, hence
  // the false.
  CloudInterface().SetViewProperty(GetNodeForTag(tag), kUseComponentScrollingViewProperty, CQXAny(false));
}

// Does the same as exportSubtree with the flag false.
void Cloud::updateListContents(unsigned long long tag) { CloudInterface().ExportSubtree(GetNodeForTag(tag), false); }

void Cloud::exportSubtree(unsigned long long tag, bool flag) {
  CloudInterface().ExportSubtree(GetNodeForTag(tag), flag);
}

void Cloud::setInitialScrollIndex(unsigned long long tag, uint32_t index) {
  // The index is stored as an unsigned 32-bit value, while the keyboard title goes in as a
  // CQXString: the reader of a property has to ask for the type that was put in.
  CloudInterface().SetViewProperty(GetNodeForTag(tag), kListItemWithFocusProperty, CQXAny(index));
}

void Cloud::setInitialScrollIndexWithFocus(unsigned long long tag, uint32_t index) {
  // Needs a real list view, unlike setInitialScrollIndex, which sets a property on whatever node
  // the tag gives. A missing node and a node of another kind both cast to null, and the call then
  // does nothing.
  auto* list = dynamic_cast<CQXListView*>(GetNodeForTag(tag));
  if (list == nullptr) return;
  CloudInterface().SetInitialScrollIndexWithFocus(list, index);
}

// The first template argument is the record that the converter takes, the second the base type
// that the interface's callback is declared with. The relay bridges the two with its cast.
void Cloud::getRokuUserAccount(Callback resolve, Callback reject) {
  CloudInterface().GetRokuUserAccount(
      RecordRelay<RokuUserAccount, CloudIAPUser>(std::move(resolve), std::move(reject), &UserAccountToDynamic));
}

void Cloud::getRokuChannelCred(Callback resolve, Callback reject) {
  CloudInterface().GetRokuChannelCred(
      RecordRelay<RokuChannelCred, CloudIAPCustomerUID>(std::move(resolve), std::move(reject), &ChannelCredToDynamic));
}

void Cloud::getAvailableProducts(Callback resolve, Callback reject) {
  CloudInterface().GetAvailableProducts(
      ListRelay<RokuProduct, CloudIAPProduct>(std::move(resolve), std::move(reject), &ProductToDynamic));
}

void Cloud::getUserPurchases(Callback resolve, Callback reject) {
  CloudInterface().GetUserPurchases(
      ListRelay<RokuPurchase, CloudIAPPurchase>(std::move(resolve), std::move(reject), &PurchaseToDynamic));
}

void Cloud::requestPurchase(Value args, Callback resolve, Callback reject) {
  const std::optional<std::string> code = FirstArgumentText(args);
  if (!code) {
    // Rejects without a status, because the interface was never asked and there is none to report.
    reject({});
    return;
  }
  CloudInterface().RequestPurchase(CQXString(*code), RecordRelay<RokuReceipt, CloudIAPReceipt>(
                                                         std::move(resolve), std::move(reject), &ReceiptToDynamic));
}

void Cloud::EnqueuePostExportAction(Callback callback) {
  // The callback is moved into the action, which may run long after this method has returned;
  // JavaScript gets no arguments with it.
  CloudInterface().EnqueuePostExportAction([callback = std::move(callback)]() { callback({}); });
}

void Cloud::saveInstanceState(const Value& args) {
  // Saved as JSON text, the form that GetSavedInstanceState parses on reading.
  CloudInterface().SaveInstanceState(CQXString(qx::dyn::toJson(args)));
}

void Cloud::invokeCommand(const Value& args, Callback resolve, Callback reject) {
  // The argument list is read by position: first the command's name, then, if given, an object
  // with its parameters.
  const std::optional<std::string> command = FirstArgumentText(args);
  if (!command) {
    reject({});
    return;
  }
  CQXBundle parameters;
  // The bundle stays empty when there is no second argument or when it is no object; the command
  // is sent in either case.
  if (args.size() > 1) DynamicToBundle(args[1], parameters);
  CloudInterface().InvokeCommand(CQXString(*command), parameters,
                                 [resolve = std::move(resolve)](bool /*succeeded*/, CQXBundle result) {
                                   Value values = Value::makeObject();
                                   for (const CQXString& key : result.GetKeys()) {
                                     // The "event" key is held back from JavaScript: a result with
                                     // "event" and "code" resolves with "code" alone.
                                     if (key.GetStdString() == "event") continue;
                                     values.insert(key.GetStdString(), AnyToDynamic(result.Get(key)));
                                   }
                                   // Resolves with an object in each case, an empty one when no
                                   // other key was in the result.
                                   resolve({std::move(values)});
                                 });
}

// The second argument only names the value in the log line that ParseCloudJson writes when the
// text is not JSON.
Value Cloud::GetAppStatus() const { return ParseCloudJson(CloudInterface().GetAppStatus(), "appStatus"); }

Value Cloud::IsCloudServer() const { return CloudInterface().IsCloudServer(); }

Value Cloud::IsLowEndDevice() const { return CloudInterface().IsLowEndDevice(); }

Value Cloud::GetLastPlaybackSessionInfo() const {
  return PlaybackSessionToDynamic(CloudInterface().GetLastPlaybackSessionInfo());
}

Value Cloud::GetRokuExternalIp() const { return CloudText(CloudInterface().GetRokuExternalIp()); }

Value Cloud::GetSavedInstanceState() const {
  return ParseCloudJson(CloudInterface().GetSavedInstanceState(), "savedInstanceState");
}

// The signal brings no data of its own, so the event carries an empty object.
void Cloud::OnClientBackgrounded() { EmitEvent(kClientBackgrounded, Value::makeObject()); }

// StopObserving must name the same signal and the same method as this call, or the connection made
// here would stay.
void Cloud::StartObserving() { CloudInterface().ClientBackgrounded.Connect(*this, &Cloud::OnClientBackgrounded); }

void Cloud::StopObserving() { CloudInterface().ClientBackgrounded.Disconnect(*this, &Cloud::OnClientBackgrounded); }

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(Cloud, terminateApplication);
// Since the ids follow this order, inserting, removing or moving a line changes the id of the
// methods after it.
QX_REACT_METHOD(Cloud, showWaitSpinnerNow);
QX_REACT_METHOD(Cloud, setSpinnerDelayMs);
QX_REACT_METHOD(Cloud, showWaitSpinner);
QX_REACT_METHOD(Cloud, hideWaitSpinner);
QX_REACT_METHOD(Cloud, setDefaultCloudKeyboardTitle);
QX_REACT_METHOD(Cloud, setCloudKeyboardTitle);
QX_REACT_METHOD(Cloud, pauseExportUpdates);
QX_REACT_METHOD(Cloud, resumeExportUpdates);
QX_REACT_METHOD(Cloud, areExportUpdatesPaused);
QX_REACT_METHOD(Cloud, exportScreen);
QX_REACT_METHOD(Cloud, sendFocusMap);
QX_REACT_METHOD(Cloud, exportAsNativeListView);
QX_REACT_METHOD(Cloud, updateListContents);
QX_REACT_METHOD(Cloud, exportSubtree);
QX_REACT_METHOD(Cloud, setInitialScrollIndex);
QX_REACT_METHOD(Cloud, setInitialScrollIndexWithFocus);
QX_REACT_METHOD(Cloud, getRokuUserAccount);
QX_REACT_METHOD(Cloud, getRokuChannelCred);
QX_REACT_METHOD(Cloud, getAvailableProducts);
QX_REACT_METHOD(Cloud, getUserPurchases);
QX_REACT_METHOD(Cloud, requestPurchase);
QX_REACT_METHOD(Cloud, EnqueuePostExportAction);
QX_REACT_METHOD(Cloud, saveInstanceState);
QX_REACT_METHOD(Cloud, invokeCommand);
