/*
 * Keeps a script's text in a private struct and refreshes the asset's size on every SetText.
 */
#include "asset/core/QxAssetScript.h"

struct CQXAssetScript::Priv {
  CQXString text;
};

CQXAssetScript::CQXAssetScript() : m_priv(std::make_unique<Priv>()) {}

CQXAssetScript::CQXAssetScript(const CQXString& path, int resolve) : CQXAssetScript() { SetPath(path, resolve); }

CQXAssetScript::~CQXAssetScript() = default;

void CQXAssetScript::SetText(const CQXString& text) {
  // Handing back the reference that GetText returned skips the self-assignment, but the size is
  // still recomputed.
  if (&text != &m_priv->text) m_priv->text = text;
  SetApproximateSize(m_priv->text.GetByteLength());
}

const CQXString& CQXAssetScript::GetText() const { return m_priv->text; }

void CQXAssetScript::ReleaseData() { m_priv->text = CQXString(); }
