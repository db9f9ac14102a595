#pragma once
// The "ExceptionsManager" module: where the JavaScript application's error handling reports errors.
// A soft exception becomes a WARNING line; a fatal one goes to the bridge's error screen (the
// message, then one line per stack frame) and then to the log as an ERROR line. The two other
// methods accept their call and do nothing.
//
// Every method takes the call's whole argument array: [message, stack, ...]. A frame prints as
//   "    <methodName> at line <lineNumber>, column <column>\n"
// Reports of any shape are handled: a message, or a frame member, that is not a string, a number or
// a boolean prints as its JSON (a missing one as "null"); a stack that is not an array has no
// frames, and a frame that is not an object has all three members missing. In the log the message
// and each frame have their control characters escaped (QxTextForLog), so that a report cannot
// forge lines; the error screen shows them as given.
//
// Threads: main thread only.

#include <string>

#include "dynamic/QxDynValue.h"
#include "modules/core/NativeModule.h"
#include "signal/signal/QxSignalHandler.h"

namespace qx::react {

class ExceptionsManagerModule : public NativeModule<ExceptionsManagerModule>, public CQXSignalHandler {
 public:
  ~ExceptionsManagerModule() override;

  static const std::string& GetStaticName();  // "ExceptionsManager"

  virtual void reportSoftException(const qx::dyn::Value& arguments);
  virtual void reportFatalException(const qx::dyn::Value& arguments);
  virtual void updateExceptionMessage(const qx::dyn::Value& arguments);
  virtual void reportUnhandledException(const qx::dyn::Value& arguments);
};

}  // namespace qx::react
