// The page source: the staged scene tree as one line of XML, one tag per scene view and text node.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "automation/QxNodeDisplay.h"
#include "automation/QxWebDriver.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/manager/QxScenePickIndex.h"
#include "scene/node/QxSceneNode.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "view/QxSceneView.h"

namespace {

// What a node's tag takes, about: the page source reserves this much per node of the tree.
constexpr size_t kPageSourceBytesPerNode = 256;

void AppendPageSourceBool(std::string& xml, const char* name, bool value) {
  xml += name;
  xml += value ? "true" : "false";
}

// The nodes of the drawing tree under node, node included.
size_t CountPageSourceNodes(const CQXSceneNode* node) {
  size_t count = 1;
  for (size_t i = 0; i < node->GetDrawChildCount(); ++i) {
    if (const CQXSceneNode* child = node->GetDrawChild(static_cast<int32_t>(i))) count += CountPageSourceNodes(child);
  }
  return count;
}

void AppendEscapedXml(std::string& xml, const CQXString& text) {
  for (const char c : text.GetStdString()) {
    switch (c) {
      case '&':
        xml += "&amp;";
        break;
      case '"':
        xml += "&quot;";
        break;
      case '>':
        xml += "&gt;";
        break;
      case '<':
        xml += "&lt;";
        break;
      case '\'':
        xml += "&apos;";
        break;
      default:
        xml += c;
        break;
    }
  }
}

// Rounded half away from zero, written without decimals (and without the sign of a negative zero).
// Whole numbers of pixels go through the integer formatter, several times faster than printf's.
void AppendPageSourceCoordinate(std::string& xml, float value) {
  const float rounded = std::round(value) + 0.0f;
  char digits[64];
  if (std::fabs(rounded) < 1.0e15f) {
    const std::to_chars_result written =
        std::to_chars(digits, digits + sizeof(digits), static_cast<long long>(rounded));
    xml.append(digits, written.ptr);
    return;
  }
  const int length = std::snprintf(digits, sizeof(digits), "%.0f", rounded);
  if (length > 0) xml.append(digits, static_cast<size_t>(length));
}

}  // namespace

void CQXWebDriver::RespondPageSource(const std::vector<CQXString>&) {
  const CQXSceneManager* manager = CQXSceneManager::GetApplicationManager();
  const std::vector<CQXSceneNode*> staged =
      manager != nullptr ? manager->GetStagedScenes() : std::vector<CQXSceneNode*>();
  if (staged.empty()) {
    RespondWithStatus(UnknownError, CQXString("No Staged Scenes found."));
    return;
  }
  CQXSceneNode* root = staged.front()->GetParent();
  // Every node on screen is picked at its tap point, and the tree holds still meanwhile.
  const CQXScenePickIndex pickIndex;
  // Reserved at once: the reply of a large tree runs to megabytes, and growing it step by step
  // would copy it over and over into freshly mapped memory.
  std::string xml;
  xml.reserve(kPageSourceBytesPerNode * CountPageSourceNodes(root));
  xml += "<AppiumUAT>";
  AppendNodeXml(root, 0, xml, CQXSceneNodeUtility::GetRenderInfo(root));
  xml += " </AppiumUAT>";
  SendStringResponse(CQXString(std::move(xml)));
}

void CQXWebDriver::AppendNodeXml(CQXSceneNode* node, int32_t depth, std::string& xml,
                                 const CQXSceneNodeUtility::RenderInfo& renderInfo) {
  CQXTextSceneNode* textNode = QxRuntimeCast<CQXTextSceneNode>(node);
  const bool tagged = (textNode != nullptr || QxRuntimeCast<CQXSceneView>(node) != nullptr) &&
                      MatchesAttribute(node, m_filterName, m_filterValue);
  const CQXString& typeName = node->GetTypedObject().typeInfo->GetName();
  if (tagged) {
    xml.append(static_cast<size_t>(depth) * 4, ' ');
    xml.append("<");
    xml += typeName.GetStdString();
    xml.append(" name=\"");
    AppendEscapedXml(xml, node->GetName());
    CQXString testId;
    if (node->GetProperty(GetTestIdProperty(), &testId)) {
      xml.append("\" rntestid=\"");
      AppendEscapedXml(xml, testId);
    }
    xml.append("\" id=\"");
    xml += std::to_string(node->GetUniqueNumber());
    if (textNode != nullptr) {
      xml.append("\" text=\"");
      AppendEscapedXml(xml, textNode->GetText());
    }
    const CQXSceneManager* manager = node->GetSceneManager();
    const CQXAABB box = QxGetNodeScreenBox(node, &renderInfo);
    const bool displayed = QxIsNodeDisplayed(node, box);
    AppendPageSourceBool(xml, "\" displayed=\"", displayed);
    AppendPageSourceBool(xml, "\" enabled=\"", IsNodeEnabled(node));
    AppendPageSourceBool(xml, "\" focused=\"", manager != nullptr && manager->GetFocusedView() == node);
    // Only what is displayed can be hit: the press tests run for the nodes on screen alone.
    AppendPageSourceBool(xml, "\" hittable=\"", displayed && IsNodeHittable(node));
    AppendPageSourceBool(xml, "\" selected=\"", IsNodeSelected(node));
    const float x1 = box.GetMin().x;
    const float y1 = box.GetMin().y;
    xml.append("\" bounds=\"[");
    AppendPageSourceCoordinate(xml, x1);
    xml.append(",");
    AppendPageSourceCoordinate(xml, y1);
    xml.append("][");
    AppendPageSourceCoordinate(xml, x1 + box.GetWidth());
    xml.append(",");
    AppendPageSourceCoordinate(xml, y1 + box.GetHeight());
    xml.append("]\">");
  }
  const size_t count = node->GetDrawChildCount();
  if (count != 0) {
    const CQXSceneNodeUtility::RenderInfo childInfo = CQXSceneNodeUtility::GetChildRenderInfo(node, renderInfo);
    for (size_t i = 0; i < count; ++i) {
      if (CQXSceneNode* child = node->GetDrawChild(static_cast<int32_t>(i)))
        AppendNodeXml(child, depth + 1, xml, childInfo);
    }
  }
  if (tagged) {
    xml.append("</");
    xml += typeName.GetStdString();
    xml.append(">");
  }
}

CQXString CQXWebDriver::EscapeXml(const CQXString& text) {
  std::string escaped;
  escaped.reserve(text.GetStdString().size());
  AppendEscapedXml(escaped, text);
  return CQXString(std::move(escaped));
}
