#pragma once
// Writes whole files in the background in small pieces, so that a large cache item never holds
// the disk for long: each file image is written in chunks (8,192 bytes by default) on the writer's
// own one-thread pool "CQXTrickleWriter", with a pause (25 ms by default) after every chunk but the
// last. At most one write per path is pending; a new write of the same path cancels the old one.
//
// A write reports through WriteCompleted (path) or WriteFailed (path, cancelled): cancelled is true
// when the task stopped because it was cancelled, false when the file could not be opened or
// written (the partial file then stays for the receiver to delete). A write cancelled through
// CancelWrite, or replaced by a newer write of its path, reports nothing.
//
// Threads: the writer lives on the thread that created it, whose event dispatcher delivers the
// reports (queued), so that thread needs a dispatcher (or the process has a default one). Write,
// CancelWrite, the accessors and WaitForWrites may be called from any thread; WaitForWrites blocks.

#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"

class CQXTrickleWriter : public CQXSignalHandler {
 public:
  static constexpr uint32_t kDefaultChunkSize = 8192;
  static constexpr uint32_t kDefaultPauseMs = 25;

  CQXTrickleWriter();
  // Cancels every pending write; a running one stops before its next chunk.
  ~CQXTrickleWriter() override;
  CQXTrickleWriter(const CQXTrickleWriter&) = delete;
  CQXTrickleWriter& operator=(const CQXTrickleWriter&) = delete;

  // Starts the background write of size bytes of data (the writer takes it) to path, replacing
  // the file. fileMutex, when given, is held while the file is opened, a chunk is written or the
  // file is closed, never during a pause; it must outlive the write.
  void Write(std::unique_ptr<uint8_t[]> data, uint32_t size, const CQXString& path, std::mutex* fileMutex);
  // Forgets the pending write of path: a task that has not started never runs, a running one stops
  // before its next chunk. Nothing is reported for it.
  void CancelWrite(const CQXString& path);

  // Taken by each write when it is started.
  void SetChunkSize(uint32_t bytes);
  uint32_t GetChunkSize() const;
  void SetPause(uint32_t milliseconds);
  uint32_t GetPause() const;

  // Blocks until no write is queued or running; always true.
  bool WaitForWrites();

  CQXSignal<CQXString> WriteCompleted;
  CQXSignal<CQXString, bool> WriteFailed;

 private:
  struct Priv;
  void OnTaskCompleted(const CQXString& path);
  void OnTaskFailed(const CQXString& path, bool cancelled);

  std::unique_ptr<Priv> m_priv;
};
