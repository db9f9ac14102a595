#pragma once
// How captions travel from a player to the screen: every renderer takes the same six calls. A
// player owns one CQXClosedCaptionsDispatcher (its platform player creates it), itself a renderer
// that forwards each call to the renderers registered with it, in registration order; a video
// surface view registers its captions node while it shows the player's surface.
//
// Threads: main thread only.

#include <cstdint>
#include <vector>

#include "foundation/string/QxString.h"

struct ClosedCaption;

class IQXClosedCaptionsRenderer {
 public:
  virtual ~IQXClosedCaptionsRenderer() = default;

  virtual void ClearCaptions() = 0;
  // Removes every caption added with retained 0.
  virtual void RemoveUnretainedCaptions() = 0;
  virtual void ReservedRendererOperation() = 0;
  virtual void AddCaption(const ClosedCaption& caption) = 0;
  // Removes the captions filed under their text.
  virtual void RemoveCaption(const CQXString& text) = 0;
  // The playback position in ms: captions whose end time has passed go.
  virtual void UpdateTime(uint64_t timeMs) = 0;
};

class CQXClosedCaptionsDispatcher : public IQXClosedCaptionsRenderer {
 public:
  CQXClosedCaptionsDispatcher() = default;
  CQXClosedCaptionsDispatcher(const CQXClosedCaptionsDispatcher&) = delete;
  CQXClosedCaptionsDispatcher& operator=(const CQXClosedCaptionsDispatcher&) = delete;

  // The dispatcher itself is refused with a warning; a registered renderer is not added twice.
  void RegisterRenderer(IQXClosedCaptionsRenderer* renderer);
  // Unknown renderers are ignored.
  void UnregisterRenderer(IQXClosedCaptionsRenderer* renderer);

  void ClearCaptions() override;
  void RemoveUnretainedCaptions() override;
  void ReservedRendererOperation() override;
  void AddCaption(const ClosedCaption& caption) override;
  void RemoveCaption(const CQXString& text) override;
  void UpdateTime(uint64_t timeMs) override;

 private:
  std::vector<IQXClosedCaptionsRenderer*> m_renderers;
};
