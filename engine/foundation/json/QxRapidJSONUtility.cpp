/*
 * Parses JSON text or files into RapidJSON documents, reads typed members out of them, adds
 * members and turns values back into text. A parse runs from the reader through a bounding handler
 * into the document, and the same handler stands before the writer on the way out, so both
 * directions refuse excessive nesting and numbers that are not finite. Every member reader goes
 * through one shared lookup that reports a missing or unconvertible member in the caller's error
 * object. A parse resets that object first, but a successful member read leaves it alone, so after
 * a series of reads it still holds the last failure.
 */
#include "foundation/json/QxRapidJSONUtility.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>

#include <double-conversion/double-conversion.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxFile.h"
#include "foundation/value/QxDateTime.h"

namespace {

constexpr const char* kRapidJSONUtilityTag = "CQXRapidJSONUtility";

// Built at first use, so a call made while other files' globals are being initialised still finds
// the text ready. The three functions below work the same way.
const CQXString& MissingText() {
  static const CQXString text("The data field is missing.");
  return text;
}
const CQXString& UnrecognizedText() {
  static const CQXString text("The data field content is not recognized.");
  return text;
}
const CQXString& InvalidRootText() {
  static const CQXString text("The object is not valid.");
  return text;
}
const CQXString& FileErrorText() {
  static const CQXString text(
      "There was an error opening the file at the supplied path. Verify you have read permissions and the path " "exists.");
  return text;
}

const char kTooDeepText[] = "Arrays and objects nested deeper than 100 levels.";
static_assert(CQXRapidJSONUtility::kMaxDepth == 100, "kTooDeepText names the limit");

// Iterative, so that the parse itself needs no stack in proportion to the nesting. Numbers arrive
// as text and are converted by BoundedHandler::RawNumber: RapidJSON's own conversion, even with
// kParseFullPrecisionFlag, misreads some numbers with many digits.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

// RapidJSON reports only that the handler ended the parse, not why, so BoundedHandler keeps the
// reason in this form.
enum class Refusal { None, TooDeep, NotFinite };

// Passes SAX events on to target and stops at what the engine's JSON must not hold: nesting past
// kMaxDepth and numbers that are not finite. RapidJSON reads "2e308" as an infinity, and its
// writer fails on one part-way through the output.
// A number given as text becomes the integer RapidJSON would make of it (a text without fraction
// or exponent that fits 64 bits) or else the double nearest to it, so that every double the
// writer prints reads back unchanged.
template <typename Handler>
class BoundedHandler {
 public:
  // Keeps a reference, so the target must outlive the handler.
  explicit BoundedHandler(Handler& target) : m_target(target) {}

  bool Null() { return m_target.Null(); }
  bool Bool(bool value) { return m_target.Bool(value); }
  // The typed number events come from Value::Accept when ValueToString writes a value. A parse
  // with kParseFlags delivers numbers through RawNumber instead.
  bool Int(int value) { return m_target.Int(value); }
  bool Uint(unsigned value) { return m_target.Uint(value); }
  bool Int64(int64_t value) { return m_target.Int64(value); }
  bool Uint64(uint64_t value) { return m_target.Uint64(value); }
  bool Double(double value) {
    if (!std::isfinite(value)) return Refuse(Refusal::NotFinite);
    return m_target.Double(value);
  }
  // The text is used only during the call, so the copy flag is ignored. A JSON number has at least
  // one character, which makes text[0] readable.
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const char* end = text + length;
    if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
      if (text[0] == '-') {
        int64_t integer = 0;
        const auto [stop, failure] = std::from_chars(text, end, integer);
        // An integer out of range fails here and goes on to the conversion to double below.
        if (failure == std::errc() && stop == end) return m_target.Int64(integer);
      } else {
        uint64_t integer = 0;
        const auto [stop, failure] = std::from_chars(text, end, integer);
        // "18446744073709551615" still fits and stays an integer, while "18446744073709551616"
        // becomes a double. A small number such as 5 also arrives as Uint64, but RapidJSON marks
        // the value with every integer type it fits, so IsInt still answers true for it.
        if (failure == std::errc() && stop == end) return m_target.Uint64(integer);
      }
    }
    // Built once and shared by all calls. Text it cannot convert gives NaN, which Double then
    // refuses.
    static const double_conversion::StringToDoubleConverter converter(
        double_conversion::StringToDoubleConverter::NO_FLAGS, 0.0, std::numeric_limits<double>::quiet_NaN(), nullptr,
        nullptr);
    int processed = 0;
    // Goes through this class's Double, not straight to the target, so that "2e308", which
    // converts to infinity, is refused.
    return Double(converter.StringToDouble(text, static_cast<int>(length), &processed));
  }
  bool String(const char* text, rapidjson::SizeType length, bool copy) { return m_target.String(text, length, copy); }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) { return m_target.Key(text, length, copy); }
  // Open comes first, so a container that is refused never reaches the target.
  bool StartObject() { return Open() && m_target.StartObject(); }
  bool EndObject(rapidjson::SizeType count) {
    // An end event only follows a start that Open accepted, so the depth does not drop below 0.
    --m_depth;
    return m_target.EndObject(count);
  }
  bool StartArray() { return Open() && m_target.StartArray(); }
  bool EndArray(rapidjson::SizeType count) {
    --m_depth;
    return m_target.EndArray(count);
  }

  // Meaningful after a failed parse or Accept. None then means that the failure came from the
  // reader or the target, not from this handler.
  Refusal GetRefusal() const { return m_refusal; }

 private:
  bool Open() {
    // The depth counts the containers already open, so 100 nested arrays pass and the 101st is
    // refused.
    if (m_depth >= CQXRapidJSONUtility::kMaxDepth) return Refuse(Refusal::TooDeep);
    ++m_depth;
    return true;
  }
  bool Refuse(Refusal refusal) {
    // The reason is stored before false goes back, since false makes the reader or Accept stop at
    // once.
    m_refusal = refusal;
    return false;
  }

  Handler& m_target;
  // Arrays and objects open at the moment; two siblings side by side count once, not twice.
  int m_depth = 0;
  Refusal m_refusal = Refusal::None;
};

// The member named name, or null. RapidJSON's own lookup asserts on a value that is not an object.
const rapidjson::Value* FindMember(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  const rapidjson::SizeType length = static_cast<rapidjson::SizeType>(std::strlen(name));
  // A linear search, so when a name occurs twice the first member wins.
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    // The lengths are compared first, which keeps memcmp inside both names and tells a name with a
    // NUL inside it from its shorter beginning.
    if (it->name.GetStringLength() == length && std::memcmp(it->name.GetString(), name, length) == 0) {
      return &it->value;
    }
  }
  return nullptr;
}

// The common frame of the member readers: convert answers whether it could store a value.
template <typename Out, typename Convert>
bool ReadField(const rapidjson::Value& object, const char* name, Out* out, CQXParsingError& error,
               const char* missingFormat, const char* failureFormat, Convert convert) {
  // A null argument answers false without touching error or logging.
  if (out == nullptr || name == nullptr) return false;
  // A value that is not an object also gives null here, so it is reported as a missing field.
  const rapidjson::Value* member = FindMember(object, name);
  if (member == nullptr) {
    error.SetCode(CQXRapidJSONUtility::MissingField);
    error.SetMessage(MissingText());
    // The format is handed in by the caller and must take exactly one string, the member name.
    QX_LOG(kRapidJSONUtilityTag, CQXLogSeverity::Warning, missingFormat, name);
    return false;
  }
  // Each convert writes to out only when it answers true, so a failed read leaves the caller's
  // value as it was and a default set beforehand survives. Success does not clear error.
  if (convert(*member, out)) return true;
  error.SetCode(CQXRapidJSONUtility::UnrecognizedField);
  error.SetMessage(UnrecognizedText());
  QX_LOG(kRapidJSONUtilityTag, CQXLogSeverity::Warning, failureFormat, name);
  return false;
}

// A number at the start of text, read by a text stream. A stream reads "-1" as an unsigned number
// by wrapping it around, so a sign is refused for unsigned types.
template <typename Number>
bool ReadStreamNumber(const rapidjson::Value& value, Number* out) {
  if (!value.IsString()) return false;
  const std::string text(value.GetString(), value.GetStringLength());
  if constexpr (std::is_unsigned_v<Number>) {
    // The stream skips leading white space, so the sign is looked for behind it: "  -1" is refused
    // just like "-1".
    const size_t first = text.find_first_not_of(" \t\n\v\f\r");
    if (first != std::string::npos && text[first] == '-') return false;
  }
  std::istringstream in(text);
  Number number{};
  in >> number;
  // Fails on text without a number at its start and on a number too large for the type. What
  // follows the number is not examined, so "12abc" and "12.7" both read as 12.
  if (in.fail()) return false;
  *out = number;
  return true;
}

// The value must be a string, since GetString asserts on other types; the callers test that first.
CQXString StringOf(const rapidjson::Value& value) {
  if (value.GetString() == nullptr) return CQXString();
  return CQXString(value.GetString(), value.GetStringLength());
}

bool Append(rapidjson::Document* document, const CQXString& name, rapidjson::Value& value) {
  // AddMember of RapidJSON asserts on a value that is not an object. A document left null by a
  // failed parse is therefore turned away here.
  if (document == nullptr || !document->IsObject()) return false;
  rapidjson::Document::AllocatorType& allocator = document->GetAllocator();
  // The allocator argument makes RapidJSON copy the name, so it need not live as long as the
  // document.
  rapidjson::Value key(name.GetCString(), static_cast<rapidjson::SizeType>(name.GetByteLength()), allocator);
  // The value is moved in and left null in the caller's hands. Names are not checked for
  // duplicates: adding one twice keeps both members, and FindMember then finds the first.
  document->AddMember(key, value, allocator);
  return true;
}

}  // namespace

// ---- Documents ----

bool CQXRapidJSONUtility::ParseJson(const char* data, size_t size, rapidjson::Document& document,
                                    CQXParsingError& error) {
  // Clears what an earlier call left in error, so the result speaks for this parse alone.
  error.SetCode(NoError);
  error.SetMessage(CQXString());
  // Populate replaces the root only when the parse succeeds. Without this, a document used before
  // would keep its old content after a failure.
  document.SetNull();
  static const char kByteOrderMark[] = "\xEF\xBB\xBF";
  // The reader would reject a UTF-8 byte order mark as an invalid value. The size test comes first
  // to keep memcmp inside short input.
  if (size >= 3 && std::memcmp(data, kByteOrderMark, 3) == 0) {
    data += 3;
    size -= 3;
  }
  // Bounded by size, so the data needs no terminating NUL.
  rapidjson::MemoryStream stream(data, size);
  BoundedHandler<rapidjson::Document> handler(document);
  rapidjson::Reader reader;
  rapidjson::ParseResult result;
  // Populate passes the document in, but the parameter goes unused because the handler already
  // forwards its events to that same document.
  auto parse = [&](rapidjson::Document&) {
    result = reader.Parse<kParseFlags>(stream, handler);
    // The reader takes a NUL byte for the end of the text: one after the root hides the rest.
    if (!result.IsError() && stream.Tell() != size) {
      // For the five bytes of "{}", NUL, "{}" the reader stops content at offset 2, and the
      // comparison with 5 turns that into an error.
      result.Set(rapidjson::kParseErrorDocumentRootNotSingular, stream.Tell());
    }
    return !result.IsError();
  };
  // Populate drops the partly built values of a failed parse, leaving the document null.
  document.Populate(parse);
  if (!result.IsError()) return true;
  error.SetCode(ParseError);
  // After a refusal the code in result says only that parsing was terminated, so the message is
  // chosen by the handler's reason first.
  switch (handler.GetRefusal()) {
    case Refusal::TooDeep:
      error.SetMessage(kTooDeepText);
      break;
    case Refusal::NotFinite:
      // Borrows RapidJSON's own wording for a number too large to store in a double.
      error.SetMessage(rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig));
      break;
    case Refusal::None:
      error.SetMessage(rapidjson::GetParseError_En(result.Code()));
      break;
  }
  return false;
}

std::unique_ptr<rapidjson::Document> CQXRapidJSONUtility::CreateJsonDocumentFromJsonString(const CQXString& text,
                                                                                           CQXParsingError& error) {
  // The returned pointer is never null, even on failure, so callers must look at error and not at
  // the pointer. After a parse error the document holds a null root.
  auto document = std::make_unique<rapidjson::Document>();
  if (!ParseJson(text.GetCString(), text.GetByteLength(), *document, error)) {
    QX_LOG(kRapidJSONUtilityTag, CQXLogSeverity::Error, "CreateJsonDocumentFromJsonString parsing error: %s",
           error.GetMessage().GetCString());
  } else if (!document->IsObject() && !document->IsArray()) {
    // The text "5" parses without fault, so the document keeps that number while error says
    // InvalidRoot.
    error.SetCode(InvalidRoot);
    error.SetMessage(InvalidRootText());
    QX_LOG(kRapidJSONUtilityTag, CQXLogSeverity::Error, "CreateJsonDocumentFromJsonString parsing error: %s",
           error.GetMessage().GetCString());
  }
  return document;
}

std::unique_ptr<rapidjson::Document> CQXRapidJSONUtility::CreateJsonDocumentFromJsonFile(const CQXString& path,
                                                                                         CQXParsingError& error) {
  auto document = std::make_unique<rapidjson::Document>();
  // Read whole: a stream reader takes a failed read for the end of the file and parses the part
  // before it.
  bool failed = false;
  // Logging is turned off here because this function writes its own line for a failed read further
  // down.
  const CQXString text = CQXFile::ReadAll(path, &failed, false);
  if (failed) {
    error.SetCode(FileError);
    error.SetMessage(FileErrorText());
  } else {
    // The root type is not tested on this path: a file that holds only a number or a string is
    // accepted, unlike in CreateJsonDocumentFromJsonString.
    ParseJson(text.GetCString(), text.GetByteLength(), *document, error);
  }
  // Both branches have set error by now, the parse by resetting it first, so nothing from before
  // the call is logged.
  if (error.HasError()) {
    QX_LOG(kRapidJSONUtilityTag, CQXLogSeverity::Error, "CreateJsonDocumentFromJsonFile parsing error: %s",
           error.GetMessage().GetCString());
  }
  return document;
}

// ---- Member readers ----

bool CQXRapidJSONUtility::GetBoolField(const rapidjson::Value& object, const char* name, bool* out,
                                       CQXParsingError& error) {
  // Anything but a JSON true reads as false, including 1 and the string "true"; only a missing
  // member fails. The conversion always succeeds, so the empty failure format is not used.
  // ParseBoolField is the strict counterpart.
  return ReadField(object, name, out, error, "Missing JSON Bool field: (%s)", "",
                   [](const rapidjson::Value& value, bool* result) {
                     *result = value.IsTrue();
                     return true;
                   });
}

bool CQXRapidJSONUtility::ParseBoolField(const rapidjson::Value& object, const char* name, bool* out,
                                         CQXParsingError& error) {
  return ReadField(object, name, out, error, "Missing JSON Bool field: (%s)",
                   "JSON field (%s) found but could not be parsed as bool",
                   [](const rapidjson::Value& value, bool* result) {
                     if (value.IsBool()) {
                       *result = value.GetBool();
                       return true;
                     }
                     if (value.IsString()) {
                       bool failed = false;
                       // ToBool decides which words count as a boolean, and its failure flag keeps
                       // an unknown word from passing as false.
                       const bool parsed = StringOf(value).ToBool(&failed);
                       if (failed) return false;
                       *result = parsed;
                       return true;
                     }
                     // Only the integers 0 and 1 are taken. 2 is refused, and so is 1.0, which the
                     // parse stores as a double.
                     if (value.IsInt() && (value.GetInt() == 0 || value.GetInt() == 1)) {
                       *result = value.GetInt() == 1;
                       return true;
                     }
                     return false;
                   });
}

bool CQXRapidJSONUtility::GetIntegerField(const rapidjson::Value& object, const char* name, int32_t* out,
                                          CQXParsingError& error) {
  return ReadField(object, name, out, error, "Missing JSON Integer field: (%s)",
                   "JSON field (%s) found but could not be parsed as Integer",
                   [](const rapidjson::Value& value, int32_t* result) {
                     // True only for integers that fit 32 bits. 3000000000 and 2.0 are neither
                     // this nor a string, so they end as UnrecognizedField instead of being cut
                     // down.
                     if (value.IsInt()) {
                       *result = value.GetInt();
                       return true;
                     }
                     if (!value.IsString()) return false;
                     bool failed = false;
                     const int32_t parsed = StringOf(value).ToInt32(&failed);
                     if (failed) return false;
                     *result = parsed;
                     return true;
                   });
}

bool CQXRapidJSONUtility::GetLongField(const rapidjson::Value& object, const char* name, int64_t* out,
                                       CQXParsingError& error) {
  return ReadField(object, name, out, error, "Missing JSON Integer field: (%s)",
                   "JSON field (%s) found but could not be parsed as Long",
                   [](const rapidjson::Value& value, int64_t* result) {
                     // 9223372036854775808 is one past the signed range, so it fails this test
                     // and, not being a string, is refused.
                     if (value.IsInt64()) {
                       *result = value.GetInt64();
                       return true;
                     }
                     // Text is read by the stream rules, so here "12abc" gives 12.
                     return ReadStreamNumber(value, result);
                   });
}

bool CQXRapidJSONUtility::GetUnsignedLongField(const rapidjson::Value& object, const char* name, uint64_t* out,
                                               CQXParsingError& error) {
  return ReadField(object, name, out, error, "Missing JSON unsigned long field: (%s)",
                   "JSON field (%s) found but could not be parsed as Unsigned Long",
                   [](const rapidjson::Value& value, uint64_t* result) {
                     // Negative numbers fail this test, and ReadStreamNumber refuses a minus sign
                     // in text, so no negative value wraps around into a large one.
                     if (value.IsUint64()) {
                       *result = value.GetUint64();
                       return true;
                     }
                     return ReadStreamNumber(value, result);
                   });
}

bool CQXRapidJSONUtility::GetFloatField(const rapidjson::Value& object, const char* name, float* out,
                                        CQXParsingError& error) {
  return ReadField(object, name, out, error, "Missing JSON Float field: (%s)",
                   "JSON field (%s) found but could not be parsed as Float",
                   [](const rapidjson::Value& value, float* result) {
                     // Takes integers as well as doubles. The narrowing rounds to the nearest
                     // float, so 16777217 comes out as 16777216.
                     if (value.IsNumber()) {
                       *result = static_cast<float>(value.GetDouble());
                       return true;
                     }
                     if (!value.IsString()) return false;
                     bool failed = false;
                     const float parsed = StringOf(value).ToFloat(&failed);
                     if (failed) return false;
                     *result = parsed;
                     return true;
                   });
}

bool CQXRapidJSONUtility::GetStringField(const rapidjson::Value& object, const char* name, CQXString* out,
                                         CQXParsingError& error) {
  return ReadField(object, name, out, error, "Missing JSON String field: (%s)",
                   "JSON field (%s) found but could not be parsed as String",
                   [](const rapidjson::Value& value, CQXString* result) {
                     // Numbers and booleans are not turned into text; a member holding 5 is
                     // reported as unrecognized.
                     if (!value.IsString()) return false;
                     *result = StringOf(value);
                     return true;
                   });
}

bool CQXRapidJSONUtility::GetDateField(const rapidjson::Value& object, const char* name, CQXDateTime* out,
                                       CQXParsingError& error) {
  return ReadField(object, name, out, error, "Missing JSON Date field: (%s)",
                   "JSON field (%s) found but could not be parsed as Date",
                   [](const rapidjson::Value& value, CQXDateTime* result) {
                     if (value.IsString()) {
                       // Refused before the time is appended, so that an empty member never
                       // reaches the date parser as a bare time of day.
                       if (value.GetStringLength() == 0) return false;
                       // The member holds a date alone, and midnight is added to complete it:
                       // "2024-01-31" is handed on as "2024-01-31 00:00:00".
                       const CQXDateTime date(StringOf(value) + " 00:00:00");
                       if (!date.IsValid()) return false;
                       *result = date;
                       return true;
                     }
                     // A number is taken as seconds since the epoch. Fractions are refused,
                     // because a double is not an Int64.
                     if (!value.IsInt64()) return false;
                     const int64_t seconds = value.GetInt64();
                     // The range is checked while the value still has 64 bits, before the cast to
                     // time_t, which may be narrower.
                     if (seconds < 0 || seconds > static_cast<int64_t>(CQXDateTime::MaxEpochTime)) return false;
                     *result = CQXDateTime(static_cast<time_t>(seconds));
                     return true;
                   });
}

// ---- Member adders ----

bool CQXRapidJSONUtility::AddMember(rapidjson::Document* document, const CQXString& name, bool value) {
  rapidjson::Value member(value);
  return Append(document, name, member);
}

bool CQXRapidJSONUtility::AddMember(rapidjson::Document* document, const CQXString& name, int32_t value) {
  rapidjson::Value member(value);
  return Append(document, name, member);
}

bool CQXRapidJSONUtility::AddMember(rapidjson::Document* document, const CQXString& name, int64_t value) {
  rapidjson::Value member(value);
  return Append(document, name, member);
}

bool CQXRapidJSONUtility::AddMember(rapidjson::Document* document, const CQXString& name, uint64_t value) {
  rapidjson::Value member(value);
  return Append(document, name, member);
}

bool CQXRapidJSONUtility::AddMember(rapidjson::Document* document, const CQXString& name, float value) {
  // Widening is exact but makes the float's rounding visible: 0.1f is stored as about
  // 0.10000000149. NaN and infinity are accepted here, and ValueToString later refuses a document
  // that holds one.
  rapidjson::Value member(static_cast<double>(value));
  return Append(document, name, member);
}

bool CQXRapidJSONUtility::AddMember(rapidjson::Document* document, const CQXString& name, rapidjson::Value& value) {
  // The caller's value is moved from and is null afterwards. Whatever it points to must live as
  // long as the document, which holds when it was built with the document's allocator.
  return Append(document, name, value);
}

bool CQXRapidJSONUtility::AddMember(rapidjson::Document* document, const CQXString& name, const CQXString& value) {
  // Tested here as well as in Append, because the allocator is taken from the document before
  // Append runs.
  if (document == nullptr) return false;
  // The text is copied into the document's allocator, so the caller's string may go away
  // afterwards.
  rapidjson::Value member(value.GetCString(), static_cast<rapidjson::SizeType>(value.GetByteLength()),
                          document->GetAllocator());
  return Append(document, name, member);
}

// Without this overload a string literal would pick the bool one, since C++ prefers the built-in
// conversion from pointer to bool over a conversion to a class. A null pointer is added as an
// empty string.
bool CQXRapidJSONUtility::AddMember(rapidjson::Document* document, const CQXString& name, const char* value) {
  return AddMember(document, name, value != nullptr ? CQXString(value) : CQXString());
}

// ---- Text ----

CQXString CQXRapidJSONUtility::ValueToString(const rapidjson::Value& value) {
  // A top-level value is given as plain text, not as JSON: null reads "NULL" and a string comes
  // without quotes. Inside an object or array the writer produces proper JSON.
  if (value.IsNull()) return CQXString("NULL");
  if (value.IsBool()) return CQXString::BoolText(value.GetBool());
  if (value.IsObject() || value.IsArray()) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // Accept calls itself for every nested container, so the depth limit also bounds the stack
    // used here, which matters for documents built by hand and not by ParseJson.
    BoundedHandler<rapidjson::Writer<rapidjson::StringBuffer>> bounded(writer);
    // The writer stops at the first thing it cannot write; the text up to there is no result.
    if (!value.Accept(bounded)) {
      const Refusal refusal = bounded.GetRefusal();
      QX_LOG(kRapidJSONUtilityTag, CQXLogSeverity::Error, "ValueToString failed: %s",
             refusal == Refusal::TooDeep     ? kTooDeepText
             : refusal == Refusal::NotFinite ? "A number is NaN or infinite."
                                             : "The writer failed.");
      return CQXString();
    }
    // The length is passed along, so the text is not measured again by searching for a NUL.
    return CQXString(buffer.GetString(), static_cast<uint32_t>(buffer.GetSize()));
  }
  if (value.IsString()) return StringOf(value);
  if (value.IsNumber()) {
    char text[64];
    if (value.IsDouble()) {
      // %g keeps six significant digits, so 3.14159265 alone gives "3.14159", while the writer
      // prints the same number inside an array in full.
      std::snprintf(text, sizeof text, "%g", value.GetDouble());
    } else if (value.IsInt()) {
      // The integer tests run from narrow to wide, and each branch prints with the format of its
      // type: 3000000000 is first caught by IsUint.
      std::snprintf(text, sizeof text, "%d", value.GetInt());
    } else if (value.IsUint()) {
      std::snprintf(text, sizeof text, "%u", value.GetUint());
    } else if (value.IsInt64()) {
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value.GetInt64()));
    } else {
      // Only integers above the signed 64-bit range get this far.
      std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value.GetUint64()));
    }
    return CQXString(text);
  }
  return CQXString("UNKNOWN_TYPE");
}

// Takes the value of a rapidjson::Type as an int. RapidJSON has separate types for true and false,
// and both answer "boolean".
CQXString CQXRapidJSONUtility::GetValueTypeName(int type) {
  switch (type) {
    case rapidjson::kNullType:
      return CQXString("null");
    case rapidjson::kFalseType:
    case rapidjson::kTrueType:
      return CQXString("boolean");
    case rapidjson::kObjectType:
      return CQXString("object");
    case rapidjson::kArrayType:
      return CQXString("array");
    case rapidjson::kStringType:
      return CQXString("string");
    case rapidjson::kNumberType:
      return CQXString("number");
    default:
      // A number outside the enumeration gives an empty name.
      return CQXString();
  }
}
