#include "controllers/TextInputController.h"

#include <utility>

#include "scene/nodes/QxTextSceneNode.h"

namespace qx::react {

TextInputController::TextInputController() = default;  // SKELETON

TextInputController::~TextInputController() = default;

void TextInputController::SetupDecoratorMap(DecoratorMap<TextInputController>& /*map*/) {}  // SKELETON

void TextInputController::ApplyProps(const qx::dyn::Value& /*props*/) {}  // SKELETON

void TextInputController::UpdateInputType() {}  // SKELETON

void TextInputController::SetText(CQXString /*text*/) {}  // SKELETON

void TextInputController::ReapplyText() {}  // SKELETON

void TextInputController::EmitEvent(size_t /*index*/, qx::dyn::Value /*payload*/) {}  // SKELETON

void TextInputController::OnTextChanged(const CQXString& /*text*/, const CQXString& /*previousText*/) {}  // SKELETON

void TextInputController::OnFocusIn() {}  // SKELETON

void TextInputController::OnCounterpartSet(CQXPasswordTextEditView& /*field*/) {}  // SKELETON

void TextInputController::OnCounterpartCleared(CQXPasswordTextEditView& /*field*/) {}  // SKELETON

}  // namespace qx::react
