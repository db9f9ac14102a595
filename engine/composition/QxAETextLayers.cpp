// Text layers: the text settings of a composition layer copied onto its text node.

#include "composition/AEFilter.pb.h"
#include "composition/QxAELayerUtilities.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxTranslation.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "text/QxTextEngine.h"

namespace CQXAEFilterUtilities {

// The first "markup-parser" property decides and later ones are ignored. Its key must match
// exactly, while the value may be in any capitals, so "None" also disables parsing. Without the
// property parsing is on; an unknown value turns it off with a warning.
bool IsMarkupParserEnabled(const aefilter::AELayer& layer) {
  for (const aefilter::AEKeyPair& pair : layer.properties()) {
    if (pair.key() != "markup-parser") continue;
    const CQXString value = CQXString(pair.value()).ToLower();
    if (value == "none") return false;
    if (value == "qorvex") return true;
    QX_LOG("QxAEFilterUtilities", CQXLogSeverity::Warning,
           "Unknown markup-parser value [%s] -- markup parsing will be disabled.", value.GetCString());
    return false;
  }
  return true;
}

void SetTextNodeData(CQXTextSceneNode* node, const aefilter::AELayer& layer, bool markedUp) {
  if (node == nullptr) return;
  const aefilter::AETextInfo& text = layer.textinfo();
  ApplyLayerTransform(node, layer);

  const CQXString fontName(text.fontname());
  const CQXTextEngine* engine = QxGetFrameworkTextEngine();
  // A missing engine is treated like an unknown font: both give -1, which is logged and replaced
  // by font 0.
  int32_t font = engine != nullptr ? engine->GetFontIdByName(fontName) : -1;
  if (font == -1) {
    QX_LOG("QxAEFilterUtilities::SetTextNodeData", CQXLogSeverity::Warning, "Missing font %s. Falling back to default.",
           fontName.GetCString());
    font = 0;
  }
  node->SetFont(font);
  node->SetFontSize(text.fontsize());
  const aefilter::AEColor& color = text.fontcolor();
  node->SetTextColor(CQXColor(static_cast<float>(color.red()), static_cast<float>(color.green()),
                              static_cast<float>(color.blue()), static_cast<float>(color.alpha())));

  // Unsupported justifications are centred; a value outside the listed ones leaves the node's
  // alignment as it was.
  switch (text.justification()) {
    case aefilter::AE_TEXT_LEFT:
      node->SetHorizontalAlignment(CQXTextSceneNode::AlignLeft);
      break;
    case aefilter::AE_TEXT_RIGHT:
      node->SetHorizontalAlignment(CQXTextSceneNode::AlignRight);
      break;
    case aefilter::AE_TEXT_CENTER:
    case aefilter::AE_TEXT_UNSUPPORTED:
      node->SetHorizontalAlignment(CQXTextSceneNode::AlignCenter);
      break;
    default:
      break;
  }

  if (text.ispointtext()) {
    // Point text: as wide as its bounds, no box height, one line.
    node->SetMaximumWidth(text.boundswidth());
    node->SetMultiLine(false);
  } else {
    node->SetTextBoxSize(text.boundswidth(), text.boundsheight());
    // Multi-line and ellipsis are only switched on here; an absent or false flag leaves the node's
    // own setting in place.
    if (text.has_multiline() && text.multiline()) node->SetMultiLine(true);
    if (text.has_ellipsis() && text.ellipsis()) node->SetEllipsis(1);
  }
  if (text.has_isallcaps() && text.isallcaps()) node->SetStyleFlag(true);
  // Without a leading in the message the node keeps its own line height.
  if (text.has_leading()) node->SetLineHeight(static_cast<int32_t>(text.leading()));

  // Only label text is set here, after passing through QxTranslate. For a layer not flagged as a
  // label, or one without text, the node's text is left untouched while font, colour and layout
  // still apply.
  if (text.has_islabel() && text.islabel() && text.has_text()) {
    const CQXString translated = QxTranslate(CQXString(text.text()));
    if (markedUp)
      node->SetMarkedUpText(translated);
    else
      node->SetText(translated);
  }
}

}  // namespace CQXAEFilterUtilities
