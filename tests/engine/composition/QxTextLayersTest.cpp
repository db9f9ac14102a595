// Text layers: the layer's text settings on its node, in the order and with the values the
// composition gives, and the "markup-parser" property.

#include <gtest/gtest.h>

#include <string>

#include "QxCompositionTestSupport.h"
#include "composition/QxAELayerUtilities.h"
#include "foundation/string/QxTranslation.h"
#include "foundation/value/QxColor.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "text/QxTextEngine.h"

namespace {

using qxtest::CompositionMessage;

using TextLayers = qxtest::CompositionScene;

// Builds small compositions whose layers carry text settings, then reads the settings back from
// the text nodes that Build made for them. Two tests walk a table of cases, with a fresh view for
// each row; the others cover an unknown font and the translation of labels. Whatever affects the
// build, such as the font, the log capture or the translator, has to be in place before Build,
// because the nodes already hold their final text and styles when it returns.
TEST_F(TextLayers, TheLayersSettingsReachTheTextNode) {
  InstallFont();
  const std::string fonts =
      "sources { uid: 9 srctype: AE_FONT_SRC name: 'Probe Sans' file_name: 'fonts/DejaVuSans.ttf' style_name: 'Book' }";
  struct Case {
    const char* what;
    const char* textinfo;
    int32_t font;
    uint8_t align;
    bool box;
    bool multiLine;
    uint8_t ellipsis;
    bool allCaps;
    int32_t lineHeight;
    const char* text;
  };
  // Read down the columns for the rules. Alignment is 0 with no justification, 1 for right and 2
  // for centred or unsupported. The line height is the leading, or -1 without one. The text stays
  // empty unless isLabel is true. A text box is explicit even with no bounds given, and only
  // isPointText turns it off, which also overrides boundsWidth, multiline and ellipsis.
  const Case cases[] = {
      {"box text with every switch on",
       "fontName: 'Probe Sans' fontSize: 24 justification: AE_TEXT_RIGHT boundsWidth: 300 boundsHeight: 0" " multiline: true ellipsis: true isAllCaps: true leading: 30 isLabel: true text: 'Label'",
       0, 1, true, true, 1, true, 30, "Label"},
      {"point text ignores multi-line and ellipsis",
       "fontName: 'Probe Sans' isPointText: true boundsWidth: 300 multiline: true ellipsis: true isLabel: true text: 'P'",
       0, 0, false, false, 0, false, -1, "P"},
      {"false switches leave the defaults",
       "fontName: 'Probe Sans' isAllCaps: false multiline: false isLabel: true text: 'x'", 0, 0, true, false, 0, false,
       -1, "x"},
      {"unsupported justification centres", "fontName: 'Probe Sans' justification: AE_TEXT_UNSUPPORTED", 0, 2, true,
       false, 0, false, -1, ""},
      {"centred", "fontName: 'Probe Sans' justification: AE_TEXT_CENTER", 0, 2, true, false, 0, false, -1, ""},
      {"no label: styles but no text", "fontName: 'Probe Sans' text: 'hidden'", 0, 0, true, false, 0, false, -1, ""},
  };
  for (const Case& test : cases) {
    // Adds the row's description to failure messages, which would otherwise not tell which case
    // failed.
    SCOPED_TRACE(test.what);
    std::unique_ptr<CQXSceneView> view =
        Build(std::string("layer { id: 1 textinfo { fontColor { alpha: 1 red: 1 green: 0.5 blue: 0 } ") +
                  test.textinfo + " } }",
              fonts);
    // The cast gives null for a node of another type, and the ASSERT then leaves the whole test,
    // so later rows do not run.
    auto* node = QxRuntimeCast<CQXTextSceneNode>(view->GetChild(0));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetFont(0), m_framework->GetTextEngine()->GetFontIdByName(CQXString("Probe Sans")));
    // The composition lists alpha first while CQXColor takes it last: alpha 1, red 1, green 0.5,
    // blue 0 becomes (1, 0.5, 0, 1).
    EXPECT_EQ(node->GetTextColor(0), CQXColor(1.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(node->GetHorizontalAlignment(), test.align);
    EXPECT_EQ(node->HasExplicitTextBox(), test.box);
    EXPECT_EQ(node->IsMultiLine(), test.multiLine);
    EXPECT_EQ(node->GetEllipsis(), test.ellipsis);
    EXPECT_EQ(node->GetStyle(0).allCaps, test.allCaps);
    EXPECT_EQ(node->GetLineHeight(0), test.lineHeight);
    EXPECT_EQ(node->GetText().GetStdString(), test.text);
  }
}

// Two layers name the same missing font and two warnings are expected, so the warning is not
// merged per font name. The requested size of 18 survives the fallback; only the font itself is
// replaced.
TEST_F(TextLayers, AnUnknownFontFallsBackToFont0WithAWarningPerLayer) {
  qxtest::LogCapture log;
  std::unique_ptr<CQXSceneView> view = Build(
      "layer { id: 1 textinfo { fontName: 'Nowhere Sans' fontSize: 18 } }" " layer { id: 2 textinfo { fontName: 'Nowhere Sans' fontSize: 18 } }");
  EXPECT_EQ(QxRuntimeCast<CQXTextSceneNode>(view->GetChild(0))->GetFont(0), 0);
  EXPECT_EQ(QxRuntimeCast<CQXTextSceneNode>(view->GetChild(0))->GetFontSize(0), 18);
  EXPECT_EQ(log.Count("Missing font Nowhere Sans. Falling back to default."), 2u);
}

TEST_F(TextLayers, TheMarkupParserPropertyChoosesHowTheTextIsSet) {
  struct Case {
    const char* property;
    bool markedUp;
    bool warned;
  };
  // Parsing is on by default. Property values match in any letter case ("NONE", "Qorvex"), but the
  // key does not, so "Markup-Parser" is ignored and the default stays. An unknown value turns
  // parsing off and logs a warning. With the key given twice the first entry wins, here "none"
  // over "qorvex".
  const Case cases[] = {
      {"", true, false},
      {"properties { key: 'markup-parser' value: 'NONE' }", false, false},
      {"properties { key: 'markup-parser' value: 'Qorvex' }", true, false},
      {"properties { key: 'markup-parser' value: 'html' }", false, true},
      {"properties { key: 'markup-parser' value: 'none' } properties { key: 'markup-parser' value: 'qorvex' }", false,
       false},
      {"properties { key: 'Markup-Parser' value: 'none' }", true, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.property);
    qxtest::LogCapture log;
    // The backslashes are unescaped twice: four in this literal are two in the message text, which
    // its parser reads as one. The layer's text is therefore ab\{color:red}cd\{end}.
    const aefilter::AELayout layout = CompositionMessage(
        std::string("layer { id: 1 textinfo { isLabel: true text: 'ab\\\\{color:red}cd\\\\{end}' } ") + test.property +
        " }");
    // The query runs before Build, so the warning checked next comes from this call and not from
    // building the view.
    EXPECT_EQ(CQXAEFilterUtilities::IsMarkupParserEnabled(layout.activecomp().layer(0)), test.markedUp);
    EXPECT_EQ(log.Contains("Unknown markup-parser value [html] -- markup parsing will be disabled."), test.warned);
    std::unique_ptr<CQXSceneView> view = Build(qxtest::CompositionAsset(layout));
    auto* node = QxRuntimeCast<CQXTextSceneNode>(view->GetChild(0));
    ASSERT_NE(node, nullptr);
    // With parsing on, both tags are taken out and "abcd" remains; with it off, the tags stay in
    // the text as plain characters.
    EXPECT_EQ(node->GetText().GetStdString(), test.markedUp ? "abcd" : "ab\\{color:red}cd\\{end}");
  }
}

TEST_F(TextLayers, LabelsAreTranslated) {
  class Translator final : public CQXTranslator {
   public:
    bool LoadFromFile(const CQXString&) override { return true; }
    bool LoadFromMemory(const void*, uint32_t) override { return true; }
    // Text without a translation is returned unchanged, so labels other than "Welcome" would keep
    // their source text.
    CQXString Translate(const CQXString& text) override { return text == "Welcome" ? CQXString("Bienvenue") : text; }
  };
  // The translator goes in before Build because the label is translated while the node is set up;
  // nothing after Build touches the text.
  m_framework->GetTranslation()->SetTranslator(std::make_shared<Translator>());
  std::unique_ptr<CQXSceneView> view = Build("layer { id: 1 textinfo { isLabel: true text: 'Welcome' } }");
  EXPECT_EQ(QxRuntimeCast<CQXTextSceneNode>(view->GetChild(0))->GetText().GetStdString(), "Bienvenue");
}

}  // namespace
