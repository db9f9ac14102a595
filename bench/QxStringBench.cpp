// The string's hot paths against the same work done on std::string.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "foundation/string/QxString.h"

namespace {

// 1 KiB of mixed text: mostly ASCII, with two-, three- and four-byte sequences in between.
std::string MixedText() {
  // The modulus 7 in the loop below must equal the number of words here.
  static const char* const words[] = {"Settings ",
                                      "caf\xC3\xA9 ",
                                      ("\xE2\x82\xAC" "12 "),  // split: "\xAC12" would be one escape
                                      "\xF0\x9F\x8E\xAC ",
                                      "\xD0\x9F\xD1\x80\xD0\xB8 ",
                                      "programme ",
                                      "\xE6\x97\xA5\xE6\x9C\xAC "};
  std::string text;
  // As 5 and 7 share no factor, seven turns use every word once, in the order 3, 1, 6, 4, 2, 0, 5.
  for (size_t i = 0; text.size() < 1024; ++i) text += words[(i * 5 + 3) % 7];
  // Cut on a sequence boundary at or below 1 KiB.
  size_t size = 1024;
  while ((static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  // The byte at size starts a sequence or is the terminator, so the text keeps whole sequences
  // only. At most three bytes are stepped back, giving a size of 1021 to 1024.
  text.resize(size);
  return text;
}

std::string CsvText() {
  std::string text;
  // Each ninth field from field0 on is followed by an empty one, as in "field0,,field1,", and the
  // text ends in a comma.
  for (int i = 0; text.size() < 1024; ++i) text += "field" + std::to_string(i) + (i % 9 == 0 ? ",," : ",");
  return text;
}

void BM_LengthCQXString(benchmark::State& state) {
  const std::string bytes = MixedText();
  for (auto _ : state) {
    CQXString text(bytes);  // a fresh string, so the count is not cached yet
    benchmark::DoNotOptimize(text.GetLength());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LengthCQXString);

void BM_LengthByteLoop(benchmark::State& state) {
  const std::string bytes = MixedText();
  for (auto _ : state) {
    std::string text(bytes);
    size_t count = 0;
    // Adds one for each byte that is not of the form 10xxxxxx, so a two-byte letter such as C3 A9
    // counts once.
    for (unsigned char b : text) count += (b & 0xC0) != 0x80;
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LengthByteLoop);

void BM_LengthCached(benchmark::State& state) {
  const CQXString text(MixedText());
  // Fills the cached count before timing starts.
  text.GetLength();
  for (auto _ : state) benchmark::DoNotOptimize(text.GetLength());
}
BENCHMARK(BM_LengthCached);

const char* const kPattern = "Loading %1 of %2 (%1 done, %3 left): %1";

void BM_FormatCQXString(benchmark::State& state) {
  const CQXString pattern(kPattern);
  const CQXString argument("caf\xC3\xA9.png");
  for (auto _ : state) benchmark::DoNotOptimize(pattern.Format(argument));
}
BENCHMARK(BM_FormatCQXString);

void BM_FormatStdString(benchmark::State& state) {
  const std::string pattern(kPattern);
  const std::string argument("caf\xC3\xA9.png");
  for (auto _ : state) {
    std::string result = pattern;
    // Continues behind the inserted argument, so its text is never searched again for %1. Here
    // three matches are replaced, while %2 and %3 stay.
    for (size_t at = result.find("%1"); at != std::string::npos; at = result.find("%1", at + argument.size()))
      result.replace(at, 2, argument);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_FormatStdString);

void BM_SplitCQXString(benchmark::State& state) {
  const CQXString text(CsvText());
  const CQXString comma(",");
  for (auto _ : state) benchmark::DoNotOptimize(text.Split(comma, false, CQXString::All));
}
BENCHMARK(BM_SplitCQXString);

void BM_SplitStdString(benchmark::State& state) {
  const std::string text = CsvText();
  for (auto _ : state) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // Empty fields are kept: "a,,b" gives "a", "" and "b".
    for (size_t at = text.find(','); at != std::string::npos; at = text.find(',', start)) {
      pieces.push_back(text.substr(start, at - start));
      start = at + 1;
    }
    // CsvText ends in a comma, which leaves start at the text's size, so no empty last piece is
    // added.
    if (start < text.size()) pieces.push_back(text.substr(start));
    benchmark::DoNotOptimize(pieces);
  }
}
BENCHMARK(BM_SplitStdString);

// Two 1 KiB strings that differ only in their last byte.
void BM_CompareCQXString(benchmark::State& state) {
  const CQXString a(MixedText() + "a");
  const CQXString b(MixedText() + "b");
  const bool caseInsensitive = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(a.Compare(b, caseInsensitive));
}
BENCHMARK(BM_CompareCQXString)->Arg(0)->Arg(1);

void BM_CompareStdString(benchmark::State& state) {
  const std::string a = MixedText() + "a";
  const std::string b = MixedText() + "b";
  const bool caseInsensitive = state.range(0) != 0;
  auto lower = [](std::string text) {
    // tolower needs a value in the unsigned char range, and a char above 0x7F may be negative. The
    // lambda takes its text by value, so a and b are unchanged, and each case-insensitive turn
    // pays for two copies.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(caseInsensitive ? lower(a).compare(lower(b)) : a.compare(b));
  }
}
BENCHMARK(BM_CompareStdString)->Arg(0)->Arg(1);

}  // namespace
