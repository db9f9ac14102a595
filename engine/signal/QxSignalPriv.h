#pragma once
// The records behind signals and handlers, shared by their two source files only.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "signal/QxSignalBase.h"

struct CQXSignalHandlerData {
  // Guards the list and the binding's changes.
  std::recursive_mutex mutex;
  // The signals with at least one connection to the handler, each once, in first-connection order.
  std::vector<CQXSignalBase*> signals;
  // Atomic because the bound thread clears it from its destructor without the lock.
  std::atomic<CQXThread*> boundThread{nullptr};
};

// The cursor of one active emission: the index of the connection being served.
struct CQXSignalEmission {
  ptrdiff_t index = 0;
  CQXSignalEmission* outer = nullptr;
};

struct CQXSignalBaseData {
  CQXSignalBaseData() = default;
  CQXSignalBaseData(const CQXSignalBaseData&) = delete;
  CQXSignalBaseData& operator=(const CQXSignalBaseData&) = delete;
  ~CQXSignalBaseData() {
    for (CQXSignalAbstractConnection* connection : connections) {
      delete connection;
    }
    for (CQXSignalAbstractConnection* connection : retired) {
      delete connection;
    }
  }

  // Guards everything below; held for a whole emission.
  std::recursive_mutex mutex;
  // Used only by a blocking queued emission.
  std::mutex waitMutex;
  std::condition_variable waitCondition;
  // Owned, in connection order.
  std::vector<CQXSignalAbstractConnection*> connections;
  // The active emissions on the thread that holds the lock, innermost first.
  CQXSignalEmission* emissions = nullptr;
  // Connections removed while an emission ran; deleted when the outermost emission ends.
  std::vector<CQXSignalAbstractConnection*> retired;
};

// Sleeps a random 1 to 5 multiples of factor milliseconds after a failed try-lock (or only yields
// for factor 0), so that two threads working on the same pair from opposite sides stop colliding.
void QxSignalBackOff(size_t factor);
