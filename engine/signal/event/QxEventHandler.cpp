/*
 * Carries calls from shared proxies to the handlers and filters they name, and keeps each
 * handler's list of filters. A proxy method reads its pointer once and forwards the call, or
 * answers false when the pointer is null. Constructors create the proxy and destructors null it.
 * The filter list stores proxies rather than raw filters, so a destroyed filter may stay listed
 * and is skipped. PreFilter and PostFilter share one walk, which tells the dispatcher which filter
 * consumed the event.
 */
#include "signal/event/QxEventHandler.h"

#include <algorithm>

#include "signal/event/QxEventDispatcher.h"

bool CQXEventHandlerProxy::HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) const {
  // Loaded once into a local: a second read after the check could find null, as the destructor may
  // clear the cell in between.
  CQXEventHandler* handler = GetHandler();
  return handler != nullptr && handler->HandleEvent(dispatcher, event);
}

bool CQXEventHandlerProxy::PreFilter(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) const {
  CQXEventHandler* handler = GetHandler();
  return handler != nullptr && handler->PreFilter(dispatcher, event);
}

bool CQXEventHandlerProxy::PostFilter(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) const {
  CQXEventHandler* handler = GetHandler();
  return handler != nullptr && handler->PostFilter(dispatcher, event);
}

bool CQXEventHandlerProxy::AddEventFilter(CQXEventFilter* filter) const {
  CQXEventHandler* handler = GetHandler();
  return handler != nullptr && handler->AddEventFilter(filter);
}

bool CQXEventHandlerProxy::RemoveEventFilter(CQXEventFilter* filter) const {
  CQXEventHandler* handler = GetHandler();
  return handler != nullptr && handler->RemoveEventFilter(filter);
}

bool CQXEventFilterProxy::PreFilter(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event,
                                    CQXEventHandler* handler) const {
  CQXEventFilter* filter = GetFilter();
  return filter != nullptr && filter->PreFilter(dispatcher, event, handler);
}

bool CQXEventFilterProxy::PostFilter(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event,
                                     CQXEventHandler* handler) const {
  CQXEventFilter* filter = GetFilter();
  return filter != nullptr && filter->PostFilter(dispatcher, event, handler);
}

CQXEventHandler::CQXEventHandler() : m_proxy(std::make_shared<CQXEventHandlerProxy>(nullptr)) {
  m_proxy->m_handler.store(this, std::memory_order_release);
}

CQXEventHandler::~CQXEventHandler() {
  m_proxy->m_handler.store(nullptr, std::memory_order_release);
  m_filters.clear();
  // Still null when no filter was ever added; deleting null does nothing.
  delete m_filterMutex.load(std::memory_order_acquire);
}

std::mutex* CQXEventHandler::GetFilterMutex(bool create) {
  std::mutex* mutex = m_filterMutex.load(std::memory_order_acquire);
  if (mutex != nullptr || !create) {
    return mutex;
  }
  std::mutex* fresh = new std::mutex;
  // Two threads may both find no mutex and allocate one. The exchange lets one win; on failure it
  // loads the winner's pointer into mutex, so the loser deletes its own and both lock the same
  // object.
  if (m_filterMutex.compare_exchange_strong(mutex, fresh, std::memory_order_acq_rel)) {
    return fresh;
  }
  delete fresh;
  return mutex;
}

bool CQXEventHandler::AddEventFilter(CQXEventFilter* filter) {
  if (filter == nullptr) {
    return false;
  }
  std::lock_guard<std::mutex> lock(*GetFilterMutex(true));
  // A filter keeps one proxy for life, so comparing proxies compares filters. A new filter at a
  // destroyed one's address has another proxy and is not taken for a duplicate.
  if (std::find(m_filters.begin(), m_filters.end(), filter->GetProxy()) != m_filters.end()) {
    return false;
  }
  m_filters.push_back(filter->GetProxy());
  return true;
}

bool CQXEventHandler::RemoveEventFilter(CQXEventFilter* filter) {
  // Removing does not create the mutex: without one, no filter was ever added, so there is nothing
  // to find.
  std::mutex* mutex = GetFilterMutex(false);
  if (filter == nullptr || mutex == nullptr) {
    return false;
  }
  std::lock_guard<std::mutex> lock(*mutex);
  const auto found = std::find(m_filters.begin(), m_filters.end(), filter->GetProxy());
  if (found == m_filters.end()) {
    return false;
  }
  m_filters.erase(found);
  return true;
}

bool CQXEventHandler::PreFilter(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) {
  return RunFilters(dispatcher, event, true);
}

bool CQXEventHandler::PostFilter(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) {
  return RunFilters(dispatcher, event, false);
}

bool CQXEventHandler::RunFilters(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event, bool before) {
  return QxRunEventFilters(GetFilterMutex(false), m_filters, dispatcher, event, this, before,
                           [&](CQXEventFilter* filter) {
                             // Without a dispatcher nobody is notified, but the event still counts
                             // as consumed.
                             if (dispatcher == nullptr) return;
                             if (before) {
                               dispatcher->NotifyPreFilteredByHandler(event, filter, this);
                             } else {
                               dispatcher->NotifyPostFilteredByHandler(event, filter, this);
                             }
                           });
}

CQXEventFilter::CQXEventFilter() : m_proxy(std::make_shared<CQXEventFilterProxy>(this)) {}

CQXEventFilter::~CQXEventFilter() { m_proxy->m_filter.store(nullptr, std::memory_order_release); }
