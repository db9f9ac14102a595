#pragma once
// A small vector-graphics library: paths, non-zero fills, strokes with caps and joins, plain and
// gradient paints, affine transforms and a state stack. It tessellates; drawing is left to a
// renderer that the user supplies (IQXVgRenderer), which receives anti-aliased geometry ready for
// the GPU and keeps it for as long as it wants: the engine's renderer records one frame and can
// draw it again without any tessellation.
//
// Conventions
// - Coordinates are in units of the frame (BeginFrame's width and height), y down; a device pixel
//   is 1 / devicePixelRatio of a unit. Path points are transformed by the transform in force when
//   they are added; later transform changes do not move them.
// - Every sub-path has a winding. Solid sub-paths and holes are oriented oppositely before they
//   are handed over, so a renderer filling by the non-zero rule cuts holes where a hole lies inside
//   a solid. A new sub-path is solid; PathWinding changes the sub-path last added. Orientation is
//   by twice the signed area Σ (x[i]·y[i+1] − x[i+1]·y[i]): with y down it is negative for a solid
//   (counter-clockwise on screen) and positive for a hole. A path of one sub-path is always
//   oriented as a solid: non-zero fills its inside whatever its winding.
// - The outward normal of a segment of direction d is (−d.y, d.x): outside a solid, inside a hole.
// - Curves are flattened within 0.25 / devicePixelRatio of the true curve; points closer than
//   0.01 / devicePixelRatio are merged, and a last point equal to the first closes the sub-path.
// - With anti-aliasing the fringe is 1 / devicePixelRatio wide and centred on the outline: a fill's
//   fan stops half a fringe inside the outline and its fringe strip runs from there (u 0.5, full
//   coverage) to half a fringe outside (u 0, none), for convex and stencilled fills alike. A stroke
//   reaches width / 2 + fringe / 2 to either side, with u 0 on the outward-normal side and 1 on the
//   other. Without anti-aliasing fills have no fringe, strokes reach width / 2 and every vertex
//   carries u 0.5 (full coverage).
// - Bad input draws nothing: a coordinate that is not finite (given, or once transformed) spoils
//   the path until the next BeginPath; a rectangle or ellipse of negative size adds nothing; a
//   fill skips sub-paths of fewer than three points or no area, a stroke those of fewer than two
//   points, and a stroke of no width draws nothing.
// - Colours are straight (not premultiplied) RGBA in 0..1.
//
// Not thread-safe: one context is used on one thread.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct QxVgColor {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;
};

// An affine transform (a, b, c, d, e, f): x' = a·x + c·y + e, y' = b·x + d·y + f.
using QxVgTransform = std::array<float, 6>;

inline constexpr QxVgTransform QxVgIdentity{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

// How a shape is coloured. The transform maps paint space into frame space; a renderer inverts it
// to find the paint-space position of a pixel.
// - Plain colour: inner == outer.
// - Linear gradient: paint x runs along the gradient axis from 0 at the start point to extent[0]
//   at the end point; inner at 0, outer at extent[0]; radius 0, feather 0.
// - Radial gradient: centred at the paint origin, inner colour up to radius − feather/2, outer
//   from radius + feather/2 on (a rounded box of extent (radius, radius) and that radius).
// image: 0 for none; any other value is passed through to the renderer unchanged (the engine uses
// negative values as clip-mask codes).
struct QxVgPaint {
  QxVgTransform transform = QxVgIdentity;
  float extent[2] = {0.0f, 0.0f};
  float radius = 0.0f;
  float feather = 1.0f;
  QxVgColor innerColor;
  QxVgColor outerColor;
  int32_t image = 0;
};

enum class EQXVgWinding : uint8_t {
  Solid = 1,  // counter-clockwise on screen
  Hole = 2,   // clockwise on screen
};

enum class EQXVgLineCap : uint8_t { Butt = 0, Round = 1, Square = 2 };
enum class EQXVgLineJoin : uint8_t { Miter = 0, Round = 1, Bevel = 2 };

// Blend factors as bits, so that a renderer can test sets of them.
enum EQXVgBlendFactor : int32_t {
  QxVgZero = 1 << 0,
  QxVgOne = 1 << 1,
  QxVgSrcColor = 1 << 2,
  QxVgOneMinusSrcColor = 1 << 3,
  QxVgDstColor = 1 << 4,
  QxVgOneMinusDstColor = 1 << 5,
  QxVgSrcAlpha = 1 << 6,
  QxVgOneMinusSrcAlpha = 1 << 7,
  QxVgDstAlpha = 1 << 8,
  QxVgOneMinusDstAlpha = 1 << 9,
  QxVgSrcAlphaSaturate = 1 << 10,
};

// The blend of a draw. The default is source-over of premultiplied colour.
struct QxVgBlend {
  int32_t srcRGB = QxVgOne;
  int32_t dstRGB = QxVgOneMinusSrcAlpha;
  int32_t srcAlpha = QxVgOne;
  int32_t dstAlpha = QxVgOneMinusSrcAlpha;
};

// One vertex of tessellated output. (u, v) carry the anti-aliasing: a renderer computes coverage
// = min(1, (1 − |2u − 1|) × strokeMultiplier) × min(1, v), where strokeMultiplier =
// (strokeWidth / 2 + fringe / 2) / fringe for strokes and 1 for fills (strokeWidth = fringe).
// Interior fill vertices carry (0.5, 1); fringe and stroke edges carry u 0 or 1 on their outer
// side; v falls to 0 only at the outer end of butt and square caps (over one fringe, centred on
// the cap's end). A round cap is a fan in strip form: rim vertices (u 0) alternate with its centre
// (u 0.5), so coverage fades along each radius.
struct QxVgVertex {
  float x = 0.0f;
  float y = 0.0f;
  float u = 0.0f;
  float v = 0.0f;
};

// One tessellated sub-path. fill: the outline as a triangle fan around fill[0] (empty for
// strokes). stroke: a triangle strip, the anti-aliasing fringe of a fill or the body of a stroke
// (empty for fills without anti-aliasing). The pointers stay valid only during the renderer call.
struct QxVgPath {
  const QxVgVertex* fill = nullptr;
  int32_t fillCount = 0;
  const QxVgVertex* stroke = nullptr;
  int32_t strokeCount = 0;
  EQXVgWinding winding = EQXVgWinding::Solid;
  bool closed = false;
  // A convex fill can be drawn without a stencil: its fan covers each pixel at most once and the
  // fringe only grows outwards from the fan.
  bool convex = false;
};

enum class EQXVgTextureType : int32_t { Alpha = 1, RGBA = 2 };

enum EQXVgImageFlags : int32_t {
  QxVgImageGenerateMipmaps = 1 << 0,
  QxVgImageRepeatX = 1 << 1,
  QxVgImageRepeatY = 1 << 2,
  QxVgImageFlipY = 1 << 3,
  QxVgImagePremultiplied = 1 << 4,
  QxVgImageNearest = 1 << 5,
  QxVgImageNoDelete = 1 << 16,
};

// What the context draws with. The context owns its renderer and destroys it with itself.
class IQXVgRenderer {
 public:
  virtual ~IQXVgRenderer() = default;
  // Called once by CQXVgContext::Create; false makes creation fail.
  virtual bool Create() = 0;
  // Returns the new image id (> 0), or 0 on failure. data may be null (contents undefined).
  virtual int32_t CreateTexture(EQXVgTextureType type, int32_t width, int32_t height, int32_t imageFlags,
                                const uint8_t* data) = 0;
  virtual bool DeleteTexture(int32_t image) = 0;
  // data holds the whole image; the rectangle (x, y, width, height) of it is taken over.
  virtual bool UpdateTexture(int32_t image, int32_t x, int32_t y, int32_t width, int32_t height,
                             const uint8_t* data) = 0;
  virtual bool GetTextureSize(int32_t image, int32_t* width, int32_t* height) = 0;
  // A frame begins: what was recorded for the previous frame is discarded.
  virtual void Viewport(int32_t width, int32_t height, float devicePixelRatio) = 0;
  // The frame is abandoned: what was recorded is discarded.
  virtual void Cancel() = 0;
  // Draw what was recorded since the last Viewport.
  virtual void Flush() = 0;
  // bounds: (minX, minY, maxX, maxY) of every fill vertex of the paths.
  virtual void Fill(const QxVgPaint& paint, const QxVgBlend& blend, float fringe, const float bounds[4],
                    const QxVgPath* paths, int32_t pathCount) = 0;
  // strokeWidth: in frame pixels, at least one fringe (thinner lines come faded, see Stroke()).
  virtual void Stroke(const QxVgPaint& paint, const QxVgBlend& blend, float fringe, float strokeWidth,
                      const QxVgPath* paths, int32_t pathCount) = 0;
  // Plain triangles (three vertices each), used for nothing but passed-through geometry.
  virtual void Triangles(const QxVgPaint& paint, const QxVgBlend& blend, const QxVgVertex* vertices,
                         int32_t vertexCount) = 0;
};

class CQXVgContext {
 public:
  // The state stack holds this many states, the frame's base state included; Save beyond it is
  // ignored (and reported by Save's result).
  static constexpr int32_t kMaxStates = 32;

  // Null when renderer is null or its Create() fails. edgeAntiAlias adds one-pixel fringes to fills
  // and strokes (the fringe width is 1 / devicePixelRatio).
  static std::unique_ptr<CQXVgContext> Create(std::unique_ptr<IQXVgRenderer> renderer, bool edgeAntiAlias);
  ~CQXVgContext();
  CQXVgContext(const CQXVgContext&) = delete;
  CQXVgContext& operator=(const CQXVgContext&) = delete;

  IQXVgRenderer* GetRenderer() const;

  // --- Frames -----------------------------------------------------------------------------------
  // Resets the state stack to one default state and tells the renderer (Viewport).
  void BeginFrame(int32_t width, int32_t height, float devicePixelRatio);
  // Tells the renderer to discard the frame.
  void CancelFrame();
  // Tells the renderer to draw the frame (Flush).
  void EndFrame();
  // Draws the last frame's recorded calls again, with no tessellation (Flush once more).
  void Replay();

  // --- State ------------------------------------------------------------------------------------
  // Save returns false, and changes nothing, when the stack is full.
  bool Save();
  // Does nothing on the base state.
  void Restore();
  // Resets the current state to the defaults: white fill, black stroke, width 1, miter limit 10,
  // butt caps, miter joins, alpha 1, identity transform, source-over blend.
  void Reset();
  int32_t GetStateDepth() const;

  void SetGlobalAlpha(float alpha);
  void SetBlend(const QxVgBlend& blend);
  void SetStrokeColor(const QxVgColor& color);
  void SetStrokePaint(const QxVgPaint& paint);
  void SetFillColor(const QxVgColor& color);
  void SetFillPaint(const QxVgPaint& paint);
  void SetStrokeWidth(float width);
  void SetMiterLimit(float limit);
  void SetLineCap(EQXVgLineCap cap);
  void SetLineJoin(EQXVgLineJoin join);

  // --- Transforms (each multiplies the current transform on the right: it applies first) --------
  void ResetTransform();
  void Transform(float a, float b, float c, float d, float e, float f);
  void Translate(float x, float y);
  void Rotate(float radians);
  void SkewX(float radians);
  void SkewY(float radians);
  void Scale(float x, float y);
  QxVgTransform GetTransform() const;

  // --- Paints (in the current transform's space at the time of the fill or stroke) ---------------
  // Paint x runs along the axis from (sx, sy) to (ex, ey); see QxVgPaint.
  static QxVgPaint LinearGradient(float sx, float sy, float ex, float ey, const QxVgColor& inner,
                                  const QxVgColor& outer);
  static QxVgPaint RadialGradient(float cx, float cy, float innerRadius, float outerRadius, const QxVgColor& inner,
                                  const QxVgColor& outer);
  static QxVgPaint ColorPaint(const QxVgColor& color);

  // --- Paths ------------------------------------------------------------------------------------
  void BeginPath();
  void MoveTo(float x, float y);
  void LineTo(float x, float y);
  void BezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void ClosePath();
  void PathWinding(EQXVgWinding winding);
  // A radius below 0.1 gives a plain rectangle.
  void RoundedRect(float x, float y, float width, float height, float radius);
  // Radii of the top-left, top-right, bottom-right and bottom-left corners.
  void RoundedRectVarying(float x, float y, float width, float height, float topLeft, float topRight, float bottomRight,
                          float bottomLeft);
  void Ellipse(float cx, float cy, float rx, float ry);

  // Tessellate the current path and hand it to the renderer, with the current paint, the global
  // alpha applied to its colours.
  void Fill();
  void Stroke();

  // --- Images (forwarded to the renderer) ---------------------------------------------------------
  int32_t CreateImage(EQXVgTextureType type, int32_t width, int32_t height, int32_t imageFlags, const uint8_t* data);
  bool UpdateImage(int32_t image, const uint8_t* data);
  bool GetImageSize(int32_t image, int32_t* width, int32_t* height);
  void DeleteImage(int32_t image);

 private:
  struct Impl;
  explicit CQXVgContext(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};
