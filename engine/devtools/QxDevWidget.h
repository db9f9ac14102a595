#pragma once
// The base of every developer tool that is a row of the developer panel.
//
// The panel lists a widget by its title and description, shows its state as the row's ON/OFF box
// (or greys the row out when it is Disabled), and feeds update, draw and input only to widgets in
// state On or Neutral, whether the panel itself is open or closed. The widget reaches back to the
// panel to have its row repainted, to open its configuration sub-panel and to switch itself off
// as if its row had been clicked.
//
// A widget that maps pointer presses to arrow keys gets the held press repeated through its
// key-repeat timer: first after 750 ms, then every 50 ms of engine-clock time until the press ends.
//
// Threads: the main thread only; the key-repeat timer fires through the engine clock there.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"
#include "signal/event/QxEvent.h"
#include "signal/signal/QxSignalHandler.h"

class CQXDevPanel;
class CQXDevWidgetPriv;
class CQXEventHandler;
class CQXKeyEvent;
class CQXSceneNode;

class CQXDevWidget : public CQXSignalHandler, public CQXScriptableRTTIObject {
  QX_RTTI_SCRIPTABLE_CLASS(CQXDevWidget, QX_RTTI_NON_INSTANTIABLE)

 public:
  enum State : int32_t {
    Off = 0,
    On = 1,
    Neutral = 2,
    Disabled = 3,
  };

  // One row of the widget's configuration sub-panel; a click on it reports the row's index.
  struct ConfigurationItem {
    CQXString title;
    CQXString description;
  };

  // Starts Neutral, with every flag clear; each widget class sets its own state.
  CQXDevWidget(const CQXString& title, const CQXString& description);
  ~CQXDevWidget() override;
  CQXDevWidget(const CQXDevWidget&) = delete;
  CQXDevWidget& operator=(const CQXDevWidget&) = delete;

  virtual const CQXString& GetTitle() const;
  virtual const CQXString& GetDescription() const;
  // A click on the widget's row: every concrete widget decides what that means.
  virtual void OnClicked() = 0;
  // Brings the state up to date before the panel repaints the row.
  virtual void RefreshState() {}
  // Opens the configuration sub-panel with GetConfigurationItems; without items it logs an error
  // and leaves the sub-panel as it is.
  virtual void OpenConfiguration();
  virtual void OnConfigurationItemClicked(uint32_t index);
  virtual void OnConfigurationClosed() {}
  virtual void Draw() {}
  // Once per frame; true asks for a redraw. Setting *stop skips the rest of the application's
  // update pass for this frame (an open panel clears it again).
  virtual bool Update(bool* stop);
  // True consumes the key.
  virtual bool HandleKeyEvent(const CQXKeyEvent& event);
  // Raw pointer input in surface pixels, before the application builds its event; true consumes.
  virtual bool HandlePointerInput(int32_t x, int32_t y, int32_t z, uint8_t button, CQXEvent::Type type,
                                  uint8_t pointerId, uint8_t flags);
  // Every event of the default event dispatcher while the panel is closed; true consumes it.
  virtual bool FilterEvent(CQXEventHandler* target, CQXEvent* event);
  virtual std::vector<ConfigurationItem> GetConfigurationItems();

  // The activation toggle and the pointer entry under the names the application's side uses.
  void ToggleActive() { OnClicked(); }
  bool HandleActionEvent(int32_t x, int32_t y, int32_t z, uint8_t button, CQXEvent::Type type, uint8_t pointerId,
                         uint8_t flags) {
    return HandlePointerInput(x, y, z, button, type, pointerId, flags);
  }

  // The panel, which owns the widget, tells it where it stands in the list.
  void AttachToPanel(CQXDevPanel* panel, uint32_t index);
  CQXDevPanel* GetPanel() const;
  uint32_t GetIndex() const;
  State GetState() const;
  // Off or On: the row shows an ON/OFF box.
  bool IsOnOrOff() const;

  void SetPointerAsArrowKeys(bool enabled);
  bool GetPointerAsArrowKeys() const;
  // While On or Neutral the panel consumes every key and pointer input after offering it to the
  // widget, and turns trackpad movement into arrow keys.
  void SetCapturesInput(bool captures);
  bool GetCapturesInput() const;
  // The row shows a configure button.
  void SetConfigurable(bool configurable);
  bool IsConfigurable() const;

  // Has the panel treat a click on this widget's row (how a widget switches itself off).
  void NotifyClicked();
  // Has the panel repaint this widget's row.
  void RefreshItem();
  // The root of the whole displayed scene tree: the topmost ancestor of the panel's widgets view;
  // null while the panel has none.
  CQXSceneNode* GetPanelSceneRoot() const;

  // Starts repeating the key unless a repeat runs already (then the stored key and the running
  // timer stay); either way the key is handled now and the handler's answer returned.
  bool StartKeyRepeat(const CQXKeyEvent& event);
  void StopKeyRepeat();
  bool IsKeyRepeating() const;

  void SetState(State state);

 protected:
  void SetTitle(const CQXString& title);
  void SetDescription(const CQXString& description);

 private:
  void OnKeyRepeatTimer(int timerId);

  std::unique_ptr<CQXDevWidgetPriv> m_priv;
};
