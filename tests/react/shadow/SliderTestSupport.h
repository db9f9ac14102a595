#pragma once
// Sliders on the composition scene: the protoc-made "Slider_Slider" composition is installed in the
// scene's asset folder, so the slider builder finds it by name; sliders are real ShadowSliders on a
// recording bridge whose counterparts the builder makes on the scene's manager, and the test's
// thread runs the default event loop. Pictures are PNGs ImageMagick writes into a temporary folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../../engine/composition/QxCompositionTestSupport.h"
#include "../modules/core/NativeModuleTestSupport.h"
#include "QxLogCapture.h"
#include "QxScopedAppPaths.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "component/events/Event.h"
#include "dynamic/QxDynJson.h"
#include "renderer/QxMaterial.h"
#include "shadow/ShadowSlider.h"
#include "signal/event/QxInputEvent.h"
#include "utility/AssetLoader.h"
#include "utility/ViewBuilder.h"
#include "utility/ViewUtilities.h"
#include "view/image/QxImageView.h"
#include "view/indicator/QxScrollBarView.h"

namespace qxtest {

// A slider whose bar the builder makes on the test's scene manager (no application runs), or, given
// a template, a bar built from that one.
class TestShadowSlider : public qx::react::ShadowSlider {
 public:
  explicit TestShadowSlider(CQXSceneManager* manager, std::shared_ptr<CQXAssetViewTemplate> barTemplate = nullptr)
      : m_manager(manager), m_template(std::move(barTemplate)) {}
  std::unique_ptr<CQXSceneNode> CreateCounterpart(CQXSceneManager* /*sceneManager*/) override {
    if (m_template != nullptr) {
      return qx::react::ViewUtilities::CreateViewFromTemplate<CQXScrollBarView>(m_template, m_manager);
    }
    return qx::react::ShadowSlider::CreateCounterpart(m_manager);
  }

 private:
  CQXSceneManager* m_manager;
  std::shared_ptr<CQXAssetViewTemplate> m_template;
};

class SliderScene : public CompositionScene {
 protected:
  void SetUp() override {
    CompositionScene::SetUp();
    InstallComposition("Slider_Slider");
    Rescan();
  }
  void TearDown() override {
    m_sliders.clear();
    EXPECT_TRUE(WaitForLoads());
    RunEvents();
    CompositionScene::TearDown();
  }

  // An initialised slider with the slider's default props applied, as the shadow tree creates it.
  TestShadowSlider* MakeSlider(uint64_t tag = 7, std::shared_ptr<CQXAssetViewTemplate> barTemplate = nullptr) {
    auto slider = std::make_unique<TestShadowSlider>(m_manager.get(), std::move(barTemplate));
    EXPECT_TRUE(slider->Init(&bridge, tag, CQXString("RCTSlider")));
    slider->ApplyProps(slider->GetDefaultProps());
    m_sliders.push_back(std::move(slider));
    return m_sliders.back().get();
  }
  void Apply(qx::react::ShadowSlider& slider, const std::string& json) { slider.ApplyProps(qx::dyn::parseJson(json)); }
  void RunEvents() { m_loop.ProcessEvents(); }
  // Runs the event loop until the sliders' asset loader has nothing in flight.
  bool WaitForLoads() {
    for (int i = 0; i < 5000; ++i) {
      if (qx::react::SliderController::GetAssetLoader().GetPendingCount() == 0) return true;
      RunEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // The pointer on the bar at x along its template (press, moves, release), as input reaches it.
  static bool Pointer(CQXScrollBarView& bar, CQXEvent::Type type, float x) {
    CQXActionEvent event(type);
    event.SetPhase(CQXEvent::AtTarget);
    event.localHitPoint[0] = x;
    event.localHitPoint[1] = 10.0f;
    return bar.HandleEvent(nullptr, &event);
  }
  // The JSON of the arguments of every event the bridge took ([tag, name, payload]), then forgets
  // them.
  std::vector<std::string> TakeEvents() {
    std::vector<std::string> lines;
    for (const auto& event : bridge.events) lines.push_back(qx::dyn::toJson(event->GetArguments("top")));
    bridge.events.clear();
    return lines;
  }
  // A PNG of width × height in the colour base with column `column` in the colour mark.
  std::string MakeStripedImage(const std::string& name, int width, int height, int column, const std::string& base,
                               const std::string& mark) {
    const std::string path = (m_pictures.Path() / name).string();
    const std::string command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) + " " +
                                ShellQuote("xc:" + base) + " -fill " + ShellQuote(mark) + " -draw " +
                                ShellQuote("line " + std::to_string(column) + ",0 " + std::to_string(column) + "," +
                                           std::to_string(height - 1)) +
                                " " + ShellQuote("PNG32:" + path);
    EXPECT_EQ(qxtest::Run(command).status, 0) << command;
    return "file://" + path;
  }
  // The bitmap the image view's image node shows; null when it shows none of its own.
  static std::shared_ptr<CQXBitmap> ShownBitmap(CQXImageView* view) {
    if (view == nullptr || view->GetImageNode() == nullptr) return nullptr;
    const std::shared_ptr<CQXMaterial> material = view->GetImageNode()->GetMaterial(0);
    if (material == nullptr) return nullptr;
    const std::shared_ptr<CQXAssetTexture> texture = QxAssetCast<CQXAssetTexture>(material->GetTexture(0));
    return texture != nullptr ? texture->PeekBitmap() : nullptr;
  }

  // Downloads report to the loop of the thread that started them; deferred deletions run there.
  MainLoop m_loop;
  RecordingBridge bridge;
  TempDir m_pictures;
  // Files are loaded only below the application's folders.
  ScopedAppPaths m_appPaths{m_pictures.Path().string()};
  std::vector<std::unique_ptr<TestShadowSlider>> m_sliders;
};

}  // namespace qxtest
