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
#include "modules/EventEmitterModule.h"
#include "modules/NativeModule.h"

class CQXBundle;
class CQXSceneNode;

class Cloud : public qx::react::NativeModule<Cloud, qx::react::EventEmitterModule> {
 public:
  Cloud();
  ~Cloud() override;

  static const std::string& GetStaticName();  // "Cloud"

  virtual void terminateApplication();
  QX_REACT_METHOD(Cloud, terminateApplication);
  virtual void showWaitSpinnerNow();
  QX_REACT_METHOD(Cloud, showWaitSpinnerNow);
  virtual void setSpinnerDelayMs(uint32_t milliseconds);
  QX_REACT_METHOD(Cloud, setSpinnerDelayMs);
  virtual void showWaitSpinner();
  QX_REACT_METHOD(Cloud, showWaitSpinner);
  virtual void hideWaitSpinner();
  QX_REACT_METHOD(Cloud, hideWaitSpinner);
  virtual void setDefaultCloudKeyboardTitle(std::string title);
  QX_REACT_METHOD(Cloud, setDefaultCloudKeyboardTitle);
  virtual void setCloudKeyboardTitle(unsigned long long tag, std::string title);
  QX_REACT_METHOD(Cloud, setCloudKeyboardTitle);
  virtual void pauseExportUpdates();
  QX_REACT_METHOD(Cloud, pauseExportUpdates);
  virtual void resumeExportUpdates();
  QX_REACT_METHOD(Cloud, resumeExportUpdates);
  virtual void areExportUpdatesPaused(Callback callback);
  QX_REACT_METHOD(Cloud, areExportUpdatesPaused);
  virtual void exportScreen();
  QX_REACT_METHOD(Cloud, exportScreen);
  virtual void sendFocusMap();
  QX_REACT_METHOD(Cloud, sendFocusMap);
  virtual void exportAsNativeListView(unsigned long long tag);
  QX_REACT_METHOD(Cloud, exportAsNativeListView);
  virtual void updateListContents(unsigned long long tag);
  QX_REACT_METHOD(Cloud, updateListContents);
  virtual void exportSubtree(unsigned long long tag, bool flag);
  QX_REACT_METHOD(Cloud, exportSubtree);
  virtual void setInitialScrollIndex(unsigned long long tag, uint32_t index);
  QX_REACT_METHOD(Cloud, setInitialScrollIndex);
  virtual void setInitialScrollIndexWithFocus(unsigned long long tag, uint32_t index);
  QX_REACT_METHOD(Cloud, setInitialScrollIndexWithFocus);
  virtual void getRokuUserAccount(Callback resolve, Callback reject);
  QX_REACT_METHOD(Cloud, getRokuUserAccount);
  virtual void getRokuChannelCred(Callback resolve, Callback reject);
  QX_REACT_METHOD(Cloud, getRokuChannelCred);
  virtual void getAvailableProducts(Callback resolve, Callback reject);
  QX_REACT_METHOD(Cloud, getAvailableProducts);
  virtual void getUserPurchases(Callback resolve, Callback reject);
  QX_REACT_METHOD(Cloud, getUserPurchases);
  // The product code is the first argument's text.
  virtual void requestPurchase(qx::dyn::Value args, Callback resolve, Callback reject);
  QX_REACT_METHOD(Cloud, requestPurchase);
  virtual void EnqueuePostExportAction(Callback callback);
  QX_REACT_METHOD(Cloud, EnqueuePostExportAction);
  // The interface gets the compact JSON of the whole argument list.
  virtual void saveInstanceState(const qx::dyn::Value& args);
  QX_REACT_METHOD(Cloud, saveInstanceState);
  // The command is the first argument's text; its parameters are the members of the second
  // argument when that is an object. Resolves with the result's values except "event".
  virtual void invokeCommand(const qx::dyn::Value& args, Callback resolve, Callback reject);
  QX_REACT_METHOD(Cloud, invokeCommand);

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
