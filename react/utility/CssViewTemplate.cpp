/*
 * Turns a tree of in-memory descriptions into live scene nodes. BuildSubTree checks the root and
 * hands over to BuildInto, which recurses: each node is created, given its scene manager, filled
 * with its own descendants and only then attached to its parent. The property, size and colour
 * queries answer from the stored fields, while the timeline queries answer that there is none.
 */
#include "utility/CssViewTemplate.h"

#include "foundation/diagnostics/QxLog.h"
#include "scene/node/QxSceneNode.h"
#include "view/QxSceneView.h"

namespace qx::react {

namespace {

constexpr const char* kCssViewTemplateTag = "CssViewTemplate";
// The tree build's mode that puts a plain scene view where a class cannot be made.
constexpr int32_t kReplaceMissingClasses = 1;

}  // namespace

CssViewTemplate::CssViewTemplate() = default;
CssViewTemplate::~CssViewTemplate() = default;

CssViewTemplate* CssViewTemplate::AddChild() {
  return m_children.emplace_back(std::make_unique<CssViewTemplate>()).get();
}

bool CssViewTemplate::GetProperty(const CQXString& name, CQXString* value) const {
  return QxGetTemplateProperty(m_properties, name, value);
}

void CssViewTemplate::SetTimelineSource(const std::shared_ptr<CQXAssetTimelineSource>& /*source*/) {}

CQXTimeline* CssViewTemplate::CreateTimeline(CQXSceneView* /*view*/) const { return nullptr; }

CQXTimeline* CssViewTemplate::CreateTimeline(CQXSceneView* /*view*/, const CQXString& /*markerName*/) const {
  return nullptr;
}

CQXTimeline* CssViewTemplate::CreateTimeline(CQXSceneView* /*view*/, int32_t /*viewStateCode*/) const {
  return nullptr;
}

CQXTimeline* CssViewTemplate::CreateTimeline(CQXSceneView* /*view*/, uint32_t /*start*/, uint32_t /*duration*/) const {
  return nullptr;
}

void CssViewTemplate::GetSize(float& width, float& height) const {
  width = m_size.x;
  height = m_size.y;
}

bool CssViewTemplate::GetBackgroundColor(CQXColor* color) const {
  // A template without a colour and a null output both give false, and nothing is written then.
  if (!m_backgroundColor || color == nullptr) return false;
  *color = *m_backgroundColor;
  return true;
}

const std::list<CQXString>& CssViewTemplate::GetChildTemplates() const {
  // Returned by reference, so the list has to outlive the call; one static empty list serves every
  // template.
  static const std::list<CQXString> none;
  return none;
}

bool CssViewTemplate::BuildSubTree(CQXSceneView* root, const CQXString& path, int32_t buildMode) const {
  return root != nullptr && BuildInto(*root, path, buildMode);
}

bool CssViewTemplate::BuildInto(CQXSceneNode& target, const CQXString& path, int32_t buildMode) const {
  target.SetName(m_name);
  target.SetPosition(m_position);
  // Runs before the child templates are built, so the initialiser cannot reach their nodes yet.
  if (m_initializer) m_initializer(&target);

  for (const std::unique_ptr<CssViewTemplate>& child : m_children) {
    std::unique_ptr<CQXSceneNode> node;
    if (child->m_className.IsEmpty()) {
      node = std::make_unique<CQXSceneNode>();
    } else {
      // The registry writes on standard error why the class cannot be made.
      node = QxCreateByName<CQXSceneNode>(child->m_className);
    }
    if (node == nullptr) {
      if (buildMode != kReplaceMissingClasses) {
        QX_LOG(kCssViewTemplateTag, CQXLogSeverity::Error, "%s: Couldn't create instance of class '%s'!",
               "Assertion failed", child->m_className.GetCString());
        return false;
      }
      node = std::make_unique<CQXSceneView>();
    }
    // Has to come before the recursion, because BuildInto reads the scene manager from its target
    // to pass it one level down.
    node->SetSceneManager(target.GetSceneManager());
    // The node is not attached yet, so a failure below destroys it together with its partial
    // subtree. Each enclosing level then logs its own line and fails too.
    if (!child->BuildInto(*node, path, buildMode)) {
      QX_LOG(kCssViewTemplateTag, CQXLogSeverity::Error, "Failed to build tree!");
      return false;
    }
    target.AddChild(std::move(node));
  }
  return true;
}

AssetViewTemplateHacker::AssetViewTemplateHacker(const std::shared_ptr<CssViewTemplate>& viewTemplate) {
  SetTemplate(viewTemplate);
}

AssetViewTemplateHacker::~AssetViewTemplateHacker() = default;

}  // namespace qx::react
