// The assets viewer against a running application on the null renderer and its panel: the list's
// grouping, order and filter, the summary, the description texts as golden tables, and showing,
// zooming and closing by keys and the back button.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../../asset/decoders/QxDecoderTestSupport.h"
#include "QxDevWidgetTestSupport.h"
#include "QxTestFixtures.h"
#include "animation/QxTimelineBackingStore.h"
#include "app/QxAudioEngine.h"
#include "app/QxFramework.h"
#include "asset/core/QxAssetBif.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetScript.h"
#include "asset/core/QxAssetServices.h"
#include "asset/core/QxAssetSound.h"
#include "asset/core/QxAssetTimelineSource.h"
#include "asset/core/QxRemoteAssetCatalogBase.h"
#include "asset/decoders/QxBif.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxAssetShaderObject.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "devtools/widgets/QxAssetsViewerWidget.h"
#include "overlay/geo/QxGeoList.h"
#include "overlay/geo/QxGeoScene.h"
#include "scene/manager/QxBackButtonHandler.h"
#include "text/QxTextAtlas.h"
#include "text/QxTextEngine.h"

namespace {

using qxtest::devwidgets::MakeKey;
using ViewerType = EQXAssetsViewerAssetType;

// A catalogue as the viewer sees one: what the asset core knows of it, with a list set by the test.
class FakeViewerCatalog : public CQXAbstractRemoteAssetCatalog {
 public:
  const CQXAssetManifestItem& GetManifestRoot() const override { return root; }
  CQXUrl GetURL() const override { return CQXUrl(CQXString("http://viewer:s3cret@127.0.0.1:8080/cat/manifest.json")); }
  bool IsManifestDownloaded() const override { return true; }
  std::vector<CQXString> GetDownloadList() const override { return names; }
  CQXString GetAssetPath(const CQXString& name) const override { return GetRelativePath(name); }
  const std::vector<uint8_t>& GetAssetData(const CQXString& /*name*/) const override { return data; }
  std::shared_ptr<CQXAsset> LoadAsset(const CQXString& /*path*/, const CQXAssetLoadParams* /*params*/) override {
    return nullptr;
  }
  std::vector<CQXString> names;
  CQXAssetManifestItem root;
  std::vector<uint8_t> data;
};

class DevAssetsViewerTest : public qxtest::devwidgets::WidgetPanelFixture {
 protected:
  void SetUp() override {
    WidgetPanelFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(IQXAssetServices::GetInstance(), nullptr);
    manager = IQXAssetServices::GetInstance()->GetAssetManager();
    ASSERT_NE(manager, nullptr);
  }

  template <class T>
  std::shared_ptr<T> Add(std::shared_ptr<T> asset, const char* name, const char* path = "") {
    if (*path != '\0') asset->SetPath(CQXString(path), 0);
    EXPECT_TRUE(manager->AddAsset(asset)) << name;
    asset->SetName(CQXString(name));
    kept.push_back(asset);
    return asset;
  }
  std::shared_ptr<CQXAssetBufferObjectData> Buffer(const char* name, uint32_t bytes, uint8_t type = 0) {
    auto buffer = std::make_shared<CQXAssetBufferObjectData>();
    std::vector<uint8_t> data(bytes, 1);
    buffer->SetData(data.data(), 1, bytes);
    buffer->SetBufferType(type);
    return Add(buffer, name);
  }
  std::shared_ptr<CQXAssetTexture> Texture(const char* name, int width, int height, const char* path = "") {
    auto bitmap = std::make_unique<CQXBitmap>();
    EXPECT_TRUE(bitmap->Create(width, height));
    auto texture = std::make_shared<CQXAssetTexture>();
    texture->SetBitmap(std::move(bitmap));
    return Add(texture, name, path);
  }

  // Two seconds of mono silence at the audio engine's rate.
  std::shared_ptr<CQXAssetSound> Sound(const char* name) {
    auto sound = std::make_shared<CQXAssetSound>();
    const std::vector<float> samples(88200, 0.0f);
    EXPECT_TRUE(sound->SetSamples(samples.data(), 88200, 1));
    return Add(sound, name);
  }

  std::unique_ptr<CQXAssetsViewerWidget> On() {
    auto widget = std::make_unique<CQXAssetsViewerWidget>();
    widget->OnClicked();
    return widget;
  }
  static std::shared_ptr<CQXAssetViewerItemView> Row(const CQXAssetsViewerWidget& widget, const char* name) {
    for (const auto& row : widget.GetRows()) {
      if (row->GetAsset()->GetName() == CQXString(name)) return row;
    }
    return nullptr;
  }
  static std::string Text(const std::shared_ptr<CQXAssetViewerItemView>& row, ViewerType* shown = nullptr) {
    ViewerType category = ViewerType::Other;
    const std::string text = row->GetText(category).GetStdString();
    if (shown != nullptr) *shown = category;
    return text;
  }

  CQXAssetManager* manager = nullptr;
  std::vector<std::shared_ptr<CQXAsset>> kept;
};

TEST_F(DevAssetsViewerTest, GroupsRunsOfBatchBuffersAndOrdersBySizeClassAndName) {
  // One run of three equal buffers directly followed by the index buffer of the same size.
  Buffer("GeometryBatchBuffer[0]", 100000);
  Buffer("GeometryBatchBuffer[1]", 100000);
  Buffer("GeometryBatchBuffer[2]", 100000);
  Buffer("GeometryBatchBuffer[Index]", 100000, 1);
  // Two runs apart: another asset lies between them in size order.
  Buffer("GeometryBatchBuffer[A]", 90000);
  Buffer("GeometryBatchBuffer[B]", 90000);
  Buffer("between", 85000);
  Buffer("GeometryBatchBuffer[C]", 80000);
  // Equal sizes: class name first, then name.
  Buffer("tie-b", 70000);
  Buffer("tie-a", 70000);
  auto widget = On();

  std::vector<std::pair<std::string, uint32_t>> rows;
  for (const auto& row : widget->GetRows()) {
    const std::string name = row->GetAsset()->GetName().GetStdString();
    if (name.find("GeometryBatchBuffer[") == 0 || name == "between" || name.find("tie-") == 0) {
      rows.emplace_back(name, row->GetInstanceCount());
    }
  }
  const std::vector<std::pair<std::string, uint32_t>> expected = {{"GeometryBatchBuffer[2]", 3},
                                                                  {"GeometryBatchBuffer[Index]", 1},
                                                                  {"GeometryBatchBuffer[B]", 2},
                                                                  {"between", 1},
                                                                  {"GeometryBatchBuffer[C]", 1},
                                                                  {"tie-a", 1},
                                                                  {"tie-b", 1}};
  EXPECT_EQ(rows, expected);

  const auto run = Row(*widget, "GeometryBatchBuffer[2]");
  EXPECT_EQ(run->GetCategory(), ViewerType::System);
  const std::string text = Text(run);
  EXPECT_NE(text.find("^555Name: ^999GeometryBatchBuffer[2] (3 instances)^555 <^999System Asset^555>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n^555Approximate Size: ^999293.0 KiB ^555(on GPU: ^9990 bytes^555)"), std::string::npos)
      << text;
  EXPECT_EQ(Row(*widget, "between")->GetCategory(), ViewerType::Buffer);

  // Every counted asset is in exactly one box; Total sums them.
  int32_t boxes = 0;
  for (const auto& child : widget->GetSummaryItemsRow()->GetChildren()) {
    auto box = std::dynamic_pointer_cast<CQXAssetsViewerSummaryItemView>(child);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->GetCategory(), ViewerType::Total);
    const std::string lines = box->GetText().GetStdString();
    boxes += std::stoi(lines.substr(lines.find("Assets Count: ^999") + 18));
  }
  const std::string total = widget->GetTotalItem()->GetText().GetStdString();
  EXPECT_EQ(total.substr(0, total.find('\n')), "* TOTAL *");
  EXPECT_EQ(std::stoi(total.substr(total.find("Assets Count: ^999") + 18)), boxes);
  EXPECT_EQ(widget->GetTotalItem()->focusState, CQXGeoView::NotFocusable);
}

// The text engine's glyph atlas and the textures the geometry batch and the vector library make
// are listed as system assets, described as the textures they are.
TEST_F(DevAssetsViewerTest, TexturesTheEngineMakesForItselfAreListedAsSystem) {
  CQXTextEngine* text = QxGetFrameworkTextEngine();
  ASSERT_NE(text, nullptr);
  if (text->GetTextAtlas() == nullptr) {
    auto atlas = std::make_unique<CQXTextAtlas>(0);
    ASSERT_TRUE(atlas->Init(64, 64));
    ASSERT_TRUE(text->SetTextAtlas(std::move(atlas)));
  }
  CQXTextAtlas* atlas = text->GetTextAtlas();
  atlas->UpdateTexture();
  ASSERT_NE(atlas->GetTexture(), nullptr);
  Texture("GEOMETRY_BATCH_glyphs", 2, 2);
  Texture("NVG:Dummy", 1, 1);
  Texture("plain", 2, 2);
  auto widget = On();
  struct Case {
    std::string name;
    ViewerType category;
  };
  const Case cases[] = {{atlas->GetName().GetStdString(), ViewerType::System},
                        {"GEOMETRY_BATCH_glyphs", ViewerType::System},
                        {"NVG:Dummy", ViewerType::System},
                        {"plain", ViewerType::Texture}};
  for (const Case& c : cases) {
    const auto row = Row(*widget, c.name.c_str());
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_EQ(row->GetCategory(), c.category) << c.name;
    ViewerType shown = ViewerType::Other;
    const std::string description = Text(row, &shown);
    EXPECT_EQ(shown, ViewerType::Texture) << c.name;
    EXPECT_EQ(description.find("^555 <^999System Asset^555>") != std::string::npos, c.category == ViewerType::System)
        << description;
    EXPECT_NE(description.find("\n^555Resolution: ^999"), std::string::npos) << description;
  }
}

TEST_F(DevAssetsViewerTest, CategoryNamesColoursAndMarkup) {
  struct Case {
    int32_t type;
    const char* name;
    const char* markup;
  };
  const Case cases[] = {{0, "Textures", "^009"},  {2, "Buffers", "^960"},
                        {6, "System", "^990"},    {8, "Remote Asset Catalogs", "^978"},
                        {9, "* Total *", "^555"}, {13, "Translations", "^555"},
                        {14, "", "^999"},         {-1, "", "^999"}};
  for (const Case& c : cases) {
    EXPECT_EQ(QxAssetsViewer::GetAssetTypeName(c.type).GetStdString(), c.name) << c.type;
    EXPECT_EQ(QxAssetsViewer::GetAssetTypeMarkup(c.type).GetStdString(), c.markup) << c.type;
  }
  EXPECT_EQ(QxAssetsViewer::FormatDuration(59999).GetStdString(), "60.0 seconds");
  EXPECT_EQ(QxAssetsViewer::FormatDuration(90000).GetStdString(), "1.5 minutes");
  EXPECT_EQ(QxAssetsViewer::FormatDuration(0).GetStdString(), "0.0 seconds");

  // The widget can be made by its class name, and starts Off.
  const CQXRuntimeTypeInfo* type = CQXRuntimeTypeInfo::FindByName("CQXAssetsViewerWidget");
  ASSERT_NE(type, nullptr);
  std::unique_ptr<CQXAssetsViewerWidget> made(static_cast<CQXAssetsViewerWidget*>(type->CreateInstance()));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetTitle(), CQXString("Assets Viewer"));
  EXPECT_EQ(made->GetDescription(), CQXString("View loaded assets and memory usage."));
  EXPECT_EQ(made->GetState(), CQXDevWidget::Off);
  EXPECT_TRUE(made->GetCapturesInput());
  EXPECT_FALSE(made->Update(nullptr));
}

TEST_F(DevAssetsViewerTest, DescribesEachKindOfAsset) {
  auto texture = Texture("logo", 4, 2, "/opt/app/assets/drawable/default/logo.png");
  texture->SetWrapMode(2, 1);
  texture->SetFilterMode(1, 0);
  auto index = Buffer("indices", 12, 1);
  auto shader = std::make_shared<CQXAssetShaderObject>();
  const char source[] = "void main() {}";
  shader->SetCode(source, sizeof(source), 1);
  shader->SetShaderType(1);
  shader->SetFromDisk(true);
  Add(shader, "frag");
  auto script = std::make_shared<CQXAssetScript>();
  script->SetText(CQXString("a\nb\nc\n"));
  Add(script, "main", "C:\\app\\assets\\script\\MAIN.JSX");
  auto bare = std::make_shared<CQXAssetScript>();
  Add(bare, "");
  auto framebuffer = std::make_shared<CQXAssetFramebuffer>();
  framebuffer->SetSize(64, 32);
  Add(framebuffer, "offscreen");
  auto store = std::make_shared<CQXTimelineBackingStore>();
  store->AddTrack(0, 0, CQXString("box"));
  store->AddTrack(1, 1, CQXString("box"));
  store->AddMarker(CQXString("intro"), 0, 100, {}, {});
  store->AddMarker(CQXString("outro"), 100, 100, {}, {});
  auto timeline = std::make_shared<CQXAssetTimelineSource>();
  timeline->SetBackingStore(store);
  Add(timeline, "anim");

  qxtest::TempDir dir;
  const std::filesystem::path bifPath = dir / "ten.bif";
  std::string recipe = R"({"interval":2000,"images":[)";
  for (int i = 0; i < 10; ++i) recipe += std::string(i ? "," : "") + "[" + std::to_string(i) + ",\"x\"]";
  qxtest::RunGenerator("make_bif.py", bifPath, recipe + "]}");
  auto bif = std::make_shared<CQXAssetBif>();
  bif->SetBif(std::make_shared<CQXBif>(CQXString(bifPath.string())));
  Add(bif, "thumbs");
  auto emptyBif = std::make_shared<CQXAssetBif>();
  emptyBif->SetBif(std::make_shared<CQXBif>());
  Add(emptyBif, "nothumbs");
  Sound("beep");
  const CQXAudioEngine* audio = CQXFramework::GetInstance()->GetAudioEngine();
  ASSERT_NE(audio, nullptr);
  ASSERT_EQ(audio->GetSampleRate(), 44100u);
  ASSERT_EQ(audio->GetChannelCount(), 2u);

  auto widget = On();
  struct Case {
    const char* name;
    ViewerType shown;
    const char* tail;  // the text after the References line
  };
  const Case cases[] = {
      {"logo", ViewerType::Texture,
       "\n^555Resolution: ^9994 x 2 ^555(Aspect Ratio: ^9992^555)" "\n^555Usage: ^999Static (will never be modified again)" "\n^555Wrapping: S: ^999Repeat^555, T: ^999Mirror" "\n^555Filtering: Minification: ^999Nearest^555, Magnification: ^999Linear" "\n^555Bitmap color mode: ^999RGBA8888" "\n^555GPU color space: ^999RGBA8888"},
      {"indices", ViewerType::Buffer,
       "\n^555Buffer type: ^999Index\n^555Usage: ^999Static (the buffer should not be modified)" "\n^555Buffer size: ^99912 bytes"},
      {"frag", ViewerType::Shader,
       "\n^555Shader type: ^999Fragment\n^555Code type: ^999Uncompiled Source\n^555Is from disk? ^999Yes"},
      {"main", ViewerType::Script, "\n^555Script type: ^999Javascript\n^555Lines of code: ^9993"},
      {"offscreen", ViewerType::Framebuffer, "\n^555Resolution: ^99964 x 32\n^555Attachments: ^999^555(None)"},
      {"anim", ViewerType::Timeline,
       "\n^555Longest Track Length: ^9990 ms ^555(^9990.0 seconds^555)" "\n^555Total Tracks Length: ^9990 ms ^555(^9990.0 seconds^555)" "\n^555Tracks: ^9992 ^555(Unique Target Names: ^9991^555)" "\n^555Markers: ^9992 ^555(^999intro^555, ^999outro^555)" "\n^555Approximate Instantiated Timelines: ^9992"},
      {"thumbs", ViewerType::Bif, "\n^555Entries: ^9999\n^555Time between images: ^9992000 ms"},
      {"nothumbs", ViewerType::Bif, "\n^555Entries: ^9990\n^555Time between images: ^9991000 ms"},
      {"beep", ViewerType::Sound,
       "\n^555Duration: ^9992 seconds ^555(at sample rate of 44100)\n^555Frames: ^99988200" "\n^555Channels: ^9991 ^555(device has 2 channels)"},
  };
  for (const Case& c : cases) {
    const auto row = Row(*widget, c.name);
    ASSERT_NE(row, nullptr) << c.name;
    ViewerType shown = ViewerType::Other;
    const std::string text = Text(row, &shown);
    EXPECT_EQ(shown, c.shown) << c.name;
    const size_t references = text.find("\n^555References: ^999");
    ASSERT_NE(references, std::string::npos) << text;
    const size_t tail = text.find('\n', references + 1);
    EXPECT_EQ(tail == std::string::npos ? std::string() : text.substr(tail), c.tail) << c.name;
  }

  const std::string logo = Text(Row(*widget, "logo"));
  EXPECT_EQ(
      logo.substr(0, logo.find("\n^555Approximate")),
      "^555Name: ^999logo\n^555Path: ^999[...]/drawable/default/logo.png" "\n^555Type: ^999CQXAssetTexture^555 (^999Not Loaded^555, ^999Not on GPU^555)");
  // The test holds two references beside the row's own.
  EXPECT_NE(logo.find("\n^555References: ^9992\n"), std::string::npos) << logo;
  EXPECT_NE(Text(Row(*widget, "main")).find("^555Path: ^999[...]\\script\\MAIN.JSX"), std::string::npos);
  const std::string bareText = Text(Row(*widget, ""));
  EXPECT_EQ(bareText.substr(0, bareText.find("\n^555Type")), "^555Name: ^999(No name)\n^555Path: ^999(No path)");
}

TEST_F(DevAssetsViewerTest, DescribesACatalogueWithoutItsPassword) {
  auto catalog = std::make_shared<FakeViewerCatalog>();
  Texture("shown", 2, 2, catalog->GetRelativePath(CQXString("b.png")).GetCString());
  catalog->names = {CQXString("a.png"), CQXString("b.png")};
  Add(catalog, "remote");
  auto widget = On();
  const auto row = Row(*widget, "remote");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->GetCategory(), ViewerType::RemoteCatalog);
  ViewerType shown = ViewerType::Other;
  const std::string text = Text(row, &shown);
  EXPECT_EQ(shown, ViewerType::RemoteCatalog);
  EXPECT_EQ(text.substr(text.find("\n^555Catalog ID")),
            "\n^555Catalog ID: ^999" + std::to_string(catalog->GetCatalogID()) +
            "\n^555Catalog URL: ^999http://viewer@127.0.0.1:8080/cat/manifest.json"
            "\n^555Download List Entries: ^9992"
            "\n^555Manifest Downloaded: ^999Yes"
            "\n^555Decoded Assets In Memory: ^999Yes");
  EXPECT_EQ(text.find("s3cret"), std::string::npos);

  // Nothing of the list loaded: "No".
  catalog->names = {CQXString("a.png")};
  EXPECT_NE(Text(row).find("Decoded Assets In Memory: ^999No"), std::string::npos);
}

TEST_F(DevAssetsViewerTest, CategoryBoxesFilterTheRowsAndToggleBack) {
  Texture("pic", 8, 8);
  Buffer("data", 64);
  auto widget = On();
  std::shared_ptr<CQXAssetsViewerSummaryItemView> textures;
  for (const auto& child : widget->GetSummaryItemsRow()->GetChildren()) {
    auto box = std::dynamic_pointer_cast<CQXAssetsViewerSummaryItemView>(child);
    if (box->GetCategory() == ViewerType::Texture) textures = box;
  }
  ASSERT_NE(textures, nullptr);

  widget->OnSummaryItemClicked(textures);
  EXPECT_EQ(widget->GetFilter(), ViewerType::Texture);
  for (const auto& row : widget->GetRows()) {
    EXPECT_EQ(row->visible, row->GetCategory() == ViewerType::Texture) << row->GetAsset()->GetName().GetStdString();
  }
  EXPECT_TRUE(Row(*widget, "pic")->visible);
  EXPECT_FALSE(Row(*widget, "data")->visible);
  EXPECT_FLOAT_EQ(textures->backgroundColor.GetAlpha(), 0.1f);
  EXPECT_TRUE(widget->GetListView()->GetChildren().front()->visible);

  widget->OnSummaryItemClicked(textures);
  EXPECT_EQ(widget->GetFilter(), ViewerType::Total);
  for (const auto& row : widget->GetRows()) EXPECT_TRUE(row->visible);
  for (const auto& child : widget->GetSummaryItemsRow()->GetChildren())
    EXPECT_EQ(child->backgroundColor.GetAlpha(), 0.0f);
}

TEST_F(DevAssetsViewerTest, ZoomClosesOnKeyReleaseAndBackThenTheBackButtonSwitchesOff) {
  Texture("pic", 8, 8);
  auto owned = std::make_unique<CQXAssetsViewerWidget>();
  CQXAssetsViewerWidget* widget = owned.get();
  panel->AddWidget(std::move(owned), true);
  int visibility = 0;
  struct Counter : CQXSignalHandler {
    int* count;
    void Count() { ++*count; }
  } counter;
  counter.count = &visibility;
  widget->VisibilityChanged.Connect(counter, &Counter::Count);

  widget->OnClicked();
  ASSERT_EQ(widget->GetState(), CQXDevWidget::On);
  EXPECT_EQ(visibility, 1);
  EXPECT_TRUE(widget->Update(nullptr));
  widget->Draw();
  // The arrows move the focus over the category boxes and the row buttons.
  std::vector<std::shared_ptr<CQXGeoView>> focused;
  for (int i = 0; i < 12; ++i) {
    widget->HandleKeyEvent(MakeKey(CQXEvent::KeyDown, i < 2 ? CQXKeyEvent::ArrowRight : CQXKeyEvent::ArrowDown));
    widget->Draw();
    if (auto view = widget->GetRootView()->FindFocusedView()) focused.push_back(view);
  }
  EXPECT_TRUE(std::any_of(focused.begin(), focused.end(), [](const std::shared_ptr<CQXGeoView>& view) {
    return std::dynamic_pointer_cast<CQXAssetsViewerSummaryItemView>(view) != nullptr;
  }));
  EXPECT_TRUE(std::any_of(focused.begin(), focused.end(), [](const std::shared_ptr<CQXGeoView>& view) {
    return std::dynamic_pointer_cast<CQXAssetViewerItemButton>(view) != nullptr;
  }));

  // A sound-less, texture-less asset opens nothing; a texture opens the zoom view.
  widget->OnAssetSelected(Buffer("plain", 16));
  EXPECT_EQ(widget->GetZoomView(), nullptr);
  Row(*widget, "pic")->OnButtonClicked(nullptr);
  ASSERT_NE(widget->GetZoomView(), nullptr);
  EXPECT_EQ(widget->GetRootView()->GetChildren().back(), widget->GetZoomView());
  widget->Draw();
  EXPECT_TRUE(widget->HandleKeyEvent(MakeKey(CQXEvent::KeyUp, CQXKeyEvent::Enter)));
  EXPECT_EQ(widget->GetZoomView(), nullptr);
  EXPECT_EQ(widget->GetState(), CQXDevWidget::On);

  Row(*widget, "pic")->OnButtonClicked(nullptr);
  ASSERT_NE(widget->GetZoomView(), nullptr);
  EXPECT_TRUE(widget->OnBackButtonPressed());
  EXPECT_EQ(widget->GetZoomView(), nullptr);
  EXPECT_EQ(widget->GetState(), CQXDevWidget::On);
  EXPECT_TRUE(widget->OnBackButtonPressed());
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  EXPECT_EQ(widget->GetRootView(), nullptr);
  EXPECT_EQ(visibility, 2);
  // Switched off, a selection does nothing.
  widget->OnAssetSelected(kept.front());
  EXPECT_EQ(widget->GetZoomView(), nullptr);
}

TEST_F(DevAssetsViewerTest, SelectingASoundPlaysItOnceAndOpensNothing) {
  Sound("beep");
  CQXAudioEngine* audio = CQXFramework::GetInstance()->GetAudioEngine();
  ASSERT_NE(audio, nullptr);
  ASSERT_TRUE(audio->IsRunning());
  auto widget = On();
  const auto row = Row(*widget, "beep");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->GetCategory(), ViewerType::Sound);
  const size_t before = audio->GetActiveStreamCount();
  row->OnButtonClicked(nullptr);
  EXPECT_EQ(audio->GetActiveStreamCount(), before + 1);
  EXPECT_EQ(widget->GetZoomView(), nullptr);
  // Its instance plays the whole sound: two seconds of the engine's mixing end it.
  std::vector<float> output(2 * 4410);
  for (int i = 0; i < 21; ++i) audio->Mix(output.data(), 4410);
  EXPECT_EQ(audio->GetActiveStreamCount(), before);
}

TEST_F(DevAssetsViewerTest, TheListIsASnapshotUntilSwitchedOffAndOn) {
  Texture("before", 4, 4);
  auto widget = On();
  Texture("later", 4, 4);
  EXPECT_NE(Row(*widget, "before"), nullptr);
  EXPECT_EQ(Row(*widget, "later"), nullptr);
  widget->Draw();
  EXPECT_EQ(Row(*widget, "later"), nullptr);
  widget->OnClicked();
  EXPECT_EQ(widget->GetRows().size(), 0u);
  widget->OnClicked();
  EXPECT_NE(Row(*widget, "later"), nullptr);
}

}  // namespace
