#pragma once
// The controller of the text components ("RCTText" and the bound "QxTextSceneNode"): it turns
// their props into settings of a CQXTextSceneNode (colour, font, size, line height, kerning,
// tracking, alignment, underline, ellipsis, line limit and text) and keeps the last values in a
// props record that the text node kind reads when it measures. For "RCTText" it also joins the
// "text" props of the raw-text children, in child order, into the displayed string and keeps it
// current as children come, go, move or change; a child without a "text" string counts as empty.
//
// The owning node attaches the text node before it applies props or reports children; the
// setters act on the attached node. The controller raises no direct event.
//
// Threads: main thread only (the shadow tree and the scene graph).

#include <string>
#include <vector>

#include "component/ReactComponent.h"
#include "controllers/ShadowController.h"
#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "props/DecoratorMap.h"
#include "props/PropEnums.h"
#include "scene/nodes/QxTextSceneNode.h"

namespace qx::react {

struct TextDirectEvents {};

class TextController : public ShadowController<CQXTextSceneNode, TextDirectEvents> {
 public:
  // The last values received; the line limit is read by the measuring node.
  struct Props {
    float numberOfLines = 0.0f;
    // Line height × number of lines; 0 or less means no limit.
    float maxTextHeight = 0.0f;
    TextProps::EllipSizeMode ellipsizeMode;
    CQXColor color{0, 0, 0, 0};
    TextStylePropTypes::FontStyle fontStyle;
    TextStylePropTypes::FontWeight fontWeight;
    TextStylePropTypes::TextAlign textAlign;
    TextStylePropTypes::TextDecorationLine textDecorationLine;
    std::string fontFamily;
    float fontSize = 0.0f;
    float lineHeight = 0.0f;
  };

  TextController();
  ~TextController() override;

  static void SetupDecoratorMap(DecoratorMap<TextController>& map);

  // Applies the props; a line limit that one of them asked for is computed last.
  void ApplyProps(const qx::dyn::Value& props);
  const Props& GetProps() const { return m_props; }

  // The raw-text child hooks of the owning node; index is the child's place among its children.
  void OnChildAdded(ReactComponent* child, size_t index);
  void OnChildRemoved(ReactComponent* child, size_t index);
  void OnChildReordered(ReactComponent* child, size_t fromIndex, size_t toIndex);
  // A child's props changed: the string is built anew.
  void OnChildPropsChanged(const ReactComponent* child);

  // Sets the node's text and keeps its multi-line flag as it was.
  void SetNodeText(const CQXString& text);
  // The maximum text height from the node's line height (1.2 × font size when automatic) and the
  // number of lines; the node's text box takes it as its height.
  void UpdateLineLimit();
  // Joins the children's strings into the node's text (append: only the last child's, after the
  // current text) and marks the yoga node dirty.
  void RebuildText(bool append);

  const std::vector<ReactComponent*>& GetTextChildren() const { return m_textChildren; }

 private:
  void SetColor(CQXColor color);
  void SetFontFamily(std::string family);
  void SetFontStyle(TextStylePropTypes::FontStyle style);
  void SetFontWeight(TextStylePropTypes::FontWeight weight);
  void SetLineHeight(float lineHeight);
  void SetTextAlign(TextStylePropTypes::TextAlign align);
  void SetTextDecorationLine(TextStylePropTypes::TextDecorationLine line);
  void SetFontSize(float size);
  void SetKerning(float kerning);
  void SetTracking(float tracking);
  void SetNumberOfLines(float lines);
  void SetEllipsizeMode(TextProps::EllipSizeMode mode);
  void SetText(CQXString text);

  Props m_props;
  std::vector<ReactComponent*> m_textChildren;
  bool m_lineLimitPending = false;
};

}  // namespace qx::react
