#include "system/idle_inhibitor.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/report.h"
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
  bool busAnswered = false;  // at least once: a bus that goes away later may come back
  bool complained = false;   // since the last inhibitor was taken
  std::unique_lock lock(mutex_);
  while (true) {
    clock_.WaitUntil(lock, wake_, runtime::kNever, [this] { return stopping_ || wanted_; });
    if (stopping_) {
      return;
    }
    lock.unlock();
    InhibitorReply reply = cancel_ ? TakeIdleInhibitor(cancel_.Get()) : InhibitorReply{};
    lock.lock();
    if (stopping_) {
      return;
    }
    if (reply.noBus && !busAnswered) {
      // A system without a bus: nothing to hold off, and nothing to say.
      unavailable_.store(true, std::memory_order_relaxed);
      return;
    }
    busAnswered = true;
    std::string trouble;
    if (reply.inhibitor) {
      complained = false;
      if (HoldWhileActive(lock, reply.inhibitor.Get())) {
        trouble = "the idle-sleep inhibitor was lost (logind went away)";
      }
    } else {
      trouble = "cannot hold off idle sleep: " +
                (reply.noBus ? std::string("the system bus went away") : reply.failure);
    }
    if (!trouble.empty()) {
      if (!complained) {
        complained = true;
        common::Report(trouble + "; asking again while playing");
      }
      clock_.WaitUntil(lock, wake_, clock_.Now() + kRetryInterval, [this] { return stopping_; });
    }
    wanted_ = !stopping_ && clock_.Now() < lastActivity_ + hold_;
  }
}

bool IdleInhibitor::HoldWhileActive(std::unique_lock<std::mutex>& lock, int inhibitor) {
  // Activity goes on moving the deadline without waking us: check it, and whether logind still
  // holds the other end of the inhibitor, every watch interval.
  while (!stopping_ && clock_.Now() < lastActivity_ + hold_) {
    const runtime::Nanos until = std::min(lastActivity_ + hold_, clock_.Now() + kWatchInterval);
    clock_.WaitUntil(lock, wake_, until, [this] { return stopping_; });
    pollfd watched{inhibitor, 0, 0};
    if (poll(&watched, 1, 0) == 1 && (watched.revents & (POLLERR | POLLHUP)) != 0) {
      return !stopping_ && clock_.Now() < lastActivity_ + hold_;
    }
  }
  return false;
}

}  // namespace quillplay::system
