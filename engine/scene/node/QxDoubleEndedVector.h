#pragma once
// A vector that keeps free room before its first element as well as after its last, so that an
// insertion or erasure moves only the elements between it and the nearer end. A scene node keeps
// its children in one: a list view puts each new item's placeholder first among thousands of
// children, and takes the last item's away from there.
//
// The room before the elements is made on the first insertion into the front half, as large as the
// elements then are, so a run of insertions at the front costs amortised constant time, as a run
// of push_back does. An empty vector holds no memory.
//
// Iterators are the underlying vector's: any insertion or erasure invalidates them.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

template <class T>
class CQXDoubleEndedVector {
 public:
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  CQXDoubleEndedVector() = default;
  CQXDoubleEndedVector(CQXDoubleEndedVector&& other) noexcept
      : m_front(std::exchange(other.m_front, 0)), m_items(std::move(other.m_items)) {
    other.m_items.clear();
  }
  CQXDoubleEndedVector& operator=(CQXDoubleEndedVector&& other) noexcept {
    if (this != &other) {
      m_front = std::exchange(other.m_front, 0);
      m_items = std::move(other.m_items);
      other.m_items.clear();
    }
    return *this;
  }
  CQXDoubleEndedVector(const CQXDoubleEndedVector&) = delete;
  CQXDoubleEndedVector& operator=(const CQXDoubleEndedVector&) = delete;

  size_t size() const { return m_items.size() - m_front; }
  bool empty() const { return size() == 0; }
  T& operator[](size_t index) { return m_items[m_front + index]; }
  const T& operator[](size_t index) const { return m_items[m_front + index]; }
  T& back() { return m_items.back(); }

  iterator begin() { return m_items.begin() + static_cast<std::ptrdiff_t>(m_front); }
  iterator end() { return m_items.end(); }
  const_iterator begin() const { return m_items.begin() + static_cast<std::ptrdiff_t>(m_front); }
  const_iterator end() const { return m_items.end(); }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  void push_back(T value) { m_items.push_back(std::move(value)); }
  void pop_back() {
    m_items.pop_back();
    if (empty()) clear();
  }
  void clear() {
    m_items.clear();
    m_front = 0;
  }

  // value goes before position; the iterator names it.
  iterator insert(const_iterator position, T value) {
    const size_t index = static_cast<size_t>(position - begin());
    if (index * 2 >= size()) {
      return m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(m_front + index), std::move(value));
    }
    if (m_front == 0) MakeFrontRoom();
    --m_front;
    const iterator first = begin();
    std::move(first + 1, first + 1 + static_cast<std::ptrdiff_t>(index), first);
    first[static_cast<std::ptrdiff_t>(index)] = std::move(value);
    return first + static_cast<std::ptrdiff_t>(index);
  }

  // The iterator names the element that followed the erased one.
  iterator erase(const_iterator position) {
    const size_t index = static_cast<size_t>(position - begin());
    if (index * 2 >= size()) return m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(m_front + index));
    const iterator first = begin();
    std::move_backward(first, first + static_cast<std::ptrdiff_t>(index),
                       first + static_cast<std::ptrdiff_t>(index) + 1);
    *first = T();
    ++m_front;
    if (empty()) {
      clear();
      return end();
    }
    return begin() + static_cast<std::ptrdiff_t>(index);
  }

 private:
  void MakeFrontRoom() {
    const size_t count = size();
    const size_t room = std::max<size_t>(count, 4);
    std::vector<T> items;
    items.reserve(room + count);
    items.resize(room);
    std::move(begin(), end(), std::back_inserter(items));
    m_items = std::move(items);
    m_front = room;
  }

  // The free slots before the first element, each holding a default T.
  size_t m_front = 0;
  std::vector<T> m_items;
};
