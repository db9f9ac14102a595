// CQXUrl on arbitrary text. A URL with a scheme prints to a text that parses back to the same
// components and prints to the same text again; the decoded reads and the query helpers only have
// to survive the text.

#include <cstdint>
#include <string>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSupport.h"
#include "foundation/string/QxUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  const CQXUrl url(CQXString(std::string(reinterpret_cast<const char*>(data), size)));

  (void)url.ToString(CQXUrl::All, true);
  (void)url.GetAuthority(true);
  (void)url.GetPortNumber();
  CQXUrl rebuilt;
  rebuilt.SetQueryParameters(url.GetQueryParameters());
  (void)CQXUrl::ParseQuery(rebuilt.GetQuery());

  // Without a scheme the print cannot say where a component starts ("a:b" as a path reads as a
  // scheme), and the class does not promise it.
  if (url.GetScheme().IsEmpty()) return 0;
  const CQXString printed = url.ToString();
  const CQXUrl again(printed);
  QX_FUZZ_CHECK(again.GetScheme() == url.GetScheme());
  QX_FUZZ_CHECK(again.GetUser() == url.GetUser());
  QX_FUZZ_CHECK(again.GetPassword() == url.GetPassword());
  QX_FUZZ_CHECK(again.GetHost() == url.GetHost());
  QX_FUZZ_CHECK(again.GetPort() == url.GetPort());
  QX_FUZZ_CHECK(again.GetPath() == url.GetPath());
  QX_FUZZ_CHECK(again.GetQuery() == url.GetQuery());
  QX_FUZZ_CHECK(again.GetFragment() == url.GetFragment());
  QX_FUZZ_CHECK(again.ToString() == printed);
  return 0;
}
