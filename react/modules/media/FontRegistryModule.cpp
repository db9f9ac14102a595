/*
 * Answers lookups and carries out edits on the font registry that belongs to the module's bridge.
 * Every call fetches the registry through GetRegistry, since a pointer kept across a bridge start
 * would still name the replaced one. Without a registry the edits do nothing and a lookup resolves
 * with false.
 */
#include "modules/media/FontRegistryModule.h"

#include <optional>
#include <vector>

#include "modules/core/IBridge.h"
#include "utility/FontRegistry.h"

namespace qx::react {

FontRegistryModule::~FontRegistryModule() {
  // No JavaScript call may arrive while the module comes apart.
  DisconnectAll();
}

const std::string& FontRegistryModule::GetStaticName() {
  static const std::string NAME = "FontRegistry";
  return NAME;
}

FontRegistry* FontRegistryModule::GetRegistry() const {
  IBridge* bridge = GetBridge();
  return bridge != nullptr ? bridge->GetFontRegistry() : nullptr;
}

void FontRegistryModule::exists(const qx::dyn::Value& args, Callback resolve, Callback reject) {
  std::optional<std::string> family;
  // args is the whole argument list, so the family is its first entry: ["Title"] gives "Title",
  // while an empty list leaves family unset and leads to the rejection.
  if (args.isArray() && !args.empty()) family = args[0].tryAsString();
  if (!family) {
    if (reject) reject({});
    return;
  }
  const FontRegistry* registry = GetRegistry();
  const bool has = registry != nullptr && registry->HasFont(*family);
  if (resolve) resolve({qx::dyn::Value::makeObject({{"exists", has}, {"family", *family}})});
}

void FontRegistryModule::add(const FontRegistryInfo& info) {
  FontRegistry* registry = GetRegistry();
  if (registry == nullptr) return;
  if (registry->HasFont(info.family)) {
    // The bridge cannot be null here, as the registry was just obtained from it.
    GetBridge()->ShowErrorScreen(
        {"Error: Attempting to add a font named [" + info.family + "] that already exists in the font registry."});
    return;
  }
  registry->RegisterFont(info);
}

void FontRegistryModule::remove(const std::string& family) {
  if (FontRegistry* registry = GetRegistry()) registry->RemoveFont(family);
}

void FontRegistryModule::clear() {
  if (FontRegistry* registry = GetRegistry()) registry->Clear();
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(FontRegistryModule, exists);
QX_REACT_METHOD(FontRegistryModule, add);
QX_REACT_METHOD(FontRegistryModule, remove);
QX_REACT_METHOD(FontRegistryModule, clear);

}  // namespace qx::react
