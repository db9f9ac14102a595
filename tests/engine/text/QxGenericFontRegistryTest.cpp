#include "text/QxGenericFontRegistry.h"

#include <gtest/gtest.h>

namespace {

using Registry = CQXGenericFontRegistry;

TEST(TextGenericFonts, ClassifiesByTableThenByKeyword) {
  const struct {
    const char* name;
    Registry::GenericFontType kind;
  } cases[] = {
      {"Sans Serif Mono", Registry::MonospaceSansSerif},
      {"Mono Serif", Registry::MonospaceSerif},
      {"MyMonoFont", Registry::Unknown},
      {"Arial Black", Registry::Unknown},
      {"Times New Roman", Registry::ProportionalSerif},
      {"times-new-roman", Registry::ProportionalSerif},
      {"Comic Sans MS", Registry::Casual},
      {"PT Mono", Registry::MonospaceSansSerif},
      {"Open Sans", Registry::ProportionalSansSerif},
      {"Noto Serif 2", Registry::ProportionalSerif},
      {"Fancy Cursive", Registry::Cursive},
      {"Casual Hand", Registry::Casual},
      {"Small Caps", Registry::Smallcaps},
  };
  for (const auto& c : cases) EXPECT_EQ(Registry::Classify(CQXString(c.name)), c.kind) << c.name;
  EXPECT_STREQ(Registry::GetTypeName(Registry::ProportionalSansSerif), "Proportional Sans Serif");
  EXPECT_STREQ(Registry::GetTypeName(7), "Unknown");
}

TEST(TextGenericFonts, LooksUpByFamilyThenByTheKindsRichestFamily) {
  Registry registry;
  registry.RegisterFont(1, CQXString("Georgia"), CQXString("Regular"));
  registry.RegisterFont(2, CQXString("Times New Roman"), CQXString("Regular"));
  registry.RegisterFont(3, CQXString("times-new-roman"), CQXString("Bold Italic"));
  registry.RegisterFont(4, CQXString("Arial Black"), CQXString("Regular"));  // no kind: not recorded

  EXPECT_EQ(registry.GetFontId(CQXString("Georgia"), Registry::Regular), 1);
  EXPECT_EQ(registry.GetFontId(CQXString("TIMES NEW ROMAN"), Registry::BoldItalic), 3);
  // Georgia has no bold: the serif family with the most styles has none either, so its regular.
  EXPECT_EQ(registry.GetFontId(CQXString("Georgia"), Registry::Bold), 2);
  // Another serif name, and a style outside the four.
  EXPECT_EQ(registry.GetFontId(CQXString("Palatino"), Registry::BoldItalic), 3);
  EXPECT_EQ(registry.GetFontId(CQXString("Georgia"), 9), 2);
  EXPECT_EQ(registry.GetFontId(CQXString("Arial Black"), Registry::Regular), -1);
  EXPECT_EQ(registry.GetFontId(CQXString("Helvetica"), Registry::Regular), -1);
}

}  // namespace
