#include "layout/QxLayoutTypes.h"

#include "layout/QxAnimatingLayout.h"
#include "layout/QxAutoLinearLayout.h"
#include "layout/QxGridLayout.h"
#include "layout/QxLayout.h"
#include "layout/QxLayoutConfig.h"
#include "layout/QxLinearLayout.h"
#include "layout/QxStackLayout.h"

// A static library keeps this file only when something calls QxRegisterLayoutTypes, which the
// framework does; these registrations ride along with it.
QX_RTTI_REGISTER(CQXLayout);
QX_RTTI_REGISTER(CQXAnimatingLayout);
QX_RTTI_REGISTER(CQXStackLayout);
QX_RTTI_REGISTER(CQXLinearLayout);
QX_RTTI_REGISTER(CQXRowLayout);
QX_RTTI_REGISTER(CQXColumnLayout);
QX_RTTI_REGISTER(CQXShaftLayout);
QX_RTTI_REGISTER(CQXAutoLayout);
QX_RTTI_REGISTER(CQXScalingLayout);
QX_RTTI_REGISTER(CQXGridLayout);
QX_RTTI_REGISTER(CQXAutoLinearLayout);
QX_RTTI_REGISTER(CQXLayoutConfig);
QX_RTTI_REGISTER(CQXAnimatingLayoutConfig);
QX_RTTI_REGISTER(CQXGridLayoutConfig);
QX_RTTI_REGISTER(CQXLayoutState);
QX_RTTI_REGISTER(CQXAnimatingLayoutState);

void QxRegisterLayoutTypes() {
  // Touching the records keeps the instantiable classes (and with them the registrations above)
  // in the program.
  static_cast<void>(CQXStackLayout::GetClassTypeInfo());
  static_cast<void>(CQXLinearLayout::GetClassTypeInfo());
  static_cast<void>(CQXRowLayout::GetClassTypeInfo());
  static_cast<void>(CQXColumnLayout::GetClassTypeInfo());
  static_cast<void>(CQXShaftLayout::GetClassTypeInfo());
  static_cast<void>(CQXGridLayout::GetClassTypeInfo());
  static_cast<void>(CQXAutoLinearLayout::GetClassTypeInfo());
  static_cast<void>(CQXScalingLayout::GetClassTypeInfo());
  static_cast<void>(CQXAutoLayout::GetClassTypeInfo());
}
