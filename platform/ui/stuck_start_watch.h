// Until the event loop first runs, nothing but a stop alert reads the quitting signals. One left
// unread for a while means the main thread is stuck in a call of the start that does not return
// (a display that never answers, a file system that hangs): the watch then ends the program itself,
// shutting down as far as it can within a bound, by the signal's own default action, so that a
// quitting signal is never lost, in any phase.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/unique_fd.h"
#include "runtime/clock.h"

namespace quillplay::ui {

class StuckStartWatch {
 public:
  static constexpr runtime::Nanos kGrace = runtime::kNanosPerSecond;
  // A shutdown may wait on what the stuck call holds; it gets this long before the signal ends
  // the process.
  static constexpr runtime::Nanos kShutdownBound = 10 * runtime::kNanosPerSecond;

  // Starts watching signalFd (the quitting signals' descriptor) on a thread of its own, which the
  // caller must have the signals blocked for; shutdown is what ends the program cleanly.
  StuckStartWatch(int signalFd, std::function<void()> shutdown);
  StuckStartWatch(const StuckStartWatch&) = delete;
  StuckStartWatch& operator=(const StuckStartWatch&) = delete;
  ~StuckStartWatch();

 private:
  void Run();
  [[noreturn]] void EndBySignal(int signal);

  // Set once the shutdown is over, or the watch itself is ending (as the runtime's end does).
  struct Ending {
    std::mutex mutex;
    std::condition_variable changed;
    bool over = false;  // under mutex
  };

  const int signalFd_;
  const std::function<void()> shutdown_;
  common::UniqueFd stopFd_;  // an eventfd, readable once the watch is to end
  std::shared_ptr<Ending> ending_ = std::make_shared<Ending>();
  std::thread thread_;
};

}  // namespace quillplay::ui
