#pragma once
// The vector library's private tessellator: it keeps the current path as commands in frame
// coordinates, flattens it into sub-paths of points, and expands those into the fill fans, fringe
// strips and stroke strips that a renderer receives. Used by CQXVgContext only.

#include <cstdint>
#include <vector>

#include "vector/QxVgContext.h"

struct QxVgFillOutput {
  const QxVgPath* paths = nullptr;
  int32_t pathCount = 0;
  float bounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

struct QxVgStrokeOutput {
  const QxVgPath* paths = nullptr;
  int32_t pathCount = 0;
};

struct QxVgStrokeStyle {
  float width = 1.0f;  // already in frame pixels and at least one fringe
  float miterLimit = 10.0f;
  EQXVgLineCap cap = EQXVgLineCap::Butt;
  EQXVgLineJoin join = EQXVgLineJoin::Miter;
};

class CQXVgTessellator {
 public:
  // Tolerances follow the device pixel ratio: 0.25 / ratio for curves, 0.01 / ratio for merging
  // points; the fringe is 1 / ratio.
  void SetDevicePixelRatio(float ratio);
  float GetFringe() const { return m_fringe; }

  void Clear();
  void MoveTo(float x, float y);
  void LineTo(float x, float y);
  void BezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void Close();
  void SetWinding(EQXVgWinding winding);

  // The output stays valid until the next call that changes or expands the path.
  QxVgFillOutput ExpandFill(bool antiAlias);
  QxVgStrokeOutput ExpandStroke(const QxVgStrokeStyle& style, bool antiAlias);

 private:
  enum class Op : uint8_t { Move, Line, Bezier, Close, Winding };
  struct Command {
    Op op = Op::Move;
    EQXVgWinding winding = EQXVgWinding::Solid;
    float p[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  };
  // A flattened point with the segment that leaves it and the corner that it makes.
  struct Point {
    float x = 0.0f;
    float y = 0.0f;
    float dx = 0.0f;  // unit direction of the segment to the next point
    float dy = 0.0f;
    float length = 0.0f;  // of that segment
    float dmx = 0.0f;     // miter direction at this point: its projection on either edge normal is 1
    float dmy = 0.0f;
    float cross = 0.0f;  // turn of the corner: negative where a solid sub-path turns around its inside
    float dot = 1.0f;
  };
  struct SubPath {
    int32_t first = 0;
    int32_t count = 0;
    bool closed = false;
    bool convex = false;
    // Encloses no area (its points lie on one line): nothing to fill, though it still strokes.
    bool flat = false;
    EQXVgWinding winding = EQXVgWinding::Solid;
  };
  struct Side {
    float offset;
    float u;
  };
  // How a corner turns. A stroke's sides lie halfFringe outside its outline (none without
  // anti-aliasing), and its bevels are cut on that outline; a fill's fringe cuts the corners it
  // does not miter flat across its outer vertices.
  struct Corner {
    EQXVgLineJoin join = EQXVgLineJoin::Miter;
    float miterLimit = 10.0f;
    bool stroke = false;
    float halfFringe = 0.0f;
  };

  void Flatten();
  void AddPoint(float x, float y);
  void FlattenCubic(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int depth);
  void FinishSubPath(SubPath& path, bool alone);
  void EmitJoin(int32_t pathIndex, int32_t pointIndex, Side a, Side b, const Corner& corner);
  void EmitStartCap(const Point& p, float halfWidth, float width, EQXVgLineCap cap, bool antiAlias);
  void EmitEndCap(const Point& p, const Point& prev, float halfWidth, float width, EQXVgLineCap cap, bool antiAlias);
  void EmitPair(float ax, float ay, float au, float bx, float by, float bu, float v);
  int32_t ArcSegments(float radius, float angle) const;
  void FinishOutput();

  std::vector<Command> m_commands;
  bool m_flattened = false;
  std::vector<Point> m_points;
  std::vector<SubPath> m_subPaths;

  std::vector<QxVgVertex> m_vertices;
  std::vector<QxVgPath> m_paths;
  // Vertex ranges of m_paths, turned into pointers once every vertex is written.
  std::vector<int32_t> m_ranges;

  float m_tessTolerance = 0.25f;
  float m_distTolerance = 0.01f;
  float m_fringe = 1.0f;
};
