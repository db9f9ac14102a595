// Trick-play thumbnails: JPEGs made by ImageMagick, packed into a BIF by make_bif.py, shown in a
// real image view and decoded by the engine's JPEG decoder. The picture the view's image node
// holds is read back for each scrub time: image 0 before the first entry, the last image after
// the end, one texture throughout; a time that maps to the shown index decodes nothing. The same
// drawn on a headless GL context and read back. And the image map's cell selection.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat3x3.hpp>

#include "../asset/decoders/QxDecoderTestSupport.h"
#include "../renderer/QxRenderSystemGLTestSupport.h"
#include "../view/QxSceneViewTestSupport.h"
#include "QxTestFixtures.h"
#include "asset/core/QxAssetBif.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetManager.h"
#include "asset/decoders/QxAssetDecoderImage.h"
#include "asset/decoders/QxBif.h"
#include "asset/decoders/QxImageDecoderJPG.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "player/QxThumbnails.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/time/QxTime.h"
#include "view/focus/QxFocusEngines.h"
#include "view/image/QxImageView.h"

namespace {

// Counts the images it decodes from memory.
class ThumbnailCountingJpegDecoder : public CQXAssetDecoderJPG {
 public:
  // Counts the call before handing it to the base decoder, so an image that fails to decode is
  // counted too.
  std::shared_ptr<CQXAsset> DecodeFromMemory(const uint8_t* data, size_t size, const CQXAssetLoadParams* params,
                                             CQXTaskBase* task) override {
    ++decoded;
    return CQXAssetDecoderJPG::DecodeFromMemory(data, size, params, task);
  }
  int decoded = 0;
};

// One table serves both ends: MakeThumbnailBif paints the JPEGs from it, and the tests turn a
// pixel back into a name with it. Two entries differ by at least 180 in two channels, so the
// tolerance of 24 cannot match a pixel to more than one of them.
struct ThumbnailColour {
  const char* name;
  uint8_t red, green, blue;
};
// The three images of the index, at index times 2, 5 and 9 (seconds: the interval is 1000 ms).
constexpr ThumbnailColour kThumbnailColours[] = {{"red", 220, 20, 20}, {"green", 20, 200, 20}, {"blue", 20, 20, 220}};

// Three 64 x 36 JPEGs of the colours made by ImageMagick, packed by make_bif.py into path.
void MakeThumbnailBif(const std::filesystem::path& dir, const std::filesystem::path& path) {
  // Grows into the body of a JSON array of [time, {file}] pairs, for example
  // [2,{"file":".../red.jpg"}],[5,{"file":".../green.jpg"}].
  std::string images;
  const int times[] = {2, 5, 9};
  for (int i = 0; i < 3; ++i) {
    const std::filesystem::path file = dir / (std::string(kThumbnailColours[i].name) + ".jpg");
    char colour[16];
    // Formats the colour as # and six hex digits: red 220, 20, 20 becomes #dc1414, eight bytes
    // with the terminator.
    std::snprintf(colour, sizeof(colour), "#%02x%02x%02x", kThumbnailColours[i].red, kThumbnailColours[i].green,
                  kThumbnailColours[i].blue);
    // A fatal assertion returns from this helper alone, not from the test, and needs the helper to
    // return void.
    ASSERT_EQ(qxtest::Run("convert -size 64x36 xc:'" + std::string(colour) + "' -quality 95 " +
                          qxtest::ShellQuote(file.string()) + " >/dev/null")
                  .status,
              0);
    images += std::string(i > 0 ? "," : "") + "[" + std::to_string(times[i]) + ",{\"file\":\"" + file.string() + "\"}]";
  }
  // The interval scales the index times to milliseconds: 2, 5 and 9 become 2000, 5000 and 9000,
  // the boundaries the scrub tests step across.
  qxtest::RunGenerator("make_bif.py", path, "{\"interval\":1000,\"images\":[" + images + "]}");
}

// An image view whose template holds a 64 x 36 "ImageNode" quad; null, with a failure, when it
// cannot be built.
std::unique_ptr<CQXImageView> MakeThumbnailView(CQXSceneManager* manager) {
  auto description = std::make_shared<qxtest::FakeViewTemplate>();
  description->width = 64.0f;
  description->height = 36.0f;
  // Builds the view's subtree. It reaches the mesh factory through the render system singleton, so
  // a fixture must have the render system running before it makes the view.
  description->build = [](CQXSceneView& root) {
    auto node = std::make_unique<CQXSceneNode>(CQXString("ImageNode"));
    node->SetSceneManager(root.GetSceneManager());
    // The material starts without a texture, which is why Shown() reports "none" until thumbnails
    // are loaded.
    node->SetMaterial(std::make_shared<CQXMaterial>(), 0);
    node->SetMesh(CQXRenderSystem::GetInstance()->GetMeshFactory()->CreateQuadMesh(true, glm::vec2(64.0f, 36.0f)));
    root.AddChild(std::move(node));
  };
  auto view = std::make_unique<CQXImageView>();
  view->SetName("thumbnail");
  // Init runs only on a tree that was built. The function returns a value, so it cannot use
  // ASSERT; it records a non-fatal failure and returns null, and the fixtures turn that into a
  // fatal one.
  if (!view->BuildTree(manager, qxtest::TemplateAsset(description), 0) || !view->Init()) {
    ADD_FAILURE() << "no thumbnail view";
    return nullptr;
  }
  return view;
}

// Runs the thumbnails against a real view and loader without reading a frame back; the picture is
// taken from the texture's CPU bitmap. Each test declares its thumbnails object locally, so it is
// gone before TearDown destroys the view it points to.
class TrickPlayBif : public qxtest::SceneViewFixture {
 protected:
  void SetUp() override {
    SceneViewFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // for here before its objects are used.
    if (HasFatalFailure()) return;
    auto jpeg = std::make_unique<ThumbnailCountingJpegDecoder>();
    jpeg->SetImageDecoder(std::make_unique<CQXImageDecoderJPG>());
    jpeg->SetImageExtensions({CQXString("jpg")});
    // The raw pointer is taken before ownership moves away, so that tests can still read the
    // counter.
    m_jpeg = jpeg.get();
    // AddDecoder is given a named base-type pointer: a unique_ptr to the derived class would not
    // bind to a reference to this type.
    std::unique_ptr<CQXAssetDecoder> decoder = std::move(jpeg);
    m_loader.AddDecoder(decoder);
    IQXAssetServices::SetInstance(&m_services);

    MakeThumbnailBif(m_dir.Path(), m_bifPath);
    m_view = MakeThumbnailView(m_manager.get());
    ASSERT_NE(m_view, nullptr);
  }
  void TearDown() override {
    // The view goes first, while the scene manager it was built with and the asset services still
    // exist. The global services pointer is cleared before the member it points to is destroyed.
    m_view.reset();
    IQXAssetServices::SetInstance(nullptr);
    SceneViewFixture::TearDown();
  }

  // The colour name of the picture the image node shows, from the middle pixel of its texture's
  // bitmap; "none" without one.
  std::string Shown() const {
    const std::shared_ptr<CQXMaterial> material = m_view->GetImageNode()->GetMaterial(0);
    // The cast gives null both for an empty texture slot and for a texture of another type, and
    // either case reads as "none".
    const auto texture = std::dynamic_pointer_cast<CQXAssetTexture>(material->GetTexture(0));
    if (texture == nullptr || texture->PeekBitmap() == nullptr) return "none";
    const CQXBitmap& bitmap = *texture->PeekBitmap();
    // Rows are stepped by stride, since they may be wider than their pixels; a pixel is four
    // bytes, red first. In a 64 x 36 bitmap this is row 18, byte 128.
    const uint8_t* p = bitmap.GetData() + static_cast<size_t>(bitmap.GetHeight() / 2) * bitmap.GetStride() +
                       static_cast<size_t>(bitmap.GetWidth() / 2) * 4;
    for (const ThumbnailColour& colour : kThumbnailColours) {
      // JPEG is lossy, so a channel may be off by up to 23: a pixel of 212, 25, 18 still counts as
      // red.
      if (std::abs(p[0] - colour.red) < 24 && std::abs(p[1] - colour.green) < 24 && std::abs(p[2] - colour.blue) < 24)
        return colour.name;
    }
    return "other";
  }

  qxtest::TempDir m_dir;
  // Initialised from m_dir, so it must stay declared after it; m_services likewise depends on
  // m_assets and m_loader above it.
  std::filesystem::path m_bifPath = m_dir.Path() / "scrub.bif";
  CQXAssetLoader m_loader;
  qxtest::ScopedAssetServices m_assets;
  CQXAssetManagerServices m_services{m_assets.manager, &m_loader};
  // Not owned; valid as long as the loader keeps the decoder it was given.
  ThumbnailCountingJpegDecoder* m_jpeg = nullptr;
  std::unique_ptr<CQXImageView> m_view;
};

TEST_F(TrickPlayBif, ScrubTimesShowTheirImagesInOneTexture) {
  CQXBifThumbnails thumbnails(m_view.get());
  thumbnails.Load(CQXString(m_bifPath.string().c_str()));
  EXPECT_EQ(thumbnails.GetThumbnailWidth(), 64u);
  EXPECT_EQ(thumbnails.GetThumbnailHeight(), 36u);
  // Kept to compare identity at the end: the steps must change the picture inside this object, not
  // swap the object.
  const std::shared_ptr<CQXAssetTexture> texture = thumbnails.GetTexture();
  ASSERT_NE(texture, nullptr);
  // Loading alone shows image 0, with no Update call needed.
  EXPECT_EQ(Shown(), "red");

  struct Step {
    uint64_t timeMs;
    const char* shown;
    uint32_t index;
  };
  // The pairs 4999/5000 and 8999/9000 straddle the starts of the second and third images. The
  // final 1000 jumps back from the last image to a time before the first entry at 2000.
  for (const Step& step : {Step{0, "red", 0}, Step{4999, "red", 0}, Step{5000, "green", 1}, Step{8999, "green", 1},
                           Step{9000, "blue", 2}, Step{3600000, "blue", 2}, Step{1000, "red", 0}}) {
    SCOPED_TRACE(step.timeMs);
    thumbnails.Update(step.timeMs);
    EXPECT_EQ(Shown(), step.shown);
    EXPECT_EQ(thumbnails.GetCurrentIndex(), step.index);
  }
  EXPECT_EQ(thumbnails.GetTexture(), texture) << "each image lands in the first texture";
  EXPECT_EQ(m_view->GetImageNode()->GetMaterial(0)->GetTexture(0), texture);
}

TEST_F(TrickPlayBif, ATimeOfTheShownIndexDecodesNothing) {
  CQXBifThumbnails thumbnails(m_view.get());
  thumbnails.Load(CQXString(m_bifPath.string().c_str()));
  thumbnails.Update(6000);
  // Read after the first Update, so the decodes done by Load and by the move to green are left out
  // of the comparison.
  const int decoded = m_jpeg->decoded;
  // Holding the bitmap keeps its address in use, so a newly decoded one could not pass the pointer
  // comparison by chance.
  const std::shared_ptr<CQXBitmap> bitmap = thumbnails.GetTexture()->PeekBitmap();
  // These times include both ends of green's range, 5000 to 8999.
  for (uint64_t t : {5000u, 5500u, 8999u}) thumbnails.Update(t);
  EXPECT_EQ(m_jpeg->decoded, decoded);
  EXPECT_EQ(thumbnails.GetTexture()->PeekBitmap(), bitmap);
  EXPECT_EQ(Shown(), "green");
}

// The same file as a thumbnail-index asset; a missing file and Reset leave the view at its initial
// (empty) picture.
TEST_F(TrickPlayBif, AnAssetServesAsTheSourceAndResetReturnsTheViewToItsStart) {
  CQXBifThumbnails thumbnails(m_view.get());
  CQXAssetDecoderBif decoder;
  const std::shared_ptr<CQXAssetBif> asset =
      QxAssetCast<CQXAssetBif>(decoder.DecodeFromPath(CQXString(m_bifPath.string().c_str()), nullptr, nullptr));
  ASSERT_NE(asset, nullptr);
  // The asset comes straight from the decoder here, so the test marks it loaded itself before
  // handing it over.
  asset->SetLoaded(true);
  thumbnails.SetBifAsset(asset);
  EXPECT_EQ(Shown(), "red");
  thumbnails.Update(9000);
  EXPECT_EQ(Shown(), "blue");

  thumbnails.Reset();
  EXPECT_EQ(Shown(), "none");
  // After Reset there is no index to look in, so a time that would otherwise select green leaves
  // the view empty.
  thumbnails.Update(5000);
  EXPECT_EQ(Shown(), "none");

  thumbnails.Load(CQXString((m_dir.Path() / "missing.bif").string().c_str()));
  EXPECT_EQ(thumbnails.GetTexture(), nullptr);
  thumbnails.Update(5000);
  EXPECT_EQ(Shown(), "none");
}

// Drawn by the scene manager on a headless GL context and read back: the replaced bitmap of the one
// texture reaches the GPU.
constexpr int32_t kThumbnailFrameWidth = 128;
// Twice the thumbnail in each direction, which leaves a border of 32 pixels at the sides and 18
// above and below.
constexpr int32_t kThumbnailFrameHeight = 72;

class TrickPlayBifGL : public qxtest::RenderSystemGLTest<> {
 protected:
  // The time source stays at 0, so real time does not enter the frames; DrawnAt sets a fixed step
  // instead.
  TrickPlayBifGL() : m_clock([] { return uint64_t{0}; }) {
    m_surfaceWidth = kThumbnailFrameWidth;
    m_surfaceHeight = kThumbnailFrameHeight;
    QxSetFrameworkTime(&m_clock);
  }
  // The destructor body runs before the members are destroyed, so the global time pointer is
  // cleared while m_clock still exists.
  ~TrickPlayBifGL() override { QxSetFrameworkTime(nullptr); }

  void SetUp() override {
    RenderSystemGLTest::SetUp();
    if (HasFatalFailure()) return;
    m_assets = std::make_unique<qxtest::ScopedAssetServices>();
    auto jpeg = std::make_unique<CQXAssetDecoderJPG>();
    jpeg->SetImageDecoder(std::make_unique<CQXImageDecoderJPG>());
    jpeg->SetImageExtensions({CQXString("jpg")});
    std::unique_ptr<CQXAssetDecoder> decoder = std::move(jpeg);
    m_loader.AddDecoder(decoder);
    m_services = std::make_unique<CQXAssetManagerServices>(m_assets->manager, &m_loader);
    IQXAssetServices::SetInstance(m_services.get());
    m_draw->ProcessEvents();
    m_surface = qxtest::MakeRendererSurface(kThumbnailFrameWidth, kThumbnailFrameHeight);
    ASSERT_NE(m_surface, nullptr);
    MakeThumbnailBif(m_dir.Path(), m_bifPath);

    m_manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    auto scene = std::make_unique<CQXSceneNode>("scene");
    scene->SetSceneManager(m_manager.get());
    scene->SetSize(glm::vec3(kThumbnailFrameWidth, kThumbnailFrameHeight, 0.0f));
    std::shared_ptr<CQXRenderTarget> target =
        CQXScreenRenderTarget::Create(CQXViewport(0, 0, kThumbnailFrameWidth, kThumbnailFrameHeight));
    // Opaque black is what DrawnAt recognises as "background", with each colour channel below 10.
    target->SetClearColor(CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
    scene->SetRenderTarget(target);
    auto camera = CQXPerspectiveCameraSceneNode::Create("camera");
    camera->SetSceneManager(m_manager.get());
    camera->SetFieldOfViewForSize(1000.0f, static_cast<float>(kThumbnailFrameWidth),
                                  static_cast<float>(kThumbnailFrameHeight));
    scene->AddChild(std::move(camera));
    std::unique_ptr<CQXImageView> view = MakeThumbnailView(m_manager.get());
    ASSERT_NE(view, nullptr);
    // Centres the quad: it covers x 32 to 96 and y 18 to 54, so pixel 64, 36 is its middle and 8,
    // 8 lies outside.
    view->SetPosition(glm::vec3(32.0f, 18.0f, 0.0f));
    // The scene takes ownership; the raw pointer stays usable until TearDown resets the manager.
    m_view = static_cast<CQXImageView*>(scene->AddChild(std::move(view)));
    std::unique_ptr<CQXSceneNode> owned(std::move(scene));
    ASSERT_TRUE(m_manager->AddScene("main", owned, 0, false, nullptr));
    ASSERT_TRUE(m_manager->StageScene("main"));
  }
  void TearDown() override {
    // The order matters: the scene goes while services and surface exist, the global pointer is
    // cleared before the services object dies, and that object goes before the asset manager it
    // refers to. The base class tears down last.
    m_manager.reset();
    IQXAssetServices::SetInstance(nullptr);
    m_services.reset();
    m_assets.reset();
    m_surface.reset();
    RenderSystemGLTest::TearDown();
  }

  // The colour name at the middle of the thumbnail in a drawn frame; "background" outside it.
  std::string DrawnAt(const char* png, int x, int y) {
    // Each call advances the clock and draws a new frame, so a preceding thumbnails Update is
    // picked up here.
    m_clock.SetFixedTimeStep(20000);
    m_clock.Update();
    m_manager->Update(false, true);
    m_draw->ProcessEvents();
    m_manager->Draw();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::filesystem::path path = qxtest::PicturePath(png);
    // The frame is saved before its colour is judged, so a failing test leaves a picture to look
    // at.
    EXPECT_TRUE(m_gl->SavePng(path));
    std::printf("frame: %s\n", path.c_str());
    const std::vector<uint8_t> rgba = m_gl->ReadPixels();
    // The pixels are tightly packed RGBA rows: 64, 36 gives (36 * 128 + 64) * 4 = byte 18688.
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * kThumbnailFrameWidth + static_cast<size_t>(x)) * 4];
    for (const ThumbnailColour& colour : kThumbnailColours) {
      if (std::abs(p[0] - colour.red) < 24 && std::abs(p[1] - colour.green) < 24 && std::abs(p[2] - colour.blue) < 24)
        return colour.name;
    }
    return p[0] < 10 && p[1] < 10 && p[2] < 10 ? "background" : "other";
  }

  CQXTime m_clock;
  qxtest::TempDir m_dir;
  std::filesystem::path m_bifPath = m_dir.Path() / "scrub.bif";
  std::unique_ptr<qxtest::ScopedAssetServices> m_assets;
  CQXAssetLoader m_loader;
  std::unique_ptr<CQXAssetManagerServices> m_services;
  std::unique_ptr<CQXSurface> m_surface;
  std::unique_ptr<CQXSceneManager> m_manager;
  CQXImageView* m_view = nullptr;
};

TEST_F(TrickPlayBifGL, TheFrameShowsImageZeroBeforeTheFirstEntryAndTheLastAfterTheEnd) {
  CQXBifThumbnails thumbnails(m_view);
  thumbnails.Load(CQXString(m_bifPath.string().c_str()));
  EXPECT_EQ(DrawnAt("thumbnail_first.png", 64, 36), "red");
  // Shows that the red comes from the thumbnail's quad and does not fill the whole frame.
  EXPECT_EQ(DrawnAt("thumbnail_first.png", 8, 8), "background");
  thumbnails.Update(3600000);
  EXPECT_EQ(DrawnAt("thumbnail_after_end.png", 64, 36), "blue");
  thumbnails.Update(500);
  EXPECT_EQ(DrawnAt("thumbnail_before_first.png", 64, 36), "red");
  thumbnails.Update(6000);
  EXPECT_EQ(DrawnAt("thumbnail_middle.png", 64, 36), "green");
}

TEST(TrickPlayImageMap, EachEightSecondsSelectTheNextCellRowByRow) {
  CQXImageMapThumbnails thumbnails(0);
  // The path need not exist: the cell is chosen through the material's texture matrix, which is
  // checked without any picture.
  thumbnails.Load(CQXString("/nonexistent/map.jpg"));
  ASSERT_NE(thumbnails.GetMaterial(), nullptr);
  struct Cell {
    uint64_t timeMs;
    float u, v;
  };
  // The expected cell number is the time divided by 8000, ten cells to a row. 95000 gives cell 11,
  // so column 1 of row 1 and an offset of 0.1, 0.1; 79999 is still cell 9, the end of the first
  // row.
  for (const Cell& cell : {Cell{0, 0.0f, 0.0f}, Cell{7999, 0.0f, 0.0f}, Cell{8000, 0.1f, 0.0f}, Cell{79999, 0.9f, 0.0f},
                           Cell{80000, 0.0f, 0.1f}, Cell{95000, 0.1f, 0.1f}}) {
    SCOPED_TRACE(cell.timeMs);
    thumbnails.Update(cell.timeMs);
    const glm::mat3& matrix = thumbnails.GetMaterial()->GetTextureMatrix(0);
    // glm indexes by column: the diagonal holds the scale, one tenth of the map each way, and
    // matrix[2] holds the offset of the cell.
    EXPECT_FLOAT_EQ(matrix[0][0], 0.1f);
    EXPECT_FLOAT_EQ(matrix[1][1], 0.1f);
    // An absolute tolerance is used because some expected offsets are 0, where EXPECT_FLOAT_EQ
    // would allow almost no rounding error.
    EXPECT_NEAR(matrix[2][0], cell.u, 1e-6f);
    EXPECT_NEAR(matrix[2][1], cell.v, 1e-6f);
  }
}

}  // namespace
