#include "renderer/QxRenderSystem.h"

#include "render/QxRenderBackEnd.h"

bool CQXRenderSystem::IsNullRenderer() { return CQXRenderBackEnd::IsNull(); }

void CQXRenderSystem::SetNullRenderer(bool nullRenderer) { CQXRenderBackEnd::SetNull(nullRenderer); }
