// Runs a piece of a test in a forked child, for what changes a process for good (signals, the
// controlling terminal, standard streams, what happens at exit), and waits for it with a deadline.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace quillplay::test_support {

enum class ChildExit {
  kThroughExit,  // std::exit: exit handlers and static destructors run, as in a program
  kAtOnce,       // _exit: nothing of the process's end runs
};

struct ChildOptions {
  double timeoutSeconds = 60;
  ChildExit exit = ChildExit::kThroughExit;
  bool captureOutput = false;  // standard output and error into ChildRun::out and err
};

struct ChildRun {
  std::optional<int> exitStatus;  // none when a signal ended the child or it timed out
  std::optional<int> signal;      // the signal that ended it
  bool timedOut = false;          // it was killed after the timeout
  std::string out;
  std::string err;
  double seconds = 0;  // from the fork to its end

  // The exit status, or 128 plus the signal that ended it, as the shell shows it; -1 for a child
  // that timed out.
  [[nodiscard]] int ShellStatus() const;
};

// Runs body in a forked child; its result is the child's exit status.
ChildRun RunInChild(const std::function<int()>& body, const ChildOptions& options = {});

// Runs body in a child that ends by _exit, so that nothing of the process's end runs in it, and
// gives its status as the shell shows it.
int ShellStatusOfChild(const std::function<int()>& body, double timeoutSeconds = 10);

// The wait status of a child of this process, or -1 when it did not end within timeoutSeconds
// (it is then killed and reaped).
int WaitForChild(pid_t child, double timeoutSeconds);

// A wait status as the shell shows it: the exit status, or 128 plus the signal; -1 for -1.
int ShellStatus(int waitStatus);

}  // namespace quillplay::test_support
