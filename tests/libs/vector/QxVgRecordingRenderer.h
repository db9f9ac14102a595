/*
 * Lets a test inspect what a vector context hands to its back end without drawing anything.
 * VgRecordingContext bundles a recording with a context and begins a frame; the test draws through
 * its arrow operator and then reads recording or LastDraw. Beginning or cancelling a frame clears
 * the draws but keeps the counters, while a flush leaves the draws in place to be examined.
 */
#pragma once
// A renderer for the vector library's tests: it keeps a copy of every call, with the geometry the
// context hands over (whose pointers are valid only during the call).

#include <array>
#include <memory>
#include <vector>

#include "vector/QxVgContext.h"

namespace qxtest {

// Owns its vertices. VgRasterize reads fill as a triangle fan around the first vertex and stroke
// as a triangle strip.
struct VgRecordedPath {
  std::vector<QxVgVertex> fill;
  std::vector<QxVgVertex> stroke;
  EQXVgWinding winding = EQXVgWinding::Solid;
  bool closed = false;
  bool convex = false;
};

// The meaningful fields depend on kind: bounds are set for Fill alone, strokeWidth for Stroke
// alone and triangles for Triangles alone. A Triangles draw has no paths and a fringe of 0.
struct VgRecordedDraw {
  enum class Kind { Fill, Stroke, Triangles } kind = Kind::Fill;
  QxVgPaint paint;
  QxVgBlend blend;
  float fringe = 0.0f;
  float strokeWidth = 0.0f;
  float bounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::vector<VgRecordedPath> paths;
  std::vector<QxVgVertex> triangles;
};

struct VgRecording {
  std::vector<VgRecordedDraw> draws;
  int viewports = 0;
  int flushes = 0;
  int cancels = 0;
  float devicePixelRatio = 0.0f;
  // Has to be set to false before the context is made, because the renderer's Create reads it at
  // that time.
  bool createResult = true;
};

// The context owns its renderer, so the test keeps the recording and the renderer points at it.
class VgRecordingRenderer final : public IQXVgRenderer {
 public:
  explicit VgRecordingRenderer(VgRecording* recording) : m_recording(recording) {}

  bool Create() override { return m_recording->createResult; }
  int32_t CreateTexture(EQXVgTextureType, int32_t width, int32_t height, int32_t, const uint8_t*) override {
    if (width <= 0 || height <= 0) {
      return 0;
    }
    // Ids are positions in m_sizes counted from 1, so the first texture gets id 1 and 0 stays free
    // to mean failure. The pixels are not kept.
    m_sizes.push_back({width, height});
    return static_cast<int32_t>(m_sizes.size());
  }
  // Nothing is removed: the answer only tells whether the id was ever handed out, so a deleted id
  // still counts as valid and no id is reused.
  bool DeleteTexture(int32_t image) override { return Valid(image); }
  bool UpdateTexture(int32_t image, int32_t, int32_t, int32_t, int32_t, const uint8_t*) override {
    return Valid(image);
  }
  bool GetTextureSize(int32_t image, int32_t* width, int32_t* height) override {
    if (!Valid(image)) {
      return false;
    }
    *width = m_sizes[image - 1][0];
    *height = m_sizes[image - 1][1];
    return true;
  }
  void Viewport(int32_t, int32_t, float devicePixelRatio) override {
    ++m_recording->viewports;
    m_recording->devicePixelRatio = devicePixelRatio;
    // Each frame starts with no draws, which also ends the life of references taken from LastDraw.
    m_recording->draws.clear();
  }
  void Cancel() override {
    ++m_recording->cancels;
    m_recording->draws.clear();
  }
  void Flush() override { ++m_recording->flushes; }
  void Fill(const QxVgPaint& paint, const QxVgBlend& blend, float fringe, const float bounds[4], const QxVgPath* paths,
            int32_t pathCount) override {
    VgRecordedDraw& draw = Record(VgRecordedDraw::Kind::Fill, paint, blend, fringe, paths, pathCount);
    for (int i = 0; i < 4; ++i) {
      draw.bounds[i] = bounds[i];
    }
  }
  void Stroke(const QxVgPaint& paint, const QxVgBlend& blend, float fringe, float strokeWidth, const QxVgPath* paths,
              int32_t pathCount) override {
    Record(VgRecordedDraw::Kind::Stroke, paint, blend, fringe, paths, pathCount).strokeWidth = strokeWidth;
  }
  void Triangles(const QxVgPaint& paint, const QxVgBlend& blend, const QxVgVertex* vertices,
                 int32_t vertexCount) override {
    // The null paths go with a count of 0, so Record never reads them.
    Record(VgRecordedDraw::Kind::Triangles, paint, blend, 0.0f, nullptr, 0)
        .triangles.assign(vertices, vertices + vertexCount);
  }

 private:
  bool Valid(int32_t image) const { return image > 0 && image <= static_cast<int32_t>(m_sizes.size()); }

  // Appends the draw and copies the fields shared by all kinds; the caller then fills in its own.
  // The returned reference points into a vector and holds only until the next draw is appended.
  VgRecordedDraw& Record(VgRecordedDraw::Kind kind, const QxVgPaint& paint, const QxVgBlend& blend, float fringe,
                         const QxVgPath* paths, int32_t pathCount) {
    VgRecordedDraw& draw = m_recording->draws.emplace_back();
    draw.kind = kind;
    draw.paint = paint;
    draw.blend = blend;
    draw.fringe = fringe;
    for (int32_t i = 0; i < pathCount; ++i) {
      const QxVgPath& in = paths[i];
      VgRecordedPath& out = draw.paths.emplace_back();
      out.fill.assign(in.fill, in.fill + in.fillCount);
      out.stroke.assign(in.stroke, in.stroke + in.strokeCount);
      out.winding = in.winding;
      out.closed = in.closed;
      out.convex = in.convex;
    }
    return draw;
  }

  // Not owned; it has to outlive the renderer, and so the context that owns the renderer.
  VgRecording* m_recording;
  std::vector<std::array<int32_t, 2>> m_sizes;
};

// A context drawing into a recording, with a frame begun.
struct VgRecordingContext {
  explicit VgRecordingContext(bool antiAlias = true, float devicePixelRatio = 1.0f, int width = 64, int height = 64)
      : context(CQXVgContext::Create(std::make_unique<VgRecordingRenderer>(&recording), antiAlias)) {
    // The fresh recording still has createResult true, so the renderer agrees to be created and
    // there is a context to begin a frame on.
    context->BeginFrame(width, height, devicePixelRatio);
  }
  CQXVgContext* operator->() const { return context.get(); }
  // Needs at least one draw in the current frame, as back() on an empty vector is undefined.
  const VgRecordedDraw& LastDraw() const { return recording.draws.back(); }

  // Declared before context, so it is built first and destroyed last. The renderer keeps its
  // address, so this object must not be moved.
  VgRecording recording;
  std::unique_ptr<CQXVgContext> context;
};

}  // namespace qxtest
