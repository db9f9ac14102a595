/*
 * Tests a developer page that lists the state, statistics and recent history of the video players
 * that exist. Scripted players emit signals, the event dispatcher delivers them to a handler per
 * player, and the widget turns the selected handler into lines of text when it is drawn. The
 * handler list is static and shared by all widgets, so a player has to be destroyed before a test
 * can expect the empty page. The first fixture compares the lines as text under the null renderer;
 * the second draws them on a headless GL context and counts pixels. Signals must be processed
 * before a history is read.
 */
#include "devtools/widgets/QxPlayerWidget.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../../overlay/QxGeometryBatchTestSupport.h"
#include "../../player/QxScriptedVideoPlayer.h"
#include "QxDevWidgetTestSupport.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "renderer/QxRenderSystem.h"
#include "signal/event/QxEventDispatcher.h"

namespace {

// A scripted player that also reports timed metadata.
class PlayerDetailsMetadataPlayer : public qxtest::ScriptedPlatformPlayer {
 public:
  using ScriptedPlatformPlayer::ScriptedPlatformPlayer;
  // The test emits metadata through this member directly, as a platform player would.
  TimedMetadataInterface source;

 protected:
  // The pointer leads into the player itself, so it is valid just as long as the player lives.
  TimedMetadataInterface* GetTimedMetadataInterface_() override { return &source; }
};

std::vector<std::string> PlayerDetailsLines(const CQXPlayerWidget& widget) {
  std::vector<std::string> lines;
  for (const CQXString& line : widget.GetDrawnLines()) lines.push_back(line.GetStdString());
  return lines;
}

// Searches the static list, so it needs no widget. The result is borrowed and must not be used
// once the player is destroyed, because its handler then leaves the list; null means that no
// handler watches this player.
const CQXPlayerWidget::PlayerHandler* PlayerDetailsHandlerOf(const CQXAbstractVideoPlayer* player) {
  for (const auto& handler : CQXPlayerWidget::GetHandlers()) {
    if (handler->GetPlayer() == player) return handler.get();
  }
  return nullptr;
}

class PlayerDetails : public qxtest::ScriptedPlayerFixture {
 protected:
  void SetUp() override {
    ScriptedPlayerFixture::SetUp();
    // The flag is global to the render system, so the value found here is put back in TearDown for
    // the tests that follow.
    m_wasNull = CQXRenderSystem::IsNullRenderer();
    CQXRenderSystem::SetNullRenderer(true);
  }
  void TearDown() override {
    // The batch the page made goes before another test may want one on a real renderer.
    CQXAppLifecycleDeleteQueue::Destroy();
    // Restored after the queue is destroyed, so the batch is released under the same renderer
    // setting it was made with.
    CQXRenderSystem::SetNullRenderer(m_wasNull);
    ScriptedPlayerFixture::TearDown();
  }
  // Each call draws a new frame, which rebuilds the lines and also corrects a selection that has
  // run past the end of the player list.
  std::vector<std::string> Page() {
    widget.Draw();
    return PlayerDetailsLines(widget);
  }

  CQXPlayerWidget widget;
  bool m_wasNull = false;
};

TEST_F(PlayerDetails, WithoutPlayersThePageIsOneRedLineAndTheSubPanelHasNoRows) {
  // The list is static, so a player leaked by an earlier test would show up here first.
  ASSERT_TRUE(CQXPlayerWidget::GetHandlers().empty());
  EXPECT_EQ(Page(), std::vector<std::string>{"No players currently exist."});
  EXPECT_TRUE(widget.GetConfigurationItems().empty());
  EXPECT_EQ(widget.GetTitle(), CQXString("Player Details"));
  EXPECT_EQ(widget.GetDescription(), CQXString("Player status, events, and metrics"));
  EXPECT_TRUE(widget.IsConfigurable());
  EXPECT_EQ(widget.GetState(), CQXDevWidget::Off);
  auto created = QxCreateByName<CQXDevWidget>(CQXString("CQXPlayerWidget"));
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->GetTitle(), CQXString("Player Details"));
}

TEST_F(PlayerDetails, ThePageReadsThePlayerAndItsHistoryInExactTexts) {
  std::unique_ptr<qxtest::ScriptedPlatformPlayer> player = MakePlayer();
  player->durationMs = 125000;
  player->currentTimeMs = 61999;
  // Times on the page are cut to whole seconds, not rounded: 61999 ms reads 00:01:01, and 125000
  // ms reads 00:02:05.
  player->statistics.isLive = true;
  player->statistics.framesPerSecond = 29.97f;
  player->statistics.videoBitrateKbps = 2500.0f;
  player->statistics.defaultVideoBitrateKbps = 3000.0f;
  // Prepare, FinishLoading and Play lead through three states, and each step leaves two signal
  // lines: the state change and the signal of its own. These six, the merged position line and the
  // buffering line make eight, exactly what the history holds, so one more signal would push the
  // first line out of the expected text.
  Prepare(*player);
  player->FinishLoading();
  player->Play();
  // Position updates between two other signals make one line with the latest position.
  player->CurrentTimeUpdated.Emit(100);
  player->CurrentTimeUpdated.Emit(200);
  player->CurrentTimeUpdated.Emit(300);
  player->BufferingStarted.Emit();
  ProcessEvents();

  const CQXPlayerWidget::PlayerHandler* handler = PlayerDetailsHandlerOf(player.get());
  ASSERT_NE(handler, nullptr);
  // Statistics that the test leaves unset appear as -1. The name and version are read from the
  // player, so this text does not depend on how the scripted player is called.
  std::vector<std::string> expected = {
      "Player Information:",
      (player->GetName() + " " + player->GetVersion()).GetStdString(),
      "No audio tracks available.  Invalid audio track (audio track not selected?).",
      "No captions tracks available.  Captions track not selected.",
      "PlaybackState::Playing (00:01:01 / 00:02:05)",
      "Live Seekable Ranges: none",
      "",
      "Player statistics:",
      "LIVE playback at 29.97fps.",
      "Default video bitrate: 3000 Current video bitrate: 2500",
      "Default audio bitrate: -1 Current audio bitrate: -1",
      "Default total bitrate: -1 Current total bitrate: -1",
      "Minimum buffer time -1ms. Current buffer time -1ms",
      "",
      "Video surface information:",
      "Video resolution: 0 x 0",
      "",
      "Video surface capabilities:",
      "",
      "Recent player states (older->newer):",
      "MediaState::Preparing -> PlaybackState::Paused -> PlaybackState::Playing",
      "",
      "Recent player signals:",
  };
  // Each state change comes with its own signal; the three position updates share one line.
  for (const char* signal :
       {"Player State Changed - MediaState::Preparing", "Preparing", "Player State Changed - PlaybackState::Paused",
        "Ready", "Player State Changed - PlaybackState::Playing", "Playing", "Time Updated (multiple) [300ms]",
        "Buffering Started", "Recent timed metadata:", "Not available on this platform"}) {
    // The last two entries are not signals but the metadata section. This player offers no
    // metadata interface, which reads differently from an interface that has reported nothing yet.
    expected.push_back(signal);
  }
  EXPECT_EQ(Page(), expected);
}

TEST_F(PlayerDetails, HistoriesKeepTheLastEightAndStateTextsCoverEveryState) {
  using State = CQXAbstractVideoPlayer::PlayerState;
  using M = CQXAbstractVideoPlayer::MediaState;
  using P = CQXAbstractVideoPlayer::PlaybackState;
  struct Case {
    State state;
    const char* text;
  };
  // The playback state counts only while the media state is Ready: Unloaded with Playing still
  // reads Unloaded. An unknown playback value falls back to the media state's own text, and an
  // unknown media value reads as unrecognized whatever the playback state is.
  const Case cases[] = {
      {{M::Unloaded, P::Playing}, "MediaState::Unloaded"},    {{M::Preparing, P::Paused}, "MediaState::Preparing"},
      {{M::Ready, P::Playing}, "PlaybackState::Playing"},     {{M::Ready, P::Paused}, "PlaybackState::Paused"},
      {{M::Ready, P::Buffering}, "PlaybackState::Buffering"}, {{M::Ready, static_cast<P>(7)}, "MediaState::Ready"},
      {{static_cast<M>(9), P::Paused}, "UNRECOGNIZED STATE"}, {{M::Unloaded, P::Paused}, "MediaState::Unloaded"},
  };
  for (const Case& c : cases) EXPECT_EQ(CQXPlayerWidget::GetStateText(c.state), CQXString(c.text));

  std::unique_ptr<qxtest::ScriptedPlatformPlayer> player = MakePlayer();
  const CQXPlayerWidget::PlayerHandler* handler = PlayerDetailsHandlerOf(player.get());
  ASSERT_NE(handler, nullptr);
  // Nine changes through the player (whose own recorder reads only states in range).
  const State nine[] = {{M::Unloaded, P::Paused}, {M::Preparing, P::Paused}, {M::Ready, P::Paused},
                        {M::Ready, P::Playing},   {M::Ready, P::Buffering},  {M::Ready, P::Playing},
                        {M::Ready, P::Paused},    {M::Unloaded, P::Paused},  {M::Ready, P::Buffering}};
  // The signal is emitted directly, so the player itself does not have to pass through these
  // states.
  for (const State& state : nine) player->StateChanged.Emit(state);
  ProcessEvents();
  ASSERT_EQ(handler->GetRecentStates().size(), 8u);
  // Nine entries into a history of eight drop the oldest, so the front is now the second change.
  EXPECT_EQ(handler->GetRecentStates().front(), nine[1]);
  EXPECT_EQ(handler->GetRecentSignals().size(), 8u);
  EXPECT_EQ(handler->GetRecentSignals().back(), CQXString("Player State Changed - PlaybackState::Buffering"));

  CQXAbstractVideoPlayer::Error error;
  error.errorCode = CQXAbstractVideoPlayer::ErrorCode::UnsupportedFormat;
  // The player's texts are shown as they are, "%n" included.
  error.nativePlayerErrorCode = CQXString("E42%3");
  error.message = CQXString("no %1 decoder");
  player->ErrorOccurred.Emit(error);
  player->DurationChanged.Emit(5000);
  // Three default entries are enough, because the line reports the number of tracks and nothing
  // about them.
  player->AvailableAudioTracksChanged.Emit(std::vector<CQXAbstractVideoPlayer::AudioTrackInfo>(3));
  player->AvailableClosedCaptionsTracksChanged.Emit(std::vector<CQXAbstractVideoPlayer::ClosedCaptionsTrackInfo>(2));
  ProcessEvents();
  const std::vector<CQXString>& signals = handler->GetRecentSignals();
  ASSERT_EQ(signals.size(), 8u);
  // Four new signals after the eight kept ones push out the four oldest, so indices 4 to 7 hold
  // the new lines in the order of emission. The "%3" in the native code would be replaced by the
  // message if the placeholders were filled one after another over the growing text.
  EXPECT_EQ(signals[4], CQXString("Error Occurred - (1, E42%3) \"no %1 decoder\""));
  EXPECT_EQ(signals[5], CQXString("Duration Changed - 5000ms"));
  EXPECT_EQ(signals[6], CQXString("Available Audio Tracks Changed - 3 available"));
  EXPECT_EQ(signals[7], CQXString("Available Captions Tracks Changed - 2 available"));
}

TEST_F(PlayerDetails, TimedMetadataShowsUnavailableForTheLargestDuration) {
  auto player = std::make_unique<PlayerDetailsMetadataPlayer>(&calls);
  // Init runs after construction has finished, so virtual calls made from it reach the metadata
  // override above; from a base constructor they would not.
  player->Init();
  EXPECT_EQ(Page().back(), "--No recent timed metadata--");
  // INT64_MAX stands for an unknown duration and is shown as a word instead of a number. The
  // second entry shows that a negative timestamp is printed unchanged and that "%1" and "%2" in
  // its texts stay as they are.
  CQXAbstractVideoPlayer::TimedMetadata first{CQXString("id3"), CQXString("hello"), 1500, INT64_MAX};
  CQXAbstractVideoPlayer::TimedMetadata second{CQXString("emsg%2"), CQXString("x%1"), -2, 40};
  player->source.TimedMetadataReceived.Emit(first);
  player->source.TimedMetadataReceived.Emit(second);
  ProcessEvents();
  const std::vector<std::string> page = Page();
  ASSERT_GE(page.size(), 3u);
  EXPECT_EQ(page[page.size() - 3], "Recent timed metadata:");
  EXPECT_EQ(page[page.size() - 2], "ID: id3 Timestamp:1500us Duration:Unavailable Value: hello");
  EXPECT_EQ(page.back(), "ID: emsg%2 Timestamp:-2us Duration:40us Value: x%1");
}

TEST_F(PlayerDetails, RowsChooseAPlayerAndADestroyedPlayerLeavesTheList) {
  std::unique_ptr<qxtest::ScriptedPlatformPlayer> first = MakePlayer();
  std::unique_ptr<qxtest::ScriptedPlatformPlayer> second = MakePlayer();
  std::unique_ptr<qxtest::ScriptedPlatformPlayer> third = MakePlayer();
  // Only the second player gets this signal, which makes it a marker for whose history the page
  // shows.
  second->BufferingEnded.Emit();
  ProcessEvents();
  ASSERT_EQ(CQXPlayerWidget::GetHandlers().size(), 3u);

  // Without a panel the row click only selects; the widget is switched by OnClicked.
  widget.OnConfigurationItemClicked(1);
  // Rows and the selection count from 0, while the titles count from 1: row 1 is "Player2".
  EXPECT_EQ(widget.GetSelectedIndex(), 1u);
  const auto items = widget.GetConfigurationItems();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].title, CQXString("Player1"));
  EXPECT_EQ(items[1].title, CQXString("Player2"));
  EXPECT_EQ(items[1].description, CQXString("Active"));
  EXPECT_TRUE(items[2].description.IsEmpty());
  // The metadata heading and its one line close the page, so the third line from the end is the
  // latest signal.
  EXPECT_EQ(Page()[Page().size() - 3], "Buffering Ended");

  // The first player goes: the later handlers move up with their histories, and the selection
  // now names the third player.
  first.reset();
  // The list goes from first, second, third to second, third. The selected index stays 1 and so
  // moves from the second player to the third, which never had the marker signal.
  ASSERT_EQ(CQXPlayerWidget::GetHandlers().size(), 2u);
  EXPECT_EQ(CQXPlayerWidget::GetHandlers()[0]->GetPlayer(), second.get());
  EXPECT_EQ(CQXPlayerWidget::GetHandlers()[0]->GetRecentSignals().back(), CQXString("Buffering Ended"));
  EXPECT_NE(Page()[Page().size() - 3], "Buffering Ended");
  // A selection past the end falls back to the first player at the next frame.
  third.reset();
  // Drawn for its effect on the selection: index 1 with one player left becomes 0. Until a frame
  // is drawn, the index may point past the end of the list.
  Page();
  EXPECT_EQ(widget.GetSelectedIndex(), 0u);
  second.reset();
  EXPECT_EQ(Page(), std::vector<std::string>{"No players currently exist."});
}

TEST_F(PlayerDetails, ClickingTogglesOnAndOffAndOnlyOnAsksForRedraws) {
  bool stop = false;
  // Update is asked once while Off and once while On; its return value is the request for redraws,
  // and the stop flag is passed along unchecked.
  EXPECT_FALSE(widget.Update(&stop));
  widget.OnClicked();
  EXPECT_EQ(widget.GetState(), CQXDevWidget::On);
  EXPECT_TRUE(widget.Update(&stop));
  widget.OnClicked();
  EXPECT_EQ(widget.GetState(), CQXDevWidget::Off);
}

// ---- The page drawn on a headless GL context ----

// A scripted player, its events delivered through a dispatcher of the test's thread.
class PlayerDetailsGL : public qxtest::GeometryBatchGLTest {
 protected:
  PlayerDetailsGL() {
    m_surfaceWidth = 1280;
    m_surfaceHeight = 720;
  }
  void SetUp() override {
    GeometryBatchGLTest::SetUp();
    if (HasFatalFailure()) return;
    dispatcher = std::make_shared<CQXEventDispatcher>();
    // This fixture does not derive from the scripted player fixture, so it registers a dispatcher
    // for its own thread; the players' signals wait there until ProcessEvents.
    CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), dispatcher);
    CQXEventDispatcher::SetDefaultDispatcher(dispatcher);
  }
  void TearDown() override {
    // Both registrations are global and share ownership of the dispatcher, so they are undone
    // here, or it would live on into the next test.
    CQXEventDispatcher::SetDefaultDispatcher(nullptr);
    CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
    GeometryBatchGLTest::TearDown();
  }
  std::vector<uint8_t> Frame(const char* png) {
    PushFrame(CQXColor(0.3f, 0.3f, 0.3f, 1.0f));
    widget.Draw();
    PopFrame();
    EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath(png)));
    return m_gl->ReadPixels();
  }
  // Pixels of rgba within 2 of the colour in [x0, x1) × [y0, y1).
  int Count(const std::vector<uint8_t>& rgba, int x0, int y0, int x1, int y1, std::vector<int> colour) const {
    int count = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const size_t i = (static_cast<size_t>(y) * m_surfaceWidth + x) * 4;
        bool same = true;
        for (int c = 0; c < 3; ++c) same = same && std::abs(rgba[i + c] - colour[c]) <= 2;
        count += same ? 1 : 0;
      }
    }
    return count;
  }

  qxtest::devwidgets::ManualClock clock;
  std::shared_ptr<CQXEventDispatcher> dispatcher;
  // Scripted players are given a pointer to this list, so it has to outlive them; the test's own
  // player is a local and goes first.
  std::vector<std::string> calls;
  CQXPlayerWidget widget;
};

TEST_F(PlayerDetailsGL, HeadingsAndLinesOnBlackBandsThenTheRedNoPlayerLine) {
  auto player = std::make_unique<qxtest::ScriptedPlatformPlayer>(&calls);
  player->Init();
  player->BufferingStarted.Emit();
  dispatcher->ProcessEvents();
  const CQXGeometryBatch::TextMetrics page = CQXGeometryBatch::GetTextMetrics(2);
  // With a line height of 0 the rectangles below would be empty, and the checks that expect a
  // count of 0 would pass without looking at a pixel.
  ASSERT_GT(page.lineHeight, 0);
  std::vector<uint8_t> rgba = Frame("player-details-page.png");
  const std::vector<int> heading{252, 252, 140};
  const std::vector<int> normal{191, 252, 191};
  const std::vector<int> black{0, 0, 0};
  // The frame's background: 0.3 * 255 = 76.5, within the tolerance of Count whichever way it is
  // rounded.
  const std::vector<int> clear{77, 77, 77};
  const int top = 30;
  const int lh = page.lineHeight;
  const int gw = page.glyphWidth;
  // "Player Information:": heading glyphs on a black band exactly as wide as the text.
  const int band = 19 * gw;
  EXPECT_GT(Count(rgba, 0, top, band, top + lh, heading), 20);
  EXPECT_EQ(Count(rgba, 0, top, band, top + lh, clear), 0);
  EXPECT_GT(Count(rgba, 0, top, band, top + lh, black), band * lh / 2);
  // The 39 columns from band + 1 to band + 39 must all be background, so the band may not run on
  // past the text; the column right at its edge is left out.
  EXPECT_EQ(Count(rgba, band + 1, top, band + 40, top + lh, clear), 39 * lh);
  // The name line below it in the normal colour; nothing above the page.
  EXPECT_GT(Count(rgba, 0, top + lh, 10 * gw, top + 2 * lh, normal), 10);
  EXPECT_EQ(Count(rgba, 0, 0, 1280, top, clear), 1280 * top);
  // Line 7 is "Player statistics:", a heading after an empty line of background.
  EXPECT_EQ(Count(rgba, 0, top + 6 * lh, 400, top + 7 * lh, clear), 400 * lh);
  EXPECT_GT(Count(rgba, 0, top + 7 * lh, 18 * gw, top + 8 * lh, heading), 20);

  // Destroying the player removes its handler, so the same widget draws the message on the next
  // frame.
  player.reset();
  const CQXGeometryBatch::TextMetrics message = CQXGeometryBatch::GetTextMetrics(3);
  rgba = Frame("player-details-none.png");
  // The message has 27 characters and is measured with metrics of its own, because it is drawn at
  // another text size than the page. The count after it demands background everywhere below that
  // line, so nothing of the earlier page may remain.
  const int width = 27 * message.glyphWidth;
  EXPECT_GT(Count(rgba, 0, top, width, top + message.lineHeight, {255, 0, 0}), 20);
  EXPECT_EQ(Count(rgba, 0, top + message.lineHeight, 1280, 720, clear), 1280 * (720 - top - message.lineHeight));
}

}  // namespace
