// Image components on the components scene: "RCTImageView" loading pictures that ImageMagick wrote
// from a static file server on 127.0.0.1 (and from files), with its events; the choice among
// candidate sources by laid-out area; resize modes and tint on the real image view and material;
// the image builder's shared placeholder; and "QxImageView" references bound to image views of a
// protoc-made composition.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../../engine/network/QxNetworkTestPeer.h"
#include "ComponentsTestSupport.h"
#include "QxBatchedBridgeScript.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxSystemAssets.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/ReactBridge.h"
#include "bridge/ReactNativeViewController.h"
#include "controllers/ImageController.h"
#include "modules/core/NativeModule.h"
#include "network/http/QxHTTPService.h"
#include "network/http/QxNetworkConfiguration.h"
#include "renderer/QxMaterial.h"
#include "scene/manager/QxSceneManager.h"
#include "shadow/ShadowComposition.h"
#include "shadow/ShadowImage.h"
#include "uimanager/UIManagerModule.h"
#include "utility/ViewBuilder.h"
#include "view/image/QxImageView.h"

namespace qxtest {
namespace imagetest {

using qx::dyn::Value;
using qx::react::ImageController;
using qx::react::ShadowImage;
using qx::react::ShadowImageRef;
using qx::react::UriSourcePropType;
using Lines = std::vector<std::string>;

// Fixture for the tests that load pictures. It puts three PNG files in a temporary folder and
// serves that same folder from a child process, so a picture can be reached by HTTP and by file
// path alike. ShadowImageTest and ShadowImageBundle derive from it and reuse the files, the server
// and the event helpers.
class ImageControllerTest : public ComponentsScene {
 protected:
  // A failed ASSERT here makes gtest skip the test body but still run TearDown, so TearDown has to
  // cope with a server that was not created yet.
  void SetUp() override {
    ComponentsScene::SetUp();
    // Files are loaded only below the application's folders.
    app->SetDataPath(CQXString(m_files.Path().string()));
    // Both cache sizes are zero so that a load has to ask the server instead of being answered
    // from a response kept from an earlier load.
    CQXNetworkConfiguration configuration;
    configuration.SetResponseCacheSize(0);
    configuration.SetPersistentCacheSize(0);
    // The service is shut down first so that Start brings it up afresh with the configuration
    // above.
    CQXHTTPService::Shutdown();
    CQXHTTPService::GetInstance()->Start(configuration);
    // The three pictures have different widths (64, 100 and 400), which lets a test tell from the
    // texture's width alone which one is shown.
    for (const auto& [name, size] : {std::pair<const char*, const char*>{"poster.png", "64x36"},
                                     {"small.png", "100x100"},
                                     {"large.png", "400x400"}}) {
      ASSERT_EQ(qxtest::Run("convert -size " + std::string(size) + " xc:'#3366cc' " +
                            ShellQuote((m_files / name).string()) + " >/dev/null")
                    .status,
                0);
    }
    // The server starts after the pictures are written and gets the same folder, so Http(name) and
    // File(name) lead to the same file.
    m_peer = std::make_unique<PeerProcess>("static_file_peer.py", std::vector<std::string>{m_files.Path().string()});
    ASSERT_NE(m_peer->Port(), 0);
  }
  // Takes things down in the reverse order of SetUp: the server process, then the HTTP service,
  // then the scene. Resetting the pointer does nothing if SetUp stopped before the server was
  // made.
  void TearDown() override {
    m_peer.reset();
    CQXHTTPService::Shutdown();
    ComponentsScene::TearDown();
  }

  // An empty name gives the server's root with its closing slash, which ShadowImageBundle uses as
  // the prefix for the URLs in its script. The port is known only once the server runs, so this
  // needs m_peer.
  std::string Http(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(m_peer->Port()) + "/" + name;
  }
  std::string File(const std::string& name) const { return "file://" + (m_files / name).string(); }
  // Wraps the location as the props record {"source": {"uri": ...}}, the form with a single
  // source; the tests for several candidates build an array instead.
  static Value Source(const std::string& uri) {
    return Value::makeObject({{"source", Value::makeObject({{"uri", uri}})}});
  }

  // The image events taken so far, without the tag.
  Lines ImageEvents() {
    // Taking the events empties the bridge's list, so each call returns only what was raised since
    // the last one, and events of other kinds are dropped for good.
    Lines taken;
    for (const std::string& event : bridge.TakeEvents()) {
      // An event reads as tag, name and payload with spaces between, so "7 onLoad {}" becomes
      // "onLoad {}". The search for " onLoad" also matches "onLoadStart" and "onLoadEnd".
      const size_t space = event.find(' ');
      if (event.find(" onLoad") != std::string::npos || event.find(" onError") != std::string::npos) {
        taken.push_back(event.substr(space + 1));
      }
    }
    return taken;
  }
  // Runs the application until an "onLoadEnd" arrived; the image events seen until then.
  Lines UntilLoadEnd() {
    // Collects across the pump's calls, because ImageEvents hands out each event only once. The
    // expectation is not fatal: if the end does not arrive, the test is marked as failed and the
    // caller still gets what was seen.
    Lines seen;
    EXPECT_TRUE(PumpReactHostApp(*app, [&] {
      for (std::string& event : ImageEvents()) seen.push_back(std::move(event));
      // Searching backwards from position 0 tests for a prefix, so the payload after the name does
      // not matter. A failed load satisfies this too, since it also finishes with "onLoadEnd".
      return !seen.empty() && seen.back().rfind("onLoadEnd", 0) == 0;
    }));
    return seen;
  }

  // Declared before m_peer, so the folder object is destroyed after the process that serves it.
  TempDir m_files;
  std::unique_ptr<PeerProcess> m_peer;
};

// Sends one view through a series of sources and checks the events of each. Every step drains the
// events it caused, so the next step starts from an empty list.
TEST_F(ImageControllerTest, ReportsStartLoadAndEndAndAFailedDownloadAsAnError) {
  ShadowImage* image = Make<ShadowImage>("RCTImageView", Source(Http("poster.png")));
  CQXImageView* view = image->GetCounterpart();
  ASSERT_NE(view, nullptr);
  // The start event is already there when Make returns, before the test runs a frame. Taking it
  // here is why the next expectation begins with "onLoad".
  EXPECT_EQ(ImageEvents(), Lines{"onLoadStart {}"});
  EXPECT_EQ(UntilLoadEnd(), (Lines{"onLoad {}", "onLoadEnd {}"}));
  const std::shared_ptr<CQXAssetTextureBase> shown = view->GetImageNode()->GetMaterial(0)->GetTexture(0);
  ASSERT_NE(shown, nullptr);
  // A width of 64 identifies "poster.png" and proves that the texture on the material is the
  // downloaded picture and not a placeholder.
  EXPECT_EQ(shown->GetWidth(), 64);

  // The location the view already shows: no event and no new load, whatever else the record says.
  image->UpdateProps(Value::makeObject(
      {{"source", Value::makeObject({{"uri", Http("poster.png")}, {"width", 10}, {"headers", Value::makeObject()}})}}));
  // A few frames give a mistaken reload the chance to raise its events before the list is checked
  // for being empty.
  Frames(3, 16);
  EXPECT_TRUE(ImageEvents().empty());

  image->UpdateProps(Source(Http("missing.png")));
  EXPECT_EQ(ImageEvents(), Lines{"onLoadStart {}"});
  // A failure replaces "onLoad" by "onError" but keeps the closing "onLoadEnd". The message
  // carries the full URL, so the expected text is put together with the server's current port.
  EXPECT_EQ(UntilLoadEnd(), (Lines{R"(onError {"error":"Image download failed on image url: )" + Http("missing.png") +
                                       R"( Failure Type:1"})",
                                   "onLoadEnd {}"}));

  // Files load the same way.
  image->UpdateProps(Source(File("small.png")));
  EXPECT_EQ(ImageEvents(), Lines{"onLoadStart {}"});
  EXPECT_EQ(UntilLoadEnd(), (Lines{"onLoad {}", "onLoadEnd {}"}));

  // So does a path in the application's asset folder.
  std::filesystem::copy_file(m_files.Path() / "large.png", std::filesystem::path(AssetsPath()) / "large.png");
  image->UpdateProps(Source("res://large.png"));
  EXPECT_EQ(ImageEvents(), Lines{"onLoadStart {}"});
  EXPECT_EQ(UntilLoadEnd(), (Lines{"onLoad {}", "onLoadEnd {}"}));
  // The view showed the 100 wide picture before, so a width of 400 proves that the texture was
  // exchanged.
  EXPECT_EQ(view->GetImageNode()->GetMaterial(0)->GetTexture(0)->GetWidth(), 400);
}

// Checks that the choice among sized sources follows the area the view gets from layout, using two
// sizes of view that must pick different pictures.
TEST_F(ImageControllerTest, ChoosesAmongSourcesByLaidOutArea) {
  // The view is a square of this side length, and expected is the file name that Http turns into
  // the full URL.
  struct Case {
    float side;
    const char* expected;
  };
  // 100 × 100 and 400 × 400 (scale 0, counted as 1): at 200 × 200 the scores are 0.75 and 3, at
  // 380 × 380 0.93 and 0.11.
  for (const Case& c : {Case{200.0f, "small.png"}, Case{380.0f, "large.png"}}) {
    SCOPED_TRACE(c.side);
    // The parent is larger than both test sizes, so the image keeps its own width and height in
    // the layout.
    qx::react::ShadowView* root = MakeView(Value::makeObject({{"width", 1000}, {"height", 1000}}));
    Value sources = Value::makeArray();
    sources.append(Value::makeObject({{"uri", Http("small.png")}, {"width", 100}, {"height", 100}}));
    sources.append(Value::makeObject({{"uri", Http("large.png")}, {"width", 400}, {"height", 400}}));
    // The score is the distance of source area divided by laid-out area from 1, and the lowest
    // wins. At side 200, 10000 / 40000 is 0.25 and scores 0.75, while 160000 / 40000 is 4 and
    // scores 3, so the small picture is chosen.
    ShadowImage* image = Make<ShadowImage>(
        "RCTImageView", Value::makeObject({{"width", c.side}, {"height", c.side}, {"source", sources}}));
    root->AddChild(image);
    Layout(root, 1000.0f, 1000.0f);
    // Only the URL given to the view is compared, so the test need not wait for the download to
    // finish.
    EXPECT_EQ(image->GetCounterpart()->GetImageUrl().ToString().GetStdString(), Http(c.expected));
  }
}

// ChooseSource is called without an instance and works on plain records, so this test needs
// neither a scene nor a server.
TEST(ImageControllerChoice, TiesUnsizedCandidatesAndAreasThatScoreNothing) {
  auto source = [](const char* uri, float width, float height, float scale) {
    UriSourcePropType record;
    record.uri = uri;
    record.width = width;
    record.height = height;
    record.scale = scale;
    return record;
  };
  // The area is the product of width and height, so 10000 stands for a view of 100 × 100.
  struct Case {
    std::vector<UriSourcePropType> list;
    float area;
    const char* expected;
  };
  // In the second row 5000 / 10000 and 15000 / 10000 are both 0.5 away from 1, and the earlier
  // candidate "a" stays, while "c" scores 0.96. In the third row "a" scores 0.2, and "b" covers 50
  // × 50 × 4 = 10000 and scores 0. In the first row a width of 0 and a height of 0.5 both count as
  // unusable.
  const Case cases[] = {
      // No candidate has a usable size: the first one.
      {{source("a", 0, 100, 1), source("b", 100, 0.5f, 1)}, 10000.0f, "a"},
      // Equal scores keep the earlier one.
      {{source("a", 50, 100, 0), source("b", 150, 100, 0), source("c", 20, 20, 0)}, 10000.0f, "a"},
      // Scale counts squared: 50 × 50 at scale 2 fills 100 × 100 exactly.
      {{source("a", 100, 80, 1), source("b", 50, 50, 2)}, 10000.0f, "b"},
      // An area of 0 scores everything infinite; an undefined (infinite) area scores every usable
      // candidate 1, so the first usable one wins.
      {{source("a", 10, 10, 1), source("b", 100, 100, 1)}, 0.0f, "a"},
      {{source("a", 0, 0, 1), source("b", 100, 100, 1), source("c", 10, 10, 1)},
       std::numeric_limits<float>::infinity(),
       "b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImageController::ChooseSource(c.list, c.area).uri, c.expected) << c.area;
  }
}

// Neither an empty list nor a bare number may disturb the picture the view already has: no event
// is raised and the URL stays.
TEST_F(ImageControllerTest, LogsAnEmptySourceListAndIgnoresAnAssetIdentifier) {
  ShadowImage* image = Make<ShadowImage>("RCTImageView", Source(Http("poster.png")));
  // Throws away the start event of the first source, so that the later check covers only the two
  // updates below.
  ImageEvents();
  LogCapture log;
  image->UpdateProps(Value::makeObject({{"source", Value::makeArray()}}));
  EXPECT_TRUE(
      log.Contains("Empty uri source array provided to image with tag " + std::to_string(image->GetTag()) + "."));
  image->UpdateProps(Value::makeObject({{"source", 42}}));
  // The number is taken over into the controller's source, as alternative 2, even though it leads
  // to no load.
  EXPECT_EQ(image->GetImageController().GetSource().Index(), 2u);
  EXPECT_TRUE(ImageEvents().empty());
  EXPECT_EQ(image->GetCounterpart()->GetImageUrl().ToString().GetStdString(), Http("poster.png"));
}

// Uses one view for all modes, so each case starts from the state the case before it left behind.
TEST_F(ImageControllerTest, ResizeModesSetScaleAndRepeatModes) {
  ShadowImage* image = Make<ShadowImage>("RCTImageView", Value::makeObject());
  CQXImageView* view = image->GetCounterpart();
  ASSERT_NE(view, nullptr);
  // Without a "resizeMode" prop the default "cover" holds.
  EXPECT_EQ(view->GetScaleMode(), CQXImageView::Fill);
  // A mode name sets two properties of the view, the scale mode and the repeat mode, so both are
  // checked for each name.
  struct Case {
    const char* mode;
    CQXImageView::ScaleMode scale;
    CQXImageView::RepeatMode repeat;
  };
  // "repeat" then "center": the scale mode stays, the repeat mode goes back to none.
  for (const Case& c : {Case{"contain", CQXImageView::Fit, CQXImageView::None},
                        Case{"stretch", CQXImageView::Stretch, CQXImageView::None},
                        Case{"repeat", CQXImageView::ActualSize, CQXImageView::Tile},
                        Case{"center", CQXImageView::ActualSize, CQXImageView::None},
                        Case{"cover", CQXImageView::Fill, CQXImageView::None}}) {
    // "repeat" and "center" share the scale mode ActualSize and differ only in Tile against None.
    // "cover" comes last, which is why the check after the unknown name expects Fill.
    image->UpdateProps(Value::makeObject({{"resizeMode", c.mode}}));
    EXPECT_EQ(view->GetScaleMode(), c.scale) << c.mode;
    EXPECT_EQ(view->GetRepeatMode(), c.repeat) << c.mode;
  }
  // An unknown name does not convert: the modes stay.
  LogCapture log;
  // The capture is created after the valid modes were set, so the message found can come only from
  // this update.
  image->UpdateProps(Value::makeObject({{"resizeMode", "tile"}}));
  EXPECT_TRUE(log.Contains("Failed to parse value for property 'resizeMode'"));
  EXPECT_EQ(view->GetScaleMode(), CQXImageView::Fill);
}

// Follows the tint on the material in three states, opaque, half transparent and cleared, and then
// through the loading of a picture, which exchanges the material.
TEST_F(ImageControllerTest, TintReplacesTheColourUntilCleared) {
  ShadowImage* image = Make<ShadowImage>("RCTImageView", Value::makeObject());
  CQXImageView* view = image->GetCounterpart();
  // The two shader programs are compared by pointer below, so a match means the very same shared
  // program and not merely an equal one.
  const auto replace = QxSystemAssets::QX_PROGRAM_3D_EFFECT_COLOR_REPLACE.GetSystemAsset();
  const auto rgb = QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset();
  ASSERT_NE(replace, nullptr);
  ASSERT_NE(rgb, nullptr);
  // The program is held by reference to the local pointers above, so those must outlive the table
  // of cases.
  struct Case {
    Value tint;
    CQXColor colour;
    const std::shared_ptr<CQXAssetShaderProgram>& program;
  };
  // A number is read with alpha first, so 0xFFFF0000 is opaque red. The text form has alpha last,
  // so "#00ff0080" is green with alpha 0x80, or 128 / 255. A null value brings back white and the
  // plain program.
  const Case cases[] = {
      {Value(int64_t{0xFFFF0000}), CQXColor(1.0f, 0.0f, 0.0f, 1.0f), replace},
      {Value("#00ff0080"), CQXColor(0.0f, 1.0f, 0.0f, 128 / 255.0f), replace},
      {Value(), CQXColor(1.0f, 1.0f, 1.0f, 1.0f), rgb},
  };
  for (const Case& c : cases) {
    image->UpdateProps(Value::makeObject({{"tintColor", c.tint}}));
    const std::shared_ptr<CQXMaterial> material = view->GetImageNode()->GetMaterial(0);
    EXPECT_EQ(material->GetColor(), c.colour) << qx::dyn::toJson(c.tint);
    EXPECT_EQ(material->GetShaderProgram(), c.program) << qx::dyn::toJson(c.tint);
  }
  // A loaded picture comes with a material of its own: the tint goes onto it as well.
  image->UpdateProps(Value::makeObject({{"tintColor", int64_t{0xFF0000FF}}}));
  // The blue tint was set while the old material was in place, and only the source changes here,
  // so the tint must come from what the controller kept.
  image->UpdateProps(Source(File("small.png")));
  EXPECT_EQ(UntilLoadEnd().back(), "onLoadEnd {}");
  // The material is fetched again after the load, because the one read in the loop above belonged
  // to the node before the picture arrived.
  const std::shared_ptr<CQXMaterial> loaded = view->GetImageNode()->GetMaterial(0);
  EXPECT_EQ(loaded->GetTexture(0)->GetWidth(), 100);
  EXPECT_EQ(loaded->GetColor(), CQXColor(0.0f, 0.0f, 1.0f, 1.0f));
  EXPECT_EQ(loaded->GetShaderProgram(), replace);
}

// Adds nothing of its own: the derived class only gives these tests a suite name of their own with
// the same setup.
class ShadowImageTest : public ImageControllerTest {};

// Checks what the builder makes before any picture is loaded: the placeholder texture, the names,
// the default props and the size of the image node.
TEST_F(ShadowImageTest, BuildsAFillingImageNodeOverTheSharedTransparentPixel) {
  ShadowImage* first = Make<ShadowImage>("RCTImageView", Value::makeObject({{"width", 120}, {"height", 80}}));
  ShadowImage* second = Make<ShadowImage>("RCTImageView", Value::makeObject());
  const auto placeholder = [](ShadowImage* image) {
    return image->GetCounterpart()->GetImageNode()->GetMaterial(0)->GetTexture(0);
  };
  ASSERT_NE(placeholder(first), nullptr);
  // Equal pointers show that two separate images use one placeholder texture and do not each
  // create their own.
  EXPECT_EQ(placeholder(first), placeholder(second));
  EXPECT_EQ(placeholder(first)->GetName().GetStdString(), "#00000000");
  EXPECT_EQ(first->GetName(), "RCTImageView");
  EXPECT_EQ(first->GetManagerName(), "ImageViewManager");
  EXPECT_EQ(qx::dyn::toJson(first->GetDefaultProps()), R"({"resizeMode":"cover"})");
  EXPECT_EQ(first->GetCounterpart()->GetImageNode()->GetName().GetStdString(), "ImageNode");

  // The view's own layout pass stretches the image node over the laid-out view.
  Layout(first, 120.0f, 80.0f);
  CQXImageView* view = first->GetCounterpart();
  ASSERT_NE(view->GetSceneManager(), nullptr);
  // The shadow layout only sizes the view itself. The scene manager's pass then sizes the node
  // inside it, and without that pass the node's size below would not be the result of the view's
  // layout.
  view->GetSceneManager()->Layout(view);
  const glm::vec3 size = view->GetImageNode()->GetSize();
  EXPECT_FLOAT_EQ(size.x, 120.0f);
  EXPECT_FLOAT_EQ(size.y, 80.0f);
}

// Registers both kinds in a bare registry and compares the descriptions that JavaScript gets,
// without a bridge or scene.
TEST(ShadowImageConfiguration, DescribesBothKindsToJavaScript) {
  qx::react::UIManagerModule::ViewModuleRegistry registry;
  registry.AddViewModule<ShadowImage>("RCTImageView");
  registry.AddViewModule<ShadowImageRef>("QxImageView");
  // Both kinds are registered before these references are taken, so nothing is added to the
  // registry while they are in use.
  const Value& image = registry.GetViewConfigurations().at("RCTImageView");
  const Value& reference = registry.GetViewConfigurations().at("QxImageView");
  EXPECT_EQ(qx::dyn::toJson(image["Manager"]), R"("ImageViewManager")");
  EXPECT_EQ(qx::dyn::toJson(reference["Manager"]), R"("EmptyManager")");
  // The whole JSON text is compared, so an added, removed or retyped native prop makes this fail.
  // The reference kind differs by "name" and "visible".
  EXPECT_EQ(qx::dyn::toJson(image["NativeProps"]), R"({"source":"object","testID":"string"})");
  EXPECT_EQ(qx::dyn::toJson(reference["NativeProps"]),
            R"({"name":"string","source":"object","testID":"string","visible":"boolean"})");
  for (const Value* configuration : {&image, &reference}) {
    for (const char* event : {"onLoad", "onLoadEnd", "onLoadStart", "onError"}) {
      // Only the presence of the four image events is required; other events may be listed beside
      // them.
      EXPECT_TRUE((*configuration)["directEventTypes"].contains(event)) << event;
    }
  }
}

// ---- On the real bridge ----

// What JavaScript received, as JSON texts of [tag, name, payload], in arrival order.
std::vector<std::string>& ImageEventsReceived() {
  // One list for the whole process, shared by the probe module and the tests. It outlives a single
  // test, so ShadowImageBundle clears it in SetUp.
  static std::vector<std::string> received;
  return received;
}

// The native end of the script's event emitter: JavaScript passes on each event it receives, and
// the module keeps it as text for the test to compare.
class ImageProbeModule : public qx::react::NativeModule<ImageProbeModule>, public CQXSignalHandler {
 public:
  static const std::string& GetStaticName() {
    static const std::string NAME = "ImageProbe";
    return NAME;
  }
  virtual void record(const qx::dyn::Value& arguments) {
    // The script passes one array, so arguments of the form [[2,"onLoad",{}]] are unwrapped and
    // stored as [2,"onLoad",{}]. With any other number of arguments the whole list is stored.
    const std::string line = qx::dyn::toJson(arguments.size() == 1 ? arguments[0] : arguments);
    // Layout events are left out so that a test can compare the complete list with the image
    // events alone.
    if (line.find("\"onLayout\"") == std::string::npos) ImageEventsReceived().push_back(line);
  }
};

QX_REACT_METHOD(ImageProbeModule, record);

// 2: an "RCTImageView" of 64 × 36 showing BASE + "poster.png"; the step "broken" points it at a
// file the server does not have.
const char* const kImageBundleBody = R"JS(
  callable.RCTEventEmitter = {
    receiveEvent: function (tag, name, payload) { global.nativeModuleProxy.ImageProbe.record([tag, name, payload]); },
    receiveTouches: function () {},
  };
  callable.ImageTest = {
    broken: function () {
      global.nativeModuleProxy.UIManager.updateView(2, 'RCTImageView', {source: {uri: BASE + 'missing.png'}});
    },
  };
  callable.AppRegistry = {
    runApplication: function () {
      var ui = global.nativeModuleProxy.UIManager;
      ui.createView(2, 'RCTImageView', 1, {width: 64, height: 36, source: {uri: BASE + 'poster.png'}});
      ui.setChildren(1, [2]);
    },
  };
)JS";

// Runs the script above on a real bridge against the file server of the base fixture, so events
// travel through JavaScript before the test sees them.
class ShadowImageBundle : public ImageControllerTest {
 protected:
  void SetUp() override {
    ImageControllerTest::SetUp();
    ImageEventsReceived().clear();
    // The server's address is written in front of the script as BASE, because its port is
    // different for each run. The base SetUp must therefore have started the server already.
    const std::string body = "var BASE = '" + Http("") + "';\n" + kImageBundleBody;
    controller = std::make_unique<CQXReactNativeViewController>();
    controller->Init(nullptr, std::make_unique<qx::react::JsBundleLoaderInlineString>(
                                  std::make_unique<facebook::react::JSBigStdString>(QxBatchedBridgeScript(body))));
    // The module can be added only after Init, since the bridge is used here, and it has to be
    // there before the test calls Start and the script looks for it.
    controller->GetBridge()->AddModule<ImageProbeModule>();
  }
  void TearDown() override {
    // On a failure the received events are printed before anything is torn down, which shows how
    // far the script got.
    if (HasFailure()) {
      for (const std::string& line : ImageEventsReceived()) std::fprintf(stderr, "  received: %s\n", line.c_str());
    }
    // The controller goes first, while the scene and the HTTP service still exist. Deferred module
    // calls are dropped after it, so none is carried into the next test.
    controller.reset();
    qx::react::NativeModuleBase::ClearDeferredCalls();
    ImageControllerTest::TearDown();
  }
  // Counts over the whole list, which is not cleared during a test, so the second load is awaited
  // with a count of 2. Each comparison adds 0 or 1.
  bool ReceivedLoadEnds(size_t count) const {
    size_t ends = 0;
    for (const std::string& line : ImageEventsReceived()) ends += line.find("\"onLoadEnd\"") != std::string::npos;
    return ends >= count;
  }

  std::unique_ptr<CQXReactNativeViewController> controller;
};

// Compares the full sequence of a good load followed by a failed one, as JavaScript received it.
TEST_F(ShadowImageBundle, JavaScriptHearsTheLoadAndTheFailureInOrder) {
  controller->Start();
  ASSERT_TRUE(PumpReactHostApp(*app, [&] { return ReceivedLoadEnds(1); }));
  // The second source is set only after the first load has ended, so that the events of the two
  // loads cannot mix.
  controller->GetBridge()->CallJSFunction("ImageTest", "broken", Value::makeArray());
  ASSERT_TRUE(PumpReactHostApp(*app, [&] { return ReceivedLoadEnds(2); }));
  EXPECT_EQ(ImageEventsReceived(),
            (Lines{R"([2,"onLoadStart",{}])", R"([2,"onLoad",{}])", R"([2,"onLoadEnd",{}])", R"([2,"onLoadStart",{}])",
                   R"([2,"onError",{"error":"Image download failed on image url: )" + Http("missing.png") +
                       R"( Failure Type:1"}])",
                   R"([2,"onLoadEnd",{}])"}));
}

// ---- References ----

class ShadowImageRefTest : public ComponentsScene {
 protected:
  void SetUp() override {
    ComponentsScene::SetUp();
    InstallComposition("react_images");
  }
  // The props are taken by value because the name is inserted into them; the caller's object stays
  // as it was.
  ShadowImageRef* MakeImageRef(const std::string& name, Value props = Value::makeObject()) {
    props.insert("name", name);
    return Make<ShadowImageRef>("QxImageView", props);
  }
};

// A reference without a mode takes the one found on its view, while a mode from JavaScript wins,
// whether it was set before or after the binding.
TEST_F(ShadowImageRefTest, KeepsTheCompositionsResizeModeUntilJavaScriptSetsOne) {
  auto* composition = Make<qx::react::ShadowComposition>("Composition");
  ShadowImageRef* tiles = MakeImageRef("Tiles");
  ShadowImageRef* badge = MakeImageRef("Badge");
  // This reference names the same layer as badge, so both are bound to one view, and only this one
  // brings a mode along.
  ShadowImageRef* contained = MakeImageRef("Badge", Value::makeObject({{"resizeMode", "contain"}}));
  composition->AddChild(tiles);
  composition->AddChild(badge);
  composition->AddChild(contained);
  // The source is set last, with the references already in place, so their props have to wait
  // until the composition is loaded.
  composition->UpdateProps(Value::makeObject({{"source", "react_images"}}));
  ASSERT_NE(tiles->GetCounterpart(), nullptr);
  ASSERT_NE(badge->GetCounterpart(), nullptr);
  EXPECT_EQ(tiles->GetImageController().GetCounterpart(), tiles->GetCounterpart());

  // The mode is read back from the view: ActualSize together with Tile is reported as "repeat".
  EXPECT_EQ(tiles->GetImageController().GetResizeMode().ToString().GetStdString(), "repeat");
  EXPECT_EQ(tiles->GetCounterpart()->GetScaleMode(), CQXImageView::ActualSize);
  EXPECT_EQ(tiles->GetCounterpart()->GetRepeatMode(), CQXImageView::Tile);
  // "contain" was waiting: it wins over the composition's mode of the same view.
  EXPECT_EQ(contained->GetCounterpart()->GetScaleMode(), CQXImageView::Fit);
  EXPECT_EQ(qx::dyn::toJson(contained->GetDecoratedViewProps()["resizeMode"]), R"("contain")");
  // The reference is bound by now, so this shows that a later mode also replaces the one taken
  // from the composition.
  badge->UpdateProps(Value::makeObject({{"resizeMode", "center"}}));
  EXPECT_EQ(qx::dyn::toJson(badge->GetDecoratedViewProps()["resizeMode"]), R"("center")");
}

// The function takes plain numbers, so pairs that match no mode can be tried without a view.
TEST(ShadowImageRefModes, ReportsTheResizeModeOfScaleAndRepeatModes) {
  struct Case {
    int32_t scale;
    int32_t repeat;
    const char* expected;
  };
  // The first five pairs each have a mode of their own. The other four fall back to "cover": the
  // scales 2 and 5, a repeat of 1 without scale 4, and the repeat value 2.
  const Case cases[] = {{0, 0, "stretch"}, {1, 0, "cover"}, {3, 0, "contain"}, {4, 0, "center"}, {4, 1, "repeat"},
                        {2, 0, "cover"},   {5, 0, "cover"}, {0, 1, "cover"},   {4, 2, "cover"}};
  for (const Case& c : cases) {
    // The results are C strings, so their text has to be compared; EXPECT_EQ would compare the
    // addresses.
    EXPECT_STREQ(ShadowImageRef::ResizeModeOf(c.scale, c.repeat), c.expected) << c.scale << " " << c.repeat;
  }
}

// The layer "Caption" exists but is not an image view, so the reference must log the failed cast
// and leave both itself and its controller without a view.
TEST_F(ShadowImageRefTest, ANameOfAnotherClassIsLoggedAndStaysUnbound) {
  auto* composition = Make<qx::react::ShadowComposition>("Composition");
  ShadowImageRef* caption = MakeImageRef("Caption", Value::makeObject({{"resizeMode", "stretch"}}));
  composition->AddChild(caption);
  LogCapture log;
  composition->UpdateProps(Value::makeObject({{"source", "react_images"}}));
  EXPECT_TRUE(
      log.Contains("Node found by the name \"Caption\" but failed to be dynamically cast to \"CQXImageView\"."));
  EXPECT_EQ(caption->GetCounterpart(), nullptr);
  EXPECT_EQ(caption->GetImageController().GetCounterpart(), nullptr);
  // The frames give a load the time to show itself, and the loop then checks that an unbound
  // reference raised no load event.
  Frames(2, 16);
  for (const std::string& event : bridge.TakeEvents()) EXPECT_EQ(event.find(" onLoad"), std::string::npos) << event;
}

}  // namespace imagetest
}  // namespace qxtest
