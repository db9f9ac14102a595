#pragma once
// What the developer panel shows: the rows of its widget list (a select button with the widget's
// title, description, shortcut and ON/OFF box, and a triangular configure tab), the header rows
// with their close buttons, and the clipping view that hides the configuration sub-panel while it
// is tucked behind the list.
//
// Threads: the main thread only, like every Geo view.

#include <cstdint>
#include <memory>

#include "devtools/QxDevWidget.h"
#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "overlay/geo/QxGeoButton.h"
#include "overlay/geo/QxGeoView.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"

class CQXAssetTextureBase;

// The select button of a row.
class CQXDevPanelItemButton : public CQXGeoButton {
 public:
  CQXDevPanelItemButton(const glm::vec2& position, const glm::vec2& size);

  void Draw(CQXGeometryBatch& batch) override;

  CQXString title;
  CQXString description;
  // "[1]" .. "[9]", "[a]" .. "[z]", or empty.
  CQXString shortcut;
  uint32_t widgetIndex = 0;
  CQXDevWidget::State state = CQXDevWidget::Neutral;
};

// The configure tab of a row: a triangle pointing at the sub-panel.
class CQXDevPanelItemConfigButton : public CQXGeoButton {
 public:
  CQXDevPanelItemConfigButton(const glm::vec2& position, const glm::vec2& size);

  void Draw(CQXGeometryBatch& batch) override;
  // The focus frame is the triangle's outline, drawn by Draw itself.
  void DrawFocusFrame(CQXGeometryBatch& batch) override;

  CQXColor tabColor{0.0f, 0.0f, 0.0f, 0.75f};
};

// One row of the widget list or of the configuration list. Re-emits its buttons' clicks with the
// row's index.
class CQXDevPanelItemView : public CQXGeoView, public CQXSignalHandler {
 public:
  // The item button fills width − configure-tab width; the configure tab lies at its right.
  CQXDevPanelItemView(const glm::vec2& position, const glm::vec2& size, float itemButtonWidth);
  ~CQXDevPanelItemView() override;

  // Adds the two buttons as children; call once the row is owned by a shared pointer.
  void BuildChildren();

  const std::shared_ptr<CQXDevPanelItemButton>& GetItemButton() const { return m_itemButton; }
  const std::shared_ptr<CQXDevPanelItemConfigButton>& GetConfigButton() const { return m_configButton; }
  int32_t GetIndex() const { return m_index; }
  void SetIndex(int32_t index) { m_index = index; }

  CQXSignal<uint32_t> Clicked;
  CQXSignal<uint32_t> ConfigureClicked;

 private:
  void OnItemButtonClicked();
  void OnConfigButtonClicked();

  std::shared_ptr<CQXDevPanelItemButton> m_itemButton;
  std::shared_ptr<CQXDevPanelItemConfigButton> m_configButton;
  int32_t m_index = -1;
};

// The first row of a list: a large caption, an optional logo and a close button at the right.
class CQXDevPanelHeaderView : public CQXGeoView, public CQXSignalHandler {
 public:
  CQXDevPanelHeaderView(const glm::vec2& position, const glm::vec2& size, const CQXString& text,
                        const std::shared_ptr<CQXAssetTextureBase>& logo);
  ~CQXDevPanelHeaderView() override;

  // Adds the close button; call once the header is owned by a shared pointer.
  void BuildChildren();

  void Draw(CQXGeometryBatch& batch) override;

  const std::shared_ptr<CQXGeoCloseButton>& GetCloseButton() const { return m_closeButton; }
  const CQXString& GetText() const { return m_text; }

  CQXSignal<> Close;

 private:
  void OnCloseClicked();

  std::shared_ptr<CQXAssetTextureBase> m_logo;
  CQXString m_text;
  std::shared_ptr<CQXGeoCloseButton> m_closeButton;
};

// Shows its children only to the right of the widget list, so that the sub-panel can slide out
// from behind it.
class CQXDevPanelSubListClippingView : public CQXGeoView {
 public:
  CQXDevPanelSubListClippingView(const glm::vec2& position, const glm::vec2& size);

  void Draw(CQXGeometryBatch& batch) override;
};
