#pragma once
// Layout props (sizes, margins, paddings, borders, offsets and the flexbox settings) go straight
// into the style of the flexbox node of the target's shadow node, never to its engine view.
//
// The registration functions are templates over the kind T whose decorator map receives them: any
// type whose GetYogaNode() returns the YogaNode to write to (a controller, whose owner has handed
// it its node before any prop is applied). Each decorator resolves the flexbox node anew on every
// call and only calls the engine's setter, which itself marks the node dirty when the value
// changed. A value that does not convert goes to the map's fallback and changes nothing. Null is
// what JavaScript sends for a style key that went away: it gives the prop back the value a node
// has before any prop is set (the registration names the getter that reads it from a fresh node),
// so "width" is "auto" again, a margin undefined, "alignItems" "stretch".
//
// Edge forms: a setter taking an EQXFlexEdge first, with the edge given last at registration.
//
// Threads: as the decorator map (built once, applied on the main thread).

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

#include "component/YogaNode.h"
#include "flexbox/QxFlexNode.h"
#include "props/DecoratorMap.h"
#include "props/FlexEnumConversions.h"
#include "props/Percentage.h"
#include "props/PropValueTypes.h"
#include "props/TryInitFromValue.h"

namespace qx::react {

// A number, a numeric text or null (undefined); a percentage text such as "50%".
using YogaLength = Variant<Nullable<float>, qx::Percentage>;
// The same, or "auto".
using YogaLengthOrAuto = Variant<Nullable<float>, qx::Percentage, CssAutoToken>;

// The engine's setters of a number or length and of "auto", on one edge when Edge is EQXFlexEdge.
// Nothing is deduced from them: the edge given at the end of a registration decides the form.
template <class... Edge>
using YogaValueSetter = std::type_identity_t<void (CQXFlexNode::*)(Edge..., float)>;
template <class... Edge>
using YogaAutoSetter = std::type_identity_t<void (CQXFlexNode::*)(Edge...)>;
// The matching getter, which reads the value a fresh node holds.
template <class... Edge>
using YogaValueGetter = std::type_identity_t<CQXFlexValue (CQXFlexNode::*)(Edge...) const>;

namespace detail {

template <class T>
CQXFlexNode& LayoutTargetNode(T& target) {
  return *target.GetYogaNode()->GetYGNode();
}

// A node no prop ever reached: where a prop's value goes back to when JavaScript sends null.
inline const CQXFlexNode& FreshFlexNode() {
  static const CQXFlexNode s_fresh;
  return s_fresh;
}

// Calls the setter of the length's kind; AutoSetter is std::nullptr_t where "auto" is not accepted.
// The "auto" setter; lengths that cannot be "auto" pass none.
template <class AutoSetter, class... Edge>
void ForwardYogaAuto(CQXFlexNode& node, AutoSetter autoSetter, Edge... edge) {
  (node.*autoSetter)(edge...);
}
template <class... Edge>
void ForwardYogaAuto(CQXFlexNode& /*node*/, std::nullptr_t /*autoSetter*/, Edge... /*edge*/) {}

// Writes value with the setter of its unit: points, a percentage, "auto", or undefined.
template <class PointSetter, class AutoSetter, class... Edge>
void ForwardYogaValue(CQXFlexNode& node, const CQXFlexValue& value, PointSetter points, PointSetter percent,
                      AutoSetter autoSetter, Edge... edge) {
  switch (value.unit) {
    case EQXFlexUnit::Point:
      (node.*points)(edge..., value.value);
      break;
    case EQXFlexUnit::Percent:
      (node.*percent)(edge..., value.value);
      break;
    case EQXFlexUnit::Auto:
      ForwardYogaAuto(node, autoSetter, edge...);
      break;
    default:
      (node.*points)(edge..., QxFlexUndefined);
      break;
  }
}

// Null gives the fresh node's value (getter reads it).
template <class Length, class PointSetter, class Getter, class AutoSetter, class... Edge>
void ForwardYogaLength(CQXFlexNode& node, const Length& length, PointSetter points, PointSetter percent, Getter getter,
                       AutoSetter autoSetter, Edge... edge) {
  length.Visit([&](const auto& value) {
    using Alternative = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<Alternative, Nullable<float>>) {
      if (value.HasValue()) {
        (node.*points)(edge..., value.Value());
      } else {
        ForwardYogaValue(node, (FreshFlexNode().*getter)(edge...), points, percent, autoSetter, edge...);
      }
    } else if constexpr (std::is_same_v<Alternative, qx::Percentage>) {
      (node.*percent)(edge..., value.value);
    } else {
      ForwardYogaAuto(node, autoSetter, edge...);
    }
  });
}

}  // namespace detail

// An enumeration prop: the converted value goes to setter; null, the fresh node's (getter).
template <class T, class E>
void SetForwardToYogaDecorator(DecoratorMap<T>& map, void (CQXFlexNode::*setter)(E), E (CQXFlexNode::*getter)() const,
                               CQXString name) {
  map.template SetDecoratorPriv<Nullable<E>>(
      std::move(name), std::function<void(T&, Nullable<E>)>([setter, getter](T& target, Nullable<E> value) {
        (detail::LayoutTargetNode(target).*setter)(value.ValueOr((detail::FreshFlexNode().*getter)()));
      }));
}

// A length that may be points, a percentage or "auto"; null gives the fresh node's value.
template <class T, class... Edge>
void SetForwardToYogaAbsolutePercentValueOrAutoDecorator(DecoratorMap<T>& map, YogaValueSetter<Edge...> points,
                                                         YogaValueSetter<Edge...> percent,
                                                         YogaAutoSetter<Edge...> autoSetter,
                                                         YogaValueGetter<Edge...> getter, CQXString name,
                                                         Edge... edge) {
  map.template SetDecoratorPriv<YogaLengthOrAuto>(
      std::move(name), std::function<void(T&, YogaLengthOrAuto)>([=](T& target, YogaLengthOrAuto length) {
        detail::ForwardYogaLength(detail::LayoutTargetNode(target), length, points, percent, getter, autoSetter,
                                  edge...);
      }));
}

// A length that may be points or a percentage; "auto" fails to convert; null gives the fresh
// node's value.
template <class T, class... Edge>
void SetForwardToYogaAbsoluteOrPercentValueDecorator(DecoratorMap<T>& map, YogaValueSetter<Edge...> points,
                                                     YogaValueSetter<Edge...> percent, YogaValueGetter<Edge...> getter,
                                                     CQXString name, Edge... edge) {
  map.template SetDecoratorPriv<YogaLength>(
      std::move(name), std::function<void(T&, YogaLength)>([=](T& target, YogaLength length) {
        detail::ForwardYogaLength(detail::LayoutTargetNode(target), length, points, percent, getter, nullptr, edge...);
      }));
}

// A number (null: undefined, which is what a fresh node holds); percentages fail to convert. The
// border form below is the edge form.
template <class T, class... Edge>
void SetForwardToYogaNumberDecorator(DecoratorMap<T>& map, YogaValueSetter<Edge...> setter, CQXString name,
                                     Edge... edge) {
  map.template SetDecoratorPriv<Nullable<float>>(
      std::move(name), std::function<void(T&, Nullable<float>)>([=](T& target, Nullable<float> number) {
        (detail::LayoutTargetNode(target).*setter)(edge..., number.ValueOr(QxFlexUndefined));
      }));
}

// The layout width of one border edge; the drawn border is the view's own prop.
template <class T>
void SetBorderDecorator(DecoratorMap<T>& map, CQXString name, EQXFlexEdge edge) {
  SetForwardToYogaNumberDecorator(map, &CQXFlexNode::SetBorder, std::move(name), edge);
}

// Registers the padding props alone ("padding", "paddingLeft", ...): all a scroll view's content
// container takes of its style.
template <class T>
void SetupPaddingDecorators(DecoratorMap<T>& map) {
  using N = CQXFlexNode;
  const std::pair<const char*, EQXFlexEdge> paddings[] = {{"paddingLeft", EQXFlexEdge::Left},
                                                          {"paddingTop", EQXFlexEdge::Top},
                                                          {"paddingRight", EQXFlexEdge::Right},
                                                          {"paddingBottom", EQXFlexEdge::Bottom},
                                                          {"paddingStart", EQXFlexEdge::Start},
                                                          {"paddingEnd", EQXFlexEdge::End},
                                                          {"paddingHorizontal", EQXFlexEdge::Horizontal},
                                                          {"paddingVertical", EQXFlexEdge::Vertical},
                                                          {"padding", EQXFlexEdge::All}};
  for (const auto& [name, edge] : paddings) {
    SetForwardToYogaAbsoluteOrPercentValueDecorator(map, &N::SetPadding, &N::SetPaddingPercent, &N::GetPadding, name,
                                                    edge);
  }
}

// Registers every layout prop. "borderWidth" is not one: it only sets the drawn border. A kind
// that also acts on "overflow" (the view clips) registers its own decorator first, which keeps it.
template <class T>
void SetupLayoutDecorators(DecoratorMap<T>& map) {
  using N = CQXFlexNode;
  SetForwardToYogaDecorator(map, &N::SetAlignItems, &N::GetAlignItems, "alignItems");
  SetForwardToYogaDecorator(map, &N::SetAlignContent, &N::GetAlignContent, "alignContent");
  SetForwardToYogaDecorator(map, &N::SetAlignSelf, &N::GetAlignSelf, "alignSelf");
  SetForwardToYogaNumberDecorator(map, &N::SetAspectRatio, "aspectRatio");
  SetBorderDecorator(map, "borderLeftWidth", EQXFlexEdge::Left);
  SetBorderDecorator(map, "borderTopWidth", EQXFlexEdge::Top);
  SetBorderDecorator(map, "borderRightWidth", EQXFlexEdge::Right);
  SetBorderDecorator(map, "borderBottomWidth", EQXFlexEdge::Bottom);
  SetBorderDecorator(map, "borderStartWidth", EQXFlexEdge::Start);
  SetBorderDecorator(map, "borderEndWidth", EQXFlexEdge::End);
  SetBorderDecorator(map, "borderHorizontalWidth", EQXFlexEdge::Horizontal);
  SetBorderDecorator(map, "borderVerticalWidth", EQXFlexEdge::Vertical);
  SetForwardToYogaDecorator(map, &N::SetDirection, &N::GetDirection, "direction");
  SetForwardToYogaDecorator(map, &N::SetDisplay, &N::GetDisplay, "display");
  SetForwardToYogaNumberDecorator(map, &N::SetFlex, "flex");
  SetForwardToYogaAbsolutePercentValueOrAutoDecorator(map, &N::SetFlexBasis, &N::SetFlexBasisPercent,
                                                      &N::SetFlexBasisAuto, &N::GetFlexBasis, "flexBasis");
  SetForwardToYogaDecorator(map, &N::SetFlexDirection, &N::GetFlexDirection, "flexDirection");
  SetForwardToYogaNumberDecorator(map, &N::SetFlexGrow, "flexGrow");
  SetForwardToYogaNumberDecorator(map, &N::SetFlexShrink, "flexShrink");
  SetForwardToYogaDecorator(map, &N::SetFlexWrap, &N::GetFlexWrap, "flexWrap");
  SetForwardToYogaAbsolutePercentValueOrAutoDecorator(map, &N::SetWidth, &N::SetWidthPercent, &N::SetWidthAuto,
                                                      &N::GetWidth, "width");
  SetForwardToYogaAbsolutePercentValueOrAutoDecorator(map, &N::SetHeight, &N::SetHeightPercent, &N::SetHeightAuto,
                                                      &N::GetHeight, "height");
  SetForwardToYogaDecorator(map, &N::SetJustifyContent, &N::GetJustifyContent, "justifyContent");
  const std::pair<const char*, EQXFlexEdge> margins[] = {{"marginLeft", EQXFlexEdge::Left},
                                                         {"marginTop", EQXFlexEdge::Top},
                                                         {"marginRight", EQXFlexEdge::Right},
                                                         {"marginBottom", EQXFlexEdge::Bottom},
                                                         {"marginStart", EQXFlexEdge::Start},
                                                         {"marginEnd", EQXFlexEdge::End},
                                                         {"marginHorizontal", EQXFlexEdge::Horizontal},
                                                         {"marginVertical", EQXFlexEdge::Vertical},
                                                         {"margin", EQXFlexEdge::All}};
  for (const auto& [name, edge] : margins) {
    SetForwardToYogaAbsolutePercentValueOrAutoDecorator(map, &N::SetMargin, &N::SetMarginPercent, &N::SetMarginAuto,
                                                        &N::GetMargin, name, edge);
  }
  SetForwardToYogaAbsoluteOrPercentValueDecorator(map, &N::SetMaxHeight, &N::SetMaxHeightPercent, &N::GetMaxHeight,
                                                  "maxHeight");
  SetForwardToYogaAbsoluteOrPercentValueDecorator(map, &N::SetMaxWidth, &N::SetMaxWidthPercent, &N::GetMaxWidth,
                                                  "maxWidth");
  SetForwardToYogaAbsoluteOrPercentValueDecorator(map, &N::SetMinHeight, &N::SetMinHeightPercent, &N::GetMinHeight,
                                                  "minHeight");
  SetForwardToYogaAbsoluteOrPercentValueDecorator(map, &N::SetMinWidth, &N::SetMinWidthPercent, &N::GetMinWidth,
                                                  "minWidth");
  SetForwardToYogaDecorator(map, &N::SetOverflow, &N::GetOverflow, "overflow");
  SetupPaddingDecorators(map);
  const std::pair<const char*, EQXFlexEdge> offsets[] = {{"left", EQXFlexEdge::Left},   {"top", EQXFlexEdge::Top},
                                                         {"right", EQXFlexEdge::Right}, {"bottom", EQXFlexEdge::Bottom},
                                                         {"start", EQXFlexEdge::Start}, {"end", EQXFlexEdge::End}};
  for (const auto& [name, edge] : offsets) {
    SetForwardToYogaAbsoluteOrPercentValueDecorator(map, &N::SetPosition, &N::SetPositionPercent, &N::GetPosition, name,
                                                    edge);
  }
  SetForwardToYogaDecorator(map, &N::SetPositionType, &N::GetPositionType, "position");
}

}  // namespace qx::react
