#pragma once
// Working memory of text layout that stays with its thread from one layout to the next. Laying out
// a long line needs a few hundred kilobytes for a moment; handed back to the allocator after every
// layout, they sat at the top of the heap, the allocator gave them back to the system, and the next
// layout had them mapped and zeroed again, which cost many times the shaping itself. A container
// taken here comes with the capacity an earlier holder left in it and goes back, emptied, when its
// holder goes.
//
// Threads: each thread keeps its own containers; a holder is destroyed on the thread that made it.

#include <cstddef>
#include <utility>
#include <vector>

template <typename Container>
class CQXTextScratch {
 public:
  CQXTextScratch() {
    if (Spares* spares = GetSpares(); spares != nullptr && !spares->items.empty()) {
      m_items = std::move(spares->items.back());
      spares->items.pop_back();
    }
  }
  ~CQXTextScratch() {
    Spares* spares = GetSpares();
    const size_t bytes = m_items.capacity() * sizeof(typename Container::value_type);
    if (spares == nullptr || bytes == 0 || bytes > kMaxKeptBytes || spares->items.size() >= kMaxKept) {
      return;
    }
    m_items.clear();
    spares->items.push_back(std::move(m_items));
  }
  CQXTextScratch(CQXTextScratch&& other) noexcept : m_items(std::move(other.m_items)) {}
  CQXTextScratch& operator=(CQXTextScratch&&) = delete;
  CQXTextScratch(const CQXTextScratch&) = delete;
  CQXTextScratch& operator=(const CQXTextScratch&) = delete;

  Container& operator*() { return m_items; }
  const Container& operator*() const { return m_items; }
  Container* operator->() { return &m_items; }
  const Container* operator->() const { return &m_items; }

 private:
  // A layout holds a few containers of a kind at once: the paragraph's and a line's, the ones of
  // a layout being replaced. A container grown by an exceptionally long text is let go.
  static constexpr size_t kMaxKept = 4;
  static constexpr size_t kMaxKeptBytes = size_t{1} << 20;

  struct Spares {
    std::vector<Container> items;
    ~Spares() { t_gone = true; }
  };
  // Null once the thread's spares are destroyed: a holder that outlives them frees its container.
  static Spares* GetSpares() {
    thread_local Spares spares;
    return t_gone ? nullptr : &spares;
  }
  static inline thread_local bool t_gone = false;

  Container m_items;
};
