// Runs a piece of a test in a child process, for what changes a process for good (signals, the
// controlling terminal, exit), and waits for it with a deadline.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <functional>

// The child's wait status, or -1 when it did not end within timeout seconds (it is then killed).
inline int WaitForChild(pid_t child, double timeout) {
  const timespec step{0, 10'000'000};
  for (int step10ms = 0; step10ms < static_cast<int>(timeout * 100); ++step10ms) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      return status;
    }
    nanosleep(&step, nullptr);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

// A wait status as the shell shows it: the exit status, or 128 plus the signal that ended it; -1
// for none.
inline int ShellStatus(int status) {
  if (status != -1 && WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return status != -1 && WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Runs body in a child; its result is the child's status as the shell shows it.
inline int RunInChild(const std::function<int()>& body, double timeout = 10) {
  const pid_t child = fork();
  if (child == 0) {
    _exit(body());
  }
  const int status = WaitForChild(child, timeout);
  EXPECT_NE(status, -1) << "the child did not end";
  return ShellStatus(status);
}
