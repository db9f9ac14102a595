/*
 * Registers the screen root class, whose constructor and destructor are defaulted.
 */
#include "view/screen/QxScreenView.h"

QX_RTTI_REGISTER(CQXScreenView);

CQXScreenView::CQXScreenView() = default;

CQXScreenView::~CQXScreenView() = default;
