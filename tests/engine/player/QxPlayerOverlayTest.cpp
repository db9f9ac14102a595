// The scrub bar's popups built from protoc-made compositions
// (tests/fixtures/composition/comp_player_*.txtpb) by class name: the time text in the stored and a
// given pattern, showing and hiding through the template's markers (hidden once "HidePopup" has
// played), one "Highlight" per change of the flag, the preview's thumbnail following the time
// (ImageMagick JPEGs behind a thumbnail-index asset), and templates that lack a piece.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../composition/QxCompositionTestSupport.h"
#include "QxLogCapture.h"
#include "animation/QxAbstractTimeline.h"
#include "asset/core/QxAssetBif.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "player/QxPlayerPreviewThumbnailView.h"
#include "player/QxPlayerTimePopupView.h"
#include "player/QxThumbnails.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "view/QxViewTemplate.h"

namespace {

// Builds popup views from installed compositions and checks their text, visibility, highlight and
// thumbnail. A test gets its view from Popup, which installs the composition, finds its template,
// builds the view and runs Init. The test then calls the view's setters and lets time pass with
// Frames, which steps a fixed clock and then updates the scene manager, so animations move only as
// far as a test asks. For the preview, pictures travel from a counting thumbnail index through an
// asset into a texture, where one pixel tells which image is shown.
constexpr uint64_t kPopupFrameMicroseconds = 10000;

class PlayerOverlay : public qxtest::CompositionScene {
 protected:
  void SetUp() override {
    CompositionScene::SetUp();
    // With a fixed step each clock update counts as 10,000 microseconds however long the test
    // really takes, so Frames(15) is 150 ms of animation on a slow machine too.
    Clock().SetFixedTimeStep(kPopupFrameMicroseconds);
    InstallFont();
  }

  // The popup of the composition, built by class name and initialised; null when the class is not
  // T. init says what Init answered.
  template <class T = CQXPlayerTimePopupView>
  std::unique_ptr<T> Popup(const std::string& stem, bool* init = nullptr) {
    InstallComposition(stem);
    // The composition has only just been installed, so the rescan comes before the template is
    // looked up by name.
    Rescan();
    std::shared_ptr<CQXAssetViewTemplate> asset = CQXViewTemplate::GetViewTemplate(CQXString(stem.c_str()));
    EXPECT_NE(asset, nullptr) << stem;
    if (asset == nullptr) return nullptr;
    std::unique_ptr<CQXSceneView> view(asset->BuildView(m_manager.get()));
    auto* popup = QxRuntimeCast<T>(view.get());
    EXPECT_NE(popup, nullptr) << stem;
    // Returning here still deletes the view, because the first unique_ptr keeps it until the cast
    // is known to have worked.
    if (popup == nullptr) return nullptr;
    (void)view.release();
    // The typed pointer takes over the view just released, so it has exactly one owner again
    // before Init runs.
    std::unique_ptr<T> owned(popup);
    // A false answer does not drop the popup: the tests of incomplete templates need the view that
    // failed to initialise.
    const bool result = owned->Init();
    if (init != nullptr) *init = result;
    return owned;
  }
  void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      // The clock moves first, so that the manager's update in the same round sees the new time.
      Clock().Update();
      m_manager->Update(false, false);
    }
  }
  static std::string Text(CQXPlayerTimePopupView& popup) {
    return popup.GetTimeTextNode() != nullptr ? popup.GetTimeTextNode()->GetText().GetStdString() : "<none>";
  }
  static float Opacity(CQXSceneView& view, const char* layer) {
    CQXSceneNode* node = view.FindNode(CQXString(layer));
    EXPECT_NE(node, nullptr) << layer;
    // The -1 only avoids using a null node. It would satisfy a "less than" check, but the
    // expectation above has failed the test by then.
    return node != nullptr ? node->GetOpacity() : -1.0f;
  }
};

TEST_F(PlayerOverlay, TheTimeShowsInTheStoredPatternOrAGivenOne) {
  std::unique_ptr<CQXPlayerTimePopupView> popup = Popup("player_time_popup");
  ASSERT_NE(popup, nullptr);
  ASSERT_NE(popup->GetTimeTextNode(), nullptr);
  EXPECT_EQ(popup->GetTimeFormat().GetStdString(), "%hh%:%mm%:%ss%");
  struct Case {
    uint64_t ms;
    const char* pattern;  // null: the stored one
    const char* text;
  };
  // 3,725,000 ms is 3,725 s: 3,600 + 2 * 60 + 5, hence 01:02:05. Part seconds are cut and not
  // rounded, so 999 ms still shows zero. In the third case "%m%" gives the minute within the hour
  // without padding, 2 and not 62.
  const Case cases[] = {
      {3725000, nullptr, "01:02:05"},
      {999, nullptr, "00:00:00"},
      {3725000, "%m%:%ss%", "2:05"},
      // A given pattern is not kept.
      {61000, nullptr, "00:01:01"},
  };
  for (const Case& c : cases) {
    if (c.pattern != nullptr)
      popup->SetTime(c.ms, CQXString(c.pattern));
    else
      popup->SetTime(c.ms);
    EXPECT_EQ(Text(*popup), c.text) << c.ms;
  }
  // Unlike a pattern passed to SetTime, this one is stored, and the next call without a pattern
  // uses it.
  popup->SetTimeFormat(CQXString("%mm%:%ss%"));
  popup->SetTime(3725000);
  EXPECT_EQ(Text(*popup), "02:05");
}

TEST_F(PlayerOverlay, ShowPopupShowsAndHidePopupHidesOnceTheHideAnimationHasPlayed) {
  std::unique_ptr<CQXPlayerTimePopupView> popup = Popup("player_time_popup");
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(popup->IsVisible());

  popup->ShowPopup();
  EXPECT_TRUE(popup->IsVisible());
  Frames(15);
  EXPECT_FLOAT_EQ(Opacity(*popup, "backing"), 1.0f);

  popup->HidePopup();
  // Three frames are 30 ms, partway through the hide animation: the backing is already fading
  // while the view must stay visible, or the fade would never be seen.
  Frames(3);
  EXPECT_TRUE(popup->IsVisible());
  EXPECT_LT(Opacity(*popup, "backing"), 1.0f);
  Frames(15);
  EXPECT_FALSE(popup->IsVisible());

  // Shown again from hidden.
  popup->ShowPopup();
  EXPECT_TRUE(popup->IsVisible());
}

TEST_F(PlayerOverlay, HighlightPlaysOncePerChangeOfTheFlag) {
  std::unique_ptr<CQXPlayerTimePopupView> popup = Popup("player_time_popup");
  ASSERT_NE(popup, nullptr);
  CQXAbstractTimeline* highlight = popup->GetTimeline(CQXString("Highlight"), CQXSceneView::Auto);
  ASSERT_NE(highlight, nullptr);
  // Each start adds one character, so the string records both how often the timeline started and
  // in which direction.
  std::string played;
  highlight->StartedForward.Connect([&played] { played += ">"; });
  highlight->StartedReverse.Connect([&played] { played += "<"; });

  // The flag is false to begin with, so this call changes nothing, and neither does the second
  // "true": three calls give a single forward start.
  popup->SetHighlighted(false);
  popup->SetHighlighted(true);
  popup->SetHighlighted(true);
  EXPECT_EQ(played, ">");
  EXPECT_TRUE(popup->IsHighlighted());
  Frames(15);
  EXPECT_FLOAT_EQ(Opacity(*popup, "highlight"), 1.0f);
  // Switching the flag off runs the same timeline backwards, which takes the layer's opacity back
  // to 0.
  popup->SetHighlighted(false);
  EXPECT_EQ(played, "><");
  Frames(15);
  EXPECT_FLOAT_EQ(Opacity(*popup, "highlight"), 0.0f);
}

TEST_F(PlayerOverlay, ATemplateWithoutItsTimeTextLeavesTheViewHiddenAndInert) {
  struct Case {
    const char* stem;
    bool castLogged;
  };
  for (const Case& c : {Case{"player_time_popup_untexted", false}, Case{"player_time_popup_solid", true}}) {
    SCOPED_TRACE(c.stem);
    qxtest::LogCapture log;
    // Starts as the opposite of what is expected, so that the check below passes only if Init
    // really answered false.
    bool init = true;
    std::unique_ptr<CQXPlayerTimePopupView> popup = Popup(c.stem, &init);
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(init);
    EXPECT_TRUE(log.Contains("Init: Missing placeholders."));
    // Compared with the flag and not just expected: the cast message must be absent when the node
    // does not exist, and present when a node of that name has another type.
    EXPECT_EQ(
        log.Contains(
            "Node found by the name \"placeholder-time\" but failed to be dynamically cast to " "\"CQXTextSceneNode\"."),
        c.castLogged);
    EXPECT_FALSE(popup->IsVisible());
    EXPECT_EQ(popup->GetTimeTextNode(), nullptr);
    // There is no text node to write to; both forms of the call must simply return.
    popup->SetTime(3725000);
    popup->SetTime(3725000, CQXString("%ss%"));
  }
}

// Thumbnails one per 2,000 ms from JPEG files, as a BIF index maps them: image 0 before the first
// entry's time, the last after the end. Counts the images handed out (each is decoded).
class JpegThumbnailIndex final : public IQXThumbnailIndex {
 public:
  explicit JpegThumbnailIndex(std::vector<std::string> files) : m_files(std::move(files)) {}
  size_t GetDataSize() const override { return 1; }
  uint32_t GetIndexForTime(uint64_t timeMs) const override {
    // 4,500 ms gives 4500 / 2000 - 1 = 1, and 90,000 ms gives 44, which is capped at the last
    // file. Times under 2,000 ms are handled apart because 0 - 1 would wrap in unsigned
    // arithmetic. The list must hold at least one file.
    const uint64_t index = timeMs < 2000 ? 0 : timeMs / 2000 - 1;
    return static_cast<uint32_t>(std::min<uint64_t>(index, m_files.size() - 1));
  }
  bool GetThumbnailData(uint32_t index, std::vector<uint8_t>* out) const override {
    if (index >= m_files.size()) return false;
    // Counted only once the index is known to be in range, so a refused request does not show in
    // the total.
    ++handedOut;
    const std::string bytes = qxtest::ReadFile(m_files[index]);
    out->assign(bytes.begin(), bytes.end());
    return true;
  }
  mutable int handedOut = 0;

 private:
  std::vector<std::string> m_files;
};

TEST_F(PlayerOverlay, ThePreviewShowsTheTimeAndTheThumbnailOfThatTime) {
  std::unique_ptr<CQXPlayerPreviewThumbnailView> preview =
      Popup<CQXPlayerPreviewThumbnailView>("player_preview_thumbnail");
  ASSERT_NE(preview, nullptr);
  ASSERT_NE(preview->GetThumbnails(), nullptr);
  ASSERT_NE(preview->GetImageView(), nullptr);
  EXPECT_FALSE(preview->IsVisible());

  std::vector<std::string> files;
  // The order matters: a colour's place is its thumbnail index and also the channel number that
  // the lambda below returns. "lime" is full green.
  for (const char* colour : {"red", "lime", "blue"}) {
    files.push_back((m_assets / (std::string(colour) + ".jpg")).string());
    const std::string command =
        "convert -size 32x18 xc:" + std::string(colour) + " " + qxtest::ShellQuote(files.back());
    ASSERT_EQ(qxtest::Run(command).status, 0) << command;
  }
  auto index = std::make_shared<JpegThumbnailIndex>(files);
  auto asset = std::make_shared<CQXAssetBif>();
  asset->SetBif(index);
  // The index is handed over directly and no file is loaded, so the asset is marked as loaded by
  // hand.
  asset->SetLoaded(true);
  preview->SetThumbnailsAsset(asset);
  const CQXBifThumbnails& thumbnails = *preview->GetThumbnails();
  ASSERT_NE(thumbnails.GetTexture(), nullptr);
  // The dominant channel of the picture shown.
  const auto shown = [&thumbnails] {
    const std::shared_ptr<CQXBitmap>& bitmap = thumbnails.GetTexture()->PeekBitmap();
    if (bitmap == nullptr) return -1;
    // The centre of a 32x18 picture. The 0.8 threshold leaves room for JPEG loss on a solid
    // colour.
    const CQXColor c = bitmap->GetPixel(16, 9);
    return c.GetRed() > 0.8f ? 0 : c.GetGreen() > 0.8f ? 1 : c.GetBlue() > 0.8f ? 2 : -1;
  };
  struct Step {
    uint64_t ms;
    const char* pattern;
    const char* text;
    int picture;
    int handedOut;  // in total
  };
  // 4,500 and 5,900 ms both map to index 1, so the total stays at 2 between them while the text
  // still changes.
  const Step steps[] = {
      {500, nullptr, "00:00:00", 0, 1},  // before the first entry
      {4500, nullptr, "00:00:04", 1, 2},
      {5900, "%ss%", "05", 1, 2},          // the same index: nothing decoded
      {90000, nullptr, "00:01:30", 2, 3},  // after the end: the last image
  };
  for (const Step& step : steps) {
    if (step.pattern != nullptr)
      preview->SetTime(step.ms, CQXString(step.pattern));
    else
      preview->SetTime(step.ms);
    EXPECT_EQ(Text(*preview), step.text) << step.ms;
    EXPECT_EQ(shown(), step.picture) << step.ms;
    EXPECT_EQ(index->handedOut, step.handedOut) << step.ms;
  }

  // Without a source the thumbnail stays as it was; the time goes on.
  preview->ClearThumbnails();
  preview->SetTime(2000);
  EXPECT_EQ(Text(*preview), "00:00:02");
  // 2,000 ms would map to index 0 while image 2 is showing, so a source still in use would have
  // raised the total to 4.
  EXPECT_EQ(index->handedOut, 3);
}

TEST_F(PlayerOverlay, APreviewWithoutItsImageViewStaysHiddenAndInert) {
  qxtest::LogCapture log;
  bool init = true;
  std::unique_ptr<CQXPlayerPreviewThumbnailView> preview =
      Popup<CQXPlayerPreviewThumbnailView>("player_preview_imageless", &init);
  ASSERT_NE(preview, nullptr);
  EXPECT_FALSE(init);
  EXPECT_EQ(log.Count("Init: Missing placeholders."), 1u);
  EXPECT_FALSE(preview->IsVisible());
  EXPECT_EQ(preview->GetThumbnails(), nullptr);
  // With no thumbnails object behind the view, each of these calls must return without effect,
  // whether given a path, an asset or a time.
  preview->LoadThumbnails(CQXString("/nonexistent.bif"));
  preview->SetThumbnailsAsset(std::make_shared<CQXAssetBif>());
  preview->ClearThumbnails();
  preview->SetTime(3725000);
}

}  // namespace
