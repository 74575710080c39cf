/*
 * Forks a child to run a function, waits for it with a deadline, and turns the wait status into an
 * exit status, a signal or a timeout. RunInChild does the whole job, with WaitForChild for the
 * deadline and temporary files for captured output. Parent and child share those files because
 * they are opened before the fork, and they are read only after the child has ended.
 */
#include "support/child_process.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace quillplay::test_support {
namespace {

std::string ReadAll(std::FILE* file) {
  // The child wrote through a duplicate of this descriptor, which shares its file position, so
  // reading must first go back to the start.
  std::rewind(file);
  std::string text;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    text.append(buffer, count);
  }
  static_cast<void>(std::fclose(file));
  return text;
}

std::FILE* TempFile() {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) {
    throw std::runtime_error("tmpfile failed");
  }
  return file;
}

}  // namespace

int ChildRun::ShellStatus() const {
  if (exitStatus) {
    return *exitStatus;
  }
  return signal ? 128 + *signal : -1;
}

int WaitForChild(pid_t child, double timeoutSeconds) {
  // A pidfd is readable once the child has ended: the wait needs no polling loop.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  if (pidfd >= 0) {
    pollfd ended{.fd = pidfd, .events = POLLIN, .revents = 0};
    const int ready = poll(&ended, 1, static_cast<int>(timeoutSeconds * 1000));
    static_cast<void>(close(pidfd));
    // Zero from poll means the time ran out. The waitpid after the kill collects the child, so no
    // zombie is left.
    if (ready == 0) {
      static_cast<void>(kill(child, SIGKILL));
      static_cast<void>(waitpid(child, nullptr, 0));
      return -1;
    }
  }
  int status = 0;
  return waitpid(child, &status, 0) == child ? status : -1;
}

int ShellStatus(int waitStatus) {
  // -1 is tested first because it is not a wait status the macros could decode. An exit with 3
  // gives 3; an end by SIGKILL, 9, gives 137.
  if (waitStatus != -1 && WIFEXITED(waitStatus)) {
    return WEXITSTATUS(waitStatus);
  }
  return waitStatus != -1 && WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : -1;
}

ChildRun RunInChild(const std::function<int()>& body, const ChildOptions& options) {
  std::FILE* out = options.captureOutput ? TempFile() : nullptr;
  std::FILE* err = options.captureOutput ? TempFile() : nullptr;
  static_cast<void>(std::fflush(nullptr));  // nothing buffered is written twice
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    if (options.captureOutput) {
      // A file, unlike a pipe, does not fill up and block the child while the parent only waits.
      static_cast<void>(dup2(fileno(out), STDOUT_FILENO));
      static_cast<void>(dup2(fileno(err), STDERR_FILENO));
    }
    const int status = body();
    if (options.exit == ChildExit::kAtOnce) {
      _exit(status);
    }
    std::exit(status);  // NOLINT(concurrency-mt-unsafe): the child has one thread
  }

  ChildRun run;
  const int status = WaitForChild(child, options.timeoutSeconds);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.timedOut = status == -1;
  if (!run.timedOut && WIFEXITED(status)) {
    run.exitStatus = WEXITSTATUS(status);
  } else if (!run.timedOut && WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  }
  if (options.captureOutput) {
    run.out = ReadAll(out);
    run.err = ReadAll(err);
  }
  return run;
}

int ShellStatusOfChild(const std::function<int()>& body, double timeoutSeconds) {
  return RunInChild(body, {.timeoutSeconds = timeoutSeconds, .exit = ChildExit::kAtOnce})
      .ShellStatus();
}

}  // namespace quillplay::test_support
