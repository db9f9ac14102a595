// Every promise method of every module, the default ones and the application's, called from a
// hand-written bundle whose JavaScript layer makes module functions as React Native's does: the
// configuration's promise ids give functions that return a promise settled by the call's two
// callbacks (resolve first, then reject), other functions take trailing functions as callbacks,
// and calls made outside a call from native code (after an await) are flushed at once.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "appmodules/ApplicationModules.h"
#include "cxxreact/JSBigString.h"
#include "dynamic/QxDynJson.h"
#include "react/bridge/ReactHostTestSupport.h"

namespace {

// Runs a JavaScript bundle in a React host and judges it by what it logs. The bundle finds the
// promise methods in the bridge's configuration, awaits them one after another and says one line
// for each outcome through nativeLoggingHook. The C++ side waits for a closing line, then parses
// the captured log into a map from method to outcome and compares that with a table. The log is
// the one way back from the bundle to the tests, so the wording passed to say and the parsing
// below must change together.
const char* const kPromiseMethodsBundle = R"JS((function (global) {
  'use strict';
  function say(text) { global.nativeLoggingHook(text, 0); }

  // The batched bridge: native calls wait in the queue until native code takes it; each call with
  // callbacks takes a call id, and its callbacks go to native code as the ids 2 * id and 2 * id + 1.
  var queue = [[], [], [], 0];
  var callId = 0;
  var firstCallbacks = {};
  var secondCallbacks = {};
  var inCall = 0;
  var callable = {};
  function takeQueue() {
    if (queue[0].length === 0) return null;
    var taken = queue;
    queue = [[], [], [], callId];
    return taken;
  }
  function enqueueNativeCall(moduleId, methodId, params, first, second) {
    if (first || second) {
      if (first) params.push(callId * 2);
      if (second) params.push(callId * 2 + 1);
      firstCallbacks[callId] = first;
      secondCallbacks[callId] = second;
    }
    callId++;
    queue[0].push(moduleId);
    queue[1].push(methodId);
    queue[2].push(params);
    // A call made after an await runs outside any call from native code: nobody would take it.
    if (inCall === 0) {
      var taken = takeQueue();
      if (taken) global.nativeFlushQueueImmediate(taken);
    }
  }
  function invokeCallback(id, args) {
    var call = id >>> 1;
    var callback = (id & 1) ? secondCallbacks[call] : firstCallbacks[call];
    delete firstCallbacks[call];
    delete secondCallbacks[call];
    if (callback) callback.apply(null, args);
  }
  function guarded(body) {
    inCall++;
    try { body(); } finally { inCall--; }
  }
  global.__fbBatchedBridge = {
    callFunctionReturnFlushedQueue: function (module, method, args) {
      guarded(function () { callable[module][method].apply(null, args); });
      return takeQueue();
    },
    invokeCallbackAndReturnFlushedQueue: function (id, args) {
      guarded(function () { invokeCallback(id, args); });
      return takeQueue();
    },
    flushedQueue: function () { return takeQueue(); },
    callFunctionReturnResultAndFlushedQueue: function () { return [null, takeQueue()]; },
  };

  // Module functions from a module's configuration [name, constants, methods, promise ids, sync ids].
  function promiseMethod(moduleId, methodId) {
    return function () {
      var args = Array.prototype.slice.call(arguments);
      return new Promise(function (resolve, reject) {
        enqueueNativeCall(moduleId, methodId, args, function (value) { resolve(value); },
                          function (error) { reject(error); });
      });
    };
  }
  function callbackMethod(moduleId, methodId) {
    return function () {
      var args = Array.prototype.slice.call(arguments);
      var last = typeof args[args.length - 1] === 'function' ? args.pop() : null;
      var beforeLast = last && typeof args[args.length - 1] === 'function' ? args.pop() : null;
      enqueueNativeCall(moduleId, methodId, args, beforeLast, last);
    };
  }
  function syncMethod(moduleId, methodId) {
    return function () {
      return global.nativeCallSyncHook(moduleId, methodId, Array.prototype.slice.call(arguments));
    };
  }
  global.__fbGenNativeModule = function (config, moduleId) {
    var promiseIds = config[3] || [];
    var syncIds = config[4] || [];
    var module = {};
    Object.keys(config[1] || {}).forEach(function (key) { module[key] = config[1][key]; });
    (config[2] || []).forEach(function (name, methodId) {
      module[name] = promiseIds.indexOf(methodId) >= 0 ? promiseMethod(moduleId, methodId)
                   : syncIds.indexOf(methodId) >= 0 ? syncMethod(moduleId, methodId)
                   : callbackMethod(moduleId, methodId);
    });
    return { name: config[0], module: module };
  };

  callable.AppRegistry = { runApplication: function () {} };
  callable.PromiseTest = {
    // Lists the promise methods of every module, then awaits each in turn, as an application does,
    // with the arguments given for it ({"Module.method": [argument, ...]}; none for the others).
    run: function (argumentsOf) {
      var methods = [];
      global.__fbBatchedBridgeConfig.remoteModuleConfig.forEach(function (config) {
        if (!config) return;
        (config[3] || []).forEach(function (id) { methods.push(config[0] + '.' + config[2][id]); });
      });
      methods.sort();
      say('promise methods ' + methods.join(' '));
      (async function () {
        for (var i = 0; i < methods.length; ++i) {
          var name = methods[i].split('.');
          var answer = global.nativeModuleProxy[name[0]][name[1]].apply(null, argumentsOf[methods[i]] || []);
          if (!(answer instanceof Promise)) {
            say(methods[i] + ' gave no promise');
            continue;
          }
          try {
            say(methods[i] + ' resolved ' + JSON.stringify(await answer));
          } catch (error) {
            say(methods[i] + ' rejected ' + JSON.stringify(error));
          }
        }
        say('all settled');
      })();
    },
    // A method with one callback still takes a trailing function.
    appState: function () {
      global.nativeModuleProxy.AppState.getCurrentAppState(function (state) {
        say('app state ' + JSON.stringify(state));
      });
    },
  };
})(globalThis);
)JS";

class PromiseMethodsOnTheBridge : public qxtest::ReactScreenHostTest {
 protected:
  // The order matters: the base fixture comes first because the controller is used right after it,
  // and the application's modules are added before Start so that the bundle finds them in the
  // configuration it lists the methods from.
  void SetUp() override {
    ReactScreenHostTest::SetUp();
    StageScreen(std::make_unique<facebook::react::JSBigStdString>(kPromiseMethodsBundle));
    AddApplicationModules(*controller->GetBridge());
    controller->Start();
  }

  // Rebuilds the list from the captured log at each call, in the order the lines were logged, so a
  // waiting predicate sees lines that arrived since its last try.
  std::vector<std::string> Said() const {
    std::vector<std::string> lines;
    for (const qxtest::CapturedLine& line : log.Lines()) {
      // Cuts through the first ": " only, so a later one inside a JSON value stays in the text.
      if (line.tag == "JavaScript") lines.push_back(line.message.substr(line.message.find(": ") + 2));
    }
    return lines;
  }
  // The last of these lines tells how far the run of awaits came before it stopped.
  std::vector<std::string> FailureReports() const override { return Said(); }
  // Compares whole lines, so a line that merely contains the text does not end a wait.
  bool HasSaid(const std::string& text) const {
    for (const std::string& line : Said()) {
      if (line == text) return true;
    }
    return false;
  }
};

// The methods that need arguments, or whose outcome here is known: without caption bridges, a store,
// deep links, a player under the tag, a cloud service or the image they reject; what this machine
// answers resolves. Every other promise method only has to settle (the time zone and speech depend
// on the machine).
struct PromiseMethodCase {
  // Written "Module.method", exactly as the bundle joins the two names: it is the key both for the
  // arguments in JavaScript and for the expected outcome here.
  const char* method;
  // The elements become the call's separate arguments: "[404]" calls the method with the number
  // 404, not with an array.
  const char* arguments;  // JSON array
  const char* outcome;    // "resolved", "rejected", or "settled" for either
};
// A row with "[]" calls its method just as if it had no row; it is here to pin the outcome. The
// "settled" row is here for its argument alone.
const PromiseMethodCase kPromiseMethodCases[] = {
    {"Cloud.getAvailableProducts", "[]", "rejected"},
    {"Cloud.getRokuChannelCred", "[]", "rejected"},
    {"Cloud.getRokuUserAccount", "[]", "rejected"},
    {"Cloud.getUserPurchases", "[]", "rejected"},
    {"Cloud.invokeCommand", R"(["play", {}])", "resolved"},
    {"Cloud.requestPurchase", R"(["product"])", "rejected"},
    {"DeviceInfo.getAdvertisingId", "[]", "resolved"},
    {"DeviceInfo.getClosedCaptionsStatus", "[]", "rejected"},
    {"DeviceInfo.getClosedCaptionsStyle", "[]", "rejected"},
    {"DeviceInfo.getStoreCountry", "[]", "rejected"},
    {"FontRegistry.exists", R"(["NoSuchFamily"])", "resolved"},
    {"ImageViewManager.getSize", R"(["file:///nonexistent/promise-methods.png"])", "rejected"},
    {"LinkingManager.canOpenURL", R"(["https://example.com/"])", "resolved"},
    {"LinkingManager.getInitialURL", "[]", "resolved"},
    {"LinkingManager.openURL", R"(["https://example.com/"])", "rejected"},
    {"NetInfo.getCurrentConnectivity", "[]", "resolved"},
    {"SecureAsyncLocalStorage.setStore", R"(["promises"])", "resolved"},
    {"SpeechSynthesizer.speak", R"(["Hello"])", "settled"},
    {"VideoModule.getBackgroundPlaybackAvailable", "[404]", "rejected"},
    {"VideoModule.getBufferLength", "[404]", "rejected"},
    {"VideoModule.getLiveSeekableRanges", "[404]", "rejected"},
    {"VideoModule.getPlayerInformation", "[404]", "rejected"},
    {"VideoModule.getStatistics", "[404]", "rejected"},
};

TEST_F(PromiseMethodsOnTheBridge, EveryPromiseMethodOfEveryModuleReturnsAPromiseThatSettles) {
  qx::dyn::Value argumentsOf = qx::dyn::Value::makeObject();
  for (const PromiseMethodCase& entry : kPromiseMethodCases) {
    argumentsOf.insert(entry.method, qx::dyn::parseJson(entry.arguments));
  }
  // The outer array is the argument list of run, so the object arrives as its single parameter.
  controller->GetBridge()->CallJSFunction("PromiseTest", "run", qx::dyn::Value::makeArray(std::move(argumentsOf)));
  // The methods are awaited in turn, so one that never settles holds back all those after it and
  // this line too. A call that throws instead of returning ends the loop as well, since it is made
  // outside the bundle's try block.
  ASSERT_TRUE(PumpUntil([&] { return HasSaid("all settled"); }));

  const std::vector<std::string> said = Said();
  const std::string listed = "promise methods ";
  ASSERT_FALSE(said.empty());
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The list is said before the first method is called, so it has to be the first line.
  ASSERT_EQ(said.front().rfind(listed, 0), 0u) << said.front();
  std::istringstream names(said.front().substr(listed.size()));
  std::map<std::string, std::string> expected;
  // Every listed method starts as "settled", so a newly registered promise method is covered
  // without a row in the table.
  for (std::string method; names >> method;) expected[method] = "settled";
  ASSERT_FALSE(expected.empty());
  for (const PromiseMethodCase& entry : kPromiseMethodCases) {
    // Has to come before the assignment below, which would add a missing name to the map and hide
    // a stale row.
    EXPECT_EQ(expected.count(entry.method), 1u) << entry.method << " is no promise method of a registered module";
    expected[entry.method] = entry.outcome;
  }

  std::map<std::string, std::string> outcomes;
  for (const std::string& line : said) {
    const size_t space = line.find(' ');
    // Skips lines whose first word is no known method, such as the list itself ("promise") and the
    // closing line ("all"). It also guarantees that the lookup with at() below finds its key.
    if (space == std::string::npos || expected.count(line.substr(0, space)) == 0) continue;
    const std::string method = line.substr(0, space);
    const std::string rest = line.substr(space + 1);
    // Takes the second word of the line: "Cloud.requestPurchase rejected ..." gives "rejected". A
    // method that returned something else said "gave no promise", which gives "gave" and matches
    // no expected outcome.
    const std::string outcome = rest.substr(0, rest.find(' '));
    const std::string& wanted = expected.at(method);
    // Either outcome is folded into "settled" only where the table leaves it open. Elsewhere the
    // real word is kept, so a method that resolves where "rejected" is wanted shows up as a
    // difference.
    outcomes[method] = wanted == "settled" && (outcome == "resolved" || outcome == "rejected") ? "settled" : outcome;
  }
  // Comparing whole maps also catches a method that said nothing, since its key is then absent
  // from outcomes.
  EXPECT_EQ(outcomes, expected);
}

TEST_F(PromiseMethodsOnTheBridge, AMethodWithOneCallbackStillTakesATrailingFunction) {
  // getCurrentAppState is not among the promise ids, so the bundle takes the trailing function off
  // the arguments and sends it as the second callback: with call id 0 the parameters become [1].
  // Treated as a promise method, it would leave the function among the ordinary arguments.
  controller->GetBridge()->CallJSFunction("PromiseTest", "appState", qx::dyn::Value::makeArray());
  // The exact text also pins the shape of the answer: one object with the single key app_state,
  // not a bare string.
  ASSERT_TRUE(PumpUntil([&] { return HasSaid(R"(app state {"app_state":"active"})"); }));
}

}  // namespace
