// Keeps an idle-sleep inhibitor while activity keeps being reported.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "clock/clock.h"
#include "common/unique_fd.h"

namespace quillplay::system {

class IdleInhibitor {
 public:
  static constexpr runtime::Nanos kDefaultHold = 60 * runtime::kNanosPerSecond;
  // While activity goes on without an inhibitor (refused, or logind gone), it is asked for again
  // this often; one that is held is checked this often for logind having gone away.
  static constexpr runtime::Nanos kRetryInterval = 5 * runtime::kNanosPerSecond;
  static constexpr runtime::Nanos kWatchInterval = runtime::kNanosPerSecond;

  // hold: how long the inhibitor is kept after the last activity, on `clock`. The worker starts
  // with the first activity.
  explicit IdleInhibitor(runtime::Clock& clock, runtime::Nanos hold = kDefaultHold);
  ~IdleInhibitor() { Release(); }
  IdleInhibitor(const IdleInhibitor&) = delete;
  IdleInhibitor& operator=(const IdleInhibitor&) = delete;

  // Records activity and wakes the worker; never waits on the bus. Nothing at all once the system
  // has been found to have no bus. A refusal, or the bus or logind going away, costs one line on
  // standard error, and the inhibitor is asked for again while activity goes on.
  void Activity();

  // Lets the inhibitor go and joins the worker; later activity is ignored.
  void Release();

 private:
  void Run();
  // Returns when activity has stopped for the hold, when stopping, or when the inhibitor is lost:
  // true for the last while activity goes on.
  bool HoldWhileActive(std::unique_lock<std::mutex>& lock, int inhibitor);

  runtime::Clock& clock_;
  const runtime::Nanos hold_;
  common::UniqueFd cancel_;  // an eventfd, readable once stopping
  std::atomic<bool> unavailable_{false};

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool wanted_ = false;  // activity seen since the last inhibitor was let go
  runtime::Nanos lastActivity_ = 0;

  std::mutex workerMutex_;
  std::thread worker_;     // under workerMutex_
  bool released_ = false;  // under workerMutex_
};

}  // namespace quillplay::system
