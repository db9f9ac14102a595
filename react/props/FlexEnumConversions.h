#pragma once
// Layout enumerations from JavaScript into the flexbox engine's own: each accepted name gives the
// engine value of the same name ("flex-start" -> EQXFlexAlign::FlexStart). The names are those of
// the LayoutProps enumerations (JsEnum.h); every EQXFlexAlign prop accepts the AlignItems names.
// Anything else (another name, another case, surrounding spaces, null, arrays, objects) fails.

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

// The flexbox enumerations live in the global namespace, where argument-dependent lookup from
// TryInitFromValue does not look for qx::react's overloads.
#define QX_FLEX_ENUM_CONVERTER(Type)                                                         \
  template <>                                                                                \
  struct PropConverter<Type> {                                                               \
    static bool Convert(Type& out, const qx::dyn::Value& value) { return InitFromValue(out, value); } \
  };
QX_FLEX_ENUM_CONVERTER(EQXFlexAlign)
QX_FLEX_ENUM_CONVERTER(EQXFlexLayoutDirection)
QX_FLEX_ENUM_CONVERTER(EQXFlexDisplay)
QX_FLEX_ENUM_CONVERTER(EQXFlexDirection)
QX_FLEX_ENUM_CONVERTER(EQXFlexWrap)
QX_FLEX_ENUM_CONVERTER(EQXFlexJustify)
QX_FLEX_ENUM_CONVERTER(EQXFlexPositionType)
QX_FLEX_ENUM_CONVERTER(EQXFlexOverflow)
#undef QX_FLEX_ENUM_CONVERTER

}  // namespace qx::react
