/*
 * The base of the panel's widgets: it keeps their state, texts and input flags, gives default
 * answers to the handlers that widgets override, and repeats a held key. AttachToPanel ties a
 * widget to its panel and index; before that, calls that need the panel do nothing or return null.
 * A repeat begins in StartKeyRepeat, which delivers the key and starts a timer; OnKeyRepeatTimer
 * delivers a stored copy and starts the timer again, until StopKeyRepeat ends it.
 */
#include "devtools/QxDevWidget.h"

#include "devtools/QxDevPanel.h"
#include "foundation/diagnostics/QxLog.h"
#include "scene/node/QxSceneNode.h"
#include "signal/event/QxInputEvent.h"
#include "signal/time/QxTimer.h"
#include "view/QxSceneView.h"

namespace {

const char kDevWidgetTag[] = "CQXDevWidget";
// A held key repeats first after this long, then at the shorter period.
constexpr uint64_t kKeyRepeatDelayMs = 750;
constexpr uint64_t kKeyRepeatPeriodMs = 50;

}  // namespace

class CQXDevWidgetPriv {
 public:
  // Not owned; null until AttachToPanel.
  CQXDevPanel* panel = nullptr;
  // The number under which the widget reports to the panel; it means nothing while panel is null.
  uint32_t index = 0;
  CQXDevWidget::State state = CQXDevWidget::Neutral;
  CQXString title;
  CQXString description;
  CQXTimer keyRepeatTimer;
  bool pointerAsArrowKeys = false;
  bool capturesInput = false;
  bool configurable = false;
  // Whether a repeat is wanted, not whether the timer runs: it stays true while the timer has
  // fired and the handler is at work.
  bool keyRepeating = false;
  // Made at once, so the timer's handler can dereference it without a check.
  std::unique_ptr<CQXKeyEvent> storedKeyEvent = std::make_unique<CQXKeyEvent>(CQXEvent::KeyDown);
};

QX_RTTI_REGISTER(CQXDevWidget);

CQXDevWidget::CQXDevWidget(const CQXString& title, const CQXString& description)
    : m_priv(std::make_unique<CQXDevWidgetPriv>()) {
  m_priv->title = title;
  m_priv->description = description;
  // Each shot is started by hand after the key was handled, so a slow handler delays the next
  // repeat instead of piling them up.
  m_priv->keyRepeatTimer.SetSingleShot(true);
  m_priv->keyRepeatTimer.TimedOut.Connect(*this, &CQXDevWidget::OnKeyRepeatTimer);
}

CQXDevWidget::~CQXDevWidget() {
  // No repeat may reach a widget that is half destroyed.
  m_priv->keyRepeatTimer.Stop();
  DisconnectAll();
}

const CQXString& CQXDevWidget::GetTitle() const { return m_priv->title; }

const CQXString& CQXDevWidget::GetDescription() const { return m_priv->description; }

void CQXDevWidget::OpenConfiguration() {
  const std::vector<ConfigurationItem> items = GetConfigurationItems();
  if (items.empty()) {
    QX_LOG(kDevWidgetTag, CQXLogSeverity::Error,
           "No configuration items found! Cannot display configuration subpanel.");
    return;
  }
  if (m_priv->panel != nullptr) {
    m_priv->panel->OpenConfigurationSubPanel(this, items);
  }
}

void CQXDevWidget::OnConfigurationItemClicked(uint32_t index) {
  // The cast is needed because %zu expects a size_t and the index is a uint32_t.
  QX_LOG(kDevWidgetTag, CQXLogSeverity::Error,
         "Configuration item %zu clicked, but the OnConfigurationItemClicked function has not been overridden.",
         static_cast<size_t>(index));
}

bool CQXDevWidget::Update(bool* /*stop*/) { return false; }

// False means not handled, and the panel goes on to its next widget unless this one captures
// input.
bool CQXDevWidget::HandleKeyEvent(const CQXKeyEvent& /*event*/) { return false; }

bool CQXDevWidget::HandlePointerInput(int32_t /*x*/, int32_t /*y*/, int32_t /*z*/, uint8_t /*button*/,
                                      CQXEvent::Type /*type*/, uint8_t /*pointerId*/, uint8_t /*flags*/) {
  return false;
}

bool CQXDevWidget::FilterEvent(CQXEventHandler* /*target*/, CQXEvent* /*event*/) { return false; }

std::vector<CQXDevWidget::ConfigurationItem> CQXDevWidget::GetConfigurationItems() { return {}; }

void CQXDevWidget::AttachToPanel(CQXDevPanel* panel, uint32_t index) {
  m_priv->panel = panel;
  m_priv->index = index;
}

CQXDevPanel* CQXDevWidget::GetPanel() const { return m_priv->panel; }

uint32_t CQXDevWidget::GetIndex() const { return m_priv->index; }

CQXDevWidget::State CQXDevWidget::GetState() const { return m_priv->state; }

// Relies on the order of the enum: On and Off have to stay below Neutral.
bool CQXDevWidget::IsOnOrOff() const { return m_priv->state < Neutral; }

// Stores the value and no more, like the setters for the title and description; RefreshItem is the
// separate call that tells the panel.
void CQXDevWidget::SetState(State state) { m_priv->state = state; }

void CQXDevWidget::SetTitle(const CQXString& title) { m_priv->title = title; }

void CQXDevWidget::SetDescription(const CQXString& description) { m_priv->description = description; }

void CQXDevWidget::SetPointerAsArrowKeys(bool enabled) { m_priv->pointerAsArrowKeys = enabled; }

bool CQXDevWidget::GetPointerAsArrowKeys() const { return m_priv->pointerAsArrowKeys; }

// While the panel is closed and the widget is On or Neutral, keys and pointer events that reach it
// count as consumed, whatever its handlers return.
void CQXDevWidget::SetCapturesInput(bool captures) { m_priv->capturesInput = captures; }

bool CQXDevWidget::GetCapturesInput() const { return m_priv->capturesInput; }

void CQXDevWidget::SetConfigurable(bool configurable) { m_priv->configurable = configurable; }

bool CQXDevWidget::IsConfigurable() const { return m_priv->configurable; }

void CQXDevWidget::NotifyClicked() {
  if (m_priv->panel != nullptr) {
    m_priv->panel->OnWidgetClicked(m_priv->index);
  }
}

void CQXDevWidget::RefreshItem() {
  if (m_priv->panel != nullptr) {
    m_priv->panel->RefreshItemView(m_priv->index);
  }
}

// Climbs from the panel's widgets view to the topmost parent; null without a panel or a view.
CQXSceneNode* CQXDevWidget::GetPanelSceneRoot() const {
  if (m_priv->panel == nullptr) {
    return nullptr;
  }
  CQXSceneNode* node = m_priv->panel->GetWidgetsView();
  while (node != nullptr && node->GetParent() != nullptr) {
    node = node->GetParent();
  }
  return node;
}

// A call during a running repeat delivers its event once but changes neither the timer nor the
// stored key.
bool CQXDevWidget::StartKeyRepeat(const CQXKeyEvent& event) {
  if (!m_priv->keyRepeating) {
    m_priv->keyRepeatTimer.Start(kKeyRepeatDelayMs);
    m_priv->keyRepeating = true;
    // A copy of every field, the event's type included.
    m_priv->storedKeyEvent = std::make_unique<CQXKeyEvent>(event);
  }
  // Comes after the timer and the flag are set, so a handler that calls StopKeyRepeat really ends
  // the repeat.
  return HandleKeyEvent(event);
}

void CQXDevWidget::StopKeyRepeat() {
  m_priv->keyRepeatTimer.Stop();
  m_priv->keyRepeating = false;
}

bool CQXDevWidget::IsKeyRepeating() const { return m_priv->keyRepeating; }

// A key pressed at 0 ms comes again at about 750, 800 and 850 ms, plus the time its handler takes.
void CQXDevWidget::OnKeyRepeatTimer(int /*timerId*/) {
  // The handler may stop the repeat, or stop and start another one, so it gets its own copy and
  // the timer runs on only while a repeat is still wanted.
  const CQXKeyEvent event(*m_priv->storedKeyEvent);
  HandleKeyEvent(event);
  // After a stop the flag is false and nothing starts. After a stop and a new start the timer
  // already runs with its 750 ms, which must not be cut to 50.
  if (m_priv->keyRepeating && m_priv->keyRepeatTimer.IsRunning() == 0) {
    m_priv->keyRepeatTimer.Start(kKeyRepeatPeriodMs);
  }
}
