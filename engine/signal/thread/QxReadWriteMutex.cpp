/*
 * Wraps one heap-held pthread read-write lock and turns the result of each lock and unlock call
 * into a bool.
 */
#include "signal/thread/QxReadWriteMutex.h"

#include "foundation/diagnostics/QxLog.h"

CQXReadWriteMutex::CQXReadWriteMutex() : m_lock(std::make_unique<pthread_rwlock_t>()) {
  if (pthread_rwlock_init(m_lock.get(), nullptr) != 0) {
    QX_LOG("CQXReadWriteMutex", CQXLogSeverity::Error, "Failed to initialize pthread read/write lock instance.");
    // A null m_lock marks the failure: later calls short-circuit to false, and the destructor does
    // not destroy a lock that was never initialised.
    m_lock.reset();
  }
}

CQXReadWriteMutex::~CQXReadWriteMutex() {
  if (m_lock) {
    pthread_rwlock_destroy(m_lock.get());
  }
}

bool CQXReadWriteMutex::LockForRead() { return m_lock && pthread_rwlock_rdlock(m_lock.get()) == 0; }

bool CQXReadWriteMutex::LockForWrite() { return m_lock && pthread_rwlock_wrlock(m_lock.get()) == 0; }

bool CQXReadWriteMutex::TryLockForRead() { return m_lock && pthread_rwlock_tryrdlock(m_lock.get()) == 0; }

bool CQXReadWriteMutex::TryLockForWrite() { return m_lock && pthread_rwlock_trywrlock(m_lock.get()) == 0; }

bool CQXReadWriteMutex::Unlock() { return m_lock && pthread_rwlock_unlock(m_lock.get()) == 0; }
