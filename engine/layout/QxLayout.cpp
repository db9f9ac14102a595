/*
 * Ties a layout to one scene node, keeps its settings, and supplies the arithmetic from which
 * concrete measure and arrange passes are built. Attaching comes first, because configuring, child
 * access and detaching all work through the stored node pointer. Constraints travel down through
 * MakeChildSpec in the parent's units and are divided by the child's scale before the child is
 * measured. Sizes come back through GetMeasuredSize or, for axes that depend on content,
 * ApplyConstraints. Placement goes from ComputeChildPosition, which yields a top-left corner, to
 * ToNodePosition, which turns it into a node position. The static helpers share no layout state,
 * but reading a child's config may create it.
 */
#include "layout/QxLayout.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/math/QxMath.h"
#include "foundation/string/QxStringParsing.h"
#include "layout/QxLayoutConfig.h"
#include "scene/node/QxSceneNode.h"

namespace {

// Log tag shared by the messages here, except the one for a bad gravity word, which is logged
// under CQXLayoutConfig.
constexpr const char* kLayoutTag = "CQXLayout";

// Stands in for null constraint pointers and is also what a relaxed fit-content axis is set to.
// Its static lifetime lets SpecOrUnspecified return a reference to it.
const CQXMeasureSpec kUnspecified{CQXMeasureSpec::Unspecified, 0.0f};

// width / height from the first pair that allows it: configured sizes, minimums, maximums, then
// the node's initial size.
bool AspectRatio(const CQXLayoutConfig& config, const CQXSceneNode& node, float& ratio) {
  const CQXLayoutConfig::AxisSize& w = config.GetAxis(0);
  const CQXLayoutConfig::AxisSize& h = config.GetAxis(1);
  // Both sides of a pair must be above FLT_EPSILON, so an unset side (-1) or a zero side sends the
  // choice to the next pair. Width 200 with height unset, but minimums 40 and 20, gives 40 / 20 =
  // 2.
  if (w.size > FLT_EPSILON && h.size > FLT_EPSILON) {
    ratio = w.size / h.size;
  } else if (w.minimum > FLT_EPSILON && h.minimum > FLT_EPSILON) {
    ratio = w.minimum / h.minimum;
  } else if (w.maximum > FLT_EPSILON && h.maximum > FLT_EPSILON) {
    ratio = w.maximum / h.maximum;
  } else {
    const glm::vec3& initial = node.GetInitialSize();
    // Without a usable initial size there is no ratio: the result is false, ratio stays unwritten,
    // and the callers leave the size as it was.
    if (QxNearZero(initial.x) || QxNearZero(initial.y)) return false;
    ratio = initial.x / initial.y;
  }
  return true;
}

// Moves the width and height back inside the minimum and maximum, keeping the ratio.
void CorrectForRatio(const CQXLayoutConfig& config, float ratio, glm::vec3& size) {
  const CQXLayoutConfig::AxisSize& w = config.GetAxis(0);
  const CQXLayoutConfig::AxisSize& h = config.GetAxis(1);
  // The four steps run in order and each works on the result of the one before, so maximums have
  // the last word over minimums. With ratio 2 and a maximum height of 100, a size of 300 x 150
  // becomes 200 x 100.
  if (w.HasMinimum() && size.x < w.minimum) {
    size.x = w.minimum;
    size.y = size.x / ratio;
  }
  if (h.HasMinimum() && size.y < h.minimum) {
    size.y = h.minimum;
    size.x = size.y * ratio;
  }
  if (w.HasMaximum() && size.x > w.maximum) {
    size.x = w.maximum;
    size.y = size.x / ratio;
  }
  if (h.HasMaximum() && size.y > h.maximum) {
    size.y = h.maximum;
    size.x = size.y * ratio;
  }
}

const CQXMeasureSpec& SpecOrUnspecified(const CQXMeasureSpec* spec) { return spec != nullptr ? *spec : kUnspecified; }

}  // namespace

// The layout's instance state, kept out of the header behind m_priv.
class CQXLayoutPriv {
 public:
  // Not owned: Detach only sets it back to null. Null means the layout is detached.
  CQXSceneNode* node = nullptr;
  CQXLayout::Edges padding;
  bool reverseOrder = true;
  // Zero is the start of each axis (left, top, front), not the absence of gravity, which needs a
  // value below kNoGravity.
  glm::vec3 gravity{0.0f};
  int32_t animationsEnabled = 0;
  // Set by the base Configure and checked by ConfigureFromAttachedNode to find overrides that skip
  // their base.
  bool configureCalled = false;
};

CQXLayout::CQXLayout() : m_priv(std::make_unique<CQXLayoutPriv>()) {}

// Defined here because destroying the unique_ptr needs the complete CQXLayoutPriv, which the
// header only declares.
CQXLayout::~CQXLayout() = default;

// ---- Attaching ----

void CQXLayout::Attach(CQXSceneNode* node) {
  if (node == nullptr) {
    QX_LOG(kLayoutTag, CQXLogSeverity::Error, "Cannot attach a null node to a layout.");
    return;
  }
  // Replacing the node here would strand the first node's children with configs and states that
  // Detach could no longer reach, so a second attach changes nothing.
  if (m_priv->node != nullptr) {
    QX_LOG(kLayoutTag, CQXLogSeverity::Error,
           "Cannot attach a node [%s] to a layout that already has an attached node [%s].",
           node->GetName().GetCString(), m_priv->node->GetName().GetCString());
    return;
  }
  // Stored before the children are prepared and before OnAttached, so that hook can already use
  // GetAttachedNode and GetChildInOrder.
  m_priv->node = node;
  const int32_t count = static_cast<int32_t>(node->GetChildCount());
  for (int32_t i = 0; i < count; ++i) {
    if (CQXSceneNode* child = node->GetChild(i)) PrepareChild(*child);
  }
  OnAttached();
}

void CQXLayout::Detach() {
  CQXSceneNode* node = m_priv->node;
  if (node == nullptr) {
    QX_LOG(kLayoutTag, CQXLogSeverity::Error, "This layout has no associated scene node -- cannot detach.");
    return;
  }
  // Walks the children the node has now. The node pointer is cleared only after the loop, and the
  // layout can then be attached again.
  const int32_t count = static_cast<int32_t>(node->GetChildCount());
  for (int32_t i = 0; i < count; ++i) {
    CQXSceneNode* child = node->GetChild(i);
    if (child == nullptr) continue;
    child->SetLayoutConfig(nullptr);
    child->SetLayoutState(nullptr);
  }
  m_priv->node = nullptr;
}

CQXSceneNode* CQXLayout::GetAttachedNode() const { return m_priv->node; }

void CQXLayout::PrepareChild(CQXSceneNode& child) {
  const CQXRuntimeTypeInfo& wanted = GetLayoutConfigType();
  if (IQXLayoutConfig* held = child.GetLayoutConfig()) {
    // A held config that is not a CQXLayoutConfig gives a null type here. It then counts as a
    // mismatch and is replaced, like one of the wrong class.
    auto* config = dynamic_cast<CQXLayoutConfig*>(held);
    const CQXRuntimeTypeInfo* type = config != nullptr ? config->GetRuntimeTypeInfo() : nullptr;
    // A config that passes IsA keeps its object and therefore its settings, so adding a child that
    // already carries a fitting config does not reset it.
    if (type != nullptr && type->IsA(&wanted)) return;
    QX_LOG(
        kLayoutTag, CQXLogSeverity::Warning,
        "The type of layout config object [%s] currently assigned to scene node '%s' does not match the expected " "layout config type [%s]. The layout config object will be deleted and recreated with the proper type.",
        type != nullptr ? type->GetName().GetCString() : "IQXLayoutConfig", child.GetName().GetCString(),
        wanted.GetName().GetCString());
  }
  // The registry reports a class it cannot make; the child then keeps what it has.
  if (std::unique_ptr<IQXLayoutConfig> config = QxCreateFromRecord<IQXLayoutConfig>(wanted)) {
    // The config reads the child's properties before it is handed over: the move leaves this
    // pointer null, and the child receives a config that is already filled in.
    if (child.HasProperties()) config->ConfigureFromNode(child);
    child.SetLayoutConfig(std::move(config));
  }
  // An existing state is kept. The base CreateLayoutState returns null, so a child gets a state
  // only from layouts that override it.
  if (child.GetLayoutState() == nullptr) {
    if (std::unique_ptr<IQXLayoutState> state = CreateLayoutState()) child.SetLayoutState(std::move(state));
  }
}

void CQXLayout::OnChildAdded(CQXSceneNode* child) {
  if (child != nullptr) PrepareChild(*child);
}

void CQXLayout::OnChildRemoved(CQXSceneNode* /*child*/) {}

void CQXLayout::OnChildVisibilityChanged(CQXSceneNode* /*child*/) {}

// ---- Configuring ----

void CQXLayout::ConfigureFromAttachedNode() {
  CQXSceneNode* node = m_priv->node;
  if (node == nullptr) {
    QX_LOG(kLayoutTag, CQXLogSeverity::Error,
           "Cannot configured from attached node as this layout does not have an attached node.");
    return;
  }
  if (!node->HasProperties()) return;
  // Cleared just before the virtual call and set again only by the base Configure. If it is still
  // false afterwards, an override did not call its base, so padding, order and gravity were not
  // read; this is only logged.
  m_priv->configureCalled = false;
  Configure();
  if (!m_priv->configureCalled) {
    QX_LOG(
        kLayoutTag, CQXLogSeverity::Error,
        "The CQXLayout::Configure function has not been called during a call to Configure. This is likely the " "result of an implementation issue in a sub-class.");
  }
}

void CQXLayout::Configure() {
  m_priv->configureCalled = true;
  const CQXSceneNode* node = m_priv->node;
  if (node == nullptr) return;
  // Padding and child order keep their present values when their words are absent. Gravity instead
  // falls back to zero, so a value given earlier through SetGravity does not survive this call.
  m_priv->padding = ParseEdges(*node, "padding", m_priv->padding);
  CQXString value;
  if (node->GetProperty("reverse-order", &value)) m_priv->reverseOrder = CQXStringParsing::ParseBool(value);
  m_priv->gravity = ParseGravity(*node, "gravity", glm::vec3(0.0f));
}

CQXLayout::Edges CQXLayout::ParseEdges(const IQXPropertiesSource& properties, const char* baseWord,
                                       const Edges& defaults) {
  Edges edges = defaults;
  const CQXString base(baseWord);
  CQXString value;
  // The base word is applied before the single sides so that they can override it, and it leaves
  // front and back alone. With padding 10 and padding-left 4, left is 4, top, right and bottom are
  // 10, and front and back keep the defaults.
  if (properties.GetProperty(base, &value)) {
    const float all = CQXStringParsing::ParseFloat(value);
    edges.left = edges.top = edges.right = edges.bottom = all;
  }
  // Pairs each suffix with a pointer to its Edges member, so a single loop reads all six sides.
  const struct {
    const char* suffix;
    float Edges::* side;
  } sides[] = {{"-top", &Edges::top},     {"-bottom", &Edges::bottom}, {"-left", &Edges::left},
               {"-right", &Edges::right}, {"-front", &Edges::front},   {"-back", &Edges::back}};
  for (const auto& side : sides) {
    if (properties.GetProperty(base + side.suffix, &value)) edges.*side.side = CQXStringParsing::ParseFloat(value);
  }
  return edges;
}

glm::vec3 CQXLayout::ParseGravity(const IQXPropertiesSource& properties, const char* word, const glm::vec3& defaults) {
  CQXString text;
  if (!properties.GetProperty(word, &text)) return defaults;
  const CQXString value = text.ToLower();
  // Words that settle all three axes at once. "none" and "parent" give -1 everywhere, which is
  // below kNoGravity, so ComputeChildPosition passes over the item's gravity and uses the
  // layout's.
  const struct {
    const char* word;
    glm::vec3 fractions;
  } whole[] = {{"left", {0.0f, 0.5f, 0.0f}},    {"right", {1.0f, 0.5f, 0.0f}},    {"top", {0.5f, 0.0f, 0.0f}},
               {"bottom", {0.5f, 1.0f, 0.0f}},  {"center", {0.5f, 0.5f, 0.0f}},   {"centre", {0.5f, 0.5f, 0.0f}},
               {"none", {-1.0f, -1.0f, -1.0f}}, {"parent", {-1.0f, -1.0f, -1.0f}}};
  for (const auto& entry : whole) {
    if (value == entry.word) return entry.fractions;
  }
  // Words that set one axis each, for joined forms and for "front" or "back" alone. "center" is
  // not among them, so "center-top" is refused.
  const struct {
    const char* word;
    int axis;
    float fraction;
  } parts[] = {{"left", 0, 0.0f}, {"right", 0, 1.0f},  {"top", 1, 0.0f},    {"bottom", 1, 1.0f}, {"front", 2, 0.0f},
               {"back", 2, 1.0f}, {"nonex", 0, -1.0f}, {"noney", 1, -1.0f}, {"nonez", 2, -1.0f}};
  const std::vector<CQXString> words = value.Split("-", true, CQXString::All);
  // Axes that no piece names stay centred in x and y and at the front in z. "top-right" sets y to
  // 0 and x to 1, giving (1, 0, 0); "nonex-bottom" gives (-1, 1, 0). If two pieces name the same
  // axis, the later one wins.
  glm::vec3 gravity(0.5f, 0.5f, 0.0f);
  bool valid = !words.empty();
  for (const CQXString& piece : words) {
    const auto* found =
        std::find_if(std::begin(parts), std::end(parts), [&](const auto& p) { return piece == p.word; });
    if (found == std::end(parts)) {
      valid = false;
      break;
    }
    gravity[found->axis] = found->fraction;
  }
  // One unknown piece discards the whole word, including axes already set, so the caller gets the
  // defaults and never a half-parsed gravity.
  if (!valid) {
    QX_LOG("CQXLayoutConfig", CQXLogSeverity::Error, "Invalid gravity value [%s] -- using default value.",
           text.GetCString());
    return defaults;
  }
  return gravity;
}

glm::vec3 CQXLayout::GravityToFractions(int32_t gravity) {
  // Gives the same fractions as ParseGravity does for the matching words, so a change to one
  // should be made in the other. Front equals Center because z starts at 0 in both.
  switch (gravity) {
    case Center:
      return {0.5f, 0.5f, 0.0f};
    case Left:
      return {0.0f, 0.5f, 0.0f};
    case Right:
      return {1.0f, 0.5f, 0.0f};
    case Top:
      return {0.5f, 0.0f, 0.0f};
    case Bottom:
      return {0.5f, 1.0f, 0.0f};
    case Front:
      return {0.5f, 0.5f, 0.0f};
    case Back:
      return {0.5f, 0.5f, 1.0f};
    case TopLeft:
      return {0.0f, 0.0f, 0.0f};
    case TopRight:
      return {1.0f, 0.0f, 0.0f};
    case BottomLeft:
      return {0.0f, 1.0f, 0.0f};
    case BottomRight:
      return {1.0f, 1.0f, 0.0f};
    default:
      return {-1.0f, -1.0f, -1.0f};
  }
}

// ---- Settings ----

void CQXLayout::SetAnimationsEnabled(bool enabled) { m_priv->animationsEnabled = enabled ? 1 : 0; }
bool CQXLayout::GetAnimationsEnabled() const { return m_priv->animationsEnabled == 1; }
// This setter and the ones below only store their value; none of them starts a layout pass or asks
// for one.
void CQXLayout::SetPadding(const Edges& padding) { m_priv->padding = padding; }
const CQXLayout::Edges& CQXLayout::GetPadding() const { return m_priv->padding; }
void CQXLayout::SetReverseChildrenOrder(bool reverse) { m_priv->reverseOrder = reverse; }
bool CQXLayout::GetReverseChildrenOrder() const { return m_priv->reverseOrder; }
void CQXLayout::SetGravity(const glm::vec3& fractions) { m_priv->gravity = fractions; }
void CQXLayout::SetGravity(Gravity gravity) { m_priv->gravity = GravityToFractions(gravity); }
const glm::vec3& CQXLayout::GetGravity() const { return m_priv->gravity; }

const CQXRuntimeTypeInfo& CQXLayout::GetLayoutConfigType() const { return CQXLayoutConfig::GetClassTypeInfo(); }

int32_t CQXLayout::GetChildCount() const {
  return m_priv->node != nullptr ? static_cast<int32_t>(m_priv->node->GetChildCount()) : 0;
}

CQXSceneNode* CQXLayout::GetChildInOrder(int32_t i) const {
  const int32_t count = GetChildCount();
  // The count is 0 without a node, so this range test also keeps the line below from using a null
  // node. With 5 children in reverse order, i = 0 gives child 4 and i = 4 gives child 0.
  if (i < 0 || i >= count) return nullptr;
  return m_priv->node->GetChild(m_priv->reverseOrder ? count - 1 - i : i);
}

// ---- Passes ----

void CQXLayout::Measure(const MeasureSpec* x, const MeasureSpec* y, const MeasureSpec* z) {
  OnMeasure(x, y, z);
  OnPostMeasure(x, y, z);
}

void CQXLayout::Arrange() {
  OnArrange();
  OnPostArrange();
}

void CQXLayout::ApplyChildPosition(CQXSceneNode& child, const glm::vec3& position) { child.SetPosition(position); }

void CQXLayout::ApplyChildSize(CQXSceneNode& child, const glm::vec3& size) { child.SetSize(size, false); }

// ---- Size resolution and placement ----

CQXLayoutConfig* CQXLayout::GetChildConfig(CQXSceneNode& child) {
  // Even a lookup can change the child, since a missing config is created here. The config is
  // fetched again afterwards because creation may still leave none.
  if (child.GetLayoutConfig() == nullptr) child.CreateDefaultLayoutConfig();
  return dynamic_cast<CQXLayoutConfig*>(child.GetLayoutConfig());
}

const CQXLayoutConfig& CQXLayout::ReadChildConfig(CQXSceneNode& child) {
  // Configs of another kind and nodes that cannot be given one read as everything unset.
  static const CQXLayoutConfig unset;
  const CQXLayoutConfig* config = GetChildConfig(child);
  return config != nullptr ? *config : unset;
}

bool CQXLayout::IsVisibleAndLayoutable(CQXSceneNode& child) {
  // Tested first, so a hidden child is turned away before a config is made for it.
  if (!child.IsVisible()) return false;
  // Called only to have a missing config made. The question is then put through the interface, so
  // configs that are not a CQXLayoutConfig can answer too; a child still without one counts as
  // layoutable.
  GetChildConfig(child);
  const IQXLayoutConfig* config = child.GetLayoutConfig();
  return config == nullptr || config->IsLayoutable();
}

float CQXLayout::ResolveAxisSize(const MeasureSpec& spec, const CQXLayoutAxisSize& axis, float nodeSize) {
  const float own = axis.HasSize() ? axis.size : nodeSize;
  const bool bounded = spec.mode == MeasureSpec::AtMost || spec.mode == MeasureSpec::Exactly;
  float size = own;
  // Filling takes a bounded constraint whole and becomes 0 when Unspecified, since there is no
  // parent size to fill yet; a minimum below can still raise it.
  if (axis.fillParent) {
    if (bounded) {
      size = spec.size;
    } else if (spec.mode == MeasureSpec::Unspecified) {
      size = 0.0f;
    }
  } else if (axis.HasMinimum() || axis.HasMaximum()) {
    // With a minimum or maximum set, the constraint replaces the node's own size and the limits
    // then trim it. Size 50 with maximum 80 under AtMost 200 gives 200, then 80. With neither
    // limit set, only Exactly overrides the own size.
    if (bounded) size = spec.size;
  } else if (spec.mode == MeasureSpec::Exactly) {
    size = spec.size;
  }
  // The maximum is applied last and wins a conflict: minimum 100 with maximum 60 gives 60.
  if (axis.HasMinimum()) size = std::max(size, axis.minimum);
  if (axis.HasMaximum()) size = std::min(size, axis.maximum);
  return size;
}

glm::vec3 CQXLayout::GetMeasuredSize(CQXSceneNode& node, const MeasureSpec* x, const MeasureSpec* y,
                                     const MeasureSpec* z) {
  const CQXLayoutConfig& config = ReadChildConfig(node);
  const glm::vec3& own = node.GetSize();
  const CQXMeasureSpec* specs[] = {x, y, z};
  glm::vec3 size;
  for (int axis = 0; axis < 3; ++axis)
    size[axis] = ResolveAxisSize(SpecOrUnspecified(specs[axis]), config.GetAxis(axis), own[axis]);
  // A fit-content width or height is not final until the content is measured, so its ratio is left
  // to ApplyConstraints.
  if (!config.GetMaintainAspectRatio() || config.IsFitContent(0) || config.IsFitContent(1)) return size;
  float ratio = 0.0f;
  if (!AspectRatio(config, node, ratio)) return size;
  // Shrinks one side so that the result stays inside the resolved box. With ratio 2, 300 x 100
  // becomes 200 x 100, and 150 x 100 becomes 150 x 75.
  if (ratio * size.y <= size.x) {
    size.x = ratio * size.y;
  } else {
    size.y = size.x / ratio;
  }
  // The shrinking above may have gone below a minimum that ResolveAxisSize had enforced, so the
  // limits are applied once more.
  CorrectForRatio(config, ratio, size);
  return size;
}

bool CQXLayout::RelaxFitContentSpecs(CQXSceneNode& node, MeasureSpec* x, MeasureSpec* y, MeasureSpec* z) {
  const CQXLayoutConfig* config = GetChildConfig(node);
  if (config == nullptr) return false;
  MeasureSpec* specs[] = {x, y, z};
  bool relaxed = false;
  for (int axis = 0; axis < 3; ++axis) {
    MeasureSpec* spec = specs[axis];
    // Writes to the caller's constraints. Exactly stays because ApplyConstraints later uses it as
    // the least size of the axis.
    if (!config->IsFitContent(axis) || spec == nullptr || spec->mode == MeasureSpec::Exactly) continue;
    *spec = kUnspecified;
    relaxed = true;
  }
  return relaxed;
}

void CQXLayout::ApplyConstraints(CQXSceneNode& node, glm::vec3& measured, const glm::vec3& content,
                                 const Edges& padding, const MeasureSpec* x, const MeasureSpec* y,
                                 const MeasureSpec* z) {
  const CQXLayoutConfig& config = ReadChildConfig(node);
  const MeasureSpec* specs[] = {x, y, z};
  for (int axis = 0; axis < 3; ++axis) {
    const CQXLayoutConfig::AxisSize& record = config.GetAxis(axis);
    if (!record.fitContent) continue;
    // The axis is recomputed from content, so its former measured value is dropped. Padding 10 +
    // 10 with content 80 gives 100, Exactly 150 raises that to 150, and a maximum of 120 then cuts
    // it to 120. AtMost has no effect here, so the constraints may be passed before or after
    // relaxing.
    float size = padding.Sum(axis) + content[axis];
    if (specs[axis] != nullptr && specs[axis]->mode == MeasureSpec::Exactly) size = std::max(size, specs[axis]->size);
    if (record.HasMinimum()) size = std::max(size, record.minimum);
    if (record.HasMaximum()) size = std::min(size, record.maximum);
    measured[axis] = size;
  }
  const bool fitX = config.IsFitContent(0);
  const bool fitY = config.IsFitContent(1);
  if (!config.GetMaintainAspectRatio() || (!fitX && !fitY)) return;
  float ratio = 0.0f;
  if (!AspectRatio(config, node, ratio)) return;
  // If only one axis fits its content, the other follows from it. If both do, the one that is too
  // small grows, so the content still fits: with ratio 2, 100 x 100 becomes 200 x 100, and 300 x
  // 100 becomes 300 x 150.
  if (!fitX) {
    measured.x = measured.y * ratio;
  } else if (!fitY) {
    measured.y = measured.x / ratio;
  } else if (measured.x <= measured.y * ratio) {
    measured.x = measured.y * ratio;
  } else {
    measured.y = measured.x / ratio;
  }
  CorrectForRatio(config, ratio, measured);
}

// Works in the parent's units: scaledConfiguredSize already includes the child's scale, and a
// negative value means unset. Filling or fitting content takes precedence over a configured size.
CQXLayout::MeasureSpec CQXLayout::MakeChildSpec(const MeasureSpec& parent, float reserved, float scaledConfiguredSize,
                                                const CQXLayoutAxisSize& axis) {
  // Padding and margins larger than the parent leave 0, not a negative size.
  const float available = std::max(0.0f, parent.size - reserved);
  const bool sizedByParentOrContent = axis.fillParent || axis.fitContent;
  const bool configured = scaledConfiguredSize >= 0.0f;
  switch (parent.mode) {
    case MeasureSpec::AtMost:
      // A configured size is passed on whole, without being cut to the available space.
      if (!sizedByParentOrContent && configured) return {MeasureSpec::Exactly, scaledConfiguredSize};
      return {MeasureSpec::AtMost, available};
    case MeasureSpec::Exactly:
      // An exact parent fixes the child as well: Exactly 200 with 20 reserved gives Exactly 180,
      // whatever size the child has configured.
      return {MeasureSpec::Exactly, available};
    case MeasureSpec::Unspecified:
      if (sizedByParentOrContent) return kUnspecified;
      if (configured) return {MeasureSpec::Exactly, scaledConfiguredSize};
      return {MeasureSpec::Unspecified, available};
    default:
      return {parent.mode, available};
  }
}

// Turns sizes from the parent's units into the child's own; modes stay as they are. At scale 2,
// 180 becomes 90. A scale near zero gives 0 in place of a division by zero.
void CQXLayout::DivideSpecsByScale(const glm::vec3& scale, MeasureSpec& x, MeasureSpec& y, MeasureSpec& z) {
  MeasureSpec* specs[] = {&x, &y, &z};
  for (int axis = 0; axis < 3; ++axis)
    specs[axis]->size = QxNearZero(scale[axis]) ? 0.0f : specs[axis]->size / scale[axis];
}

void CQXLayout::MeasureChild(CQXSceneNode& child, const MeasureSpec& x, const MeasureSpec& y, const MeasureSpec& z,
                             const Edges& padding) {
  MeasureChildAtScale(child, x, y, z, padding, child.GetScale());
}

void CQXLayout::MeasureChildAtScale(CQXSceneNode& child, const MeasureSpec& x, const MeasureSpec& y,
                                    const MeasureSpec& z, const Edges& padding, const glm::vec3& scale) {
  const CQXLayoutConfig& config = ReadChildConfig(child);
  const CQXLayout::Edges& margins = config.GetMargins();
  const MeasureSpec* parents[] = {&x, &y, &z};
  MeasureSpec specs[3];
  for (int axis = 0; axis < 3; ++axis) {
    const CQXLayoutConfig::AxisSize& record = config.GetAxis(axis);
    // An unset size stays unset whatever the sign of the scale.
    const float scaled = record.HasSize() ? record.size * scale[axis] : -1.0f;
    // Margins are taken off before the division by scale, so they count in the parent's units and
    // do not grow with the child.
    specs[axis] = MakeChildSpec(*parents[axis], padding.Sum(axis) + margins.Sum(axis), scaled, record);
  }
  // Undoes the multiplication above: a configured 50 at scale 2 enters MakeChildSpec as 100 and
  // reaches the child as 50 again.
  DivideSpecsByScale(scale, specs[0], specs[1], specs[2]);
  child.Measure(specs[0], specs[1], specs[2]);
}

void CQXLayout::RemeasureChildrenForFillParent(CQXSceneNode& node, const glm::vec3& measured, const Edges& padding,
                                               uint32_t dimensions) {
  if ((dimensions & DIMENSION_ALL) == DIMENSION_NONE) {
    QX_LOG(
        kLayoutTag, CQXLogSeverity::Warning,
        "RemeasureChildrenForFillParent function called with DIMENSION_NONE as 'dimensions to remeasure'. The " "children will not be remeasured.");
    return;
  }
  const int32_t count = static_cast<int32_t>(node.GetChildCount());
  for (int32_t i = 0; i < count; ++i) {
    CQXSceneNode* child = node.GetChild(i);
    if (child == nullptr || !IsVisibleAndLayoutable(*child)) continue;
    const CQXLayoutConfig& config = ReadChildConfig(*child);
    bool fills = false;
    // Bit 1 << axis matches DIMENSION_X, DIMENSION_Y and DIMENSION_Z for axes 0, 1 and 2.
    for (int axis = 0; axis < 3; ++axis) fills = fills || ((dimensions & (1u << axis)) && config.IsFillParent(axis));
    if (!fills) continue;
    const glm::vec3 scale = child->GetScale();
    // A reference to the sizes of the child's previous measurement, so the child must have been
    // measured before, and all three constraints are built before it is measured again.
    const glm::vec3& childMeasured = child->GetMeasuredSize();
    MeasureSpec specs[3];
    for (int axis = 0; axis < 3; ++axis) {
      if ((dimensions & (1u << axis)) && config.IsFillParent(axis)) {
        // MakeChildSpec keeps AtMost for a filling axis, and ResolveAxisSize then takes all of it:
        // measured 200 with padding 10 in total gives 190 at scale 1 without margins.
        specs[axis] = {MeasureSpec::AtMost, measured[axis]};
      } else {
        // Adds back what MeasureChild will take off, so this axis comes out unchanged. Measured 40
        // at scale 2 with padding 10 and margins 6 gives 96; less 16 that is 80, and divided by 2
        // it is 40 again.
        specs[axis] = {MeasureSpec::Exactly,
                       padding.Sum(axis) + childMeasured[axis] * scale[axis] + config.GetMargins().Sum(axis)};
      }
    }
    MeasureChild(*child, specs[0], specs[1], specs[2], padding);
  }
}

void CQXLayout::MeasureBackgroundChildren(CQXSceneNode& node, const glm::vec3& size) {
  const int32_t count = static_cast<int32_t>(node.GetChildCount());
  for (int32_t i = 0; i < count; ++i) {
    CQXSceneNode* child = node.GetChild(i);
    if (child == nullptr || !IsVisibleAndLayoutable(*child) || !ReadChildConfig(*child).IsBackground()) continue;
    // The empty edges drop only the padding; the child's margins still come off, so size 100 with
    // margins of 5 in total leaves 95 at scale 1.
    MeasureChild(*child, {MeasureSpec::Exactly, size.x}, {MeasureSpec::Exactly, size.y}, {MeasureSpec::Exactly, size.z},
                 Edges());
  }
}

glm::vec3 CQXLayout::ComputeChildPosition(const glm::vec3& layoutGravity, const glm::vec3& itemGravity,
                                          const glm::vec3& offset, const glm::vec3& parentSize, const Edges& padding,
                                          const glm::vec3& childSize, const Edges& margins, const glm::vec3& current) {
  glm::vec3 topLeft = current;
  for (int axis = 0; axis < 3; ++axis) {
    // The item's gravity decides each axis separately, and the layout's fills in where the item
    // has none.
    const float gravity = itemGravity[axis] > kNoGravity ? itemGravity[axis] : layoutGravity[axis];
    if (gravity < kNoGravity) continue;
    // Negative when the child is larger than its space; centring then lets it overhang both sides
    // equally. Parent 200, child 50 and padding 10 on each side leave 130, so gravity 0.5 puts the
    // child at 10 + 65 = 75.
    const float free = parentSize[axis] - childSize[axis] - padding.Sum(axis) - margins.Sum(axis);
    topLeft[axis] = padding.Start(axis) + offset[axis] + margins.Start(axis) + gravity * free;
  }
  return topLeft;
}

glm::vec3 CQXLayout::ToNodePosition(const glm::vec3& topLeft, CQXSceneNode& child) {
  // A node without geometry has a zero box, so its minimum corner counts as the origin. A list's
  // placeholder stands for its item's frame, whose top-left is the placeholder's origin: what the
  // item draws beyond that frame (a focused item scaled about its centre, a translated one) must
  // not move its slot. A child placed by its frame is alike.
  const bool placeholder =
      (child.GetKindFlags() & CQXSceneNode::KindStreamableView) == CQXSceneNode::KindStreamableView;
  // A placeholder is recognised from its kind flags alone, so its config is neither read nor
  // created here.
  const bool framed = placeholder || ReadChildConfig(child).IsPlacedByFrame();
  const glm::vec3 minimum = framed ? glm::vec3(0.0f) : child.GetLocalBoundingBox().GetMin();
  // The distance from the box's minimum corner to the pivot is scaled because it is in the child's
  // own units. With top-left 10, pivot 50, minimum -5 and scale 2, the position is 10 + 55 * 2 =
  // 120.
  return topLeft + (child.GetPivot() - minimum) * child.GetScale();
}
