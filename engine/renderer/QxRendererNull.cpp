/*
 * The draw-list walk of CQXRendererPriv runs unchanged on this class and ends its draws and clears
 * in these empty overrides.
 */
#include "renderer/QxRendererNull.h"

CQXRendererNull::CQXRendererNull() = default;

CQXRendererNull::~CQXRendererNull() = default;

void CQXRendererNull::SetDefaultFramebuffer(uint32_t) {}

// Reads no argument, so the null world matrix that DrawEffects passes needs no check.
void CQXRendererNull::DrawMesh(const std::shared_ptr<CQXMesh>&, const std::shared_ptr<CQXMaterial>&,
                               const std::shared_ptr<IQXUniformBufferObject>&, const float*) {}

void CQXRendererNull::BindDefaultFramebuffer() {}

void CQXRendererNull::DrawArrays(const int32_t*, const int32_t*, int32_t) {}

void CQXRendererNull::DrawElements(const int32_t*, const int32_t*, int32_t) {}

// Stores nothing: m_currentProgram stays as it was.
void CQXRendererNull::SetShaderProgram(const std::shared_ptr<IQXShaderProgram>&) {}

void CQXRendererNull::Clear() {}
