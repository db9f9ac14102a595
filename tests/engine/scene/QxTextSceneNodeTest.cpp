// Text scene nodes without a GL context: the text and its runs, the layout options and boxes, the
// layout request the node asks for, the geometry the atlas, SDF and bitmap kinds build from a real
// layout (DejaVu Sans through FreeType and HarfBuzz), measuring, the assets each kind registers
// and gives back, the run-time type records, and the fixed-cell label.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "QxLogCapture.h"
#include "QxSceneNodeTestSupport.h"
#include "QxTestFixtures.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/decoders/QxAssetDecoderImage.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/nodes/QxAtlasTextSceneNode.h"
#include "scene/nodes/QxBitmapTextSceneNode.h"
#include "scene/nodes/QxTextLabelSceneNode.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "scene/nodes/QxUnderlineSceneNode.h"
#include "text/QxSDFTextAtlas.h"
#include "text/QxTextEngine.h"
#include "text/QxTextLayout.h"
#include "text/QxTextLayoutParams.h"
#include "view/focus/QxFocusEngines.h"

namespace {

// Side of the atlas for each text kind. It has to hold the 64-pixel glyphs of the SDF atlas as
// well as the small text of these tests.
constexpr uint16_t kAtlasSide = 512;

using qxtest::kDejaVuSans;
using TextStyle = CQXTextSceneNode::TextStyle;

// Opens the protected layout of a text kind to the tests.
template <class Base>
class Opened : public Base {
 public:
  using Base::Base;
  using Base::GetLayout;
};

// A text kind that builds nothing, for what the base does alone.
class PlainText : public CQXTextSceneNode {
 public:
  using CQXTextSceneNode::CQXTextSceneNode;
  using CQXTextSceneNode::GetLayout;
  // Counts the BuildGeometry calls, so a test can tell whether an update walk rebuilt the node.
  int builds = 0;

 protected:
  void BuildGeometry() override { ++builds; }
};

// Reduces the runs to their end indices, which are exclusive. The last run ends at -1, meaning the
// rest of the text: runs over 0..2, 3..5 and the remainder give {3, 6, -1}.
std::vector<int32_t> Ends(const CQXTextSceneNode& node) {
  std::vector<int32_t> ends;
  for (const TextStyle& style : node.GetStyles()) ends.push_back(style.end);
  return ends;
}

// Copies the bytes instead of casting the pointer, which would break the aliasing rules. Trailing
// bytes too few for a float are dropped.
std::vector<float> Floats(const CQXAssetBufferObjectData& buffer) {
  const std::vector<uint8_t>& bytes = buffer.GetData();
  std::vector<float> floats(bytes.size() / sizeof(float));
  std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
  return floats;
}

class TextSceneNode : public qxtest::SceneNodeFixture {
 protected:
  // The engine gets its atlases and font before it becomes the framework's text engine, so a node
  // never meets it half set up. A failed assertion here leaves m_font at -1 and gtest skips the
  // test body.
  void SetUp() override {
    SceneNodeFixture::SetUp();
    ASSERT_TRUE(
        m_engine.Init(0, {{CQXTextEngine::TextType::Atlas, kAtlasSide}, {CQXTextEngine::TextType::SDF, kAtlasSide}}));
    m_font = m_engine.AddFont(CQXString(kDejaVuSans));
    ASSERT_GE(m_font, 0);
    QxSetFrameworkTextEngine(&m_engine);
  }
  // The framework holds a plain pointer to m_engine, so it is cleared before the members are
  // destroyed.
  void TearDown() override {
    QxSetFrameworkTextEngine(nullptr);
    SceneNodeFixture::TearDown();
  }

  // A node of kind T in the fixture's system with the text in DejaVu Sans at size, opaque black.
  template <class T>
  std::unique_ptr<T> MakeText(const char* text, int32_t size = 20) {
    // Setters called without a range style the whole text, and the last run has no fixed end, so
    // they can come before SetText and still cover it.
    auto node = Make<T>("text");
    node->SetFont(m_font);
    node->SetFontSize(size);
    node->SetTextColor(CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
    node->SetText(text);
    return node;
  }

  // Runs the node's update walk, which builds its geometry.
  static void Build(CQXSceneNode& node) { node.Update(); }

  // Declared before m_engine and so destroyed after it: the engine's atlas textures go while the
  // asset services are still there.
  qxtest::ScopedAssetServices m_assets;
  CQXTextEngine m_engine;
  int32_t m_font = -1;
};

// ---- Text, runs and options ----

TEST_F(TextSceneNode, SettingTheSameTextAgainMarksNothing) {
  auto node = Make<PlainText>("text");
  node->SetText("abc");
  EXPECT_TRUE(node->IsTextDirty());
  node->Update();
  EXPECT_EQ(node->builds, 1);
  EXPECT_FALSE(node->IsTextDirty());
  // Taken after the walk has cleared the text mark, so equal flags below show that the second
  // SetText added none.
  const uint16_t flags = node->GetDirtyFlags();
  node->SetText("abc");
  EXPECT_FALSE(node->IsTextDirty());
  EXPECT_EQ(node->GetDirtyFlags(), flags);
  node->Update();
  EXPECT_EQ(node->builds, 1);
  EXPECT_EQ(node->GetTextLength(), 3);
}

TEST_F(TextSceneNode, ALineBreakTurnsMultiLineOnOnlyWithoutAnExplicitBox) {
  const struct {
    const char* text;
    bool explicitBox;
    bool multiLine;
  } cases[] = {
      {"one\ntwo", false, true},
      {"one\rtwo", false, true},
      {"one two", false, false},
      {"one\ntwo", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PlainText node("text");
    // The box has to be there before the text arrives, because SetText is what decides about
    // multi-line.
    if (c.explicitBox) node.SetTextBoxSize(100, 50);
    node.SetText(c.text);
    EXPECT_EQ(node.IsMultiLine(), c.multiLine);
  }
}

TEST_F(TextSceneNode, StylesThatDoNotEndAfterTheirPredecessorAreDropped) {
  PlainText node("text");
  // The ends 5, 3, 9 leave two runs: 3 does not lie after 5, so that style is dropped, and the
  // last survivor's 9 becomes -1 so that the runs cover the whole text.
  std::vector<TextStyle> styles(3, CQXTextSceneNode::GetDefaultStyle());
  styles[0].end = 5;
  styles[1].end = 3;
  styles[2].end = 9;
  qxtest::LogCapture log;
  node.SetStyles(styles);
  EXPECT_EQ(Ends(node), (std::vector<int32_t>{5, -1}));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].message,
            "Overlapping or out-of-order style found at codepoint index 3. The style will be ignored.");

  // A node keeps at least one run, so an empty list is refused and the present runs stay.
  node.SetStyles({});
  EXPECT_EQ(Ends(node), (std::vector<int32_t>{5, -1}));
  EXPECT_EQ(log.Lines().back().message, "Cannot set text styles to an empty list.");
}

TEST_F(TextSceneNode, RangeSettersSplitRunsAtTheRangeEnds) {
  PlainText node("text");
  node.SetText("abcdefgh");
  const CQXColor red(1.0f, 0.0f, 0.0f, 1.0f);
  // The arguments after the value are the first index and a count: 3 and 3 colour the characters 3
  // to 5, which cuts the single run at 3 and at 6.
  node.SetTextColor(red, 3, 3);
  EXPECT_EQ(Ends(node), (std::vector<int32_t>{3, 6, -1}));
  EXPECT_EQ(node.GetTextColor(2), CQXTextSceneNode::GetDefaultStyle().color);
  EXPECT_EQ(node.GetTextColor(3), red);
  EXPECT_EQ(node.GetTextColor(5), red);
  EXPECT_EQ(node.GetTextColor(6), CQXTextSceneNode::GetDefaultStyle().color);

  // A count past the end reaches the end; count 0 changes nothing.
  node.SetFontSize(30, 4, UINT32_MAX);
  EXPECT_EQ(Ends(node), (std::vector<int32_t>{3, 4, 6, -1}));
  // Index 3 lies before the range and keeps the default size 1; index 100 lies past the text and
  // reads the last run.
  EXPECT_EQ(node.GetFontSize(3), 1);
  EXPECT_EQ(node.GetFontSize(100), 30);
  node.SetKerning(7, 0, 0);
  EXPECT_EQ(Ends(node), (std::vector<int32_t>{3, 4, 6, -1}));

  TextStyle bold = CQXTextSceneNode::GetDefaultStyle();
  bold.fontSize = 50;
  bold.end = 2;
  qxtest::LogCapture log;
  // A run from 2 to 2 would be empty, so it is refused.
  node.InsertStyle(bold, 2);
  EXPECT_EQ(log.Lines().back().message, "Cannot assign style with last codepoint index 2 into position 2");
  bold.end = 4;
  // Covers the characters 1 to 3 and so adds a cut at 1. The old cut at 3 remains, although the
  // size is 50 on both sides of it.
  node.InsertStyle(bold, 1);
  EXPECT_EQ(Ends(node), (std::vector<int32_t>{1, 3, 4, 6, -1}));
  EXPECT_EQ(node.GetFontSize(0), 1);
  EXPECT_EQ(node.GetFontSize(1), 50);
  EXPECT_EQ(node.GetFontSize(3), 50);
  EXPECT_EQ(node.GetFontSize(4), 30);

  node.ResetStyles();
  EXPECT_EQ(Ends(node), (std::vector<int32_t>{-1}));
}

TEST_F(TextSceneNode, FontFamilyAndStyleChangesAreAllOrNothing) {
  PlainText node("text");
  node.SetText("abcdef");
  qxtest::LogCapture log;
  node.SetFontStyle("Book", 0, 3);
  EXPECT_EQ(
      log.Lines().back().message,
      "Cannot set font style at codepoint index 0 because the currently-assigned text style has no assigned font.");
  // A run without a font looks for the family's "Regular"; DejaVu Sans calls it "Book".
  node.SetFontFamily("DejaVu Sans", 0, 3);
  EXPECT_EQ(
      log.Lines().back().message,
      "Cannot find font with font family name 'DejaVu Sans' and font style 'Regular'. The text styles will be " "left unmodified.");
  EXPECT_EQ(Ends(node), (std::vector<int32_t>{-1}));

  // Gives the first three characters a font, so the family lookup that follows searches for that
  // font's style, "Book", and succeeds.
  node.SetFont(m_font, 0, 3);
  node.SetFontFamily("DejaVu Sans", 0, 3);
  EXPECT_EQ(node.GetFont(0), m_font);
  EXPECT_EQ(node.GetFont(3), -1);
  EXPECT_EQ(node.GetFontFamily(0), CQXString("DejaVu Sans"));
  EXPECT_EQ(node.GetFontStyle(0), CQXString("Book"));
  EXPECT_EQ(node.GetFontFamily(3), CQXString());

  const size_t before = log.Lines().size();
  // The range crosses two runs, one with a font and one without. A single log line shows that the
  // first failure ends the attempt, and the checks below show that neither run was changed.
  node.SetFontFamily("No Such Family", 0, 6);
  ASSERT_EQ(log.Lines().size(), before + 1);
  EXPECT_EQ(
      log.Lines().back().message,
      "Cannot find font with font family name 'No Such Family' and font style 'Book'. The text styles will be " "left unmodified.");
  // Only one face of the family has been added to the engine, so "Oblique" is not found.
  node.SetFontStyle("Oblique", 0, 3);
  EXPECT_EQ(
      log.Lines().back().message,
      "Cannot set font style at codepoint index 0 because the currently-assigned font that that index does not " "exist.");
  EXPECT_EQ(Ends(node), (std::vector<int32_t>{3, -1}));
  EXPECT_EQ(node.GetFont(0), m_font);
}

TEST_F(TextSceneNode, MarkedUpTextGivesPlainTextAndRuns) {
  PlainText node("text");
  // Set before the markup is parsed, because the parsed runs start from the node's first run.
  node.SetFontSize(12);
  node.SetMarkedUpText(R"(ab\{color:red}cd\{end}ef)");
  // The two markup tags vanish from the text, and red runs from index 2 to 4, counted in the plain
  // text. The display text keeps the markup.
  EXPECT_EQ(node.GetText(), CQXString("abcdef"));
  EXPECT_EQ(node.GetDisplayText(), CQXString(R"(ab\{color:red}cd\{end}ef)"));
  EXPECT_EQ(Ends(node), (std::vector<int32_t>{2, 4, -1}));
  EXPECT_EQ(node.GetTextColor(2), CQXColor::Named()[CQXColor::Red]);
  // Runs parsed from the node's first run keep its size.
  EXPECT_EQ(node.GetFontSize(3), 12);

  // Text without markup drops the earlier red run and leaves the display text empty.
  node.SetMarkedUpText("plain");
  EXPECT_EQ(Ends(node), (std::vector<int32_t>{-1}));
  EXPECT_TRUE(node.GetDisplayText().IsEmpty());
}

TEST_F(TextSceneNode, TheEffectiveBoxFollowsTheAlignmentWithoutAnExplicitBox) {
  constexpr int32_t U = CQXTextSceneNode::kUnboundedSide;
  // The box is x, y, width, height. Without an explicit box, x puts the alignment edge on the
  // node's origin: right-aligned at 200 wide spans -200 to 0. Centring 201 gives -100, as the half
  // is cut to a whole number.
  const struct {
    uint8_t alignment;
    int32_t maximumWidth;
    bool explicitBox;
    glm::ivec4 box;
  } cases[] = {
      {CQXTextSceneNode::AlignRight, 200, false, {-200, 0, 200, U}},
      {CQXTextSceneNode::AlignRight, 0, false, {-U, 0, U, U}},
      {CQXTextSceneNode::AlignCenter, 201, false, {-100, 0, 201, U}},
      {CQXTextSceneNode::AlignLeft, 0, false, {0, 0, U, U}},
      {CQXTextSceneNode::AlignRight, 0, true, {0, 0, 80, 40}},
  };
  for (const auto& c : cases) {
    PlainText node("text");
    node.SetHorizontalAlignment(c.alignment);
    // An explicit box starts at 0, 0 whatever the alignment is.
    if (c.explicitBox) {
      node.SetTextBoxSize(80, 40);
    } else {
      node.SetMaximumWidth(c.maximumWidth);
    }
    glm::ivec4 box;
    node.GetTextBox(box.x, box.y, box.z, box.w);
    EXPECT_EQ(box, c.box) << int(c.alignment) << " " << c.maximumWidth;
  }
}

TEST_F(TextSceneNode, TheRequestScalesSizesByTheSurfaceScale) {
  auto node = Make<PlainText>("text");
  node->SetText("a b");
  node->SetFont(m_font);
  node->SetFontSize(20);
  node->SetLineHeight(30, 2, 1);
  node->SetHorizontalAlignment(CQXTextSceneNode::AlignCenter);
  node->SetEllipsis(1);
  node->SetMaximumWidth(100);
  // Unequal scales show which one each value takes.
  node->SetScale(glm::vec3(1.5f, 2.0f, 1.0f));
  node->Update();
  const auto result = node->GetLayout();
  ASSERT_NE(result.request, nullptr);
  const CQXTextLayoutParams& request = *result.request;
  // WordWrap is expected although nothing here called SetMultiLine and the text has no line break.
  EXPECT_EQ(request.flags, CQXTextLayoutParams::AlignCenter | CQXTextLayoutParams::Truncate |
                               CQXTextLayoutParams::WordWrap | CQXTextLayoutParams::FontInstanceFlag);
  // The request's own scale is the larger of 1.5 and 2.0. The right edge takes the horizontal
  // scale, 100 × 1.5, and the bottom the vertical one.
  EXPECT_FLOAT_EQ(request.scale, 2.0f);
  EXPECT_FLOAT_EQ(request.right, 150.0f);
  EXPECT_FLOAT_EQ(request.bottom, CQXTextSceneNode::kUnboundedSide * 2.0f);
  // The line height set on character 2 cuts the text into 0..1, 2 and the open end. The middle
  // run's explicit height is scaled too: 30 × 1.5 = 45.
  ASSERT_EQ(request.fontRuns.size(), 3u);
  // Sizes take the smaller scale; an automatic line height is 1.2 times the scaled size.
  EXPECT_FLOAT_EQ(request.fontRuns[0].size, 30.0f);
  EXPECT_FLOAT_EQ(request.fontRuns[0].leading, 36.0f);
  EXPECT_FLOAT_EQ(request.fontRuns[1].leading, 45.0f);
  EXPECT_EQ(request.fontRuns[2].end, CQXFontRun::EndOfText);
  EXPECT_NE(result.layout, nullptr);

  // An unchanged request keeps the layout; a changed one makes a new one.
  EXPECT_EQ(node->GetLayout().layout, result.layout);
  // The length and the runs stay the same and just one character differs, so the comparison of
  // requests has to include the text itself.
  node->SetText("a c");
  EXPECT_NE(node->GetLayout().layout, result.layout);
}

// Records the change codes the scene manager's node observer is told.
class CodeRecorder : public IQXSceneNodeObserver {
 public:
  // Ignores which node changed, so a test should attach a single node to the manager.
  void OnNodeChanged(CQXSceneNode*, int32_t code) override { codes.push_back(code); }
  std::vector<int32_t> codes;
};

TEST_F(TextSceneNode, ChangesAreToldToTheNodeObserverByCode) {
  // Declared before the node and so destroyed after it, since the node points at the manager.
  CQXSceneManager manager(&CQXQorvexFocusEngine::GetClassTypeInfo());
  CodeRecorder recorder;
  manager.SetNodeObserver(&recorder);
  PlainText node("text");
  node.SetSceneManager(&manager);
  node.SetText("abc");
  // The same text again is told to nobody: the eleven setter calls here give ten codes.
  node.SetText("abc");
  node.SetTextColor(CQXColor(1.0f, 0.0f, 0.0f, 1.0f), 0, 1);
  node.SetFont(m_font);
  node.SetFontSize(10);
  node.SetLineHeight(12);
  // A decoration change arrives as the general text styles code.
  node.SetTextDecoration(1);
  node.SetHorizontalAlignment(CQXTextSceneNode::AlignRight);
  node.SetEllipsis(1);
  // The box starts at 0 by 0, so this call changes just the width and the next one just the
  // height; each reports one code.
  node.SetTextBoxSize(100, 0);
  node.SetTextBoxSize(100, 50);
  EXPECT_EQ(recorder.codes, (std::vector<int32_t>{
                                QxNodeTextChanged, QxNodeTextRunColorChanged, QxNodeFontChanged, QxNodeFontSizeChanged,
                                QxNodeLineHeightChanged, QxNodeTextStylesChanged, QxNodeAlignmentChanged,
                                QxNodeEllipsisChanged, QxNodeTextBoxWidthChanged, QxNodeTextBoxHeightChanged}));
  // The recorder is destroyed before the manager, which must not keep a pointer to it.
  manager.SetNodeObserver(nullptr);
}

// ---- Geometry ----

TEST_F(TextSceneNode, AtlasTextDrawsAQuadPerGlyph) {
  auto node = MakeText<CQXAtlasTextSceneNode>("abc");
  Build(*node);
  ASSERT_NE(node->GetMesh(), nullptr);
  ASSERT_NE(node->GetVertexBuffer(), nullptr);
  // Three glyphs with 4 corners each make 12 vertices of 11 floats.
  EXPECT_EQ(Floats(*node->GetVertexBuffer()).size(), 12u * 11u);
  // Two triangles per glyph take 6 indices, so 3 glyphs make 18.
  EXPECT_EQ(node->GetMesh()->GetDrawCount(), 18);
  EXPECT_FALSE(node->IsTextDirty());
  ASSERT_NE(node->GetMaterial(0), nullptr);
  EXPECT_EQ(node->GetMaterial(0)->GetTexture(0), m_engine.GetTextAtlas()->GetTexture());

  // The mesh spans the text bounds; the quads' corners lie inside them.
  float x, y, w, h;
  node->GetTextBounds(x, y, w, h);
  EXPECT_GT(w, 20.0f);
  EXPECT_EQ(node->GetSize(), glm::vec3(w, h, 1.0f));
  // The matrix scales by the size of the text bounds, so the vertex positions are stored as
  // fractions of that size.
  const glm::mat4& matrix = node->GetMesh()->GetMatrix();
  EXPECT_FLOAT_EQ(matrix[0][0], w);
  EXPECT_FLOAT_EQ(matrix[1][1], h);
  const std::vector<float> v = Floats(*node->GetVertexBuffer());
  // Steps one vertex at a time: x comes first and alpha is at offset 9. The upper limit of 1.05
  // lets ink reach slightly past the bounds.
  for (size_t i = 0; i < v.size(); i += 11) {
    EXPECT_GE(v[i], 0.0f);
    EXPECT_LE(v[i], 1.05f);
    EXPECT_FLOAT_EQ(v[i + 9], 1.0f);  // opaque black, premultiplied
  }

  // Editing rebuilds in the same buffer and mesh.
  const auto buffer = node->GetVertexBuffer();
  const auto mesh = node->GetMesh();
  node->SetText("abcde");
  Build(*node);
  EXPECT_EQ(node->GetVertexBuffer(), buffer);
  EXPECT_EQ(node->GetMesh(), mesh);
  EXPECT_EQ(mesh->GetDrawCount(), 30);
}

TEST_F(TextSceneNode, AnEmptyTextHasNoMeshAndNoSize) {
  // Built with glyphs first, so the test shows an existing mesh being taken away and not just one
  // that was never made.
  auto node = MakeText<CQXAtlasTextSceneNode>("abc");
  Build(*node);
  ASSERT_NE(node->GetMesh(), nullptr);
  node->SetText("");
  Build(*node);
  EXPECT_EQ(node->GetMesh(), nullptr);
  EXPECT_EQ(node->GetSize(), glm::vec3(0.0f));
  // The mark is cleared even though there is nothing to draw, so the next walk does not build
  // again.
  EXPECT_FALSE(node->IsTextDirty());
}

TEST_F(TextSceneNode, UnderlinedRunsGetASegmentEachInTheirColour) {
  // The layout styles each paragraph by the first run that ends at or after its start, so the
  // second line's run starts at the line break.
  auto node = MakeText<CQXAtlasTextSceneNode>("abc\ndef");
  // Index 3 is the line break and the count 4 reaches the final character, so the first line stays
  // opaque black and the second becomes half-transparent blue.
  node->SetTextColor(CQXColor(0.0f, 0.0f, 1.0f, 0.5f), 3, 4);
  node->SetTextDecoration(1);
  Build(*node);
  CQXUnderlineSceneNode* underline = node->GetUnderline();
  ASSERT_NE(underline, nullptr);
  ASSERT_NE(underline->GetVertexBuffer(), nullptr);
  const std::vector<float> v = Floats(*underline->GetVertexBuffer());
  // Two segments of 4 corners with 7 floats each, so the second segment starts at float 28. Within
  // a vertex x is at 0, y at 1, blue at 5 and alpha at 6.
  ASSERT_EQ(v.size(), 2u * 4u * 7u);
  // Each segment runs below its line's glyphs, from the first glyph's ink to the last one's
  // advance, in its run's colour as stored (not premultiplied).
  EXPECT_LT(v[0], v[7]);
  // y grows downwards, so the second line's segment has the larger value.
  EXPECT_LT(v[1], v[28 + 1]);
  // The second line's segment starts at its own first glyph, not where the first line's ended.
  EXPECT_LT(v[28], v[7]);
  // y is a fraction of the height of both lines together, so the first line's segment lies well
  // below the top yet above the second's.
  EXPECT_GT(v[1], 0.3f);
  EXPECT_FLOAT_EQ(v[5], 0.0f);
  EXPECT_FLOAT_EQ(v[28 + 5], 1.0f);
  EXPECT_FLOAT_EQ(v[28 + 6], 0.5f);
  // The segments are in the same fractional coordinates as the glyphs, so both meshes need the
  // same matrix to line up.
  EXPECT_EQ(underline->GetMesh()->GetMatrix(), node->GetMesh()->GetMatrix());

  // A rebuild without underlines empties the child.
  node->SetTextDecoration(0);
  Build(*node);
  // The child node stays and draws nothing, which is why the pointer taken earlier can still be
  // used.
  EXPECT_EQ(underline->GetMesh()->GetDrawCount(), 0);
}

TEST_F(TextSceneNode, SDFTextIsLaidOutAtTheAtlasGlyphSize) {
  // Opened because the test reads the protected layout; the atlas node next to it serves only for
  // comparing bounds.
  auto sdf = MakeText<Opened<CQXSDFAtlasTextSceneNode>>("Hello", 16);
  auto atlas = MakeText<CQXAtlasTextSceneNode>("Hello", 16);
  Build(*sdf);
  Build(*atlas);
  const auto result = sdf->GetLayout();
  ASSERT_NE(result.request, nullptr);
  ASSERT_NE(m_engine.GetSDFTextAtlas(), nullptr);
  EXPECT_EQ(m_engine.GetSDFTextAtlas()->GetFontSize(), 64);
  // The glyph size of the atlas over the font size: 64 / 16 = 4.
  EXPECT_FLOAT_EQ(result.factor, 4.0f);
  EXPECT_FLOAT_EQ(result.request->fontRuns[0].size, 64.0f);
  EXPECT_FLOAT_EQ(result.request->fontRuns[0].leading, 64.0f * 1.2f);
  // Distances come back divided by 4: the bounds are the 64-pixel layout's, a quarter as large.
  float x, y, w, h;
  sdf->GetTextBounds(x, y, w, h);
  EXPECT_FLOAT_EQ(w, result.layout->GetLine(0)->GetWidth() / 4.0f);
  EXPECT_FLOAT_EQ(y, -result.layout->GetFirstLineAscent() / 4.0f);
  float ax, ay, aw, ah;
  atlas->GetTextBounds(ax, ay, aw, ah);
  // The two kinds are laid out at different sizes, 64 and 16 pixels, so their bounds agree only
  // roughly.
  EXPECT_NEAR(w, aw, 2.0f);
  EXPECT_NEAR(h, ah, 1.0f);
  ASSERT_NE(sdf->GetVertexBuffer(), nullptr);
  // Five glyphs with 4 corners each; an SDF vertex has 12 floats, one more than an atlas vertex.
  EXPECT_EQ(Floats(*sdf->GetVertexBuffer()).size(), 20u * 12u);
  EXPECT_EQ(sdf->GetMesh()->GetDrawCount(), 30);
}

TEST_F(TextSceneNode, AGlyphTheAtlasCannotHoldIsSkippedAndLogged) {
  // A 40-pixel atlas takes a small glyph but not a 48-pixel capital.
  CQXTextEngine small;
  ASSERT_TRUE(small.Init(0, {{CQXTextEngine::TextType::Atlas, 40}}));
  const int32_t font = small.AddFont(CQXString(kDejaVuSans));
  // Replaces the fixture's engine for this test. It has to be put back before the local engine is
  // destroyed at the end.
  QxSetFrameworkTextEngine(&small);
  auto node = Make<CQXAtlasTextSceneNode>("text");
  node->SetFont(font);
  node->SetFontSize(48);
  // Shrinks the second character alone, so the full stop fits into the atlas while the W stays at
  // 48 pixels.
  node->SetFontSize(8, 1, 1);
  node->SetTextColor(CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
  node->SetText("W.");
  qxtest::LogCapture log;
  Build(*node);
  int notFound = 0;
  // Counts by message, since other lines may be logged during the build.
  for (const auto& line : log.Lines()) notFound += line.message == "Text node glyph not found." ? 1 : 0;
  EXPECT_EQ(notFound, 1);
  ASSERT_NE(node->GetMesh(), nullptr);
  // Six indices are one quad: the full stop is drawn although the glyph before it was skipped.
  EXPECT_EQ(node->GetMesh()->GetDrawCount(), 6);

  // Nothing that fits: the geometry is cleared and that is logged.
  node->SetText("WW");
  // Set for the whole text, because the second character's run still has size 8 and its W could
  // fit.
  node->SetFontSize(48);
  Build(*node);
  EXPECT_EQ(log.Lines().back().message, "Text node no text...");
  EXPECT_EQ(node->GetMesh(), nullptr);
  // The node goes first, while the engine whose atlas texture its material uses is still alive.
  node.reset();
  QxSetFrameworkTextEngine(&m_engine);
}

TEST_F(TextSceneNode, BitmapTextRasterisesTheGlyphRectangleWithAMargin) {
  auto node = MakeText<Opened<CQXBitmapTextSceneNode>>("Hi!");
  Build(*node);
  const auto result = node->GetLayout();
  ASSERT_NE(result.layout, nullptr);
  // Start values far outside the layout, so the first glyph replaces all four.
  float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
  const CQXTextLayoutLine* line = result.layout->GetLine(0);
  for (uint32_t r = 0; r < line->GetRunCount(); ++r)
    for (uint32_t g = 0; g < line->GetRun(r)->GetGlyphCount(); ++g) {
      const CQXTextLayoutGlyph& glyph = line->GetRun(r)->GetGlyph(g);
      left = std::min(left, glyph.x);
      top = std::min(top, glyph.y);
      right = std::max(right, glyph.x + glyph.width);
      bottom = std::max(bottom, glyph.y + glyph.height);
    }
  ASSERT_NE(node->GetTexture(), nullptr);
  const std::shared_ptr<CQXBitmap>& bitmap = node->GetTexture()->PeekBitmap();
  ASSERT_NE(bitmap, nullptr);
  // Each edge is rounded on its own and 2 pixels are added on both sides. Edges at 1.6 and 20.4
  // give 20 - 2 + 4 = 22, where rounding their distance of 18.8 would give 23.
  EXPECT_EQ(bitmap->GetWidth(), static_cast<int>(std::round(right) - std::round(left) + 4));
  EXPECT_EQ(bitmap->GetHeight(), static_cast<int>(std::round(bottom) - std::round(top) + 4));
  // One texel per pixel: the quad starts 2 pixels left of the ink and is as wide as the bitmap.
  const glm::mat4& matrix = node->GetMesh()->GetMatrix();
  const CQXAABB& box = node->GetMesh()->GetBoundingBox();
  EXPECT_FLOAT_EQ(matrix[3][0], 0.0f);
  EXPECT_EQ(node->GetMaterial(0)->GetTexture(0), node->GetTexture());
  EXPECT_FLOAT_EQ(box.GetMin().x, 0.0f);
  float x, y, w, h;
  node->GetTextBounds(x, y, w, h);
  // The node's size is that of the text bounds, so the margin of the picture does not count
  // towards it.
  EXPECT_EQ(node->GetSize(), glm::vec3(w, h, 1.0f));

  // An empty text: no mesh, no size, and a one-pixel picture.
  node->SetText("");
  Build(*node);
  EXPECT_EQ(node->GetMesh(), nullptr);
  EXPECT_EQ(node->GetSize(), glm::vec3(0.0f));
  EXPECT_EQ(node->GetTexture()->PeekBitmap()->GetWidth(), 1);
}

TEST_F(TextSceneNode, TextNodesGiveTheirAssetsBackWhenTheyGo) {
  auto atlas = MakeText<CQXAtlasTextSceneNode>("abc");
  auto sdf = MakeText<CQXSDFAtlasTextSceneNode>("abc");
  auto bitmap = MakeText<CQXBitmapTextSceneNode>("abc");
  // Only this node is underlined, which gives it a child with a vertex buffer of its own to check.
  atlas->SetTextDecoration(1);
  Build(*atlas);
  Build(*sdf);
  Build(*bitmap);
  ASSERT_NE(atlas->GetUnderline(), nullptr);
  // The names are copied out now, because after the nodes are gone they are the only way to ask
  // the manager for the assets.
  const CQXString names[] = {
      atlas->GetVertexBuffer()->GetName(),
      sdf->GetVertexBuffer()->GetName(),
      bitmap->GetTexture()->GetName(),
      atlas->GetUnderline()->GetVertexBuffer()->GetName(),
  };
  // All three nodes are called "text", so the asset names use the unique name to keep them apart.
  EXPECT_EQ(names[0], CQXString("AtlasTextVertices[") + atlas->GetUniqueName() + "]");
  EXPECT_EQ(names[1], CQXString("SDFTextVertices[") + sdf->GetUniqueName() + "]");
  // Shows that the assets are registered at this point; otherwise finding none after the resets
  // would prove nothing.
  for (const CQXString& name : names) EXPECT_NE(m_assets.manager.GetAsset(name), nullptr) << name.GetCString();
  atlas.reset();
  sdf.reset();
  bitmap.reset();
  for (const CQXString& name : names) EXPECT_EQ(m_assets.manager.GetAsset(name), nullptr) << name.GetCString();
}

// ---- Alignment, wrapping, ellipsis and measuring ----

TEST_F(TextSceneNode, AlignmentPlacesTheTextInItsBox) {
  const struct {
    uint8_t alignment;
    bool explicitBox;
    float expectedX;  // in widths: the bounds' x is this × (box width) + that × (text width)
    float ofText;
  } cases[] = {
      {CQXTextSceneNode::AlignLeft, true, 0.0f, 0.0f},     {CQXTextSceneNode::AlignRight, true, 1.0f, -1.0f},
      {CQXTextSceneNode::AlignCenter, true, 0.5f, -0.5f},  {CQXTextSceneNode::AlignRight, false, 0.0f, -1.0f},
      {CQXTextSceneNode::AlignCenter, false, 0.0f, -0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.alignment) << " " << c.explicitBox);
    auto node = MakeText<CQXAtlasTextSceneNode>("Text");
    node->SetHorizontalAlignment(c.alignment);
    if (c.explicitBox) node->SetTextBoxSize(200, 40);
    Build(*node);
    float x, y, w, h;
    node->GetTextBounds(x, y, w, h);
    // For a text 40 wide, right alignment gives 200 - 40 = 160 in the box. Without a box it gives
    // -40, so the text ends at the node's origin.
    EXPECT_NEAR(x, c.expectedX * 200.0f + c.ofText * w, 0.01f);
    EXPECT_NEAR(node->GetMesh()->GetMatrix()[3][0], x, 0.01f);
    // The ink lies where the alignment put it.
    const glm::vec4 ink = node->GetGlyphBounds();
    // The tolerance is there because a glyph's ink does not start exactly at its pen position or
    // end exactly at its advance.
    EXPECT_NEAR(ink.x, x, 3.0f);
    EXPECT_NEAR(ink.z, x + w, 3.0f);
  }
}

TEST_F(TextSceneNode, WrappingAndEllipsisFollowTheBox) {
  auto wide = MakeText<CQXAtlasTextSceneNode>("one two three four");
  // Wide enough for a single line, whose height is the measure for the wrapped text below.
  wide->SetTextBoxSize(1000, 200);
  wide->SetMultiLine(true);
  Build(*wide);
  auto narrow = MakeText<CQXAtlasTextSceneNode>("one two three four");
  narrow->SetTextBoxSize(70, 200);
  narrow->SetMultiLine(true);
  Build(*narrow);
  EXPECT_LT(narrow->GetSize().x, 70.5f);
  // More than two and a half times the height of one line means at least three lines.
  EXPECT_GT(narrow->GetSize().y, 2.5f * wide->GetSize().y);
  EXPECT_GT(narrow->GetMesh()->GetDrawCount(), 0);

  // On one line, the ellipsis cuts the text to the box.
  auto cut = MakeText<CQXAtlasTextSceneNode>("one two three four");
  cut->SetTextBoxSize(80, 30);
  cut->SetEllipsis(1);
  Build(*cut);
  // Half a pixel of slack over the box width of 80.
  EXPECT_LE(cut->GetGlyphBoundsWidth(), 80.5f);
  // Fewer quads than the full text even with the ellipsis counted, so glyphs were really dropped.
  EXPECT_LT(cut->GetMesh()->GetDrawCount(), wide->GetMesh()->GetDrawCount());
}

// A layout config that passes the constraint through, as the layouts do for a plain child.
class PassThroughConfig : public IQXLayoutConfig {
 public:
  bool IsLayoutable() const override { return true; }
  void ConfigureFromNode(const CQXSceneNode&) override {}
  // An unspecified axis keeps the node's own size and any other mode takes the offered size as it
  // is, even AtMost. A result that follows the wrapped text therefore comes from the text node,
  // not from this config.
  glm::vec3 GetMeasuredSize(CQXSceneNode& node, const CQXMeasureSpec& x, const CQXMeasureSpec& y,
                            const CQXMeasureSpec& z) override {
    const glm::vec3& size = node.GetSize();
    return glm::vec3(x.mode == CQXMeasureSpec::Unspecified ? size.x : x.size,
                     y.mode == CQXMeasureSpec::Unspecified ? size.y : y.size,
                     z.mode == CQXMeasureSpec::Unspecified ? size.z : z.size);
  }
};

TEST_F(TextSceneNode, MeasuringLaysTheTextOutInTheOfferedBox) {
  auto node = MakeText<CQXAtlasTextSceneNode>("one two three four");
  node->SetTextBoxSize(1000, 200);
  node->SetMultiLine(true);
  Build(*node);
  const glm::vec2 oneLine = node->MeasureText(1000, 200);
  const glm::vec2 wrapped = node->MeasureText(70, 200);
  // Checked after measuring at 70 wide as well, so it also shows that MeasureText leaves the
  // node's own size alone.
  EXPECT_NEAR(oneLine.x, node->GetSize().x, 0.01f);
  EXPECT_LT(wrapped.x, 70.5f);
  EXPECT_GT(wrapped.y, 2.5f * oneLine.y);

  // A layout pass offering 70 wide re-boxes the text and rebuilds it at once.
  node->SetLayoutConfig(std::make_unique<PassThroughConfig>());
  // The measure pass has to be invalidated and begun before Measure is called, and Arrange comes
  // after it.
  node->InvalidateLayout(CQXSceneNode::LayoutMeasure);
  node->BeginLayoutPass();
  node->Measure({CQXMeasureSpec::AtMost, 70.0f}, {CQXMeasureSpec::Unspecified, 0.0f},
                {CQXMeasureSpec::Unspecified, 0.0f});
  EXPECT_NEAR(node->GetMeasuredSize().x, wrapped.x, 0.01f);
  EXPECT_NEAR(node->GetMeasuredSize().y, wrapped.y, 0.01f);
  EXPECT_FLOAT_EQ(node->GetMeasuredSize().z, 1.0f);
  node->Arrange();
  int32_t bx, by, bw, bh;
  node->GetTextBox(bx, by, bw, bh);
  // The width is the one the pass offered. The height stays the explicit 200, because the pass
  // left that axis unspecified.
  EXPECT_EQ(bw, 70);
  EXPECT_EQ(bh, 200);
  EXPECT_NEAR(node->GetSize().y, wrapped.y, 0.01f);
}

// ---- Type records ----

TEST_F(TextSceneNode, TheKindsAreCreatableByNameAndTheBaseIsNot) {
  for (const char* name : {"CQXAtlasTextSceneNode", "CQXSDFAtlasTextSceneNode", "CQXBitmapTextSceneNode"}) {
    std::unique_ptr<CQXSceneNode> node = QxCreateByName<CQXSceneNode>(name);
    ASSERT_NE(node, nullptr) << name;
    EXPECT_EQ(node->GetKindFlags(), CQXSceneNode::KindText);
    EXPECT_TRUE(node->GetTypedObject().typeInfo->IsA(&CQXTextSceneNode::GetClassTypeInfo())) << name;
  }
  EXPECT_FALSE(CQXTextSceneNode::GetClassTypeInfo().IsInstantiable());
  EXPECT_FALSE(CQXTextLabelSceneNode::GetClassTypeInfo().IsInstantiable());
  CQXAtlasTextSceneNode node("quoted");
  // The inner quotes go into the debug text without being escaped.
  node.SetText("say \"hi\"");
  EXPECT_TRUE(node.GetDebugProperties().Contains("text=\"say \"hi\"\""));
}

// ---- Fixed-cell label ----

class TextLabelSceneNode : public qxtest::SceneNodeFixture {
 protected:
  // The character each cell of the label shows.
  static std::string Shown(const CQXTextLabelSceneNode& label) {
    // Works backwards from materials: a cell shows the character whose shared material it holds,
    // found by comparing pointers. A cell that matches none of the characters tried is given as
    // '#', so it stands out in a failed comparison.
    std::string shown;
    for (int32_t i = 0; i < label.GetCellCount(); ++i) {
      const std::shared_ptr<CQXMaterial> material = label.GetCell(i)->GetMaterial(0);
      char found = '#';
      for (char c : std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ ?"))
        if (label.GetCharacterMaterial(static_cast<uint32_t>(c)) == material) found = c;
      shown += found;
    }
    return shown;
  }

  // The asset manager with a loader that decodes PNG, which the label's built-in sheet is.
  struct Services {
    Services() {
      // AddDecoder takes the pointer by reference, so it needs a named variable of the base type
      // and not a temporary.
      std::unique_ptr<CQXAssetDecoder> png = std::make_unique<CQXAssetDecoderPNG>();
      loader.AddDecoder(png);
      IQXAssetServices::SetInstance(&services);
    }
    // Withdraws the instance before the members it refers to are destroyed.
    ~Services() { IQXAssetServices::SetInstance(nullptr); }
    // The services object refers to the manager and the loader, so both have to be declared before
    // it.
    CQXAssetManager manager;
    CQXAssetLoader loader;
    CQXAssetManagerServices services{manager, &loader};
  };

  // Declared before the scene manager and so destroyed after it.
  Services m_assets;
  CQXSceneManager m_manager{&CQXQorvexFocusEngine::GetClassTypeInfo()};
};

TEST_F(TextLabelSceneNode, NumbersAreRightAlignedWithLeadingZeros) {
  std::unique_ptr<CQXTextLabelSceneNode> label = CQXTextLabelSceneNode::Create(&m_manager, 3);
  ASSERT_NE(label, nullptr);
  // A new label shows spaces in all its cells until it is given something.
  EXPECT_EQ(Shown(*label), "   ");
  label->SetNumber(7);
  EXPECT_EQ(Shown(*label), "007");
  label->SetNumber(1234);
  // A number with more digits than cells loses its leading ones: 1234 in three cells shows 234.
  EXPECT_EQ(Shown(*label), "234");
  // Cells 12 pixels apart, each an 11 × 11 quad named after its place.
  EXPECT_EQ(label->GetCell(2)->GetName(), CQXString("DigitNode2"));
  EXPECT_EQ(label->GetCell(2)->GetPosition(), glm::vec3(24.0f, 0.0f, 0.0f));
  // The cells differ in material and position while sharing one quad.
  EXPECT_EQ(label->GetCell(0)->GetMesh(), label->GetCell(2)->GetMesh());
}

TEST_F(TextLabelSceneNode, CharactersMapToCapitalsAndQuestionMarks) {
  std::unique_ptr<CQXTextLabelSceneNode> label = CQXTextLabelSceneNode::Create(&m_manager, 4);
  ASSERT_NE(label, nullptr);
  label->SetText("ab-");
  // Small letters become capitals, the hyphen has no picture and becomes a question mark, and the
  // fourth cell is left blank.
  EXPECT_EQ(Shown(*label), "AB? ");
  label->SetText("Z9{?xyz");
  // The opening brace comes right after 'z' in ASCII and must not be taken for a letter. The text
  // is cut after four characters, so "xyz" is not shown.
  EXPECT_EQ(Shown(*label), "Z9??");
  // Every label shares the one registered sheet, whose cells the texture matrices pick.
  std::unique_ptr<CQXTextLabelSceneNode> other = CQXTextLabelSceneNode::Create(&m_manager, 1);
  const auto sheet = m_assets.manager.GetAsset(CQXTextLabelSceneNode::kSheetName);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(other->GetCharacterMaterial('A')->GetTexture(0), label->GetCharacterMaterial('A')->GetTexture(0));
  const glm::mat3& b = label->GetCharacterMaterial('B')->GetTextureMatrix(0);
  const float width = static_cast<float>(label->GetCharacterMaterial('B')->GetTexture(0)->GetWidth());
  // The scale picks a cell 11 texels wide. The offset puts B in the second column of the second of
  // three rows, right after A.
  EXPECT_FLOAT_EQ(b[0][0], 11.0f / width);
  EXPECT_FLOAT_EQ(b[2][0], 11.0f / width);
  EXPECT_FLOAT_EQ(b[2][1], 1.0f / 3.0f);
}

}  // namespace
