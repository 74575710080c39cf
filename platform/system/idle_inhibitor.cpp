#include "system/idle_inhibitor.h"

#include <sys/eventfd.h>

#include <cstdint>

#include "system/logind_inhibitor.h"

namespace quillplay::system {

IdleInhibitor::IdleInhibitor(runtime::Clock& clock, runtime::Nanos hold)
    : clock_(clock), hold_(hold), cancel_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void IdleInhibitor::Release() {
  const std::lock_guard workerLock(workerMutex_);
  released_ = true;
  if (!worker_.joinable()) {
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  const std::uint64_t one = 1;
  if (cancel_ && write(cancel_.Get(), &one, sizeof one) < 0) {
    // Nothing to do: the worker also sees stopping_ once a pending bus call ends.
  }
  worker_.join();
}

void IdleInhibitor::Activity() {
  if (unavailable_.load(std::memory_order_relaxed)) {
    return;
  }
  {
    const std::lock_guard workerLock(workerMutex_);
    if (released_) {
      return;
    }
    if (!worker_.joinable()) {
      worker_ = std::thread([this] { Run(); });
    }
  }
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    lastActivity_ = clock_.Now();
    wake = !wanted_;
    wanted_ = true;
  }
  if (wake) {
    wake_.notify_one();
  }
}

void IdleInhibitor::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    clock_.WaitUntil(lock, wake_, runtime::kNever, [this] { return stopping_ || wanted_; });
    if (stopping_) {
      return;
    }
    lock.unlock();
    common::UniqueFd inhibitor = cancel_ ? TakeIdleInhibitor(cancel_.Get()) : common::UniqueFd();
    lock.lock();
    if (!inhibitor) {
      // No bus, no logind, or a refusal: asking again would fail the same way.
      unavailable_.store(true, std::memory_order_relaxed);
      return;
    }
    // Activity goes on moving the deadline without waking us; check it each time it passes.
    while (!stopping_ && clock_.Now() < lastActivity_ + hold_) {
      clock_.WaitUntil(lock, wake_, lastActivity_ + hold_, [this] { return stopping_; });
    }
    wanted_ = false;
    inhibitor.Reset();
  }
}

}  // namespace quillplay::system
