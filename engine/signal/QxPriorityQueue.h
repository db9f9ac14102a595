#pragma once
// A priority queue of owned items kept as a list, larger priorities first and equal priorities in
// their insertion order, whose nodes move between queues without copying the items.
//
// Threads: none of its own; the owner locks.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <memory>
#include <utility>

// Larger values are dispatched first.
using EQXPriorityQueuePriority = int32_t;

template <class T, class Allocator = std::allocator<std::pair<EQXPriorityQueuePriority, T>>>
class CQXPriorityQueue {
 public:
  using Item = std::pair<EQXPriorityQueuePriority, T>;
  using List = std::list<Item, Allocator>;

  CQXPriorityQueue() = default;
  virtual ~CQXPriorityQueue() = default;
  CQXPriorityQueue(const CQXPriorityQueue&) = delete;
  CQXPriorityQueue& operator=(const CQXPriorityQueue&) = delete;

  // Behind every item of the same priority, or with ahead in front of them.
  void Insert(EQXPriorityQueuePriority priority, T&& value, bool ahead) {
    m_items.emplace(FindPlace(priority, ahead), priority, std::move(value));
  }

  // Moves the front item of other in by the same rule, without allocating: a producer builds its
  // item in a queue of its own and only the link is made under the owner's lock.
  void InsertFrontOf(CQXPriorityQueue& other, bool ahead) {
    m_items.splice(FindPlace(other.m_items.front().first, ahead), other.m_items, other.m_items.begin());
  }

  // As Insert, in a node taken from spare when it has one (its item is overwritten), so that a
  // steady flow of posts reuses the nodes of dispatched items instead of allocating.
  void InsertReusing(CQXPriorityQueue& spare, EQXPriorityQueuePriority priority, T&& value, bool ahead) {
    if (spare.m_items.empty()) {
      Insert(priority, std::move(value), ahead);
      return;
    }
    Item& reused = spare.m_items.front();
    reused.first = priority;
    reused.second = std::move(value);
    m_items.splice(FindPlace(priority, ahead), spare.m_items, spare.m_items.begin());
  }

  // Moves every item of other in, keeping their order, each behind the items of greater or equal
  // priority already here.
  void MergeBehindEquals(CQXPriorityQueue& other) {
    auto place = m_items.begin();
    while (!other.m_items.empty()) {
      const EQXPriorityQueuePriority priority = other.m_items.front().first;
      while (place != m_items.end() && place->first >= priority) {
        ++place;
      }
      m_items.splice(place, other.m_items, other.m_items.begin());
    }
  }

  bool IsEmpty() const { return m_items.empty(); }
  size_t GetCount() const { return m_items.size(); }
  Item& Front() { return m_items.front(); }
  Item& Back() { return m_items.back(); }
  void PopFront() { m_items.pop_front(); }
  // Moves the front node to the back of other, keeping its priority.
  void MoveFrontTo(CQXPriorityQueue& other) { other.m_items.splice(other.m_items.end(), m_items, m_items.begin()); }
  void Swap(CQXPriorityQueue& other) { m_items.swap(other.m_items); }
  // Moves every node of other to the back, whatever its priority: for a store of spare nodes,
  // whose order does not matter.
  void TakeNodesOf(CQXPriorityQueue& other) { m_items.splice(m_items.end(), other.m_items); }
  // Destroys the items behind the first count.
  void Truncate(size_t count) {
    while (m_items.size() > count) {
      m_items.pop_back();
    }
  }
  void Clear() { m_items.clear(); }

  // Moves every item for which predicate(item) is true to the back of other, in queue order.
  template <class Predicate>
  void MoveIf(CQXPriorityQueue& other, Predicate&& predicate) {
    for (auto it = m_items.begin(); it != m_items.end();) {
      auto next = std::next(it);
      if (predicate(*it)) {
        other.m_items.splice(other.m_items.end(), m_items, it);
      }
      it = next;
    }
  }

  typename List::iterator begin() { return m_items.begin(); }
  typename List::iterator end() { return m_items.end(); }

 private:
  typename List::iterator FindPlace(EQXPriorityQueuePriority priority, bool ahead) {
    if (ahead) {
      auto place = m_items.begin();
      while (place != m_items.end() && place->first > priority) {
        ++place;
      }
      return place;
    }
    // Behind equals: walking back over the lower priorities keeps the usual post (everything at
    // one priority) constant-time however long the queue is.
    auto place = m_items.end();
    while (place != m_items.begin() && std::prev(place)->first < priority) {
      --place;
    }
    return place;
  }

  List m_items;
};
