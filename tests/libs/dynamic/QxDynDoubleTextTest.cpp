/*
 * Checks the text that doubleToText writes for a double. The first test fixes single cases, above
 * all where plain digits give way to an exponent. The second lets node write random doubles with
 * its own texts into a temporary file, compares each text, and reads it back to see that the bits
 * survive.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>

#include "QxTestFixtures.h"
#include "dynamic/QxDynText.h"

using qx::dyn::doubleToText;

namespace {

const char* kNode = "/usr/bin/node";

// JavaScript writes exponents as "e+21" and "e-7"; the library writes "E21" and "E-7".
std::string withLibraryExponent(std::string text) {
  // "1e+21" becomes "1E21" and "1e-7" becomes "1E-7". Plain digits, "NaN" and "Infinity" contain
  // no small e and pass unchanged.
  const size_t e = text.find('e');
  if (e == std::string::npos) return text;
  text[e] = 'E';
  if (text[e + 1] == '+') text.erase(e + 1, 1);
  return text;
}

}  // namespace

TEST(DynamicDoubleText, NotationBoundaries) {
  // Plain digits reach up to 1e20 and down to 1e-6; 1e21 and 1e-7 take an exponent. The literal
  // 9007199254740993.0 has no exact double and is already 9007199254740992 when the call gets it.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {42.0, "42"},
      {-1.5, "-1.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1E21"},
      {1.5e300, "1.5E300"},
      {1e-6, "0.000001"},
      {1.25e-6, "0.00000125"},
      {1e-7, "1E-7"},
      {-1.5e-7, "-1.5E-7"},
      {5e-324, "5E-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
      {9007199254740993.0, "9007199254740992"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(doubleToText(c.value), c.text);
}

// The digits and the choice of notation agree with JavaScript's Number-to-String for 100,000
// doubles that node writes at test time, and every text reads back as the same double.
TEST(DynamicDoubleText, AgreesWithNodeOnRandomDoubles) {
  ASSERT_TRUE(std::filesystem::exists(kNode)) << "node is needed to make this fixture";
  qxtest::TempDir dir;
  const std::string tool = (qxtest::ToolsDir() / "dynamic" / "double_texts.js").string();
  const auto run = qxtest::Run(std::string(kNode) + " " + qxtest::ShellQuote(tool) + " " +
                               qxtest::ShellQuote((dir / "doubles.txt").string()) + " 100000 8");
  ASSERT_EQ(run.status, 0) << run.output;

  std::istringstream lines(qxtest::ReadFile(dir / "doubles.txt"));
  std::string bitsText;
  std::string nodeText;
  int checked = 0;
  int mismatches = 0;
  while (lines >> bitsText >> nodeText) {
    // The file gives each double as its 64 bits in hexadecimal, so no decimal parsing can alter
    // the input.
    const uint64_t bits = std::stoull(bitsText, nullptr, 16);
    const double value = std::bit_cast<double>(bits);
    const std::string text = doubleToText(value);
    // JavaScript drops the sign of zero; the library keeps it.
    const std::string expected = bits == 0x8000000000000000ULL ? "-0" : withLibraryExponent(nodeText);
    // Each mismatch is counted, but only the first ten are reported.
    if (text != expected && ++mismatches <= 10) ADD_FAILURE() << bitsText << ": " << text << " vs node " << nodeText;
    if (!std::isnan(value)) {
      const double back = std::strtod(text.c_str(), nullptr);
      if (std::bit_cast<uint64_t>(back) != bits && ++mismatches <= 10)
        ADD_FAILURE() << bitsText << " reads back differently";
    }
    ++checked;
  }
  // An empty or shortened file would otherwise pass without a comparison.
  EXPECT_EQ(checked, 100000);
  EXPECT_EQ(mismatches, 0);
}
