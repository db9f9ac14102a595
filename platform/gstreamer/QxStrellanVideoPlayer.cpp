#include "gstreamer/QxStrellanVideoPlayer.h"

#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>

#include "appcontext/QxDeviceBridges.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxUrl.h"
#include "gstreamer/QxGstSinks.h"
#include "gstreamer/QxGstVideoPlane.h"
#include "player/QxClosedCaptions.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"

namespace {

constexpr const char* kStrellanPlayerTag = "CQXStrellanVideoPlayer";
constexpr guint kPositionTimerMs = 200;
constexpr gint64 kBufferDurationNs = 10000000000;
// A stream whose data ends further than this before its duration was cut short (containers may
// announce a little more than their streams hold).
constexpr uint64_t kEndToleranceMs = 1000;
// How long after a seek or a request to play a pause is made sure of (see Pause).
constexpr gint64 kPauseSettleUs = 500000;
// How often the player looks whether the compositor has drawn the plane after a paused preroll
// (see AwaitPausedFrame): while the plane is shown, and while it is hidden.
constexpr guint kRepaintWatchShownMs = 16;
constexpr guint kRepaintWatchHiddenMs = 250;

using MediaState = CQXAbstractVideoPlayer::MediaState;
using PlaybackState = CQXAbstractVideoPlayer::PlaybackState;
using PlayerError = CQXAbstractVideoPlayer::Error;

std::mutex& VideoSinkMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& VideoSinkName() {
  static std::string name = "westerossink";
  return name;
}

void PrintLine(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// The platform's code of an error as "domain:code".
CQXString NativeErrorCode(GQuark domain, int code) {
  const char* name = g_quark_to_string(domain);
  return CQXString((std::string(name != nullptr ? name : "") + ":" + std::to_string(code)).c_str());
}

PlayerError PlaybackError(const char* message, GQuark domain, int code) {
  PlayerError error;
  error.errorCode = CQXAbstractVideoPlayer::ErrorCode::PlaybackError;
  error.message = CQXString(message != nullptr ? message : "");
  error.nativePlayerErrorCode = NativeErrorCode(domain, code);
  return error;
}

// Prints a bus error with its debug text and answers it as the player's error.
PlayerError PrintErrorMessage(GstMessage* message) {
  GError* cause = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &cause, &debug);
  std::printf("Error: %s\n", cause != nullptr ? cause->message : "");
  if (debug != nullptr) std::printf("Debug info: %s\n", debug);
  std::fflush(stdout);
  PlayerError error = cause != nullptr ? PlaybackError(cause->message, cause->domain, cause->code)
                                       : PlaybackError("", GST_CORE_ERROR, GST_CORE_ERROR_FAILED);
  if (cause != nullptr) g_error_free(cause);
  g_free(debug);
  return error;
}

}  // namespace

// The GStreamer side of the player. It lives on the player's thread; the "Video" thread runs its
// private GLib context, whose bus watch and position timer report through the signals below, so
// that every state transition runs on the player's thread. Each report carries the number of the
// pipeline it is about: reports of a pipeline that was stopped meanwhile are dropped.
class CQXStrellanVideoPlayerPriv : public CQXSignalHandler {
 public:
  explicit CQXStrellanVideoPlayerPriv(CQXStrellanVideoPlayer* player);
  ~CQXStrellanVideoPlayerPriv() override;
  CQXStrellanVideoPlayerPriv(const CQXStrellanVideoPlayerPriv&) = delete;
  CQXStrellanVideoPlayerPriv& operator=(const CQXStrellanVideoPlayerPriv&) = delete;

  void Prepare(const CQXUrl& url);
  void Stop();
  void SetPipelineState(GstState state);
  void Play();
  void Pause();
  void Seek(uint64_t positionMs);
  // While the pipeline refills its buffer, a request to play waits for the buffer: true when it
  // was kept for then.
  bool DeferPlayUntilBuffered();

  uint64_t GetDurationMs() const { return m_durationMs.load(); }
  uint64_t GetPositionMs() const { return m_positionMs.load(); }
  // Shared with the player's surface, which moves it after its view.
  const std::shared_ptr<CQXGstVideoPlane>& GetVideoPlane() const { return m_plane; }
  void SetStallTimeoutMs(uint32_t milliseconds) { m_stallTimeoutMs = milliseconds; }
  uint32_t GetStallTimeoutMs() const { return m_stallTimeoutMs.load(); }

 private:
  // What a source of the "Video" thread needs: the pipeline is held until the source goes.
  struct SourceData {
    CQXStrellanVideoPlayerPriv* priv;
    uint64_t generation;
    GstElement* pipeline;
  };

  // When the current pipeline last made progress: a new position, or a new buffering level. Kept
  // on the "Video" thread only.
  struct StallWatch {
    uint64_t generation = 0;
    gint64 progressUs = 0;
    uint64_t positionMs = UINT64_MAX;
    int percent = -1;
    bool reported = false;
  };

  bool CreatePipeline();
  // Removes the bus watch and the timer (on the "Video" thread, so neither runs any more when it
  // returns), sets the pipeline to NULL and releases it.
  void DestroyPipeline();
  bool StartVideoThread();
  void StopVideoThread();
  // Runs task on the "Video" thread and returns once it ran.
  void RunOnVideoThread(const std::function<void()>& task);
  GSource* AttachSource(GSource* source, GSourceFunc callback);
  void ReportError(const PlayerError& error);
  // After a failed change to PAUSED: the error an element posted to say why is the one reported;
  // a failure nobody explained is reported as such.
  void ReportStateChangeFailure();

  void OnBufferingStarted();
  void OnBufferingEnded();

  // On the player's thread.
  void OnBuffering(uint64_t generation, int percent);
  void OnPrerolled(uint64_t generation);
  void OnPipelineError(uint64_t generation, const PlayerError& error);
  void OnEndOfStream(uint64_t generation);
  void OnDuration(uint64_t generation, uint64_t durationMs);
  // The pipeline reached PAUSED or PLAYING: its video sink is ready for the plane.
  void OnStarted(uint64_t generation);
  // The compositor has drawn the plane since the paused preroll AwaitPausedFrame waited for.
  void OnRepainted(uint64_t generation);
  // The sink drops a frame that comes while the compositor has not taken the one before, and in
  // PAUSED the prerolled frame is the last that comes: once the compositor has drawn the plane,
  // the frame is prerolled again (OnRepainted), which the sink then draws.
  void AwaitPausedFrame();
  void StartRepaintWatch(guint intervalMs);

  // On the "Video" thread.
  static gboolean OnBusMessage(GstBus* bus, GstMessage* message, gpointer data);
  static gboolean OnPositionTimer(gpointer data);
  static gboolean OnRepaintWatch(gpointer data);
  static void OnSourceSetup(GstElement* playbin, GstElement* source, gpointer data);
  static gpointer RunMainLoop(gpointer data);
  // Queries position and duration; reports a new duration. False when either query failed.
  static bool RecordTimes(SourceData& data, gint64* position, gint64* duration);
  // Every sink the pipeline gets tells, through a probe on its input, how far into the stream
  // the data that reached it goes: unlike the position, which answers the duration once the
  // stream has ended however early, and which an unsynchronised sink races through.
  static void OnElementAdded(GstBin* bin, GstBin* child, GstElement* element, gpointer data);
  static GstPadProbeReturn OnSinkBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data);
  // An end of stream: a completion, or an error when the stream stopped short of its duration.
  void ReportEndOfStream(uint64_t generation);
  // Reports the stream as stalled when it is meant to move (preparing, buffering or playing) and
  // has made no progress for the stall time-out.
  void WatchForStall(uint64_t generation, bool progressed);
  bool ExpectsProgress() const;

  CQXStrellanVideoPlayer* m_player;
  PlaybackState m_savedPlaybackState = PlaybackState::Paused;

  GstElement* m_pipeline = nullptr;
  GstElement* m_playbin = nullptr;
  GstElement* m_videoSink = nullptr;
  GstBus* m_bus = nullptr;
  GSource* m_busWatch = nullptr;
  GSource* m_positionTimer = nullptr;
  // Number of the current pipeline; 0 while there is none.
  uint64_t m_generation = 0;
  uint64_t m_lastGeneration = 0;
  // The last buffering report of the current pipeline was below 100 %.
  bool m_buffering = false;
  // The current pipeline is live (it did not preroll): it keeps playing while it buffers.
  bool m_live = false;
  // When the player last asked the pipeline to play or to seek (monotonic, microseconds).
  gint64 m_lastStartUs = 0;
  // The video sink drops frames while the compositor has not taken the one before (waylandsink).
  bool m_sinkDropsFrames = false;
  // Seeks asked of the current pipeline; the one after which a repaint is awaited; the player's
  // own seek that prerolls the paused frame again.
  uint64_t m_seeks = 0;
  uint64_t m_repaintAwaitedAfter = 0;
  uint64_t m_prerollAgainSeek = UINT64_MAX;
  // A chain of repaint watches runs on the "Video" thread; the pipeline whose wait it watches.
  std::atomic<bool> m_repaintWatching{false};
  std::atomic<uint64_t> m_repaintGeneration{0};

  std::shared_ptr<CQXGstVideoPlane> m_plane = std::make_shared<CQXGstVideoPlane>();

  GMainContext* m_context = nullptr;
  GMainLoop* m_loop = nullptr;
  GThread* m_thread = nullptr;

  // Written on the "Video" thread, read on the player's.
  std::atomic<uint64_t> m_durationMs{0};
  std::atomic<uint64_t> m_positionMs{0};
  // How far into the current stream the data that reached a sink goes (stream time, ms); 0 until
  // a timestamped buffer arrived. Written on the streaming threads.
  std::atomic<uint64_t> m_reachedMs{0};
  // The current stream has reached its end (cleared by a seek): it is not meant to move.
  std::atomic<bool> m_ended{false};
  std::atomic<uint32_t> m_stallTimeoutMs{CQXStrellanVideoPlayer::kDefaultStallTimeoutMs};
  // On the "Video" thread only.
  StallWatch m_stallWatch;
  // The last pipeline whose bus carried an error.
  uint64_t m_erroredGeneration = 0;

  CQXSignal<uint64_t, int> m_bufferingReported;
  CQXSignal<uint64_t> m_prerolledReported;
  CQXSignal<uint64_t, PlayerError> m_errorReported;
  CQXSignal<uint64_t> m_endOfStreamReported;
  CQXSignal<uint64_t, uint64_t> m_durationReported;
  CQXSignal<uint64_t> m_startedReported;
  CQXSignal<uint64_t> m_repaintedReported;
};

CQXStrellanVideoPlayerPriv::CQXStrellanVideoPlayerPriv(CQXStrellanVideoPlayer* player) : m_player(player) {
  m_bufferingReported.Connect(*this, &CQXStrellanVideoPlayerPriv::OnBuffering);
  m_prerolledReported.Connect(*this, &CQXStrellanVideoPlayerPriv::OnPrerolled);
  m_errorReported.Connect(*this, &CQXStrellanVideoPlayerPriv::OnPipelineError);
  m_endOfStreamReported.Connect(*this, &CQXStrellanVideoPlayerPriv::OnEndOfStream);
  m_durationReported.Connect(*this, &CQXStrellanVideoPlayerPriv::OnDuration);
  m_startedReported.Connect(*this, &CQXStrellanVideoPlayerPriv::OnStarted);
  m_repaintedReported.Connect(*this, &CQXStrellanVideoPlayerPriv::OnRepainted);
}

CQXStrellanVideoPlayerPriv::~CQXStrellanVideoPlayerPriv() {
  DestroyPipeline();
  StopVideoThread();
  DisconnectAll();
}

bool CQXStrellanVideoPlayerPriv::CreatePipeline() {
  gst_init(nullptr, nullptr);
  m_pipeline = gst_pipeline_new("pipeline");
  if (m_pipeline == nullptr) {
    PrintLine("Error: unable to create pipeline instance");
    return false;
  }
  gst_object_ref_sink(m_pipeline);
  m_bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
  if (m_bus == nullptr) {
    PrintLine("Error: unable to get pipeline bus");
    return false;
  }
  m_playbin = gst_element_factory_make("playbin", "player");
  if (m_playbin == nullptr) {
    PrintLine("Error: unable to create playbin instance");
    return false;
  }
  gst_object_ref_sink(m_playbin);
  g_object_set(m_playbin, "buffer-duration", kBufferDurationNs, nullptr);

  m_videoSink = QxGstMakeVideoSink(CQXStrellanVideoPlayer::GetVideoSinkName(), "vsink");
  if (m_videoSink == nullptr) {
    PrintLine("Error: unable to create westerossink instance");
    return false;
  }
  g_object_set(m_playbin, "video-sink", m_videoSink, nullptr);
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(m_videoSink), "secure-video") != nullptr)
    g_object_set(m_videoSink, "secure-video", TRUE, nullptr);
  // A sink that takes a window draws on the player's plane of the program's window; the plane
  // hands everything over again once the pipeline has started (OnStarted).
  m_plane->Attach(m_videoSink);
  GstElementFactory* factory = gst_element_get_factory(m_videoSink);
  m_sinkDropsFrames = factory != nullptr && std::strcmp(GST_OBJECT_NAME(factory), QxGstWindowVideoSinkName()) == 0;
  if (GstElement* audioSink = CQXGstAudioOutput::Get().MakeSink("asink")) {
    g_object_set(m_playbin, "audio-sink", audioSink, nullptr);
    gst_object_unref(audioSink);
  }

  if (!gst_bin_add(GST_BIN(m_pipeline), m_playbin)) {
    PrintLine("Error: unable to add playbin to pipeline");
    return false;
  }
  g_signal_connect(m_playbin, "source-setup", G_CALLBACK(&CQXStrellanVideoPlayerPriv::OnSourceSetup), nullptr);
  return true;
}

void CQXStrellanVideoPlayerPriv::DestroyPipeline() {
  if (m_busWatch != nullptr || m_positionTimer != nullptr) {
    GSource* busWatch = m_busWatch;
    GSource* positionTimer = m_positionTimer;
    RunOnVideoThread([busWatch, positionTimer] {
      for (GSource* source : {busWatch, positionTimer}) {
        if (source != nullptr) g_source_destroy(source);
      }
    });
    for (GSource* source : {busWatch, positionTimer}) {
      if (source != nullptr) g_source_unref(source);
    }
    m_busWatch = nullptr;
    m_positionTimer = nullptr;
  }
  m_generation = 0;
  m_buffering = false;
  m_plane->CancelRepaint();
  m_seeks = 0;
  m_repaintAwaitedAfter = 0;
  m_prerollAgainSeek = UINT64_MAX;
  if (m_pipeline != nullptr) gst_element_set_state(m_pipeline, GST_STATE_NULL);
  if (m_videoSink != nullptr) gst_object_unref(std::exchange(m_videoSink, nullptr));
  if (m_playbin != nullptr) gst_object_unref(std::exchange(m_playbin, nullptr));
  if (m_bus != nullptr) gst_object_unref(std::exchange(m_bus, nullptr));
  if (m_pipeline != nullptr) gst_object_unref(std::exchange(m_pipeline, nullptr));
}

bool CQXStrellanVideoPlayerPriv::StartVideoThread() {
  if (m_thread != nullptr) return true;
  m_context = g_main_context_new();
  m_loop = g_main_loop_new(m_context, FALSE);
  GError* error = nullptr;
  m_thread = g_thread_try_new("Video", &CQXStrellanVideoPlayerPriv::RunMainLoop, this, &error);
  if (error != nullptr) g_error_free(error);
  if (m_thread == nullptr) {
    g_main_loop_unref(std::exchange(m_loop, nullptr));
    g_main_context_unref(std::exchange(m_context, nullptr));
    return false;
  }
  return true;
}

void CQXStrellanVideoPlayerPriv::StopVideoThread() {
  if (m_thread == nullptr) return;
  GMainLoop* loop = m_loop;
  RunOnVideoThread([loop] { g_main_loop_quit(loop); });
  g_thread_join(std::exchange(m_thread, nullptr));
  g_main_loop_unref(std::exchange(m_loop, nullptr));
  g_main_context_unref(std::exchange(m_context, nullptr));
}

gpointer CQXStrellanVideoPlayerPriv::RunMainLoop(gpointer data) {
  auto* priv = static_cast<CQXStrellanVideoPlayerPriv*>(data);
  g_main_context_push_thread_default(priv->m_context);
  g_main_loop_run(priv->m_loop);
  g_main_context_pop_thread_default(priv->m_context);
  return nullptr;
}

void CQXStrellanVideoPlayerPriv::RunOnVideoThread(const std::function<void()>& task) {
  struct Call {
    const std::function<void()>* task;
    std::mutex mutex;
    std::condition_variable done;
    bool ran = false;
  } call;
  call.task = &task;
  g_main_context_invoke_full(
      m_context, G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* call = static_cast<Call*>(data);
        (*call->task)();
        std::lock_guard<std::mutex> lock(call->mutex);
        call->ran = true;
        call->done.notify_one();
        return G_SOURCE_REMOVE;
      },
      &call, nullptr);
  std::unique_lock<std::mutex> lock(call.mutex);
  call.done.wait(lock, [&call] { return call.ran; });
}

GSource* CQXStrellanVideoPlayerPriv::AttachSource(GSource* source, GSourceFunc callback) {
  auto* data = new SourceData{this, m_generation, static_cast<GstElement*>(gst_object_ref(m_pipeline))};
  g_source_set_callback(source, callback, data, [](gpointer data) {
    auto* sourceData = static_cast<SourceData*>(data);
    gst_object_unref(sourceData->pipeline);
    delete sourceData;
  });
  g_source_attach(source, m_context);
  return source;
}

void CQXStrellanVideoPlayerPriv::ReportError(const PlayerError& error) { m_player->PlatformErrorOccurred.Emit(error); }

void CQXStrellanVideoPlayerPriv::Prepare(const CQXUrl& url) {
  PrintLine("ZAQ PLAYER: TransitionToMediaPreparing");
  m_player->GetStateManager().TransitionToMediaPreparing();
  DestroyPipeline();
  m_durationMs = 0;
  m_positionMs = 0;
  m_reachedMs = 0;
  m_ended = false;
  if (!CreatePipeline()) {
    PrintLine("Error: unable to create player pipeline");
    DestroyPipeline();
    ReportError(PlaybackError("Unable to create the player pipeline", GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN));
    return;
  }
  g_signal_connect(m_pipeline, "deep-element-added", G_CALLBACK(&CQXStrellanVideoPlayerPriv::OnElementAdded), this);
  const CQXString uri = url.ToString(CQXUrl::All, false);
  // The query and the user's part carry tokens and passwords: the log shows neither.
  std::printf("video url: %s\n", QxUrlForLog(uri).GetCString());
  std::fflush(stdout);
  m_savedPlaybackState = m_player->GetPlayerState().playbackState;

  if (!StartVideoThread()) {
    PrintLine("Error: unable to create main loop");
    DestroyPipeline();
    ReportError(PlaybackError("Unable to start the video thread", GST_CORE_ERROR, GST_CORE_ERROR_THREAD));
    return;
  }
  m_generation = ++m_lastGeneration;
  m_busWatch = AttachSource(gst_bus_create_watch(m_bus),
                            reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&OnBusMessage)));
  m_positionTimer = AttachSource(g_timeout_source_new(kPositionTimerMs), &OnPositionTimer);

  g_object_set(m_playbin, "uri", uri.GetCString(), nullptr);
  const GstStateChangeReturn paused = gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
  m_live = paused == GST_STATE_CHANGE_NO_PREROLL;
  if (paused == GST_STATE_CHANGE_FAILURE) ReportStateChangeFailure();
}

void CQXStrellanVideoPlayerPriv::ReportStateChangeFailure() {
  // The element that failed posted its error before the change returned: the bus watch may have
  // taken it already (its report is on its way), or it still waits on the bus. Either way it goes
  // out before the general failure, and the first report ends the stream.
  GstBus* bus = m_bus;
  const uint64_t generation = m_generation;
  RunOnVideoThread([this, bus, generation] {
    bool explained = m_erroredGeneration == generation;
    while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
      m_errorReported.Emit(generation, PrintErrorMessage(message));
      gst_message_unref(message);
      explained = true;
    }
    if (!explained) {
      m_errorReported.Emit(generation, PlaybackError("Unable to set the pipeline to PAUSED", GST_CORE_ERROR,
                                                     GST_CORE_ERROR_STATE_CHANGE));
    }
  });
}

void CQXStrellanVideoPlayerPriv::Stop() {
  DestroyPipeline();
  m_player->GetStateManager().TransitionToMediaUnloaded();
}

void CQXStrellanVideoPlayerPriv::SetPipelineState(GstState state) {
  if (m_pipeline != nullptr) gst_element_set_state(m_pipeline, state);
}

void CQXStrellanVideoPlayerPriv::Play() {
  m_lastStartUs = g_get_monotonic_time();
  // Playing, the sink gets frame after frame.
  m_plane->CancelRepaint();
  SetPipelineState(GST_STATE_PLAYING);
}

void CQXStrellanVideoPlayerPriv::Pause() {
  if (m_pipeline == nullptr) return;
  const bool settling = g_get_monotonic_time() - m_lastStartUs < kPauseSettleUs;
  SetPipelineState(GST_STATE_PAUSED);
  // A pause that meets the pipeline on its way to PLAYING (a seek while playing takes it through
  // PAUSED and back, and so does a request to play) can leave the video sink PAUSED but no longer
  // held at its preroll: it goes on showing frames in clock time to the end of the stream, with
  // the player paused. A flushing seek to where the stream stands makes every sink preroll again
  // in PAUSED, where it stays.
  if (!settling || m_live) return;
  gint64 position = 0;
  if (gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &position) && position >= 0) {
    Seek(static_cast<uint64_t>(position) / GST_MSECOND);
  }
}

void CQXStrellanVideoPlayerPriv::Seek(uint64_t positionMs) {
  if (m_pipeline == nullptr) return;
  m_lastStartUs = g_get_monotonic_time();
  ++m_seeks;
  if (gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME,
                              static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                              static_cast<gint64>(positionMs) * GST_MSECOND)) {
    m_positionMs = positionMs;
    // The stream goes on from the target: a seek to the end is an end, not a stream cut short.
    m_reachedMs = positionMs;
    m_ended = false;
  }
}

bool CQXStrellanVideoPlayerPriv::DeferPlayUntilBuffered() {
  const CQXAbstractVideoPlayer::PlayerState state = m_player->GetPlayerState();
  if (!m_buffering || state.mediaState != MediaState::Ready || state.playbackState != PlaybackState::Buffering)
    return false;
  m_savedPlaybackState = PlaybackState::Playing;
  return true;
}

void CQXStrellanVideoPlayerPriv::OnBufferingStarted() {
  const CQXAbstractVideoPlayer::PlayerState state = m_player->GetPlayerState();
  if (state.mediaState != MediaState::Ready || state.playbackState == PlaybackState::Buffering) return;
  m_savedPlaybackState = state.playbackState;
  // The buffer fills while the pipeline waits, and playback goes on from where it stopped; a live
  // stream cannot wait.
  if (m_savedPlaybackState == PlaybackState::Playing && !m_live) SetPipelineState(GST_STATE_PAUSED);
  PrintLine("ZAQ PLAYER: TransitionToPlaybackBuffering");
  m_player->GetStateManager().TransitionToPlaybackBuffering();
}

void CQXStrellanVideoPlayerPriv::OnBufferingEnded() {
  if (m_player->GetPlayerState().mediaState == MediaState::Preparing) {
    PrintLine("ZAQ PLAYER: TransitionToMediaReady");
    m_player->GetStateManager().TransitionToMediaReady();
  }
  const CQXAbstractVideoPlayer::PlayerState state = m_player->GetPlayerState();
  if (state.mediaState != MediaState::Ready || state.playbackState != PlaybackState::Buffering) return;
  if (m_savedPlaybackState == PlaybackState::Playing) {
    Play();
    PrintLine("ZAQ PLAYER: TransitionToPlaybackPlaying");
    m_player->GetStateManager().TransitionToPlaybackPlaying();
  } else if (m_savedPlaybackState == PlaybackState::Paused) {
    PrintLine("ZAQ PLAYER: TransitionToPlaybackPaused");
    m_player->GetStateManager().TransitionToPlaybackPaused();
  }
}

// GStreamer's rule: a level below 100 % (0 included: a source that stopped sending) means the
// buffer must refill before playback goes on; 100 % means it has.
void CQXStrellanVideoPlayerPriv::OnBuffering(uint64_t generation, int percent) {
  if (generation != m_generation || m_generation == 0) return;
  m_buffering = percent < 100;
  if (m_buffering) {
    OnBufferingStarted();
  } else {
    OnBufferingEnded();
  }
}

void CQXStrellanVideoPlayerPriv::OnPrerolled(uint64_t generation) {
  if (generation != m_generation || m_generation == 0) return;
  AwaitPausedFrame();
  if (m_buffering) return;
  if (m_player->GetPlayerState().mediaState != MediaState::Preparing) return;
  PrintLine("ZAQ PLAYER: TransitionToMediaReady");
  m_player->GetStateManager().TransitionToMediaReady();
}

void CQXStrellanVideoPlayerPriv::AwaitPausedFrame() {
  if (!m_sinkDropsFrames || m_live || m_pipeline == nullptr) return;
  // The preroll of the player's own seek is drawn: the compositor took the frame before.
  if (m_seeks == m_prerollAgainSeek) return;
  if (GST_STATE_TARGET(m_pipeline) != GST_STATE_PAUSED) return;
  m_repaintAwaitedAfter = m_seeks;
  m_repaintGeneration = m_generation;
  m_plane->AwaitRepaint();
  if (!m_repaintWatching.exchange(true)) StartRepaintWatch(kRepaintWatchShownMs);
}

// The watch holds no pipeline: it looks at the plane only, and the context's thread is joined
// before the player goes.
void CQXStrellanVideoPlayerPriv::StartRepaintWatch(guint intervalMs) {
  GSource* source = g_timeout_source_new(intervalMs);
  g_source_set_callback(source, &OnRepaintWatch, this, nullptr);
  g_source_attach(source, m_context);
  g_source_unref(source);
}

// A chain of one-shot watches, each as far after the last as the plane's state asks. The chain
// lets go of m_repaintWatching before it looks, so that a wait begun meanwhile is either seen here
// or starts a chain of its own, never neither.
gboolean CQXStrellanVideoPlayerPriv::OnRepaintWatch(gpointer data) {
  auto* priv = static_cast<CQXStrellanVideoPlayerPriv*>(data);
  priv->m_repaintWatching = false;
  switch (priv->m_plane->TakeRepaint()) {
    case CQXGstVideoPlane::Repaint::Waiting:
      if (!priv->m_repaintWatching.exchange(true)) priv->StartRepaintWatch(kRepaintWatchShownMs);
      break;
    case CQXGstVideoPlane::Repaint::Hidden:
      if (!priv->m_repaintWatching.exchange(true)) priv->StartRepaintWatch(kRepaintWatchHiddenMs);
      break;
    case CQXGstVideoPlane::Repaint::Done:
      priv->m_repaintedReported.Emit(priv->m_repaintGeneration.load());
      break;
    case CQXGstVideoPlane::Repaint::None:
      break;
  }
  return G_SOURCE_REMOVE;
}

void CQXStrellanVideoPlayerPriv::OnRepainted(uint64_t generation) {
  if (generation != m_generation || m_generation == 0 || m_pipeline == nullptr) return;
  // A seek since prerolls a frame of its own, and waits for it.
  if (m_seeks != m_repaintAwaitedAfter || GST_STATE_TARGET(m_pipeline) != GST_STATE_PAUSED) return;
  gint64 position = 0;
  if (!gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &position) || position < 0) return;
  // To the nanosecond: the prerolled frame's own time, not the one before it.
  m_prerollAgainSeek = ++m_seeks;
  gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME,
                          static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), position);
}

void CQXStrellanVideoPlayerPriv::OnPipelineError(uint64_t generation, const PlayerError& error) {
  if (generation != m_generation || m_generation == 0) return;
  ReportError(error);
}

void CQXStrellanVideoPlayerPriv::OnEndOfStream(uint64_t generation) {
  if (generation != m_generation || m_generation == 0) return;
  m_player->PlatformPlaybackComplete.Emit();
}

void CQXStrellanVideoPlayerPriv::OnElementAdded(GstBin* /*bin*/, GstBin* /*child*/, GstElement* element,
                                                gpointer data) {
  if (!GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SINK)) return;
  GstPad* pad = gst_element_get_static_pad(element, "sink");
  if (pad == nullptr) return;
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &OnSinkBuffer, data, nullptr);
  gst_object_unref(pad);
}

GstPadProbeReturn CQXStrellanVideoPlayerPriv::OnSinkBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (buffer == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
  GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
  if (event == nullptr) return GST_PAD_PROBE_OK;
  const GstSegment* segment = nullptr;
  gst_event_parse_segment(event, &segment);
  GstClockTime end = GST_BUFFER_PTS(buffer);
  if (GST_BUFFER_DURATION_IS_VALID(buffer)) end += GST_BUFFER_DURATION(buffer);
  const guint64 streamTime = segment->format == GST_FORMAT_TIME
                                 ? gst_segment_to_stream_time(segment, GST_FORMAT_TIME, end)
                                 : GST_CLOCK_TIME_NONE;
  gst_event_unref(event);
  if (!GST_CLOCK_TIME_IS_VALID(streamTime)) return GST_PAD_PROBE_OK;
  const uint64_t reachedMs = streamTime / GST_MSECOND;
  auto& reached = static_cast<CQXStrellanVideoPlayerPriv*>(data)->m_reachedMs;
  uint64_t known = reached.load();
  while (reachedMs > known && !reached.compare_exchange_weak(known, reachedMs)) {
  }
  return GST_PAD_PROBE_OK;
}

void CQXStrellanVideoPlayerPriv::ReportEndOfStream(uint64_t generation) {
  m_ended = true;
  const uint64_t durationMs = m_durationMs.load();
  const uint64_t reachedMs = m_reachedMs.load();
  // Without a duration (a live stream) or without timestamps there is nothing to hold the end to.
  if (durationMs == 0 || reachedMs == 0 || reachedMs + kEndToleranceMs >= durationMs) {
    m_endOfStreamReported.Emit(generation);
    return;
  }
  char message[128];
  std::snprintf(message, sizeof(message), "The stream ended at %.3f s, before its end at %.3f s",
                static_cast<double>(reachedMs) / 1000.0, static_cast<double>(durationMs) / 1000.0);
  PrintLine((std::string("Error: ") + message).c_str());
  m_errorReported.Emit(generation, PlaybackError(message, GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED));
}

bool CQXStrellanVideoPlayerPriv::ExpectsProgress() const {
  if (m_ended) return false;
  const CQXAbstractVideoPlayer::PlayerState state = m_player->GetPlayerState();
  if (state.mediaState == MediaState::Preparing) return true;
  return state.mediaState == MediaState::Ready && state.playbackState != PlaybackState::Paused;
}

void CQXStrellanVideoPlayerPriv::WatchForStall(uint64_t generation, bool progressed) {
  const gint64 now = g_get_monotonic_time();
  if (m_stallWatch.generation != generation) {
    m_stallWatch = StallWatch();
    m_stallWatch.generation = generation;
    m_stallWatch.progressUs = now;
  }
  if (progressed || !ExpectsProgress()) {
    m_stallWatch.progressUs = now;
    return;
  }
  const uint32_t timeoutMs = m_stallTimeoutMs.load();
  if (m_stallWatch.reported || now - m_stallWatch.progressUs <= static_cast<gint64>(timeoutMs) * 1000) return;
  m_stallWatch.reported = true;
  const std::string message = "The stream stalled: nothing arrived for " + std::to_string(timeoutMs) + " ms";
  PrintLine(("Error: " + message).c_str());
  m_errorReported.Emit(generation, PlaybackError(message.c_str(), GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ));
}

void CQXStrellanVideoPlayerPriv::OnDuration(uint64_t generation, uint64_t durationMs) {
  if (generation != m_generation || m_generation == 0) return;
  m_player->PlatformDurationChanged.Emit(durationMs);
}

void CQXStrellanVideoPlayerPriv::OnStarted(uint64_t generation) {
  if (generation != m_generation || m_generation == 0) return;
  m_plane->Refresh();
}

bool CQXStrellanVideoPlayerPriv::RecordTimes(SourceData& data, gint64* position, gint64* duration) {
  CQXStrellanVideoPlayerPriv* priv = data.priv;
  if (!gst_element_query_position(data.pipeline, GST_FORMAT_TIME, position) || *position < 0) return false;
  priv->m_positionMs = static_cast<uint64_t>(*position) / 1000000u;
  if (!gst_element_query_duration(data.pipeline, GST_FORMAT_TIME, duration) || *duration < 0) return false;
  const uint64_t durationMs = static_cast<uint64_t>(*duration) / 1000000u;
  if (priv->m_durationMs.exchange(durationMs) != durationMs) priv->m_durationReported.Emit(data.generation, durationMs);
  return true;
}

gboolean CQXStrellanVideoPlayerPriv::OnBusMessage(GstBus* /*bus*/, GstMessage* message, gpointer data) {
  auto& source = *static_cast<SourceData*>(data);
  CQXStrellanVideoPlayerPriv* priv = source.priv;
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
      priv->m_erroredGeneration = source.generation;
      priv->m_errorReported.Emit(source.generation, PrintErrorMessage(message));
      break;
    case GST_MESSAGE_BUFFERING: {
      gint percent = 0;
      gst_message_parse_buffering(message, &percent);
      const bool changed = priv->m_stallWatch.generation == source.generation && priv->m_stallWatch.percent != percent;
      priv->WatchForStall(source.generation, changed);
      priv->m_stallWatch.percent = percent;
      priv->m_bufferingReported.Emit(source.generation, percent);
      break;
    }
    case GST_MESSAGE_ASYNC_DONE: {
      gint64 position = 0;
      gint64 duration = 0;
      RecordTimes(source, &position, &duration);
      priv->m_prerolledReported.Emit(source.generation);
      break;
    }
    case GST_MESSAGE_DURATION_CHANGED: {
      gint64 position = 0;
      gint64 duration = 0;
      RecordTimes(source, &position, &duration);
      break;
    }
    case GST_MESSAGE_EOS:
      priv->ReportEndOfStream(source.generation);
      break;
    case GST_MESSAGE_STATE_CHANGED: {
      if (GST_MESSAGE_SRC(message) != GST_OBJECT(source.pipeline)) break;
      GstState state = GST_STATE_VOID_PENDING;
      gst_message_parse_state_changed(message, nullptr, &state, nullptr);
      if (state == GST_STATE_PAUSED || state == GST_STATE_PLAYING) priv->m_startedReported.Emit(source.generation);
      break;
    }
    default:
      break;
  }
  return TRUE;
}

gboolean CQXStrellanVideoPlayerPriv::OnPositionTimer(gpointer data) {
  auto& source = *static_cast<SourceData*>(data);
  gint64 position = 0;
  gint64 duration = 0;
  const bool recorded = RecordTimes(source, &position, &duration);
  CQXStrellanVideoPlayerPriv* priv = source.priv;
  const uint64_t positionMs = priv->m_positionMs.load();
  const bool moved = priv->m_stallWatch.generation == source.generation && priv->m_stallWatch.positionMs != positionMs;
  priv->WatchForStall(source.generation, moved);
  priv->m_stallWatch.positionMs = positionMs;
  if (!recorded) return TRUE;
  g_print("Time: %" GST_TIME_FORMAT " / %" GST_TIME_FORMAT "\r", GST_TIME_ARGS(position), GST_TIME_ARGS(duration));
  return TRUE;
}

// The source is the one the signal hands over: while playbin sets a stream up, its "source"
// property still answers the previous stream's source (or none), so the proxy would never arrive.
void CQXStrellanVideoPlayerPriv::OnSourceSetup(GstElement* /*playbin*/, GstElement* source, gpointer /*data*/) {
  const char* proxy = std::getenv("LUMO_PROXY");
  if (proxy == nullptr) return;
  std::printf("The proxy is %s\n", QxUrlForLog(CQXString(proxy)).GetCString());
  std::fflush(stdout);
  if (source != nullptr && g_object_class_find_property(G_OBJECT_GET_CLASS(source), "proxy") != nullptr)
    g_object_set(source, "proxy", proxy, nullptr);
}

// ---- Player ----

CQXStrellanVideoPlayer::CQXStrellanVideoPlayer() {
  SetClosedCaptionsDispatcher(std::make_unique<CQXClosedCaptionsDispatcher>());
  m_priv = std::make_unique<CQXStrellanVideoPlayerPriv>(this);
}

CQXStrellanVideoPlayer::~CQXStrellanVideoPlayer() { m_priv.reset(); }

void CQXStrellanVideoPlayer::SetVideoSinkName(const std::string& factoryName) {
  std::lock_guard<std::mutex> lock(VideoSinkMutex());
  VideoSinkName() = factoryName;
}

std::string CQXStrellanVideoPlayer::GetVideoSinkName() {
  std::lock_guard<std::mutex> lock(VideoSinkMutex());
  return VideoSinkName();
}

CQXString CQXStrellanVideoPlayer::GetName_() { return CQXString("Qorvex Labs Mira Nine"); }

CQXString CQXStrellanVideoPlayer::GetVersion_() {
  CQXDeviceInformationBridge* device = CQXPlatformBridgeLocator::GetDeviceInformationBridge();
  return device != nullptr ? device->GetOSVersion() : CQXString();
}

uint64_t CQXStrellanVideoPlayer::GetCurrentTimeMs_() { return m_priv->GetPositionMs(); }

CQXAbstractVideoPlayer::AudioTrackInfo CQXStrellanVideoPlayer::GetActiveAudioTrack_() {
  AudioTrackInfo track;
  track.id = INVALID_TRACK_ID;
  return track;
}

CQXAbstractVideoPlayer::ClosedCaptionsTrackInfo CQXStrellanVideoPlayer::GetActiveClosedCaptionsTrack_() {
  ClosedCaptionsTrackInfo track;
  track.id = INVALID_TRACK_ID;
  return track;
}

std::unique_ptr<CQXVideoSurface> CQXStrellanVideoPlayer::CreateSurface_() {
  auto surface = std::make_unique<CQXStrellanVideoSurface>(m_priv->GetVideoPlane());
  // Captions drawn over the video reach the view that shows this surface.
  surface->SetClosedCaptionsDispatcher(GetClosedCaptionsDispatcher());
  return surface;
}

bool CQXStrellanVideoPlayer::SupportsFormat_(StreamingFormat format, DRMConfiguration::Type drmType) {
  const bool smoothOrDash = format == StreamingFormat::Smooth || format == StreamingFormat::DASH;
  if (drmType != DRMConfiguration::Type::None) return drmType == DRMConfiguration::Type::PlayReady && smoothOrDash;
  return smoothOrDash || format == StreamingFormat::MP4;
}

void CQXStrellanVideoPlayer::Prepare_(const CQXUrl& url, StreamingFormat /*format*/) { m_priv->Prepare(url); }

void CQXStrellanVideoPlayer::SetStallTimeoutMs(uint32_t milliseconds) { m_priv->SetStallTimeoutMs(milliseconds); }

uint32_t CQXStrellanVideoPlayer::GetStallTimeoutMs() const { return m_priv->GetStallTimeoutMs(); }

void CQXStrellanVideoPlayer::Play_() {
  if (m_priv->DeferPlayUntilBuffered()) return;
  m_priv->Play();
  GetStateManager().TransitionToPlaybackPlaying();
}

void CQXStrellanVideoPlayer::Pause_() {
  m_priv->Pause();
  GetStateManager().TransitionToPlaybackPaused();
}

void CQXStrellanVideoPlayer::Stop_() {
  m_priv->Stop();
  Finalized.Emit();
}

uint64_t CQXStrellanVideoPlayer::GetDurationMs_() { return m_priv->GetDurationMs(); }

void CQXStrellanVideoPlayer::Seek_(uint64_t positionMs) { m_priv->Seek(positionMs); }

// ---- Surface ----

CQXStrellanVideoSurface::CQXStrellanVideoSurface(std::shared_ptr<CQXGstVideoPlane> plane)
    : CQXVideoSurfacePlatform(FollowsRectangle), m_plane(std::move(plane)) {}

void CQXStrellanVideoSurface::SetVideoRectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
  m_plane->SetRectangle(x, y, width, height);
}

void CQXStrellanVideoSurface::DetachView(CQXVideoSurfaceView* view) {
  CQXVideoSurfacePlatform::DetachView(view);
  if (GetAttachedView() == nullptr) m_plane->SetRectangle(0, 0, 0, 0);
}

std::unique_ptr<CQXAbstractVideoPlayer> QxCreatePlatformVideoPlayer() {
  return std::make_unique<CQXStrellanVideoPlayer>();
}
