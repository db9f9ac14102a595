#pragma once
// A developer widget that shows a full page of Geo views over the application. Clicked Off, the
// widget switches On, shows its page and takes the back button; clicked again, it switches Off,
// lets the back button go and hides the page. While On it asks for a redraw every frame, draws the page and hands it
// the key and pointer input.
//
// Threads: the main thread only.

#include <memory>

#include "devtools/QxDevWidget.h"
#include "scene/manager/QxBackButtonHandler.h"

class CQXGeoButton;
class CQXGeoScene;

class CQXDevWidgetWithPage : public CQXDevWidget, public CQXBackButtonHandler::Listener {
 public:
  ~CQXDevWidgetWithPage() override;

  // Off → On, Show() and the back button taken; anything else → Off, the back button let go and
  // Hide().
  void OnClicked() override;
  // A redraw every frame while On.
  bool Update(bool* stop) override;
  // The page, when there is one.
  void Draw() override;
  // Passed to the page; not taken without one.
  bool HandleKeyEvent(const CQXKeyEvent& event) override;
  bool HandlePointerInput(int32_t x, int32_t y, int32_t z, uint8_t button, CQXEvent::Type type, uint8_t pointerId,
                          uint8_t flags) override;

  // Builds the page.
  virtual void Show() = 0;
  // Drops the page.
  virtual void Hide() = 0;

 protected:
  CQXDevWidgetWithPage(const CQXString& title, const CQXString& description);

  // The page's close button: the widget switches itself off through its panel.
  void OnCloseClicked(const std::shared_ptr<CQXGeoButton>& button);

  std::shared_ptr<CQXGeoScene> m_page;
};
