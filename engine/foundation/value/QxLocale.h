#pragma once
// A language and a country ("en", "US"), and the process-wide current locale that the asset
// locator's locale qualifier compares with folder names through the tag ("en_US"). Neither field is
// checked or case-folded. Beside it, the conversion of ISO 3166-1 three-letter country codes to
// two-letter ones, from the standard as it stood from 2004 to 2006 (with "ANT" and "SCG", without
// the codes assigned later).
//
// Threads: the current locale is set and read on the main thread; the conversion may be called
// from any thread (its table is built before main and never changes).

#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"

class CQXLocale : public CQXScriptableObject {
 public:
  CQXLocale() = default;
  CQXLocale(const CQXString& language, const CQXString& country) : m_language(language), m_country(country) {}
  ~CQXLocale() override;

  const CQXString& GetLanguage() const { return m_language; }
  const CQXString& GetCountry() const { return m_country; }
  // language "_" country when both are set; otherwise empty.
  CQXString GetTag() const;

  // Empty until someone sets it; the port never does.
  static CQXLocale& GetCurrentLocale();
  static void SetCurrentLocale(const CQXLocale& locale);

  // "USA" gives "US". A code that is not three code points long, or not in the table (the lookup
  // is case-sensitive), is logged and gives the empty string.
  static const CQXString& ConvertCountryCodeToAlpha2(const CQXString& code);

 private:
  CQXString m_language;
  CQXString m_country;
};
