#pragma once
// The text field's state, shared by its two source files (editing and display; input).

#include <cstdint>
#include <memory>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "animation/QxTimelineLoop.h"
#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "signal/time/QxTimer.h"
#include "view/text/QxTextEditView.h"

class CQXPushButtonView;
class CQXSceneNode;
class CQXTextSceneNode;

struct CQXTextEditView::Priv {
  CQXTimer blinkTimer;
  // Loops the template's "Blink" timeline; replaces the blink timer when there is one.
  std::unique_ptr<CQXTimelineLoop> blinkLoop;
  CQXSceneNode* caretNode = nullptr;
  CQXTextSceneNode* textNode = nullptr;
  CQXPushButtonView* clearButton = nullptr;
  // The clear button while it is out of the tree.
  std::unique_ptr<CQXSceneNode> detachedClearButton;
  std::unique_ptr<CQXTimer> autoScrollTimer;
  CQXString text;
  CQXString previousText;
  CQXString placeholderText;
  CQXColor placeholderColor{0.0f, 0.0f, 0.0f, 1.0f};
  CQXColor textColor{0.0f, 0.0f, 0.0f, 1.0f};
  CQXColor caretColor{0.0f, 0.0f, 0.0f, 0.0f};
  // Set by what alters the text; the key handlers emit TextChanged when it is set. Cleared at
  // the start of each key handled while editing.
  bool changed = false;
  bool editable = true;
  bool editing = false;
  bool caretEnabled = true;
  bool showingPlaceholder = false;
  // In code points, like every index here.
  int32_t length = 0;
  int32_t caret = 0;
  int32_t maximumLength = 200;
  int32_t selectionStart = -1;
  int32_t selectionEnd = -1;
  int32_t inputType = CQXTextEditView::Text;
  // Screen coordinates of the last press.
  glm::vec2 pressPoint{0.0f};
  // The last pointer move, in the view's space.
  glm::vec3 dragPoint{0.0f};
  float boxWidth = 0.0f;
  float initialBoxWidth = 0.0f;
};
