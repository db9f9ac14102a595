#pragma once
// Draws paths into a 32-bit CPU bitmap: fills them with the non-zero rule, strokes them, or both,
// through a 3 x 3 transform. The canvas draws only after SetBitmap; drawing changes the target's
// pixels and nothing else.
//
// The transform maps x' = m[0][0]·x + m[1][0]·y + m[2][0] and y' = m[0][1]·x + m[1][1]·y + m[2][1]
// (columns first, the third column the translation). Translate and Scale apply after the current
// transform, Rotate before it.
//
// Threads: no locking; a canvas and its bitmap are used on one thread at a time.

#include <memory>

#include <glm/fwd.hpp>

class CQXBitmap;
class CQXColor;
class CQXPaint;
class CQXPath;

class CQXCanvas {
 public:
  CQXCanvas();
  virtual ~CQXCanvas();
  CQXCanvas(const CQXCanvas&) = delete;
  CQXCanvas& operator=(const CQXCanvas&) = delete;

  // The target, not owned; the canvas sizes its fill for it. Null detaches the canvas. False
  // (logged) when the fill cannot be made for the bitmap's size: the canvas then draws nothing.
  bool SetBitmap(CQXBitmap* bitmap);
  // Draws the path's flattened points as they are (a path not yet flattened draws nothing). False
  // without a path or a target to draw into.
  bool DrawPath(const CQXPath* path, const CQXPaint& paint);
  // Fills the target's clip rectangle with the colour, replacing what was there.
  void Clear(const CQXColor& color);

  void SetTransform(const glm::mat3& transform);
  const glm::mat3& GetTransform() const;
  void Translate(float tx, float ty);
  void Scale(float sx, float sy);
  // Degrees; positive turns x toward -y.
  void Rotate(float degrees);

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
