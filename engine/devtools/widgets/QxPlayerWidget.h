#pragma once
// The "Player Details" developer widget: while On it draws a text page about one video player at
// the top left of the screen (identity, tracks, position, seekable ranges, statistics, surface
// facts and the recent history); its configuration sub-panel lists the players to choose from.
//
// Every player that joins the engine's player list gets a handler that records its recent states,
// signals and timed metadata from then on, whether or not a widget exists; the handler goes when
// the player leaves the list. Handlers are held by pointer, so their histories stay put when the
// list grows.
//
// Threads: the widget and the page live on the main thread. A handler's slots are auto connected,
// so emissions from other threads reach it on the thread that registered the player.

#include <cstdint>
#include <memory>
#include <vector>

#include "devtools/QxDevWidget.h"
#include "overlay/QxGeometryBatch.h"
#include "player/QxAbstractVideoPlayer.h"

class CQXPlayerWidget : public CQXDevWidget {
  QX_RTTI_SCRIPTABLE_CLASS(CQXPlayerWidget, QX_RTTI_INSTANTIABLE, CQXDevWidget)

 public:
  // The most entries each history keeps; the oldest go first.
  static constexpr size_t kHistoryLength = 8;

  class PlayerHandler : public CQXSignalHandler {
   public:
    explicit PlayerHandler(CQXAbstractVideoPlayer* player);
    ~PlayerHandler() override;
    PlayerHandler(const PlayerHandler&) = delete;
    PlayerHandler& operator=(const PlayerHandler&) = delete;

    CQXAbstractVideoPlayer* GetPlayer() const { return m_player; }
    const std::vector<CQXAbstractVideoPlayer::PlayerState>& GetRecentStates() const { return m_recentStates; }
    const std::vector<CQXString>& GetRecentSignals() const { return m_recentSignals; }
    const std::vector<CQXAbstractVideoPlayer::TimedMetadata>& GetRecentTimedMetadata() const {
      return m_recentTimedMetadata;
    }

    void AddSignalEntry(const CQXString& text);

   private:
    void ConnectSignals();
    void OnBufferingStarted();
    void OnBufferingEnded();
    void OnErrorOccurred(CQXAbstractVideoPlayer::Error error);
    void OnPreparing();
    void OnReady();
    void OnPlaying();
    void OnPaused();
    void OnPlaybackComplete();
    void OnCurrentTimeUpdated(uint64_t ms);
    void OnDurationChanged(uint64_t ms);
    void OnStateChanged(CQXAbstractVideoPlayer::PlayerState state);
    void OnAvailableAudioTracksChanged(std::vector<CQXAbstractVideoPlayer::AudioTrackInfo> tracks);
    void OnAvailableClosedCaptionsTracksChanged(std::vector<CQXAbstractVideoPlayer::ClosedCaptionsTrackInfo> tracks);
    void OnTimedMetadata(CQXAbstractVideoPlayer::TimedMetadata metadata);

    std::vector<CQXAbstractVideoPlayer::PlayerState> m_recentStates;
    std::vector<CQXString> m_recentSignals;
    std::vector<CQXAbstractVideoPlayer::TimedMetadata> m_recentTimedMetadata;
    CQXAbstractVideoPlayer* m_player;
  };

  // What the page reads of the selected player at the start of each frame.
  struct PlayerSnapshot {
    CQXString name;
    CQXString version;
    CQXAbstractVideoPlayer::ClosedCaptionsTrackInfo activeCaptionsTrack;
    CQXAbstractVideoPlayer::AudioTrackInfo activeAudioTrack;
    CQXAbstractVideoPlayer::Statistics statistics;
    uint64_t durationMs = 0;
    uint64_t positionMs = 0;
    std::vector<CQXAbstractVideoPlayer::SeekableRange> seekableRanges;
    CQXAbstractVideoPlayer::PlayerState state;
    bool captionsTracksAvailable = false;
    bool audioTracksAvailable = false;
    int32_t surfaceCapabilities = 0;
    int32_t videoWidth = 0;
    int32_t videoHeight = 0;
  };

  CQXPlayerWidget();
  ~CQXPlayerWidget() override;

  void OnClicked() override;
  void OnConfigurationItemClicked(uint32_t index) override;
  void Draw() override;
  bool Update(bool* stop) override;
  std::vector<ConfigurationItem> GetConfigurationItems() override;

  // A player joined or left the engine's player list.
  static void RegisterPlayer(CQXAbstractVideoPlayer* player);
  static void UnregisterPlayer(CQXAbstractVideoPlayer* player);
  // The handlers in the order their players joined.
  static const std::vector<std::unique_ptr<PlayerHandler>>& GetHandlers();

  static CQXString GetStateText(const CQXAbstractVideoPlayer::PlayerState& state);

  uint32_t GetSelectedIndex() const { return m_selectedIndex; }
  // The page's lines as drawn in the last frame, one text per line (a continued line joined, an
  // empty line as an empty text).
  const std::vector<CQXString>& GetDrawnLines() const { return m_drawnLines; }

 private:
  void DrawPlayerInformation(PlayerHandler& handler, glm::vec2& pen);
  void DrawTextLine(const CQXString& text, glm::vec2& pen, uint32_t sizeClass, const CQXColor& background,
                    const CQXColor& color);
  void NextLine(glm::vec2& pen);
  void PreviousLine(glm::vec2& pen);

  uint32_t m_selectedIndex = 0;
  CQXGeometryBatch* m_batch = nullptr;
  float m_lineHeight = 0.0f;
  bool m_continuing = false;
  std::vector<CQXString> m_drawnLines;
};
