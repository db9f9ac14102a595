/*
 * Resolves a React tag to a video player and makes one call on it. FindVideoPlayer does the
 * lookup, and two wrappers differ in how they report a miss: FindPlayerForCommand logs,
 * FindPlayerForQuery rejects. Nothing is cached between calls, so a tag whose component has gone
 * is noticed at the next call.
 */
#include "viewmodules/VideoModule.h"

#include <string>
#include <vector>

#include "component/ShadowRegistry.h"
#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"
#include "player/QxAbstractVideoPlayer.h"
#include "props/VideoConverters.h"
#include "shadow/ShadowTree.h"
#include "shadow/ShadowVideo.h"

namespace qx::react {

namespace {

constexpr const char* kVideoModuleTag = "VideoModule";

// The gate of play and pause: in any media state other than Ready they do nothing and log nothing.
bool VideoModuleMediaIsReady(const CQXAbstractVideoPlayer& player) {
  return player.GetPlayerState().mediaState == CQXAbstractVideoPlayer::MediaState::Ready;
}

}  // namespace

VideoModule::~VideoModule() = default;

const std::string& VideoModule::GetStaticName() {
  static const std::string NAME = "VideoModule";
  return NAME;
}

CQXAbstractVideoPlayer* VideoModule::FindVideoPlayer(unsigned long long tag) {
  IBridge* bridge = GetBridge();
  ShadowTree* tree = bridge != nullptr ? bridge->GetShadowTree() : nullptr;
  if (tree == nullptr) return nullptr;
  ReactComponent* node = tree->GetShadowRegistry().Get(tag);
  // Both component kinds can stand for a video and each has its own way to its player, so both
  // casts are tried before the tag counts as a miss.
  if (auto* video = ComponentCast<ShadowVideo>(node)) return video->GetVideoPlayer();
  if (auto* videoRef = ComponentCast<ShadowVideoRef>(node)) return videoRef->GetVideoPlayer();
  return nullptr;
}

CQXAbstractVideoPlayer* VideoModule::FindPlayerForCommand(const char* method, unsigned long long tag) {
  CQXAbstractVideoPlayer* player = FindVideoPlayer(tag);
  if (player == nullptr) {
    // With method "pause" and tag 42 the line reads "pause: no video component has the tag 42." A
    // null bridge or shadow tree ends in the same text, since FindVideoPlayer returns null for
    // those too.
    QX_LOG(kVideoModuleTag, CQXLogSeverity::Warning, "%s: no video component has the tag %llu.", method, tag);
  }
  return player;
}

CQXAbstractVideoPlayer* VideoModule::FindPlayerForQuery(const Callback& reject, unsigned long long tag) {
  CQXAbstractVideoPlayer* player = FindVideoPlayer(tag);
  if (player == nullptr) {
    reject({qx::dyn::Value::makeObject({{"message", "No video component has the tag " + std::to_string(tag) + "."}})});
  }
  return player;
}

void VideoModule::play(unsigned long long tag) {
  CQXAbstractVideoPlayer* player = FindPlayerForCommand("play", tag);
  // A call made too early is dropped, not remembered: the video does not start by this call once
  // the media becomes ready.
  if (player != nullptr && VideoModuleMediaIsReady(*player)) player->Play();
}

void VideoModule::pause(unsigned long long tag) {
  CQXAbstractVideoPlayer* player = FindPlayerForCommand("pause", tag);
  if (player != nullptr && VideoModuleMediaIsReady(*player)) player->Pause();
}

void VideoModule::stop(unsigned long long tag) {
  if (CQXAbstractVideoPlayer* player = FindPlayerForCommand("stop", tag)) player->Stop();
}

void VideoModule::seek(unsigned long long tag, unsigned long long position) {
  if (CQXAbstractVideoPlayer* player = FindPlayerForCommand("seek", tag)) player->Seek(position);
}

void VideoModule::getStatistics(Callback resolve, Callback reject, unsigned long long tag) {
  // No else branch is needed in the queries: on a miss FindPlayerForQuery has already called
  // reject, and a second answer here would settle the same request twice.
  if (CQXAbstractVideoPlayer* player = FindPlayerForQuery(reject, tag)) {
    resolve({VideoStatisticsToDynamic(player->GetStatistics())});
  }
}

void VideoModule::getPlayerInformation(Callback resolve, Callback reject, unsigned long long tag) {
  if (CQXAbstractVideoPlayer* player = FindPlayerForQuery(reject, tag)) {
    resolve({qx::dyn::Value::makeObject(
        {{"name", player->GetName().GetStdString()}, {"version", player->GetVersion().GetStdString()}})});
  }
}

void VideoModule::getBufferLength(Callback resolve, Callback reject, unsigned long long tag) {
  CQXAbstractVideoPlayer* player = FindPlayerForQuery(reject, tag);
  if (player == nullptr) return;
  // The player shows that it supports this query by returning an interface; null is an expected
  // answer and becomes a rejection.
  if (CQXAbstractVideoPlayer::BufferLengthInterface* bufferLength = player->GetBufferLengthInterface()) {
    resolve({BufferLengthToDynamic(bufferLength->GetBufferLength())});
  } else {
    reject({qx::dyn::Value::makeObject({{"message", "getBufferLength is not implemented for this player."}})});
  }
}

void VideoModule::getBackgroundPlaybackAvailable(Callback resolve, Callback reject, unsigned long long tag) {
  if (CQXAbstractVideoPlayer* player = FindPlayerForQuery(reject, tag)) {
    // Tells whether the player offers the interface at all, not whether background playback is in
    // use at the moment.
    resolve({qx::dyn::Value(player->GetBackgroundPlaybackInterface() != nullptr)});
  }
}

void VideoModule::getLiveSeekableRanges(Callback resolve, Callback reject, unsigned long long tag) {
  CQXAbstractVideoPlayer* player = FindPlayerForQuery(reject, tag);
  if (player == nullptr) return;
  // Starting from an array means that a player without ranges resolves with an empty array, not
  // with null or a rejection.
  qx::dyn::Value ranges = qx::dyn::Value::makeArray();
  for (const CQXAbstractVideoPlayer::SeekableRange& range : player->GetLiveSeekableRanges()) {
    ranges.append(SeekableRangesToDynamic(range));
  }
  resolve({std::move(ranges)});
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(VideoModule, play);
QX_REACT_METHOD(VideoModule, pause);
QX_REACT_METHOD(VideoModule, stop);
QX_REACT_METHOD(VideoModule, getStatistics);
QX_REACT_METHOD(VideoModule, getPlayerInformation);
QX_REACT_METHOD(VideoModule, getBufferLength);
QX_REACT_METHOD(VideoModule, getBackgroundPlaybackAvailable);
QX_REACT_METHOD(VideoModule, getLiveSeekableRanges);
// seek is registered last although it is defined fourth above. Moving it up beside stop would
// shift the ids of the five queries.
QX_REACT_METHOD(VideoModule, seek);

}  // namespace qx::react
