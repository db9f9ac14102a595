// A main for a fuzz target in builds without libFuzzer: runs LLVMFuzzerTestOneInput over the seed
// files and then over a fixed number of mutations of them, drawn from a seeded generator, so every
// run of one build tries the same inputs. The sanitizer build turns it into a short fuzz run that
// finds memory faults; a property check of the target stops it as it stops libFuzzer.
//
//   <program> [-runs=N] [-seed=S] [-max_len=L] <seed file or folder>...
//
// The input being run when the process dies is written to "<program>-crash" in the working
// directory, so a failure can be replayed with the program and that file.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Present only in sanitizer builds.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

using Bytes = std::vector<uint8_t>;

// The input in flight and where it goes when the process dies; set up before the first run so that
// the handlers only write.
const Bytes* g_current = nullptr;
std::string g_crashPath;

void SaveCurrent() {
  if (g_current == nullptr || g_crashPath.empty()) return;
  FILE* file = std::fopen(g_crashPath.c_str(), "wb");
  if (file == nullptr) return;
  if (!g_current->empty()) std::fwrite(g_current->data(), 1, g_current->size(), file);
  std::fclose(file);
  const char note[] = "fuzz replay: the failing input was written to the crash file\n";
  (void)!write(2, note, sizeof note - 1);
}

// libFuzzer never passes a null pointer, not even for an empty input.
void RunOne(const Bytes& input) {
  static const uint8_t kEmpty = 0;
  g_current = &input;
  LLVMFuzzerTestOneInput(input.empty() ? &kEmpty : input.data(), input.size());
}

void OnFatalSignal(int signal) {
  SaveCurrent();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

bool ReadFile(const std::filesystem::path& path, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Values that sit on the edges of the fields binary formats have.
constexpr uint8_t kInteresting[] = {0x00, 0x01, 0x02, 0x7F, 0x80, 0x81, 0xFE, 0xFF, 0x10, 0x40};

class Mutator {
 public:
  Mutator(uint64_t seed, size_t maxLength) : m_random(seed), m_maxLength(maxLength) {}

  // One to four edits of a seed: bit flips, bytes set, inserted or removed, a cut, a splice with
  // another seed, or a block copied within the input.
  Bytes Mutate(const std::vector<Bytes>& seeds) {
    Bytes input = seeds[Below(seeds.size())];
    const size_t edits = 1 + Below(4);
    for (size_t e = 0; e < edits; ++e) {
      switch (Below(8)) {
        case 0:
          if (!input.empty()) input[Below(input.size())] ^= static_cast<uint8_t>(1u << Below(8));
          break;
        case 1:
          if (!input.empty()) input[Below(input.size())] = kInteresting[Below(sizeof kInteresting)];
          break;
        case 2:
          if (!input.empty()) input[Below(input.size())] = static_cast<uint8_t>(m_random());
          break;
        case 3: {
          const size_t count = 1 + Below(8);
          const size_t at = Below(input.size() + 1);
          Bytes inserted(count);
          for (uint8_t& byte : inserted) byte = static_cast<uint8_t>(m_random());
          input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
          break;
        }
        case 4:
          if (!input.empty()) {
            const size_t at = Below(input.size());
            const size_t count = std::min(input.size() - at, 1 + Below(16));
            input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                        input.begin() + static_cast<std::ptrdiff_t>(at + count));
          }
          break;
        case 5:
          input.resize(Below(input.size() + 1));
          break;
        case 6: {
          const Bytes& other = seeds[Below(seeds.size())];
          const size_t keep = Below(input.size() + 1);
          const size_t from = Below(other.size() + 1);
          input.resize(keep);
          input.insert(input.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
          break;
        }
        default:
          if (input.size() >= 2) {
            const size_t from = Below(input.size());
            const size_t count = 1 + Below(std::min<size_t>(input.size() - from, 32));
            const size_t to = Below(input.size() - count + 1);
            std::memmove(input.data() + to, input.data() + from, count);
          }
          break;
      }
    }
    if (input.size() > m_maxLength) input.resize(m_maxLength);
    return input;
  }

 private:
  size_t Below(size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(m_random() % bound); }

  std::mt19937_64 m_random;
  size_t m_maxLength;
};

bool ParseNumber(const char* text, uint64_t& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t runs = 1000;
  uint64_t seed = 1;
  uint64_t maxLength = 1 << 16;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    bool ok = true;
    if (argument.rfind("-runs=", 0) == 0) {
      ok = ParseNumber(argv[i] + 6, runs);
    } else if (argument.rfind("-seed=", 0) == 0) {
      ok = ParseNumber(argv[i] + 6, seed);
    } else if (argument.rfind("-max_len=", 0) == 0) {
      ok = ParseNumber(argv[i] + 9, maxLength) && maxLength > 0;
    } else if (std::filesystem::is_directory(argument)) {
      for (const auto& entry : std::filesystem::directory_iterator(argument)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else if (std::filesystem::is_regular_file(argument)) {
      files.emplace_back(argument);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "fuzz replay: cannot use argument '%s'\n", argv[i]);
      return 2;
    }
  }
  // Directory order differs between machines; the generator's choices must not.
  std::sort(files.begin(), files.end());
  std::vector<Bytes> seeds;
  for (const auto& path : files) {
    Bytes bytes;
    if (!ReadFile(path, bytes)) {
      std::fprintf(stderr, "fuzz replay: cannot read %s\n", path.c_str());
      return 2;
    }
    seeds.push_back(std::move(bytes));
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "fuzz replay: no seed files given\n");
    return 2;
  }

  g_crashPath = std::filesystem::path(argv[0]).filename().string() + "-crash";
  for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) ::signal(signal, OnFatalSignal);
  // AddressSanitizer reports and then exits without a signal; its death callback saves the input.
  if (&__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(SaveCurrent);

  Mutator mutator(seed, static_cast<size_t>(maxLength));
  for (const Bytes& input : seeds) RunOne(input);
  for (uint64_t run = 0; run < runs; ++run) RunOne(mutator.Mutate(seeds));
  g_current = nullptr;
  std::printf("fuzz replay: %zu seeds and %llu mutations, seed %llu: nothing found\n", seeds.size(),
              static_cast<unsigned long long>(runs), static_cast<unsigned long long>(seed));
  return 0;
}
