#pragma once
// Marked-up text: text with inline style tags, turned into the plain text to lay out and a list
// of styles, each covering a run of that plain text.
//
// A tag opens with "\{" and closes with "}"; its content is key:value pairs separated by ";".
// A tag with style keys starts a style derived from the current one, an "end" tag (or an empty
// tag) returns to the previous one, and a tag holding only "\" or "escape" writes a literal "\{".
// In a tag, double quotes protect ":", ";", "}" and white space; a backslash makes the next
// character literal, though outside quotes it cannot keep a "}" from closing the tag.
//
// Threads: the parser holds no state, so any thread may parse, several at once. Requested fonts
// are resolved through the font lookup the text engine installs (SetFontLookup); it must answer on
// any thread that parses.

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"

// The style of one run of text.
struct CQXTextStyle {
  int32_t fontId = -1;  // a font of the text engine; -1: no known font
  int32_t fontSize = 0;
  int32_t leading = 0;
  bool allCaps = false;
  int32_t underline = 0;  // 0 none, 1 underlined
  int32_t script = 0;     // 0 normal, 1 subscript, 2 superscript
  int32_t baselineShift = 0;
  int32_t tracking = 0;
  int32_t kerning = 0;
  CQXColor color;
  // Code point of the plain text at which the run stops, exclusive; -1: the end of the text. A
  // run starts where the previous one ends (the first at 0).
  int32_t end = -1;
};

// Named styles that a tag's "style" key refers to; supplied by the caller of Parse.
class IQXExternalStylesProvider {
 public:
  virtual ~IQXExternalStylesProvider() = default;
  // The style's definition as tag content ("color:red; u"); text without pairs for an unknown
  // name. reserved is 0.
  virtual CQXString GetStyle(const CQXString& name, int32_t reserved) const = 0;
};

// The text engine's font lookups, which turn requested font families and styles into font IDs.
class IQXMarkupFontLookup {
 public:
  virtual ~IQXMarkupFontLookup() = default;
  // The first font whose family and style equal these, ignoring case; -1 when none does.
  virtual int32_t GetFontIdByFamily(const CQXString& family, const CQXString& style) const = 0;
  // The family and style of a font; false for an ID no font has.
  virtual bool GetFontInfo(int32_t fontId, CQXString* family, CQXString* style) const = 0;
};

class CQXTextMarkupParser {
 public:
  virtual ~CQXTextMarkupParser() = default;
  // Clears and fills whichever results are given. Returns false when a problem was found; a
  // problem never stops the parse, so the results are usable either way. Problems are logged
  // only with log set, except an unreadable colour, which is always logged.
  virtual bool Parse(const CQXString& text, const CQXTextStyle& defaultStyle, const IQXExternalStylesProvider* styles,
                     bool log, CQXString* plainText, std::vector<CQXTextStyle>* runs) const = 0;
};

class CQXQorveXMarkupParser : public CQXTextMarkupParser {
 public:
  using StylePairs = std::vector<std::pair<CQXString, CQXString>>;

  bool Parse(const CQXString& text, const CQXTextStyle& defaultStyle, const IQXExternalStylesProvider* styles, bool log,
             CQXString* plainText, std::vector<CQXTextStyle>* runs) const override;

  // Whether the text holds a tag opener at all; text without one needs no parsing.
  static bool ContainsMarkup(const CQXString& text);

  // Tag content as (key, value) pairs, and back: JoinStylePairs escapes and quotes what
  // SplitStylePairs would otherwise read differently, and leaves out pairs with an empty key.
  static StylePairs SplitStylePairs(const CQXString& content);
  static CQXString JoinStylePairs(const StylePairs& pairs);

  // Installed by the text engine when it starts, and removed (null) before it goes. Without one,
  // no requested font is found.
  static void SetFontLookup(const IQXMarkupFontLookup* lookup);
};
