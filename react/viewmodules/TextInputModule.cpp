/*
 * Starts editing in the text field that a React tag leads to. FindTextInputView walks from the
 * bridge to its shadow tree, to the component under the tag and on to the engine view bound to it;
 * a null at any step makes activate do nothing.
 */
#include "viewmodules/TextInputModule.h"

#include "component/ShadowRegistry.h"
#include "modules/core/IBridge.h"
#include "shadow/ShadowTextInput.h"
#include "shadow/ShadowTree.h"
#include "view/text/QxPasswordTextEditView.h"

namespace qx::react {

TextInputModule::~TextInputModule() {
  // No JavaScript call may arrive while the module comes apart.
  DisconnectAll();
}

const std::string& TextInputModule::GetStaticName() {
  static const std::string NAME = "TextInputModule";
  return NAME;
}

CQXTextEditView* TextInputModule::FindTextInputView(uint64_t tag) {
  IBridge* bridge = GetBridge();
  ShadowTree* tree = bridge != nullptr ? bridge->GetShadowTree() : nullptr;
  if (tree == nullptr) return nullptr;
  // The cast rejects other kinds of component under the tag.
  ShadowTextInputRef* input = ComponentCast<ShadowTextInputRef>(tree->GetShadowRegistry().Get(tag));
  return input != nullptr ? input->GetCounterpart() : nullptr;
}

void TextInputModule::activate(unsigned long long tag) {
  if (CQXTextEditView* field = FindTextInputView(tag)) field->StartEditing();
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(TextInputModule, activate);

}  // namespace qx::react
