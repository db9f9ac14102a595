#pragma once
// The "FontRegistry" module: JavaScript declares font families by name and says which font file
// and style each stands for; text components then ask for the family by that name. The module
// edits the font registry of its own bridge (IBridge::GetFontRegistry), which every bridge start
// replaces with an empty one, and keeps nothing between calls.
//
//   exists(family) -> promise {"exists", "family"}; family is read as text
//   add({"family", "file", "style"})   a family already present stays, and the error screen
//                                      reports the attempt
//   remove(family), clear()
//
// Threads: main thread only.

#include <string>

#include "modules/core/NativeModule.h"
#include "props/FontRegistryInfo.h"
#include "signal/signal/QxSignalHandler.h"

namespace qx::react {

class FontRegistry;

class FontRegistryModule : public NativeModule<FontRegistryModule>, public CQXSignalHandler {
 public:
  FontRegistryModule() = default;
  ~FontRegistryModule() override;

  static const std::string& GetStaticName();

  // Resolves with {"exists": bool, "family": text}. A first argument that cannot be read as text
  // (none, null, an array, an object) names no family: the promise is rejected with no value.
  virtual void exists(const qx::dyn::Value& args, Callback resolve, Callback reject);
  virtual void add(const FontRegistryInfo& info);
  virtual void remove(const std::string& family);
  virtual void clear();

 private:
  // The registry of the bridge's current start; null without a bridge.
  FontRegistry* GetRegistry() const;
};

}  // namespace qx::react
