// The one clock every service keeps time by: the monotonic clock in nanoseconds, sleeps to absolute
// deadlines on it, and waits that end at a deadline or at a wake-up, whichever comes first. The
// runtime hands it to each service, so that tests can put a manual clock in its place.
#pragma once

#include <poll.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

namespace quillplay::runtime {

using Nanos = std::int64_t;

constexpr Nanos kNanosPerSecond = 1'000'000'000;
constexpr Nanos kNever = INT64_MAX;

class Clock {
 public:
  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  [[nodiscard]] virtual Nanos Now() const = 0;

  // Returns once the clock reads `deadline`; at once when it already has.
  virtual void SleepUntil(Nanos deadline) = 0;

  // With `lock` held on entry and on return: waits until `woken` holds (checked after each
  // notification of `wake`) or the deadline (kNever: none) has passed. Returns woken().
  virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                         Nanos deadline, const std::function<bool()>& woken) = 0;

  // poll(2) over `fds` until one is ready or the deadline (kNever: none) has passed. Returns what
  // poll returns: the number of ready descriptors, 0 at the deadline, -1 on an error.
  virtual int PollUntil(std::span<pollfd> fds, Nanos deadline) = 0;

  // Checks `done` over and over, without sleeping, until it holds or the deadline has passed: for
  // a moment in which a thread must see a change at once, not after a wake-up. Returns done().
  virtual bool SpinUntil(Nanos deadline, const std::function<bool()>& done) = 0;

 protected:
  // Not virtual, so that the real clock can be trivially destructible: threads that still keep
  // time while the process exits must never find it destroyed. No clock is deleted through Clock.
  ~Clock() = default;
};

// CLOCK_MONOTONIC: what the program runs on.
Clock& RealClock();

// How long `bytes` take at `bytesPerSecond`, rounded up so that a rate is never exceeded.
constexpr Nanos TransferTime(std::int64_t bytes, std::int64_t bytesPerSecond) {
  return (bytes * kNanosPerSecond + bytesPerSecond - 1) / bytesPerSecond;
}

}  // namespace quillplay::runtime
