#include "bridge/RedScreenOfDeathView.h"

#include <memory>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/value/QxColor.h"
#include "scene/node/QxSceneNode.h"
#include "utility/ViewUtilities.h"

namespace qx::react {

namespace {

constexpr const char* kRedScreenTag = "RedScreenOfDeathView";

}  // namespace

RedScreenOfDeathView::~RedScreenOfDeathView() = default;

bool RedScreenOfDeathView::Init(CQXSceneNode* host) {
  if (host == nullptr) return false;
  auto panel = std::make_unique<CQXSceneNode>(CQXString("RSODRoot"));
  panel->SetSceneManager(host->GetSceneManager());
  panel->SetSize(glm::vec3(host->GetSize().x, host->GetSize().y, 0.1f));
  ViewUtilities::SetBackgroundColor(*panel, CQXColor::FromString("#D8225E"));
  ViewUtilities::SetFillLayoutConfig(*panel);
  panel->Hide();
  CQXSceneNode* added = host->AddChild(std::move(panel), 0);
  if (added == nullptr) return false;
  m_host = host;
  m_panel = added;
  return true;
}

void RedScreenOfDeathView::ShowErrorScreen(const std::vector<std::string>& lines) {
  Reset();
  for (const std::string& line : lines) {
    QxLog("", "", 0, kRedScreenTag, CQXLogSeverity::Error, "%s", line.c_str());
  }
  // Over the application, as an error report must be.
  if (m_panel != nullptr) CQXSceneNode::DrawLastIn(m_panel, m_host);
}

void RedScreenOfDeathView::ShowLoadingScreen() { Reset(); }

void RedScreenOfDeathView::SetVisible(bool visible) {
  if (m_panel != nullptr) m_panel->SetVisibility(visible);
}

bool RedScreenOfDeathView::IsVisible() const { return m_panel != nullptr && m_panel->IsVisible(); }

void RedScreenOfDeathView::Reset() {
  // Both screens start under the application's views again.
  if (m_panel != nullptr) CQXSceneNode::DrawFirstIn(m_panel, m_host);
}

}  // namespace qx::react
