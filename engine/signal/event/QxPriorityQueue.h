#pragma once
// A priority queue whose nodes carry their own links, larger priorities first and equal
// priorities in their insertion order. Nodes move between queues by relinking: nothing is
// allocated or copied, so an item that embeds its node costs one allocation from producer to
// consumer. The queue owns the nodes it holds: those still queued when it is cleared or destroyed
// go to Node::Dispose.
//
// Threads: none of its own; the owner locks.

#include <cstddef>
#include <cstdint>
#include <utility>

// Larger values are dispatched first.
using EQXPriorityQueuePriority = int32_t;

struct CQXPriorityQueueLink {
  CQXPriorityQueueLink* prev = nullptr;
  CQXPriorityQueueLink* next = nullptr;
  EQXPriorityQueuePriority priority = 0;
};

// Node derives from CQXPriorityQueueLink and has a static Dispose(Node*).
template <class Node>
class CQXPriorityQueue {
 public:
  CQXPriorityQueue() = default;
  ~CQXPriorityQueue() { Clear(); }
  CQXPriorityQueue(const CQXPriorityQueue&) = delete;
  CQXPriorityQueue& operator=(const CQXPriorityQueue&) = delete;

  // Takes node, behind every node of the same priority, or with ahead in front of them.
  void Insert(Node* node, EQXPriorityQueuePriority priority, bool ahead) {
    node->priority = priority;
    LinkBefore(FindPlace(priority, ahead), node);
  }

  // Takes a chain of nodes linked through next from the newest to the oldest and puts them in,
  // oldest first, behind every node of the same priority: in one walk over the chain, which is
  // what it costs to reach nodes that other threads have just written.
  // reached(node) is called as the walk reaches each node, before its link is read.
  template <class Reached>
  void InsertChainBehindEquals(CQXPriorityQueueLink* newest, EQXPriorityQueuePriority priority, Reached&& reached) {
    if (newest == nullptr) {
      return;
    }
    CQXPriorityQueueLink* const place = FindPlace(priority, false);
    CQXPriorityQueueLink* const before = place != nullptr ? place->prev : m_tail;
    if (place == nullptr) {
      m_tail = newest;
    }
    CQXPriorityQueueLink* successor = place;
    for (CQXPriorityQueueLink* node = newest; node != nullptr;) {
      reached(node);
      CQXPriorityQueueLink* const older = node->next;
      node->priority = priority;
      node->next = successor;
      if (successor != nullptr) {
        successor->prev = node;
      }
      successor = node;
      node = older;
      ++m_count;
    }
    successor->prev = before;
    (before != nullptr ? before->next : m_head) = successor;
  }

  // Moves every node of other in, keeping their order, each behind the nodes of greater or equal
  // priority already here.
  void MergeBehindEquals(CQXPriorityQueue& other) {
    CQXPriorityQueueLink* place = m_head;
    while (!other.IsEmpty()) {
      CQXPriorityQueueLink* node = other.Unlink(other.m_head);
      while (place != nullptr && place->priority >= node->priority) {
        place = place->next;
      }
      LinkBefore(place, node);
    }
  }

  bool IsEmpty() const { return m_head == nullptr; }
  size_t GetCount() const { return m_count; }
  Node* Front() const { return static_cast<Node*>(m_head); }
  // Unlinks the front node, which the caller then owns; the queue must not be empty.
  Node* PopFront() { return static_cast<Node*>(Unlink(m_head)); }
  // Moves the front node to the back of other, keeping its priority.
  void MoveFrontTo(CQXPriorityQueue& other) { other.LinkBefore(nullptr, Unlink(m_head)); }
  void Swap(CQXPriorityQueue& other) {
    std::swap(m_head, other.m_head);
    std::swap(m_tail, other.m_tail);
    std::swap(m_count, other.m_count);
  }
  void Clear() {
    while (!IsEmpty()) {
      Node::Dispose(PopFront());
    }
  }

  // Moves every node for which predicate(node) is true to the back of other, in queue order.
  template <class Predicate>
  void MoveIf(CQXPriorityQueue& other, Predicate&& predicate) {
    for (CQXPriorityQueueLink* node = m_head; node != nullptr;) {
      CQXPriorityQueueLink* next = node->next;
      if (predicate(static_cast<const Node&>(*node))) {
        other.LinkBefore(nullptr, Unlink(node));
      }
      node = next;
    }
  }

 private:
  // The node to insert in front of; null for the back.
  CQXPriorityQueueLink* FindPlace(EQXPriorityQueuePriority priority, bool ahead) const {
    if (ahead) {
      CQXPriorityQueueLink* place = m_head;
      while (place != nullptr && place->priority > priority) {
        place = place->next;
      }
      return place;
    }
    // Behind equals: walking back over the lower priorities keeps the usual post (everything at
    // one priority) constant-time however long the queue is.
    CQXPriorityQueueLink* after = m_tail;
    while (after != nullptr && after->priority < priority) {
      after = after->prev;
    }
    return after != nullptr ? after->next : m_head;
  }

  void LinkBefore(CQXPriorityQueueLink* place, CQXPriorityQueueLink* node) {
    CQXPriorityQueueLink* before = place != nullptr ? place->prev : m_tail;
    node->prev = before;
    node->next = place;
    (before != nullptr ? before->next : m_head) = node;
    (place != nullptr ? place->prev : m_tail) = node;
    ++m_count;
  }

  CQXPriorityQueueLink* Unlink(CQXPriorityQueueLink* node) {
    (node->prev != nullptr ? node->prev->next : m_head) = node->next;
    (node->next != nullptr ? node->next->prev : m_tail) = node->prev;
    node->prev = nullptr;
    node->next = nullptr;
    --m_count;
    return node;
  }

  CQXPriorityQueueLink* m_head = nullptr;
  CQXPriorityQueueLink* m_tail = nullptr;
  size_t m_count = 0;
};
