#pragma once
// Captions travel from a player to the screen through IQXClosedCaptionsRenderer. Each player owns a
// CQXClosedCaptionsDispatcher that forwards every call to the renderers registered with it; each
// video surface view owns a CQXClosedCaptionsSceneNode that draws the captions over the video: one
// positioned text node per caption, on its window colour, filed under its text until it is removed
// by key, by its end time, by RemoveUnretainedCaptions or by ClearCaptions.
//
//   dispatcher.RegisterRenderer(captionsNode);
//   dispatcher.AddCaption(caption);          // drawn at once
//   dispatcher.UpdateTime(positionMs);       // captions whose end time passed go
//
// Positions and sizes of a caption are in video pixels; SetVideoSize tells the node the video's
// size, and a later change rescales the captions already shown.
//
// Threads: the main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "scene/node/QxSceneNode.h"

// One styled run of a caption's text. fontSize is the size in pixels the text node is given
// (truncated to an integer).
struct ClosedCaptionSegment {
  ClosedCaptionSegment();

  CQXString text;
  CQXString fontFamily;
  bool italic = false;
  bool bold = false;
  bool underline = false;
  float fontSize;
  CQXColor textColor;
  CQXColor backgroundColor;
};

struct ClosedCaption {
  ClosedCaption();

  std::vector<ClosedCaptionSegment> segments;
  CQXColor windowColor;
  // The anchor point in video pixels.
  float x = 0.0f;
  float y = 0.0f;
  // 2 centres the text on (x, y); 1 puts its top-left corner there; any other value puts the
  // top-left corner there and then shifts the text by its justification within the text box.
  int32_t anchor = 2;
  // 0 left, 1 centre, 2 right.
  int32_t justification = 1;
  // 0 top, 1 middle, 2 bottom of boxHeight.
  int32_t verticalAlignment = 0;
  // Negative: no limit beyond the caption area (0.8 of the video's width).
  float maxWidth = -1.0f;
  float boxHeight = 0.0f;
  // 0: removed by RemoveUnretainedCaptions.
  int32_t retained = 0;
  // Playback time in ms after which the caption goes; 0: no end.
  uint64_t endTimeMs = 0;
};

class IQXClosedCaptionsRenderer {
 public:
  virtual ~IQXClosedCaptionsRenderer() = default;
  virtual void ClearCaptions() = 0;
  virtual void RemoveUnretainedCaptions() = 0;
  virtual void ReservedRendererOperation() = 0;
  virtual void AddCaption(const ClosedCaption& caption) = 0;
  // Removes every caption whose text is key.
  virtual void RemoveCaption(const CQXString& key) = 0;
  virtual void UpdateTime(uint64_t timeMs) = 0;
};

// Forwards each operation to the registered renderers in registration order. Renderers are not
// owned: a renderer unregisters before it is destroyed.
class CQXClosedCaptionsDispatcher : public IQXClosedCaptionsRenderer {
 public:
  CQXClosedCaptionsDispatcher();
  ~CQXClosedCaptionsDispatcher() override;
  CQXClosedCaptionsDispatcher(const CQXClosedCaptionsDispatcher&) = delete;
  CQXClosedCaptionsDispatcher& operator=(const CQXClosedCaptionsDispatcher&) = delete;

  // The dispatcher itself is refused with a warning; a renderer already registered is ignored.
  void RegisterRenderer(IQXClosedCaptionsRenderer* renderer);
  void UnregisterRenderer(IQXClosedCaptionsRenderer* renderer);
  const std::vector<IQXClosedCaptionsRenderer*>& GetRenderers() const { return m_renderers; }

  void ClearCaptions() override;
  void RemoveUnretainedCaptions() override;
  void ReservedRendererOperation() override;
  void AddCaption(const ClosedCaption& caption) override;
  void RemoveCaption(const CQXString& key) override;
  void UpdateTime(uint64_t timeMs) override;

 private:
  std::vector<IQXClosedCaptionsRenderer*> m_renderers;
};

// Draws captions as its children: per caption a container node at the caption's place holding an
// optional background box and the text node.
class CQXClosedCaptionsSceneNode : public CQXSceneNode, public IQXClosedCaptionsRenderer {
  QX_RTTI_SCRIPTABLE_CLASS(CQXClosedCaptionsSceneNode, QX_RTTI_INSTANTIABLE, CQXSceneNode)

 public:
  CQXClosedCaptionsSceneNode();
  ~CQXClosedCaptionsSceneNode() override;

  void ClearCaptions() override;
  void RemoveUnretainedCaptions() override;
  void ReservedRendererOperation() override {}
  void AddCaption(const ClosedCaption& caption) override;
  void RemoveCaption(const CQXString& key) override;
  void UpdateTime(uint64_t timeMs) override;

  // A change from a known size scales the captions shown by new / old per axis.
  void SetVideoSize(const glm::ivec2& size);
  glm::ivec2 GetVideoSize() const { return {m_videoWidth, m_videoHeight}; }
  // The smallest non-zero end time of the captions shown; 0 when none has one.
  uint64_t GetNextExpiryTime() const { return m_nextExpiry; }
  // The container nodes filed under key, in the order they were added.
  std::vector<CQXSceneNode*> GetCaptionNodes(const CQXString& key) const;

 private:
  struct Cue {
    int32_t retained = 0;
    uint64_t endTimeMs = 0;
    std::shared_ptr<CQXSceneNodeProxy> node;
  };

  void RegisterCaptionNode(const CQXString& key, const Cue& cue);
  // Removes the cues the predicate selects (destroying their nodes) and the keys left empty.
  template <class Predicate>
  void RemoveCues(Predicate remove);
  void DestroyCueNode(const Cue& cue);
  void RecomputeNextExpiry();

  int32_t m_videoWidth = 0;
  int32_t m_videoHeight = 0;
  std::map<CQXString, std::vector<Cue>> m_captions;
  uint64_t m_nextExpiry = 0;
};
