// CQXUrl::ResolveSibling with an arbitrary base and name: the sibling keeps the base's scheme, user
// information, host and port, its path starts with the base's folder, and nothing below the folder
// climbs out of it: no segment that a server would read as "." or "..", and, printed and read
// again, the same URL without a query or fragment.

#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSupport.h"
#include "foundation/string/QxUrl.h"

namespace {

// The segment decoded as a server decodes it before it resolves dots.
bool IsDotSegment(const std::string& segment) {
  const std::string decoded = CQXUrl::Decode(CQXString(segment)).GetStdString();
  return decoded == "." || decoded == "..";
}

// The folder of a path: up to and with its last "/"; empty without one.
std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  FuzzedDataProvider input(data, size);
  const CQXUrl base(CQXString(input.ConsumeRandomLengthString(256)));
  const CQXString name(input.ConsumeRemainingBytesAsString());
  const CQXUrl sibling = base.ResolveSibling(name);

  QX_FUZZ_CHECK(sibling.GetScheme() == base.GetScheme());
  QX_FUZZ_CHECK(sibling.GetUserInfo() == base.GetUserInfo());
  QX_FUZZ_CHECK(sibling.GetHost() == base.GetHost());
  QX_FUZZ_CHECK(sibling.GetPort() == base.GetPort());
  QX_FUZZ_CHECK(sibling.GetQuery().IsEmpty() && sibling.GetFragment().IsEmpty());
  const std::string folder = Folder(base.GetPath().GetStdString());
  const std::string path = sibling.GetPath().GetStdString();
  QX_FUZZ_CHECK(path.compare(0, folder.size(), folder) == 0);
  const std::string below = path.substr(folder.size());
  for (size_t start = 0; start <= below.size();) {
    const size_t slash = below.find('/', start);
    const size_t end = slash == std::string::npos ? below.size() : slash;
    QX_FUZZ_CHECK(!IsDotSegment(below.substr(start, end - start)));
    // The name's characters that end a path or separate one are encoded.
    for (size_t i = start; i < end; ++i) QX_FUZZ_CHECK(below[i] != '\\' && below[i] != '?' && below[i] != '#');
    start = end + 1;
  }

  // Where the base itself prints and reads back, so does the sibling.
  if (base.GetScheme().IsEmpty() || CQXUrl(base.ToString()) != base) return 0;
  QX_FUZZ_CHECK(CQXUrl(sibling.ToString()) == sibling);
  return 0;
}
