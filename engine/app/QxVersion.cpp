/*
 * Holds a version number with an optional tag, converts it to and from text, and supplies the
 * engine's own version for the log banner. FromString splits at the dots and at the tag separator,
 * logs the part that fails and returns a default version; ToString joins the parts again.
 */
#include "app/QxVersion.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "foundation/diagnostics/QxLog.h"
#include "player/QxAbstractVideoPlayer.h"

namespace {

constexpr const char* kVersionTag = "CQXVersion";

// A whole decimal integer of 32 bits, optionally signed, and nothing else.
bool ParseInt(const std::string& text, int32_t& out) {
  if (text.empty()) {
    return false;
  }
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a valid number.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The end check rejects trailing text such as 3x. The explicit limits matter where long has 64
  // bits, since 3000000000 then raises no ERANGE.
  if (end != text.c_str() + text.size() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    return false;
  }
  out = static_cast<int32_t>(value);
  return true;
}

// The format must contain exactly one %s, which receives the text.
void LogError(const char* format, const CQXString& text) {
  QX_LOG(kVersionTag, CQXLogSeverity::Error, format, text.GetCString());
}

}  // namespace

CQXVersion::CQXVersion(int32_t major, int32_t minor, int32_t patch, const CQXString& tag,
                       const CQXString& sourceRevision, const CQXString& buildDate)
    : m_major(major),
      m_minor(minor),
      m_patch(patch),
      m_tag(tag),
      m_sourceRevision(sourceRevision),
      m_buildDate(buildDate) {}

// A tag of 0 counts as none, so 1.2.3 with tag 0 prints as 1.2.3.
bool CQXVersion::HasTag() const { return !m_tag.IsEmpty() && m_tag != CQXString("0"); }

CQXString CQXVersion::ToString() const {
  std::string text = std::to_string(m_major) + "." + std::to_string(m_minor) + "." + std::to_string(m_patch);
  if (HasTag()) {
    const std::string tag = m_tag.GetCString();
    // A tag with a leading plus brings its own separator: tag 4 gives 1.2.3-4, and tag +abc gives
    // 1.2.3+abc.
    if (tag[0] != '+') {
      text += "-";
    }
    text += tag;
  }
  return CQXString(text.c_str());
}

CQXVersion CQXVersion::FromString(const CQXString& text) {
  const std::string whole = text.GetCString();
  const size_t firstDot = whole.find('.');
  const size_t secondDot = firstDot == std::string::npos ? std::string::npos : whole.find('.', firstDot + 1);
  if (secondDot == std::string::npos) {
    LogError(
        "The version string [%s] is not in correct format. Expected MAJOR.MINOR.PATCH (or " "MAJOR.MINOR.PATCH-HOTFIX).",
        text);
    return CQXVersion();
  }
  int32_t major = 0;
  int32_t minor = 0;
  int32_t patch = 0;
  if (!ParseInt(whole.substr(0, firstDot), major)) {
    LogError("Failure parsing the major version from the version string [%s].", text);
    return CQXVersion();
  }
  if (!ParseInt(whole.substr(firstDot + 1, secondDot - firstDot - 1), minor)) {
    LogError("Failure parsing the minor version from the version string [%s].", text);
    return CQXVersion();
  }
  const std::string rest = whole.substr(secondDot + 1);
  // The hyphen is tried before the dot, so 1.2.3-4.5 gives patch 3 and tag 4.5; the other order
  // would try to parse 3-4 as the patch.
  size_t separator = rest.find('-');
  if (separator == std::string::npos) {
    separator = rest.find('.');
  }
  if (separator == std::string::npos) {
    separator = rest.find('+');
  }
  // Without a separator the whole rest is the patch. A hyphen right after the second dot leaves an
  // empty patch, which fails, so negative patches are refused.
  if (!ParseInt(rest.substr(0, separator), patch)) {
    LogError("Failure parsing the patch version from the version string [%s].", text);
    return CQXVersion();
  }
  std::string tag;
  if (separator != std::string::npos) {
    tag = rest[separator] == '+' ? rest.substr(separator) : rest.substr(separator + 1);
  }
  return CQXVersion(major, minor, patch, CQXString(tag.c_str()));
}

const CQXVersion& CQXBuildInformation::GetInstance() {
  // Built on the first call and shared afterwards; C++ makes this initialisation thread-safe. The
  // tag 0 makes the text 1.0.0.
  static const CQXVersion version(1, 0, 0, CQXString("0"), GetSourceRevision(), GetBuildDateTime());
  return version;
}

CQXString QxGetEngineVersionText() { return CQXBuildInformation::GetInstance().ToString(); }

// Information, printed with the rest of a verbose run's progress: a plain run prints errors only.
void QxLogVersionBanner() {
  const CQXVersion& version = CQXBuildInformation::GetInstance();
  QX_LOG("CQXApp", CQXLogSeverity::Info, "Qorvex Engine Version: %s", version.ToString().GetCString());
  QX_LOG("CQXApp", CQXLogSeverity::Info, "Qorvex Engine Build Date: %s", version.GetBuildDate().GetCString());
  QX_LOG("CQXApp", CQXLogSeverity::Info, "Qorvex Engine Git SHA-1: %s", version.GetSourceRevision().GetCString());
}
