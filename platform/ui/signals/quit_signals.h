// SIGINT, SIGTERM, SIGHUP and SIGQUIT are the user quitting: they are blocked process-wide (before
// other threads exist, so that those inherit the mask) and read from a signal descriptor by the
// event loop. A thread that unblocks them still only sets a flag and wakes the loop, never kills
// the process with the terminal left raw.
#pragma once

#include <functional>
#include <memory>

#include "clock/wait.h"
#include "common/unique_fd.h"
#include "ui/signals/unread_signal_watch.h"

namespace quillplay::ui {

class QuitSignals final : public runtime::QuitSource {
 public:
  QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;
  ~QuitSignals();

  // Readable when a quitting signal is pending, or when Wake was called.
  [[nodiscard]] std::array<int, 2> WaitFds() const override {
    return {signalFd_.Get(), wakeFd_.Get()};
  }

  // Makes WakeFd readable. Safe from any thread and from a signal handler.
  void Wake() const;
  // The same for the one instance, where it exists.
  static void WakeLoop();

  // Reads what made the descriptors readable; true when a quitting signal has arrived since the
  // last call.
  bool TakeQuitSignal() override;

  // The first quitting signal that arrived, or that a key standing for one asked for (QuitBy); 0
  // when the user quit otherwise. The process ends by it once it has cleaned up.
  [[nodiscard]] static int QuitSignal();
  static void QuitBy(int signal);

  // Ends the process by `signal` with its default action, as the shell expects of a program that
  // quits by one (no core file for SIGQUIT: the user asked to quit); by _exit(128 + signal) should
  // the signal not end it.
  [[noreturn]] static void EndBy(int signal);

  // Until StopWatching, a quitting signal that the main thread leaves unread ends the program
  // through shutdown (see UnreadSignalWatch). Called once the services exist, before any other
  // thread of ours.
  void WatchUnreadSignals(std::function<void()> shutdown);
  // The event loop has returned, or a shutdown begins: what reads the signals from now on waits
  // for them on purpose. Nothing on the watch's own shutdown, which ends with the watch.
  void StopWatching();

 private:
  common::UniqueFd signalFd_;
  common::UniqueFd wakeFd_;
  std::unique_ptr<UnreadSignalWatch> watch_;
};

}  // namespace quillplay::ui
