#include "QxScriptedVideoPlayer.h"

#include "signal/time/QxTime.h"

namespace qxtest {

std::string PlayerStateText(const CQXAbstractVideoPlayer::PlayerState& state) {
  static const char* const kMedia[] = {"Unloaded", "Preparing", "Ready"};
  static const char* const kPlayback[] = {"Playing", "Paused", "Buffering"};
  return std::string(kMedia[static_cast<int>(state.mediaState)]) + "/" +
         kPlayback[static_cast<int>(state.playbackState)];
}

void ScriptedPlayerFixture::SetUp() {
  m_dispatcher = std::make_shared<CQXEventDispatcher>();
  CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), m_dispatcher);
  CQXEventDispatcher::SetDefaultDispatcher(m_dispatcher);
  QxSetFrameworkTime(&clock);
}

void ScriptedPlayerFixture::TearDown() {
  QxSetFrameworkTime(nullptr);
  CQXEventDispatcher::SetDefaultDispatcher(nullptr);
  CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
}

std::unique_ptr<ScriptedPlatformPlayer> ScriptedPlayerFixture::MakePlayer() {
  auto player = std::make_unique<ScriptedPlatformPlayer>(&calls);
  const auto record = [this](const char* name) { return [this, name]() { events.push_back(name); }; };
  player->BufferingStarted.Connect(record("BufferingStarted"));
  player->BufferingEnded.Connect(record("BufferingEnded"));
  player->ErrorOccurred.Connect([this](const Player::Error& error) {
    events.push_back("ErrorOccurred " + std::to_string(static_cast<int>(error.errorCode)) + " " +
                     error.message.GetStdString() + " [" + error.nativePlayerErrorCode.GetStdString() + "]");
  });
  player->Preparing.Connect(record("Preparing"));
  player->Ready.Connect(record("Ready"));
  player->Playing.Connect(record("Playing"));
  player->Paused.Connect(record("Paused"));
  player->PlaybackComplete.Connect(record("PlaybackComplete"));
  player->Finalized.Connect(record("Finalized"));
  player->CurrentTimeUpdated.Connect([this](uint64_t t) { events.push_back("Time " + std::to_string(t)); });
  player->DurationChanged.Connect([this](uint64_t d) { events.push_back("Duration " + std::to_string(d)); });
  player->StateChanged.Connect(
      [this](const Player::PlayerState& state) { events.push_back("State " + PlayerStateText(state)); });
  player->AvailableAudioTracksChanged.Connect([this](const std::vector<Player::AudioTrackInfo>& tracks) {
    std::string text = "AudioTracks";
    for (const Player::AudioTrackInfo& track : tracks) text += " " + std::to_string(track.id);
    events.push_back(text);
  });
  player->AvailableClosedCaptionsTracksChanged.Connect(
      [this](const std::vector<Player::ClosedCaptionsTrackInfo>& tracks) {
        std::string text = "CaptionsTracks";
        for (const Player::ClosedCaptionsTrackInfo& track : tracks) text += " " + std::to_string(track.id);
        events.push_back(text);
      });
  player->TotalBitrateChanged.Connect([this](float kbps) { events.push_back("Total " + std::to_string(kbps)); });
  player->VideoBitrateChanged.Connect([this](float kbps) { events.push_back("Video " + std::to_string(kbps)); });
  player->AudioBitrateChanged.Connect([this](float kbps) { events.push_back("Audio " + std::to_string(kbps)); });
  player->Init();
  return player;
}

void ScriptedPlayerFixture::Prepare(Player& player, PlaybackState initial, uint64_t startTimeMs, const char* url) {
  std::unique_ptr<Player::DRMConfiguration> none;
  player.Prepare(CQXUrl(CQXString(url)), StreamingFormat::MP4, initial, none, startTimeMs);
}

}  // namespace qxtest
