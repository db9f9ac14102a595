/*
 * Records what video players report and prints one player's record as a text page. The player
 * list's listener creates and destroys handlers in one list shared by all widgets; each handler
 * connects to its player's signals and appends to short bounded histories. Draw picks the handler
 * at the selected index, reads the player's present values into a snapshot, and prints these
 * together with the histories. Printing moves a pen down the screen through DrawTextLine, NextLine
 * and PreviousLine, which also keep the list of drawn lines in step. Handlers hold plain player
 * pointers, so a player must be unregistered before it is destroyed.
 */
#include "devtools/widgets/QxPlayerWidget.h"

#include <algorithm>
#include <climits>
#include <string>

#include "foundation/string/QxStringParsing.h"
#include "player/QxPlayerList.h"
#include "player/QxVideoSurface.h"

namespace {

using Player = CQXAbstractVideoPlayer;

constexpr uint32_t kPageSizeClass = 2;
constexpr uint32_t kMessageSizeClass = 3;
const CQXColor kHeadingColor{0.99f, 0.99f, 0.55f, 1.0f};
const CQXColor kNormalColor{0.75f, 0.99f, 0.75f, 1.0f};
const CQXColor kLineBackground{0.0f, 0.0f, 0.0f, 1.0f};
const CQXColor kMessageColor{1.0f, 0.0f, 0.0f, 1.0f};

// A function-local static is built on first use, so the list already exists when the initializer
// of g_playerListFollowed registers players during program start.
std::vector<std::unique_ptr<CQXPlayerWidget::PlayerHandler>>& HandlerList() {
  static std::vector<std::unique_ptr<CQXPlayerWidget::PlayerHandler>> handlers;
  return handlers;
}

void OnPlayerListChanged(CQXAbstractVideoPlayer* player, bool joined) {
  if (joined) {
    CQXPlayerWidget::RegisterPlayer(player);
  } else {
    CQXPlayerWidget::UnregisterPlayer(player);
  }
}

// Handlers follow the engine's player list from program start; players listed before are taken
// over in their order.
const bool g_playerListFollowed = [] {
  // The listener is set before the existing players are walked; a player reported by both routes
  // still gets one handler, because RegisterPlayer ignores duplicates.
  CQXPlayerList::SetListener(&OnPlayerListChanged);
  for (CQXAbstractVideoPlayer* player : CQXPlayerList::GetPlayers()) CQXPlayerWidget::RegisterPlayer(player);
  return true;
}();

// Appends first and trims afterwards: with a limit of 8, the ninth entry pushes out the first, and
// the rest keep their order from oldest to newest.
template <class T>
void AppendBounded(std::vector<T>& list, T value) {
  list.push_back(std::move(value));
  if (list.size() > CQXPlayerWidget::kHistoryLength) list.erase(list.begin());
}

CQXString Decimal(uint64_t value) { return CQXString(std::to_string(value)); }
CQXString Signed(int64_t value) { return CQXString(std::to_string(value)); }
CQXString FloatText(float value) { return CQXString::FromValue(value); }

}  // namespace

QX_RTTI_REGISTER(CQXPlayerWidget);

// ---- Handlers ----

CQXPlayerWidget::PlayerHandler::PlayerHandler(CQXAbstractVideoPlayer* player) : m_player(player) { ConnectSignals(); }

// Disconnects before the histories are destroyed, since the slots write into them and the base
// class destructor would run only after the members are gone.
CQXPlayerWidget::PlayerHandler::~PlayerHandler() { DisconnectAll(); }

void CQXPlayerWidget::PlayerHandler::ConnectSignals() {
  Player& p = *m_player;
  p.BufferingStarted.Connect(*this, &PlayerHandler::OnBufferingStarted);
  p.BufferingEnded.Connect(*this, &PlayerHandler::OnBufferingEnded);
  p.ErrorOccurred.Connect(*this, &PlayerHandler::OnErrorOccurred);
  p.Preparing.Connect(*this, &PlayerHandler::OnPreparing);
  p.Ready.Connect(*this, &PlayerHandler::OnReady);
  p.Playing.Connect(*this, &PlayerHandler::OnPlaying);
  p.Paused.Connect(*this, &PlayerHandler::OnPaused);
  p.PlaybackComplete.Connect(*this, &PlayerHandler::OnPlaybackComplete);
  p.CurrentTimeUpdated.Connect(*this, &PlayerHandler::OnCurrentTimeUpdated);
  p.DurationChanged.Connect(*this, &PlayerHandler::OnDurationChanged);
  p.StateChanged.Connect(*this, &PlayerHandler::OnStateChanged);
  p.AvailableAudioTracksChanged.Connect(*this, &PlayerHandler::OnAvailableAudioTracksChanged);
  p.AvailableClosedCaptionsTracksChanged.Connect(*this, &PlayerHandler::OnAvailableClosedCaptionsTracksChanged);
  // A player without timed metadata returns null here; its metadata history then stays empty, and
  // the page says that the feature is not available.
  if (Player::TimedMetadataInterface* source = p.GetTimedMetadataInterface()) {
    source->TimedMetadataReceived.Connect(*this, &PlayerHandler::OnTimedMetadata);
  }
}

void CQXPlayerWidget::PlayerHandler::AddSignalEntry(const CQXString& text) { AppendBounded(m_recentSignals, text); }

void CQXPlayerWidget::PlayerHandler::OnBufferingStarted() { AddSignalEntry(CQXString("Buffering Started")); }
void CQXPlayerWidget::PlayerHandler::OnBufferingEnded() { AddSignalEntry(CQXString("Buffering Ended")); }
void CQXPlayerWidget::PlayerHandler::OnPreparing() { AddSignalEntry(CQXString("Preparing")); }
void CQXPlayerWidget::PlayerHandler::OnReady() { AddSignalEntry(CQXString("Ready")); }
void CQXPlayerWidget::PlayerHandler::OnPlaying() { AddSignalEntry(CQXString("Playing")); }
void CQXPlayerWidget::PlayerHandler::OnPaused() { AddSignalEntry(CQXString("Paused")); }
void CQXPlayerWidget::PlayerHandler::OnPlaybackComplete() { AddSignalEntry(CQXString("Playback Complete")); }

void CQXPlayerWidget::PlayerHandler::OnErrorOccurred(CQXAbstractVideoPlayer::Error error) {
  // Joined, not formatted: the player's texts may hold "%n" themselves.
  AddSignalEntry(CQXString("Error Occurred - (") + Decimal(static_cast<uint32_t>(error.errorCode)) + ", " +
                 error.nativePlayerErrorCode + ") \"" + error.message + "\"");
}

// Folds a run of time updates into one entry, as they would otherwise push the other signals out
// of the short history. Updates at 1000 and 1250 ms leave a single "Time Updated (multiple)
// [1250ms]"; the shared "Time Updated" prefix lets a third update replace that entry too. Any
// other signal in between starts a new entry.
void CQXPlayerWidget::PlayerHandler::OnCurrentTimeUpdated(uint64_t ms) {
  const CQXString suffix = CQXString(" [%1ms]").Format(Decimal(ms));
  if (m_recentSignals.empty() || !m_recentSignals.back().StartsWith("Time Updated")) {
    AddSignalEntry(CQXString("Time Updated") + suffix);
  } else {
    m_recentSignals.back() = CQXString("Time Updated (multiple)") + suffix;
  }
}

void CQXPlayerWidget::PlayerHandler::OnDurationChanged(uint64_t ms) {
  AddSignalEntry(CQXString("Duration Changed - %1ms").Format(Decimal(ms)));
}

// A state change goes into both histories: as text among the signals, and as a value that the page
// turns into text when it draws the chain of states.
void CQXPlayerWidget::PlayerHandler::OnStateChanged(CQXAbstractVideoPlayer::PlayerState state) {
  AddSignalEntry(CQXString("Player State Changed - %1").Format(GetStateText(state)));
  AppendBounded(m_recentStates, state);
}

void CQXPlayerWidget::PlayerHandler::OnAvailableAudioTracksChanged(
    std::vector<CQXAbstractVideoPlayer::AudioTrackInfo> tracks) {
  AddSignalEntry(CQXString("Available Audio Tracks Changed - %1 available").Format(Decimal(tracks.size())));
}

void CQXPlayerWidget::PlayerHandler::OnAvailableClosedCaptionsTracksChanged(
    std::vector<CQXAbstractVideoPlayer::ClosedCaptionsTrackInfo> tracks) {
  AddSignalEntry(CQXString("Available Captions Tracks Changed - %1 available").Format(Decimal(tracks.size())));
}

// Metadata has its own history and adds no signal entry, so a busy stream does not displace the
// playback signals.
void CQXPlayerWidget::PlayerHandler::OnTimedMetadata(CQXAbstractVideoPlayer::TimedMetadata metadata) {
  AppendBounded(m_recentTimedMetadata, std::move(metadata));
}

// ---- Registry ----

void CQXPlayerWidget::RegisterPlayer(CQXAbstractVideoPlayer* player) {
  // Null and already registered players are ignored, which keeps one handler per player and lets
  // the list be walked without null checks on GetPlayer.
  if (player == nullptr) return;
  auto& handlers = HandlerList();
  for (const auto& handler : handlers) {
    if (handler->GetPlayer() == player) return;
  }
  handlers.push_back(std::make_unique<PlayerHandler>(player));
}

// Erasing the entry destroys the handler, which disconnects it and discards its histories. A
// player that was never registered is ignored. References to the handler are invalid afterwards.
void CQXPlayerWidget::UnregisterPlayer(CQXAbstractVideoPlayer* player) {
  auto& handlers = HandlerList();
  auto at = std::find_if(handlers.begin(), handlers.end(),
                         [player](const std::unique_ptr<PlayerHandler>& h) { return h->GetPlayer() == player; });
  if (at != handlers.end()) handlers.erase(at);
}

const std::vector<std::unique_ptr<CQXPlayerWidget::PlayerHandler>>& CQXPlayerWidget::GetHandlers() {
  return HandlerList();
}

// The playback state counts only while the media state is Ready, so a player that is Preparing and
// Paused yields "MediaState::Preparing". A Ready player with a playback value outside the three
// cases falls through to the second switch and yields "MediaState::Ready".
CQXString CQXPlayerWidget::GetStateText(const CQXAbstractVideoPlayer::PlayerState& state) {
  if (state.mediaState == Player::MediaState::Ready) {
    switch (state.playbackState) {
      case Player::PlaybackState::Playing:
        return CQXString("PlaybackState::Playing");
      case Player::PlaybackState::Paused:
        return CQXString("PlaybackState::Paused");
      case Player::PlaybackState::Buffering:
        return CQXString("PlaybackState::Buffering");
    }
  }
  switch (state.mediaState) {
    case Player::MediaState::Unloaded:
      return CQXString("MediaState::Unloaded");
    case Player::MediaState::Preparing:
      return CQXString("MediaState::Preparing");
    case Player::MediaState::Ready:
      return CQXString("MediaState::Ready");
  }
  return CQXString("UNRECOGNIZED STATE");
}

// ---- Widget ----

CQXPlayerWidget::CQXPlayerWidget()
    : CQXDevWidget(CQXString("Player Details"), CQXString("Player status, events, and metrics")) {
  SetState(Off);
  SetConfigurable(true);
}

CQXPlayerWidget::~CQXPlayerWidget() = default;

void CQXPlayerWidget::OnClicked() { SetState(GetState() == On ? Off : On); }

bool CQXPlayerWidget::Update(bool* /*stop*/) { return GetState() == On; }

std::vector<CQXDevWidget::ConfigurationItem> CQXPlayerWidget::GetConfigurationItems() {
  std::vector<ConfigurationItem> items;
  const size_t count = HandlerList().size();
  for (size_t i = 0; i < count; ++i) {
    // Labels count from one while the selection counts from zero, so index 0 is shown as
    // "Player1".
    items.push_back({CQXString("Player" + std::to_string(i + 1)), CQXString(i == m_selectedIndex ? "Active" : "")});
  }
  return items;
}

void CQXPlayerWidget::OnConfigurationItemClicked(uint32_t index) {
  NotifyClicked();
  // Stored without a range check; Draw falls back to the first player when the index does not fit
  // the list.
  m_selectedIndex = index;
}

// Leaves a gap as high as the line drawn last, so a line must have been drawn before. The empty
// entry keeps the recorded lines matched to the page.
void CQXPlayerWidget::NextLine(glm::vec2& pen) {
  pen.y += m_lineHeight;
  m_drawnLines.emplace_back();
}

// Undoes only the vertical step of the last line. The pen stays at that line's right end, and the
// flag makes the next text join the last recorded line instead of starting a new one.
void CQXPlayerWidget::PreviousLine(glm::vec2& pen) {
  pen.y -= m_lineHeight;
  m_continuing = true;
}

// Draws one piece of text over its background and leaves the pen at the text's right end, one line
// lower. Callers set x back to 0 for a new line, or call PreviousLine to go on along the same one.
// It needs m_batch, which is set only while Draw runs.
void CQXPlayerWidget::DrawTextLine(const CQXString& text, glm::vec2& pen, uint32_t sizeClass,
                                   const CQXColor& background, const CQXColor& color) {
  const CQXGeometryBatch::TextMetrics metrics = CQXGeometryBatch::GetTextMetrics(sizeClass);
  m_lineHeight = static_cast<float>(metrics.lineHeight);
  // The width assumes that all glyphs are equally wide: 10 characters of 8 pixels give a
  // background of 80 pixels, and the same value advances the pen.
  const float width = static_cast<float>(metrics.glyphWidth) * static_cast<float>(text.GetLength());
  m_batch->AddRect(glm::vec4(pen.x, pen.y, width, m_lineHeight), background);
  m_batch->DrawText(text, pen, metrics.scale, color);
  if (m_continuing && !m_drawnLines.empty()) {
    m_drawnLines.back().Append(text);
  } else {
    m_drawnLines.push_back(text);
  }
  m_continuing = false;
  pen.x += width;
  pen.y += m_lineHeight;
}

void CQXPlayerWidget::Draw() {
  auto& handlers = HandlerList();
  // Players can leave between frames. With index 2 selected and two players remaining, the
  // selection returns to 0; with no players it also becomes 0, and the handler list is not
  // indexed.
  if (m_selectedIndex >= handlers.size()) m_selectedIndex = 0;
  m_drawnLines.clear();
  m_continuing = false;
  m_batch = CQXGeometryBatch::GetInstance();
  m_batch->Begin();
  glm::vec2 pen(0.0f, 30.0f);
  if (handlers.empty()) {
    DrawTextLine(CQXString("No players currently exist."), pen, kMessageSizeClass, kLineBackground, kMessageColor);
  } else {
    DrawPlayerInformation(*handlers[m_selectedIndex], pen);
  }
  m_batch->End();
  m_batch = nullptr;
}

void CQXPlayerWidget::DrawPlayerInformation(PlayerHandler& handler, glm::vec2& pen) {
  Player& player = *handler.GetPlayer();
  PlayerSnapshot s;
  s.name = player.GetName();
  s.version = player.GetVersion();
  s.activeCaptionsTrack = player.GetActiveClosedCaptionsTrack();
  s.activeAudioTrack = player.GetActiveAudioTrack();
  s.statistics = player.GetStatistics();
  s.durationMs = player.GetDurationMs();
  s.positionMs = player.GetCurrentTimeMs();
  s.seekableRanges = player.GetLiveSeekableRanges();
  s.state = player.GetPlayerState();
  s.captionsTracksAvailable = player.AreClosedCaptionsTracksAvailable();
  s.audioTracksAvailable = player.AreAudioTracksAvailable();
  // Without a surface the snapshot keeps its zeros, so the page shows a resolution of 0 x 0 and
  // lists no capabilities.
  if (CQXVideoSurface* surface = player.GetVideoSurface()) {
    s.surfaceCapabilities = static_cast<int32_t>(surface->GetCapabilities());
    s.videoWidth = surface->GetVideoSize().x;
    s.videoHeight = surface->GetVideoSize().y;
  }

  const auto line = [&](const CQXString& text, const CQXColor& color) {
    DrawTextLine(text, pen, kPageSizeClass, kLineBackground, color);
    pen.x = 0.0f;
  };
  const auto heading = [&](const char* text) { line(CQXString(text), kHeadingColor); };
  const auto normal = [&](const CQXString& text) { line(text, kNormalColor); };

  heading("Player Information:");
  normal(s.name + " " + s.version);
  // Continued lines start right of the text just drawn.
  const auto continued = [&](const CQXString& first, const CQXString& second) {
    DrawTextLine(first, pen, kPageSizeClass, kLineBackground, kNormalColor);
    PreviousLine(pen);
    DrawTextLine(second, pen, kPageSizeClass, kLineBackground, kNormalColor);
    pen.x = 0.0f;
  };
  // An audio track carries its own valid flag, whereas a missing captions track is recognised by
  // INVALID_TRACK_ID.
  continued(CQXString(s.audioTracksAvailable ? "Audio tracks are available. " : "No audio tracks available. "),
            s.activeAudioTrack.valid
                ? CQXString(" Audio Track (") + Decimal(s.activeAudioTrack.id) + " - " + s.activeAudioTrack.name + ")"
                : CQXString(" Invalid audio track (audio track not selected?)."));
  continued(CQXString(s.captionsTracksAvailable ? "Captions tracks are available. " : "No captions tracks available. "),
            s.activeCaptionsTrack.id == Player::INVALID_TRACK_ID
                ? CQXString(" Captions track not selected.")
                : CQXString(" Captions Track (") + Decimal(s.activeCaptionsTrack.id) + " - " +
                      s.activeCaptionsTrack.name + ")");
  const CQXString pattern("%hh%:%mm%:%ss%");
  // Integer division cuts off the fraction of a second: a position of 61,999 ms is passed on as 61
  // seconds.
  normal(CQXString("%1 (%2 / %3)")
             .Format(GetStateText(s.state))
             .Format(QxFormatDuration(s.positionMs / 1000, pattern))
             .Format(QxFormatDuration(s.durationMs / 1000, pattern)));
  // Two ranges are shown as "{0, 5000}, {7000, 9000}" in milliseconds; an empty list becomes
  // "none".
  CQXString ranges;
  for (const auto& range : s.seekableRanges) {
    if (!ranges.IsEmpty()) ranges.Append(", ");
    ranges.Append(CQXString("{%1, %2}")
                      .Format(Decimal(static_cast<uint64_t>(range.startTimeMs)))
                      .Format(Decimal(static_cast<uint64_t>(range.endTimeMs))));
  }
  normal(CQXString("Live Seekable Ranges: %1").Format(ranges.IsEmpty() ? CQXString("none") : ranges));
  NextLine(pen);

  const auto& st = s.statistics;
  heading("Player statistics:");
  normal(CQXString("%1 playback at %2fps.")
             .Format(CQXString(st.isLive ? "LIVE" : "VOD"))
             .Format(FloatText(st.framesPerSecond)));
  normal(CQXString("Default video bitrate: %1 Current video bitrate: %2")
             .Format(FloatText(st.defaultVideoBitrateKbps))
             .Format(FloatText(st.videoBitrateKbps)));
  normal(CQXString("Default audio bitrate: %1 Current audio bitrate: %2")
             .Format(FloatText(st.defaultAudioBitrateKbps))
             .Format(FloatText(st.audioBitrateKbps)));
  normal(CQXString("Default total bitrate: %1 Current total bitrate: %2")
             .Format(FloatText(st.defaultTotalBitrateKbps))
             .Format(FloatText(st.totalBitrateKbps)));
  normal(CQXString("Minimum buffer time %1ms. Current buffer time %2ms")
             .Format(FloatText(st.minimumBufferLengthMs))
             .Format(FloatText(st.bufferLengthMs)));
  NextLine(pen);

  heading("Video surface information:");
  normal(CQXString("Video resolution: %1 x %2").Format(Signed(s.videoWidth)).Format(Signed(s.videoHeight)));
  NextLine(pen);

  heading("Video surface capabilities:");
  static const char* const kCapabilities[] = {"Render to texture", "Multiple views", "Translate", "Scale",
                                              "Free transform",    "Opacity"};
  // Bit n selects the n-th name, so the order of the table must match the surface's capability
  // bits. A value of 5 has bits 0 and 2 set and prints "Render to texture" and "Translate".
  for (int bit = 0; bit < 6; ++bit) {
    if ((s.surfaceCapabilities & (1 << bit)) != 0) normal(CQXString(kCapabilities[bit]));
  }
  NextLine(pen);

  heading("Recent player states (older->newer):");
  CQXString states;
  // The history runs from oldest to newest, so joining it front to back gives the order the
  // heading promises. Before the first state change the text is empty but still takes up a line.
  for (const auto& state : handler.GetRecentStates()) {
    if (!states.IsEmpty()) states.Append(" -> ");
    states.Append(GetStateText(state));
  }
  normal(states);
  NextLine(pen);

  heading("Recent player signals:");
  for (const CQXString& signal : handler.GetRecentSignals()) normal(signal);
  heading("Recent timed metadata:");
  // A player that offers no metadata is told apart from one that has sent none yet. Both cases end
  // the page here, so a section added below this point would not be drawn for them.
  if (player.GetTimedMetadataInterface() == nullptr) {
    heading("Not available on this platform");
    return;
  }
  if (handler.GetRecentTimedMetadata().empty()) {
    normal(CQXString("--No recent timed metadata--"));
    return;
  }
  for (const auto& record : handler.GetRecentTimedMetadata()) {
    // INT64_MAX stands for an unknown duration and is replaced by a word; other values are printed
    // in microseconds.
    const CQXString duration = record.duration == INT64_MAX ? CQXString("Unavailable") : Signed(record.duration) + "us";
    // Joined, not formatted: the stream's texts may hold "%n" themselves.
    normal(CQXString("ID: ") + record.identifier + " Timestamp:" + Signed(record.timestamp) +
           "us Duration:" + duration + " Value: " + record.value);
  }
}
