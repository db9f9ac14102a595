#pragma once
// Layout enumerations from JavaScript into the flexbox engine's own: each accepted name gives the
// engine value of the same name ("flex-start" -> EQXFlexAlign::FlexStart). The names are those of
// the LayoutProps enumerations (JsEnum.h); every EQXFlexAlign prop accepts the AlignItems names.
// Anything else (another name, another case, surrounding spaces, null, arrays, objects) fails.

#include <type_traits>

#include "dynamic/QxDynValue.h"
#include "flexbox/QxFlexTypes.h"
#include "props/TryInitFromValue.h"

namespace qx::react {

bool InitFromValue(EQXFlexAlign& out, const qx::dyn::Value& value);
bool InitFromValue(EQXFlexLayoutDirection& out, const qx::dyn::Value& value);
bool InitFromValue(EQXFlexDisplay& out, const qx::dyn::Value& value);
bool InitFromValue(EQXFlexDirection& out, const qx::dyn::Value& value);
bool InitFromValue(EQXFlexWrap& out, const qx::dyn::Value& value);
bool InitFromValue(EQXFlexJustify& out, const qx::dyn::Value& value);
bool InitFromValue(EQXFlexPositionType& out, const qx::dyn::Value& value);
bool InitFromValue(EQXFlexOverflow& out, const qx::dyn::Value& value);

template <class E>
concept FlexEnum =
    std::is_same_v<E, EQXFlexAlign> || std::is_same_v<E, EQXFlexLayoutDirection> || std::is_same_v<E, EQXFlexDisplay> ||
    std::is_same_v<E, EQXFlexDirection> || std::is_same_v<E, EQXFlexWrap> || std::is_same_v<E, EQXFlexJustify> ||
    std::is_same_v<E, EQXFlexPositionType> || std::is_same_v<E, EQXFlexOverflow>;

// The flexbox enumerations live in the global namespace, where argument-dependent lookup from
// TryInitFromValue does not look for the overloads above.
template <FlexEnum E>
struct PropConverter<E> {
  static bool Convert(E& out, const qx::dyn::Value& value) { return InitFromValue(out, value); }
};

}  // namespace qx::react
