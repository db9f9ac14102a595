// The page source: the staged scene tree as one line of XML, one tag per scene view and text node.

#include <cmath>
#include <cstdio>

#include "app/QxNodeDisplay.h"
#include "automation/QxWebDriver.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "view/QxSceneView.h"

namespace {

void AppendPageSourceBool(CQXString& xml, const char* name, bool value) {
  xml.Append(name);
  xml.Append(value ? "true" : "false");
}

// Rounded half away from zero, written without decimals (and without the sign of a negative zero).
void AppendPageSourceCoordinate(CQXString& xml, float value) {
  char digits[64];
  const int length = std::snprintf(digits, sizeof(digits), "%.0f", std::round(value) + 0.0f);
  if (length > 0) xml.Append(digits, static_cast<uint32_t>(length));
}

}  // namespace

void CQXWebDriver::RespondPageSource(const std::vector<CQXString>&) {
  const CQXSceneManager* manager = CQXSceneManager::GetApplicationManager();
  const std::vector<CQXSceneNode*> staged = manager != nullptr ? manager->GetStagedScenes() : std::vector<CQXSceneNode*>();
  if (staged.empty()) {
    RespondWithStatus(UnknownError, CQXString("No Staged Scenes found."));
    return;
  }
  CQXString xml("<AppiumUAT>");
  AppendNodeXml(staged.front()->GetParent(), 0, xml);
  xml.Append(" </AppiumUAT>");
  SendStringResponse(xml);
}

void CQXWebDriver::AppendNodeXml(CQXSceneNode* node, int32_t depth, CQXString& xml) {
  if (node == nullptr) return;
  CQXTextSceneNode* textNode = QxRuntimeCast<CQXTextSceneNode>(node);
  const bool tagged = (textNode != nullptr || QxRuntimeCast<CQXSceneView>(node) != nullptr) &&
                      MatchesAttribute(node, m_filterName, m_filterValue);
  const CQXString& typeName = node->GetTypedObject().typeInfo->GetName();
  if (tagged) {
    xml.Append(CQXString(std::string(static_cast<size_t>(depth) * 4, ' ')));
    xml.Append("<");
    xml.Append(typeName);
    xml.Append(" name=\"");
    xml.Append(EscapeXml(node->GetName()));
    CQXString testId;
    if (node->GetProperty(GetTestIdProperty(), &testId)) {
      xml.Append("\" rntestid=\"");
      xml.Append(EscapeXml(testId));
    }
    xml.Append("\" id=\"");
    xml.Append(CQXString(std::to_string(node->GetUniqueNumber())));
    if (textNode != nullptr) {
      xml.Append("\" text=\"");
      xml.Append(EscapeXml(textNode->GetText()));
    }
    const CQXSceneManager* manager = node->GetSceneManager();
    AppendPageSourceBool(xml, "\" displayed=\"", QxIsNodeDisplayed(node));
    AppendPageSourceBool(xml, "\" enabled=\"", IsNodeEnabled(node));
    AppendPageSourceBool(xml, "\" focused=\"", manager != nullptr && manager->GetFocusedView() == node);
    AppendPageSourceBool(xml, "\" hittable=\"", IsNodeHittable(node));
    AppendPageSourceBool(xml, "\" selected=\"", IsNodeSelected(node));
    const CQXAABB box = QxGetNodeScreenBox(node);
    const float x1 = box.GetMin().x;
    const float y1 = box.GetMin().y;
    xml.Append("\" bounds=\"[");
    AppendPageSourceCoordinate(xml, x1);
    xml.Append(",");
    AppendPageSourceCoordinate(xml, y1);
    xml.Append("][");
    AppendPageSourceCoordinate(xml, x1 + box.GetWidth());
    xml.Append(",");
    AppendPageSourceCoordinate(xml, y1 + box.GetHeight());
    xml.Append("]\">");
  }
  const size_t count = node->GetDrawChildCount();
  for (size_t i = 0; i < count; ++i) AppendNodeXml(node->GetDrawChild(static_cast<int32_t>(i)), depth + 1, xml);
  if (tagged) {
    xml.Append("</");
    xml.Append(typeName);
    xml.Append(">");
  }
}

CQXString CQXWebDriver::EscapeXml(const CQXString& text) {
  const std::string& raw = text.GetStdString();
  std::string escaped;
  escaped.reserve(raw.size());
  for (const char c : raw) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
        break;
    }
  }
  return CQXString(std::move(escaped));
}
