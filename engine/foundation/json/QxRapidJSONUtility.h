#pragma once
// The engine's thin layer over RapidJSON: documents from text or files, typed member readers with
// uniform error reporting, member adders, and values as text.
//
// Error codes stored in the CQXParsingError:
//   0 no error; 1 the text is not JSON (RapidJSON's English description of the failure);
//   2 the root of a text is neither an object nor an array ("The object is not valid.");
//   3 a member is missing ("The data field is missing.");
//   4 a member cannot be converted ("The data field content is not recognized.");
//   5 a file cannot be opened or read.
// Beyond RapidJSON's own checks the readers refuse (code 1) arrays and objects nested deeper than
// kMaxDepth, numbers beyond the range of a double, and bytes after a NUL that ends the root value;
// a number is read as the double nearest to its text, so every double ValueToString prints reads
// back unchanged.
// Member readers log one WARNING and document readers one ERROR line per failure (tag
// "CQXRapidJSONUtility"); on failure the output is left unchanged.
//
// Only RapidJSON's forward declarations come in here; callers that look inside documents include
// "rapidjson/document.h" themselves.
//
// Threads: the functions keep no state; a document is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "foundation/string/QxParsingError.h"
#include "foundation/string/QxString.h"

class CQXDateTime;

class CQXRapidJSONUtility {
 public:
  enum ErrorCode : int32_t {
    NoError = 0,
    ParseError = 1,
    InvalidRoot = 2,
    MissingField = 3,
    UnrecognizedField = 4,
    FileError = 5,
  };

  // Every recursive walk over a value (printing, copying, converting) needs stack in proportion
  // to its nesting, so the engine's JSON stops at the depth the value library stops at.
  static constexpr int kMaxDepth = 100;

  // The common parse of the readers, without logging: size bytes at data into document, which
  // is null after a failure that error describes (code 1). Any root value is accepted.
  static bool ParseJson(const char* data, size_t size, rapidjson::Document& document, CQXParsingError& error);

  // Always a document: null after a failure, which error describes.
  static std::unique_ptr<rapidjson::Document> CreateJsonDocumentFromJsonString(const CQXString& text,
                                                                               CQXParsingError& error);
  // Any root value is accepted from a file.
  static std::unique_ptr<rapidjson::Document> CreateJsonDocumentFromJsonFile(const CQXString& path,
                                                                             CQXParsingError& error);

  // Member readers: false without touching anything when out is null. object that is not a JSON
  // object has no members.
  // The literal true gives true, any other value false; only a missing member fails.
  static bool GetBoolField(const rapidjson::Value& object, const char* name, bool* out, CQXParsingError& error);
  // A boolean, a text CQXString::ToBool reads, or the integer 0 or 1.
  static bool ParseBoolField(const rapidjson::Value& object, const char* name, bool* out, CQXParsingError& error);
  // An integer that fits, or a text CQXString::ToInt32 reads.
  static bool GetIntegerField(const rapidjson::Value& object, const char* name, int32_t* out, CQXParsingError& error);
  // An integer that fits, or a text that starts with a number of that type (no sign for unsigned).
  static bool GetLongField(const rapidjson::Value& object, const char* name, int64_t* out, CQXParsingError& error);
  static bool GetUnsignedLongField(const rapidjson::Value& object, const char* name, uint64_t* out,
                                   CQXParsingError& error);
  // Any number, or a text CQXString::ToFloat reads.
  static bool GetFloatField(const rapidjson::Value& object, const char* name, float* out, CQXParsingError& error);
  static bool GetStringField(const rapidjson::Value& object, const char* name, CQXString* out, CQXParsingError& error);
  // A date text ("2024-05-01", read as its midnight, or an ISO 8601 date-time) or seconds since
  // 1970 from 0 to CQXDateTime::MaxEpochTime.
  static bool GetDateField(const rapidjson::Value& object, const char* name, CQXDateTime* out, CQXParsingError& error);

  // Member adders: append a member to the document's root object, copying the name (and a text
  // value) into the document. False for a null document or a root that is not an object.
  static bool AddMember(rapidjson::Document* document, const CQXString& name, bool value);
  static bool AddMember(rapidjson::Document* document, const CQXString& name, int32_t value);
  static bool AddMember(rapidjson::Document* document, const CQXString& name, int64_t value);
  static bool AddMember(rapidjson::Document* document, const CQXString& name, uint64_t value);
  // Stored as a double.
  static bool AddMember(rapidjson::Document* document, const CQXString& name, float value);
  // Moves value into the document, leaving it null.
  static bool AddMember(rapidjson::Document* document, const CQXString& name, rapidjson::Value& value);
  static bool AddMember(rapidjson::Document* document, const CQXString& name, const CQXString& value);
  static bool AddMember(rapidjson::Document* document, const CQXString& name, const char* value);

  // "NULL", "false"/"true", compact JSON for objects and arrays, a string's text, a number ("%g"
  // for doubles, decimal for integers). An object or array JSON cannot express (a NaN or an
  // infinity inside, or nesting deeper than kMaxDepth) gives an empty text and one ERROR line;
  // a printed object or array is never empty.
  static CQXString ValueToString(const rapidjson::Value& value);
  // RapidJSON's type numbers: 0 "null", 1 and 2 "boolean", 3 "object", 4 "array", 5 "string",
  // 6 "number"; empty for any other number.
  static CQXString GetValueTypeName(int type);
};
