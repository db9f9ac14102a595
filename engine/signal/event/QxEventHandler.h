#pragma once
// Receivers of dispatched events and the filters that may consume events around them.
//
// Handlers and filters are reached through shared proxies: queued items and lists hold the proxy,
// and the object clears it first thing in its destructor, so whoever meets it later finds null
// instead of a dangling pointer.
//
// Threads: a dispatcher on another thread may read a proxy at any time. A handler must not be
// destroyed while another thread's dispatcher may be calling it (the destructor does not wait for
// a call in progress). A handler's filter list is guarded by its own lock, held while the filters
// run, so a filter must not add or remove filters of the same handler.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class CQXEvent;
class CQXEventDispatcher;
class CQXEventFilter;
class CQXEventHandler;

// The shared cell that names a handler, null once the handler is being destroyed.
class CQXEventHandlerProxy {
 public:
  explicit CQXEventHandlerProxy(CQXEventHandler* handler) : m_handler(handler) {}
  CQXEventHandler* GetHandler() const { return m_handler.load(std::memory_order_acquire); }

  // Each answers false when the handler is gone.
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) const;
  bool PreFilter(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) const;
  bool PostFilter(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) const;
  bool AddEventFilter(CQXEventFilter* filter) const;
  bool RemoveEventFilter(CQXEventFilter* filter) const;

 private:
  friend class CQXEventHandler;
  std::atomic<CQXEventHandler*> m_handler;
};

// The shared cell that names a filter, null once the filter is being destroyed.
class CQXEventFilterProxy {
 public:
  explicit CQXEventFilterProxy(CQXEventFilter* filter) : m_filter(filter) {}
  CQXEventFilter* GetFilter() const { return m_filter.load(std::memory_order_acquire); }

  // Each answers false when the filter is gone.
  bool PreFilter(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event,
                 CQXEventHandler* handler) const;
  bool PostFilter(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event,
                  CQXEventHandler* handler) const;

 private:
  friend class CQXEventFilter;
  std::atomic<CQXEventFilter*> m_filter;
};

class CQXEventHandler {
 public:
  CQXEventHandler();
  virtual ~CQXEventHandler();
  CQXEventHandler(const CQXEventHandler&) = delete;
  CQXEventHandler& operator=(const CQXEventHandler&) = delete;

  // True when the handler handled the event; dispatcher is empty when the event is not dispatched
  // by a dispatcher owned by a shared pointer.
  virtual bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) = 0;

  // A target skips a disabled handler; a dispatcher does not look at it.
  bool IsEnabled() const { return m_enabled; }
  void SetEnabled(bool enabled) { m_enabled = enabled; }

  // False for null or a filter already attached.
  bool AddEventFilter(CQXEventFilter* filter);
  // False for null or a filter not attached.
  bool RemoveEventFilter(CQXEventFilter* filter);

  // The filter walks around this handler: true when a filter consumed the event (the dispatcher's
  // listeners are told when there is a dispatcher).
  bool PreFilter(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event);
  bool PostFilter(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event);

  const std::shared_ptr<CQXEventHandlerProxy>& GetProxy() const { return m_proxy; }

 private:
  bool RunFilters(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event, bool before);
  std::mutex* GetFilterMutex(bool create);

  bool m_enabled = true;
  std::atomic<std::mutex*> m_filterMutex{nullptr};
  std::shared_ptr<CQXEventHandlerProxy> m_proxy;
  std::vector<std::shared_ptr<CQXEventFilterProxy>> m_filters;
};

class CQXEventFilter {
 public:
  CQXEventFilter();
  virtual ~CQXEventFilter();
  CQXEventFilter(const CQXEventFilter&) = delete;
  CQXEventFilter& operator=(const CQXEventFilter&) = delete;

  // Before the handler (null when the event goes to no handler); true consumes the event.
  virtual bool PreFilter(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event,
                         CQXEventHandler* handler) = 0;
  // After the handler declined the event; true consumes it.
  virtual bool PostFilter(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event,
                          CQXEventHandler* handler) = 0;

  const std::shared_ptr<CQXEventFilterProxy>& GetProxy() const { return m_proxy; }

 private:
  std::shared_ptr<CQXEventFilterProxy> m_proxy;
};

// Offers an event to a list of filters in order, under the list's mutex (none yet: no filters),
// until one consumes it; onConsumed(filter) runs for that filter while the lock is held, so the
// filter cannot go meanwhile. True when a filter consumed the event.
template <typename OnConsumed>
bool QxRunEventFilters(std::mutex* mutex, const std::vector<std::shared_ptr<CQXEventFilterProxy>>& filters,
                       const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event, CQXEventHandler* handler,
                       bool before, OnConsumed&& onConsumed) {
  if (mutex == nullptr) {
    return false;
  }
  std::lock_guard<std::mutex> lock(*mutex);
  for (const std::shared_ptr<CQXEventFilterProxy>& proxy : filters) {
    CQXEventFilter* filter = proxy->GetFilter();
    if (filter == nullptr) {
      continue;
    }
    if (before ? filter->PreFilter(dispatcher, event, handler) : filter->PostFilter(dispatcher, event, handler)) {
      onConsumed(filter);
      return true;
    }
  }
  return false;
}
