// Runs ui_test_program on a pseudo-terminal of its own: keys in, the terminal's bytes out.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "support/child_process.h"

// Starts the test program on a new pseudo-terminal and lets a test type keys, send signals, wait
// for output and compare terminal modes. The constructor forks; the parent keeps both ends of the
// terminal, and output gathers in screen_ or, with stdoutToPipe, in piped_ while a wait reads it.
// Finish collects the child's status and then the last output, and the destructor calls it if the
// test did not.
struct PtyOptions {
  bool stdoutToPipe = false;
  bool noColor = false;
  const char* term = "xterm";
};

class PtySession {
 public:
  PtySession(const char* mode, PtyOptions options = {}) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);  // NOLINT(concurrency-mt-unsafe)
      return;
    }
    // Taken before the fork, so the program cannot have changed the modes yet.
    tcgetattr(slave_, &before_);
    int pipeFds[2] = {-1, -1};
    if (options.stdoutToPipe && pipe(pipeFds) != 0) {
      ADD_FAILURE() << "pipe";
    }
    child_ = fork();
    if (child_ == 0) {
      // Only a session leader without a controlling terminal can take one, so this must come
      // before TIOCSCTTY.
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, STDIN_FILENO);
      dup2(options.stdoutToPipe ? pipeFds[1] : slave_, STDOUT_FILENO);
      dup2(slave_, STDERR_FILENO);
      // Closes the inherited terminal and pipe descriptors, now that the standard three are in
      // place.
      closefrom(STDERR_FILENO + 1);
      // NOLINTBEGIN(concurrency-mt-unsafe): the child has one thread
      setenv("TERM", options.term, 1);
      if (options.noColor) {
        setenv("NO_COLOR", "1", 1);
      } else {
        unsetenv("NO_COLOR");
      }
      // NOLINTEND(concurrency-mt-unsafe)
      execl(UI_TEST_PROGRAM, UI_TEST_PROGRAM, mode, static_cast<char*>(nullptr));
      // Reached only if execl fails; 127 is the shell's status for a command not found.
      _exit(127);
    }
    if (options.stdoutToPipe) {
      // While the parent held a write end, reading the pipe would never meet its end.
      close(pipeFds[1]);
      pipe_ = pipeFds[0];
    }
  }
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  ~PtySession() {
    if (child_ > 0 && !finished_) {
      Finish(1);
    }
    for (const int fd : {master_, slave_, pipe_}) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }

  // Reads until text appears in what the terminal showed after `from`; its position, or npos.
  std::size_t WaitFor(std::string_view text, std::size_t from = 0, double timeout = 10) {
    return WaitIn(master_, &screen_, text, from, timeout);
  }
  std::size_t WaitForPiped(std::string_view text, double timeout = 10) {
    return WaitIn(pipe_, &piped_, text, 0, timeout);
  }

  void Send(std::string_view keys) const {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void Signal(int signal) const { kill(child_, signal); }

  // The child's status as the shell shows it (128 + a signal that ended it, -1 when it did not
  // end), after reading what it showed last.
  int Finish(double timeout = 10) {
    // Keeps the destructor from waiting again for a child that has already been collected.
    finished_ = true;
    const int status = quillplay::test_support::WaitForChild(child_, timeout);
    Drain();
    return quillplay::test_support::ShellStatus(status);
  }

  [[nodiscard]] termios Modes() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }
  [[nodiscard]] const termios& ModesBefore() const { return before_; }
  [[nodiscard]] const std::string& Screen() const { return screen_; }

 private:
  static bool ReadSome(int fd, std::string* into, int timeoutMs) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) <= 0) {
      return false;
    }
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) {
      return false;
    }
    into->append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  static std::size_t WaitIn(int fd, std::string* into, std::string_view text, std::size_t from,
                            double timeout) {
    // Rounds of at most 50 ms: a timeout of 10 allows 200. Each round searches the gathered text
    // again, so a text split between two reads is still found.
    for (int step50ms = 0; step50ms < static_cast<int>(timeout * 20); ++step50ms) {
      const std::size_t found = into->find(text, from);
      if (found != std::string::npos) {
        return found;
      }
      ReadSome(fd, into, 50);
    }
    // The last round may have read the text after its own search.
    const std::size_t found = into->find(text, from);
    if (found == std::string::npos) {
      ADD_FAILURE() << "never shown: " << text;
    }
    return found;
  }

  void Drain() {
    // Stops once 100 ms pass without output.
    while (ReadSome(master_, &screen_, 100)) {
    }
  }

  int master_ = -1;
  // Kept open in the parent, so that the modes and the last output can still be read after the
  // child has ended.
  int slave_ = -1;
  int pipe_ = -1;
  pid_t child_ = -1;
  bool finished_ = false;
  termios before_{};
  // Only ever appended to, so a position from WaitFor stays valid as a later `from`.
  std::string screen_;
  std::string piped_;
};

// Compares the flags and control characters; the line speeds are left out.
inline bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}
