#pragma once
// The engine's shared/exclusive lock: many readers or one writer, a thin owner of one POSIX
// read-write lock with the platform's default behaviour (no recursion counting, no owner tracking,
// no fairness of its own).
//
// Threads: every operation may be called from any thread; a hold is released by the thread that
// took it. Every operation answers whether the system call succeeded and logs nothing; on an
// object whose lock could not be created every operation answers false.

#include <pthread.h>

#include <memory>

class CQXReadWriteMutex {
 public:
  CQXReadWriteMutex();
  ~CQXReadWriteMutex();
  CQXReadWriteMutex(const CQXReadWriteMutex&) = delete;
  CQXReadWriteMutex& operator=(const CQXReadWriteMutex&) = delete;

  bool LockForRead();
  bool LockForWrite();
  bool TryLockForRead();
  bool TryLockForWrite();
  // Releases a read or a write hold.
  bool Unlock();

 private:
  std::unique_ptr<pthread_rwlock_t> m_lock;
};
