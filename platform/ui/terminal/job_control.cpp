#include "ui/terminal/job_control.h"

#include <unistd.h>

#include <atomic>

#include "ui/signals/quit_signals.h"

namespace quillplay::ui {
namespace {

constinit std::atomic<bool> gStopRequested{false};
constinit std::atomic<bool> gContinued{false};

void OnStop(int /*signal*/) {
  gStopRequested.store(true);
  QuitSignals::WakeLoop();
}

void OnContinue(int /*signal*/) {
  gContinued.store(true);
  QuitSignals::WakeLoop();
}

struct sigaction Handler(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  return action;
}

}  // namespace

JobControl::JobControl() {
  gStopRequested.store(false);
  gContinued.store(false);
  sigaction(SIGTSTP, nullptr, &oldStop_);
  stopIgnored_ = oldStop_.sa_handler == SIG_IGN;
  const struct sigaction onStop = Handler(OnStop);
  const struct sigaction onContinue = Handler(OnContinue);
  if (!stopIgnored_) {
    sigaction(SIGTSTP, &onStop, nullptr);
  }
  sigaction(SIGCONT, &onContinue, &oldContinue_);
}

JobControl::~JobControl() {
  if (!stopIgnored_) {
    sigaction(SIGTSTP, &oldStop_, nullptr);
  }
  sigaction(SIGCONT, &oldContinue_, nullptr);
}

bool JobControl::TakeStopRequest() {
  return gStopRequested.exchange(false);
}

bool JobControl::TakeContinued() {
  return gContinued.exchange(false);
}

void JobControl::StopHere() const {
  if (stopIgnored_) {
    return;
  }
  const struct sigaction byDefault = Handler(SIG_DFL);
  struct sigaction ours = {};
  sigaction(SIGTSTP, &byDefault, &ours);
  // To the whole group, as the terminal's own Ctrl-Z would; this thread takes it before kill
  // returns, and goes on from here once continued. An orphaned group is not stopped at all.
  static_cast<void>(kill(0, SIGTSTP));
  sigaction(SIGTSTP, &ours, nullptr);
  gContinued.store(false);
}

}  // namespace quillplay::ui
