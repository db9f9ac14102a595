/*
 * Sorts fonts into generic kinds by family name and answers style requests with font ids. A name
 * is first reduced to its letters, then classified by an exact table of known families and,
 * failing that, by words inside it. Registration files a family under its name and under its kind
 * as one shared object, so a change made through either index shows in both. Lookups try the name
 * first and fall back to the leading family of the kind, which depends on registration keeping
 * each kind's list sorted.
 */
#include "text/QxGenericFontRegistry.h"

#include <algorithm>
#include <cctype>

namespace {

// Digits, spaces, punctuation and the bytes of non-ASCII characters are dropped, so "PT Mono" and
// "pt-mono 2" share the key "ptmono". Every lookup and registration must pass through here for
// keys to match.
std::string Normalise(const char* name) {
  std::string result;
  for (const char* c = name; *c != '\0'; ++c) {
    if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z')) {
      result += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
  }
  return result;
}

using Kind = CQXGenericFontRegistry::GenericFontType;

// Built on the first call and kept for the life of the program. The names are normalised while
// building, so the groups can hold them in readable spelling.
const std::map<std::string, Kind>& KnownFamilies() {
  static const std::map<std::string, Kind> table = [] {
    const struct {
      Kind kind;
      std::vector<const char*> names;
    } groups[] = {
        {CQXGenericFontRegistry::MonospaceSansSerif,
         {"default", "Andale Mono", "Letter Gothic Std", "Liberation Mono", "Lucida Console", "Monaco", "OCR A Std",
          "Osaka", "PT Mono"}},
        {CQXGenericFontRegistry::ProportionalSansSerif,
         {"Arial", "Avantgarde", "Calibri", "Gill Sans", "Helvetica", "Verdana"}},
        {CQXGenericFontRegistry::ProportionalSerif,
         {"Bookman", "Cambria", "Georgia", "New Century Schoolbook", "Palatino", "Times", "Times New Roman"}},
        {CQXGenericFontRegistry::MonospaceSerif,
         {"Courier", "Courier New", "Lucidatypewriter", "Orator Std", "PCMYungjo", "Prestige Elite Std"}},
        {CQXGenericFontRegistry::Casual, {"Comic Sans", "Comic Sans MS", "Florence", "Zapf Chancery"}},
        {CQXGenericFontRegistry::Cursive, {"Coronetscript", "Parkavenue", "Zapfino"}},
        {CQXGenericFontRegistry::Smallcaps, {"Aller", "Andada", "Carrois Gothic SC"}},
    };
    std::map<std::string, Kind> built;
    for (const auto& group : groups) {
      for (const char* name : group.names) {
        built.emplace(Normalise(name), group.kind);
      }
    }
    return built;
  }();
  return table;
}

// Expects a name already normalised. The table goes first because the words can mislead or say too
// little: "comicsansms" contains "sans" yet is Casual, and "liberationmono" names neither sans nor
// serif.
Kind ClassifyNormalised(const std::string& name) {
  const std::map<std::string, Kind>& known = KnownFamilies();
  if (auto it = known.find(name); it != known.end()) {
    return it->second;
  }
  auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
  // Tested before the proportional kinds, so "dejavusansmono" becomes MonospaceSansSerif rather
  // than stopping at "sans".
  if (has("mono")) {
    if (has("sans")) return CQXGenericFontRegistry::MonospaceSansSerif;
    if (has("serif")) return CQXGenericFontRegistry::MonospaceSerif;
    return CQXGenericFontRegistry::Unknown;
  }
  if (has("casual")) return CQXGenericFontRegistry::Casual;
  if (has("cursive")) return CQXGenericFontRegistry::Cursive;
  if (has("smallcaps")) return CQXGenericFontRegistry::Smallcaps;
  // Must precede the "serif" test: "sansserif" contains both words.
  if (has("sans")) return CQXGenericFontRegistry::ProportionalSansSerif;
  if (has("serif")) return CQXGenericFontRegistry::ProportionalSerif;
  return CQXGenericFontRegistry::Unknown;
}

}  // namespace

int32_t CQXGenericFontRegistry::FontFamily::GetFontId(int32_t style) const {
  switch (style) {
    case Regular:
      return regularId;
    case Bold:
      return boldId;
    case BoldItalic:
      return boldItalicId;
    case Italic:
      return italicId;
    default:
      return -1;
  }
}

std::string CQXGenericFontRegistry::NormalizeFamilyName(const CQXString& familyName) {
  return Normalise(familyName.GetCString());
}

CQXGenericFontRegistry::GenericFontType CQXGenericFontRegistry::Classify(const CQXString& familyName) {
  return ClassifyNormalised(Normalise(familyName.GetCString()));
}

const char* CQXGenericFontRegistry::GetTypeName(int32_t kind) {
  // Indexed by GenericFontType, so the order must follow the enum's values.
  static const char* const kNames[] = {"Monospace Serif",
                                       "Proportional Serif",
                                       "Monospace Sans Serif",
                                       "Proportional Sans Serif",
                                       "Casual",
                                       "Cursive",
                                       "Smallcaps",
                                       "Unknown"};
  return kind >= 0 && kind < 8 ? kNames[kind] : kNames[Unknown];
}

void CQXGenericFontRegistry::RegisterFont(int32_t fontId, const CQXString& familyName, const CQXString& styleName) {
  const std::string name = Normalise(familyName.GetCString());
  const GenericFontType kind = ClassifyNormalised(name);
  // Leaving before the maps are touched keeps Unknown out of m_byKind, and so a fallback for an
  // unclassified name finds no family.
  if (kind == Unknown) {
    return;
  }
  // Indexing inserts a null pointer for a new name; the reference lets the block below fill that
  // same entry.
  std::shared_ptr<FontFamily>& family = m_byName[name];
  if (!family) {
    family = std::make_shared<FontFamily>();
    family->name = familyName;
    family->kind = kind;
    m_byKind[kind].push_back(family);
  }
  std::string style = styleName.GetCString();
  // Only this copy is lower-cased, so "Bold Italic" and "bolditalic" choose the same slot.
  std::transform(style.begin(), style.end(), style.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool bold = style.find("bold") != std::string::npos;
  const bool italic = style.find("italic") != std::string::npos;
  int32_t& slot = bold && italic ? family->boldItalicId
                  : bold         ? family->boldId
                  : italic       ? family->italicId
                                 : family->regularId;
  // A later font of the same style replaces the earlier id.
  slot = fontId;
  ++family->styleCount;
  std::vector<std::shared_ptr<FontFamily>>& list = m_byKind[family->kind];
  // The count just changed, so the order is restored here. Being stable, the sort leaves ties as
  // they stood: a family that reaches two fonts second stays behind the one that got there first.
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a->styleCount > b->styleCount; });
}

int32_t CQXGenericFontRegistry::GetFontId(const CQXString& familyName, int32_t style) const {
  const std::string name = Normalise(familyName.GetCString());
  if (auto it = m_byName.find(name); it != m_byName.end()) {
    const int32_t id = it->second->GetFontId(style);
    // A known family without the style falls through to its kind, so a bold request may be
    // answered by another family's bold font.
    if (id != -1) {
      return id;
    }
  }
  auto kind = m_byKind.find(ClassifyNormalised(name));
  if (kind == m_byKind.end() || kind->second.empty()) {
    return -1;
  }
  const FontFamily& first = *kind->second.front();
  const int32_t id = first.GetFontId(style);
  // The regular id may itself be -1, when the leading family has only other styles.
  return id != -1 ? id : first.regularId;
}

// The registry keeps ownership of the family returned, and later registrations may change its
// contents.
const CQXGenericFontRegistry::FontFamily* CQXGenericFontRegistry::GetFamily(const CQXString& familyName) const {
  auto it = m_byName.find(Normalise(familyName.GetCString()));
  return it != m_byName.end() ? it->second.get() : nullptr;
}
