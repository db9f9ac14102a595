#pragma once
// The "VideoModule" module: JavaScript commands and queries the player behind a "Video" or
// "VideoRef" component, named by its React tag. Each call looks the tag up afresh and makes one
// call on the player (which asking creates, when the component had none yet): "play" and "pause"
// act only while the media is ready, "stop" and "seek" are passed on whatever the state; the
// queries resolve with one value each, and "getBufferLength" rejects on a player without a
// buffer-length interface.
//
// A tag that names no video component reaches no player: the commands log a WARNING under
// "VideoModule" and the queries reject with a message naming the tag.
//
// Threads: main thread only.

#include <string>

#include "modules/core/NativeModule.h"
#include "signal/signal/QxSignalHandler.h"

class CQXAbstractVideoPlayer;

namespace qx::react {

class VideoModule : public NativeModule<VideoModule>, public CQXSignalHandler {
 public:
  ~VideoModule() override;

  static const std::string& GetStaticName();  // "VideoModule"

  virtual void play(unsigned long long tag);
  virtual void pause(unsigned long long tag);
  virtual void stop(unsigned long long tag);
  virtual void getStatistics(Callback resolve, Callback reject, unsigned long long tag);
  virtual void getPlayerInformation(Callback resolve, Callback reject, unsigned long long tag);
  virtual void getBufferLength(Callback resolve, Callback reject, unsigned long long tag);
  virtual void getBackgroundPlaybackAvailable(Callback resolve, Callback reject, unsigned long long tag);
  virtual void getLiveSeekableRanges(Callback resolve, Callback reject, unsigned long long tag);
  // position: milliseconds.
  virtual void seek(unsigned long long tag, unsigned long long position);

  // The player of the video component under tag (created on first use), or null.
  CQXAbstractVideoPlayer* FindVideoPlayer(unsigned long long tag);

 private:
  // The player of tag, or null after the WARNING of a command called with a tag of no video.
  CQXAbstractVideoPlayer* FindPlayerForCommand(const char* method, unsigned long long tag);
  // The player of tag, or null after rejecting the query.
  CQXAbstractVideoPlayer* FindPlayerForQuery(const Callback& reject, unsigned long long tag);
};

}  // namespace qx::react
