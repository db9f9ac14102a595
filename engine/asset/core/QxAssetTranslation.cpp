/*
 * Holds one share of a translator for the asset and gives it up on release.
 */
#include "asset/core/QxAssetTranslation.h"

#include "foundation/string/QxTranslation.h"

struct CQXAssetTranslation::Priv {
  std::shared_ptr<CQXMOTranslator> translator;
};

CQXAssetTranslation::CQXAssetTranslation() : m_priv(std::make_unique<Priv>()) {}

CQXAssetTranslation::CQXAssetTranslation(const CQXString& path, int resolve) : CQXAssetTranslation() {
  SetPath(path, resolve);
}

CQXAssetTranslation::~CQXAssetTranslation() = default;

void CQXAssetTranslation::SetTranslator(const std::shared_ptr<CQXMOTranslator>& translator) {
  m_priv->translator = translator;
}

// Does not load, unlike a getter that fetches on demand: the pointer is null until SetTranslator
// and again after ReleaseData.
const std::shared_ptr<CQXMOTranslator>& CQXAssetTranslation::GetTranslator() const { return m_priv->translator; }

void CQXAssetTranslation::ReleaseData() { m_priv->translator.reset(); }
