// The slider controller on real bars: track, minimum-track, maximum-track and thumb pictures loaded
// through the sliders' asset loader from PNGs ImageMagick made, tints, a bar without some of its
// parts, and a controller that goes while a load runs or while it listens to a bar.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../shadow/SliderTestSupport.h"
#include "controllers/SliderController.h"
#include "utility/ViewUtilities.h"

namespace qxtest {
namespace slidercontrollertest {

class SliderControllerTest : public SliderScene {
 protected:
  // The colour of the shown bitmap's pixel (x, 0), as "#rrggbbaa"; "none" when none is shown.
  static std::string ShownColour(CQXImageView* view, int x = 0) {
    const std::shared_ptr<CQXBitmap> bitmap = ShownBitmap(view);
    if (bitmap == nullptr) return "none";
    const CQXColor colour = bitmap->GetPixel(x, 0);
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", static_cast<int>(colour.GetRed() * 255.0f + 0.5f),
                  static_cast<int>(colour.GetGreen() * 255.0f + 0.5f),
                  static_cast<int>(colour.GetBlue() * 255.0f + 0.5f),
                  static_cast<int>(colour.GetAlpha() * 255.0f + 0.5f));
    return text;
  }
  static CQXImageView* ImageOf(CQXScrollBarView& bar, const char* name) {
    return QxRuntimeCast<CQXImageView>(bar.FindNode(CQXString(name)));
  }
};

TEST_F(SliderControllerTest, TrackPicturesAreOneColumnOfTheImageStretchedAlongEachTrack) {
  qx::react::ShadowSlider* slider = MakeSlider();
  CQXScrollBarView& bar = *slider->GetCounterpart();
  CQXImageView* minimum = ImageOf(bar, "Min-Track-Image");
  CQXImageView* maximum = ImageOf(bar, "Max-Track-Image");
  ASSERT_NE(minimum, nullptr);
  ASSERT_NE(maximum, nullptr);

  // 9 pixels wide: the track image's middle column is 4, in both tracks.
  const std::string track = MakeStripedImage("track.png", 9, 4, 4, "blue", "red");
  Apply(*slider, R"({"trackImage": {"uri": ")" + track + R"("}})");
  ASSERT_TRUE(WaitForLoads());
  for (CQXImageView* view : {minimum, maximum}) {
    const std::shared_ptr<CQXBitmap> shown = ShownBitmap(view);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetWidth(), 1);
    EXPECT_EQ(shown->GetHeight(), 4);
    EXPECT_EQ(ShownColour(view), "#ff0000ff");
    EXPECT_TRUE(view->IsVisible());
  }
  EXPECT_FALSE(bar.FindNode("Min-Track-Solid")->IsVisible());
  EXPECT_FALSE(bar.FindNode("Max-Track-Solid")->IsVisible());

  // The maximum track takes the last column, the minimum track the first; a list's first record
  // counts.
  Apply(*slider, R"({"maximumTrackImage": {"uri": ")" + MakeStripedImage("max.png", 9, 4, 8, "blue", "lime") +
                     R"("}, "minimumTrackImage": [{"uri": ")" + MakeStripedImage("min.png", 9, 4, 0, "blue", "yellow") +
                     R"("}, {"uri": ")" + track + R"("}]})");
  ASSERT_TRUE(WaitForLoads());
  EXPECT_EQ(ShownColour(maximum), "#00ff00ff");
  EXPECT_EQ(ShownColour(minimum), "#ffff00ff");

  // The thumb shows the picture itself.
  Apply(*slider, R"({"thumbImage": {"uri": ")" + track + R"("}})");
  ASSERT_TRUE(WaitForLoads());
  CQXImageView* thumb = ImageOf(bar, "Thumb-Image");
  ASSERT_NE(ShownBitmap(thumb), nullptr);
  EXPECT_EQ(ShownBitmap(thumb)->GetWidth(), 9);
  EXPECT_EQ(ShownColour(thumb, 4), "#ff0000ff");
  EXPECT_FALSE(bar.FindNode("Thumb-Solid")->IsVisible());
}

TEST_F(SliderControllerTest, ATintFillsTheSolidAndHidesThePicture) {
  qx::react::ShadowSlider* slider = MakeSlider();
  CQXScrollBarView& bar = *slider->GetCounterpart();
  Apply(*slider, R"({"minimumTrackTintColor": "#ff0000", "thumbTintColor": "#00ff00"})");
  struct Case {
    const char* solid;
    const char* image;
    CQXColor colour;
  };
  for (const Case& c : {Case{"Min-Track-Solid", "Min-Track-Image", CQXColor(1.0f, 0.0f, 0.0f, 1.0f)},
                        Case{"Thumb-Solid", "Thumb-Image", CQXColor(0.0f, 1.0f, 0.0f, 1.0f)}}) {
    CQXSceneNode* solid = bar.FindNode(CQXString(c.solid));
    EXPECT_TRUE(solid->IsVisible()) << c.solid;
    EXPECT_FALSE(bar.FindNode(CQXString(c.image))->IsVisible()) << c.image;
    const auto texture = QxAssetCast<CQXAssetTexture>(solid->GetMaterial(0)->GetTexture(0));
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->GetBitmap(), nullptr);
    EXPECT_EQ(texture->GetBitmap()->GetPixel(0, 0), c.colour) << c.solid;
  }
  // The maximum track was not tinted: its picture node still stands in front.
  EXPECT_FALSE(bar.FindNode("Max-Track-Solid")->IsVisible());
  EXPECT_TRUE(bar.FindNode("Max-Track-Image")->IsVisible());
}

TEST_F(SliderControllerTest, ABarWithoutThumbPartsIsWarnedAboutAndThumbPropsOnlyStore) {
  // The thumb's image is a plain node and it has no solid.
  const auto asset = CompositionAsset(CompositionMessage(
      R"(name: "bare" width: 200 height: 20 classname: "CQXScrollBarView"
         layer { name: "Min-Track-Solid" id: 1 sourceid: 1 }
         layer { name: "Max-Track-Solid" id: 2 sourceid: 1 }
         layer { name: "Thumb" id: 3 }
         layer { name: "Thumb-Image" id: 4 parentid: 3 sourceid: 1 })",
      R"(sources { uid: 1 srctype: AE_SOLID_SRC name: "Solid" color { red: 1 } width: 20 height: 4 })"));
  std::unique_ptr<CQXScrollBarView> bar =
      qx::react::ViewUtilities::CreateViewFromTemplate<CQXScrollBarView>(asset, m_manager.get());
  ASSERT_NE(bar, nullptr);

  LogCapture log;
  qx::react::SliderController controller;
  controller.SetCounterpart(bar.get());
  const std::vector<std::string> expected{
      "Missing 'Min-Track-Image' node; slider unable to support minimumTrackImage prop.",
      "Missing 'Max-Track-Image' node; slider unable to support maximumTrackImage prop.",
      "Node found by the name \"Thumb-Image\" but failed to be dynamically cast to \"CQXImageView\".",
      "Missing 'Thumb-Image' node; slider unable to support thumbImage prop.",
      "Missing 'Thumb-Solid' node; slider unable to support thumbTintColor prop."};
  std::vector<std::string> lines;
  for (const CapturedLine& line : log.Lines()) {
    if (line.tag == "SliderController") {
      EXPECT_EQ(line.severity, CQXLogSeverity::Warning) << line.message;
    }
    if (line.tag == "SliderController" || line.tag == "CQXSceneNode") lines.push_back(line.message);
  }
  EXPECT_EQ(lines, expected);
  // Without image views the solids draw the tracks.
  EXPECT_TRUE(bar->FindNode("Min-Track-Solid")->IsVisible());

  // Nothing to tint and nothing to show the picture in: nothing loads, nothing changes.
  CQXSceneNode* thumbImage = bar->FindNode("Thumb-Image");
  const std::shared_ptr<CQXAssetTextureBase> texture = thumbImage->GetMaterial(0)->GetTexture(0);
  controller.ApplyProps(qx::dyn::parseJson(R"({"thumbTintColor": "red", "thumbImage": {"uri": "file:///none.png"}})"));
  EXPECT_EQ(qx::react::SliderController::GetAssetLoader().GetPendingCount(), 0u);
  EXPECT_EQ(thumbImage->GetMaterial(0)->GetTexture(0), texture);
  EXPECT_TRUE(thumbImage->IsVisible());
  controller.SetCounterpart(nullptr);
}

TEST_F(SliderControllerTest, AControllerThatGoesLeavesItsLoadsAndItsBarBehind) {
  const std::string track = MakeStripedImage("track.png", 9, 4, 4, "blue", "red");
  // A bar that outlives its controller, as a composition's bar outlives a reference to it.
  std::unique_ptr<CQXScrollBarView> bar = qx::react::ViewBuilder::CreateSlider(m_manager.get());
  ASSERT_NE(bar, nullptr);
  CQXSceneNode* picture = ImageOf(*bar, "Min-Track-Image")->GetImageNode();
  const std::shared_ptr<CQXAssetTextureBase> before = picture->GetMaterial(0)->GetTexture(0);
  {
    qx::react::SliderController controller;
    controller.SetCounterpart(bar.get());
    controller.ApplyProps(qx::dyn::parseJson(R"({"trackImage": {"uri": ")" + track + R"("}})"));
    ASSERT_EQ(qx::react::SliderController::GetAssetLoader().GetPendingCount(), 1u);
  }
  ASSERT_TRUE(WaitForLoads());
  EXPECT_EQ(picture->GetMaterial(0)->GetTexture(0), before);
  // The bar no longer knows the controller: a drag reaches only the bar.
  EXPECT_TRUE(Pointer(*bar, CQXEvent::ActionDown, 90.0f));
  EXPECT_TRUE(Pointer(*bar, CQXEvent::ActionUp, 90.0f));
  EXPECT_FLOAT_EQ(bar->GetValue(), 0.5f);

  // A node that goes with a load in flight: its bar goes later, and the load reaches nobody.
  qx::react::ShadowSlider* slider = MakeSlider(12);
  Apply(*slider, R"({"trackImage": {"uri": ")" + track + R"("}})");
  ASSERT_EQ(qx::react::SliderController::GetAssetLoader().GetPendingCount(), 1u);
  m_sliders.clear();
  ASSERT_TRUE(WaitForLoads());
  RunEvents();
  EXPECT_TRUE(TakeEvents().empty());
}

}  // namespace slidercontrollertest
}  // namespace qxtest
