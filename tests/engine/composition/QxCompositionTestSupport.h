#pragma once
// The composition tests' one scene: the framework (asset manager and loader with the engine's
// decoders, text engine, clock, composition reader, LoadScene's root-view builder), the null
// renderer on a 1280 × 720 surface, a scene manager, and an asset folder of the tests' own
// ("layout/default", "drawable/default", "fonts") that the default locator resolves through.
//
// Compositions come from protoc-made files (tests/tools/make_composition_fixtures.py over the
// comp_*.txtpb sources) or from text written in a test: Composition() fills in what the schema
// requires and the test leaves out (names, ids, neutral transforms: position 0, scale 1, opacity
// 1), frames the message as a version 2.11 stream and reads it through the composition reader.

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "../gpu/QxRenderTestSupport.h"
#include "../scene/QxSceneNodeTestSupport.h"
#include "QxCompositionFixtures.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "app/QxFramework.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetLocator.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "asset/decoders/QxAEFilterUtilities.h"
#include "composition/AEFilter.pb.h"
#include "composition/QxAEViewTemplate.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/time/QxTime.h"
#include "view/QxSceneView.h"
#include "view/focus/QxFocusEngines.h"

namespace qxtest {

namespace composition_detail {

inline void FillVector(aefilter::AEVector* vector, float value) {
  if (!vector->has_x()) vector->set_x(value);
  if (!vector->has_y()) vector->set_y(value);
  if (!vector->has_z()) vector->set_z(value);
}

inline void FillTransform(aefilter::AETransform* transform) {
  FillVector(transform->mutable_anchorpoint(), 0.0f);
  FillVector(transform->mutable_scale(), 1.0f);
  FillVector(transform->mutable_position(), 0.0f);
  FillVector(transform->mutable_orientation(), 0.0f);
  if (!transform->has_rotationx()) transform->set_rotationx(0.0f);
  if (!transform->has_rotationy()) transform->set_rotationy(0.0f);
  if (!transform->has_rotationz()) transform->set_rotationz(0.0f);
  if (!transform->has_opacity()) transform->set_opacity(1.0f);
}

inline void FillColor(aefilter::AEColor* color) {
  if (!color->has_alpha()) color->set_alpha(1.0);
  if (!color->has_red()) color->set_red(0.0);
  if (!color->has_green()) color->set_green(0.0);
  if (!color->has_blue()) color->set_blue(0.0);
}

}  // namespace composition_detail

// The composition whose activecomp is compositionText and whose sources are sourcesText (both in
// text format), with the schema's required fields filled in where the text leaves them out.
inline aefilter::AELayout CompositionMessage(const std::string& compositionText, const std::string& sourcesText = "") {
  using namespace composition_detail;
  aefilter::AELayout layout;
  google::protobuf::TextFormat::Parser parser;
  parser.AllowPartialMessage(true);
  EXPECT_TRUE(parser.ParseFromString("activecomp {" + compositionText + "} " + sourcesText, &layout))
      << compositionText << sourcesText;
  aefilter::AEComposition* comp = layout.mutable_activecomp();
  if (!comp->has_name()) comp->set_name("comp");
  if (!comp->has_width()) comp->set_width(1280.0f);
  if (!comp->has_height()) comp->set_height(720.0f);
  if (!comp->has_defaultcameradistance()) comp->set_defaultcameradistance(1000.0f);
  for (aefilter::AECamera& camera : *comp->mutable_camera()) {
    if (!camera.has_name()) camera.set_name("camera " + std::to_string(camera.id()));
    if (!camera.has_fov()) camera.set_fov(40.0f);
    if (!camera.has_id()) camera.set_id(0);
    FillTransform(camera.mutable_transform());
  }
  for (aefilter::AELayer& layer : *comp->mutable_layer()) {
    if (!layer.has_name()) layer.set_name("layer " + std::to_string(layer.id()));
    if (!layer.has_id()) layer.set_id(0);
    if (!layer.has_sourceid()) layer.set_sourceid(0);
    FillTransform(layer.mutable_transform());
    if (!layer.has_acceptsshadows()) layer.set_acceptsshadows(false);
    if (!layer.has_acceptslights()) layer.set_acceptslights(false);
    if (!layer.has_castsshadows()) layer.set_castsshadows(false);
    if (layer.has_textinfo()) {
      aefilter::AETextInfo* text = layer.mutable_textinfo();
      if (!text->has_justification()) text->set_justification(aefilter::AE_TEXT_LEFT);
      if (!text->has_fontsize()) text->set_fontsize(20);
      FillColor(text->mutable_fontcolor());
      if (!text->has_fontname()) text->set_fontname("");
      if (!text->has_ispointtext()) text->set_ispointtext(false);
    }
  }
  for (aefilter::AESource& source : *layout.mutable_sources()) {
    if (source.has_color()) FillColor(source.mutable_color());
  }
  EXPECT_TRUE(layout.IsInitialized()) << layout.InitializationErrorString();
  return layout;
}

// The message framed as a version 2.11 composition stream (no checksum).
inline std::string CompositionStream(const aefilter::AELayout& layout) {
  std::string bytes = CQXAEFilterUtilities::GetLayoutMagic().GetStdString();
  const int32_t version[2] = {2, 11};
  bytes.append(reinterpret_cast<const char*>(version), sizeof(version));
  bytes += layout.SerializeAsString();
  return bytes;
}

// A view-template asset over the composition read back from its stream; not registered.
inline std::shared_ptr<CQXAssetViewTemplate> CompositionAsset(const aefilter::AELayout& layout) {
  const std::string bytes = CompositionStream(layout);
  CQXAEFilterUtilities::MemoryIStream stream(bytes.data(), bytes.size());
  std::shared_ptr<CQXAEViewTemplate> description = CQXAEViewTemplate::CreateFromStream(stream);
  EXPECT_NE(description, nullptr);
  auto asset = std::make_shared<CQXAssetViewTemplate>();
  asset->SetTemplate(description);
  return asset;
}

// A test on the composition scene (see the top of the file).
class CompositionScene : public ::testing::Test {
 protected:
  void SetUp() override {
    m_framework = CQXFramework::GetInstance();
    QxRegisterAssetDecoders(*m_framework->GetAssetLoader());
    for (const char* folder : {"layout/default", "drawable/default", "fonts"})
      std::filesystem::create_directories(m_assets / folder);
    Rescan();
    m_surface = MakeRendererSurface(1280, 720);
    ASSERT_NE(m_surface, nullptr);
    m_manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
  }
  void TearDown() override {
    m_manager.reset();
    CQXFramework::DestroyInstance();
    CQXRenderSystem::DestroyInstance();
    CQXAssetLocator::SetDefault(CQXAssetLocator());
  }

  std::string AssetsPath() const { return m_assets.Path().string() + "/"; }
  // Scans the asset folder again: call after adding files.
  void Rescan() {
    CQXAssetLocator locator;
    locator.SetAssetsPath(CQXString(AssetsPath()));
    CQXAssetLocator::SetDefault(locator);
  }
  // Copies the protoc-made <stem>.layout (and <stem>.timeline, when made) into layout/default.
  void InstallComposition(const std::string& stem) {
    CompositionFixtures::Get().Install(stem, m_assets / "layout/default");
  }
  // A width × height picture of one colour (ImageMagick's colour names) in drawable/default.
  void InstallImage(const std::string& name, int width, int height, const std::string& color) {
    const std::string command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) + " " +
                                ShellQuote("xc:" + color) + " " +
                                ShellQuote((m_assets / "drawable/default" / name).string());
    ASSERT_EQ(qxtest::Run(command).status, 0) << command;
  }
  // Debian's DejaVu Sans as fonts/DejaVuSans.ttf.
  void InstallFont() {
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", m_assets / "fonts/DejaVuSans.ttf",
                               std::filesystem::copy_options::overwrite_existing);
  }

  // A view built from the asset with the mode; the test fails when the build does.
  std::unique_ptr<CQXSceneView> Build(const std::shared_ptr<CQXAssetViewTemplate>& asset, int32_t mode = 0) {
    auto view = std::make_unique<CQXSceneView>();
    EXPECT_TRUE(view->BuildTree(m_manager.get(), asset, mode));
    return view;
  }
  std::unique_ptr<CQXSceneView> Build(const std::string& compositionText, const std::string& sourcesText = "",
                                      int32_t mode = 0) {
    return Build(CompositionAsset(CompositionMessage(compositionText, sourcesText)), mode);
  }

  CQXAssetManager& Assets() const { return *m_framework->GetAssetManager(); }
  CQXTime& Clock() const { return *m_framework->GetTime(); }

  ScopedNullRenderer m_null;
  TempDir m_assets;
  CQXFramework* m_framework = nullptr;
  std::unique_ptr<CQXSurface> m_surface;
  std::unique_ptr<CQXSceneManager> m_manager;
};

}  // namespace qxtest
