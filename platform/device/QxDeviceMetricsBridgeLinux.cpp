// The set-top port's device metrics, read from the kernel's process-information files.

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "foundation/system/QxDeviceMetricsBridge.h"
#include "foundation/system/QxMonotonicTime.h"

namespace {

// Shared by every bridge in the process; null until SetAssetMemoryReader is called.
std::atomic<CQXDeviceMetricsBridge::AssetMemoryReader> g_assetMemoryReader{nullptr};

// unique_ptr does not call this for a null pointer, so a failed fopen needs no special care.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

FileHandle Open(const CQXString& root, const char* name) {
  const std::string path = root.GetStdString() + "/" + name;
  return FileHandle(std::fopen(path.c_str(), "r"));
}

// One line without its newline; false at the end of the file. Lines of any length are read whole,
// so a long line never splits into two records.
bool ReadLine(FILE* file, std::string& line) {
  line.clear();
  char chunk[256];
  // A 600-byte line, newline included, comes in chunks of 255, 255 and 90; only the last ends in a
  // newline.
  while (std::fgets(chunk, sizeof chunk, file) != nullptr) {
    line.append(chunk);
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      return true;
    }
  }
  return !line.empty();
}

// Asked once; 0 when the system gives no answer, which makes the process memory come out as 0.
uint64_t PageSize() {
  static const uint64_t size = [] {
    const long value = sysconf(_SC_PAGESIZE);
    return value > 0 ? static_cast<uint64_t>(value) : 0;
  }();
  return size;
}

// Asked once; 0 when the system gives no answer, so a caller must test it before dividing.
uint64_t TicksPerSecond() {
  static const uint64_t ticks = [] {
    const long value = sysconf(_SC_CLK_TCK);
    return value > 0 ? static_cast<uint64_t>(value) : 0;
  }();
  return ticks;
}

// Matches the total line, cpu, as well as cpu0, cpu1 and so on.
bool IsCPULine(const char* name) { return std::strncmp(name, "cpu", 3) == 0; }

}  // namespace

CQXDeviceMetricsBridge::CQXDeviceMetricsBridge(const CQXString& procRoot) : m_procRoot(procRoot) {}

void CQXDeviceMetricsBridge::SetAssetMemoryReader(AssetMemoryReader reader) { g_assetMemoryReader = reader; }

CQXDeviceMetricsBridge::MemoryStatistics CQXDeviceMetricsBridge::GetMemoryStatistics() const {
  MemoryStatistics statistics;
  if (FileHandle file = Open(m_procRoot, "meminfo")) {
    unsigned long long total = 0, free = 0, available = 0, cached = 0;
    std::string line;
    while (ReadLine(file.get(), line)) {
      char label[128];
      unsigned long long value = 0;
      if (std::sscanf(line.c_str(), "%127s%llu", label, &value) != 2) continue;
      if (std::strcmp(label, "MemTotal:") == 0) {
        total = value;
      } else if (std::strcmp(label, "MemFree:") == 0) {
        free = value;
      } else if (std::strcmp(label, "MemAvailable:") == 0) {
        available = value;
      } else if (std::strcmp(label, "Cached:") == 0) {
        cached = value;
        // The kernel lists Cached after the other three labels, so the rest of the file is not
        // needed.
        break;
      }
    }
    statistics.systemMemoryTotal = total * 1024;
    // Kernels before 3.14 have no MemAvailable; free memory and the page cache stand in for it.
    const unsigned long long unavailable = available != 0 ? available : free + cached;
    // With total 1000 and available 400, used is 600 * 1024 = 614400 bytes. The test keeps the
    // unsigned subtraction from wrapping.
    statistics.systemMemoryUsed = total > unavailable ? (total - unavailable) * 1024 : 0;
  }
  statistics.systemMemoryValid = 1;

  if (FileHandle file = Open(m_procRoot, "self/statm")) {
    long pages = 0;
    // The first field, the total size, is skipped; the second is the resident pages. 1200 pages of
    // 4096 bytes give 4915200.
    if (std::fscanf(file.get(), "%*s%ld", &pages) == 1 && pages > 0) {
      statistics.processMemory = static_cast<uint64_t>(pages) * PageSize();
    }
  }
  statistics.processResidentMemory = statistics.processMemory;
  statistics.processMemoryValid = 1;

  // Loaded once, so that a reader cleared by another thread cannot become null between test and
  // call.
  if (const AssetMemoryReader reader = g_assetMemoryReader.load()) statistics.assetMemory = reader();
  return statistics;
}

CQXDeviceMetricsBridge::CPUStatistics CQXDeviceMetricsBridge::GetCPUStatistics(
    std::vector<PerCPUStatistics>* perCPU) const {
  CPUStatistics statistics;
  if (FileHandle file = Open(m_procRoot, "stat")) {
    std::string line;
    char name[16];
    // User, nice, system, idle, iowait, irq and softirq ticks since boot; later fields of the line
    // are left out.
    unsigned long long t[7] = {};
    auto readCPULine = [&] {
      return ReadLine(file.get(), line) &&
             std::sscanf(line.c_str(), "%15s%llu%llu%llu%llu%llu%llu%llu", name, &t[0], &t[1], &t[2], &t[3], &t[4],
                         &t[5], &t[6]) == 8 &&
             IsCPULine(name);
    };
    auto sum = [&] { return t[0] + t[1] + t[2] + t[3] + t[4] + t[5] + t[6]; };
    if (readCPULine()) {
      // For "cpu 10 0 5 80 3 1 1", idle is 80 and the total 100. Both are stored before the loop,
      // since each further read overwrites t.
      statistics.idleTime = t[3];
      statistics.totalTime = sum();
      while (readCPULine()) {
        ++statistics.processorCount;
        if (perCPU != nullptr) {
          // Appended, so entries already in the vector stay. NaN keeps the first field from
          // passing for a measured value.
          perCPU->push_back({std::numeric_limits<float>::quiet_NaN(), t[3], sum()});
        }
      }
    }
  }
  statistics.sampleTime = QxGetMonotonicTimeUs();

  if (FileHandle file = Open(m_procRoot, "self/stat")) {
    std::string line;
    ReadLine(file.get(), line);
    // The command name, field 2, is in parentheses and may itself hold blanks and parentheses, so
    // the fields are counted from the last closing parenthesis: user and system time are the 12th
    // and 13th after it.
    const size_t close = line.rfind(')');
    unsigned long long user = 0, system = 0;
    if (close != std::string::npos &&
        std::sscanf(line.c_str() + close + 1, "%*s%*s%*s%*s%*s%*s%*s%*s%*s%*s%*s%llu%llu", &user, &system) == 2 &&
        TicksPerSecond() != 0) {
      // Multiplied first so that fractions of a second survive: 150 + 50 ticks at 100 per second
      // give 2000000 microseconds.
      statistics.processCPUTime = (user + system) * 1000000u / TicksPerSecond();
    }
  }

  if (FileHandle file = Open(m_procRoot, "loadavg")) {
    float load[3];
    // Copied only when all three were read, so a half-read file changes nothing.
    if (std::fscanf(file.get(), "%f%f%f", &load[0], &load[1], &load[2]) == 3) {
      std::memcpy(statistics.loadAverage, load, sizeof load);
    }
  }
  return statistics;
}
