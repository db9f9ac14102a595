#pragma once
// The renderer of a vector context (libs/vector) that draws through the engine renderer. It keeps
// the tessellated output of one frame as queued calls with their vertices and per-call fragment
// parameters, and draws the queue with one mesh, one material and the built-in program
// "PROGRAM_2D_NANOVG", using the render state's stencil modes for non-convex fills, stencil
// strokes and clip masks (the negative image codes of renderer/QxNanoVG.h). The queue stays until
// the next frame begins or the frame is cancelled, so it can be drawn again without tessellation.
//
// Its vertex buffer and its textures are registered with the framework's asset manager under
// names made from the context name, and removed from it again when the back end goes.
//
// Threads: the main (draw) thread only; Flush needs the GL context current.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>

#include "foundation/string/QxString.h"
#include "vector/QxVgContext.h"

class CQXAssetBufferObjectData;
class CQXAssetTextureRaw;
class IQXRenderer;

class QxNanoVGBackEnd final : public IQXVgRenderer {
 public:
  enum CallType : int32_t { kFillCall = 1, kConvexFillCall = 2, kStrokeCall = 3, kTrianglesCall = 4 };

  struct Call {
    int32_t type = kFillCall;
    int32_t image = 0;  // the paint's image id, or a mask code
    int32_t pathOffset = 0;
    int32_t pathCount = 0;
    int32_t triangleOffset = 0;
    int32_t triangleCount = 0;
    int32_t uniformOffset = 0;
    int32_t blendMode = 1;  // the renderer's blend-mode number
  };
  // Vertex ranges of one path: its fill as separate triangles, its fringe or stroke as a strip.
  struct Path {
    int32_t fillOffset = 0;
    int32_t fillCount = 0;
    int32_t strokeOffset = 0;
    int32_t strokeCount = 0;
  };
  // The fragment parameters "QxFrag" of one draw: six vec4 (see FragUniforms).
  using Uniforms = std::array<float, 24>;

  // flags: EQXNanoVGFlags. renderer: what Flush draws with; null means the render system's.
  QxNanoVGBackEnd(CQXString name, uint32_t flags, IQXRenderer* renderer = nullptr);
  // Frees the GPU handles of its textures (those without QxVgImageNoDelete) and removes its
  // textures and its vertex buffer from the asset manager.
  ~QxNanoVGBackEnd() override;
  QxNanoVGBackEnd(const QxNanoVGBackEnd&) = delete;
  QxNanoVGBackEnd& operator=(const QxNanoVGBackEnd&) = delete;

  // The fragment parameters of a paint: inverse paint transform with the stroke multiplier and
  // threshold, shader type, premultiplied inner and outer colours, extent, radius and feather.
  static Uniforms FragUniforms(const QxVgPaint& paint, float strokeWidth, float fringe, float strokeThreshold);
  // The renderer blend mode of a blend; an unsupported combination warns and gives mode 1.
  static int32_t BlendModeOf(const QxVgBlend& blend);

  void SetModelMatrix(const glm::mat4& matrix);
  const CQXString& GetName() const;
  // The texture of an image id; empty for an unknown id.
  std::shared_ptr<CQXAssetTextureRaw> GetTexture(int32_t image) const;
  const std::shared_ptr<CQXAssetBufferObjectData>& GetVertexBuffer() const;

  // The queued frame.
  const std::vector<Call>& GetCalls() const;
  const std::vector<Path>& GetPaths() const;
  const std::vector<QxVgVertex>& GetVertices() const;
  const std::vector<Uniforms>& GetUniforms() const;

  // IQXVgRenderer
  bool Create() override;
  int32_t CreateTexture(EQXVgTextureType type, int32_t width, int32_t height, int32_t imageFlags,
                        const uint8_t* data) override;
  bool DeleteTexture(int32_t image) override;
  bool UpdateTexture(int32_t image, int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* data) override;
  bool GetTextureSize(int32_t image, int32_t* width, int32_t* height) override;
  void Viewport(int32_t width, int32_t height, float devicePixelRatio) override;
  void Cancel() override;
  void Flush() override;
  void Fill(const QxVgPaint& paint, const QxVgBlend& blend, float fringe, const float bounds[4], const QxVgPath* paths,
            int32_t pathCount) override;
  void Stroke(const QxVgPaint& paint, const QxVgBlend& blend, float fringe, float strokeWidth, const QxVgPath* paths,
              int32_t pathCount) override;
  void Triangles(const QxVgPaint& paint, const QxVgBlend& blend, const QxVgVertex* vertices,
                 int32_t vertexCount) override;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
