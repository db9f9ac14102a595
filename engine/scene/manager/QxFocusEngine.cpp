/*
 * Stores the manager and root before running an engine's own Initialize, and answers whether focus
 * lies inside a given subtree by climbing from the focused view to its ancestors.
 */
#include "scene/manager/QxFocusEngine.h"

#include "scene/node/QxSceneNode.h"

QX_RTTI_REGISTER(CQXFocusEngine);

bool CQXFocusEngine::Init(CQXSceneManager* manager, CQXSceneNode* rootNode) {
  m_manager = manager;
  m_rootNode = rootNode;
  return Initialize();
}

CQXSceneNode* CQXFocusEngine::GetFocusedViewWithin(const CQXSceneNode* view) const {
  CQXSceneNode* focused = GetFocusedView();
  for (const CQXSceneNode* node = focused; node != nullptr; node = node->GetParent()) {
    if (node == view) return focused;
  }
  return nullptr;
}
