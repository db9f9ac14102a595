#include "network/cache/QxTrickleWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <map>
#include <thread>
#include <utility>

#include "profiler/QxProfiler.h"
#include "signal/task/QxFuture.h"
#include "signal/task/QxTask.h"
#include "signal/task/QxThreadPool.h"

namespace {

constexpr size_t kPoolStackSize = 131072;

// Writes one whole file image chunk by chunk on the writer's pool. Its reports pass through the
// pending-write record, so that cancelling the record silences a task that is already running.
class CQXTrickleWriterTask : public CQXTask<void> {
 public:
  CQXTrickleWriterTask(const CQXFuture<void>& future, uint32_t pauseMs, uint32_t chunkSize,
                       std::unique_ptr<uint8_t[]> data, uint32_t size, const CQXString& path, std::mutex* fileMutex)
      : CQXTask<void>(future),
        m_pauseMs(pauseMs),
        m_chunkSize(chunkSize),
        m_data(std::move(data)),
        m_size(size),
        m_path(path),
        m_ownMutex(fileMutex == nullptr ? std::make_unique<std::mutex>() : nullptr),
        m_mutex(fileMutex != nullptr ? fileMutex : m_ownMutex.get()) {}

  CQXSignal<CQXString> Completed;
  CQXSignal<CQXString, bool> Failed;

 protected:
  void Run() override {
    std::unique_lock<std::mutex> lock(*m_mutex);
    // Checked under the file lock: a removal cancels under it and deletes the file afterwards, so
    // a write that had not opened its file by then must not create it again.
    if (IsCancellationRequested()) {
      lock.unlock();
      SetCancelled();
      Failed.Emit(m_path, true);
      return;
    }
    // For the owner alone, never through a link someone left at the item's name, and never into a
    // FIFO or a device left there: the open does not wait for a reader, and only a regular file is
    // written.
    int file = ::open(m_path.GetCString(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat facts{};
    if (file >= 0 && (::fstat(file, &facts) != 0 || !S_ISREG(facts.st_mode))) {
      ::close(file);
      file = -1;
    }
    if (file < 0) {
      lock.unlock();
      Failed.Emit(m_path, false);
      return;
    }
    const uint8_t* position = m_data.get();
    uint32_t remaining = m_size;
    if (remaining != 0 && m_chunkSize < remaining) {
      QX_PROFILER_BLOCK("Trickle Writing");
      do {
        if (IsCancellationRequested()) {
          ::close(file);
          lock.unlock();
          SetCancelled();
          Failed.Emit(m_path, true);
          return;
        }
        const uint32_t count = std::min(m_chunkSize, remaining);
        if (!WriteFully(file, position, count)) {
          ::close(file);
          lock.unlock();
          Failed.Emit(m_path, false);
          return;
        }
        remaining -= count;
        position += count;
        // The mutex is let go during the pause, so a removal waits for one chunk at most.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(m_pauseMs));
        lock.lock();
      } while (remaining != 0 && m_chunkSize < remaining);
    }
    if (IsCancellationRequested()) {
      SetCancelled();
      ::close(file);
      lock.unlock();
      Failed.Emit(m_path, true);
      return;
    }
    if (remaining != 0) {
      QX_PROFILER_BLOCK("Trickle Write Finishing");
      if (!WriteFully(file, position, remaining)) {
        ::close(file);
        lock.unlock();
        Failed.Emit(m_path, false);
        return;
      }
    }
    ::close(file);
    lock.unlock();
    Completed.Emit(m_path);
  }

 private:
  // One chunk, unbuffered, so that each chunk reaches the file before the pause.
  static bool WriteFully(int file, const uint8_t* bytes, uint32_t count) {
    while (count != 0) {
      const ssize_t written = ::write(file, bytes, count);
      if (written < 0) {
        if (errno == EINTR) {
          continue;
        }
        return false;
      }
      bytes += written;
      count -= static_cast<uint32_t>(written);
    }
    return true;
  }

  uint32_t m_pauseMs;
  uint32_t m_chunkSize;
  std::unique_ptr<uint8_t[]> m_data;
  uint32_t m_size;
  CQXString m_path;
  std::unique_ptr<std::mutex> m_ownMutex;
  std::mutex* m_mutex;
};

}  // namespace

// One pending write. Its signals relay the task's reports to the writer; destroying the record
// cuts that relay, which is how a cancelled write goes silent.
struct CQXTrickleWriterPendingWrite {
  CQXSignal<CQXString> completed;
  CQXSignal<CQXString, bool> failed;
  CQXFuture<void> future;
};

struct CQXTrickleWriter::Priv {
  std::map<std::string, std::unique_ptr<CQXTrickleWriterPendingWrite>> pendingWrites;
  std::atomic<uint32_t> chunkSize{kDefaultChunkSize};
  std::atomic<uint32_t> pauseMs{kDefaultPauseMs};
  std::recursive_mutex mutex;
  std::unique_ptr<CQXThreadPool> pool;
};

CQXTrickleWriter::CQXTrickleWriter() : m_priv(std::make_unique<Priv>()) {
  m_priv->pool = std::make_unique<CQXThreadPool>("CQXTrickleWriter", 1, 1, 1, 0, CQXThread::Inherit, kPoolStackSize);
}

CQXTrickleWriter::~CQXTrickleWriter() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
    for (auto& entry : m_priv->pendingWrites) {
      entry.second->future.Cancel();
    }
  }
  // Ends the worker once its running task has stopped at its next chunk.
  m_priv->pool.reset();
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  m_priv->pendingWrites.clear();
}

void CQXTrickleWriter::Write(std::unique_ptr<uint8_t[]> data, uint32_t size, const CQXString& path,
                             std::mutex* fileMutex) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  CancelWrite(path);

  auto record = std::make_unique<CQXTrickleWriterPendingWrite>();
  // The relays belong to the writer's thread, not to the caller's: a caller without an event loop
  // (the HTTP worker) would otherwise never hear of its writes.
  record->completed.SetThreadId(GetThreadId());
  record->failed.SetThreadId(GetThreadId());
  record->completed.Connect(*this, &CQXTrickleWriter::OnTaskCompleted, CQXSignalBase::Queued);
  record->failed.Connect(*this, &CQXTrickleWriter::OnTaskFailed, CQXSignalBase::Queued);

  auto task = std::make_unique<CQXTrickleWriterTask>(record->future, m_priv->pauseMs.load(), m_priv->chunkSize.load(),
                                                     std::move(data), size, path, fileMutex);
  task->Completed.Connect(record->completed, CQXSignalBase::Queued);
  task->Failed.Connect(record->failed, CQXSignalBase::Queued);

  std::unique_ptr<CQXTaskBase> queued = std::move(task);
  if (!m_priv->pool->QueueTask(queued)) {
    // The pool is shut down: the write cannot happen, so say so like any failed write.
    queued.reset();
    record.reset();
    WriteFailed.Emit(path, false);
    return;
  }
  m_priv->pendingWrites[path.GetStdString()] = std::move(record);
}

void CQXTrickleWriter::CancelWrite(const CQXString& path) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  const auto found = m_priv->pendingWrites.find(path.GetStdString());
  if (found == m_priv->pendingWrites.end()) {
    return;
  }
  found->second->future.Cancel();
  m_priv->pendingWrites.erase(found);
}

void CQXTrickleWriter::SetChunkSize(uint32_t bytes) { m_priv->chunkSize.store(bytes); }

uint32_t CQXTrickleWriter::GetChunkSize() const { return m_priv->chunkSize.load(); }

void CQXTrickleWriter::SetPause(uint32_t milliseconds) { m_priv->pauseMs.store(milliseconds); }

uint32_t CQXTrickleWriter::GetPause() const { return m_priv->pauseMs.load(); }

bool CQXTrickleWriter::WaitForWrites() {
  m_priv->pool->WaitUntilIdle(std::numeric_limits<uint32_t>::max());
  return true;
}

void CQXTrickleWriter::OnTaskCompleted(const CQXString& path) {
  CancelWrite(path);
  WriteCompleted.Emit(path);
}

void CQXTrickleWriter::OnTaskFailed(const CQXString& path, bool cancelled) {
  CancelWrite(path);
  WriteFailed.Emit(path, cancelled);
}
