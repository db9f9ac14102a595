// The player's state rules: forbidden transitions reported as errors that end the stream, the
// order of the signals around buffering and stopping, and transitions made on a pipeline thread.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QxScriptedVideoPlayer.h"

namespace qxtest {
namespace {

using Strings = std::vector<std::string>;

// Gives each test a scripted player in a known state with empty logs. The player's own steps, such
// as the end of loading, happen only when a test triggers them.
class PlayerStateManagerTest : public ScriptedPlayerFixture {
 protected:
  // The player brought to a state: "unloaded", "preparing", "paused" (Ready), "playing" (Ready).
  void Bring(ScriptedPlatformPlayer& player, const std::string& state) {
    // The playback state passed here is the one the player takes once loaded. "preparing" stops
    // after this line, since loading is never finished for it.
    if (state != "unloaded") Prepare(player, state == "playing" ? PlaybackState::Playing : PlaybackState::Paused);
    if (state == "paused" || state == "playing") player.FinishLoading();
    // Throws away what reaching the state recorded, so that a test compares only what its own
    // calls cause.
    TakeCalls();
    TakeEvents();
  }
};

TEST_F(PlayerStateManagerTest, AForbiddenTransitionIsAnErrorThatEndsTheStream) {
  using Transition = void (CQXVideoPlayerStateManager::*)();
  struct Case {
    const char* from;
    Transition transition;
    const char* message;
    // The events expected after the error; empty when there is no stream to stop.
    Strings after;
  };
  const Strings stopped = {"Finalized", "State Unloaded/Paused"};
  const std::vector<Case> cases = {
      // Nothing to stop while unloaded.
      {"unloaded",
       &CQXVideoPlayerStateManager::TransitionToMediaReady,
       "Player must be in the MediaState::Preparing state before MediaState::Ready.",
       {}},
      {"unloaded",
       &CQXVideoPlayerStateManager::TransitionToPlaybackBuffering,
       "Player must be in the MediaState::Ready state to be PlaybackState::Buffering.",
       {}},
      {"preparing", &CQXVideoPlayerStateManager::TransitionToPlaybackPlaying,
       "Player must be in the MediaState::Ready state to be PlaybackState::Playing.", stopped},
      {"preparing", &CQXVideoPlayerStateManager::TransitionToPlaybackPaused,
       "Player must be in the MediaState::Ready state to be PlaybackState::Paused.", stopped},
      {"paused", &CQXVideoPlayerStateManager::TransitionToMediaPreparing,
       "Player must be in the MediaState::Unloaded state before MediaState::Preparing.", stopped},
      {"paused", &CQXVideoPlayerStateManager::TransitionToMediaReady,
       "Player must be in the MediaState::Preparing state before MediaState::Ready.", stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + ": " + c.message);
    // A new player for each case, because the transition under test leaves the old one unloaded.
    auto player = MakePlayer();
    Bring(*player, c.from);
    (player->GetStateManager().*c.transition)();
    // The error is signalled before the stream is torn down, so its receivers hear the reason
    // first.
    Strings expected = {std::string("ErrorOccurred 2 ") + c.message + " []"};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(TakeEvents(), expected);
    // An empty list of later events also means that the platform player is not told to stop.
    EXPECT_EQ(TakeCalls(), c.after.empty() ? Strings() : Strings({"captions off", "stop"}));
    EXPECT_EQ(player->GetPlayerState().mediaState, MediaState::Unloaded);
  }
}

TEST_F(PlayerStateManagerTest, SignalsAroundBufferingAndStopping) {
  auto player = MakePlayer();
  Bring(*player, "playing");
  CQXVideoPlayerStateManager& states = player->GetStateManager();
  // Leaving the buffering state signals BufferingEnded before the new state. The repeated Playing
  // call finds no buffering to end, so it adds just the state and "Playing".
  states.TransitionToPlaybackBuffering();
  states.TransitionToPlaybackPlaying();
  // Repeating a playback state signals it again.
  states.TransitionToPlaybackPlaying();
  EXPECT_EQ(TakeEvents(), Strings({"State Ready/Buffering", "BufferingStarted", "BufferingEnded", "State Ready/Playing",
                                   "Playing", "State Ready/Playing", "Playing"}));
  // Stopping while buffering ends the buffering and pauses without a Paused signal.
  states.TransitionToPlaybackBuffering();
  TakeEvents();
  // Finalized comes first, and the state passes through Ready/Paused on its way to
  // Unloaded/Paused.
  player->Stop();
  EXPECT_EQ(TakeEvents(), Strings({"Finalized", "BufferingEnded", "State Ready/Paused", "State Unloaded/Paused"}));
  // Buffering into Paused.
  Bring(*player, "paused");
  states.TransitionToPlaybackBuffering();
  states.TransitionToPlaybackPaused();
  EXPECT_EQ(TakeEvents(),
            Strings({"State Ready/Buffering", "BufferingStarted", "BufferingEnded", "State Ready/Paused", "Paused"}));
}

// A receiver that records on which thread each state change was emitted.
class EmittingThreadRecorder : public CQXSignalHandler {
 public:
  void OnStateChanged(const CQXAbstractVideoPlayer::PlayerState&) {
    // A direct connection runs this on whichever thread emits, so the list is guarded against
    // several threads at once.
    std::lock_guard<std::mutex> lock(m_mutex);
    threads.push_back(CQXThread::ThreadId());
  }
  std::vector<CQXThread::ThreadId> threads;

 private:
  std::mutex m_mutex;
};

TEST_F(PlayerStateManagerTest, TransitionsOfAPipelineThreadAreCarriedOutOnThePlayersThreadInOrder) {
  auto player = MakePlayer();
  player->durationMs = 4000;
  Bring(*player, "preparing");
  EmittingThreadRecorder recorder;
  // Direct makes the slot run on the emitting thread. A connection that queued to the receiver's
  // thread would record that thread whoever emitted.
  player->StateChanged.Connect(recorder, &EmittingThreadRecorder::OnStateChanged, CQXSignalBase::Direct);
  // Taken while still preparing, as the base for checking that becoming ready adds clock
  // listeners.
  const uint64_t idle = clock.GetUpdateListenerCount();
  std::thread pipeline([&player]() {
    CQXVideoPlayerStateManager& states = player->GetStateManager();
    // The four calls depend on their order: Playing is allowed only once the media is Ready, so
    // carrying them out in another order would produce an error.
    states.TransitionToMediaReady();
    states.TransitionToPlaybackPlaying();
    states.TransitionToPlaybackBuffering();
    states.TransitionToPlaybackPlaying();
  });
  // After the join all four calls have returned. No events and a state still at Preparing
  // therefore show that the transitions are waiting, not done.
  pipeline.join();
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_EQ(player->GetPlayerState().mediaState, MediaState::Preparing);
  // Carries out the waiting transitions on this thread, one after another.
  ProcessEvents();
  EXPECT_EQ(TakeEvents(),
            Strings({"State Ready/Paused", "Ready", "State Ready/Playing", "Playing", "State Ready/Buffering",
                     "BufferingStarted", "BufferingEnded", "State Ready/Playing", "Playing"}));
  // One state change for each of the four transitions; none is merged or dropped.
  ASSERT_EQ(recorder.threads.size(), 4u);
  for (const CQXThread::ThreadId& thread : recorder.threads) EXPECT_TRUE(thread == CQXThread::ThreadId());
  // The player's clock listener and timers were registered on this thread.
  EXPECT_GT(clock.GetUpdateListenerCount(), idle);
  // A frame of the clock makes the player report its position, which shows that the listener
  // registered above is at work.
  player->currentTimeMs = 100;
  Frame();
  EXPECT_EQ(TakeEvents(), Strings({"Time 100"}));
}

}  // namespace
}  // namespace qxtest
