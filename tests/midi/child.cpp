/*
 * Forks, runs the body in the child with its output sent to two temporary files, and collects the
 * result in the parent. The parent waits on a process descriptor, so it can give up at the
 * timeout, then reaps the child and only after that reads the files.
 */
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quillplay::midi::test {
namespace {

// mkstemp fills in the X's in place and creates the file. Only the name is kept, because the child
// opens it again by path.
std::string TempFile(const char* role) {
  std::string path = "/tmp/quillplay-midi-" + std::string(role) + "-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    throw std::runtime_error("mkstemp failed");
  }
  static_cast<void>(close(fd));
  return path;
}

// Reads the file whole and deletes it, so it works once per path.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  static_cast<void>(std::remove(path.c_str()));
  return text.str();
}

}  // namespace

ChildRun RunInChild(const Environment& environment, const std::function<int()>& body,
                    double timeoutSeconds) {
  const std::string outPath = TempFile("out");
  const std::string errPath = TempFile("err");
  // Text still buffered at the fork would exist in both processes, and the child's copy would end
  // up in its captured output.
  static_cast<void>(std::fflush(nullptr));
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    // The child has one thread: the environment is its own to change.
    // NOLINTBEGIN(concurrency-mt-unsafe)
    const int out = open(outPath.c_str(), O_WRONLY | O_TRUNC);
    const int err = open(errPath.c_str(), O_WRONLY | O_TRUNC);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    unsetenv("QUILLPLAY_MIDI_BACKEND");
    unsetenv("QUILLPLAY_VIRTUAL_DESTINATIONS");
    for (const auto& [name, value] : environment) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    std::exit(body());
    // NOLINTEND(concurrency-mt-unsafe)
  }

  ChildRun run;
  // The descriptor becomes readable when the child exits, which gives a wait with a time limit
  // that waitpid lacks.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  pollfd exited{.fd = pidfd, .events = POLLIN, .revents = 0};
  if (poll(&exited, 1, static_cast<int>(timeoutSeconds * 1000)) == 0) {
    run.timedOut = true;
    kill(pid, SIGKILL);
  }
  close(pidfd);
  int status = 0;
  // Needed after a kill too, or the child would stay a zombie.
  waitpid(pid, &status, 0);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // False for a child ended by a signal, which leaves exitStatus empty.
  if (WIFEXITED(status)) {
    run.exitStatus = WEXITSTATUS(status);
  }
  run.out = Slurp(outPath);
  run.err = Slurp(errPath);
  return run;
}

}  // namespace quillplay::midi::test
