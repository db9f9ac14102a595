#pragma once
// Profiling marks and reports.
//
// CQXProfileData times one repeated activity (a frame's update, draw or buffer swap) between
// begin and end marks: the last duration, extremes, rolling averages of durations and of the
// intervals between begins (which give the rate), written as one line of a text or XML report.
// CQXProfileDataList keeps numbered records and reports on all or some of them. CQXEasyProfiler
// is the engine's door to the profiler library: listener, capture, dump, and the first-frame
// event.
//
// Cost: a mark is two clock reads and a few additions; nothing is allocated after construction
// except by Resize, CreateEntry and the reports.
//
// Threads: a CQXProfileData has no lock and belongs to one thread. A thread-safe list serialises
// the marks of each entry with a spin lock of its own; creating, resizing and reporting are not
// locked and belong to the list's owner. CQXEasyProfiler may be called from any thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/string/QxString.h"

// The average of the last N samples. The first sample after construction or a resize only primes
// the average and is not counted, so that a start-up sample (an interval measured from time 0, a
// first frame that loads everything) does not skew it.
class CQXRollingAverage {
 public:
  explicit CQXRollingAverage(uint32_t capacity = 1);

  void Add(uint64_t sample);
  // 0 while no sample counts.
  float GetAverage() const;
  // The sample stored last (the slot before the write index).
  uint64_t GetLast() const;
  // A new capacity clears every sample and unprimes the average; the same capacity does nothing.
  void Resize(uint32_t capacity);
  uint32_t GetCapacity() const { return m_capacity; }
  bool IsPrimed() const { return m_primed; }

 private:
  uint64_t m_sum = 0;
  uint32_t m_capacity = 0;
  std::vector<uint64_t> m_samples;
  uint32_t m_count = 0;
  uint32_t m_writeIndex = 0;
  bool m_primed = false;
};

class CQXProfileData {
 public:
  enum TimeUnit : int32_t {
    Seconds = 0,
    Milliseconds = 1,
    Microseconds = 2,  // and any other value
  };
  enum ReportFormat : int32_t {
    Text = 0,  // and any other value
    XML = 1,
  };
  // Microseconds of a monotonic clock.
  using Clock = uint64_t (*)();

  // Both averages over one sample, no name. The clock is the platform's monotonic clock unless a
  // test brings its own.
  explicit CQXProfileData(Clock clock = nullptr);
  ~CQXProfileData();
  CQXProfileData(const CQXProfileData&) = delete;
  CQXProfileData& operator=(const CQXProfileData&) = delete;

  // Clears the count, the extremes, the total and an open mark (without recording it); the
  // averages and the last duration stay as they are.
  void Reset();
  void Reset(const CQXString& name);
  void SetAverageWindowSize(uint32_t samples);

  // Begins a mark, ending an open one first.
  void MarkBegin();
  // Ends the open mark and records its duration; without one it warns and records nothing.
  void MarkEnd();

  // Begins per second, from the average interval between begins; 0 before there is one.
  float GetFramesPerSecond() const;
  uint64_t GetLastDuration() const;
  float GetDurationsAverage() const;
  float GetIntervalAverage() const;
  // The most recent begin-to-begin interval in microseconds; 0 before there is one.
  uint64_t GetLastInterval() const;
  // Durations recorded since construction or the last Reset.
  uint32_t GetCount() const;
  bool IsOpen() const;
  const CQXString& GetName() const;

  // One profile's line of report, in the given unit: minimum, maximum, average and frames per
  // second (the first three 0 until two durations are recorded).
  CQXString ToText(int32_t unit) const;
  CQXString ToXML(int32_t unit) const;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

// Numbered profile records, each made on demand; an index without a record is skipped by the
// marks and the reports.
class CQXProfileDataList {
 public:
  CQXProfileDataList(bool threadSafe, uint32_t count, CQXProfileData::Clock clock = nullptr);
  ~CQXProfileDataList();
  CQXProfileDataList(const CQXProfileDataList&) = delete;
  CQXProfileDataList& operator=(const CQXProfileDataList&) = delete;

  // False, changing nothing, when the index is out of range or already has a record.
  bool CreateEntry(uint32_t index, const CQXString& name);
  // Shrinking deletes the records beyond the new count; growing adds empty indices.
  void Resize(uint32_t count);
  uint32_t GetCount() const;
  // The record at the index, null when there is none.
  CQXProfileData* GetEntry(uint32_t index) const;
  void ResetAll();

  void MarkBegin(uint32_t index);
  void MarkEnd(uint32_t index);

  CQXString GetReport(int32_t format, int32_t unit) const;
  // Over the records the indices name, in that order; indices without a record are skipped.
  CQXString GetReport(const std::vector<uint32_t>& indices, int32_t format, int32_t unit) const;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

// The profiler library behind the engine's own names.
class CQXEasyProfiler {
 public:
  CQXEasyProfiler() = delete;

  // The port a developer's profiler connects to.
  static constexpr uint16_t kListenPort = 40800;

  // Starts the listener on kListenPort; false when it cannot listen.
  static bool StartListening();
  static void StopListening();
  static bool IsListening();

  // Switches capture on and marks the moment in the capture.
  static void StartCapture();
  // Marks the moment in the capture and switches capture off.
  static void StopCapture();
  static bool IsCapturing();

  // Writes the captured blocks to the file (QxWriteFileSafely: whole or not at all, for the owner
  // alone, never through a link left at its name); returns how many, 0 (with a warning) when there
  // were none or the file could not be written.
  static size_t DumpToFile(const CQXString& path);

  // Asks for the capture to stop at the end of the next frame, so that a capture taken during
  // start-up ends with the first frame.
  static void StopCaptureAfterFirstFrame();
  // Called at the end of every frame: marks the first frame of the process, and stops the capture
  // when that was asked for.
  static void OnFrameDrawn();
};
