/*
 * Keeps the child toggles exclusive. A user's toggle reaches OnToggled through the Toggled signal,
 * and SelectByName calls it directly, so both paths update the children and emit SelectionChanged
 * alike.
 */
#include "view/button/QxRadioGroupView.h"

#include "view/button/QxToggleButtonView.h"

QX_RTTI_REGISTER(CQXRadioGroupView);

namespace {

// Children may be any scene node, so the kind flags rule out non-views before the runtime cast.
CQXToggleButtonView* AsToggle(CQXSceneNode* node) {
  if (node == nullptr || (node->GetKindFlags() & CQXSceneNode::KindSceneView) != CQXSceneNode::KindSceneView)
    return nullptr;
  return QxRuntimeCast<CQXToggleButtonView>(node);
}

}  // namespace

CQXRadioGroupView::CQXRadioGroupView() = default;

CQXRadioGroupView::~CQXRadioGroupView() = default;

bool CQXRadioGroupView::Init() {
  if (!CQXSceneView::Init()) return false;
  for (size_t i = 0; i < GetChildCount(); ++i) {
    CQXToggleButtonView* toggle = AsToggle(GetChild(static_cast<int32_t>(i)));
    if (toggle == nullptr) continue;
    toggle->SetButtonId(toggle->GetUniqueNumber());
    toggle->Toggled.Connect(*this, &CQXRadioGroupView::OnToggled);
  }
  return true;
}

void CQXRadioGroupView::OnToggled(bool checked, int32_t id) {
  if (!checked) return;
  for (size_t i = 0; i < GetChildCount(); ++i) {
    CQXToggleButtonView* toggle = AsToggle(GetChild(static_cast<int32_t>(i)));
    if (toggle == nullptr) continue;
    if (toggle->GetButtonId() != id) {
      // SetEnabledAndChecked emits no Toggled, so this loop does not call itself again. With ids
      // 11, 12 and 13 and 12 chosen, 11 and 13 become enabled and unchecked, 12 disabled and
      // checked.
      toggle->SetEnabledAndChecked(true, false);
    } else {
      toggle->SetEnabledAndChecked(false, true);
      SelectionChanged.Emit(toggle->GetName());
    }
  }
}

void CQXRadioGroupView::SelectByName(const CQXString& name) {
  for (size_t i = 0; i < GetChildCount(); ++i) {
    CQXToggleButtonView* toggle = AsToggle(GetChild(static_cast<int32_t>(i)));
    if (toggle != nullptr && toggle->GetName() == name) {
      OnToggled(true, toggle->GetButtonId());
      return;
    }
  }
}
