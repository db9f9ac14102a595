#pragma once
// Maps font-family names to generic kinds of font, so that text can ask for a kind (a
// proportional sans-serif font, say) and get a registered font of that kind. Family names are
// compared normalised: ASCII letters only, lower-cased ("Times New Roman" is "timesnewroman").
// The text engine owns one and registers every font it loads.
//
// Threads: used by the text engine's thread (the main thread); nothing is locked.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/string/QxString.h"

class CQXGenericFontRegistry {
 public:
  enum GenericFontType : int32_t {
    MonospaceSerif = 0,
    ProportionalSerif = 1,
    MonospaceSansSerif = 2,
    ProportionalSansSerif = 3,
    Casual = 4,
    Cursive = 5,
    Smallcaps = 6,
    Unknown = 7,
  };

  // Style indices of GetFontId.
  enum Style : int32_t {
    Regular = 0,
    Bold = 1,
    BoldItalic = 2,
    Italic = 3,
  };

  struct FontFamily {
    // As the first font registered into the family spelled it.
    CQXString name;
    GenericFontType kind = Unknown;
    int32_t regularId = -1;
    int32_t boldId = -1;
    int32_t italicId = -1;
    int32_t boldItalicId = -1;
    // Fonts registered into the family, counting those that took over a style's slot.
    uint8_t styleCount = 0;

    // The font of a Style; -1 when the family has none or for another number.
    int32_t GetFontId(int32_t style) const;
  };

  CQXGenericFontRegistry() = default;
  virtual ~CQXGenericFontRegistry() = default;

  // Records the font under its family's style (from the style name: "bold", "italic", both, or
  // regular). Families of no known kind are not recorded.
  void RegisterFont(int32_t fontId, const CQXString& familyName, const CQXString& styleName);
  // The family's font of that style; else, for the family's kind, the font of that style (or the
  // regular one) of the kind's family with the most styles; -1 when the kind has no family.
  int32_t GetFontId(const CQXString& familyName, int32_t style) const;
  // The recorded family of that (normalised) name, or null.
  const FontFamily* GetFamily(const CQXString& familyName) const;

  static GenericFontType Classify(const CQXString& familyName);
  // ASCII letters only, lower-cased.
  static std::string NormalizeFamilyName(const CQXString& familyName);
  static const char* GetTypeName(int32_t kind);

 private:
  std::map<GenericFontType, std::vector<std::shared_ptr<FontFamily>>> m_byKind;
  std::map<std::string, std::shared_ptr<FontFamily>> m_byName;
};
