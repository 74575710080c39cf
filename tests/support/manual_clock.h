// A clock for tests: its time moves only when told to, so that timing logic runs in virtual time
// and a loaded machine cannot make a test fail.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>

#include "clock/clock.h"

namespace quillplay::runtime {

class ManualClock final : public Clock {
 public:
  enum class Sleepers {
    // Sleeps and waits last until the test moves the time on (AdvanceTo, AdvanceBy).
    kWaitForTheTest,
    // A sleep, or a wait or poll with nothing to wake it, moves the time on to its deadline: for
    // code that is alone on the clock and would otherwise wait for ever.
    kMoveTheTime,
  };

  explicit ManualClock(Sleepers sleepers = Sleepers::kWaitForTheTest, Nanos start = 0)
      : sleepers_(sleepers), now_(start) {}

  [[nodiscard]] Nanos Now() const override;
  void SleepUntil(Nanos deadline) override;
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, Nanos deadline,
                 const std::function<bool()>& woken) override;
  int PollUntil(std::span<pollfd> fds, Nanos deadline) override;
  // The time does not move while a thread spins, so it looks once.
  bool SpinUntil(Nanos /*deadline*/, const std::function<bool()>& done) override { return done(); }

  // Moves the time on (never back) and wakes the threads whose deadline it passes.
  void AdvanceTo(Nanos time);
  void AdvanceBy(Nanos duration) { AdvanceTo(Now() + duration); }

  // Waits, in real time but at most `realTimeout`, until `threads` threads are waiting on this
  // clock with nothing to do: each one's deadline still ahead (or none) and, checked under its own
  // lock, nothing to wake it. After AdvanceTo or a call that wakes a thread, this is the moment the
  // woken ones have done their part and wait again. False on timeout.
  bool AwaitWaiting(std::size_t threads,
                    std::chrono::milliseconds realTimeout = std::chrono::seconds(10));

 private:
  struct Waiter {
    Nanos deadline = kNever;
    // For a WaitUntil; null for a sleep or a poll, which only the time (or a descriptor) ends.
    std::condition_variable* wake = nullptr;
    std::mutex* lock = nullptr;
    const std::function<bool()>* woken = nullptr;
  };

  // With mutex_ held: whether the waiter has nothing to do right now.
  [[nodiscard]] bool Idle(const Waiter& waiter) const;

  // Registers the calling thread as waiting for `deadline` while it lives.
  class WaitingScope;

  const Sleepers sleepers_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // the time moved, or a waiter came or went
  Nanos now_;
  std::map<std::thread::id, Waiter> waiters_;
};

}  // namespace quillplay::runtime
