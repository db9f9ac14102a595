#include "app/QxVersion.h"

// QX_SOURCE_REVISION is set by the build from the repository it builds (40 zeros outside one).
#ifndef QX_SOURCE_REVISION
#define QX_SOURCE_REVISION "0000000000000000000000000000000000000000"
#endif

const CQXString& CQXBuildInformation::GetSourceRevision() {
  static const CQXString revision(QX_SOURCE_REVISION);
  return revision;
}

const CQXString& CQXBuildInformation::GetBuildDateTime() {
  static const CQXString dateTime(__DATE__ " " __TIME__);
  return dateTime;
}
