#include "ui/signals/unread_signal_watch.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>

#include "ui/signals/quit_signals.h"

namespace quillplay::ui {
namespace {

int Milliseconds(runtime::Nanos duration) {
  return static_cast<int>(duration / 1'000'000);
}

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
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      return;
    }
    pollfd stopOnly{stop, POLLIN, 0};
    if (poll(&stopOnly, 1, Milliseconds(kGrace)) != 0) {
      return;
    }
    pollfd still{signalFd_, POLLIN, 0};
    if (poll(&still, 1, 0) != 1) {
      continue;  // taken meanwhile: no sign of anything
    }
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
    ending_->changed.wait_for(lock, std::chrono::nanoseconds(kShutdownBound),
                              [this] { return ending_->over; });
  }
  QuitSignals::EndBy(signal);
}

}  // namespace quillplay::ui
