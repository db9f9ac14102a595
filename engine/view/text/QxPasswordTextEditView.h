#pragma once
// The text field with masking: while masked, the text node shows one mask character per code
// point, and a character just typed at the end stays readable until the reveal time has passed
// or another event (a key press, a click, a focus change) arrives. GetText answers the real text;
// only the display is masked. Unmasked, the field behaves as the plain text field.
//
// Threads: the main thread only.

#include <cstdint>
#include <memory>

#include "view/text/QxTextEditView.h"

class CQXPasswordTextEditView : public CQXTextEditView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXPasswordTextEditView, QX_RTTI_INSTANTIABLE, CQXTextEditView)

 public:
  // Masked, with U+2022 as the mask; the input type is Password.
  CQXPasswordTextEditView();
  ~CQXPasswordTextEditView() override;

  bool Init() override;
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;
  void SetText(const CQXString& text, bool notifyKeyboard) override;
  bool DeleteText(int32_t before, int32_t after) override;
  void UpdateText(const CQXString& text, int32_t caret) override;
  void SetCaretPosition(int32_t caret) override;
  bool CommitText(const CQXString& text) override;
  void Refresh() override;

  void SetMasked(bool masked);
  bool IsMasked() const;
  // The mask becomes the one code point.
  void SetMaskCharacter(uint32_t codePoint);
  uint32_t GetMaskCharacter() const;
  // How long a typed character stays readable.
  void SetRevealDuration(uint64_t milliseconds);
  uint64_t GetRevealDuration() const;

 private:
  struct Priv;

  // The mask once per code point; with reveal the last one is the text's own.
  CQXString MaskedText(bool reveal) const;
  // Masks the whole text at once.
  void HideRevealedCharacter();
  void OnRevealTimeout(int id);

  std::unique_ptr<Priv> m_priv;
};
