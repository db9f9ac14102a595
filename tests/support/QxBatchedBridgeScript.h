#pragma once
// The JavaScript side of the batched bridge in a hand-written application bundle, reduced to what
// the React core asks of a bundle: native modules made from their configurations (reached as
// global.nativeModuleProxy.<Name>), the queue of native calls the core flushes after each call into
// JavaScript, and the object `callable` of modules native code calls into (calls of a module or
// method it lacks are dropped). The test's own code is
// the body of the bundle's function, with `global` and `callable` in scope:
//
//   QxBatchedBridgeScript("callable.AppRegistry = { runApplication: function () {} };")
//
// Header only: tests and benchmarks both use it.

#include <string>

inline std::string QxBatchedBridgeScript(const std::string& body) {
  return R"JS((function (global) {
  'use strict';
  var queue = [[], [], [], 0];
  var callable = {};
  function takeQueue() {
    if (queue[0].length === 0) return null;
    var taken = queue;
    queue = [[], [], [], taken[3] + taken[0].length];
    return taken;
  }
  global.__fbGenNativeModule = function (config, moduleId) {
    var module = {};
    (config[2] || []).forEach(function (methodName, methodId) {
      module[methodName] = function () {
        queue[0].push(moduleId);
        queue[1].push(methodId);
        queue[2].push(Array.prototype.slice.call(arguments));
      };
    });
    return { name: config[0], module: module };
  };
  global.__fbBatchedBridge = {
    callFunctionReturnFlushedQueue: function (moduleName, methodName, args) {
      // What the test does not define (events it does not listen to) is left alone: a call that
      // throws would reach the red screen.
      var module = callable[moduleName];
      if (module && module[methodName]) module[methodName].apply(null, args);
      return takeQueue();
    },
    invokeCallbackAndReturnFlushedQueue: function () { return takeQueue(); },
    flushedQueue: function () { return takeQueue(); },
    callFunctionReturnResultAndFlushedQueue: function () { return [null, takeQueue()]; },
  };
)JS" + body +
         R"JS(
})(globalThis);
)JS";
}
