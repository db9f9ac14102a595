// The scene tree inspector: its report texts for a fixture tree in every mode, the text pieces
// they are made of, picking through the panel's scene root, its configuration and views, and the
// three overlay views drawn on a headless GL context.
#include "devtools/widgets/QxInspectorWidget.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../automation/QxNodeDisplayTestSupport.h"
#include "../../overlay/QxGeometryBatchTestSupport.h"
#include "../../renderer/QxDrawListTestSupport.h"
#include "QxTestFixtures.h"
#include "asset/gpu/QxAssetTexture.h"
#include "devtools/QxDevPanel.h"
#include "devtools/widgets/QxInspectorWidgetViews.h"
#include "layout/QxAutoLinearLayout.h"
#include "layout/QxGridLayout.h"
#include "layout/QxLayoutConfig.h"
#include "overlay/geo/QxGeoButton.h"
#include "overlay/geo/QxGeoScene.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/nodes/QxAtlasTextSceneNode.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "signal/time/QxTime.h"
#include "text/QxTextEngine.h"
#include "view/QxSceneView.h"
#include "view/focus/QxFocusEngines.h"

namespace {

// ---- Text pieces ----

TEST(InspectorReportPieces, NumbersColoursAndGravityKeywords) {
  // One row per formatted text. FormatGravity writes into an output string, so its four results
  // are prepared first and the table only compares finished strings.
  struct Case {
    const char* what;
    CQXString got;
    const char* want;
  };
  CQXString centre;
  // The first vector is the gravity itself, the second the fallback for its unset components,
  // where -1 means unset. All three are set here, so the fallback has no effect.
  CQXInspectorWidget::FormatGravity(glm::vec3(0.5f, 0.5f, 0.0f), glm::vec3(-1.0f), centre);
  CQXString fallback;
  // Resolved per component: x is unset in both and stays -1, y keeps its own 1, and z takes 0 from
  // the fallback, giving (-1, 1, 0).
  CQXInspectorWidget::FormatGravity(glm::vec3(-1.0f, 1.0f, -1.0f), glm::vec3(-1.0f, 0.0f, 0.0f), fallback);
  CQXString custom;
  CQXInspectorWidget::FormatGravity(glm::vec3(0.25f, 0.0f, 0.0f), glm::vec3(0.0f), custom);
  CQXString none;
  CQXInspectorWidget::FormatGravity(glm::vec3(-1.0f), glm::vec3(-1.0f), none);
  // A caret and three digits select a colour and the value follows without a gap, so ^2922.00 is
  // ^292 and then 2.00. Compared values are green (^292) above the reference, red (^922) below it
  // and white (^999) when equal. Matrix values are padded to eight characters with at most one
  // decimal: 10 prints without a fraction, -0.25 prints as -0.2.
  const Case cases[] = {
      {"scale 1 white", CQXInspectorWidget::FormatCompared(1.0f, 1.0f, 2, true), "^9991.00"},
      {"above green", CQXInspectorWidget::FormatCompared(2.0f, 1.0f, 2, true), "^2922.00"},
      {"below red", CQXInspectorWidget::FormatCompared(0.5f, 1.0f, 2, true), "^9220.50"},
      {"trimmed", CQXInspectorWidget::FormatCompared(2.5f, 0.0f, 1, false), "^2922.5"},
      {"trimmed whole", CQXInspectorWidget::FormatCompared(3.0f, 0.0f, 1, false), "^2923"},
      {"vector", CQXInspectorWidget::FormatVector(glm::vec3(2.0f, 1.0f, 0.5f), 1.0f, 2),
       "^555(^2922.00^555, ^9991.00^555, ^9220.50^555)"},
      {"opacity 1", CQXInspectorWidget::FormatOpacity(1.0f), "^2921.000"},
      {"opacity 0", CQXInspectorWidget::FormatOpacity(0.0f), "^9220.000"},
      {"opacity half", CQXInspectorWidget::FormatOpacity(0.5f), "^9990.500"},
      {"size zero", CQXInspectorWidget::FormatLayoutSize(0.0f), "^9220"},
      {"size unset", CQXInspectorWidget::FormatLayoutSize(-1.0f), "^999N/A"},
      {"size set", CQXInspectorWidget::FormatLayoutSize(12.5f), "^29212.5"},
      {"matrix value", CQXInspectorWidget::FormatMatrixValue(10.0f), "      10"},
      {"matrix negative", CQXInspectorWidget::FormatMatrixValue(-0.25f), "    -0.2"},
      {"matrix wide", CQXInspectorWidget::FormatMatrixValue(123456.75f), "123456.8"},
      {"label", CQXInspectorWidget::ValueAfterLabel(CQXString("^555x: ")), "^555x: ^999"},
      // Centre and front share their fractions: centre comes first.
      {"centre not front", centre, "^999center^555 (^9990.5^555, ^9990.5^555, ^9990^555)"},
      {"fallback, unset red", fallback, "^999custom^555 (^922-1^555, ^9991^555, ^9990^555)"},
      {"custom", custom, "^999custom^555 (^9990.2^555, ^9990^555, ^9990^555)"},
      {"none", none, "^999none^555 (^922-1^555, ^922-1^555, ^922-1^555)"},
  };
  // The row's name goes into the failure message, since the loop gives the same source line for
  // every case.
  for (const Case& c : cases) EXPECT_STREQ(c.got.GetCString(), c.want) << c.what;

  CQXString identity;
  // An exact identity collapses into a single line; any other matrix is written out in full.
  CQXInspectorWidget::AppendMatrix(glm::mat4(1.0f), identity);
  EXPECT_STREQ(identity.GetCString(), "^555 [ ^292Identity^555 ]\n");
  CQXString texture;
  glm::mat3 shifted(1.0f);
  // glm indexes column first, so this is column 2, row 0. The 0.5 appears at the start of the
  // third printed line, which means that a printed line is one glm column. The diagonal is green
  // and the rest white, whatever the values are.
  shifted[2][0] = 0.5f;
  CQXInspectorWidget::AppendMatrix(shifted, texture);
  EXPECT_STREQ(texture.GetCString(),
               "^555 [^292       1^555,^999       0^555,^999       0^555 ]\n"
               "^555 [^999       0^555,^292       1^555,^999       0^555 ]\n"
               "^555 [^999     0.5^555,^999       0^555,^292       1^555 ]\n");
  CQXString properties;
  // The pairs are passed as b, a and printed as a, b, so the output is ordered by key. The first
  // line opens without a colour code, which the caller has to supply.
  CQXInspectorWidget::AppendProperties({{CQXString("b"), CQXString("2")}, {CQXString("a"), CQXString("one")}},
                                       properties);
  EXPECT_STREQ(properties.GetCString(), " a^555 = ^999one\n b^555 = ^9992\n");
}

// ---- A staged scene, the panel built on its manager, and the widget in the panel ----

class InspectorSceneFixture : public qxtest::StagedSceneFixture {
 protected:
  void SetUp() override {
    StagedSceneFixture::SetUp();
    // A fatal assertion only leaves the function it is in, so the base set-up can return here
    // after failing. Going on would then use a stage that is not complete.
    if (HasFatalFailure()) return;
    m_scene = AddScene("main");
    m_panel = std::make_unique<CQXDevPanel>(m_manager.get(), nullptr);
    auto owned = std::make_unique<CQXInspectorWidget>();
    // The panel takes ownership in the next step; this pointer stays usable for as long as m_panel
    // lives.
    m_widget = owned.get();
    m_panel->AddWidget(std::move(owned), true);
    // Opening builds the panel's "DevPanel" scene and its widgets view.
    m_panel->Open();
    m_panel->Close();
    Settle();
  }
  void TearDown() override {
    // The panel was built on the base fixture's manager through a raw pointer, so it has to go
    // before the base tears the manager down.
    m_panel.reset();
    StagedSceneFixture::TearDown();
  }
  // The report label's text.
  std::string Report() const { return m_widget->GetReportLabel()->GetText().GetCString(); }
  // Settles the scene first, so that picking sees nodes added or changed since the last call. A
  // miss becomes the text (none), which keeps table rows and failure messages readable.
  std::string NameAt(int32_t x, int32_t y) {
    Settle();
    CQXSceneNode* node = m_widget->PickNodeAt(x, y);
    return node != nullptr ? node->GetName().GetCString() : "(none)";
  }

  // Borrowed from the scene manager; m_widget below is likewise borrowed from the panel. Only
  // m_panel owns what it points to.
  CQXSceneNode* m_scene = nullptr;
  std::unique_ptr<CQXDevPanel> m_panel;
  CQXInspectorWidget* m_widget = nullptr;
};

// The report fixture: a view "box" holding "item" (moved by (10, 20, 0), scaled (2, 1, 0.5), at
// opacity 0.5), a textured "swatch", and views with an auto-linear and a grid layout.
class InspectorReport : public InspectorSceneFixture {
 protected:
  void SetUp() override {
    InspectorSceneFixture::SetUp();
    if (HasFatalFailure()) return;
    // The box stays at the origin, unscaled and opaque, so the world transform and world opacity
    // of its children equal their local ones.
    m_box = AddNode<CQXSceneView>(*m_scene, "box", glm::vec2(0.0f), glm::vec2(600.0f, 400.0f));
    m_item = AddNode(*m_box, "item", glm::vec2(10.0f, 20.0f), glm::vec2(100.0f, 50.0f));
    m_item->SetScale(glm::vec3(2.0f, 1.0f, 0.5f));
    m_item->SetOpacity(0.5f);
    // Set in reverse alphabetical order, so that the properties report can show that it sorts by
    // key.
    m_item->SetProperty(CQXString("beta"), CQXString("two"));
    m_item->SetProperty(CQXString("alpha"), CQXString("1"));
    std::unique_ptr<CQXSceneNode> swatch =
        CQXSceneNodeUtility::CreateColoredNode(m_manager.get(), CQXColor(1.0f, 0.0f, 0.0f, 1.0f), 40.0f, 30.0f);
    swatch->SetName(CQXString("swatch"));
    // AddChild takes the node over and returns a plain pointer to it; the box owns the swatch from
    // here on.
    m_swatch = m_box->AddChild(std::move(swatch));

    m_row = AddNode<CQXSceneView>(*m_box, "row", glm::vec2(0.0f, 100.0f), glm::vec2(300.0f, 60.0f));
    auto linear = std::make_unique<CQXAutoLinearLayout>();
    linear->SetGravity(CQXLayout::Center);
    // The first and fourth values are the left and right edges: the layout report shows l and r as
    // 5, t and b as 0.
    linear->SetPadding(CQXLayout::Edges{5.0f, 0.0f, 0.0f, 5.0f, 0.0f, 0.0f});
    m_row->SetLayout(std::move(linear));

    m_grid = AddNode<CQXSceneView>(*m_box, "grid", glm::vec2(0.0f, 200.0f), glm::vec2(300.0f, 100.0f));
    auto grid = std::make_unique<CQXGridLayout>();
    grid->SetRows(2);
    grid->SetColumns(3);
    grid->SetUniformColumns(true);
    grid->SetFillOrder(CQXGridLayout::LeftTopToBottom);
    grid->SetPackMode(CQXGridLayout::Tetris);
    // The x component is left unset on purpose of the fallback check: the cell inherits this
    // gravity and must report -1 for x and 1 for y.
    grid->SetGravity(glm::vec3(-1.0f, 1.0f, 0.0f));
    m_grid->SetLayout(std::move(grid));
    m_cell = AddNode(*m_grid, "cell", glm::vec2(0.0f), glm::vec2(50.0f, 40.0f));
    Settle();
    // Switches the widget On once the tree is settled, so the item clicks made by In change the
    // mode and nothing else.
    m_widget->OnClicked();
  }
  std::string In(int32_t mode, CQXSceneNode* node) {
    // Rows 3-7 choose the modes 0-4.
    m_widget->OnConfigurationItemClicked(3 + static_cast<uint32_t>(mode));
    // The node is handed over directly, so the report depends neither on the pointer nor on
    // picking. The chosen mode stays set after the call.
    return m_widget->BuildReportText(node).GetCString();
  }

  CQXSceneView* m_box = nullptr;
  CQXSceneNode* m_item = nullptr;
  CQXSceneNode* m_swatch = nullptr;
  CQXSceneView* m_row = nullptr;
  CQXSceneView* m_grid = nullptr;
  CQXSceneNode* m_cell = nullptr;
};

// The three lines shared by the zoom, properties and matrices reports. There is no newline at the
// end; the tests add it where a section follows.
const char* const kInspectorItemHead = "^555name: ^999item\n^555class: ^999CQXSceneNode\n^555parent: ^999box";
// The scale (2, 1, 0.5) stands on the green diagonal and the position (10, 20, 0) in the last
// line, as that line is the matrix's translation column.
const char* const kInspectorItemLocal =
    "^555 [^292       2^555,^999       0^555,^999       0^555,^999       0^555 ]\n"
    "^555 [^999       0^555,^292       1^555,^999       0^555,^999       0^555 ]\n"
    "^555 [^999       0^555,^999       0^555,^292     0.5^555,^999       0^555 ]\n"
    "^555 [^999      10^555,^999      20^555,^999       0^555,^292       1^555 ]\n";

TEST_F(InspectorReport, GeneralInfoOfAMovedScaledHalfTransparentNode) {
  // Position, anchor, size and rotation are coloured against 0 and scale against 1, so 10.0 is
  // green, while a scale of 0.50 is red although it is positive. The opacity 0.5 is white, being
  // neither fully opaque nor fully transparent.
  EXPECT_EQ(In(CQXInspectorWidget::GeneralInfo, m_item),
            "^555name: ^999item\n^555class: ^999CQXSceneNode^555\ntmplt: ^999N/A\n^555parent: ^999box\n"
            "^555d-parent: ^999box\n"
            "^555position: ^555(^29210.0^555, ^29220.0^555, ^9990.0^555)\n"
            "^555anchor: ^555(^9990.0^555, ^9990.0^555, ^9990.0^555)\n"
            "^555scale: ^555(^2922.00^555, ^9991.00^555, ^9220.50^555)\n"
            "^555size: ^555(^292100.0^555, ^29250.0^555, ^9990.0^555)\n"
            "^555rotation: ^555(^9990.00^555, ^9990.00^555, ^9990.00^555)\n"
            "^555opacity: ^9990.500^555, w-opacity: ^9990.500\n"
            "^555flags: ^292visible^555, ^292w-visible^555, ^999mesh^555");
}

TEST_F(InspectorReport, GeneralInfoOfAViewWithoutTemplateAndOfATexturedNode) {
  const std::string view = In(CQXInspectorWidget::GeneralInfo, m_box);
  // Only the fragment that differs from a plain node is searched for. The view is the scene's
  // direct child, so both parent lines name main.
  EXPECT_NE(view.find("^555\ntmplt: ^922(Unknown)\n^555parent: ^999main\n^555d-parent: ^999main\n"), std::string::npos)
      << view;
  EXPECT_NE(view.find("^555flags: ^292visible^555, ^292w-visible^555, ^999mesh^555"), std::string::npos) << view;

  // Without the null renderer's unit quad the coloured node has no mesh; its texture clamps.
  const std::string textured = In(CQXInspectorWidget::GeneralInfo, m_swatch);
  // rfind cuts from the last flags line to the end, so the comparison also proves that nothing
  // follows the texture and colour lines. A 1 x 1 texture at four bytes a pixel gives the 4 bytes.
  const std::string tail = textured.substr(textured.rfind("^555flags: "));
  EXPECT_EQ(tail,
            "^555flags: ^292visible^555, ^292w-visible^555\n"
            "^555texture: (^9991^555 x ^9991^555) (^9994 bytes^555) [^999LC^555]\n"
            "color: (^999#FFFFFFFF^555)")
      << textured;
}

TEST_F(InspectorReport, NoNodeGivesTheNameLineAndEightEmptyLines) {
  const std::string name = "^555name: ^922(No node at current position)";
  // The padding after the name line differs by mode. Properties still prints its heading and
  // (None), so a missing node and a node without properties end alike.
  const struct {
    int32_t mode;
    std::string want;
  } cases[] = {
      {CQXInspectorWidget::GeneralInfo, name + "\n\n\n\n\n\n\n\n"},
      {CQXInspectorWidget::LargeZoom, name + "\n\n"},
      {CQXInspectorWidget::Properties, name + "\n\n\n^555scene node properties:\n^999 (None)"},
      {CQXInspectorWidget::Matrices, name + "\n\n"},
      {CQXInspectorWidget::Layout, name + "\n\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(In(c.mode, nullptr), c.want) << c.mode;
}

TEST_F(InspectorReport, LargeZoomPropertiesAndMatrices) {
  // In this mode the report is the shared head alone, with no newline after it.
  EXPECT_EQ(In(CQXInspectorWidget::LargeZoom, m_item), kInspectorItemHead);
  // The white code in front of the first property comes from the report and not from the list,
  // which is why beta's line starts without one.
  EXPECT_EQ(
      In(CQXInspectorWidget::Properties, m_item),
      std::string(kInspectorItemHead) + "\n^555scene node properties:\n^999 alpha^555 = ^9991\n beta^555 = ^999two");
  EXPECT_EQ(
      In(CQXInspectorWidget::Properties, m_cell),
      "^555name: ^999cell\n^555class: ^999CQXSceneNode\n^555parent: ^999grid\n" "^555scene node properties:\n^999 (None)");
  // The box sits at the origin, so the world matrix is the local one.
  EXPECT_EQ(In(CQXInspectorWidget::Matrices, m_item),
            std::string(kInspectorItemHead) + "\n^555Local transform:\n" + kInspectorItemLocal +
                "^555World transform:\n" + kInspectorItemLocal + "^555Mesh transform:\n^555 [ ^292Identity^555 ]");
  // Only a textured node gets this section, so the swatch is used and not the item, whose complete
  // report above ends with the mesh transform.
  const std::string textured = In(CQXInspectorWidget::Matrices, m_swatch);
  EXPECT_NE(textured.find("^555Texture #0 transform:\n^555 [ ^292Identity^555 ]"), std::string::npos) << textured;
}

TEST_F(InspectorReport, LayoutOfAnAutoLinearViewAndOfAGridCell) {
  // The row has a layout but no layout config, and its parent has no layout. The first block
  // therefore prints defaults under a red notice, while the second shows the centre gravity and
  // the paddings of 5 set by the fixture.
  EXPECT_EQ(In(CQXInspectorWidget::Layout, m_row),
            "^555name: ^999row\n^555class: ^999CQXSceneView\n^555parent: ^999box\n"
            "^555size: ^555(^292300.0^555, ^29260.0^555, ^9990.0^555)\n"
            "^555position: ^555(^9990.0^555, ^292100.0^555, ^9990.0^555)\n"
            "^555parent layout: ^999(none)\n\n"
            "^555Mode::Layout CONFIG (applies to node):\n"
            "^922 No layout config -- using defaults!\n"
            "^555 width: ^999N/A^555, ^999no min/max\n"
            "^555 height: ^999N/A^555, ^999no min/max\n"
            "^555 gravity: ^999top-left^555 (^9990^555, ^9990^555, ^9990^555)\n"
            "^555 margins: l:^9990^555, r:^9990^555, t:^9990^555, b:^9990\n"
            "^555 flags: ^292layoutable\n\n"
            "^555Mode::Layout (applies to children):\n"
            "^555 layout: ^999CQXAutoLinearLayout\n"
            "^555 gravity: ^999center^555 (^9990.5^555, ^9990.5^555, ^9990^555)\n"
            "^555 padding: l:^2925^555, r:^2925^555, t:^9990^555, b:^9990\n"
            "^555 reverse layers order ? ^292yes\n"
            "^555 move time: ^9990 ms^555, size time: ^9990 ms\n"
            "^555 interpolator: ^999(none)\n"
            "^555 spacing: ^29210.0^555, ^999no justify\n"
            "^555 overflow: ^999Ignore\n"
            "^555 line-gravity: ^999Default\n"
            "^555 switch condition: ^555surface\n"
            "^555 flip gravity on condition change: ^292yes\n"
            "^555 invert condition: ^999no");
  // The grid gives its cell a config of its own; the cell's unset x gravity falls back to the grid's,
  // which is unset too.
  const std::string cell = In(CQXInspectorWidget::Layout, m_cell);
  EXPECT_NE(
      cell.find("^555parent layout: ^999CQXGridLayout\n\n^555Mode::Layout CONFIG (applies to node):\n" "^555 width: "),
      std::string::npos)
      << cell;
  EXPECT_NE(cell.find("^555 gravity: ^999custom^555 (^922-1^555, ^9991^555, ^9990^555)\n"), std::string::npos) << cell;
  EXPECT_NE(cell.find("^555 flags: ^292anim pos^555, ^292anim size"), std::string::npos) << cell;
  const std::string grid = In(CQXInspectorWidget::Layout, m_grid);
  // The uniform mark belongs to the count it follows: the fixture sets uniform columns only, so
  // the 2 rows stand without it.
  EXPECT_NE(
      grid.find(
          "^555 rows: ^9992^555, columns: ^9993 (uniform)\n^555 fill order: Left Top-to-Right\n" "^555 pack mode: Tetris"),
      std::string::npos)
      << grid;
}

// ---- Picking ----

// Text nodes add their kind, text box and ink bounds to the general information.
TEST_F(InspectorReport, TextNodesReportTheirKindBoxAndInk) {
  CQXTextEngine engine;
  ASSERT_TRUE(engine.Init(0, {{CQXTextEngine::TextType::Atlas, 512}}));
  const int32_t font = engine.AddFont(CQXString(qxtest::kDejaVuSans));
  ASSERT_GE(font, 0);
  // The text engine is installed globally, so a guard takes it out again, also when an ASSERT
  // leaves the test early. It is declared after the engine and is therefore destroyed first, which
  // keeps the global pointer from outliving the object.
  struct EngineInstalled {
    explicit EngineInstalled(CQXTextEngine* e) { QxSetFrameworkTextEngine(e); }
    ~EngineInstalled() { QxSetFrameworkTextEngine(nullptr); }
  } installed(&engine);
  struct Case {
    const char* name;
    bool box;
  };
  // The name serves twice, as the node's name and as the type word expected in the report. Setting
  // a text box is what turns a point text into a box text.
  for (const Case& c : {Case{"point", false}, Case{"box", true}}) {
    auto owned = std::make_unique<CQXAtlasTextSceneNode>();
    owned->SetName(c.name);
    owned->SetSceneManager(m_manager.get());
    owned->SetFont(font);
    owned->SetFontSize(20);
    owned->SetText("Hello");
    if (c.box) owned->SetTextBoxSize(200, 40);
    auto* node = static_cast<CQXAtlasTextSceneNode*>(m_box->AddChild(std::move(owned)));
    node->Update();
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    node->GetTextBox(x, y, w, h);
    // A point text's box is unbounded.
    EXPECT_EQ(w, c.box ? 200 : CQXTextSceneNode::kUnboundedSide) << c.name;
    EXPECT_EQ(h, c.box ? 40 : CQXTextSceneNode::kUnboundedSide) << c.name;
    // The bounds are two corners and not an origin with a size: width is z - x and height is w -
    // y, as the report prints them.
    const glm::vec4 ink = node->GetGlyphBounds();
    EXPECT_GT(ink.z - ink.x, 10.0f) << c.name;
    // The expected line is built from the node's own measurements, so the test does not depend on
    // the exact metrics of the font.
    const std::string text = "^555text: type: ^999" + std::string(c.name) + "^555, rect: (^999" + std::to_string(w) +
                             "^555, ^999" + std::to_string(h) + "^555)\n glyph: (x:^999" +
                             CQXInspectorWidget::Trimmed(ink.x, 1).GetStdString() + "^555, y:^999" +
                             CQXInspectorWidget::Trimmed(ink.y, 1).GetStdString() + "^555, w:^999" +
                             CQXInspectorWidget::Trimmed(ink.z - ink.x, 1).GetStdString() + "^555, h:^999" +
                             CQXInspectorWidget::Trimmed(ink.w - ink.y, 1).GetStdString() + ")";
    const std::string report = In(CQXInspectorWidget::GeneralInfo, node);
    // Sizes are unsigned, so a report shorter than the text would wrap the subtraction below; the
    // fatal check stops before that.
    ASSERT_GE(report.size(), text.size()) << report;
    // The text lines close the report, right after the flags line.
    EXPECT_EQ(report.substr(report.size() - text.size()), text) << report;
    // 46 is the length of the flags line with its colour codes and newline. A change to that line
    // needs this number changed in both places.
    EXPECT_EQ(report.substr(report.size() - text.size() - 46, 46), "^555flags: ^292visible^555, ^292w-visible^555\n")
        << report;
  }
}

class SceneInspectorPicking : public InspectorSceneFixture {};

TEST_F(SceneInspectorPicking, TheTopmostVisibleNodeUnderThePointerIsReported) {
  CQXSceneNode* faint = AddNode(*m_scene, "faint", glm::vec2(100.0f, 100.0f), glm::vec2(100.0f, 100.0f));
  AddNode(*m_scene, "under", glm::vec2(300.0f, 100.0f), glm::vec2(100.0f, 100.0f));
  // Overlaps its sibling for x from 350 to 400. The point at 375 lies in both and must give the
  // later one, while 320 lies in the earlier one alone.
  AddNode(*m_scene, "over", glm::vec2(350.0f, 100.0f), glm::vec2(100.0f, 100.0f));
  CQXSceneNode* group = AddNode(*m_scene, "group", glm::vec2(500.0f, 100.0f), glm::vec2(200.0f, 200.0f));
  // Positions are relative to the parent: the leaf covers 550 to 600 across and 150 to 200 down,
  // so (575, 175) hits it and (510, 110) hits only the group.
  AddNode(*group, "leaf", glm::vec2(50.0f, 50.0f), glm::vec2(50.0f, 50.0f));
  CQXSceneView* view = AddNode<CQXSceneView>(*m_scene, "view", glm::vec2(800.0f, 100.0f), glm::vec2(200.0f, 200.0f));
  AddNode(*view, "plain", glm::vec2(50.0f, 50.0f), glm::vec2(50.0f, 50.0f));
  AddNode(*m_scene, "QorvexEngineDevPanelMarker", glm::vec2(100.0f, 400.0f), glm::vec2(100.0f, 100.0f));
  CQXSceneNode* flat = AddNode(*m_scene, "flat", glm::vec2(300.0f, 400.0f), glm::vec2(100.0f, 100.0f));
  // A zero x scale leaves the matrix without an inverse, so no point on the screen can be mapped
  // back into the node.
  flat->SetScale(glm::vec3(0.0f, 1.0f, 1.0f));

  struct Case {
    const char* what;
    int32_t x;
    int32_t y;
    const char* want;
  };
  const auto run = [&](const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(NameAt(c.x, c.y), c.want) << c.what;
  };
  // Sits exactly on the limit: 0.03 is still passed over, and the 0.031 set further down is the
  // first value tried that can be picked.
  faint->SetOpacity(0.03f);
  run({{"opacity 0.03", 150, 150, "(none)"},
       {"the later sibling", 375, 150, "over"},
       {"the earlier where alone", 320, 150, "under"},
       {"a child before its parent", 575, 175, "leaf"},
       {"the parent around it", 510, 110, "group"},
       {"a plain node in a view", 875, 175, "plain"},
       {"empty space", 1200, 600, "(none)"},
       {"the panel's names never", 150, 450, "(none)"},
       {"a singular matrix", 300, 450, "(none)"}});
  faint->SetOpacity(0.031f);
  run({{"opacity 0.031", 150, 150, "faint"}});

  faint->SetOpacity(0.03f);
  // With hidden nodes included the opacity limit no longer applies, so the same node at 0.03 is
  // found. The row is a toggle and is clicked again afterwards to restore the setting.
  m_widget->OnConfigurationItemClicked(2);  // include hidden
  ASSERT_TRUE(m_widget->IsIncludingHidden());
  run({{"opacity 0.03 with hidden", 150, 150, "faint"}});
  m_widget->OnConfigurationItemClicked(2);

  m_widget->OnConfigurationItemClicked(1);  // views only
  ASSERT_TRUE(m_widget->IsViewsOnly());
  // A hit on a plain node is passed up to the view that holds it. Where no view lies above the
  // hit, nothing is reported, not even the scene.
  run({{"views only: the view around the node", 875, 175, "view"}, {"views only: no view", 375, 150, "(none)"}});
}

TEST_F(SceneInspectorPicking, IgnoringASubtreeAndClearingTheList) {
  // Covers 400 to 800 across and 50 to 450 down, so it lies behind the whole group and is what
  // remains when the group is ignored.
  AddNode(*m_scene, "back", glm::vec2(400.0f, 50.0f), glm::vec2(400.0f, 400.0f));
  CQXSceneNode* group = AddNode(*m_scene, "group", glm::vec2(500.0f, 100.0f), glm::vec2(200.0f, 200.0f));
  AddNode(*group, "leaf", glm::vec2(50.0f, 50.0f), glm::vec2(50.0f, 50.0f));
  m_widget->OnClicked();
  Settle();

  // Ignoring while nothing is under the pointer adds nothing.
  m_widget->SetPointerPosition(1200, 700);
  // Row 0 acts on the node currently under the pointer, so the pointer position has to be set
  // before the click.
  m_widget->OnConfigurationItemClicked(0);
  EXPECT_EQ(m_widget->GetIgnoredCount(), 0u);
  EXPECT_EQ(m_widget->GetConfigurationItems().size(), 8u);

  // Inside the group but outside its leaf, so the group itself becomes the current node and is
  // then ignored along with its child.
  m_widget->SetPointerPosition(510, 110);
  ASSERT_NE(m_widget->GetCurrentNode(), nullptr);
  EXPECT_STREQ(m_widget->GetCurrentNode()->GetName().GetCString(), "group");
  m_widget->OnConfigurationItemClicked(0);
  EXPECT_EQ(m_widget->GetIgnoredCount(), 1u);
  // The node behind the ignored subtree, also where the child lies.
  EXPECT_STREQ(m_widget->GetCurrentNode()->GetName().GetCString(), "back");
  EXPECT_EQ(NameAt(575, 175), "back");
  const std::vector<CQXDevWidget::ConfigurationItem> items = m_widget->GetConfigurationItems();
  // The ninth row exists only while something is ignored. Index 8 is therefore valid for the click
  // below, and the list is back to eight rows after it.
  ASSERT_EQ(items.size(), 9u);
  EXPECT_STREQ(items[8].title.GetCString(), "Clear Ignored Nodes List");
  m_widget->OnConfigurationItemClicked(8);
  EXPECT_EQ(m_widget->GetIgnoredCount(), 0u);
  EXPECT_EQ(NameAt(575, 175), "leaf");
  EXPECT_EQ(m_widget->GetConfigurationItems().size(), 8u);
}

// ---- Configuration, views and the zoom sample ----

class SceneInspectorWidget : public InspectorSceneFixture {};

TEST_F(SceneInspectorWidget, ConfigurationTitlesFollowTheSettings) {
  EXPECT_STREQ(m_widget->GetTitle().GetCString(), "Scene Tree Inspector");
  EXPECT_STREQ(m_widget->GetDescription().GetCString(), "View information about the pointed-to node.");
  EXPECT_STREQ(m_widget->GetRuntimeTypeInfo()->GetName().GetCString(), "CQXInspectorWidget");
  EXPECT_EQ(m_widget->GetState(), CQXDevWidget::Off);
  EXPECT_TRUE(m_widget->IsConfigurable());
  // Builds the list afresh on each call, since titles and descriptions change with the settings.
  auto rows = [&] {
    std::vector<std::string> out;
    for (const auto& item : m_widget->GetConfigurationItems()) {
      out.push_back(std::string(item.title.GetCString()) + " | " + item.description.GetCString());
    }
    return out;
  };
  // Comparing the whole list also pins the row numbers the other tests click: 0 ignores, 1 and 2
  // are toggles, and 3 to 7 choose the modes.
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "Ignore Highlighted Node | Ignores the pointed-to node and its children.",
                        "Inspect Views Only | Currently, both views and nodes are inspected.",
                        "Inspect Visible And Hidden | Currently, only visible nodes are inspected.",
                        "General Info [ACTIVE] | Misc information about the pointed-to node.",
                        "Large Zoom | A large 'zoomed' view of the cursor.",
                        "Properties | The node and template properties.",
                        "Mode::Matrices | The various matrices calculated by the node.",
                        "Layout | Details about the layout of this node.",
                    }));
  // A click while Off switches the widget On through the panel first.
  m_widget->OnConfigurationItemClicked(1);
  m_widget->OnConfigurationItemClicked(2);
  m_widget->OnConfigurationItemClicked(6);
  EXPECT_EQ(m_widget->GetState(), CQXDevWidget::On);
  EXPECT_NE(m_widget->GetRootView(), nullptr);
  const std::vector<std::string> after = rows();
  // The title names what the next click will do, while the description tells the present setting,
  // so the two read as opposites.
  EXPECT_EQ(after[1], "Inspect Nodes And Views | Currently, only views are inspected.");
  EXPECT_EQ(after[2], "Inspect Visible Only | Currently, both all nodes are inspected.");
  EXPECT_EQ(after[3], "General Info | Misc information about the pointed-to node.");
  EXPECT_EQ(after[6], "Mode::Matrices [ACTIVE] | The various matrices calculated by the node.");
  bool stop = false;
  // Update returns true while the widget is On and false after it is switched off, when the root
  // view is gone as well.
  EXPECT_TRUE(m_widget->Update(&stop));
  m_widget->OnClicked();
  EXPECT_FALSE(m_widget->Update(&stop));
  EXPECT_EQ(m_widget->GetRootView(), nullptr);
  // Settings survive switching off.
  EXPECT_EQ(m_widget->GetMode(), CQXInspectorWidget::Matrices);
  EXPECT_TRUE(m_widget->IsViewsOnly());
}

TEST_F(SceneInspectorWidget, FourPanelClicksVisitEveryCornerAndComeBackTopRight) {
  m_widget->OnClicked();
  const uint16_t corners =
      CQXGeoView::AlignTop | CQXGeoView::AlignBottom | CQXGeoView::AlignLeft | CQXGeoView::AlignRight;
  // The flags outside the corner bits are kept aside, so that each move can be shown to change the
  // corner and nothing else.
  const uint16_t others = m_widget->GetPanelBox()->layoutFlags & ~corners;
  const uint16_t want[] = {
      CQXGeoView::AlignBottom | CQXGeoView::AlignLeft, CQXGeoView::AlignTop | CQXGeoView::AlignLeft,
      CQXGeoView::AlignBottom | CQXGeoView::AlignRight, CQXGeoView::AlignTop | CQXGeoView::AlignRight};
  EXPECT_EQ(m_widget->GetPanelBox()->layoutFlags & corners, CQXGeoView::AlignTop | CQXGeoView::AlignRight);
  for (uint16_t corner : want) {
    // Emits the box's click signal directly, which runs the connected handler without any pointer
    // input or hit test.
    m_widget->GetPanelBox()->Clicked.Emit(m_widget->GetPanelBox());
    EXPECT_EQ(m_widget->GetPanelBox()->layoutFlags & corners, corner);
    EXPECT_EQ(m_widget->GetPanelBox()->layoutFlags & ~corners, others);
  }
}

TEST_F(SceneInspectorWidget, PointerTextZoomSampleAndLargeZoomLayout) {
  AddNode(*m_scene, "target", glm::vec2(100.0f, 100.0f), glm::vec2(100.0f, 100.0f));
  Settle();
  // Without views nothing is sampled and pointer input is not consumed.
  EXPECT_FALSE(m_widget->HandlePointerInput(150, 160, 0, 0, CQXEvent::ActionMove, 0, 0));
  EXPECT_EQ(m_widget->GetZoomTexture(), nullptr);
  m_widget->OnClicked();
  // Moving the pointer picks the node, places the highlight and takes the zoom sample within this
  // call, so the checks below need no update in between.
  m_widget->SetPointerPosition(150, 160);
  EXPECT_STREQ(m_widget->GetCurrentNode()->GetName().GetCString(), "target");
  EXPECT_TRUE(m_widget->GetHighlight()->visible);
  // The null renderer reads back green (0, 128, 0).
  ASSERT_NE(m_widget->GetZoomTexture(), nullptr);
  // The normal sample is 15 pixels square, seven on each side of the centre one. Large zoom takes
  // 61, thirty on each side.
  EXPECT_EQ(m_widget->GetZoomTexture()->GetWidth(), 15);
  EXPECT_STREQ(m_widget->GetZoomTexture()->GetName().GetCString(), "InspectorZoomedBitmap");
  EXPECT_EQ(m_widget->GetZoomTexture()->GetTextureParameters().minFilter, 1);
  EXPECT_EQ(m_widget->GetZoomTexture()->GetTextureParameters().magFilter, 1);
  // The colour is printed as hexadecimal bytes, each in its own channel's colour: green 128 is 80,
  // between two 00.
  EXPECT_STREQ(m_widget->GetSwatchLabel()->GetText().GetCString(),
               "^555x:^999150^555, y:^999160\n   ^999#^92200^29280^22900");
  EXPECT_EQ(m_widget->GetZoomView()->size, glm::vec2(128.0f, 128.0f));

  m_widget->OnConfigurationItemClicked(4);
  EXPECT_EQ(m_widget->GetZoomTexture()->GetWidth(), 61);
  EXPECT_EQ(m_widget->GetZoomTexture()->GetHeight(), 61);
  EXPECT_EQ(m_widget->GetZoomView()->size, glm::vec2(512.0f, 512.0f));
  // Large zoom leaves its room to the picture, so the swatch label and the right column are
  // hidden. Choosing another mode has to bring the label and the small size back.
  EXPECT_FALSE(m_widget->GetSwatchLabel()->visible);
  EXPECT_FALSE(m_widget->GetRightColumn()->visible);
  m_widget->OnConfigurationItemClicked(3);
  EXPECT_EQ(m_widget->GetZoomView()->size, glm::vec2(128.0f, 128.0f));
  EXPECT_TRUE(m_widget->GetSwatchLabel()->visible);

  m_widget->SetPointerPosition(1200, 700);
  EXPECT_EQ(m_widget->GetCurrentNode(), nullptr);
  EXPECT_FALSE(m_widget->GetHighlight()->visible);
  // rfind with position 0 can match only at the start, so this tests for a prefix without
  // searching the whole text.
  EXPECT_EQ(Report().rfind("^555name: ^922(No node at current position)", 0), 0u) << Report();
}

TEST_F(SceneInspectorWidget, InspectNodeReportsANodePickingWouldPassOver) {
  CQXSceneNode* hidden = AddNode(*m_scene, "hidden", glm::vec2(200.0f, 300.0f), glm::vec2(100.0f, 100.0f));
  hidden->SetPivot(glm::vec3(50.0f, 25.0f, 0.0f));
  // Picking skips a hidden node, so the report below can come only from the node passed to
  // InspectNode.
  hidden->Hide();
  Settle();
  m_widget->OnClicked();
  m_widget->InspectNode(hidden);
  EXPECT_EQ(m_widget->GetCurrentNode(), hidden);
  // The pivot stands at the node's position, so the node's box reaches 50 left and 25 up of it.
  EXPECT_EQ(m_widget->GetPointerX(), 200);
  EXPECT_EQ(m_widget->GetPointerY(), 300);
  EXPECT_EQ(Report().rfind("^555name: ^999hidden\n", 0), 0u) << Report();
  // The frame's box spans the node's bounds.
  const CQXAABB box = CQXInspectorWidget::GetNodeScreenBounds(hidden);
  // The position (200, 300) less the pivot (50, 25) gives the corner (150, 275), and the size of
  // 100 by 100 gives (250, 375).
  EXPECT_NEAR(box.GetMin().x, 150.0f, 0.5f);
  EXPECT_NEAR(box.GetMin().y, 275.0f, 0.5f);
  EXPECT_NEAR(box.GetMax().x, 250.0f, 0.5f);
  EXPECT_NEAR(box.GetMax().y, 375.0f, 0.5f);
}

// ---- The overlay views on a headless GL context ----

class SceneInspectorViewsGL : public qxtest::GeometryBatchGLTest {
 protected:
  // The size is set in the constructor because the surface is created in SetUp, which runs later.
  SceneInspectorViewsGL() {
    m_surfaceWidth = 320;
    m_surfaceHeight = 200;
  }
  struct Pixels {
    std::vector<uint8_t> rgba;
    int width;
    // Four bytes a pixel, rows counted from the top: with a width of 320, (10, 10) starts at byte
    // (10 * 320 + 10) * 4 = 12840. Alpha is left out of the result.
    std::vector<int> At(int x, int y) const {
      const size_t i = (static_cast<size_t>(y) * width + x) * 4;
      return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
  };
  Pixels DrawViews(const std::vector<std::shared_ptr<CQXGeoView>>& views, const char* png) {
    PushFrame(CQXColor(0.2f, 0.2f, 0.2f, 1.0f));
    CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
    batch->Begin();
    // Views may add geometry only between Begin and End, and the pixels are read after the frame
    // is popped, when the batch has been drawn.
    for (const auto& view : views) view->Draw(*batch);
    batch->End();
    PopFrame();
    EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath(png)));
    return {m_gl->ReadPixels(), m_surfaceWidth};
  }
};

const std::vector<int> kInspectorWhitePx{255, 255, 255};
const std::vector<int> kInspectorBlackPx{0, 0, 0};

TEST_F(SceneInspectorViewsGL, ZoomFrameSwatchAndHighlight) {
  std::shared_ptr<CQXAssetTexture> texture;
  CQXColor sampled(1.0f, 0.0f, 0.0f, 1.0f);
  // The view gets the address of the shared pointer and not a texture, so a texture assigned later
  // is picked up at the next draw. Until then the pointer is null. For the same reason texture
  // must outlive the view.
  auto zoom =
      std::make_shared<CQXInspectorWidgetScreenshotView>(glm::vec2(10.0f, 10.0f), glm::vec2(40.0f, 40.0f), &texture);
  // The views stand alone, without a scene to lay them out, so their transforms are refreshed by
  // hand after position or scale is set.
  zoom->RefreshTransform();
  auto swatch =
      std::make_shared<CQXInspectorWidgetLabelView>(glm::vec2(100.0f, 10.0f), glm::vec2(60.0f, 60.0f), &sampled);
  swatch->SetScale(2.0f);
  swatch->RefreshTransform();
  auto frame = std::make_shared<CQXInspectorWidgetHighlightView>(glm::vec2(200.0f, 100.0f), glm::vec2(80.0f, 60.0f));
  frame->RefreshTransform();

  // Before the first sample: a white frame around black.
  Pixels px = DrawViews({zoom, swatch, frame}, "devtools_inspector_views.png");
  EXPECT_EQ(px.At(10, 10), kInspectorWhitePx);
  // The frame is one pixel wide: starting at 10 with a size of 40, its last column is 49, and (11,
  // 11) is already inside.
  EXPECT_EQ(px.At(49, 30), kInspectorWhitePx);
  EXPECT_EQ(px.At(11, 11), kInspectorBlackPx);
  EXPECT_EQ(px.At(30, 30), kInspectorBlackPx);
  // At scale 2: a 32 × 32 swatch, 32 pixels below the label's top, with a 2-pixel white border.
  EXPECT_EQ(px.At(100, 42), kInspectorWhitePx);
  EXPECT_EQ(px.At(101, 43), kInspectorWhitePx);
  // Inside the border the red runs from 102 to 129 across and from 44 to 71 down: 28 pixels, which
  // with two pixels on either side make 32.
  EXPECT_EQ(px.At(102, 44), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(px.At(129, 71), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(px.At(131, 71), kInspectorWhitePx);
  EXPECT_EQ(px.At(129, 73), kInspectorWhitePx);
  EXPECT_NE(px.At(133, 73), kInspectorWhitePx);
  EXPECT_NE(px.At(100, 41), kInspectorWhitePx);
  // A yellow two-pixel outline at alpha 0.75 over the grey clear colour.
  const std::vector<int> yellow = px.At(200, 120);
  // Blending gives 0.75 * 1 + 0.25 * 0.2 = 0.8 for red and green, about 204, and 0.05 for blue,
  // about 13. The limits leave room for rounding.
  EXPECT_GT(yellow[0], 190);
  EXPECT_GT(yellow[1], 190);
  EXPECT_LT(yellow[2], 60);
  EXPECT_EQ(px.At(201, 120), yellow);
  EXPECT_NE(px.At(202, 120), yellow);
  // The bottom edge: 100 + 60 - 1 = 159 is the last row of the box, halfway along its width.
  EXPECT_EQ(px.At(240, 159), yellow);

  // With a texture: the picture fills the frame's inside.
  auto bitmap = std::make_unique<CQXBitmap>();
  ASSERT_TRUE(bitmap->Create(2, 2));
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) bitmap->SetPixel(x, y, CQXColor(0.0f, 0.0f, 1.0f, 1.0f));
  }
  // Fills the pointer whose address the zoom view already holds, so the view itself needs no call.
  texture = std::make_shared<CQXAssetTexture>();
  texture->SetBitmap(std::move(bitmap));
  texture->SetFilterMode(1, 1);
  // The GPU object is requested and the pending events processed before the draw, so the picture
  // is there when the view samples it.
  texture->EnsureGPUObject();
  m_draw->ProcessEvents();
  swatch->visible = false;
  px = DrawViews({zoom}, "devtools_inspector_zoom_texture.png");
  EXPECT_EQ(px.At(10, 10), kInspectorWhitePx);
  EXPECT_EQ(px.At(30, 30), (std::vector<int>{0, 0, 255}));
}

// The zoom sample read back from a drawn frame through the panel's screen target.
class SceneInspectorSampleGL : public SceneInspectorViewsGL {
 protected:
  void SetUp() override {
    SceneInspectorViewsGL::SetUp();
    if (HasFatalFailure()) return;
    m_clock.SetFixedTimeStep(1000);
    // The framework clock is installed before the scene manager and the panel are made and is
    // removed after both are gone.
    QxSetFrameworkTime(&m_clock);
    m_sceneManager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    m_panel = std::make_unique<CQXDevPanel>(m_sceneManager.get(), nullptr);
    auto owned = std::make_unique<CQXInspectorWidget>();
    m_widget = owned.get();
    m_panel->AddWidget(std::move(owned), true);
    m_panel->Open();
    m_panel->Close();
  }
  void TearDown() override {
    // Reverse order of creation: the panel refers to the manager, and the clock is a member that
    // the global pointer must not outlast.
    m_panel.reset();
    m_sceneManager.reset();
    QxSetFrameworkTime(nullptr);
    SceneInspectorViewsGL::TearDown();
  }
  CQXTime m_clock;
  std::unique_ptr<CQXSceneManager> m_sceneManager;
  std::unique_ptr<CQXDevPanel> m_panel;
  CQXInspectorWidget* m_widget = nullptr;
};

TEST_F(SceneInspectorSampleGL, TheCentrePixelIsThePointersExceptNearACorner) {
  // One red pixel at (40, 30) and a blue 3 × 3 square in the top-left corner, on grey.
  PushFrame(CQXColor(0.2f, 0.2f, 0.2f, 1.0f));
  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  batch->Begin();
  // A single pixel makes the check strict: a sample that is off by one in either direction, or not
  // flipped vertically, would be grey.
  batch->AddRect(glm::vec4(40.0f, 30.0f, 1.0f, 1.0f), CQXColor(1.0f, 0.0f, 0.0f, 1.0f));
  batch->AddRect(glm::vec4(0.0f, 0.0f, 3.0f, 3.0f), CQXColor(0.0f, 0.0f, 1.0f, 1.0f));
  batch->End();
  PopFrame();

  m_widget->OnClicked();
  // The pointer's own pixel: rows of the target count from the bottom, row 200 - 1 - 30 here.
  m_widget->SetPointerPosition(40, 30);
  ASSERT_NE(m_widget->GetZoomTexture(), nullptr);
  EXPECT_EQ(m_widget->GetSampledColor(), CQXColor(1.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_STREQ(m_widget->GetColorText().GetCString(), "\n   ^999#^922FF^29200^22900");
  // The square stays inside the screen: at (1, 1) the centre of the sample is (7, 7), grey.
  m_widget->SetPointerPosition(1, 1);
  EXPECT_EQ(m_widget->GetColorText(), CQXString("\n   ^999#^92233^29233^22933"));
  // With seven pixels on each side, (7, 7) is the first position whose square fits without being
  // moved, so it gives the same colour as (1, 1).
  m_widget->SetPointerPosition(7, 7);
  EXPECT_EQ(m_widget->GetColorText(), CQXString("\n   ^999#^92233^29233^22933"));
  // The pointer is on the blue square, yet the text is grey: the colour belongs to the centre of
  // the shifted sample and not to the pointer's pixel. Grey is 0.2 * 255 = 51, or 33 in
  // hexadecimal.
  m_widget->SetPointerPosition(2, 2);
  EXPECT_EQ(m_widget->GetColorText(), CQXString("\n   ^999#^92233^29233^22933"));
  m_widget->SetPointerPosition(8, 8);
  EXPECT_EQ(m_widget->GetColorText(), CQXString("\n   ^999#^92233^29233^22933"));
  m_widget->OnConfigurationItemClicked(4);  // LargeZoom: a 61 × 61 square, half 30
  // With a half of 30, y = 30 is just far enough from the edge for the square to stay centred on
  // the red pixel.
  m_widget->SetPointerPosition(40, 30);
  EXPECT_EQ(m_widget->GetZoomTexture()->GetWidth(), 61);
  EXPECT_EQ(m_widget->GetColorText(), CQXString("\n   ^999#^922FF^29200^22900"));
  // Here the square is pushed in until its centre is (30, 30), which is grey, ten pixels left of
  // the red one.
  m_widget->SetPointerPosition(1, 1);
  EXPECT_EQ(m_widget->GetColorText(), CQXString("\n   ^999#^92233^29233^22933"));
}

}  // namespace
