// Locales and their tags, the current locale, and the three-letter country-code table checked
// against Debian's iso-codes data read by Python.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "QxLogCapture.h"
#include "foundation/value/QxLocale.h"

namespace {

// "alpha_3 alpha_2" lines of the iso-codes list of ISO 3166-1 as installed.
std::map<std::string, std::string> IsoCodesAlpha3ToAlpha2() {
  const char* command =
      "/usr/bin/python3 -c 'import json\n"
      "for e in json.load(open(\"/usr/share/iso-codes/json/iso_3166-1.json\"))[\"3166-1\"]:\n"
      "    print(e[\"alpha_3\"], e[\"alpha_2\"])'";
  std::map<std::string, std::string> codes;
  FILE* pipe = ::popen(command, "r");
  if (pipe == nullptr) return codes;
  char alpha3[8];
  char alpha2[8];
  while (std::fscanf(pipe, "%7s %7s", alpha3, alpha2) == 2) codes[alpha3] = alpha2;
  ::pclose(pipe);
  return codes;
}

TEST(LocaleTest, TagNeedsBothParts) {
  EXPECT_EQ(CQXLocale("en", "US").GetTag().GetStdString(), "en_US");
  EXPECT_EQ(CQXLocale("en", "").GetTag().GetStdString(), "");
  EXPECT_EQ(CQXLocale("", "US").GetTag().GetStdString(), "");
  EXPECT_EQ(CQXLocale().GetTag().GetStdString(), "");
  // Nothing is case-folded.
  EXPECT_EQ(CQXLocale("EN", "us").GetTag().GetStdString(), "EN_us");
}

TEST(LocaleTest, CurrentLocaleIsSetByCopyAndSurvivesSelfAssignment) {
  const CQXLocale before = CQXLocale::GetCurrentLocale();
  EXPECT_EQ(before.GetTag().GetStdString(), "");
  CQXLocale::SetCurrentLocale(CQXLocale("de", "AT"));
  CQXLocale::SetCurrentLocale(CQXLocale::GetCurrentLocale());
  EXPECT_EQ(CQXLocale::GetCurrentLocale().GetLanguage().GetStdString(), "de");
  EXPECT_EQ(CQXLocale::GetCurrentLocale().GetCountry().GetStdString(), "AT");
  EXPECT_EQ(CQXLocale::GetCurrentLocale().GetTag().GetLength(), 5u);
  CQXLocale::SetCurrentLocale(before);
}

// The table is the standard as it stood from 2004 to 2006: today's list without the 11 codes
// assigned since, plus the Netherlands Antilles and Serbia and Montenegro.
TEST(CountryCodeTest, TableEqualsIsoCodesOfItsTime) {
  std::map<std::string, std::string> expected = IsoCodesAlpha3ToAlpha2();
  ASSERT_EQ(expected.size(), 249u) << "the iso-codes package lists another edition";
  for (const char* later : {"SRB", "MNE", "GGY", "IMN", "JEY", "BLM", "MAF", "BES", "CUW", "SXM", "SSD"}) {
    ASSERT_EQ(expected.erase(later), 1u) << later;
    qxtest::LogCapture capture;
    EXPECT_EQ(CQXLocale::ConvertCountryCodeToAlpha2(later).GetStdString(), "") << later;
    EXPECT_TRUE(capture.Contains("Country code not found.")) << later;
  }
  expected["ANT"] = "AN";
  expected["SCG"] = "CS";
  ASSERT_EQ(expected.size(), 240u);
  qxtest::LogCapture capture;
  for (const auto& [alpha3, alpha2] : expected) {
    EXPECT_EQ(CQXLocale::ConvertCountryCodeToAlpha2(alpha3).GetStdString(), alpha2) << alpha3;
  }
  EXPECT_TRUE(capture.Lines().empty());
}

TEST(CountryCodeTest, EdgeCases) {
  struct Case {
    const char* code;
    const char* alpha2;
    const char* logged;  // null: nothing
  };
  const Case cases[] = {
      {"USA", "US", nullptr},
      {"GBR", "GB", nullptr},
      {"ALA", "AX", nullptr},
      {"ANT", "AN", nullptr},
      {"usa", "", "Country code not found."},
      {"SRB", "", "Country code not found."},
      {"US", "", "Invalid country code length."},
      {"USAA", "", "Invalid country code length."},
      {"", "", "Invalid country code length."},
      // Three code points in six bytes pass the length test and are then not found.
      {"\xC3\x9C\xC3\x9C\xC3\x9C", "", "Country code not found."},
  };
  for (const Case& c : cases) {
    qxtest::LogCapture capture;
    const CQXString& result = CQXLocale::ConvertCountryCodeToAlpha2(c.code);
    EXPECT_EQ(result.GetStdString(), c.alpha2) << c.code;
    if (c.logged == nullptr) {
      EXPECT_TRUE(capture.Lines().empty()) << c.code;
    } else {
      ASSERT_EQ(capture.Lines().size(), 1u) << c.code;
      EXPECT_EQ(capture.Lines()[0].message, c.logged);
      EXPECT_EQ(capture.Lines()[0].tag, "CQXLocale");
      EXPECT_EQ(capture.Lines()[0].severity, CQXLogSeverity::Error);
    }
  }
}

}  // namespace
