#include "support/manual_clock.h"

#include <algorithm>
#include <vector>

namespace quillplay::runtime {
namespace {

// Threads waiting on a manual clock also look again this often in real time, so that a wake-up
// that crosses the clock's own notification is late by this much at worst, never lost.
constexpr auto kRecheck = std::chrono::milliseconds(1);

timespec RecheckTimeout() {
  return {.tv_sec = 0, .tv_nsec = std::chrono::nanoseconds(kRecheck).count()};
}

}  // namespace

class ManualClock::WaitingScope {
 public:
  WaitingScope(ManualClock& clock, Waiter waiter) : clock_(clock) {
    const std::lock_guard lock(clock_.mutex_);
    clock_.waiters_[std::this_thread::get_id()] = waiter;
    clock_.changed_.notify_all();
  }
  WaitingScope(const WaitingScope&) = delete;
  WaitingScope& operator=(const WaitingScope&) = delete;
  ~WaitingScope() {
    const std::lock_guard lock(clock_.mutex_);
    clock_.waiters_.erase(std::this_thread::get_id());
    clock_.changed_.notify_all();
  }

 private:
  ManualClock& clock_;
};

Nanos ManualClock::Now() const {
  const std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::SleepUntil(Nanos deadline) {
  if (sleepers_ == Sleepers::kMoveTheTime) {
    AdvanceTo(deadline);
    return;
  }
  std::unique_lock lock(mutex_);
  waiters_[std::this_thread::get_id()] = Waiter{deadline, nullptr, nullptr, nullptr};
  changed_.notify_all();
  changed_.wait(lock, [&] { return now_ >= deadline; });
  waiters_.erase(std::this_thread::get_id());
  changed_.notify_all();
}

bool ManualClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                            Nanos deadline, const std::function<bool()>& woken) {
  const WaitingScope waiting(*this, Waiter{deadline, &wake, lock.mutex(), &woken});
  for (;;) {
    if (woken()) {
      return true;
    }
    if (Now() >= deadline) {
      return false;
    }
    if (sleepers_ == Sleepers::kMoveTheTime && deadline != kNever) {
      AdvanceTo(deadline);
      continue;
    }
    wake.wait_for(lock, kRecheck);
  }
}

int ManualClock::PollUntil(std::span<pollfd> fds, Nanos deadline) {
  const WaitingScope waiting(*this, Waiter{deadline, nullptr, nullptr, nullptr});
  for (;;) {
    if (Now() >= deadline) {
      return 0;
    }
    const bool moveTheTime = sleepers_ == Sleepers::kMoveTheTime;
    const timespec recheck = RecheckTimeout();
    const timespec immediately{};
    const timespec* timeout = moveTheTime ? &immediately : &recheck;
    if (moveTheTime && deadline == kNever) {
      timeout = nullptr;  // nothing in virtual time will end this wait
    }
    const int ready = ppoll(fds.data(), fds.size(), timeout, nullptr);
    if (ready != 0) {
      return ready;
    }
    if (moveTheTime) {
      AdvanceTo(deadline);
    }
  }
}

void ManualClock::AdvanceTo(Nanos time) {
  const std::lock_guard lock(mutex_);
  now_ = std::max(now_, time);
  for (const auto& [thread, waiter] : waiters_) {
    if (waiter.wake != nullptr && waiter.deadline <= now_) {
      waiter.wake->notify_all();
    }
  }
  changed_.notify_all();
}

bool ManualClock::Idle(const Waiter& waiter) const {
  if (waiter.deadline <= now_) {
    return false;
  }
  if (waiter.lock == nullptr) {
    return true;
  }
  // The waiter cannot leave its wait while mutex_ is held (it unregisters under it), so its lock
  // and predicate are alive. A waiter holding its lock is busy; trying never blocks, so the two
  // locks are never waited for in opposite orders.
  const std::unique_lock own(*waiter.lock, std::try_to_lock);
  return own.owns_lock() && !(*waiter.woken)();
}

bool ManualClock::AwaitWaiting(std::size_t threads, std::chrono::milliseconds realTimeout) {
  const auto giveUp = std::chrono::steady_clock::now() + realTimeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto idle = std::count_if(waiters_.begin(), waiters_.end(),
                                    [&](const auto& entry) { return Idle(entry.second); });
    if (static_cast<std::size_t>(idle) >= threads) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= giveUp) {
      return false;
    }
    // A waiter woken through its predicate tells this clock nothing: look again shortly.
    changed_.wait_for(lock, kRecheck);
  }
}

}  // namespace quillplay::runtime
