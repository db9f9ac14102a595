/*
 * Provides four independent sources of random numbers. The congruential and xorshift generators
 * step state held in relaxed atomics, while ISAAC hands out words from a batch of 256 behind a
 * mutex and refills it when it runs out. System bytes come straight from the kernel and keep no
 * state here. The xorshift and ISAAC states are created on first use, by a draw or by a seeding
 * call, so a caller that wants a repeatable sequence must seed before drawing.
 */
#include "foundation/math/QxRandom.h"

#include <sys/random.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "foundation/system/QxMonotonicTime.h"

// ---- Linear congruential generator ----

namespace {
// Relaxed load and store, not one atomic update: callers accept repeats, but a plain variable
// shared by threads would be a data race.
std::atomic<uint32_t> g_lcgSeed{12};
}  // namespace

// Seed 12 wraps to 711748229, which shifted right by 14 gives 43441. The low bits of such a
// generator repeat after short periods, so they are dropped; the cast drops the top two.
uint16_t QxRandom() {
  const uint32_t seed = g_lcgSeed.load(std::memory_order_relaxed) * 2147201325u + 715136105u;
  g_lcgSeed.store(seed, std::memory_order_relaxed);
  return static_cast<uint16_t>(seed >> 14);
}

// ---- xorshift128 ----

namespace {

// Each word is atomic by itself, but the four are not updated as a group, so a concurrent seed and
// draw can mix their words.
struct FastState {
  std::atomic<uint32_t> x, y, z, w;

  explicit FastState(uint32_t seed) { Seed(seed); }

  void Seed(uint32_t seed) {
    x.store(seed << 11, std::memory_order_relaxed);
    y.store(seed >> 3, std::memory_order_relaxed);
    z.store(seed << 5, std::memory_order_relaxed);
    w.store(seed >> 2, std::memory_order_relaxed);
  }
};

std::atomic<FastState*> g_fast{nullptr};

// Kept for the life of the process. When two threads create it at once, the loser of the
// exchange frees its own copy: the winner's may already be in use.
FastState& GetFastState() {
  FastState* state = g_fast.load(std::memory_order_acquire);
  if (state != nullptr) return *state;
  auto* created = new FastState(static_cast<uint32_t>(QxGetMonotonicTimeUs()));
  // A failed exchange writes the winner's pointer into state, which the last return relies on. The
  // release half pairs with the acquire load above, so other threads see the seeded words.
  if (g_fast.compare_exchange_strong(state, created, std::memory_order_acq_rel)) return *created;
  delete created;
  return *state;
}

}  // namespace

// The words move down one place, x from y, y from z, z from w, and the new value enters at w; each
// is read before it is overwritten. After seeding with 1 the words are 2048, 0, 32 and 0, and the
// first result is 4212744.
uint32_t QxRandomFast() {
  FastState& s = GetFastState();
  constexpr auto relaxed = std::memory_order_relaxed;
  const uint32_t x = s.x.load(relaxed);
  const uint32_t t = x ^ (x << 11);
  s.x.store(s.y.load(relaxed), relaxed);
  s.y.store(s.z.load(relaxed), relaxed);
  const uint32_t w = s.w.load(relaxed);
  s.z.store(w, relaxed);
  const uint32_t next = w ^ (w >> 19) ^ t ^ (t >> 8);
  s.w.store(next, relaxed);
  return next;
}

void QxSeedRandomFast(uint32_t seed) { GetFastState().Seed(seed); }

// ---- ISAAC ----

namespace {

constexpr uint32_t kIsaacSize = 256;

// m_results has two roles: it carries the seed into Init and afterwards holds the current batch.
// m_count is the number of results not yet handed out.
class Isaac {
 public:
  // results holds the seed words on entry.
  void Init() {
    // Reseeding reuses the object, so the running values must restart too, or equal seeds would
    // give different sequences.
    m_a = m_b = m_c = 0;
    uint32_t w[8];
    for (uint32_t& v : w) v = 0x9e3779b9u;  // the golden ratio
    for (int i = 0; i < 4; ++i) Mix(w);
    // The first pass spreads the seed into m_memory, the second runs m_memory through itself so
    // that late seed words also affect the early entries.
    for (int pass = 0; pass < 2; ++pass) {
      const uint32_t* source = pass == 0 ? m_results.data() : m_memory.data();
      for (uint32_t i = 0; i < kIsaacSize; i += 8) {
        for (uint32_t k = 0; k < 8; ++k) w[k] += source[i + k];
        Mix(w);
        for (uint32_t k = 0; k < 8; ++k) m_memory[i + k] = w[k];
      }
    }
    Generate();
    m_count = kIsaacSize;
  }

  std::array<uint32_t, kIsaacSize>& Results() { return m_results; }

  uint32_t Next() {
    if (m_count == 0) {
      Generate();
      m_count = kIsaacSize;
    }
    return m_results[--m_count];
  }

 private:
  static void Mix(uint32_t (&w)[8]) {
    uint32_t& a = w[0];
    uint32_t& b = w[1];
    uint32_t& c = w[2];
    uint32_t& d = w[3];
    uint32_t& e = w[4];
    uint32_t& f = w[5];
    uint32_t& g = w[6];
    uint32_t& h = w[7];
    a ^= b << 11;
    d += a;
    b += c;
    b ^= c >> 2;
    e += b;
    c += d;
    c ^= d << 8;
    f += c;
    d += e;
    d ^= e >> 16;
    g += d;
    e += f;
    e ^= f << 10;
    h += e;
    f += g;
    f ^= g >> 4;
    a += f;
    g += h;
    g ^= h << 8;
    b += g;
    h += a;
    h ^= a >> 9;
    c += h;
    a += b;
  }

  void Generate() {
    m_b += ++m_c;
    for (uint32_t i = 0; i < kIsaacSize; ++i) {
      const uint32_t x = m_memory[i];
      switch (i % 4) {
        case 0:
          m_a ^= m_a << 13;
          break;
        case 1:
          m_a ^= m_a >> 6;
          break;
        case 2:
          m_a ^= m_a << 2;
          break;
        default:
          m_a ^= m_a >> 16;
          break;
      }
      m_a += m_memory[(i + 128) % kIsaacSize];
      // Bits 2 to 9 of the old word choose the entry to add. The new word is stored before the
      // next lookup because bits 10 to 17 of y may select this very entry.
      const uint32_t y = m_memory[(x >> 2) % kIsaacSize] + m_a + m_b;
      m_memory[i] = y;
      m_b = m_memory[(y >> 10) % kIsaacSize] + x;
      m_results[i] = m_b;
    }
  }

  uint32_t m_a = 0;
  uint32_t m_b = 0;
  uint32_t m_c = 0;
  std::array<uint32_t, kIsaacSize> m_memory{};
  std::array<uint32_t, kIsaacSize> m_results{};
  uint32_t m_count = 0;
};

std::mutex g_isaacMutex;
// Created on first use under the mutex and kept for the life of the process.
Isaac* g_isaac = nullptr;

// The caller must hold g_isaacMutex, which guards both the pointer and the generator's state.
Isaac& GetIsaac() {
  if (g_isaac == nullptr) {
    g_isaac = new Isaac;
    for (uint32_t& word : g_isaac->Results()) word = static_cast<uint32_t>(std::rand());
    g_isaac->Init();
  }
  return *g_isaac;
}

}  // namespace

uint32_t QxRandomIsaac() {
  std::lock_guard<std::mutex> lock(g_isaacMutex);
  return GetIsaac().Next();
}

void QxSeedRandomIsaac(const uint32_t (&seed)[256]) {
  std::lock_guard<std::mutex> lock(g_isaacMutex);
  // Created without GetIsaac, so seeding first draws nothing from rand().
  if (g_isaac == nullptr) g_isaac = new Isaac;
  for (uint32_t i = 0; i < kIsaacSize; ++i) g_isaac->Results()[i] = seed[i];
  g_isaac->Init();
}

// ---- The system's random source ----

bool QxSystemRandomBytes(void* bytes, size_t count) {
  auto* out = static_cast<uint8_t*>(bytes);
  while (count > 0) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from where the last call stopped.
    const ssize_t got = ::getrandom(out, count, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}
