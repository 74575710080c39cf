// Runs a program on a pseudo-terminal of its own and types keys at set times, as a person at a
// terminal would; what the program draws goes to standard output.
//
//   alsa_vm_pty SECONDS:KEYS... -- PROGRAM [ARG]...
//
// Each step waits SECONDS after the one before, then types KEYS, and says on standard error when
// ("alsa_vm_pty: typed at T", T on CLOCK_MONOTONIC in seconds); what the program writes to its
// standard error is drawn on the terminal. Exits with the program's exit status, or 128 plus the
// signal that ended it.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Step {
  std::chrono::milliseconds after;
  std::string keys;
};

int Usage() {
  (void)std::fprintf(stderr, "usage: alsa_vm_pty SECONDS:KEYS... -- PROGRAM [ARG]...\n");
  return 2;
}

// False once the terminal has no writer left (read fails with EIO).
bool CopyOut(int terminal) {
  std::array<char, 4096> buffer{};
  const ssize_t length = read(terminal, buffer.data(), buffer.size());
  if (length > 0) {
    (void)fwrite(buffer.data(), 1, static_cast<std::size_t>(length), stdout);
  }
  return length > 0 || (length < 0 && errno == EINTR);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<Step> steps;
  std::size_t index = 0;
  for (; index < args.size() && args[index] != "--"; ++index) {
    const std::size_t colon = args[index].find(':');
    if (colon == std::string::npos) {
      return Usage();
    }
    steps.push_back({.after = std::chrono::milliseconds(
                         std::lround(std::stod(args[index].substr(0, colon)) * 1000)),
                     .keys = args[index].substr(colon + 1)});
  }
  if (index + 1 >= args.size()) {
    return Usage();
  }
  std::vector<char*> command(argv + 1 + index + 1, argv + argc);
  command.push_back(nullptr);

  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) {
    std::perror("alsa_vm_pty: forkpty");
    return 1;
  }
  if (child == 0) {
    execvp(command[0], command.data());
    std::perror(command[0]);
    _exit(127);
  }

  // Types each step's keys at its time, copying what is drawn meanwhile; then reads to the end.
  auto next = std::chrono::steady_clock::now();
  for (const Step& step : steps) {
    next += step.after;
    for (auto now = std::chrono::steady_clock::now(); now < next;
         now = std::chrono::steady_clock::now()) {
      pollfd output{.fd = terminal, .events = POLLIN, .revents = 0};
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now);
      if (poll(&output, 1, static_cast<int>(wait.count()) + 1) > 0 && !CopyOut(terminal)) {
        break;
      }
    }
    if (write(terminal, step.keys.data(), step.keys.size()) < 0) {
      std::perror("alsa_vm_pty: write");
    }
    const auto typed = std::chrono::steady_clock::now().time_since_epoch();
    (void)std::fprintf(stderr, "alsa_vm_pty: typed at %.6f\n",
                       std::chrono::duration<double>(typed).count());
  }
  for (;;) {
    pollfd output{.fd = terminal, .events = POLLIN, .revents = 0};
    if (poll(&output, 1, -1) < 0 && errno != EINTR) {
      break;
    }
    if ((output.revents & POLLIN) != 0 ? !CopyOut(terminal)
                                       : (output.revents & (POLLHUP | POLLERR)) != 0) {
      break;  // the program and everything it started have closed the terminal
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  (void)std::fflush(stdout);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
