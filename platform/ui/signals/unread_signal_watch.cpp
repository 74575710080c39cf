#include "ui/signals/unread_signal_watch.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include "ui/signals/quit_signals.h"

namespace quillplay::ui {
namespace {

thread_local bool tOnWatchShutdown = false;

}  // namespace

bool UnreadSignalWatch::OnItsShutdown() {
  return tOnWatchShutdown;
}

UnreadSignalWatch::UnreadSignalWatch(int signalFd, std::function<void()> shutdown)
    : signalFd_(signalFd),
      shutdown_(std::move(shutdown)),
      stopFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (signalFd_ >= 0 && stopFd_) {
    thread_ = std::thread([this] { Run(); });
  }
}

UnreadSignalWatch::~UnreadSignalWatch() {
  {
    const std::lock_guard lock(ending_->mutex);
    ending_->over = true;
  }
  ending_->changed.notify_all();
  const std::uint64_t one = 1;
  if (stopFd_ && write(stopFd_.Get(), &one, sizeof one) < 0) {
    // Nothing to do: without its wake-up the thread ends with the process.
  }
  if (thread_.joinable()) {
    thread_.join();
  }
}

void UnreadSignalWatch::Run() {
  const int stop = stopFd_.Get();
  while (true) {
    // Polling the descriptor leaves the signal for whoever reads it: the loop, or an alert.
    std::array<pollfd, 2> fds = {{{signalFd_, POLLIN, 0}, {stop, POLLIN, 0}}};
    if (clock_.PollUntil(fds, runtime::kNever) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      return;
    }
    std::array<pollfd, 1> stopOnly = {{{stop, POLLIN, 0}}};
    if (clock_.PollUntil(stopOnly, clock_.Now() + kGrace) != 0) {
      return;
    }
    // The descriptor does not block: nothing to read means the signal was taken meanwhile, no
    // sign of anything.
    signalfd_siginfo info{};
    if (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      EndBySignal(static_cast<int>(info.ssi_signo));
    }
  }
}

void UnreadSignalWatch::EndBySignal(int signal) {
  // Off this thread, so that a shutdown step caught on what the stuck call holds cannot keep the
  // signal from ending the process.
  // The shutdown ends the runtime, and this watch with it: what they share outlives both.
  std::thread([shutdown = shutdown_, ending = ending_] {
    tOnWatchShutdown = true;
    shutdown();
    const std::lock_guard lock(ending->mutex);
    ending->over = true;
    ending->changed.notify_all();
  }).detach();
  {
    std::unique_lock lock(ending_->mutex);
    clock_.WaitUntil(lock, ending_->changed, clock_.Now() + kShutdownBound,
                     [this] { return ending_->over; });
  }
  QuitSignals::EndBy(signal);
}

}  // namespace quillplay::ui
