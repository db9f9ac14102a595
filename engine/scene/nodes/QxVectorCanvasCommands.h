#pragma once
// The shape commands a vector canvas plays (see CQXVectorCanvasNode). Fields are public: the
// canvas builds them and tests and diagnostics read them; the track types SetProperty takes are
// CQXTimelineTrack's shape types (13 ShapePosition … 32 ShapePath).

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/value/QxColor.h"
#include "scene/nodes/QxVectorCanvasNode.h"
#include "vector/QxVgContext.h"

namespace qorvex_private {

using ShapeCommand = CQXVectorCanvasNode::ShapeCommand;
using ShapeCursor = CQXVectorCanvasNode::Cursor;

// The transform a group applies once and a repeater per copy, and the properties that animate it.
class TransformPart {
 public:
  glm::vec2 anchor{0.0f};
  glm::vec2 position{0.0f};  // a repeater's per copy
  glm::vec2 scale{1.0f};     // a repeater's factor per copy
  float rotation = 0.0f;     // degrees (a repeater's per copy)

 protected:
  // Position, rotation, scale and anchor; false for any other type.
  bool SetTransformProperty(uint8_t trackType, const CQXVariant& value);
};

class PushGroup : public ShapeCommand, public TransformPart {
 public:
  using ShapeCommand::ShapeCommand;
  void Execute(CQXVgContext& ctx, std::vector<float>& opacities, ShapeCursor& cursor) override;
  CQXString GetDescription() const override;
  int32_t GetKind() const override { return 2; }
  bool SetProperty(uint8_t trackType, const CQXVariant& value) override;

  float skew = 0.0f;      // radians
  float skewAxis = 0.0f;  // radians
  float opacity = 1.0f;
  bool axisSkew = false;
};

class PopGroup : public ShapeCommand {
 public:
  using ShapeCommand::ShapeCommand;
  void Execute(CQXVgContext& ctx, std::vector<float>& opacities, ShapeCursor& cursor) override;
  CQXString GetDescription() const override;
};

class PushRepeater : public ShapeCommand, public TransformPart {
 public:
  using ShapeCommand::ShapeCommand;
  void Execute(CQXVgContext& ctx, std::vector<float>& opacities, ShapeCursor& cursor) override;
  CQXString GetDescription() const override;
  int32_t GetKind() const override { return 0; }
  bool SetProperty(uint8_t trackType, const CQXVariant& value) override;

  float copies = 0.0f;
  float offset = 0.0f;
  float startOpacity = 1.0f;
  float endOpacity = 1.0f;
  uint8_t below = 0;
  // Commands after this one up to and including its PopRepeater; 0 while it is open.
  int32_t blockLength = 0;
};

class PopRepeater : public ShapeCommand {
 public:
  using ShapeCommand::ShapeCommand;
  void Execute(CQXVgContext& ctx, std::vector<float>& opacities, ShapeCursor& cursor) override;
  CQXString GetDescription() const override;
  int32_t GetKind() const override { return 1; }
};

class PushBeginPath : public ShapeCommand {
 public:
  using ShapeCommand::ShapeCommand;
  void Execute(CQXVgContext& ctx, std::vector<float>& opacities, ShapeCursor& cursor) override;
  CQXString GetDescription() const override;
};

class SetWinding : public ShapeCommand {
 public:
  using ShapeCommand::ShapeCommand;
  void Execute(CQXVgContext& ctx, std::vector<float>& opacities, ShapeCursor& cursor) override;
  CQXString GetDescription() const override;

  bool reverse = false;
};

class Path : public ShapeCommand {
 public:
  using ShapeCommand::ShapeCommand;
  void Execute(CQXVgContext& ctx, std::vector<float>& opacities, ShapeCursor& cursor) override;
  CQXString GetDescription() const override;
  bool SetProperty(uint8_t trackType, const CQXVariant& value) override;

  std::vector<CQXVectorCanvasNode::PathVertex> vertices;
  bool closed = false;
};

class EllipsePath : public ShapeCommand {
 public:
  using ShapeCommand::ShapeCommand;
  void Execute(CQXVgContext& ctx, std::vector<float>& opacities, ShapeCursor& cursor) override;
  CQXString GetDescription() const override;
  bool SetProperty(uint8_t trackType, const CQXVariant& value) override;

  glm::vec2 centre{0.0f};
  glm::vec2 radii{0.0f};
};

class RectanglePath : public ShapeCommand {
 public:
  using ShapeCommand::ShapeCommand;
  void Execute(CQXVgContext& ctx, std::vector<float>& opacities, ShapeCursor& cursor) override;
  CQXString GetDescription() const override;
  bool SetProperty(uint8_t trackType, const CQXVariant& value) override;

  glm::vec2 position{0.0f};
  glm::vec2 size{0.0f};
  float roundness = 0.0f;
  bool centred = false;
};

class Stroke : public ShapeCommand {
 public:
  using ShapeCommand::ShapeCommand;
  void Execute(CQXVgContext& ctx, std::vector<float>& opacities, ShapeCursor& cursor) override;
  CQXString GetDescription() const override;
  bool SetProperty(uint8_t trackType, const CQXVariant& value) override;

  CQXColor color;
  float opacity = 1.0f;
  float width = 1.0f;
  uint8_t lineCap = 0;   // 0 butt, 1 round, 2 square
  uint8_t lineJoin = 0;  // 0 miter, 1 round, 2 bevel
  float miterLimit = 4.0f;

  void SetStyle(float strokeWidth, float limit, uint8_t cap, uint8_t join) {
    width = strokeWidth;
    miterLimit = limit;
    lineCap = cap;
    lineJoin = join;
  }

 protected:
  // Width, cap, join and miter limit, shared with the gradient stroke.
  void ApplyStyle(CQXVgContext& ctx) const;
};

// What a gradient fill and a gradient stroke add to their plain forms: the gradient's geometry, its
// end colour (the plain form's colour is the start colour) and the properties that animate them.
class GradientPart {
 public:
  CQXColor endColor;
  glm::vec2 startPoint{0.0f};
  // For a radial gradient with radiiGiven: (inner radius, outer radius).
  glm::vec2 endPoint{0.0f};
  uint8_t gradientType = 0;  // 0 linear, 1 radial
  bool radiiGiven = true;

  void SetGradient(uint8_t type, const CQXColor& end, const glm::vec2& start, const glm::vec2& endOrRadii) {
    gradientType = type;
    endColor = end;
    startPoint = start;
    endPoint = endOrRadii;
  }

 protected:
  // The paint from startColor to the end colour, both at opacity.
  QxVgPaint MakePaint(const CQXColor& startColor, float opacity) const;
  // The gradient's own shape properties (positions and colours); false for any other type.
  bool SetGradientProperty(uint8_t trackType, const CQXVariant& value, CQXColor& startColor);
};

class GradientStroke : public Stroke, public GradientPart {
 public:
  using Stroke::Stroke;
  void Execute(CQXVgContext& ctx, std::vector<float>& opacities, ShapeCursor& cursor) override;
  CQXString GetDescription() const override;
  bool SetProperty(uint8_t trackType, const CQXVariant& value) override;
};

class Fill : public ShapeCommand {
 public:
  using ShapeCommand::ShapeCommand;
  void Execute(CQXVgContext& ctx, std::vector<float>& opacities, ShapeCursor& cursor) override;
  CQXString GetDescription() const override;
  bool SetProperty(uint8_t trackType, const CQXVariant& value) override;

  CQXColor color;
  float opacity = 1.0f;
};

class GradientFill : public Fill, public GradientPart {
 public:
  using Fill::Fill;
  void Execute(CQXVgContext& ctx, std::vector<float>& opacities, ShapeCursor& cursor) override;
  CQXString GetDescription() const override;
  bool SetProperty(uint8_t trackType, const CQXVariant& value) override;
};

}  // namespace qorvex_private
