/*
 * Turns text with inline tags into plain text and a list of style runs. Parse goes from tag to
 * tag: FindTag locates one, SplitStylePairs cuts its content into pairs, and ApplyPairs turns
 * those into a WorkingStyle and a TagEffect, which says whether to end a style, start one or write
 * a literal opener. A stack holds the open styles above the default one, and AddStyle grows the
 * run list. Fonts are resolved after the last tag, and problems collect in the ParseContext whose
 * verdict Parse returns. The state shared between parses is the atomic g_fontLookup.
 */
#include "foundation/string/QxMarkupParser.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <deque>
#include <string>

#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kMarkupParserTag = "CQXQorveXMarkupParser";
constexpr char kOpener[] = "\\{";
// sizeof counts the NUL, so this is 2: the backslash and the brace.
constexpr size_t kOpenerLength = sizeof(kOpener) - 1;
// Pairs of one tag are applied up to this index, inclusive.
constexpr uint32_t kMaxPairIndex = 1024;

// Not owned. The release store in SetFontLookup pairs with the acquire load in ResolveFont, so a
// parsing thread that sees the pointer also sees the object as it was when installed.
std::atomic<const IQXMarkupFontLookup*> g_fontLookup{nullptr};

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Report(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  QxLogDispatch("", "", 0, kMarkupParserTag, true, format, CQXLogSeverity::Error, &arguments);
  va_end(arguments);
}

// One parse's verdict: a problem fails it, and is logged when the caller asked.
struct ParseContext {
  bool log;
  bool ok = true;

  // The hidden this argument is number 1, so the format is argument 2 here, against 1 for Report.
  void Problem(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

void ParseContext::Problem(const char* format, ...) {
  // Set before the log test, so a parse that logs nothing still returns false.
  ok = false;
  if (!log) return;
  va_list arguments;
  va_start(arguments, format);
  QxLogDispatch("", "", 0, kMarkupParserTag, true, format, CQXLogSeverity::Error, &arguments);
  va_end(arguments);
}

// A style as a tag leaves it: the numeric style and the font it asks for, resolved at the end.
struct WorkingStyle {
  CQXTextStyle style;
  // Empty means not asked for. Nested styles copy both names, so a family from an outer tag and a
  // font style from an inner one are looked up together.
  CQXString family;
  CQXString fontStyle;
};

// Byte offsets of one tag in the marked-up text.
struct TagSpan {
  size_t open = 0;          // the opener
  size_t contentBegin = 0;  // just after the opener
  size_t contentEnd = 0;    // the closing brace
};

// Delimiters are ASCII and UTF-8 never uses ASCII bytes inside a sequence, so scanning bytes finds
// the same tags as scanning code points.
bool FindTag(const std::string& text, size_t from, TagSpan* tag, ParseContext& context) {
  const size_t open = text.find(kOpener, from, kOpenerLength);
  // Running out of openers is the normal end and no problem. Parse treats each false alike and
  // emits the rest of the source as plain text, so an unclosed tag shows up as it was written.
  if (open == std::string::npos) return false;
  bool quoted = false;
  for (size_t i = open + kOpenerLength; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted && c == '\\') {
      if (i + 1 == text.size()) {
        context.Problem("Incomplete escape sequence found in marked-up text.");
        return false;
      }
      // Steps over the escaped character, so that \" does not end the quoted part.
      ++i;
    } else if (!quoted && c == '}') {
      *tag = {open, open + kOpenerLength, i};
      return true;
    }
  }
  if (quoted) {
    context.Problem("Unterminated quoted sequence found when searching for tag end in marked-up text.");
  } else {
    context.Problem("Incomplete tag found in marked-up text.");
  }
  return false;
}

// A key or value being read, with where its quotes were, so that trimming spares quoted blanks.
struct PairPart {
  std::string text;
  // Both offsets count in text, which does not contain the quotes themselves; npos means that no
  // quote was seen.
  size_t firstQuote = std::string::npos;
  size_t lastQuote = 0;

  void MarkQuote() {
    if (firstQuote == std::string::npos) firstQuote = text.size();
    lastQuote = text.size();
  }

  // Blanks are cut only before the first quote and after the last one. With two blanks on either
  // side of a quoted " a ", text has 7 bytes and the quotes are at 2 and 5, so start stops at 2,
  // end at 5, and " a " keeps its blanks.
  CQXString Trimmed() const {
    const size_t startLimit = std::min(firstQuote, text.size());
    size_t start = 0;
    while (start < startLimit && IsWhiteSpace(text[start])) ++start;
    size_t end = text.size();
    while (end > std::max(start, lastQuote) && IsWhiteSpace(text[end - 1])) --end;
    return CQXString(text.substr(start, end - start));
  }
};

// The list must not be empty; Parse puts the default style in it first. Without replaceLast the
// current run is closed at position and a new one follows it.
void AddStyle(std::vector<WorkingStyle>& list, const WorkingStyle& style, int32_t position, bool replaceLast) {
  if (!replaceLast) {
    list.back().style.end = position;
    list.push_back(style);
  } else {
    list.back() = style;
  }
  // While a run is last, its end holds the position where it starts. Parse compares that with the
  // current position to learn whether any text has come since.
  list.back().style.end = position;
}

struct TagEffect {
  bool end = false;
  bool hasStyle = false;
  std::string literal;
};

struct IntegerKey {
  const char* key;
  const char* displayName;
  int32_t CQXTextStyle::* field;
};

constexpr IntegerKey kIntegerKeys[] = {
    {"font-size", "font size", &CQXTextStyle::fontSize},
    {"leading", "leading", &CQXTextStyle::leading},
    {"baseline-shift", "baseline shift", &CQXTextStyle::baselineShift},
    {"tracking", "tracking", &CQXTextStyle::tracking},
    {"kerning", "kerning", &CQXTextStyle::kerning},
    {"kern", "kerning", &CQXTextStyle::kerning},
};

// Takes pairs by value because a "style" key inserts the pairs of the external style into the list
// while it is being walked.
void ApplyPairs(CQXQorveXMarkupParser::StylePairs pairs, WorkingStyle& working, TagEffect& effect,
                const IQXExternalStylesProvider* provider, ParseContext& context) {
  if (pairs.empty()) {
    effect.end = true;
    return;
  }
  CQXTextStyle& style = working.style;
  for (size_t i = 0; i < pairs.size(); ++i) {
    // Pairs 0 to 1024 are applied, 1025 in all. The limit also ends an external style that names
    // itself, which would otherwise go on inserting pairs.
    if (i > kMaxPairIndex) {
      context.Problem(
          "More thab %u key-value pairs found within a single tag. Further key-value pairs will not be " "processed.",
          kMaxPairIndex);
      break;
    }
    const std::string key = pairs[i].first.ToLower().GetStdString();
    const CQXString value = pairs[i].second;
    if (key.empty() || key == "end") {
      if (effect.end) {
        context.Problem("Multiple 'end' key found within the same tag. Only one 'end' key will considered.");
      }
      effect.end = true;
      continue;
    }
    if (key == "\\" || key == "escape") {
      // Does not set hasStyle, so a tag with nothing else leaves the style stack alone.
      effect.literal += kOpener;
      continue;
    }
    // Set before the key is recognised: a tag with an unknown key still pushes a style, and its
    // end tag stays balanced.
    effect.hasStyle = true;
    if (key == "color" || key == "colour") {
      bool error = false;
      const CQXColor color = CQXColor::FromString(value, &error);
      if (error) {
        // A bad colour is reported whatever the caller asked, and still fails the parse.
        context.ok = false;
        Report("Cannot parse color name '%s'", value.GetCString());
        style.color = CQXColor::Named()[CQXColor::Black];
      } else {
        style.color = color;
      }
    } else if (key == "font-family" || key == "font") {
      working.family = value;
    } else if (key == "font-style") {
      working.fontStyle = value;
    } else if (key == "all-caps") {
      style.allCaps = true;
    } else if (key == "subscript" || key == "sub") {
      style.script = 1;
    } else if (key == "superscript" || key == "sup") {
      style.script = 2;
    } else if (key == "underline" || key == "u") {
      style.underline = 1;
    } else if (key == "style") {
      if (provider == nullptr) {
        context.Problem("External style '%s' specified, but no external styles provider has been supplied.",
                        value.GetCString());
        continue;
      }
      CQXQorveXMarkupParser::StylePairs external = CQXQorveXMarkupParser::SplitStylePairs(provider->GetStyle(value, 0));
      if (external.empty()) {
        context.Problem("External style '%s' could not be located in provided external styles provider.",
                        value.GetCString());
        continue;
      }
      // The new pairs go right after the current one, so later pairs of the tag override them: in
      // "style:a; font-size:12", a size of 9 from the external style is applied first and then
      // replaced by 12.
      pairs.insert(pairs.begin() + static_cast<std::ptrdiff_t>(i) + 1, external.begin(), external.end());
    } else {
      const IntegerKey* integer = nullptr;
      for (const IntegerKey& candidate : kIntegerKeys) {
        if (key == candidate.key) integer = &candidate;
      }
      if (integer == nullptr) {
        context.Problem("Unrecognised tag key: '%s' (with value: '%s')", pairs[i].first.GetCString(),
                        value.GetCString());
        continue;
      }
      bool error = false;
      const int32_t number = value.ToInt32(&error);
      if (error) {
        context.Problem("Cannot parse %s '%s' as integer. The %s will remain unchanged.", integer->displayName,
                        value.GetCString(), integer->displayName);
      } else {
        style.*(integer->field) = number;
      }
    }
  }
}

void ResolveFont(WorkingStyle& working, ParseContext& context) {
  if (working.family.IsEmpty() && working.fontStyle.IsEmpty()) return;
  // Loaded once, so both queries below go to the same lookup even if another is installed
  // meanwhile.
  const IQXMarkupFontLookup* lookup = g_fontLookup.load(std::memory_order_acquire);
  CQXString family = working.family;
  CQXString fontStyle = working.fontStyle;
  if (family.IsEmpty() || fontStyle.IsEmpty()) {
    CQXString knownFamily;
    CQXString knownStyle;
    const bool known = lookup != nullptr && lookup->GetFontInfo(working.style.fontId, &knownFamily, &knownStyle);
    // A family alone can go on without a known font, but a font style alone has no family to
    // belong to.
    if (!known && family.IsEmpty()) {
      context.Problem(
          "Unable to locate existing font with ID %lld in order to resolve font style '%s'. The font " "will remain unchanged.",
          static_cast<long long>(working.style.fontId), fontStyle.GetCString());
      return;
    }
    if (family.IsEmpty()) family = knownFamily;
    // A family asked for alone over an unknown font means that family's regular face.
    if (fontStyle.IsEmpty()) fontStyle = knownStyle.IsEmpty() ? CQXString("Regular") : knownStyle;
  }
  const int32_t id = lookup != nullptr ? lookup->GetFontIdByFamily(family, fontStyle) : -1;
  if (id < 0) {
    context.Problem(
        "Unable to locate font with family '%s' and style '%s' for use in marked-up text. The font will " "remain unchanged.",
        family.GetCString(), fontStyle.GetCString());
    return;
  }
  working.style.fontId = id;
}

}  // namespace

bool CQXQorveXMarkupParser::Parse(const CQXString& text, const CQXTextStyle& defaultStyle,
                                  const IQXExternalStylesProvider* styles, bool log, CQXString* plainText,
                                  std::vector<CQXTextStyle>* runs) const {
  if (plainText != nullptr) plainText->Clear();
  if (runs != nullptr) runs->clear();
  ParseContext context{log};
  const std::string& source = text.GetStdString();
  std::string plain;
  int32_t position = 0;
  // Advances position even when no plain text is wanted, because the ends of runs are counted in
  // code points of that text.
  auto emit = [&](const char* bytes, size_t length) {
    if (length == 0) return;
    if (plainText != nullptr) plain.append(bytes, length);
    position += static_cast<int32_t>(CQXString::CountCodePoints(bytes, static_cast<uint32_t>(length)));
  };

  const bool wantRuns = runs != nullptr;
  std::deque<WorkingStyle> stack{WorkingStyle{defaultStyle, {}, {}}};
  std::vector<WorkingStyle> list;
  if (wantRuns) {
    list.push_back(stack.back());
    list.back().style.end = 0;
  }

  size_t scan = 0;
  while (scan < source.size()) {
    TagSpan tag;
    if (!FindTag(source, scan, &tag, context)) break;
    // Copied before an "end" key pops the stack, so a tag with both "end" and style keys derives
    // its new style from the one it closes.
    WorkingStyle working = stack.back();
    if (wantRuns) working.style.end = list.back().style.end;
    TagEffect effect;
    ApplyPairs(SplitStylePairs(CQXString(source.substr(tag.contentBegin, tag.contentEnd - tag.contentBegin))), working,
               effect, styles, context);
    // The text before the tag, and a literal opener from it, belong to the run that is still open,
    // so both are emitted before the run list changes.
    emit(source.data() + scan, tag.open - scan);
    emit(effect.literal.data(), effect.literal.size());
    // Nothing was emitted since the last run began: a new run takes its place instead of leaving
    // an empty one.
    const bool replaceLast = wantRuns && list.back().style.end == position;
    if (effect.end) {
      // The default style at the bottom is never popped, which keeps stack.back() valid after
      // surplus end tags.
      if (stack.size() == 1) {
        context.Problem("Unbalanced tags found in marked-up text at byte position %u", static_cast<unsigned>(scan));
      } else {
        stack.pop_back();
      }
      if (wantRuns) AddStyle(list, stack.back(), position, replaceLast);
    }
    if (effect.hasStyle) {
      if (wantRuns) AddStyle(list, working, position, replaceLast);
      stack.push_back(std::move(working));
    }
    scan = tag.contentEnd + 1;
  }
  if (scan < source.size()) emit(source.data() + scan, source.size() - scan);

  if (wantRuns) {
    // For "a\{u}b\{end}c" the list now holds the default style up to 1, the underlined one up to 2
    // and the default one again with end -1.
    list.back().style.end = -1;
    runs->reserve(list.size());
    for (WorkingStyle& entry : list) {
      // Waiting until here means that replaced runs cost no lookup and that each run is resolved
      // with its final family and font style.
      ResolveFont(entry, context);
      runs->push_back(entry.style);
    }
  }
  if (plainText != nullptr) *plainText = CQXString(std::move(plain));
  return context.ok;
}

bool CQXQorveXMarkupParser::ContainsMarkup(const CQXString& text) {
  return text.GetStdString().find(kOpener, 0, kOpenerLength) != std::string::npos;
}

CQXQorveXMarkupParser::StylePairs CQXQorveXMarkupParser::SplitStylePairs(const CQXString& content) {
  const std::string& text = content.GetStdString();
  StylePairs pairs;
  PairPart key;
  PairPart value;
  bool inValue = false;
  bool quoted = false;
  auto finishPair = [&]() {
    CQXString trimmedKey = key.Trimmed();
    // Drops what stands between two semicolons or after the last one, so "u;" gives a single pair.
    if (!trimmedKey.IsEmpty()) pairs.emplace_back(std::move(trimmedKey), value.Trimmed());
    key = PairPart();
    value = PairPart();
    inValue = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    PairPart& part = inValue ? value : key;
    const char c = text[i];
    // A backslash at the very end has nothing to escape and is kept as text. That is how the tag
    // \{\} gets the key "\", which ApplyPairs turns into a literal opener.
    if (c == '\\' && i + 1 < text.size()) {
      part.text += text[++i];
    } else if (c == '"') {
      quoted = !quoted;
      part.MarkQuote();
    } else if (!quoted && c == ':' && !inValue) {
      inValue = true;
    } else if (!quoted && c == ';') {
      finishPair();
    } else {
      part.text += c;
    }
  }
  // The last pair needs no semicolon.
  finishPair();
  return pairs;
}

namespace {

void AppendEscaped(std::string& out, const CQXString& text) {
  std::string escaped;
  for (const char c : text.GetStdString()) {
    if (c == '"' || c == ':' || c == ';' || c == '\\') escaped += '\\';
    escaped += c;
  }
  CQXString trimmed(escaped);
  // A shorter trimmed copy shows blanks at an end, which SplitStylePairs would cut off unless
  // quoted. The backslashes added above keep their meaning inside the quotes.
  if (trimmed.Trim().GetByteLength() != escaped.size()) {
    out += '"';
    out += escaped;
    out += '"';
  } else {
    out += escaped;
  }
}

}  // namespace

CQXString CQXQorveXMarkupParser::JoinStylePairs(const StylePairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (key.IsEmpty()) continue;
    if (!out.empty()) out += ' ';
    AppendEscaped(out, key);
    // An empty value is written without its colon; SplitStylePairs reads "u;" back as "u" with an
    // empty value.
    if (!value.IsEmpty()) {
      out += ':';
      AppendEscaped(out, value);
    }
    out += ';';
  }
  return CQXString(std::move(out));
}

void CQXQorveXMarkupParser::SetFontLookup(const IQXMarkupFontLookup* lookup) {
  g_fontLookup.store(lookup, std::memory_order_release);
}
