/*
 * Resolves a font name to an engine font id and puts that font on a text node. SetFontFamily
 * chooses the file and style, and SetFont asks the engine for a known font before it adds one from
 * a file. The node is changed only once a valid id is found.
 */
#include "utility/TextUtilities.h"

#include <cstdint>
#include <string_view>

#include "app/QxFramework.h"
#include "asset/core/QxAssetLocator.h"
#include "foundation/diagnostics/QxLog.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "text/QxTextEngine.h"
#include "utility/FontRegistry.h"

namespace qx::react::TextUtilities {

namespace {

constexpr const char* kTextUtilitiesTag = "TextUtilities";

// Font names come from JavaScript and are read as files under the asset folder: a name with a ".."
// component, which could climb out of it, is never opened.
bool StaysInAssetFolder(std::string_view name) {
  // Examines one part between slashes at a time: "fonts/../a.ttf" yields "fonts", then "..", and
  // is refused, while "a..b.ttf" is a single part and passes.
  size_t start = 0;
  // After the last part start becomes size + 1, which ends the loop; equality still admits the
  // empty part after a trailing slash.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool SetFont(CQXTextSceneNode& node, const std::string& name, const std::string& style) {
  CQXTextEngine* engine = CQXFramework::GetInstance()->GetTextEngine();
  const CQXString fontName(name);
  const CQXString fontStyle(style);
  int32_t fontId = style.empty() ? engine->GetFontIdByName(fontName) : engine->GetFontId(fontName, fontStyle, false);
  if (fontId < 0 && StaysInAssetFolder(name)) {
    const CQXString path = CQXAssetLocator::GetDefault().GetAssetsPath() + fontName;
    fontId = engine->AddFont(path, fontName, fontStyle);
  }
  if (fontId < 0) {
    QX_LOG(kTextUtilitiesTag, CQXLogSeverity::Error, "The font file named [%s] with style [%s] could not be loaded.",
           name.c_str(), style.c_str());
    return false;
  }
  node.SetFont(fontId, 0, UINT32_MAX);
  return true;
}

bool SetFontFamily(CQXTextSceneNode& node, const FontRegistry& registry, const CQXString& family) {
  const std::string& familyName = family.GetStdString();
  // Asking HasFont first lets an unregistered family fall through to the file name without the
  // warning GetFontInfo would log.
  if (registry.HasFont(familyName)) {
    const FontRegistryInfo info = registry.GetFontInfo(familyName);
    return SetFont(node, info.file, info.style);
  }
  return SetFont(node, familyName, std::string());
}

}  // namespace qx::react::TextUtilities
