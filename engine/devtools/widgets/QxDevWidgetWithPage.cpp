/*
 * Ties the life of a full-screen page to the On/Off state of a developer widget. OnClicked is the
 * one place here that toggles: it calls the subclass's Show or Hide, which build and drop m_page,
 * and registers or removes the back button listener. Drawing and input go to m_page when it is set
 * and do nothing otherwise.
 */
#include "devtools/widgets/QxDevWidgetWithPage.h"

#include "overlay/QxGeometryBatch.h"
#include "overlay/geo/QxGeoScene.h"

CQXDevWidgetWithPage::CQXDevWidgetWithPage(const CQXString& title, const CQXString& description)
    : CQXDevWidget(title, description) {
  SetState(Off);
}

CQXDevWidgetWithPage::~CQXDevWidgetWithPage() {
  // A widget destroyed while On is still registered, so the listener is removed here too.
  CQXBackButtonHandler::RemoveListener(this);
  DisconnectAll();
}

void CQXDevWidgetWithPage::OnClicked() {
  if (GetState() == Off) {
    SetState(On);
    Show();
    CQXBackButtonHandler::AddListener(this);
  } else {
    SetState(Off);
    CQXBackButtonHandler::RemoveListener(this);
    Hide();
  }
}

bool CQXDevWidgetWithPage::Update(bool* /*stop*/) { return GetState() == On; }

void CQXDevWidgetWithPage::Draw() {
  if (!m_page) return;
  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  batch->Begin();
  m_page->Draw(*batch);
  batch->End();
}

// The page is held by a local while it handles the input: a click on its close button drops it.
bool CQXDevWidgetWithPage::HandleKeyEvent(const CQXKeyEvent& event) {
  const std::shared_ptr<CQXGeoScene> page = m_page;
  if (!page) return false;
  return page->HandleKeyEvent(event);
}

bool CQXDevWidgetWithPage::HandlePointerInput(int32_t x, int32_t y, int32_t z, uint8_t button, CQXEvent::Type type,
                                              uint8_t pointerId, uint8_t flags) {
  const std::shared_ptr<CQXGeoScene> page = m_page;
  if (!page) return false;
  return page->HandlePointerEvent(x, y, z, button, static_cast<uint8_t>(type), pointerId, flags);
}

// Goes through the same click path as the widget itself, so state, listener and page change
// together.
void CQXDevWidgetWithPage::OnCloseClicked(const std::shared_ptr<CQXGeoButton>& /*button*/) { NotifyClicked(); }
