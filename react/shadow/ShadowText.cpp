/*
 * Measures, boxes and places the text of an owning node, and ties a reference node to a text node
 * found by name. In the owning node the flexbox engine calls MeasureText with an offered width;
 * OnLayoutApplied then turns the resulting layout into a text box and gives the base class an
 * offset for the placement. Both steps apply the height limit held in the TextController's props,
 * so the room taken and the text drawn agree. A new surface scale marks the flexbox node dirty,
 * which asks for that path again. The reference node derives line props from the text box its node
 * already has.
 */
#include "shadow/ShadowText.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "appcontext/QxDeviceBridges.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "foundation/diagnostics/QxLog.h"

namespace qx::react {

QX_RTTI_REGISTER(qx::react::ShadowText);
QX_RTTI_REGISTER(qx::react::ShadowTextRef);

namespace {

// The height text is measured in: room for any number of lines.
constexpr int32_t kTextMeasureHeight = 0x3FFFFFFF;
// Roku's fonts draw wider than they measure.
constexpr float kRokuTextWidthFactor = 1.15f;

bool IsRokuTextDevice() {
  // Without a device bridge the answer is no, and the measured width stays as it is.
  CQXDeviceInformationBridge* device = CQXPlatformBridgeLocator::GetDeviceInformationBridge();
  return device != nullptr && device->GetOSName() == CQXString("RokuOS");
}

// The box width an offered width gives; undefined (NaN, the flexbox engine's 1e21, or any width
// past the unbounded side) measures unbounded.
int32_t TextMeasureWidth(float width, EQXFlexMeasureMode mode) {
  // These tests must come before the cast below: converting NaN, infinity or a value beyond the
  // range of int32_t to an integer is undefined behaviour.
  if (mode == EQXFlexMeasureMode::Undefined || !std::isfinite(width) ||
      width >= static_cast<float>(CQXTextSceneNode::kUnboundedSide)) {
    return CQXTextSceneNode::kUnboundedSide;
  }
  // Rounds down so that the text is not measured wider than the offer: 120.9 gives 120, and zero
  // or a negative width gives 0.
  return width > 0.0f ? static_cast<int32_t>(width) : 0;
}

int32_t TruncateTextBoxSide(float side) {
  // The negated comparison also catches NaN, which a plain "side <= 0" would let through to the
  // cast.
  if (!(side > 0.0f)) return 0;
  // As a float the largest int32_t becomes 2147483648, one more than the type holds, so the test
  // has to be "at least" and not "greater than".
  if (side >= static_cast<float>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(side);
}

}  // namespace

void ReactAtlasTextSceneNode::OnWorldSurfaceScaleChanged() {
  const glm::vec3 scale = GetWorldSurfaceScale();
  // Exact comparison works because the stored scale is a copy of the last reading. The first
  // reading is compared with the initial 1, so a node that starts at scale 1 marks nothing.
  if (scale == m_measuredScale) return;
  m_measuredScale = scale;
  if (m_yogaNode != nullptr) m_yogaNode->MarkDirty();
}

ShadowText::ShadowText() = default;

ShadowText::~ShadowText() = default;

qx::dyn::Value ShadowText::GetDefaultProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  props.insert("fontSize", int64_t{12});
  // The value lies above 2147483647, the largest int32_t, hence the 64-bit literal.
  props.insert("color", int64_t{4278190080});
  props.insert("ellipsizeMode", "tail");
  props.insert("fontFamily", "qx_Arial-Regular.ttf");
  return props;
}

std::string ShadowText::GetName() { return "RCTText"; }

CQXTextSceneNode* ShadowText::GetCounterpart() const {
  return QxRuntimeCast<CQXTextSceneNode>(ShadowView::GetCounterpart());
}

CQXTextSceneNode* ShadowText::GetCounterpart() { return QxRuntimeCast<CQXTextSceneNode>(ShadowView::GetCounterpart()); }

void ShadowText::OnChildAdded(ReactComponent* child, size_t index) { m_textController.OnChildAdded(child, index); }

void ShadowText::OnChildRemoved(ReactComponent* child, size_t index) { m_textController.OnChildRemoved(child, index); }

void ShadowText::OnChildReordered(ReactComponent* child, size_t fromIndex, size_t toIndex) {
  m_textController.OnChildReordered(child, fromIndex, toIndex);
}

void ShadowText::ApplyProps(qx::dyn::Value props) {
  // The controller must read the props before the next line moves them into the base class.
  m_textController.ApplyProps(props);
  ShadowView::ApplyProps(std::move(props));
}

CQXTypedObject ShadowText::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

std::unique_ptr<CQXSceneNode> ShadowText::CreateCounterpart(CQXSceneManager* sceneManager) {
  // The text node keeps this pointer without owning it and marks it dirty on a scale change, so
  // the flexbox node has to live as long as such notifications can come.
  auto node = std::make_unique<ReactAtlasTextSceneNode>(GetYogaNode());
  node->SetSceneManager(sceneManager);
  node->SetFont(0, 0, UINT32_MAX);
  node->SetMultiLine(true);
  node->Init();
  return node;
}

bool ShadowText::OnInitialized() {
  m_textController.SetCounterpart(GetCounterpart());
  m_textController.SetOwner(this);
  // The offered height is ignored: the text's height follows from the width it is broken at, and
  // MeasureText applies the line limit itself.
  GetYogaNode()->SetMeasureFunction(
      [this](CQXFlexNode* /*node*/, float width, EQXFlexMeasureMode widthMode, float /*height*/,
             EQXFlexMeasureMode /*heightMode*/) { return MeasureText(width, widthMode); });
  m_textController.SetYogaNode(GetYogaNode());
  return true;
}

CQXFlexSize ShadowText::MeasureText(float width, EQXFlexMeasureMode widthMode) {
  CQXTextSceneNode* node = GetCounterpart();
  // Empty text takes no room at all, not even the height of one line.
  if (node == nullptr || node->GetTextLength() == 0) return CQXFlexSize{0.0f, 0.0f};
  glm::vec2 size = node->MeasureText(TextMeasureWidth(width, widthMode), kTextMeasureHeight);
  // Widened after measuring, so the lines are still broken at the offered width and the result may
  // exceed it: 100 measured becomes 115.
  if (IsRokuTextDevice()) size.x *= kRokuTextWidthFactor;
  // The line limit holds for the space the text takes as well as for what it draws.
  const float maxHeight = m_textController.GetProps().maxTextHeight;
  // A limit of 0 or less means no limit. With a limit of 30, a height of 48 is reported as 30 and
  // one of 20 stays 20.
  if (maxHeight > 0.0f && maxHeight < size.y) size.y = maxHeight;
  return CQXFlexSize{size.x, size.y};
}

void ShadowText::OnLayoutApplied() {
  CQXTextSceneNode* node = GetCounterpart();
  // With no glyphs to align, or no parent to stand in, the base class still has to apply the
  // layout, only without an offset.
  if (node == nullptr || node->GetTextLength() == 0 || node->GetParent() == nullptr) {
    OnLayoutAppliedWithPositionOffset(glm::vec3(0.0f));
    return;
  }
  const glm::vec2 size = GetYogaNode()->GetLayoutSize();
  const float maxHeight = m_textController.GetProps().maxTextHeight;
  // The limit is applied again because the layout can give the node more height than it measured,
  // for example when its parent stretches it.
  const float boxHeight = maxHeight > 0.0f && maxHeight < size.y ? maxHeight : size.y;
  // Rounded up so that the whole-number box is not narrower than the layout: 80.3 gives 81, where
  // truncation alone would give 80 and could wrap the last word.
  const float boxWidth = std::ceil(size.x);
  node->SetTextBoxSize(TruncateTextBoxSide(boxWidth), TruncateTextBoxSide(boxHeight));
  node->SetMultiLine(true);

  const glm::vec3 scale = node->GetWorldSurfaceScale();
  float offsetX = 0.0f;
  // The rounded box can reach past the layout's right edge, and aligned text moves with it. With a
  // layout of 80.3, a box of 81 and a scale of 2, right-aligned text is shifted by -1.4 and
  // centred text by half of that, -0.7; other alignments need no shift.
  if (node->GetHorizontalAlignment() == CQXTextSceneNode::AlignRight) {
    offsetX = -(boxWidth - size.x) * scale.x;
  } else if (node->GetHorizontalAlignment() == CQXTextSceneNode::AlignCenter) {
    offsetX = -0.5f * (boxWidth - size.x) * scale.x;
  }

  // The node's origin is its first baseline: the line's top goes to the top of the layout box, where
  // the measured height starts. A scale that leaves the text without extent has nothing to place.
  float offsetY = 0.0f;
  if (std::fabs(scale.x) >= std::numeric_limits<float>::epsilon() &&
      std::fabs(scale.y) >= std::numeric_limits<float>::epsilon()) {
    float boundsX = 0.0f;
    float boundsY = 0.0f;
    float boundsWidth = 0.0f;
    float boundsHeight = 0.0f;
    node->GetTextBounds(boundsX, boundsY, boundsWidth, boundsHeight);
    // Bounds are measured from the baseline, so a top at -10 gives an offset of 10 and the top
    // lands at 0.
    offsetY = -boundsY;
  }
  OnLayoutAppliedWithPositionOffset(glm::vec3(offsetX, offsetY, 0.0f));
}

ShadowTextRef::ShadowTextRef() = default;

ShadowTextRef::~ShadowTextRef() = default;

std::string ShadowTextRef::GetName() { return "QxTextSceneNode"; }

qx::dyn::Value ShadowTextRef::GetNativeProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  props.insert("name", "string");
  props.insert("text", "string");
  props.insert("testID", "string");
  props.insert("visible", "boolean");
  props.insert("tracking", "number");
  props.insert("kerning", "number");
  props.insert("numberOfLines", "number");
  props.insert("ellipsizeMode", "string");
  return props;
}

CQXTextSceneNode* ShadowTextRef::GetCounterpart() const { return QxRuntimeCast<CQXTextSceneNode>(GetBoundNode()); }

CQXTextSceneNode* ShadowTextRef::GetCounterpart() { return QxRuntimeCast<CQXTextSceneNode>(GetBoundNode()); }

CQXTypedObject ShadowTextRef::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

qx::dyn::Value ShadowTextRef::GetDecoratedViewProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  CQXTextSceneNode* node = GetCounterpart();
  if (node == nullptr || !node->HasExplicitTextBox()) return props;
  float lineHeight = static_cast<float>(node->GetLineHeight(0));
  // A negative line height, or one that is not a number, is replaced by 1.2 times the font size:
  // size 20 gives 24. A line height of 0 is kept and handled below.
  if (!(lineHeight >= 0.0f)) lineHeight = 1.2f * static_cast<float>(node->GetFontSize(0));
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  node->GetTextBox(x, y, width, height);
  props.insert("lineHeight", static_cast<double>(std::round(lineHeight)));
  // A line height of 0 would give no line count worth reporting.
  if (lineHeight > 0.0f) {
    // Divides by the unrounded line height: a box 100 high with lines of 24.4 reports a line
    // height of 24 and 4 lines.
    props.insert("numberOfLines", static_cast<double>(std::round(static_cast<float>(height) / lineHeight)));
  }
  return props;
}

CQXSceneNode* ShadowTextRef::FindNode(CQXSceneView* parentView) {
  CQXTextSceneNode* node = FindNamedNode<CQXTextSceneNode>(parentView);
  if (node == nullptr) {
    QX_LOG("ShadowTextRef", CQXLogSeverity::Error, "FindNode couldn't find node with name '%s'",
           GetRefName().GetStdString().c_str());
  }
  return node;
}

void ShadowTextRef::ApplyKindProps(qx::dyn::Value props) { m_textController.ApplyProps(props); }

void ShadowTextRef::OnKindCounterpartSet() {
  m_textController.SetCounterpart(GetCounterpart());
  m_textController.SetOwner(this);
}

void ShadowTextRef::OnKindCounterpartCleared() {
  // Both pointers go together, so that between two bindings the controller holds neither the old
  // text node nor this node as its owner.
  m_textController.SetCounterpart(nullptr);
  m_textController.SetOwner(nullptr);
}

}  // namespace qx::react
