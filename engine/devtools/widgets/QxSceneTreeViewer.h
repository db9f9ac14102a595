#pragma once
// The model and painter of the scene tree viewer: every node of the scenes staged when it was last
// enabled, one indented, colour-coded line each, drawn over a darkened screen; a selection cursor
// moved by keys and the wheel; collapsible branches; and the selected node shown on screen with
// its bounds, its ancestors' bounds, its pivot, its size and its matrices.
//
// The viewer is itself the selection signal: every drawn frame whose window holds the selected
// line emits it once with that line's node.
//
// Scenes and collapsed nodes are held through their proxies, so a scene destroyed while the viewer
// is on is skipped and a collapsed node that went is simply forgotten.
//
// The enabled flag gates navigation only (every key but F2, and the wheel); the tree is drawn
// whatever it says.
//
// Threads: the main thread only.

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/string/QxString.h"
#include "signal/event/QxEvent.h"
#include "signal/signal/QxSignal.h"

class CQXGeometryBatch;
class CQXKeyEvent;
class CQXSceneManager;
class CQXSceneNode;
class CQXSceneNodeProxy;

class CQXSceneTreeViewer : public CQXSignal<CQXSceneNode*> {
 public:
  static constexpr float kLineHeight = 16.0f;
  static constexpr float kIndent = 16.0f;
  // Lines of the screen height kept free of the tree.
  static constexpr int32_t kReservedLines = 12;
  static constexpr uint32_t kPageLines = 10;

  explicit CQXSceneTreeViewer(CQXSceneManager* sceneManager);
  ~CQXSceneTreeViewer() override;

  // Switching on forgets the collapsed nodes and takes the scene manager's staged scenes afresh.
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return m_enabled; }

  // Places the window of drawn lines around the selection; always true (redraw every frame).
  bool Update();
  void Draw();
  void HandleKeyEvent(const CQXKeyEvent& event);
  // z < 0 moves the selection down a line, z > 0 up; only ActionWheel while enabled.
  void HandleWheel(int32_t z, CQXEvent::Type type);

  uint32_t GetFirstLine() const { return m_firstLine; }
  uint32_t GetLastLine() const { return m_lastLine; }
  int32_t GetSelection() const { return m_selection; }
  // The node of the selected line in the last drawn frame; null when that line lay outside the
  // window or the node has gone since.
  CQXSceneNode* GetSelectedNode() const;
  // Lines the last frame counted, drawn or not.
  uint32_t GetLineCount() const { return m_lineCounter; }
  bool IsCollapsed(const CQXSceneNode* node) const;
  // The texts of the lines drawn in the last frame, top to bottom.
  const std::vector<CQXString>& GetDrawnLines() const { return m_drawnLines; }

 private:
  void DrawNodeLine(CQXSceneNode* node, glm::vec2& pen, bool parentVisible);
  CQXString BuildSelectedLineText(CQXSceneNode* node) const;
  void DrawSelectionDetails(CQXSceneNode* node);
  void DrawOffScreenArrow(float centreX, bool up);
  void DrawMatrixBlocks(CQXSceneNode* node);

  bool m_enabled = false;
  uint32_t m_firstLine = 0;
  uint32_t m_lastLine = 0;
  int32_t m_selection = 0;
  std::shared_ptr<CQXSceneNodeProxy> m_selectedNode;
  uint32_t m_lineCounter = 0;
  std::vector<std::shared_ptr<CQXSceneNodeProxy>> m_scenes;
  std::set<std::shared_ptr<CQXSceneNodeProxy>> m_collapsed;
  CQXSceneManager* m_sceneManager = nullptr;

  // Per frame.
  CQXGeometryBatch* m_batch = nullptr;
  glm::vec2 m_screen{0.0f};
  std::vector<CQXString> m_drawnLines;
};
