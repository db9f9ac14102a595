#pragma once
// The application's "Cloud" module: JavaScript's road to the cloud-export service
// (CQXCloudInterface, reached at every call through CQXCloud::GetInterfaceImplementation). Each
// method forwards to one operation of the interface, each constant is read from it when the module
// starts, and "clientBackgrounded" ({}) relays the interface's ClientBackgrounded while JavaScript
// listens. The account and purchase queries are promises: resolved with the Roku record (or a list
// of them) converted to an object, rejected with the status {"apiSucceeded": false, "message"} when
// the service reports a failure or hands a record of another kind. "requestPurchase" and
// "invokeCommand" reject with no arguments when their first argument gives no text. With the null
// interface the promises and "EnqueuePostExportAction"'s callback never settle.
//
// A React tag names a view only while the service runs the application as a cloud server: then
// it is the engine view of the tag's shadow node, else (or without a node) null.
//
// Threads: JavaScript calls arrive on the main thread; completions resolve and reject on whatever
// thread the interface calls them.

#include <cstdint>
#include <string>

#include "dynamic/QxDynValue.h"
#include "foundation/value/QxAny.h"
#include "modules/core/EventEmitterModule.h"
#include "modules/core/NativeModule.h"

class CQXBundle;
class CQXSceneNode;

class Cloud : public qx::react::NativeModule<Cloud, qx::react::EventEmitterModule> {
 public:
  Cloud();
  ~Cloud() override;

  static const std::string& GetStaticName();  // "Cloud"

  virtual void terminateApplication();
  virtual void showWaitSpinnerNow();
  virtual void setSpinnerDelayMs(uint32_t milliseconds);
  virtual void showWaitSpinner();
  virtual void hideWaitSpinner();
  virtual void setDefaultCloudKeyboardTitle(std::string title);
  virtual void setCloudKeyboardTitle(unsigned long long tag, std::string title);
  virtual void pauseExportUpdates();
  virtual void resumeExportUpdates();
  virtual void areExportUpdatesPaused(Callback callback);
  virtual void exportScreen();
  virtual void sendFocusMap();
  virtual void exportAsNativeListView(unsigned long long tag);
  virtual void updateListContents(unsigned long long tag);
  virtual void exportSubtree(unsigned long long tag, bool flag);
  virtual void setInitialScrollIndex(unsigned long long tag, uint32_t index);
  virtual void setInitialScrollIndexWithFocus(unsigned long long tag, uint32_t index);
  virtual void getRokuUserAccount(Callback resolve, Callback reject);
  virtual void getRokuChannelCred(Callback resolve, Callback reject);
  virtual void getAvailableProducts(Callback resolve, Callback reject);
  virtual void getUserPurchases(Callback resolve, Callback reject);
  // The product code is the first argument's text.
  virtual void requestPurchase(qx::dyn::Value args, Callback resolve, Callback reject);
  virtual void EnqueuePostExportAction(Callback callback);
  // The interface gets the compact JSON of the whole argument list.
  virtual void saveInstanceState(const qx::dyn::Value& args);
  // The command is the first argument's text; its parameters are the members of the second
  // argument when that is an object. Resolves with the result's values except "event".
  virtual void invokeCommand(const qx::dyn::Value& args, Callback resolve, Callback reject);

  qx::dyn::Value GetAppStatus() const;
  QX_REACT_CONSTANT(Cloud, "appStatus", GetAppStatus);
  qx::dyn::Value IsCloudServer() const;
  QX_REACT_CONSTANT(Cloud, "isCloudServer", IsCloudServer);
  qx::dyn::Value IsLowEndDevice() const;
  QX_REACT_CONSTANT(Cloud, "isLowEndDevice", IsLowEndDevice);
  qx::dyn::Value GetLastPlaybackSessionInfo() const;
  QX_REACT_CONSTANT(Cloud, "lastPlaybackSessionInfo", GetLastPlaybackSessionInfo);
  qx::dyn::Value GetRokuExternalIp() const;
  QX_REACT_CONSTANT(Cloud, "rokuExternalIp", GetRokuExternalIp);
  qx::dyn::Value GetSavedInstanceState() const;
  QX_REACT_CONSTANT(Cloud, "savedInstanceState", GetSavedInstanceState);

  // Sends "clientBackgrounded".
  void OnClientBackgrounded();

 protected:
  // Follows the interface's ClientBackgrounded (one connection however often asked).
  void StartObserving() override;
  void StopObserving() override;

 private:
  // The engine view of tag in cloud-server mode; null otherwise, or for a tag without a node.
  CQXSceneNode* GetNodeForTag(unsigned long long tag) const;
};

// Engine value to JavaScript value: booleans, numbers (64-bit integers of either sign as their
// signed 64 bits), texts, vectors of values and maps of values by text; anything else is null.
qx::dyn::Value AnyToDynamic(const CQXAny& value);
// JavaScript value to engine value: text as std::string, booleans, integers as long long, doubles,
// arrays as std::vector<CQXAny>, objects as std::map<CQXString, CQXAny>. Null fails, and so does an
// array or object holding it: the elements converted before it stay in out.
bool DynamicToAny(const qx::dyn::Value& value, CQXAny& out);
// An object's members into the bundle, in the object's order, until one fails to convert; false
// for a value that is not an object (the bundle is left alone) or a failed member.
bool DynamicToBundle(const qx::dyn::Value& value, CQXBundle& bundle);
