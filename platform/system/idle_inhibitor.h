// Keeps an idle-sleep inhibitor while activity keeps being reported.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "common/unique_fd.h"

namespace quillplay::system {

class IdleInhibitor {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kDefaultHold = std::chrono::seconds(60);

  // hold: how long the inhibitor is kept after the last activity. The worker starts with the first
  // activity.
  explicit IdleInhibitor(Clock::duration hold = kDefaultHold);
  ~IdleInhibitor() { Release(); }
  IdleInhibitor(const IdleInhibitor&) = delete;
  IdleInhibitor& operator=(const IdleInhibitor&) = delete;

  // Records activity and wakes the worker; never waits on the bus. Nothing at all once the system
  // has been found to offer no inhibitor.
  void Activity();

  // Lets the inhibitor go and joins the worker; later activity is ignored.
  void Release();

 private:
  void Run();

  const Clock::duration hold_;
  common::UniqueFd cancel_;  // an eventfd, readable once stopping
  std::atomic<bool> unavailable_{false};

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool wanted_ = false;  // activity seen since the last inhibitor was let go
  Clock::time_point lastActivity_;

  std::mutex workerMutex_;
  std::thread worker_;     // under workerMutex_
  bool released_ = false;  // under workerMutex_
};

// The runtime's.
IdleInhibitor& TheIdleInhibitor();

}  // namespace quillplay::system
