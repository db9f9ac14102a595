#pragma once
// The "TextInputModule" module: JavaScript puts a text field into editing by its React tag. Only a
// "TextInputRef" (a reference to a field of a loaded composition) qualifies: its field, when
// editable, takes the focus, begins editing and asks the registered keyboard input bridge, if any,
// for the keyboard. Any other tag, a reference not bound to a field, or a field that is not
// editable changes nothing, silently.
//
// Threads: main thread only.

#include <cstdint>
#include <string>

#include "modules/core/NativeModule.h"
#include "signal/signal/QxSignalHandler.h"

class CQXTextEditView;

namespace qx::react {

class TextInputModule : public NativeModule<TextInputModule>, public CQXSignalHandler {
 public:
  ~TextInputModule() override;

  static const std::string& GetStaticName();  // "TextInputModule"

  virtual void activate(unsigned long long tag);

  // The field of the "TextInputRef" under tag, or null.
  CQXTextEditView* FindTextInputView(uint64_t tag);
};

}  // namespace qx::react
