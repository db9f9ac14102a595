#pragma once
// Fonts for text nodes by the names React components use: a family registered by the
// application, or a font file of that name in the asset folder, loaded on first use.
//
// Threads: main thread only.

#include <string>

#include "foundation/string/QxString.h"

class CQXTextSceneNode;

namespace qx::react {

class FontRegistry;

namespace TextUtilities {

// Applies the font named name (also its file name under the asset folder) with the style (empty:
// any) to all of node's text; false, logged, when it can be neither found nor loaded.
bool SetFont(CQXTextSceneNode& node, const std::string& name, const std::string& style);
// The registered family's file and style, or the family text itself as a file name.
bool SetFontFamily(CQXTextSceneNode& node, const FontRegistry& registry, const CQXString& family);

}  // namespace TextUtilities
}  // namespace qx::react
