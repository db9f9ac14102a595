#include "utility/TextUtilities.h"

namespace qx::react::TextUtilities {

// SKELETON
bool SetFont(CQXTextSceneNode& /*node*/, const std::string& /*name*/, const std::string& /*style*/) { return false; }
bool SetFontFamily(CQXTextSceneNode& /*node*/, const FontRegistry& /*registry*/, const CQXString& /*family*/) {
  return false;
}

}  // namespace qx::react::TextUtilities
