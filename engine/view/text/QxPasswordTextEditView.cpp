/*
 * Keeps the real text in the base text field and sends a masked copy to the display. Refresh
 * decides whether the last character stays readable and then starts a one-shot timer. The timer,
 * and the overridden edits and events, end that through HideRevealedCharacter. The overrides call
 * the base first, so that masking works on the text and caret the base has left behind.
 */
#include "view/text/QxPasswordTextEditView.h"

#include "scene/manager/QxSceneManager.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "signal/event/QxInputEvent.h"
#include "signal/time/QxTimer.h"

QX_RTTI_REGISTER(CQXPasswordTextEditView);

namespace {

constexpr uint64_t kRevealMilliseconds = 2000;
constexpr char32_t kBullet = U'\u2022';

}  // namespace

struct CQXPasswordTextEditView::Priv {
  bool masked = true;
  CQXTimer revealTimer;
  CQXString mask{kBullet};
};

CQXPasswordTextEditView::CQXPasswordTextEditView() : m_priv(std::make_unique<Priv>()) {
  SetInputType(Password);
  m_priv->revealTimer.SetSingleShot(true);
}

CQXPasswordTextEditView::~CQXPasswordTextEditView() = default;

bool CQXPasswordTextEditView::Init() {
  // Sets the default time on each run, so a duration set before Init does not last.
  m_priv->revealTimer.SetInterval(kRevealMilliseconds);
  // Once, also when Init runs again.
  m_priv->revealTimer.TimedOut.Disconnect(*this, &CQXPasswordTextEditView::OnRevealTimeout);
  m_priv->revealTimer.TimedOut.Connect(*this, &CQXPasswordTextEditView::OnRevealTimeout);
  return CQXTextEditView::Init();
}

CQXString CQXPasswordTextEditView::MaskedText(bool reveal) const {
  CQXString text = GetText();
  const uint32_t length = text.GetLength();
  if (length == 0) return text;
  CQXString masked;
  // Starts at 1 to leave room for the last character: "abc" gives two masks here, then "c" when
  // revealing or a third mask when not.
  for (uint32_t i = 1; i < length; ++i) masked.Append(m_priv->mask);
  masked.Append(reveal ? CQXString(text.GetCodePointAt(length - 1)) : m_priv->mask);
  return masked;
}

void CQXPasswordTextEditView::Refresh() {
  if (!m_priv->masked) {
    CQXTextEditView::Refresh();
    return;
  }
  // The text changed at its end since it was last shown.
  const CQXTextSceneNode* node = GetTextNode();
  // The masked text has as many code points as the real one, so a differing length means an edit
  // not yet shown: with "abc" on display and "abcd" in the field, "d" is revealed. A refresh
  // without an edit finds equal lengths and reveals nothing.
  const bool reveal =
      GetCaret() == GetLength() && node != nullptr && node->GetText().GetLength() != static_cast<uint32_t>(GetLength());
  UpdateDisplay(MaskedText(reveal));
  // Each further reveal starts the timer again, so the time counts from the latest one.
  if (reveal) m_priv->revealTimer.Start();
}

void CQXPasswordTextEditView::HideRevealedCharacter() {
  m_priv->revealTimer.Stop();
  if (m_priv->masked) UpdateDisplay(MaskedText(false));
}

void CQXPasswordTextEditView::OnRevealTimeout(int /*id*/) { HideRevealedCharacter(); }

bool CQXPasswordTextEditView::HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) {
  const bool handled = CQXTextEditView::HandleEvent(dispatcher, event);
  // Typed characters stay readable until the timer; anything else masks them at once.
  if (event != nullptr && event->GetType() != CQXEvent::KeyInput && event->GetType() != CQXEvent::KeyUp)
    HideRevealedCharacter();
  return handled;
}

void CQXPasswordTextEditView::SetText(const CQXString& text, bool notifyKeyboard) {
  // A copy: text may be this view's own, which the base's SetText replaces.
  const CQXString copy = text;  // NOLINT(performance-unnecessary-copy-initialization)
  CQXTextEditView::SetText(copy, notifyKeyboard);
  HideRevealedCharacter();
}

bool CQXPasswordTextEditView::DeleteText(int32_t before, int32_t after) {
  const bool result = CQXTextEditView::DeleteText(before, after);
  HideRevealedCharacter();
  return result;
}

void CQXPasswordTextEditView::UpdateText(const CQXString& text, int32_t caret) {
  const CQXString previous = GetText();
  CQXTextEditView::UpdateText(text, caret);
  // Only text the keyboard appended at the end, with the caret after it, stays readable.
  const CQXString current = GetText();
  // Going from "abc" to "abcd" with the caret at 4 leaves "d" readable; a caret at 2, or a change
  // to "abd", masks everything.
  if (!current.StartsWith(previous) || caret != static_cast<int32_t>(current.GetLength())) HideRevealedCharacter();
}

void CQXPasswordTextEditView::SetCaretPosition(int32_t caret) {
  CQXTextEditView::SetCaretPosition(caret);
  HideRevealedCharacter();
}

bool CQXPasswordTextEditView::CommitText(const CQXString& text) {
  const bool result = CQXTextEditView::CommitText(text);
  HideRevealedCharacter();
  return result;
}

void CQXPasswordTextEditView::SetMasked(bool masked) {
  if (masked == m_priv->masked) return;
  m_priv->masked = masked;
  Refresh();
  // After unmasking this only stops a timer still running, as the display already shows the plain
  // text.
  HideRevealedCharacter();
  NotifyNodeObserver(QxNodeMaskingChanged);
}

bool CQXPasswordTextEditView::IsMasked() const { return m_priv->masked; }

void CQXPasswordTextEditView::SetMaskCharacter(uint32_t codePoint) {
  m_priv->mask = CQXString(static_cast<char32_t>(codePoint));
}

uint32_t CQXPasswordTextEditView::GetMaskCharacter() const { return m_priv->mask.GetCodePointAt(0); }

void CQXPasswordTextEditView::SetRevealDuration(uint64_t milliseconds) {
  m_priv->revealTimer.SetInterval(milliseconds);
}

// The timer keeps microseconds.
uint64_t CQXPasswordTextEditView::GetRevealDuration() const { return m_priv->revealTimer.GetInterval() / 1000; }
