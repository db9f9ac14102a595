#pragma once
// Layout props (sizes, margins, paddings, borders, offsets and the flexbox settings) go straight
// into the style of the flexbox node of the target's shadow node, never to its engine view.
//
// The registration functions are templates over the kind T whose decorator map receives them: any
// type whose GetYogaNode() returns the YogaNode to write to (a controller, whose owner has handed
// it its node before any prop is applied). Each decorator resolves the flexbox node anew on every
// call and only calls the engine's setter, which itself marks the node dirty when the value
// changed. A value that does not convert goes to the map's fallback and changes nothing; null
// resets lengths and numbers to undefined and, failing to convert, leaves enumerations as they are.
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

namespace detail {

template <class T>
CQXFlexNode& LayoutTargetNode(T& target) {
  return *target.GetYogaNode()->GetYGNode();
}

// Calls the setter of the length's kind; AutoSetter is std::nullptr_t where "auto" is not accepted.
// The "auto" setter; lengths that cannot be "auto" pass none.
template <class AutoSetter, class... Edge>
void ForwardYogaAuto(CQXFlexNode& node, AutoSetter autoSetter, Edge... edge) {
  (node.*autoSetter)(edge...);
}
template <class... Edge>
void ForwardYogaAuto(CQXFlexNode& /*node*/, std::nullptr_t /*autoSetter*/, Edge... /*edge*/) {}

template <class Length, class PointSetter, class AutoSetter, class... Edge>
void ForwardYogaLength(CQXFlexNode& node, const Length& length, PointSetter points, PointSetter percent,
                       AutoSetter autoSetter, Edge... edge) {
  length.Visit([&](const auto& value) {
    using Alternative = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<Alternative, Nullable<float>>) {
      (node.*points)(edge..., value.ValueOr(QxFlexUndefined));
    } else if constexpr (std::is_same_v<Alternative, qx::Percentage>) {
      (node.*percent)(edge..., value.value);
    } else {
      ForwardYogaAuto(node, autoSetter, edge...);
    }
  });
}

}  // namespace detail

// An enumeration prop: the converted value goes to setter.
template <class T, class E>
void SetForwardToYogaDecorator(DecoratorMap<T>& map, void (CQXFlexNode::*setter)(E), CQXString name) {
  map.template SetDecoratorPriv<E>(std::move(name), std::function<void(T&, E)>([setter](T& target, E value) {
                                     (detail::LayoutTargetNode(target).*setter)(value);
                                   }));
}

// A length that may be points (null: undefined), a percentage or "auto".
template <class T, class... Edge>
void SetForwardToYogaAbsolutePercentValueOrAutoDecorator(DecoratorMap<T>& map, YogaValueSetter<Edge...> points,
                                                         YogaValueSetter<Edge...> percent,
                                                         YogaAutoSetter<Edge...> autoSetter, CQXString name,
                                                         Edge... edge) {
  map.template SetDecoratorPriv<YogaLengthOrAuto>(
      std::move(name), std::function<void(T&, YogaLengthOrAuto)>([=](T& target, YogaLengthOrAuto length) {
        detail::ForwardYogaLength(detail::LayoutTargetNode(target), length, points, percent, autoSetter, edge...);
      }));
}

// A length that may be points (null: undefined) or a percentage; "auto" fails to convert.
template <class T, class... Edge>
void SetForwardToYogaAbsoluteOrPercentValueDecorator(DecoratorMap<T>& map, YogaValueSetter<Edge...> points,
                                                     YogaValueSetter<Edge...> percent, CQXString name, Edge... edge) {
  map.template SetDecoratorPriv<YogaLength>(
      std::move(name), std::function<void(T&, YogaLength)>([=](T& target, YogaLength length) {
        detail::ForwardYogaLength(detail::LayoutTargetNode(target), length, points, percent, nullptr, edge...);
      }));
}

// A number (null: undefined); percentages fail to convert. The border form below is the edge form.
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

// Registers every layout prop. "borderWidth" is not one: it only sets the drawn border. A kind
// that also acts on "overflow" (the view clips) registers its own decorator first, which keeps it.
template <class T>
void SetupLayoutDecorators(DecoratorMap<T>& map) {
  using N = CQXFlexNode;
  SetForwardToYogaDecorator(map, &N::SetAlignItems, "alignItems");
  SetForwardToYogaDecorator(map, &N::SetAlignContent, "alignContent");
  SetForwardToYogaDecorator(map, &N::SetAlignSelf, "alignSelf");
  SetForwardToYogaNumberDecorator(map, &N::SetAspectRatio, "aspectRatio");
  SetBorderDecorator(map, "borderLeftWidth", EQXFlexEdge::Left);
  SetBorderDecorator(map, "borderTopWidth", EQXFlexEdge::Top);
  SetBorderDecorator(map, "borderRightWidth", EQXFlexEdge::Right);
  SetBorderDecorator(map, "borderBottomWidth", EQXFlexEdge::Bottom);
  SetBorderDecorator(map, "borderStartWidth", EQXFlexEdge::Start);
  SetBorderDecorator(map, "borderEndWidth", EQXFlexEdge::End);
  SetBorderDecorator(map, "borderHorizontalWidth", EQXFlexEdge::Horizontal);
  SetBorderDecorator(map, "borderVerticalWidth", EQXFlexEdge::Vertical);
  SetForwardToYogaDecorator(map, &N::SetDirection, "direction");
  SetForwardToYogaDecorator(map, &N::SetDisplay, "display");
  SetForwardToYogaNumberDecorator(map, &N::SetFlex, "flex");
  SetForwardToYogaAbsolutePercentValueOrAutoDecorator(map, &N::SetFlexBasis, &N::SetFlexBasisPercent,
                                                      &N::SetFlexBasisAuto, "flexBasis");
  SetForwardToYogaDecorator(map, &N::SetFlexDirection, "flexDirection");
  SetForwardToYogaNumberDecorator(map, &N::SetFlexGrow, "flexGrow");
  SetForwardToYogaNumberDecorator(map, &N::SetFlexShrink, "flexShrink");
  SetForwardToYogaDecorator(map, &N::SetFlexWrap, "flexWrap");
  SetForwardToYogaAbsolutePercentValueOrAutoDecorator(map, &N::SetWidth, &N::SetWidthPercent, &N::SetWidthAuto,
                                                      "width");
  SetForwardToYogaAbsolutePercentValueOrAutoDecorator(map, &N::SetHeight, &N::SetHeightPercent, &N::SetHeightAuto,
                                                      "height");
  SetForwardToYogaDecorator(map, &N::SetJustifyContent, "justifyContent");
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
                                                        name, edge);
  }
  SetForwardToYogaAbsoluteOrPercentValueDecorator(map, &N::SetMaxHeight, &N::SetMaxHeightPercent, "maxHeight");
  SetForwardToYogaAbsoluteOrPercentValueDecorator(map, &N::SetMaxWidth, &N::SetMaxWidthPercent, "maxWidth");
  SetForwardToYogaAbsoluteOrPercentValueDecorator(map, &N::SetMinHeight, &N::SetMinHeightPercent, "minHeight");
  SetForwardToYogaAbsoluteOrPercentValueDecorator(map, &N::SetMinWidth, &N::SetMinWidthPercent, "minWidth");
  SetForwardToYogaDecorator(map, &N::SetOverflow, "overflow");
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
    SetForwardToYogaAbsoluteOrPercentValueDecorator(map, &N::SetPadding, &N::SetPaddingPercent, name, edge);
  }
  const std::pair<const char*, EQXFlexEdge> offsets[] = {{"left", EQXFlexEdge::Left},   {"top", EQXFlexEdge::Top},
                                                         {"right", EQXFlexEdge::Right}, {"bottom", EQXFlexEdge::Bottom},
                                                         {"start", EQXFlexEdge::Start}, {"end", EQXFlexEdge::End}};
  for (const auto& [name, edge] : offsets) {
    SetForwardToYogaAbsoluteOrPercentValueDecorator(map, &N::SetPosition, &N::SetPositionPercent, name, edge);
  }
  SetForwardToYogaDecorator(map, &N::SetPositionType, "position");
}

}  // namespace qx::react
