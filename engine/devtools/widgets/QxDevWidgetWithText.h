#pragma once
// A developer widget that shows a page of text lines in a Geo window over the application: a
// title bar with a close button and a scrolling list of lines. Switched On, the page covers the
// screen and takes the back button; minimised, it shrinks to a box in a screen corner that lets
// pointer input outside it reach the application and moves to the next corner when clicked.
//
// Threads: the main thread only.

#include <memory>
#include <vector>

#include "devtools/widgets/QxDevWidgetWithPage.h"
#include "overlay/QxGeometryBatch.h"

class CQXGeoButton;
class CQXGeoCloseButton;
class CQXGeoLabel;
class CQXGeoList;
class CQXGeoScene;

class CQXDevWidgetWithText : public CQXDevWidgetWithPage {
  QX_RTTI_SCRIPTABLE_CLASS(CQXDevWidgetWithText, QX_RTTI_INSTANTIABLE, CQXDevWidget)

 public:
  CQXDevWidgetWithText(const CQXString& title = CQXString("Untitled Text Widget"),
                       const CQXString& description = CQXString());
  ~CQXDevWidgetWithText() override;

  // CreatePage().
  void Show() override;
  // DestroyPage().
  void Hide() override;
  // Only while On.
  void Draw() override;
  // Not taken while minimised or without a page.
  bool HandleKeyEvent(const CQXKeyEvent& event) override;

  // Replaces the lines with the text's non-empty lines, all in one style.
  virtual void SetText(const CQXString& text, const CQXGeometryBatch::TextStyle& style);
  virtual void CreatePage();
  virtual void DestroyPage();
  // Switches the widget off unless it is minimised (then the back key passes on).
  bool OnBackButtonPressed() override;

  // One more line; an empty text shows a single space.
  void AddLine(const CQXString& text, const CQXGeometryBatch::TextStyle& style);
  void SetMinimized(bool minimized);
  bool IsMinimized() const { return m_minimized; }
  // Lays the page out again after a change of title, lines or mode.
  void RefreshPage();
  // The minimised box's corner, as Geo alignment flags.
  uint16_t GetMinimizedAlignment() const { return m_minimizedAlignment; }

  const std::vector<std::shared_ptr<CQXGeoLabel>>& GetLines() const { return m_lines; }
  const std::shared_ptr<CQXGeoScene>& GetPageRoot() const { return m_page; }
  const std::shared_ptr<CQXGeoButton>& GetPagePanel() const { return m_pagePanel; }
  const std::shared_ptr<CQXGeoLabel>& GetTitleLabel() const { return m_titleLabel; }
  const std::shared_ptr<CQXGeoList>& GetLineList() const { return m_lineList; }
  const std::shared_ptr<CQXGeoCloseButton>& GetCloseButton() const { return m_closeButton; }

 protected:
  // A click on the page panel: while minimised, the box moves on to the next screen corner.
  void MoveMinimizedBox(const std::shared_ptr<CQXGeoButton>& panel);

 private:
  bool m_minimized = false;
  std::vector<std::shared_ptr<CQXGeoLabel>> m_lines;
  uint16_t m_minimizedAlignment;
  std::shared_ptr<CQXGeoButton> m_pagePanel;
  std::shared_ptr<CQXGeoLabel> m_titleLabel;
  std::shared_ptr<CQXGeoList> m_lineList;
  std::shared_ptr<CQXGeoCloseButton> m_closeButton;
};
