#pragma once
// A /proc of the test's own for the overlay's samplers: the files the device-metrics bridge reads,
// written (and rewritten between refreshes) into a temporary directory.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "QxTestFixtures.h"
#include "foundation/string/QxString.h"
#include "foundation/system/QxDeviceMetricsBridge.h"

namespace qxtest {

class FakeProc {
 public:
  FakeProc() : m_bridge(CQXString(m_dir.Path().string())) { std::filesystem::create_directories(m_dir / "self"); }

  // The aggregate line and one line per CPU, each {busy ticks, idle ticks}.
  void WriteStat(std::pair<uint64_t, uint64_t> all, const std::vector<std::pair<uint64_t, uint64_t>>& cpus) {
    std::string text = Line("cpu ", all);
    for (size_t i = 0; i < cpus.size(); ++i) text += Line("cpu" + std::to_string(i), cpus[i]);
    text += "intr 1234 0 0\nctxt 5678\n";
    Write("stat", text);
  }
  // User and system ticks of this process, after a command name with blanks and parentheses.
  void WriteSelfStat(uint64_t user, uint64_t system) {
    Write("self/stat", "4242 (qx (test) app) S 1 1 1 0 -1 4194304 833 0 0 0 " + std::to_string(user) + " " +
                           std::to_string(system) + " 0 0 20 0 1 0 332331 14290944 2017\n");
  }
  void WriteLoadAverage(const std::string& text) { Write("loadavg", text); }
  // Kilobytes, as the kernel writes them.
  void WriteMemInfo(uint64_t totalKb, uint64_t freeKb, uint64_t availableKb, uint64_t cachedKb) {
    Write("meminfo", "MemTotal:       " + std::to_string(totalKb) + " kB\nMemFree:        " + std::to_string(freeKb) +
                         " kB\nMemAvailable:   " + std::to_string(availableKb) + " kB\nBuffers:          1000 kB\n" +
                         "Cached:         " + std::to_string(cachedKb) + " kB\n");
  }
  void WriteStatm(uint64_t residentPages) {
    Write("self/statm", "9000 " + std::to_string(residentPages) + " 300 1 0 500 0\n");
  }
  void Write(const std::string& name, const std::string& text) { WriteFile(m_dir / name, text); }
  void Remove(const std::string& name) { std::filesystem::remove(m_dir / name); }

  const CQXDeviceMetricsBridge* Bridge() const { return &m_bridge; }

 private:
  static std::string Line(const std::string& name, std::pair<uint64_t, uint64_t> ticks) {
    // user nice system idle iowait irq softirq steal guest guest_nice: the busy ticks as user time.
    return name + " " + std::to_string(ticks.first) + " 0 0 " + std::to_string(ticks.second) + " 0 0 0 0 0 0\n";
  }

  TempDir m_dir;
  CQXDeviceMetricsBridge m_bridge;
};

}  // namespace qxtest
