#pragma once
// The "Focus Debugger" developer widget: while On it draws over the application, every frame, a
// diagnosis of directional focus in the panel's scene manager: the focused view (orange), its
// focus root (lawngreen), the view focus would move to in each direction (blue, with arrows),
// optionally every focusable (magenta) and non-focusable view (gray, labelled with the reason),
// a box naming these views with a legend, and a time-stamped history of focus changes. It only
// reads the focus engine; it never moves focus.
//
// Threads: the main thread only.

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

#include <glm/vec2.hpp>

#include "devtools/QxDevWidget.h"
#include "foundation/value/QxColor.h"

class CQXFocusEngine;
class CQXGeometryBatch;
class CQXSceneNode;
class CQXSceneNodeProxy;
class CQXSceneView;

class CQXFocusWidget : public CQXDevWidget {
  QX_RTTI_SCRIPTABLE_CLASS(CQXFocusWidget, QX_RTTI_INSTANTIABLE, CQXDevWidget)

 public:
  static constexpr size_t kHistoryLength = 10;

  struct HistoryEntry {
    CQXColor color;
    CQXString text;
    CQXString textWithParents;
  };

  CQXFocusWidget();
  ~CQXFocusWidget() override;

  void OnClicked() override;
  void OnConfigurationItemClicked(uint32_t index) override;
  void Draw() override;
  // Polls the focus while the history is shown; true when something was recorded.
  bool Update(bool* stop) override;
  std::vector<ConfigurationItem> GetConfigurationItems() override;

  // Records a focus change (view may be null); true when anything was recorded.
  bool OnFocusChanged(CQXSceneView* view);
  bool PollFocus();

  // "(None)", the name or "(0x…)", then the ancestors' names ("Cell> List> Root") or the class.
  static CQXString GetNodeLabel(CQXSceneNode* node, bool withParents);
  static CQXString GetNodeLabelWithClass(CQXSceneNode* node);

  const std::deque<HistoryEntry>& GetHistory() const { return m_history; }
  // The text of the names box as drawn in the last frame; empty when it was not drawn.
  const CQXString& GetInformationText() const { return m_informationText; }

 private:
  enum Pass { NonFocusable, Focusable };

  CQXFocusEngine* GetFocusEngine() const;
  // Has the panel's scene drawn again after a focus change.
  void RequestSceneRedraw();
  void AddHistoryEntry(const CQXColor& color, const CQXString& text, const CQXString& textWithParents);
  void OutlineTree(CQXSceneNode* node, Pass pass);
  void OutlineOnce(CQXSceneNode* view, const CQXColor& color);
  void DrawViewOutline(CQXSceneNode* view, const CQXColor& color, const CQXString& label, const CQXString& shortLabel);
  void DrawConnector(CQXSceneNode* focused, CQXSceneNode* target, int32_t direction, const CQXColor& color);
  void DrawInformationBox(CQXSceneNode* const* targets);
  void DrawHistory();
  CQXString FormatNamesLine(const char* label, CQXSceneNode* view, const CQXColor& color) const;
  glm::vec2 ScreenSize() const;

  bool m_outlineNextItems = true;
  bool m_outlineFocusables = false;
  bool m_outlineNonFocusables = false;
  bool m_showNodeNames = true;
  bool m_showLegend = false;
  bool m_tabFocus = false;
  bool m_showFocusHistory = false;
  bool m_showParentsNames = false;
  std::deque<HistoryEntry> m_history;
  uint64_t m_startTimeUs = 0;
  std::shared_ptr<CQXSceneNodeProxy> m_lastFocusedView;
  std::shared_ptr<CQXSceneNodeProxy> m_lastFocusRoot;

  // Per frame.
  CQXGeometryBatch* m_batch = nullptr;
  CQXSceneNode* m_focused = nullptr;
  CQXSceneNode* m_focusRoot = nullptr;
  std::set<const CQXSceneNode*> m_outlined;
  CQXString m_informationText;
};
