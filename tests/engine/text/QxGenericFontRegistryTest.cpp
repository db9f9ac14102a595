/*
 * Checks how font names are sorted into generic kinds and how a family name plus a style resolves
 * to a font id. Registrations are grouped under a normalized family name, and a lookup that the
 * family cannot satisfy moves on to a family of the same kind. The tests share no state, as those
 * that need a registry build their own, and within each the order of registrations decides the
 * expected ids.
 */
#include "text/QxGenericFontRegistry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Registry = CQXGenericFontRegistry;

// "Comic Sans MS" is Casual although it contains the word Sans, because the table is consulted
// before the keywords. "MyMonoFont" stays Unknown because a keyword buried inside a longer word
// does not count.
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
  // The answer is 2, not Georgia's own regular 1: an unknown style also goes to the serif family
  // with the most styles.
  EXPECT_EQ(registry.GetFontId(CQXString("Georgia"), 9), 2);
  EXPECT_EQ(registry.GetFontId(CQXString("Arial Black"), Registry::Regular), -1);
  // Both recorded families are serif, so nothing can stand in here.
  EXPECT_EQ(registry.GetFontId(CQXString("Helvetica"), Registry::Regular), -1);
}

TEST(TextGenericFonts, StylesFillTheirSlotsAndEveryRegistrationCounts) {
  Registry registry;
  const char* const styles[] = {"Regular", "Bold", "Italic", "Bold Italic"};
  for (int32_t id = 0; id < 4; ++id) registry.RegisterFont(id, CQXString("Times New Roman"), CQXString(styles[id]));
  const Registry::FontFamily* family = registry.GetFamily(CQXString("times-new-roman"));
  // Fatal on failure, since the lines below dereference the pointer.
  ASSERT_NE(family, nullptr);
  EXPECT_STREQ(family->name.GetCString(), "Times New Roman");
  EXPECT_EQ(family->kind, Registry::ProportionalSerif);
  EXPECT_EQ((std::vector<int32_t>{family->regularId, family->boldId, family->italicId, family->boldItalicId}),
            (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(family->styleCount, 4);
  EXPECT_EQ(family->GetFontId(Registry::BoldItalic), 3);
  // A family alone answers -1; falling back to the kind is the registry's work.
  EXPECT_EQ(family->GetFontId(4), -1);

  // This spelling joins the existing family, so the pointer fetched earlier must see the change.
  // Bold goes from 1 to 9 and the count rises to 5 although there are only four slots.
  registry.RegisterFont(9, CQXString("TimesNewRoman"), CQXString("BOLD"));
  EXPECT_EQ(family->boldId, 9);
  EXPECT_EQ(family->styleCount, 5);
  EXPECT_STREQ(family->name.GetCString(), "Times New Roman");
  EXPECT_EQ(Registry::NormalizeFamilyName(CQXString("Times New-Roman 2")), "timesnewroman");
  EXPECT_EQ(registry.GetFamily(CQXString("Arial Black")), nullptr);
}

TEST(TextGenericFonts, TheKindsFamilyWithTheMostStylesAnswersForTheKind) {
  Registry registry;
  registry.RegisterFont(0, CQXString("Georgia"), CQXString("Regular"));
  registry.RegisterFont(1, CQXString("Cambria"), CQXString("Regular"));
  registry.RegisterFont(2, CQXString("Cambria"), CQXString("Bold"));
  // Cambria has two registrations against Georgia's one, so its regular answers.
  EXPECT_EQ(registry.GetFontId(CQXString("Palatino"), Registry::Regular), 1);
  registry.RegisterFont(3, CQXString("Georgia"), CQXString("Italic"));
  registry.RegisterFont(4, CQXString("Georgia"), CQXString("Bold"));
  // Georgia now leads three to two, so the choice follows later registrations.
  EXPECT_EQ(registry.GetFontId(CQXString("Palatino"), Registry::Bold), 4);
}

}  // namespace
