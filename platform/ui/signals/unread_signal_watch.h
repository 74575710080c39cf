// From the start until the event loop returns (or a shutdown begins), the main thread reads the
// quitting signals within moments: the loop and the alerts wait for them (clock/wait.h). One left
// unread for a while means the main thread is stuck in a call that does not return (a display that
// never answers, a file system that hangs, standard output a pipe that nobody reads): the watch
// then ends the program itself, shutting down as far as it can within a bound, by the signal's own
// default action, so that a quitting signal is never lost, in any phase.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "clock/clock.h"
#include "common/unique_fd.h"

namespace quillplay::ui {

class UnreadSignalWatch {
 public:
  static constexpr runtime::Nanos kGrace = runtime::kNanosPerSecond;
  // A shutdown may wait on what the stuck call holds; it gets this long before the signal ends
  // the process.
  static constexpr runtime::Nanos kShutdownBound = 10 * runtime::kNanosPerSecond;

  // Starts watching signalFd (the quitting signals' descriptor) on a thread of its own, which the
  // caller must have the signals blocked for; shutdown is what ends the program cleanly off the
  // main thread (runtime::ShutdownOffTheMainThread). A stuck call is a matter of real time: the
  // watch keeps it on the real clock whatever clock the runtime has, so that it is never one of
  // the threads a test's manual clock waits for.
  UnreadSignalWatch(int signalFd, std::function<void()> shutdown);
  UnreadSignalWatch(const UnreadSignalWatch&) = delete;
  UnreadSignalWatch& operator=(const UnreadSignalWatch&) = delete;
  ~UnreadSignalWatch();

  // True on the thread that runs the shutdown of a watch that is ending the program.
  static bool OnItsShutdown();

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
  runtime::Clock& clock_ = runtime::RealClock();
  const std::function<void()> shutdown_;
  common::UniqueFd stopFd_;  // an eventfd, readable once the watch is to end
  std::shared_ptr<Ending> ending_ = std::make_shared<Ending>();
  std::thread thread_;
};

}  // namespace quillplay::ui
