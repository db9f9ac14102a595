#pragma once
// Version records: the engine's own (announced in the log when the application is made) and those
// parsed from version texts such as a remote catalogue's minimum and maximum engine versions.
//
// Threads: a record is a value; the engine's record is made on first use and read-only after.

#include <cstdint>

#include "foundation/string/QxString.h"

class CQXVersion {
 public:
  // The empty record: numbers 0, texts empty.
  CQXVersion() = default;
  CQXVersion(int32_t major, int32_t minor, int32_t patch, const CQXString& tag = CQXString(),
             const CQXString& sourceRevision = CQXString(), const CQXString& buildDate = CQXString());

  int32_t GetMajor() const { return m_major; }
  int32_t GetMinor() const { return m_minor; }
  int32_t GetPatch() const { return m_patch; }
  const CQXString& GetTag() const { return m_tag; }
  // An empty tag and the tag "0" both mean none.
  bool HasTag() const;
  const CQXString& GetSourceRevision() const { return m_sourceRevision; }
  const CQXString& GetBuildDate() const { return m_buildDate; }

  // "MAJOR.MINOR.PATCH", then a tag starting with "+" as it is, any other tag after a "-".
  CQXString ToString() const;
  // MAJOR.MINOR.PATCH with an optional tag after "-", "." or "+" (a "+" stays in the tag); a text
  // that does not parse logs why and gives the empty record.
  static CQXVersion FromString(const CQXString& text);

 private:
  int32_t m_major = 0;
  int32_t m_minor = 0;
  int32_t m_patch = 0;
  CQXString m_tag;
  CQXString m_sourceRevision;
  CQXString m_buildDate;
};

// The facts of the running build. The engine's record is defined here; the source revision and
// the build date and time come from the platform port, which fixes them when the program is built.
class CQXBuildInformation {
 public:
  CQXBuildInformation() = delete;

  // Version 1.0.0, tag "0", with the build's revision and date.
  static const CQXVersion& GetInstance();
  // 40 lower-case hexadecimal characters.
  static const CQXString& GetSourceRevision();
  // "Mmm dd yyyy hh:mm:ss", 20 characters.
  static const CQXString& GetBuildDateTime();
};

// Logs the three banner lines of the engine's version, build date and revision (tag "CQXApp").
void QxLogVersionBanner();
