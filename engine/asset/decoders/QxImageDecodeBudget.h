#pragma once
// The memory that image decodes in flight may hold together. Decodes run on every core of the
// loader's pool, and a small file can unpack to hundreds of MiB: each decode reserves what it will
// hold (its working buffers and its bitmap) once it has read the image's header, and before it
// allocates any of it. A reservation that does not fit beside the others waits until enough of
// them have ended; one larger than the whole budget is refused at once.
//
// Threads: any thread may reserve and release; a reservation may end on another thread than the
// one that made it.

#include <condition_variable>
#include <cstdint>
#include <mutex>

class CQXTaskBase;

class CQXImageDecodeBudget {
 public:
  // Room for a few large pictures at once on a box of 1 GB beside the application's heap, the
  // compositor, the video pipeline and the textures themselves.
  static constexpr uint64_t kDefaultBytes = uint64_t{160} << 20;

  // Memory held against a budget until it is released or destroyed; movable, not copyable.
  class Reservation {
   public:
    Reservation() = default;
    ~Reservation() { Release(); }
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&& other) noexcept;
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

    void Release();
    uint64_t GetBytes() const { return m_bytes; }

   private:
    friend class CQXImageDecodeBudget;
    CQXImageDecodeBudget* m_budget = nullptr;
    uint64_t m_bytes = 0;
  };

  explicit CQXImageDecodeBudget(uint64_t limit = kDefaultBytes) : m_limit(limit) {}
  CQXImageDecodeBudget(const CQXImageDecodeBudget&) = delete;
  CQXImageDecodeBudget& operator=(const CQXImageDecodeBudget&) = delete;

  // The budget of the program's image decoders (the --image-decode-budget setting).
  static CQXImageDecodeBudget& GetShared();

  // A new limit applies to reservations made afterwards and to those waiting.
  void SetLimit(uint64_t bytes);
  uint64_t GetLimit() const;
  // What the reservations alive now hold, and the most they held at once since the limit was set.
  uint64_t GetInFlight() const;
  uint64_t GetPeak() const;

  // Waits until `bytes` fit beside the reservations alive, then gives them to `reservation`
  // (releasing what it held before). False at once when `bytes` exceed the limit by themselves,
  // and false as soon as the task's cancellation is requested while waiting.
  bool Reserve(uint64_t bytes, CQXTaskBase* task, Reservation& reservation);

 private:
  void Give(uint64_t bytes);

  mutable std::mutex m_mutex;
  std::condition_variable m_released;
  uint64_t m_limit;
  uint64_t m_inFlight = 0;
  uint64_t m_peak = 0;
};
