#include "scene/manager/QxFocusEngine.h"

QX_RTTI_REGISTER(CQXFocusEngine);
QX_RTTI_REGISTER(CQXQorvexFocusEngine);

bool CQXFocusEngine::Init(CQXSceneManager* manager, CQXSceneNode* logicalRoot) {
  if (manager == nullptr || logicalRoot == nullptr) return false;
  m_manager = manager;
  m_logicalRoot = logicalRoot;
  return OnInit();
}
