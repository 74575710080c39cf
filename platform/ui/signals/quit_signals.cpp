#include "ui/signals/quit_signals.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>

#include "ui/signals/standard_streams.h"

namespace quillplay::ui {
namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// For the handler, which may run on any thread that has the signals unblocked.
std::atomic<int> gWakeFd{-1};
std::atomic<bool> gQuitSignalled{false};
std::atomic<int> gFirstQuitSignal{0};

void OnQuitSignal(int signal) {
  QuitSignals::QuitBy(signal);
  gQuitSignalled.store(true);
  QuitSignals::WakeLoop();
}

// The quitting signals the launcher has not chosen to ignore (as nohup does with SIGHUP): those
// stay ignored, since a blocked signal would be queued even so.
sigset_t QuitSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kQuitSignals) {
    struct sigaction old = {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
      continue;
    }
    sigaddset(&set, signal);
  }
  return set;
}

}  // namespace

QuitSignals::QuitSignals() {
  gFirstQuitSignal.store(0);  // a new runtime: no one has quit it yet
  PrepareStandardStreams();   // before the descriptors below, which must not land on 0, 1 or 2
  const sigset_t set = QuitSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signalFd_.Reset(signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
  wakeFd_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  gWakeFd.store(wakeFd_.Get());
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : kQuitSignals) {
    if (sigismember(&set, signal) == 1) {
      sigaction(signal, &action, nullptr);
    }
  }
}

QuitSignals::~QuitSignals() {
  watch_.reset();
  gWakeFd.store(-1);
}

void QuitSignals::WatchUnreadSignals(std::function<void()> shutdown) {
  watch_ = std::make_unique<UnreadSignalWatch>(signalFd_.Get(), std::move(shutdown));
}

void QuitSignals::StopWatching() {
  if (!UnreadSignalWatch::OnItsShutdown()) {
    watch_.reset();
  }
}

void QuitSignals::Wake() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wakeFd_.Get(), &one, sizeof one);
}

bool QuitSignals::TakeQuitSignal() {
  bool quit = gQuitSignalled.exchange(false);
  signalfd_siginfo info{};
  while (read(signalFd_.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    QuitBy(static_cast<int>(info.ssi_signo));
    quit = true;
  }
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = read(wakeFd_.Get(), &count, sizeof count);
  return quit;
}

void QuitSignals::EndBy(int signal) {
  if (signal == SIGQUIT) {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  }
  // Nothing better to do should one of these fail: _exit below still ends the process.
  static_cast<void>(std::signal(signal, SIG_DFL));
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  static_cast<void>(raise(signal));
  _exit(128 + signal);
}

void QuitSignals::WakeLoop() {
  const int fd = gWakeFd.load();
  if (fd >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
  }
}

int QuitSignals::QuitSignal() {
  return gFirstQuitSignal.load();
}

void QuitSignals::QuitBy(int signal) {
  int none = 0;
  gFirstQuitSignal.compare_exchange_strong(none, signal);
}

}  // namespace quillplay::ui
