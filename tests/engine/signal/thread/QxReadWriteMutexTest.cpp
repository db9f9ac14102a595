/*
 * Checks a read-write mutex from two threads: readers share it, a writer excludes everyone else,
 * and a blocked writer gets in once the last reader unlocks. The second thread does its attempts
 * with try-locks where blocking would hang the test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "signal/thread/QxReadWriteMutex.h"

TEST(ReadWriteMutexTest, ReadersShareAndExcludeTheWriter) {
  CQXReadWriteMutex mutex;
  ASSERT_TRUE(mutex.LockForRead());
  // The starting value -1 tells an attempt that was not made from one that was refused.
  std::atomic<int> otherReader{-1};
  std::atomic<int> writerWhileRead{-1};
  std::thread reader([&] {
    otherReader = mutex.TryLockForRead() ? 1 : 0;
    writerWhileRead = mutex.TryLockForWrite() ? 1 : 0;
    if (otherReader == 1) {
      EXPECT_TRUE(mutex.Unlock());
    }
  });
  reader.join();
  EXPECT_EQ(otherReader.load(), 1);
  EXPECT_EQ(writerWhileRead.load(), 0);
  // This thread still holds its own read lock, which is not upgraded.
  EXPECT_FALSE(mutex.TryLockForWrite());
  EXPECT_TRUE(mutex.Unlock());

  ASSERT_TRUE(mutex.LockForWrite());
  std::atomic<int> readerWhileWritten{-1};
  std::thread blocked([&] { readerWhileWritten = mutex.TryLockForRead() ? 1 : 0; });
  blocked.join();
  EXPECT_EQ(readerWhileWritten.load(), 0);
  // The platform reports a second write lock by the holder as a deadlock.
  EXPECT_FALSE(mutex.LockForWrite());
  EXPECT_TRUE(mutex.Unlock());

  EXPECT_TRUE(mutex.TryLockForWrite());
  EXPECT_TRUE(mutex.Unlock());
}

TEST(ReadWriteMutexTest, WriterWaitsForTheLastReader) {
  CQXReadWriteMutex mutex;
  ASSERT_TRUE(mutex.LockForRead());
  std::atomic<bool> writing{false};
  std::thread writer([&] {
    EXPECT_TRUE(mutex.LockForWrite());
    writing = true;
    EXPECT_TRUE(mutex.Unlock());
  });
  std::this_thread::yield();
  // True under any scheduling, because the read lock is still held here.
  EXPECT_FALSE(writing.load());
  EXPECT_TRUE(mutex.Unlock());
  writer.join();
  EXPECT_TRUE(writing.load());
}
