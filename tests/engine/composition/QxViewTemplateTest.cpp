// View templates: the composition template's queries, templates by name through the asset folder,
// the views they create and the timelines they bind to a view's layer nodes.

#include <gtest/gtest.h>

#include <string>

#include "QxCompositionTestSupport.h"
#include "animation/QxTimeline.h"
#include "animation/QxTimelineBackingStore.h"
#include "asset/core/QxAssetTimelineSource.h"
#include "foundation/object/QxObjectFactory.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxBuiltinShaders.h"
#include "scene/effect/QxEffect.h"
#include "view/QxViewTemplate.h"

namespace {

using qxtest::CompositionAsset;
using qxtest::CompositionMessage;

// Checks composition templates through their queries, their lookup by name and the views and
// timelines they create. The assets come either from a message built in memory or from a file
// installed in the asset folder and found after a rescan. TemplateOf takes the composition
// template out of an asset; it needs a loaded one, and its reference cast throws std::bad_cast for
// another kind of template. A timeline is created by the template but drives the nodes of the view
// passed in, so that view is built first.
const CQXAEViewTemplate& TemplateOf(const std::shared_ptr<CQXAssetViewTemplate>& asset) {
  return dynamic_cast<const CQXAEViewTemplate&>(*asset->GetTemplate());
}

using ViewTemplate = qxtest::CompositionScene;

TEST_F(ViewTemplate, AnswersWhatItsCompositionHolds) {
  const std::shared_ptr<CQXAssetViewTemplate> asset =
      CompositionAsset(CompositionMessage(
          "name: 'menu' width: 640 height: 360 defaultcameradistance: 1234" " properties { key: 'a' value: 'first' } properties { key: 'a' value: 'second' } properties { key: 'b' value: '' }" " childtemplates: 'row' childtemplates: 'cell'",
          "sources { uid: 1 srctype: AE_FONT_SRC name: 'Sans' file_name: 'fonts/sans.ttf' }" " sources { uid: 2 srctype: AE_IMAGE_SRC name: 'picture.png' }"));
  const CQXAEViewTemplate& menu = TemplateOf(asset);
  CQXString value("untouched");
  // The key "a" is in the composition twice, and the lookup gives the value of the first entry.
  EXPECT_TRUE(menu.GetProperty(CQXString("a"), &value));
  EXPECT_EQ(value.GetStdString(), "first");
  // A null output makes the lookup fail even though the key exists, so this call cannot serve as a
  // test for presence.
  EXPECT_FALSE(menu.GetProperty(CQXString("a"), nullptr));
  // Keys are case-sensitive, and a failed lookup leaves the output as it was, which the next check
  // confirms.
  EXPECT_FALSE(menu.GetProperty(CQXString("A"), &value));
  EXPECT_EQ(value.GetStdString(), "first");
  // Three entries with two distinct keys count as two properties; "b" counts although its value is
  // empty.
  EXPECT_EQ(menu.GetProperties().size(), 2u);
  float width = 0.0f;
  float height = 0.0f;
  menu.GetSize(width, height);
  EXPECT_EQ(glm::vec2(width, height), glm::vec2(640.0f, 360.0f));
  EXPECT_FLOAT_EQ(menu.GetDefaultCameraDistance(), 1234.0f);
  EXPECT_EQ(menu.GetName().GetStdString(), "menu");
  EXPECT_TRUE(menu.GetClassName().IsEmpty());
  CQXColor colour(0.1f, 0.2f, 0.3f, 0.4f);
  // Without a bgcolor the call returns false and must not write to the colour, so callers can
  // preset a default.
  EXPECT_FALSE(menu.GetBackgroundColor(&colour));
  EXPECT_EQ(colour, CQXColor(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_EQ(menu.GetChildTemplates(), (std::list<CQXString>{CQXString("row"), CQXString("cell")}));
  const CQXViewTemplate::SourceList sources = menu.GetSources();
  ASSERT_EQ(sources.size(), 2u);
  // The font source answers with its file_name rather than its name "Sans"; the image source has
  // no file_name and answers with its name.
  EXPECT_EQ(sources[0].name.GetStdString(), "fonts/sans.ttf");
  EXPECT_EQ(sources[0].type, 9);
  EXPECT_EQ(sources[1].name.GetStdString(), "picture.png");
  EXPECT_GT(menu.GetSizeInBytes(), sizeof(CQXAEViewTemplate));
  EXPECT_EQ(const_cast<CQXAEViewTemplate&>(menu).GetTypedObject().typeInfo, &CQXAEViewTemplate::GetClassTypeInfo());

  const std::shared_ptr<CQXAssetViewTemplate> coloured =
      CompositionAsset(CompositionMessage("bgcolor { alpha: 0.5 red: 1 green: 0.25 blue: 0 }"));
  EXPECT_TRUE(TemplateOf(coloured).GetBackgroundColor(&colour));
  // Alpha comes first in the composition and last in CQXColor, so 0.5 ends up as the fourth value.
  EXPECT_EQ(colour, CQXColor(1.0f, 0.25f, 0.0f, 0.5f));

  CQXEmptyViewTemplate empty;
  empty.GetSize(width, height);
  // The variables still hold 640 × 360 from the first query, so zeros here show that the empty
  // template writes its outputs.
  EXPECT_EQ(glm::vec2(width, height), glm::vec2(0.0f));
  EXPECT_FALSE(empty.HasProperties());
  EXPECT_FLOAT_EQ(empty.GetDefaultCameraDistance(), 10000.0f);
  EXPECT_TRUE(empty.GetSources().empty());
  // The empty template reports the type info of its base class, so run-time type checks cannot
  // tell it from CQXViewTemplate.
  EXPECT_EQ(empty.GetTypedObject().typeInfo, &CQXViewTemplate::GetClassTypeInfo());
}

TEST_F(ViewTemplate, TemplatesAreFoundByNameOnce) {
  InstallComposition("probe");
  Rescan();
  const std::shared_ptr<CQXAssetViewTemplate> probe = CQXViewTemplate::GetViewTemplate(CQXString("probe"));
  ASSERT_NE(probe, nullptr);
  // The lookup takes the bare name and adds ".layout" to form the asset name.
  EXPECT_EQ(probe->GetName().GetStdString(), "probe.layout");
  EXPECT_EQ(Assets().GetAsset(CQXString("probe.layout")), probe);
  // A repeated lookup gives the same asset object that asset management holds, not a second copy.
  EXPECT_EQ(CQXViewTemplate::GetViewTemplate(CQXString("probe")), probe);
  // The decoder gave it the timeline beside it.
  EXPECT_NE(TemplateOf(probe).GetTimelineSource(), nullptr);
  float width = 0.0f;
  float height = 0.0f;
  CQXViewTemplate::GetViewTemplateSize(CQXString("probe"), width, height);
  EXPECT_EQ(glm::vec2(width, height), glm::vec2(1280.0f, 720.0f));

  qxtest::LogCapture log;
  // Starting from 7 shows that a failed lookup overwrites the outputs with zero instead of leaving
  // them alone.
  width = height = 7.0f;
  CQXViewTemplate::GetViewTemplateSize(CQXString("nothing"), width, height);
  EXPECT_EQ(glm::vec2(width, height), glm::vec2(0.0f));
  EXPECT_TRUE(log.Contains("Failed to load and add AE view template asset [nothing.layout] to asset management."));
  EXPECT_TRUE(log.Contains("Could not get template [nothing]. Returning invalid size."));

  const std::string path = (m_assets.Path() / "layout/default/probe.layout").string();
  // This only makes an asset for the path: its name is the last part of the path, and nothing is
  // loaded yet.
  const std::shared_ptr<CQXAssetViewTemplate> byPath = CQXViewTemplate::CreateTemplateAssetFromPath(CQXString(path));
  EXPECT_EQ(byPath->GetPath().GetStdString(), path);
  EXPECT_EQ(byPath->GetName().GetStdString(), "probe.layout");
  EXPECT_FALSE(byPath->IsLoaded());
  std::unique_ptr<CQXAEViewTemplate> loaded = CQXAEViewTemplate::Load(CQXString(path));
  ASSERT_NE(loaded, nullptr);
  // The loaded template has the composition's own name, without the ".layout" that the asset name
  // carries.
  EXPECT_EQ(loaded->GetName().GetStdString(), "probe");
  ASSERT_NE(CQXAEViewTemplate::LoadAsset(CQXString("probe.layout")), nullptr);
  EXPECT_EQ(CQXAEViewTemplate::Load(CQXString(path + ".missing")), nullptr);
}

// A class the registry does not know comes from the application's object factory when there is
// one; without it, CreateView gives nothing (no plain view in its place).
TEST_F(ViewTemplate, CreatesViewsOfTheTemplatesClass) {
  class CustomView final : public CQXSceneView {};
  class Factory final : public IQXObjectFactory {
   public:
    void* CreateObject(const CQXRuntimeTypeInfo& base, const CQXString& className) override {
      // The base is checked as well as the name because the result travels as a void pointer, and
      // the caller can only turn it back into the type it asked for.
      if (className != "CustomView" || &base != &CQXSceneView::GetClassTypeInfo()) return nullptr;
      // The cast to CQXSceneView comes before the conversion to void*, so the address handed out
      // is that of the base the caller expects.
      return static_cast<CQXSceneView*>(new CustomView);
    }
  };
  class Host final : public IQXObjectHost {
   public:
    bool GetShowPlaceholders() const override { return false; }
    IQXObjectFactory* GetObjectFactory() const override { return factory; }
    IQXObjectFactory* factory = nullptr;
  };

  const std::shared_ptr<CQXAssetViewTemplate> plain = CompositionAsset(CompositionMessage("width: 30 height: 20"));
  // CreateView returns a raw pointer that the caller must own; the unique_ptr takes it over at
  // once.
  std::unique_ptr<CQXSceneView> view(TemplateOf(plain).CreateView(m_manager.get(), plain));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetTypedObject().typeInfo, &CQXSceneView::GetClassTypeInfo());
  EXPECT_TRUE(view->IsBuilt());
  // Width and height come from the composition; the depth is 0.1, although the composition gives
  // none.
  EXPECT_EQ(view->GetSize(), glm::vec3(30.0f, 20.0f, 0.1f));

  const std::shared_ptr<CQXAssetViewTemplate> custom = CompositionAsset(CompositionMessage("classname: 'CustomView'"));
  EXPECT_EQ(TemplateOf(custom).CreateView(m_manager.get(), custom), nullptr);
  Factory factory;
  Host host;
  host.factory = &factory;
  IQXObjectHost::SetInstance(&host);
  view.reset(TemplateOf(custom).CreateView(m_manager.get(), custom));
  // The host is a local object behind a global pointer, so the pointer is cleared right after the
  // call, before any check could leave the test and destroy the host.
  IQXObjectHost::SetInstance(nullptr);
  EXPECT_NE(dynamic_cast<CustomView*>(view.get()), nullptr);
}

// The probe's timeline (comp_probe.timeline.txtpb): the backing layer's opacity goes 0 → 1 and the
// picture (a transform child of the group, still a draw child of the view) moves (0, 0) → (200,
// 100) over 2 s; "In" covers 0–1 s, "FocusIn" (code 21) 1–2 s; a track names layer 77, which
// does not exist.
TEST_F(ViewTemplate, TimelinesBindTheirTracksToTheLayerNodesById) {
  InstallComposition("probe");
  InstallComposition("probe_child");
  InstallImage("picture.png", 200, 100, "blue");
  Rescan();
  const std::shared_ptr<CQXAssetViewTemplate> asset = CQXViewTemplate::GetViewTemplate(CQXString("probe"));
  ASSERT_NE(asset, nullptr);
  std::unique_ptr<CQXSceneView> view = Build(asset);
  const CQXAEViewTemplate& probe = TemplateOf(asset);
  CQXSceneNode* backing = view->FindNode(CQXString("backing"));
  CQXSceneNode* picture = view->FindNode(CQXString("picture"));
  ASSERT_NE(backing, nullptr);
  ASSERT_NE(picture, nullptr);

  std::unique_ptr<CQXTimeline> whole(probe.CreateTimeline(view.get()));
  ASSERT_NE(whole, nullptr);
  // 500 ms is a quarter of the 2 s: the opacity is 0.25 and the position a quarter of (200, 100),
  // which is (50, 25).
  whole->SeekToTime(500);
  EXPECT_FLOAT_EQ(backing->GetOpacity(), 0.25f);
  EXPECT_EQ(picture->GetPosition(), glm::vec3(50.0f, 25.0f, 0.0f));

  // The numbers are a start and a duration, not a start and an end. Time 0 of the range is 500 ms
  // of the whole (0.25), and time 1000 is 1500 ms (1500 / 2000 = 0.75).
  std::unique_ptr<CQXTimeline> range(probe.CreateTimeline(view.get(), 500u, 1000u));
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->GetDuration(), 1000u);
  range->SeekToTime(0);
  EXPECT_FLOAT_EQ(backing->GetOpacity(), 0.25f);
  range->SeekToTime(1000);
  EXPECT_FLOAT_EQ(backing->GetOpacity(), 0.75f);

  std::unique_ptr<CQXTimeline> focusIn(probe.CreateTimeline(view.get(), CQXString("FocusIn")));
  ASSERT_NE(focusIn, nullptr);
  // Times count from the start of the range: 500 ms into "FocusIn" is 1500 ms of the whole, three
  // quarters of the way, so the picture is at (150, 75).
  focusIn->SeekToTime(500);
  EXPECT_EQ(picture->GetPosition(), glm::vec3(150.0f, 75.0f, 0.0f));
  // The explicit int32_t selects the lookup by code rather than by name; 21 finds the same range
  // as "FocusIn", starting at 1000 ms.
  std::unique_ptr<CQXTimeline> byCode(probe.CreateTimeline(view.get(), int32_t{21}));
  ASSERT_NE(byCode, nullptr);
  EXPECT_EQ(byCode->GetStartTime(), 1000u);
  // A code or a name that matches no range gives null rather than the whole timeline.
  EXPECT_EQ(probe.CreateTimeline(view.get(), int32_t{0}), nullptr);
  EXPECT_EQ(probe.CreateTimeline(view.get(), CQXString("Missing")), nullptr);

  const std::shared_ptr<CQXAssetViewTemplate> bare = CompositionAsset(CompositionMessage(""));
  EXPECT_EQ(TemplateOf(bare).CreateTimeline(view.get()), nullptr);
}

// A track whose name is an effect parameter's label reaches that parameter of every effect its
// target node holds; other parameters stay unbound.
TEST_F(ViewTemplate, TimelinesBindEffectParameterTracksByLabel) {
  InstallComposition("probe");
  InstallComposition("probe_child");
  Rescan();
  const std::shared_ptr<CQXAssetViewTemplate> asset = CQXViewTemplate::GetViewTemplate(CQXString("probe"));
  ASSERT_NE(asset, nullptr);
  std::unique_ptr<CQXSceneView> view = Build(asset);
  CQXSceneNode* backing = view->FindNode(CQXString("backing"));
  ASSERT_NE(backing, nullptr);

  CQXEffect::State state;
  state.passCount = 1;
  state.renderTargetWidth = state.contentWidth = 16;
  state.renderTargetHeight = state.contentHeight = 16;
  state.programNames = {QxSystemAssetName::PROGRAM_3D_EFFECT_BLUR_H};
  CQXEffect::ParameterInfo blur;
  blur.key = CQXUniformName(CQXString("Blurriness"));
  blur.name = CQXString("Fast Blur_Blurriness");
  blur.defaultValue = CQXVariant(0.0f);
  // Copying the first parameter leaves the key and the label as the only differences, so the label
  // decides which one is bound.
  CQXEffect::ParameterInfo step = blur;
  step.key = CQXUniformName(CQXString("widthstep"));
  step.name = CQXString("NoAE");
  state.parameters = {blur, step};
  auto effect = std::make_shared<CQXEffect>();
  // The effect must be on the node before the timeline is created, because tracks are bound at
  // creation; this test never seeks the timeline.
  ASSERT_TRUE(effect->BuildPasses(std::move(state), backing));

  std::unique_ptr<CQXTimeline> timeline(TemplateOf(asset).CreateTimeline(view.get(), CQXString("In")));
  ASSERT_NE(timeline, nullptr);
  // The expected track id is read from the backing store instead of being written into the test,
  // so it follows the timeline file.
  const CQXTimelineBackingStore* store =
      dynamic_cast<CQXTimelineBackingStore*>(TemplateOf(asset).GetTimelineSource()->GetBackingStore().get());
  ASSERT_NE(store, nullptr);
  // Track ids found here are 0 or above, so -1 stands for "not found", and it is also the id an
  // unbound parameter reports.
  int32_t blurTrack = -1;
  for (uint32_t i = 0; i < store->GetTrackCount(); ++i) {
    if (store->GetTrackAt(i)->GetName() == "Fast Blur_Blurriness") blurTrack = store->GetTrackAt(i)->GetId();
  }
  ASSERT_GE(blurTrack, 0);
  EXPECT_EQ(effect->GetParameterValue(0)->trackId, blurTrack);
  EXPECT_EQ(effect->GetParameterValue(1)->trackId, -1);
}

}  // namespace
