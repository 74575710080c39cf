// Ctrl-Z and fg for a front-end that keeps the terminal raw, where the terminal sends no SIGTSTP of
// its own: the key, or a SIGTSTP from elsewhere, stops the process once the terminal has been put
// back, and a SIGCONT (fg, bg) is the sign to take the terminal again. The handlers only note the
// signal and wake the event loop; the main thread acts on it.
#pragma once

#include <csignal>

namespace quillplay::ui {

class JobControl {
 public:
  JobControl();  // installs the handlers; a SIGTSTP the launcher ignores stays ignored
  JobControl(const JobControl&) = delete;
  JobControl& operator=(const JobControl&) = delete;
  ~JobControl();  // puts the earlier handlers back

  // Whether a SIGTSTP, or a SIGCONT, has arrived since the last call.
  static bool TakeStopRequest();
  static bool TakeContinued();

  // Stops the process group as SIGTSTP's default action would (not where the launcher ignores
  // it), and returns once the process is continued, with that SIGCONT taken.
  void StopHere() const;

 private:
  struct sigaction oldStop_ {};
  struct sigaction oldContinue_ {};
  bool stopIgnored_ = false;
};

}  // namespace quillplay::ui
