/*
 * Draws a view's background, border and child clip around the subtree that the base class puts
 * into the draw list. Setters store their value in Priv and drop both recordings; those that bear
 * on clipping also let UpdateDecorating choose between scissor box and stencil mask. BuildDrawList
 * brackets the children with two callbacks, PreDraw and PostDraw, which run later and read the
 * settings as they stand then. The two must agree about the mask: what PreDraw opens, PostDraw
 * closes. Recordings hold the world matrix and the opacity, so a change of either drops them too.
 */
#include "view/decorated/QxDecoratedView.h"

#include <cfloat>
#include <cmath>
#include <functional>

#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxRenderState.h"
#include "renderer/QxDrawList.h"
#include "renderer/QxNanoVG.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/utility/QxSceneNodeUtility.h"

QX_RTTI_REGISTER(CQXDecoratedView);

namespace {

constexpr const char* kDecoratedViewTag = "CQXDecoratedView";

// At or below this composite opacity a node is not drawn (as the scene node's own walk decides).
constexpr float kInvisibleOpacity = 0.03f;

// Indexes into Priv::radii, in the argument order of SetCornerRadii. The vector path wants the
// bottom pair the other way round, see BeginOutline.
enum Corner : size_t { kTopLeft = 0, kTopRight = 1, kBottomLeft = 2, kBottomRight = 3 };

// The alpha comes separately because the callers pass the colour's own alpha already multiplied by
// the composite opacity.
QxVgColor VgColor(const CQXColor& color, float alpha) {
  return {color.GetRed(), color.GetGreen(), color.GetBlue(), alpha};
}

}  // namespace

// State shared by the setters, the draw-list build and the two callbacks. The defaults fit
// together: overflow is visible, and for that UpdateDecorating also gives decorating 1.
struct CQXDecoratedView::Priv {
  CQXColor background{0.0f, 0.0f, 0.0f, 0.0f};
  float borderThickness = 0.0f;
  CQXColor borderColor{0.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 4> radii{0.0f, 0.0f, 0.0f, 0.0f};
  int32_t overflowVisible = 1;
  int32_t decorating = 1;
  std::function<void()> preDraw;
  std::function<void()> postDraw;
  // The scissor box no longer matches the size or the world matrix; BuildDrawList recomputes it
  // when it next needs it.
  bool clipBoxStale = false;
  // Set after EndFrame and cleared by whatever drops the recordings. While it is set, the callback
  // replays instead of drawing.
  bool preRecorded = false;
  bool postRecorded = false;
  // Counts the recordings dropped: what the callbacks draw changed.
  uint64_t recordingsDropped = 0;
  // The last draw list clips the children with the scissor box of the view.
  bool scissorClip = false;
  // Each context stays empty until its callback first has something to draw, so a plain view costs
  // none.
  QxNanoVGContext preContext;
  QxNanoVGContext postContext;

  ~Priv() {
    QxNanoVGDeleteContext(preContext);
    QxNanoVGDeleteContext(postContext);
  }
};

CQXDecoratedView::CQXDecoratedView() : m_priv(std::make_unique<Priv>()) {
  // The callbacks hold a bare pointer to the view, so a draw list that carries them must not run
  // after the view is gone.
  m_priv->preDraw = [this] { PreDraw(); };
  m_priv->postDraw = [this] { PostDraw(); };
}

// Defaulted here and not in the header because unique_ptr needs the complete Priv to destroy it.
CQXDecoratedView::~CQXDecoratedView() = default;

bool CQXDecoratedView::Init() {
  if (!CQXSceneView::Init()) return false;
  Priv& p = *m_priv;
  CQXString value;
  bool error = false;
  if (GetProperty(CQXString("background-color"), &value)) {
    const CQXColor color = CQXColor::FromString(value, &error);
    if (error) {
      QX_LOG(kDecoratedViewTag, CQXLogSeverity::Warning,
             "Failed to parse background color value (%s) - Defaulting to Transparent.", value.GetCString());
    } else {
      SetBackgroundColor(color);
    }
  }
  if (GetProperty(CQXString("border-thickness"), &value)) {
    // The flag is shared by all the parses, so it is cleared first: an earlier bad value must not
    // reject this one.
    error = false;
    const float thickness = value.ToFloat(&error);
    if (error) {
      QX_LOG(kDecoratedViewTag, CQXLogSeverity::Warning,
             "Non-numeric value for border thickness (%s) - Defaulting to 0.", value.GetCString());
    } else {
      SetBorderThickness(thickness);
    }
  }
  if (GetProperty(CQXString("border-color"), &value)) {
    error = false;
    const CQXColor color = CQXColor::FromString(value, &error);
    if (error) {
      QX_LOG(kDecoratedViewTag, CQXLogSeverity::Warning,
             "Failed to parse border color value (%s) - Defaulting to Black.", value.GetCString());
    } else {
      SetBorderColor(color);
    }
  }
  // The radii are gathered in a copy and set once at the end. The common value goes in first and
  // the single corners override it: corner-radius 8 with corner-radius-top-left 0 gives 0, 8, 8,
  // 8. A corner value that does not parse leaves the 8 in place.
  std::array<float, 4> radii = p.radii;
  if (GetProperty(CQXString("corner-radius"), &value)) {
    error = false;
    const float radius = value.ToFloat(&error);
    if (error) {
      QX_LOG(kDecoratedViewTag, CQXLogSeverity::Warning, "Non-numeric value for corner radius (%s) - Defaulting to 0.",
             value.GetCString());
    } else {
      radii.fill(radius);
    }
  }
  struct CornerProperty {
    const char* name;
    const char* label;
    Corner corner;
  };
  for (const CornerProperty& property : {CornerProperty{"corner-radius-top-left", "top left", kTopLeft},
                                         CornerProperty{"corner-radius-top-right", "top right", kTopRight},
                                         CornerProperty{"corner-radius-bottom-left", "bottom left", kBottomLeft},
                                         CornerProperty{"corner-radius-bottom-right", "bottom right", kBottomRight}}) {
    if (!GetProperty(CQXString(property.name), &value)) continue;
    error = false;
    const float radius = value.ToFloat(&error);
    if (error) {
      QX_LOG(kDecoratedViewTag, CQXLogSeverity::Warning,
             "Non-numeric value for %s corner radius (%s) - Keeping existing value of %f.", property.label,
             value.GetCString(), static_cast<double>(radii[property.corner]));
    } else {
      radii[property.corner] = radius;
    }
  }
  SetCornerRadii(radii[kTopLeft], radii[kTopRight], radii[kBottomLeft], radii[kBottomRight]);
  if (GetProperty(CQXString("overflow"), &value)) {
    if (value == "visible") {
      SetOverflowVisible(1);
    } else if (value == "hidden") {
      SetOverflowVisible(0);
    } else {
      QX_LOG(kDecoratedViewTag, CQXLogSeverity::Warning,
             "Unrecognized setting for overflow rule (%s) - Defaulting to 'visible'.", value.GetCString());
    }
  }
  return true;
}

// ---- Settings ----

void CQXDecoratedView::SetBackgroundColor(const CQXColor& color) {
  // No UpdateDecorating here: the background has no say in how the children are clipped. The
  // observer is told on each call, also when the colour is the same.
  m_priv->background = color;
  NotifyNodeObserver(QxNodeBackgroundColorChanged);
  Invalidate();
}

const CQXColor& CQXDecoratedView::GetBackgroundColor() const { return m_priv->background; }

// The border and the radii decide whether a clipping view needs the vector clip, so each of their
// setters decides it again.
void CQXDecoratedView::SetBorderThickness(float thickness) {
  m_priv->borderThickness = thickness;
  UpdateDecorating();
  Invalidate();
}

float CQXDecoratedView::GetBorderThickness() const { return m_priv->borderThickness; }

void CQXDecoratedView::SetBorderColor(const CQXColor& color) {
  m_priv->borderColor = color;
  // A border colour with alpha 0 counts as no border, so the colour can change the way of
  // clipping.
  UpdateDecorating();
  Invalidate();
}

const CQXColor& CQXDecoratedView::GetBorderColor() const { return m_priv->borderColor; }

void CQXDecoratedView::SetCornerRadii(float topLeft, float topRight, float bottomLeft, float bottomRight) {
  m_priv->radii = {topLeft, topRight, bottomLeft, bottomRight};
  UpdateDecorating();
  Invalidate();
}

void CQXDecoratedView::SetCornerRadii(const std::array<float, 2>& top, const std::array<float, 2>& bottom) {
  SetCornerRadii(top[0], top[1], bottom[0], bottom[1]);
}

void CQXDecoratedView::SetCornerRadius(float radius) { SetCornerRadii(radius, radius, radius, radius); }

float CQXDecoratedView::GetCornerRadius() const { return m_priv->radii[kTopLeft]; }
float CQXDecoratedView::GetTopRightCornerRadius() const { return m_priv->radii[kTopRight]; }
float CQXDecoratedView::GetBottomLeftCornerRadius() const { return m_priv->radii[kBottomLeft]; }
float CQXDecoratedView::GetBottomRightCornerRadius() const { return m_priv->radii[kBottomRight]; }

void CQXDecoratedView::SetOverflowVisible(int32_t visible) {
  // Only a changed value is reported, so Init with "visible" stays silent, 1 being the default.
  // The numbers are compared: going from 1 to 2 is reported although both mean visible.
  if (visible != m_priv->overflowVisible) {
    m_priv->overflowVisible = visible;
    NotifyNodeObserver(QxNodeOverflowChanged);
  }
  UpdateDecorating();
  Invalidate();
}

int32_t CQXDecoratedView::IsOverflowVisible() const { return m_priv->overflowVisible; }

int32_t CQXDecoratedView::IsDecorating() const { return m_priv->decorating; }

// Decorating alone does not tell, since it is also 1 for a view with visible overflow.
bool CQXDecoratedView::ClipsWithMask() const { return m_priv->overflowVisible == 0 && m_priv->decorating != 0; }

void CQXDecoratedView::Invalidate() {
  // The dirty flag gets the node drawn again, the cleared flags make the callbacks record with the
  // new values, and the counter raises the draw revision.
  SetDirtyFlag(DirtySubtree);
  m_priv->preRecorded = false;
  m_priv->postRecorded = false;
  ++m_priv->recordingsDropped;
}

void CQXDecoratedView::UpdateDecorating() {
  Priv& p = *m_priv;
  if (p.overflowVisible != 0) {
    p.decorating = 1;
    return;
  }
  const bool border = p.borderThickness > 0.0f && p.borderColor.GetAlpha() > 0.0f;
  bool rounded = false;
  // The absolute value makes a negative radius count as rounded too.
  for (const float radius : p.radii) rounded = rounded || std::fabs(radius) >= FLT_EPSILON;
  // A world matrix that mixes axes turns the box: the scissor rectangle could not follow it.
  const glm::mat4& world = GetWorldMatrix();
  // glm indexes the column first, so world[0][1] is the share of local x that ends up in world y.
  // A turn of 30 degrees about z makes it 0.5; moves and plain scaling leave all six terms at 0.
  const bool rotated = std::fabs(world[1][0]) >= FLT_EPSILON || std::fabs(world[2][0]) >= FLT_EPSILON ||
                       std::fabs(world[0][1]) >= FLT_EPSILON || std::fabs(world[2][1]) >= FLT_EPSILON ||
                       std::fabs(world[0][2]) >= FLT_EPSILON || std::fabs(world[1][2]) >= FLT_EPSILON;
  if (rotated) {
    p.decorating = 1;
    return;
  }
  p.decorating = border || rounded ? 1 : 0;
  // Also marked when the choice itself stays the same, because a new world matrix moves the box
  // without changing the way of clipping.
  if (p.decorating == 0) p.clipBoxStale = true;
}

// ---- Hooks ----

void CQXDecoratedView::OnPreUpdateInternal() {
  CQXSceneView::OnPreUpdateInternal();
  // The recordings carry the composite opacity in their colours and the world matrix in their
  // placement, so a change of either makes both out of date.
  if ((GetUpdateFlags() & (DirtyOpacity | DirtyWorldTransform)) != 0) {
    m_priv->preRecorded = false;
    m_priv->postRecorded = false;
    ++m_priv->recordingsDropped;
  }
}

void CQXDecoratedView::OnWorldTransformChangedInternal() {
  CQXSceneView::OnWorldTransformChangedInternal();
  // A turn may switch a clipping view from scissor to mask; a plain move keeps the scissor but
  // marks its box stale.
  UpdateDecorating();
}

void CQXDecoratedView::OnSizeChangedInternal() {
  CQXSceneView::OnSizeChangedInternal();
  if (m_priv->decorating != 0) {
    Invalidate();
  } else {
    m_priv->clipBoxStale = true;
  }
}

// ---- Drawing ----

void CQXDecoratedView::BuildDrawList(CQXDrawList& drawList, const CQXSceneNode* cameraFilter) {
  Priv& p = *m_priv;
  // Cleared first so that GetDrawWorldBoundingBox does not go on returning a clip box that this
  // list does not push.
  p.scissorClip = false;
  // An invisible view adds neither callback, so no mask is opened or closed for it.
  if (!IsCompositeVisible() || GetCompositeOpacity() <= kInvisibleOpacity) {
    CQXSceneView::BuildDrawList(drawList, cameraFilter);
    return;
  }
  drawList.AddCallback(p.preDraw, this);
  // Decorating is 0 only while overflow is hidden, so this is the scissor case.
  if (!IsClippingEnabled() && p.decorating == 0) {
    if (p.clipBoxStale) {
      // The local box from zero to the size, taken into the world. A size of 100 by 40 moved by
      // (20, 10) spans 20 to 120 and 10 to 50.
      CQXAABB box(glm::vec3(0.0f), GetSize());
      box.Transform(GetWorldMatrix());
      SetClipBox(box);
      p.clipBoxStale = false;
    }
    p.scissorClip = true;
    drawList.Add(CQXDrawList::PushClipBox, this);
    CQXSceneView::BuildDrawList(drawList, cameraFilter);
    // The pop has to follow the children directly, or the box would go on clipping what is drawn
    // after them.
    drawList.Add(CQXDrawList::PopClip, this);
  } else {
    CQXSceneView::BuildDrawList(drawList, cameraFilter);
  }
  // Added in both cases; in the scissor case PostDraw finds neither a border nor a mask and
  // returns at once.
  drawList.AddCallback(p.postDraw, this);
}

CQXAABB CQXDecoratedView::GetDrawWorldBoundingBox() const {
  // Answers for the last list built, not for the current settings: scissorClip changes in
  // BuildDrawList alone.
  return m_priv->scissorClip ? GetClipBox() : CQXSceneView::GetDrawWorldBoundingBox();
}

// The drops are counted above the low 32 bits, so they do not mix with a base revision below 2^32.
// Three drops add 3 * 2^32.
uint64_t CQXDecoratedView::GetDrawRevision() const {
  // A parent's opacity reaches the callbacks only through the recordings they drop.
  return CQXSceneView::GetDrawRevision() + (m_priv->recordingsDropped << 32);
}

CQXAABB CQXDecoratedView::GetDrawDamageBox() const {
  // The border's stroke is centred on the box's edge: half of it, and its anti-aliased rim of a
  // unit, lies outside.
  const float outset = m_priv->borderThickness > 0.0f ? m_priv->borderThickness * 0.5f + 1.0f : 0.0f;
  // A thickness of 4 gives an outset of 4 * 0.5 + 1 = 3, so a view of 100 by 50 yields -3 to 103
  // and -3 to 53 before the transform.
  CQXAABB box(glm::vec3(-outset, -outset, 0.0f), glm::vec3(GetSize().x + outset, GetSize().y + outset, GetSize().z));
  box.Transform(GetDrawWorldMatrix());
  return box;
}

namespace {

// The context, made on first use; null when it cannot be made.
CQXVgContext* ContextOf(QxNanoVGContext& context, const char* prefix, const CQXSceneNode& node) {
  // The node's name and sequence number go into the context's name, as in PreDraw-panel-17. When
  // creation fails the handle stays empty, and the next draw tries again.
  if (context == nullptr) {
    CQXString name(prefix);
    name.Append(node.GetName());
    name.Append("-");
    name.Append(CQXString::FromValue(static_cast<unsigned long long>(node.GetSequenceNumber())));
    context = QxNanoVGCreateContext(name);
  }
  return context.get();
}

// Starts a recording on the surface in the node's world space with the view's rounded outline as
// its path.
void BeginOutline(CQXVgContext* context, CQXSceneNode& node, const std::array<float, 4>& radii) {
  // The frame is left open: the caller fills or strokes the path and must then call EndFrame.
  const CQXViewport surface = CQXSceneNodeUtility::GetSurfaceViewport();
  context->BeginFrame(surface.width, surface.height, 1.0f);
  QxNanoVGSetModelMatrix(context, node.GetWorldMatrix());
  const glm::vec3& size = node.GetSize();
  context->BeginPath();
  // The path goes round the box from the top left, so the bottom right radius comes before the
  // bottom left: stored radii 1, 2, 3, 4 are passed as 1, 2, 4, 3.
  context->RoundedRectVarying(0.0f, 0.0f, size.x, size.y, radii[kTopLeft], radii[kTopRight], radii[kBottomRight],
                              radii[kBottomLeft]);
}

}  // namespace

void CQXDecoratedView::PreDraw() {
  Priv& p = *m_priv;
  const float alpha = p.background.GetAlpha() * GetCompositeOpacity();
  const bool clipping = p.overflowVisible == 0 && p.decorating != 0;
  // A clipping view goes on even with nothing to fill, because PostDraw will close a mask that has
  // to be open by then.
  if (alpha <= 0.0f && !clipping) return;
  CQXVgContext* context = ContextOf(p.preContext, "PreDraw-", *this);
  if (context == nullptr) return;
  if (p.preRecorded) {
    QxNanoVGRedraw(context);
    return;
  }
  BeginOutline(context, *this, p.radii);
  if (alpha > 0.0f) {
    // A clipping view's background fill also opens the clip of its children.
    if (clipping) {
      QxNanoVGFillColorImage(context, QxNanoVGMaskBeginDraw, VgColor(p.background, alpha));
    } else {
      context->SetFillColor(VgColor(p.background, alpha));
    }
  } else {
    // With a transparent background the outline is still filled, to open the clip alone.
    QxNanoVGFillColorImage(context, QxNanoVGMaskBegin, {0.0f, 0.0f, 0.0f, 1.0f});
  }
  context->Fill();
  context->EndFrame();
  p.preRecorded = true;
}

void CQXDecoratedView::PostDraw() {
  Priv& p = *m_priv;
  const float alpha = p.borderColor.GetAlpha() * GetCompositeOpacity();
  const bool border = p.borderThickness > 0.0f && alpha > 0.0f;
  const bool hidden = p.overflowVisible == 0;
  const bool decorating = p.decorating != 0;
  // Visible overflow needs a border to get past this line. Hidden overflow needs decorating, with
  // or without a border, since the mask must be closed either way.
  if (!(border && (!hidden || decorating)) && !(!border && hidden && decorating)) return;
  CQXVgContext* context = ContextOf(p.postContext, "PostDraw-", *this);
  if (context == nullptr) return;
  if (p.postRecorded) {
    QxNanoVGRedraw(context);
    return;
  }
  BeginOutline(context, *this, p.radii);
  // The children are drawn: the clip their view opened closes.
  if (hidden) {
    // Closing comes before the stroke: the border is centred on the edge, and a mask still open
    // would cut off its outer half. Fill and Stroke use the same outline path.
    QxNanoVGFillColorImage(context, QxNanoVGMaskEnd, {0.0f, 0.0f, 0.0f, 1.0f});
    context->Fill();
  }
  if (border) {
    context->SetStrokeColor(VgColor(p.borderColor, alpha));
    context->SetStrokeWidth(p.borderThickness);
    context->Stroke();
  }
  context->EndFrame();
  p.postRecorded = true;
}
