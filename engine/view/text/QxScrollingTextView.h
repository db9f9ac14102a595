#pragma once
// A long text, plain or marked up, shown as a vertically scrolling list: every line of the text is
// one item built from the item template, whose text node "Placeholder-Text" receives the line (and
// its style runs). Up and Down page through the text, a remote's trackpad drags it, and an
// optional child "scrollbar" is sized and moved as a simple scroll indicator.
//
// The item template must be set (SetItemTemplate) before the text. A template "focusable" property
// makes the view focusable and lets it take keys and trackpad gestures (QxFocusRequirement.h).
//
// Threads: the main thread only, like every view.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/string/QxMarkupParser.h"
#include "foundation/string/QxString.h"
#include "view/list/QxListView.h"

class CQXAssetViewTemplate;
namespace qorvex_private {
class ScrollingTextListAdapter;
}  // namespace qorvex_private

class CQXScrollingTextView : public CQXListView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXScrollingTextView, QX_RTTI_INSTANTIABLE, CQXListView)

 public:
  CQXScrollingTextView();
  ~CQXScrollingTextView() override;

  // A column layout unless the template names one, then the list view's Init, the keys and the
  // indicator.
  bool Init() override;
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;

  // The view template of that name for every line; false (logged) when there is none. A template
  // set before is replaced and the text cleared (warned).
  bool SetItemTemplate(const CQXString& name);
  // One item per line of text; an empty line shows as a blank.
  void SetText(const CQXString& text);
  // The text with its style tags (foundation/string/QxMarkupParser.h), parsed by the item's text node
  // into lines that keep their runs.
  void SetMarkedUpText(const CQXString& text);
  // No lines; back at the top at once.
  void Clear();
  const CQXString& GetText() const { return m_text; }
  // The marked-up text when one was set, the plain text otherwise.
  const CQXString& GetSourceText() const { return m_markedUpText.IsEmpty() ? m_text : m_markedUpText; }
  const std::shared_ptr<CQXAssetViewTemplate>& GetItemTemplate() const { return m_itemTemplate; }
  // The number of lines.
  uint32_t GetLineCount() const;

  // A full pass measures the lines anew: the indicator follows the content's new height.
  void Arrange() override;

 protected:
  std::unique_ptr<IQXLayout> CreateDefaultLayout() override;

 private:
  void AppendLines(const CQXString& plainText, const std::vector<CQXTextStyle>* runs);
  void RefreshList();
  // The indicator's height from the view's and the content's heights.
  void SizeIndicator(bool overflowing = false);
  void PlaceIndicator(float fraction);
  bool HandleKeyDown(int32_t keyCode);
  bool HandleTrackpad(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event);
  // View height on screen over surface height, 1 when either is unknown.
  float GetTrackpadScale();

  std::shared_ptr<CQXAssetViewTemplate> m_itemTemplate;
  CQXString m_text;
  CQXString m_markedUpText;
  float m_indicatorTravel = 0.0f;
  float m_indicatorY = 0.0f;
  // The content height the indicator was last sized for.
  float m_indicatorContentHeight = 0.0f;
  std::shared_ptr<CQXSceneNodeProxy> m_indicator;
  // The adapter the list owns.
  qorvex_private::ScrollingTextListAdapter* m_adapter = nullptr;
  bool m_trackpadDragging = false;
};
