/*
 * Turns property words into a child's layout settings. Configure reads each axis through
 * ParseSize, then applies the words that cover all three axes at once; CQXAnimatingLayoutConfig
 * lets that run first and adds its two animation flags. ConfigureFromNode simply hands the node
 * over as the property source, and GetMeasuredSize passes its specs on to CQXLayout.
 */
#include "layout/QxLayoutConfig.h"

#include "foundation/string/QxStringParsing.h"
#include "scene/node/QxSceneNode.h"

namespace {

// Reads word as a boolean into flag when it is present.
void ReadBool(const IQXPropertiesSource& properties, const char* word, bool& flag) {
  CQXString value;
  if (properties.GetProperty(word, &value)) flag = CQXStringParsing::ParseBool(value);
}

}  // namespace

std::unique_ptr<CQXLayoutConfig> CQXLayoutConfig::Clone() const { return std::make_unique<CQXLayoutConfig>(*this); }

void CQXLayoutConfig::ConfigureFromNode(const CQXSceneNode& node) { Configure(node); }

glm::vec3 CQXLayoutConfig::GetMeasuredSize(CQXSceneNode& node, const CQXMeasureSpec& x, const CQXMeasureSpec& y,
                                           const CQXMeasureSpec& z) {
  return CQXLayout::GetMeasuredSize(node, &x, &y, &z);
}

void CQXLayoutConfig::Configure(const IQXPropertiesSource& properties) {
  ReadBool(properties, "layoutable", m_layoutable);
  ParseSize(properties, "width", m_sizes.width);
  ParseSize(properties, "height", m_sizes.height);
  ParseSize(properties, "depth", m_sizes.depth);
  ReadBool(properties, "maintain-aspect-ratio", m_sizes.maintainAspectRatio);
  CQXString value;
  // The presence test protects a gravity set earlier: ParseGravity is given -1 on each axis as its
  // fallback, not the current value.
  if (properties.GetProperty("item-gravity", &value))
    m_itemGravity = CQXLayout::ParseGravity(properties, "item-gravity", glm::vec3(-1.0f));
  // Either word only ever sets its flags.
  bool all = false;
  ReadBool(properties, "fill-parent", all);
  if (all) m_sizes.width.fillParent = m_sizes.height.fillParent = m_sizes.depth.fillParent = true;
  // ReadBool leaves its flag alone when the word is absent, so without this reset a true
  // "fill-parent" would switch on fit content as well.
  all = false;
  ReadBool(properties, "fit-content", all);
  if (all) m_sizes.width.fitContent = m_sizes.height.fitContent = m_sizes.depth.fitContent = true;
  m_margins = CQXLayout::ParseEdges(properties, "margin", m_margins);
  ReadBool(properties, "background", m_background);
}

void CQXLayoutConfig::ParseSize(const IQXPropertiesSource& properties, const char* word, AxisSize& axis) {
  const CQXString name(word);
  CQXString value;
  if (properties.GetProperty(name, &value)) {
    const CQXString lower = value.ToLower();
    if (lower == "fit" || lower == "fit-content") {
      axis.fitContent = true;
    } else if (lower == "fill" || lower == "fill-parent") {
      axis.fillParent = true;
    } else if (lower == "actual") {
      axis.size = -1.0f;
    } else {
      // Only the size changes here; a fill or fit flag set by an earlier read stays set.
      axis.size = CQXStringParsing::ParseFloat(lower);
    }
  }
  const struct {
    const char* prefix;
    float AxisSize::* field;
  } bounds[] = {{"min-", &AxisSize::minimum}, {"max-", &AxisSize::maximum}};
  // For the word "width" this looks up "min-width" and "max-width"; "none" stores -1, the same
  // value "actual" gives the size.
  for (const auto& bound : bounds) {
    if (!properties.GetProperty(CQXString(bound.prefix) + name, &value)) continue;
    const CQXString lower = value.ToLower();
    axis.*bound.field = lower == "none" ? -1.0f : CQXStringParsing::ParseFloat(lower);
  }
}

std::unique_ptr<CQXLayoutConfig> CQXAnimatingLayoutConfig::Clone() const {
  return std::make_unique<CQXAnimatingLayoutConfig>(*this);
}

void CQXAnimatingLayoutConfig::Configure(const IQXPropertiesSource& properties) {
  CQXLayoutConfig::Configure(properties);
  bool both = false;
  CQXString value;
  // Read before the two single words so that they can override it: "layout-animations" false with
  // "animate-size" true gives no position animation but keeps size animation.
  if (properties.GetProperty("layout-animations", &value)) {
    both = CQXStringParsing::ParseBool(value);
    m_animatePosition = m_animateSize = both;
  }
  ReadBool(properties, "animate-position", m_animatePosition);
  ReadBool(properties, "animate-size", m_animateSize);
}
