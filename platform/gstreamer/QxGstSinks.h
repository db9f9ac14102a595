#pragma once
// The sinks of the set-top player's pipelines. Every sink made here is synchronised to the
// pipeline's clock, so playback keeps clock time whatever element shows or swallows it.
//
// Threads: any; the audio output's look for a sound device runs once, under its lock.

#include <mutex>
#include <string>

typedef struct _GstElement GstElement;

// A video sink named elementName, as a new reference the caller owns (sunk); null when not even
// "fakesink" can be made. The element of factoryName (the --video-sink setting, by default the
// box's "westerossink") where that factory exists; where it does not, "waylandsink" for the
// program's window when the window has a video plane (CQXGstVideoPlane), else "fakesink". The
// fallback is logged once for each factory name.
GstElement* QxGstMakeVideoSink(const std::string& factoryName, const char* elementName);
// The factory of the sink that draws in the program's window: "waylandsink".
const char* QxGstWindowVideoSinkName();

// Where the audio of videos goes: the machine's default output.
class CQXGstAudioOutput {
 public:
  // The process's one output.
  static CQXGstAudioOutput& Get();

  // An audio sink for one pipeline, as a new reference the caller owns (sunk); null when none can
  // be made. The machine's default output ("autoaudiosink") where the machine has a sound device;
  // where it has none, a sink that plays nowhere in clock time. The first call looks for a device
  // and, when there is none, says so in the log; every later call answers from what it found.
  GstElement* MakeSink(const char* elementName);
  // Looks for the device on the first call.
  bool HasDevice();

 private:
  std::mutex m_mutex;
  bool m_probed = false;
  bool m_device = false;
};
