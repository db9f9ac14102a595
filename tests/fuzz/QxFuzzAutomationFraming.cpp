// The automation server's cutting of commands out of a client's stream. The input is a count of
// cut points (first byte, at most 16), the points (two bytes each) and the stream. Sent in the
// pieces the points give, the stream yields the commands it yields in one piece, and the client is
// let go in both or in neither. A client let go has none of the commands of the piece that showed
// it run, so in pieces only commands whole before that piece run: a prefix of what the stream sent
// byte by byte runs. After a let-go nothing more of the client runs.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSupport.h"
#include "automation/QxWebDriver.h"

namespace {

// A server that is never started: the commands it cuts and the refusals it sends, in order.
struct Cutter {
  Cutter() : server(0, CQXString("127.0.0.1")) {
    server.SetCommandSink(
        [this](uint64_t, const CQXString& text) { events.push_back("command " + text.GetStdString()); });
    server.SetReplySink(
        [this](std::vector<uint8_t>&& reply) { events.push_back("reply " + std::string(reply.begin(), reply.end())); });
  }
  // The events of one client fed the pieces, and whether it was let go.
  std::vector<std::string> Feed(const std::string& stream, const std::vector<size_t>& cuts, bool* letGo) {
    events.clear();
    const uint64_t connection = ++serial;
    server.OnClientConnected(connection);
    size_t from = 0;
    for (size_t cut : cuts) {
      server.OnCommandReceived(connection, CQXString(stream.substr(from, cut - from)));
      from = cut;
    }
    server.OnCommandReceived(connection, CQXString(stream.substr(from)));
    *letGo = server.IsLetGo(connection);
    if (*letGo) {
      const size_t before = events.size();
      server.OnCommandReceived(connection, CQXString(R"({"name":"getwindowsize"})"));
      QX_FUZZ_CHECK(events.size() == before);
    }
    server.OnClientDisconnected(connection);
    return events;
  }

  CQXWebDriver server;
  std::vector<std::string> events;
  uint64_t serial = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  static Cutter* const cutter = new Cutter();
  if (size == 0) return 0;
  const size_t count = std::min<size_t>(data[0] % 17, (size - 1) / 2);
  const size_t header = 1 + 2 * count;
  // Far below the size past which a command is refused, which a read's boundary decides.
  if (size - header > (1u << 18)) return 0;
  const std::string stream(reinterpret_cast<const char*>(data) + header, size - header);
  std::vector<size_t> cuts;
  for (size_t i = 0; i < count; ++i) {
    cuts.push_back((size_t{data[1 + 2 * i]} << 8 | data[2 + 2 * i]) % (stream.size() + 1));
  }
  std::sort(cuts.begin(), cuts.end());
  std::vector<size_t> bytes(stream.empty() ? 0 : stream.size() - 1);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = i + 1;

  bool wholeLetGo = false;
  bool piecesLetGo = false;
  bool bytesLetGo = false;
  const std::vector<std::string> whole = cutter->Feed(stream, {}, &wholeLetGo);
  const std::vector<std::string> pieces = cutter->Feed(stream, cuts, &piecesLetGo);
  const std::vector<std::string> single = cutter->Feed(stream, bytes, &bytesLetGo);
  QX_FUZZ_CHECK(piecesLetGo == wholeLetGo);
  QX_FUZZ_CHECK(bytesLetGo == wholeLetGo);
  if (!wholeLetGo) {
    QX_FUZZ_CHECK(pieces == whole);
    QX_FUZZ_CHECK(single == whole);
    return 0;
  }
  QX_FUZZ_CHECK(whole.empty());
  QX_FUZZ_CHECK(pieces.size() <= single.size() && std::equal(pieces.begin(), pieces.end(), single.begin()));
  return 0;
}
