// Building scene views from compositions: the probe's tree on a protoc-made composition against
// its golden text, parenting and draw order, cameras, the layer node factory's classes, root
// compositions and compositions that contain themselves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QxCompositionTestSupport.h"
#include "asset/decoders/QxAEFilterUtilities.h"
#include "composition/QxAELayerUtilities.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "view/list/QxListView.h"

namespace {

using qxtest::CompositionAsset;
using qxtest::CompositionMessage;
using qxtest::CompositionScene;

// The transform tree under node: "name(child, child)" for every child, in child order.
std::string Tree(const CQXSceneNode& node) {
  // Only the descendants are printed, so node's own name is not in the text and a node without
  // children gives an empty string.
  std::string text;
  for (size_t i = 0; i < node.GetChildCount(); ++i) {
    const CQXSceneNode& child = *node.GetChild(static_cast<int32_t>(i));
    if (!text.empty()) text += ", ";
    text += child.GetName().GetStdString();
    // The recursion wraps a child's own children in parentheses after its name, as in "a(b(d, f),
    // c), e(g)". A child without children is a bare name, so a nested view that stayed empty
    // prints just like a plain node.
    if (child.GetChildCount() > 0) text += "(" + Tree(child) + ")";
  }
  return text;
}

// The names of node's draw children, in draw order.
std::string DrawOrder(const CQXSceneNode& node) {
  // This walk is flat, unlike Tree, because the draw children are a list apart from the transform
  // children. When 'a' is parented to 'b', Tree gives "b(a)" while this still gives "a b".
  std::string text;
  for (size_t i = 0; i < node.GetDrawChildCount(); ++i) {
    if (!text.empty()) text += " ";
    text += node.GetDrawChild(static_cast<int32_t>(i))->GetName().GetStdString();
  }
  return text;
}

// A null node becomes "none", which lets the case tables below expect a missing node in the same
// column as a class name. The name is that of the node's own class, not of a base, and the cast
// drops const just for the GetTypedObject call.
std::string ClassOf(const CQXSceneNode* node) {
  return node == nullptr ? "none"
                         : const_cast<CQXSceneNode*>(node)->GetTypedObject().typeInfo->GetName().GetStdString();
}

// ---- The probe ----

class CompositionProbe : public ::testing::TestWithParam<const char*> {};

// The probe builds protoc-made compositions (tests/fixtures/composition/comp_probe*.txtpb) over an
// asset folder with an ImageMagick picture and mask and Debian's DejaVu Sans, and prints the tree:
// the generated camera, the screen target's framebuffer name and clear colour, the picture under
// the later group but drawn in list order, the orphan and its child dropped, the nested view with
// its own camera, no placeholder, the label in the registered font, the shape layer's canvas.
TEST_P(CompositionProbe, PrintsTheTreeOfTheGolden) {
  // The parameter serves twice: it names the file to compare with, and further down it decides
  // whether the probe gets its extra flag.
  const std::string golden = GetParam();
  qxtest::TempDir assets;
  // The folders have to exist before the copies below, since copy_file does not create them;
  // create_directories makes the missing parents as well.
  for (const char* folder : {"layout/default", "drawable/default", "fonts"})
    std::filesystem::create_directories(assets / folder);
  // This overload of copy_file throws when a file cannot be copied, so a missing fixture ends the
  // test here and not later as a puzzling difference in the tree.
  for (const char* file : {"probe.layout", "probe.timeline", "probe_child.layout"})
    std::filesystem::copy_file(qxtest::CompositionFixtures::Get().Path(file), assets / "layout/default" / file);
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", assets / "fonts/DejaVuSans.ttf");
  const std::string drawable = (assets / "drawable/default").string();
  // Both pictures are asserted before the probe runs: a failed convert would otherwise show up
  // only as a probe failure or a difference from the golden text.
  ASSERT_EQ(qxtest::Run("convert -size 200x100 xc:blue " + qxtest::ShellQuote(drawable + "/picture.png")).status, 0);
  ASSERT_EQ(qxtest::Run("convert -size 64x64 xc:white " + qxtest::ShellQuote(drawable + "/mask.png")).status, 0);

  // The folder is passed with a trailing slash and the layout by its bare file name. The probe's
  // error stream is discarded, so nothing written there can mix into the text that is compared.
  const std::string command = qxtest::ShellQuote(QX_COMPOSITION_PROBE) + " " +
                              qxtest::ShellQuote(assets.Path().string() + "/") + " probe.layout" +
                              (golden == "probe_empty_parent.golden" ? " --empty-parent" : "") + " 2>/dev/null";
  const qxtest::CommandResult result = qxtest::Run(command);
  // The exit status is checked first, because the output of a failed run would only add a
  // misleading text difference.
  ASSERT_EQ(result.status, 0) << command;
  EXPECT_EQ(result.output, qxtest::ReadFile(qxtest::SourceDir() / "tests/fixtures/composition" / golden));
}

// Each value becomes a test of its own. The second name is also spelled out in the test body,
// where it turns on --empty-parent, so both places must change together.
INSTANTIATE_TEST_SUITE_P(Goldens, CompositionProbe, ::testing::Values("probe.golden", "probe_empty_parent.golden"));

// ---- Parenting, draw order and cameras ----

using CompositionBuild = CompositionScene;

// Each case checks two results of one build: the transform tree, which follows the parent ids, and
// the draw order, which follows the list with cameras ahead of layers. A layer is kept only if its
// chain of parents ends at a layer that names no parent.
TEST_F(CompositionBuild, ParentsLayersByIdAndDrawsThemInListOrderUnderTheView) {
  // The tree column is in the format of Tree and the drawOrder column in that of DrawOrder, so a
  // change to either helper's separators means rewriting the table.
  struct Case {
    const char* what;
    const char* layers;
    const char* tree;
    const char* drawOrder;
  };
  // In the orphan case, 3 names the absent parent 99 and is dropped, 1 hangs from 3 and 4 from 1,
  // so both go too and only 'b' is left. In the cycle case, 1 names itself while 2 and 3 name each
  // other; none of them reaches the view, and only 'd' stands. The last case shows that a camera's
  // parentid can name a layer: 'k' moves under 'a' in the tree but is still drawn before it.
  const Case cases[] = {
      {"a parent named by a later layer", "layer { id: 1 name: 'a' parentid: 2 } layer { id: 2 name: 'b' }", "b(a)",
       "a b"},
      {"an orphan and the layers under it, whatever their order",
       "layer { id: 1 name: 'a' parentid: 3 } layer { id: 2 name: 'b' } layer { id: 3 name: 'c' parentid: 99 }" " layer { id: 4 name: 'd' parentid: 1 }",
       "b", "b"},
      {"a layer its own parent, and a cycle",
       "layer { id: 1 name: 'a' parentid: 1 } layer { id: 2 name: 'b' parentid: 3 } layer { id: 3 name: 'c' parentid: 2 }" " layer { id: 4 name: 'd' }",
       "d", "d"},
      {"a chain three deep",
       "layer { id: 1 name: 'a' } layer { id: 2 name: 'b' parentid: 1 } layer { id: 3 name: 'c' parentid: 2 }",
       "a(b(c))", "a b c"},
      {"a chain listed from its bottom",
       "layer { id: 3 name: 'c' parentid: 2 } layer { id: 2 name: 'b' parentid: 1 } layer { id: 1 name: 'a' }",
       "a(b(c))", "c b a"},
      {"siblings at several depths keep their order",
       "layer { id: 1 name: 'a' } layer { id: 2 name: 'b' parentid: 1 } layer { id: 3 name: 'c' parentid: 1 }" " layer { id: 4 name: 'd' parentid: 2 } layer { id: 5 name: 'e' } layer { id: 6 name: 'f' parentid: 2 }" " layer { id: 7 name: 'g' parentid: 5 }",
       "a(b(d, f), c), e(g)", "a b c d e f g"},
      {"two cameras, then three layers",
       "camera { id: 5 name: 'k1' } camera { id: 6 name: 'k2' } layer { id: 1 name: 'a' } layer { id: 2 name: 'b' }" " layer { id: 3 name: 'c' }",
       "k1, k2, a, b, c", "k1 k2 a b c"},
      {"a camera parented to a layer", "camera { id: 5 name: 'k' parentid: 1 } layer { id: 1 name: 'a' }", "a(k)",
       "k a"},
  };
  for (const Case& test : cases) {
    // The trace adds the case's description to a failure message. With the EXPECT checks below,
    // one failing case does not keep the later ones from running.
    SCOPED_TRACE(test.what);
    std::unique_ptr<CQXSceneView> view = Build(test.layers);
    EXPECT_EQ(Tree(*view), test.tree);
    EXPECT_EQ(DrawOrder(*view), test.drawOrder);
  }
}

// A NaN or an infinity in a layer's transform would spread through the world matrices of every
// node under it: such a transform is refused with an error naming the layer, and the node keeps
// the neutral transform it was made with.
TEST_F(CompositionBuild, NonFiniteLayerTransformsAreRefused) {
  const std::string bytes = qxtest::CompositionFixtures::Get().Read("nonfinite_transforms.layout");
  // The stream is given a pointer into bytes, which stays in scope to the end of the test and so
  // outlives the stream.
  CQXAEFilterUtilities::MemoryIStream stream(bytes.data(), bytes.size());
  auto asset = std::make_shared<CQXAssetViewTemplate>();
  asset->SetTemplate(CQXAEViewTemplate::CreateFromStream(stream));
  // Without a parsed template there is nothing to build, so the test stops here.
  ASSERT_NE(asset->GetTemplate(), nullptr);
  // The capture is opened before the build because the refusals are logged while the nodes are
  // being made.
  qxtest::LogCapture log;
  std::unique_ptr<CQXSceneView> view = Build(asset);
  // The count is asserted, not just expected, since the code below reads the children at indices 0
  // to 6. It also shows that a refused transform does not cost the layer its node.
  ASSERT_EQ(view->GetChildCount(), 7u);
  // The first layer is the control: its finite values must all arrive and its name must not be
  // logged. Without it, a build that ignored every transform would pass the loop below.
  const CQXSceneNode& fine = *view->GetChild(0);
  EXPECT_EQ(fine.GetName(), "fine");
  EXPECT_EQ(fine.GetPosition(), glm::vec3(5.0f, 2.0f, 3.0f));
  EXPECT_EQ(fine.GetPivot(), glm::vec3(4.0f, 0.0f, 0.0f));
  EXPECT_EQ(fine.GetRotation(), glm::vec3(0.0f, 0.0f, 10.0f));
  EXPECT_FLOAT_EQ(fine.GetOpacity(), 0.5f);
  EXPECT_FALSE(log.Contains("[fine]"));
  // A default-made node supplies the expected values, so the test follows the class's own defaults
  // and does not repeat them as numbers.
  const CQXSceneNode neutral;
  for (int32_t i = 1; i < 7; ++i) {
    const CQXSceneNode& node = *view->GetChild(i);
    const std::string name = node.GetName().GetStdString();
    SCOPED_TRACE(name);
    // The ids run one ahead of the indices: index 1 holds layer 2 and index 6 holds layer 7. The
    // id still arrives although the transform is refused.
    EXPECT_EQ(node.GetUniqueNumber(), i + 1);
    // All six transform values are compared, so a transform that was applied in part before being
    // refused would be caught.
    EXPECT_EQ(node.GetPosition(), neutral.GetPosition());
    EXPECT_EQ(node.GetPivot(), neutral.GetPivot());
    EXPECT_EQ(node.GetScale(), neutral.GetScale());
    EXPECT_EQ(node.GetRotation(), neutral.GetRotation());
    EXPECT_EQ(node.GetOrientation(), neutral.GetOrientation());
    EXPECT_EQ(node.GetOpacity(), neutral.GetOpacity());
    // Exactly one message per refused layer: zero would mean a silent refusal, and more would mean
    // that the error is repeated. The brackets keep the search to the whole name.
    EXPECT_EQ(log.Count("[" + name + "]"), 1u);
  }
}

// A two-node camera aims at the layer whose id is one above its own: 10 finds 11, 20 finds 21 and
// 40 finds 41. The setting can come from the twoNode field or from the property, whose value has
// to be 'true' in lower case.
TEST_F(CompositionBuild, CamerasTakeTheirSettingsAndTwoNodeTargets) {
  // Cameras come first among the children, so indices 0 to 3 are the cameras and the layers
  // follow. Layer 31 is there on purpose: camera 30 must have no target because of its 'True', not
  // because the layer is absent.
  std::unique_ptr<CQXSceneView> view = Build(
      "width: 1000 height: 500"
      " camera { id: 10 name: 'flag' FOV: 30 twoNode: true transform { position { x: 1 y: 2 z: -300 } } }"
      " camera { id: 20 name: 'property' properties { key: 'two-node-camera' value: 'true' } }"
      " camera { id: 30 name: 'capitals' properties { key: 'two-node-camera' value: 'True' } }"
      " camera { id: 40 name: 'twin' twoNode: true }"
      " layer { id: 11 name: 'target 11' } layer { id: 21 name: 'target 21' } layer { id: 31 name: 'target 31' }"
      " layer { id: 41 name: 'target 41' }");
  // A null target stands for a camera that aims at no layer.
  const struct {
    int32_t index;
    const char* target;
  } expected[] = {{0, "target 11"}, {1, "target 21"}, {2, nullptr}, {3, "target 41"}};
  for (const auto& entry : expected) {
    auto* camera = QxRuntimeCast<CQXPerspectiveCameraSceneNode>(view->GetChild(entry.index));
    // The cast result is dereferenced from the next line on, so a child of another class has to
    // stop the test here.
    ASSERT_NE(camera, nullptr);
    SCOPED_TRACE(camera->GetName().GetStdString());
    EXPECT_FLOAT_EQ(camera->GetNearPlane(), 0.1f);
    EXPECT_FLOAT_EQ(camera->GetFarPlane(), 20000.0f);
    // The ratio comes from the composition's size: 1000 / 500 = 2.
    EXPECT_FLOAT_EQ(camera->GetAspectRatio(), 2.0f);
    EXPECT_EQ(camera->GetUpVector(), glm::vec3(0.0f, -1.0f, 0.0f));
    const CQXSceneNode* target = camera->GetTarget();
    // Both sides turn a null pointer into "none", so one comparison covers cameras with and
    // without a target and no string is ever made from null.
    EXPECT_EQ(target != nullptr ? target->GetName().GetStdString() : "none", entry.target ? entry.target : "none");
  }
  // Only the first camera sets a field of view and a position, so these are checked outside the
  // loop. The pointer needs no check of its own, as the loop has already asserted the same cast
  // for index 0.
  auto* first = QxRuntimeCast<CQXPerspectiveCameraSceneNode>(view->GetChild(0));
  EXPECT_FLOAT_EQ(first->GetFieldOfView(), 30.0f);
  EXPECT_EQ(first->GetPosition(), glm::vec3(1.0f, 2.0f, -300.0f));
  EXPECT_EQ(first->GetUniqueNumber(), 10);
}

// ---- The layer node factory ----

TEST_F(CompositionBuild, LayersBecomeNodesOfTheClassTheyAskFor) {
  // Sources 1 and 6 both name this picture, so it is installed and rescanned before the first
  // build. It is 20 wide, which gives the sprite its 2 frames of 10; source 5 names a picture that
  // is not installed.
  InstallImage("picture.png", 20, 10, "red");
  Rescan();
  // Every case is built with the same source list and picks its entry by uid through sourceid, so
  // a new case can reuse these or add another uid.
  const std::string sources =
      "sources { uid: 1 srctype: AE_IMAGE_SRC name: 'picture.png' width: 20 height: 10 }"
      " sources { uid: 2 srctype: AE_NULL_SRC }"
      " sources { uid: 3 srctype: AE_SRC_NONE name: 'none' }"
      " sources { uid: 4 srctype: AE_FONT_SRC name: 'Missing' file_name: 'fonts/none.ttf' }"
      " sources { uid: 5 srctype: AE_IMAGE_SRC name: 'missing.png' }"
      " sources { uid: 6 srctype: AE_SPRITE_SRC name: 'picture.png' width: 10 height: 10 numberOfFrames: 2 fps: 10 }"
      " sources { uid: 7 srctype: AE_ADJUSTMENT_SRC }";
  const char* shape =
      "shapeLayer { name: 'root' anchorPoint { x: 0 y: 0 } position { x: 0 y: 0 } scale { x: 1 y: 1 }" " skew { x: 0 y: 0 } rotation: 0 opacity: 1 }";
  // The layer column is a std::string because the shape case is joined from two pieces.
  struct Case {
    const char* what;
    std::string layer;
    const char* classOf;
  };
  // The table fixes which setting wins. Text decides over an image source, and a shape layer
  // decides over a named class. Otherwise a named class is used only if it is registered and fits
  // the content: a plain node class on an image or on text gives no node at all. A source without
  // a record still gives a plain node, whereas an image source whose picture is missing gives
  // none.
  const Case cases[] = {
      {"an image", "sourceid: 1", "CQXImageSceneNode"},
      {"a null", "sourceid: 2", "CQXSceneNode"},
      {"no record: AE_SRC_NONE", "sourceid: 3", "CQXSceneNode"},
      {"no record: a font source", "sourceid: 4", "CQXSceneNode"},
      {"no record, a class of its own", "sourceid: 3 classname: 'CQXImageSceneNode'", "CQXImageSceneNode"},
      {"an image whose picture is missing", "sourceid: 5", "none"},
      {"a sprite", "sourceid: 6", "CQXSpriteSceneNode"},
      {"an unregistered class", "sourceid: 2 classname: 'CQXNoSuchNode'", "none"},
      {"a class that is no image node on an image", "sourceid: 1 classname: 'CQXSceneNode'", "none"},
      {"a named class on a shape layer", std::string("classname: 'CQXImageSceneNode' ") + shape, "CQXVectorCanvasNode"},
      {"text", "textinfo { text: 'x' }", "CQXAtlasTextSceneNode"},
      {"text on an image source", "sourceid: 1 textinfo { text: 'x' }", "CQXAtlasTextSceneNode"},
      {"text of a class that is no text node", "classname: 'CQXSceneNode' textinfo { text: 'x' }", "none"},
      {"text of a text class", "classname: 'CQXBitmapTextSceneNode' textinfo { text: 'x' }", "CQXBitmapTextSceneNode"},
      {"an adjustment layer with an unsupported effect only",
       "sourceid: 7 effect { param { name: 'Glow_Radius' fvalue1: 3 } }", "none"},
      {"a placeholder in capitals", "sourceid: 2 properties { key: 'PlaceHolder' value: 'true' }", "none"},
      {"a placeholder property that does not read as true",
       "sourceid: 2 properties { key: 'placeholder' value: 'maybe' }", "CQXSceneNode"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // A new capture for each case keeps a message logged by an earlier case from satisfying the
    // checks below.
    qxtest::LogCapture log;
    std::unique_ptr<CQXSceneView> view = Build("layer { id: 1 name: 'L' " + test.layer + " }", sources);
    // When the factory makes no node, the view has no first child, GetChild(0) is null and ClassOf
    // reports "none".
    EXPECT_EQ(ClassOf(view->GetChild(0)), test.classOf);
    // The extra log checks are tied to the case by its description, so the wording here and in the
    // table must stay the same.
    if (std::string(test.what) == "an image whose picture is missing") {
      EXPECT_TRUE(log.Contains(
          "Missing image source for: [L] - Please check that the image is not missing and is a " "supported file type."));
    }
    // rfind with position 0 can match only at the start of the string, which makes this a test for
    // the prefix.
    if (std::string(test.what).rfind("an adjustment layer", 0) == 0) {
      EXPECT_TRUE(log.Contains("Adjustment layer <L> found with no supported effects."));
    }
  }
}

// The process-wide text-node kind chooses the class of text layers; an unknown kind yields none.
TEST_F(CompositionBuild, TextLayersTakeTheClassOfTheTextNodeKind) {
  // Kind 0 stands last on purpose: the setting outlives the test, and the factory test above
  // expects CQXAtlasTextSceneNode for text, which is what kind 0 gives. New kinds belong before
  // it.
  const struct {
    int32_t kind;
    const char* classOf;
  } kinds[] = {
      {1, "CQXBitmapTextSceneNode"}, {2, "CQXSDFAtlasTextSceneNode"}, {3, "none"}, {0, "CQXAtlasTextSceneNode"}};
  for (const auto& entry : kinds) {
    CQXAEFilterUtilities::SetTextNodeKind(entry.kind);
    // The temporary view lives to the end of the whole statement, so the node is still valid while
    // ClassOf reads it, and the result is a string of its own.
    EXPECT_EQ(ClassOf(Build("layer { id: 1 textinfo { text: 'x' } }")->GetChild(0)), entry.classOf) << entry.kind;
  }
}

TEST_F(CompositionBuild, LayerMappingAndPropertiesReachTheNode) {
  // The values differ from field to field, so a mix-up such as the anchor point landing in the
  // scale would show. The second layer covers the other value of ishidden.
  std::unique_ptr<CQXSceneView> view = Build(
      "layer { id: 7 name: 'mapped' ishidden: true transform { anchorPoint { x: 1 y: 2 z: 3 } scale { x: 2 y: 3 z: 4 }"
      " position { x: 10 y: 20 z: 30 } rotationX: 5 rotationY: 6 rotationZ: 7 opacity: 0.25 }"
      " properties { key: 'k' value: 'first' } properties { key: 'k' value: 'second' } }"
      " layer { id: 8 name: 'visible' ishidden: false }");
  CQXSceneNode* node = view->GetChild(0);
  EXPECT_EQ(node->GetUniqueNumber(), 7);
  EXPECT_EQ(node->GetPosition(), glm::vec3(10.0f, 20.0f, 30.0f));
  // The layer's anchorPoint becomes the node's pivot.
  EXPECT_EQ(node->GetPivot(), glm::vec3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(node->GetScale(), glm::vec3(2.0f, 3.0f, 4.0f));
  // The three separate rotation fields are gathered into one vector in x, y, z order.
  EXPECT_EQ(node->GetRotation(), glm::vec3(5.0f, 6.0f, 7.0f));
  EXPECT_FLOAT_EQ(node->GetOpacity(), 0.25f);
  // The flag is inverted on its way to the node: ishidden true reads as not visible.
  EXPECT_FALSE(node->IsVisible());
  CQXString value;
  EXPECT_TRUE(node->GetProperty(CQXString("k"), &value));
  // The layer gives the key 'k' twice, and the later value replaces the earlier one.
  EXPECT_EQ(value.GetStdString(), "second");
  EXPECT_TRUE(view->GetChild(1)->IsVisible());
}

// ---- Root compositions ----

TEST_F(CompositionBuild, RootCompositionsGetACameraOnlyWhenTheyHaveNone) {
  std::shared_ptr<CQXAssetViewTemplate> empty = CompositionAsset(CompositionMessage("name: 'empty'"));
  // The asset has a name apart from the composition's: it is looked up as "empty.layout", while
  // the message calls the composition 'empty'.
  empty->SetName(CQXString("empty.layout"));
  ASSERT_TRUE(Assets().AddAsset(empty));
  std::shared_ptr<CQXAssetViewTemplate> withCamera =
      CompositionAsset(CompositionMessage("name: 'cam' camera { id: 1 name: 'own' }"));
  withCamera->SetName(CQXString("cam.layout"));
  ASSERT_TRUE(Assets().AddAsset(withCamera));

  // With no camera in the composition, a root build adds one, and it appears among both the
  // transform children and the draw children.
  std::unique_ptr<CQXSceneView> root = CQXAEViewTemplate::BuildRootComposition(
      m_manager.get(), CQXString("empty.layout"), CQXSceneManager::SkipMissingClass, false);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Tree(*root), "_GeneratedCamera");
  EXPECT_EQ(DrawOrder(*root), "_GeneratedCamera");
  // Built as a subtree, the same composition has no children: its reference camera is not kept.
  EXPECT_EQ(Build(empty)->GetChildCount(), 0u);

  // This composition brings its own camera, so the tree must hold 'own' alone, with no generated
  // camera beside it. The assignment also destroys the first root view.
  root = CQXAEViewTemplate::BuildRootComposition(m_manager.get(), CQXString("cam.layout"),
                                                 CQXSceneManager::SkipMissingClass, false);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Tree(*root), "own");
  // The target is dereferenced on the next line, so its absence has to stop the test.
  ASSERT_NE(root->GetRenderTarget(), nullptr);
  EXPECT_EQ(root->GetRenderTarget()->GetViewport(), CQXViewport(0, 0, 1280, 720));
}

TEST_F(CompositionBuild, AnUnregisteredRootClassIsSubstitutedOnlyInMode1) {
  std::shared_ptr<CQXAssetViewTemplate> odd =
      CompositionAsset(CompositionMessage("name: 'odd' classname: 'CQXNoSuchView' layer { id: 1 name: 'a' }"));
  odd->SetName(CQXString("odd.layout"));
  ASSERT_TRUE(Assets().AddAsset(odd));

  // One capture serves both builds, so the order matters: the check that "Defaulting" is absent
  // has to come before the build in the substituting mode, which logs that word.
  qxtest::LogCapture log;
  EXPECT_EQ(CQXAEViewTemplate::BuildRootComposition(m_manager.get(), CQXString("odd.layout"),
                                                    CQXSceneManager::SkipMissingClass, false),
            nullptr);
  EXPECT_FALSE(log.Contains("Defaulting"));
  std::unique_ptr<CQXSceneView> root = CQXAEViewTemplate::BuildRootComposition(
      m_manager.get(), CQXString("odd.layout"), CQXSceneManager::SubstituteSceneView, false);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(ClassOf(root.get()), "CQXSceneView");
  // The substituted view is filled like any other root: it gets the generated camera, as the
  // composition has none, and then its layer.
  EXPECT_EQ(Tree(*root), "_GeneratedCamera, a");
  EXPECT_TRUE(log.Contains(
      "Could not create root composition using class: CQXNoSuchView specified in template: odd. " "Defaulting to use CQXSceneView instead."));
}

// A nested composition whose class cannot be made: mode 0 gives up on the layer without a word,
// mode 1 puts a plain view in its place with the warning (its misspelling as written).
TEST_F(CompositionBuild, AnUnregisteredNestedClassDependsOnTheMode) {
  std::shared_ptr<CQXAssetViewTemplate> odd =
      CompositionAsset(CompositionMessage("name: 'odd' classname: 'CQXNoSuchView' width: 30 height: 20"));
  odd->SetName(CQXString("odd.layout"));
  ASSERT_TRUE(Assets().AddAsset(odd));
  const std::string text = "layer { id: 1 name: 'nested' sourceid: 1 }";
  // The source refers to the asset name 'odd.layout', while the warning checked below uses the
  // composition's own name, odd.
  const std::string sources = "sources { uid: 1 srctype: AE_COMP_SRC name: 'odd.layout' }";

  // The capture and the view are made anew for each mode, so the warning can come only from the
  // build being checked.
  for (int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    qxtest::LogCapture log;
    std::unique_ptr<CQXSceneView> view = Build(text, sources, mode);
    const bool warned = log.Contains(
        "Could not instatiate odd as CQXNoSuchView. Defaulting to CQXSceneView instead. The class may not exist, or " "may have incorrect RTTI definitions.");
    EXPECT_EQ(warned, mode == 1);
    // In mode 0 the outer view is still built and merely lacks the child, which ClassOf reports as
    // "none".
    EXPECT_EQ(ClassOf(view->GetChild(0)), mode == 1 ? "CQXSceneView" : "none");
  }
}

TEST_F(CompositionBuild, NestedCompositionsAreBuiltAtTheirOwnSize) {
  std::shared_ptr<CQXAssetViewTemplate> child =
      CompositionAsset(CompositionMessage("name: 'child' width: 300 height: 200 layer { id: 1 name: 'inner' }"));
  child->SetName(CQXString("child.layout"));
  ASSERT_TRUE(Assets().AddAsset(child));
  // Two layers use the same source, so the composition is built twice and each nested view gets an
  // 'inner' node of its own.
  std::unique_ptr<CQXSceneView> view =
      Build("layer { id: 5 name: 'one' sourceid: 1 } layer { id: 6 name: 'two' sourceid: 1 }",
            "sources { uid: 1 srctype: AE_COMP_SRC name: 'child.layout' }");
  // The shape of the tree is asserted because the lines below fetch children 0 and 1 from it.
  ASSERT_EQ(Tree(*view), "one(inner), two(inner)");
  auto* nested = QxRuntimeCast<CQXSceneView>(view->GetChild(0));
  ASSERT_NE(nested, nullptr);
  // Width and height come from the child's message, 300 by 200, and the depth is 0.1.
  EXPECT_EQ(nested->GetSize(), glm::vec3(300.0f, 200.0f, 0.1f));
  // Both layers share the one registered template asset.
  EXPECT_EQ(nested->GetTemplate(), child);
  EXPECT_EQ(QxRuntimeCast<CQXSceneView>(view->GetChild(1))->GetTemplate(), child);
}

// A composition that contains itself, directly or through another, stops with an error where it
// meets itself again: that nested view stays empty and the rest of the tree stands.
TEST_F(CompositionBuild, ACompositionThatContainsItselfStopsWithAnError) {
  // The first layer refers to the very asset being built, and the second is there to show that the
  // build goes on after the error.
  std::shared_ptr<CQXAssetViewTemplate> self = CompositionAsset(
      CompositionMessage("name: 'self' layer { id: 1 name: 'again' sourceid: 1 } layer { id: 2 name: 'plain' }",
                         "sources { uid: 1 srctype: AE_COMP_SRC name: 'self.layout' }"));
  self->SetName(CQXString("self.layout"));
  ASSERT_TRUE(Assets().AddAsset(self));
  // The two assets refer to each other by name. The name is resolved only at build time, so ping
  // can be registered while pong does not yet exist.
  std::shared_ptr<CQXAssetViewTemplate> ping =
      CompositionAsset(CompositionMessage("name: 'ping' layer { id: 1 name: 'to pong' sourceid: 1 }",
                                          "sources { uid: 1 srctype: AE_COMP_SRC name: 'pong.layout' }"));
  ping->SetName(CQXString("ping.layout"));
  ASSERT_TRUE(Assets().AddAsset(ping));
  std::shared_ptr<CQXAssetViewTemplate> pong =
      CompositionAsset(CompositionMessage("name: 'pong' layer { id: 1 name: 'to ping' sourceid: 1 }",
                                          "sources { uid: 1 srctype: AE_COMP_SRC name: 'ping.layout' }"));
  pong->SetName(CQXString("pong.layout"));
  ASSERT_TRUE(Assets().AddAsset(pong));

  // One capture covers both builds; the counts stay apart because each message names its own
  // composition.
  qxtest::LogCapture log;
  EXPECT_EQ(Tree(*Build(self)), "again, plain");
  EXPECT_EQ(log.Count("Composition [self] contains itself; its nested view is left empty."), 1u);
  // Building ping enters pong through 'to pong', and pong's layer 'to ping' leads back to ping,
  // which is still being built. That view exists but has no children, and the error names ping,
  // the composition met again, not pong.
  EXPECT_EQ(Tree(*Build(ping)), "to pong(to ping)");
  EXPECT_EQ(log.Count("Composition [ping] contains itself; its nested view is left empty."), 1u);
}

// A list view's composition names its item compositions through placeholder layers: each is
// registered once, under the item composition's name, with the layer's properties but the
// "placeholder" word; layers that are no placeholders register nothing.
TEST_F(CompositionBuild, AListViewRegistersItsPlaceholderItemTemplatesOnce) {
  // The asset manager holds its assets weakly: the test keeps them.
  std::vector<std::shared_ptr<CQXAssetViewTemplate>> children;
  for (const char* name : {"item", "other"}) {
    std::shared_ptr<CQXAssetViewTemplate> child = CompositionAsset(
        CompositionMessage("name: '" + std::string(name) + "' width: 100 height: 50 layer { id: 1 name: 'inner' }"));
    child->SetName(CQXString(std::string(name) + ".layout"));
    ASSERT_TRUE(Assets().AddAsset(child));
    // Without this the child's last owner would go at the end of the loop pass, and the manager
    // could no longer find the asset when the list is built.
    children.push_back(child);
  }
  // The first two layers are placeholders for the same item composition with different sizes, 100
  // and 200. The third refers to the other composition and has an item-size but no placeholder
  // property.
  const std::shared_ptr<CQXAssetViewTemplate> asset =
      CompositionAsset(CompositionMessage(
          "classname: 'CQXListView' " "layer { id: 1 name: 'first' sourceid: 1 properties { key: 'PlaceHolder' value: 'true' } " "        properties { key: 'item-size' value: '100' } } " "layer { id: 2 name: 'second' sourceid: 1 properties { key: 'placeholder' value: 'true' } " "        properties { key: 'item-size' value: '200' } } " "layer { id: 3 name: 'plain' sourceid: 2 properties { key: 'item-size' value: '300' } }",
          "sources { uid: 1 srctype: AE_COMP_SRC name: 'item.layout' } " "sources { uid: 2 srctype: AE_COMP_SRC name: 'other.layout' }"));
  // BuildTree is called on a list made here, so the test has the CQXListView itself to ask for its
  // templates without a cast.
  CQXListView list;
  ASSERT_TRUE(list.BuildTree(m_manager.get(), asset, 0));

  const IQXPropertiesSource* item = list.FindItemTemplateProperties(CQXString("item"));
  ASSERT_NE(item, nullptr);
  // The first placeholder wins: its 100 stays and the second layer's 200 is ignored, unlike a key
  // repeated within one layer, where the last value counts. Comparing the whole map also proves
  // that no placeholder entry was left in it.
  EXPECT_EQ(item->GetProperties(), (CQXPropertyMap{{CQXString("item-size"), CQXString("100")}}));
  // An item-size alone does not make a template: the layer that refers to 'other' is no
  // placeholder, so the lookup gives null.
  EXPECT_EQ(list.FindItemTemplateProperties(CQXString("other")), nullptr);
}

}  // namespace
