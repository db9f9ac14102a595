/*
 * Holds one locale for the whole process and answers two lookups: the tag of a locale, and the
 * two-letter form of a three-letter country code. The current locale is a single object that
 * SetCurrentLocale overwrites and GetCurrentLocale hands out by reference, with no lock around
 * either. The code conversion shares nothing with it and reads a constant table. Both of its
 * outcomes return a reference to a string with static lifetime, so a caller may keep the result
 * without copying it.
 */
#include "foundation/value/QxLocale.h"

#include <map>

#include "foundation/diagnostics/QxLog.h"

namespace {

// This is a separate object, not a pointer to the caller's, so the locale given to
// SetCurrentLocale may be a temporary.
CQXLocale g_currentLocale;

// The two-letter code cannot be computed by cutting the long one: "AUS" gives "AU", but "AUT"
// gives "AT" and "ALA" gives "AX". Keys must stay unique, because a std::map built from a list
// keeps just one entry for a repeated key.
const std::map<CQXString, CQXString> g_alpha3ToAlpha2 = {
    {"ABW", "AW"}, {"AFG", "AF"}, {"AGO", "AO"}, {"AIA", "AI"}, {"ALA", "AX"}, {"ALB", "AL"}, {"AND", "AD"},
    {"ANT", "AN"}, {"ARE", "AE"}, {"ARG", "AR"}, {"ARM", "AM"}, {"ASM", "AS"}, {"ATA", "AQ"}, {"ATF", "TF"},
    {"ATG", "AG"}, {"AUS", "AU"}, {"AUT", "AT"}, {"AZE", "AZ"}, {"BDI", "BI"}, {"BEL", "BE"}, {"BEN", "BJ"},
    {"BFA", "BF"}, {"BGD", "BD"}, {"BGR", "BG"}, {"BHR", "BH"}, {"BHS", "BS"}, {"BIH", "BA"}, {"BLR", "BY"},
    {"BLZ", "BZ"}, {"BMU", "BM"}, {"BOL", "BO"}, {"BRA", "BR"}, {"BRB", "BB"}, {"BRN", "BN"}, {"BTN", "BT"},
    {"BVT", "BV"}, {"BWA", "BW"}, {"CAF", "CF"}, {"CAN", "CA"}, {"CCK", "CC"}, {"CHE", "CH"}, {"CHL", "CL"},
    {"CHN", "CN"}, {"CIV", "CI"}, {"CMR", "CM"}, {"COD", "CD"}, {"COG", "CG"}, {"COK", "CK"}, {"COL", "CO"},
    {"COM", "KM"}, {"CPV", "CV"}, {"CRI", "CR"}, {"CUB", "CU"}, {"CXR", "CX"}, {"CYM", "KY"}, {"CYP", "CY"},
    {"CZE", "CZ"}, {"DEU", "DE"}, {"DJI", "DJ"}, {"DMA", "DM"}, {"DNK", "DK"}, {"DOM", "DO"}, {"DZA", "DZ"},
    {"ECU", "EC"}, {"EGY", "EG"}, {"ERI", "ER"}, {"ESH", "EH"}, {"ESP", "ES"}, {"EST", "EE"}, {"ETH", "ET"},
    {"FIN", "FI"}, {"FJI", "FJ"}, {"FLK", "FK"}, {"FRA", "FR"}, {"FRO", "FO"}, {"FSM", "FM"}, {"GAB", "GA"},
    {"GBR", "GB"}, {"GEO", "GE"}, {"GHA", "GH"}, {"GIB", "GI"}, {"GIN", "GN"}, {"GLP", "GP"}, {"GMB", "GM"},
    {"GNB", "GW"}, {"GNQ", "GQ"}, {"GRC", "GR"}, {"GRD", "GD"}, {"GRL", "GL"}, {"GTM", "GT"}, {"GUF", "GF"},
    {"GUM", "GU"}, {"GUY", "GY"}, {"HKG", "HK"}, {"HMD", "HM"}, {"HND", "HN"}, {"HRV", "HR"}, {"HTI", "HT"},
    {"HUN", "HU"}, {"IDN", "ID"}, {"IND", "IN"}, {"IOT", "IO"}, {"IRL", "IE"}, {"IRN", "IR"}, {"IRQ", "IQ"},
    {"ISL", "IS"}, {"ISR", "IL"}, {"ITA", "IT"}, {"JAM", "JM"}, {"JOR", "JO"}, {"JPN", "JP"}, {"KAZ", "KZ"},
    {"KEN", "KE"}, {"KGZ", "KG"}, {"KHM", "KH"}, {"KIR", "KI"}, {"KNA", "KN"}, {"KOR", "KR"}, {"KWT", "KW"},
    {"LAO", "LA"}, {"LBN", "LB"}, {"LBR", "LR"}, {"LBY", "LY"}, {"LCA", "LC"}, {"LIE", "LI"}, {"LKA", "LK"},
    {"LSO", "LS"}, {"LTU", "LT"}, {"LUX", "LU"}, {"LVA", "LV"}, {"MAC", "MO"}, {"MAR", "MA"}, {"MCO", "MC"},
    {"MDA", "MD"}, {"MDG", "MG"}, {"MDV", "MV"}, {"MEX", "MX"}, {"MHL", "MH"}, {"MKD", "MK"}, {"MLI", "ML"},
    {"MLT", "MT"}, {"MMR", "MM"}, {"MNG", "MN"}, {"MNP", "MP"}, {"MOZ", "MZ"}, {"MRT", "MR"}, {"MSR", "MS"},
    {"MTQ", "MQ"}, {"MUS", "MU"}, {"MWI", "MW"}, {"MYS", "MY"}, {"MYT", "YT"}, {"NAM", "NA"}, {"NCL", "NC"},
    {"NER", "NE"}, {"NFK", "NF"}, {"NGA", "NG"}, {"NIC", "NI"}, {"NIU", "NU"}, {"NLD", "NL"}, {"NOR", "NO"},
    {"NPL", "NP"}, {"NRU", "NR"}, {"NZL", "NZ"}, {"OMN", "OM"}, {"PAK", "PK"}, {"PAN", "PA"}, {"PCN", "PN"},
    {"PER", "PE"}, {"PHL", "PH"}, {"PLW", "PW"}, {"PNG", "PG"}, {"POL", "PL"}, {"PRI", "PR"}, {"PRK", "KP"},
    {"PRT", "PT"}, {"PRY", "PY"}, {"PSE", "PS"}, {"PYF", "PF"}, {"QAT", "QA"}, {"REU", "RE"}, {"ROU", "RO"},
    {"RUS", "RU"}, {"RWA", "RW"}, {"SAU", "SA"}, {"SCG", "CS"}, {"SDN", "SD"}, {"SEN", "SN"}, {"SGP", "SG"},
    {"SGS", "GS"}, {"SHN", "SH"}, {"SJM", "SJ"}, {"SLB", "SB"}, {"SLE", "SL"}, {"SLV", "SV"}, {"SMR", "SM"},
    {"SOM", "SO"}, {"SPM", "PM"}, {"STP", "ST"}, {"SUR", "SR"}, {"SVK", "SK"}, {"SVN", "SI"}, {"SWE", "SE"},
    {"SWZ", "SZ"}, {"SYC", "SC"}, {"SYR", "SY"}, {"TCA", "TC"}, {"TCD", "TD"}, {"TGO", "TG"}, {"THA", "TH"},
    {"TJK", "TJ"}, {"TKL", "TK"}, {"TKM", "TM"}, {"TLS", "TL"}, {"TON", "TO"}, {"TTO", "TT"}, {"TUN", "TN"},
    {"TUR", "TR"}, {"TUV", "TV"}, {"TWN", "TW"}, {"TZA", "TZ"}, {"UGA", "UG"}, {"UKR", "UA"}, {"UMI", "UM"},
    {"URY", "UY"}, {"USA", "US"}, {"UZB", "UZ"}, {"VAT", "VA"}, {"VCT", "VC"}, {"VEN", "VE"}, {"VGB", "VG"},
    {"VIR", "VI"}, {"VNM", "VN"}, {"VUT", "VU"}, {"WLF", "WF"}, {"WSM", "WS"}, {"YEM", "YE"}, {"ZAF", "ZA"},
    {"ZMB", "ZM"}, {"ZWE", "ZW"},
};

}  // namespace

CQXLocale::~CQXLocale() = default;

// A locale with a language but no country has an empty tag, not "en_", so half a locale never
// yields a partial tag.
CQXString CQXLocale::GetTag() const {
  if (m_language.IsEmpty() || m_country.IsEmpty()) return CQXString();
  CQXString tag(m_language);
  return tag.Append("_").Append(m_country);
}

// The reference is not const, so a change made through it changes the locale for the whole
// process.
CQXLocale& CQXLocale::GetCurrentLocale() { return g_currentLocale; }

// The object is assigned in place: references obtained earlier from GetCurrentLocale stay valid
// and show the new locale.
void CQXLocale::SetCurrentLocale(const CQXLocale& locale) { g_currentLocale = locale; }

const CQXString& CQXLocale::ConvertCountryCodeToAlpha2(const CQXString& code) {
  // Static because the function returns a reference, which must outlive the call on failure too.
  static const CQXString kNone;
  // A code that already has two letters, such as "US", stops here with an error and is not passed
  // through.
  if (code.GetLength() != 3) {
    QX_LOG("CQXLocale", CQXLogSeverity::Error, "Invalid country code length.");
    return kNone;
  }
  // "DEU" is found and gives "DE"; "deu" has the right length but fails here.
  const auto found = g_alpha3ToAlpha2.find(code);
  if (found == g_alpha3ToAlpha2.end()) {
    QX_LOG("CQXLocale", CQXLogSeverity::Error, "Country code not found.");
    return kNone;
  }
  return found->second;
}
