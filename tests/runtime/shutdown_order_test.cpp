// The shutdown order on every way out of a real process on the virtual backend: players stop (their
// note-offs go out), then the outputs are delivered and closed, then the inhibitor goes, then the
// terminal is put back.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "support/smf_bytes.h"
#include "support/temp_smf.h"

namespace {

using quillplay::test_support::SmfBytes;
using quillplay::test_support::TempSmf;

struct ProgramRun {
  int status = -1;
  std::string err;
};

ProgramRun RunProgram(const std::string& way, const std::string& smf, const std::string& log) {
  // exec: the shell would add a line of its own for a program ended by a signal. setsid and no
  // standard input: without a controlling terminal, as a run that must not reach the terminal
  // the tests were started from.
  const std::string command =
      "exec setsid -w env QUILLPLAY_MIDI_BACKEND=virtual "
      "QUILLPLAY_VIRTUAL_DESTINATIONS='Quillmarsh=" +
      log +
      "' "
      "SHUTDOWN_LOG='" +
      log + "' TERM=dumb " SHUTDOWN_PROGRAM " " + way + " '" + smf + "' </dev/null 2>&1";
  ProgramRun run;
  FILE* output = popen(command.c_str(), "r");
  if (output == nullptr) {
    return run;
  }
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, output) != nullptr) {
    run.err += buffer;
  }
  const int status = pclose(output);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

TEST(ShutdownOrder, IsTheSameOnEveryWayOut) {
  // A note that still sounds when the song ends at 0.1 s.
  const TempSmf song(SmfBytes(0, 100, {{0x00, 0x90, 0x3C, 0x40, 0x14, 0xFF, 0x2F, 0x00}}));
  const std::string log =
      ::testing::TempDir() + "shutdown_order." + std::to_string(getpid()) + ".log";
  const std::string steps =
      "players note-offs=0 closed=0\n"     // nothing ended yet
      "outputs note-offs=[01] closed=0\n"  // the player's note-off handed over
      "inhibitor note-offs=1 closed=1\n"   // everything delivered, the output closed
      "terminal note-offs=1 closed=1\n"
      "done note-offs=1 closed=1\n";
  const struct {
    const char* way;
    const char* statuses;  // a pattern: a quitting signal may end the process as it would have
    std::string before;    // what the program writes before the shutdown
  } cases[] = {
      {"completion", "0", ""},         {"quit", "0", ""},          {"signal", "0|143", ""},
      {"alert", "1", "Title: Text\n"}, {"exit-in-timer", "3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    const ProgramRun run = RunProgram(c.way, song.ref()->path, log);
    EXPECT_TRUE(std::regex_match(std::to_string(run.status), std::regex(c.statuses))) << run.status;
    EXPECT_TRUE(std::regex_match(run.err, std::regex(c.before + steps))) << run.err;
  }
}

// A main thread stuck in a call cannot run the shutdown: the one other road runs the same steps on
// another thread, once the quitting signal has stayed unread for a second, and the process still
// ends by that signal.
TEST(ShutdownOrder, AStuckMainThreadIsShutDownOffItInTheSameOrder) {
  const TempSmf song(SmfBytes(0, 100, {{0x00, 0x90, 0x3C, 0x40, 0x14, 0xFF, 0x2F, 0x00}}));
  const std::string log =
      ::testing::TempDir() + "shutdown_stuck." + std::to_string(getpid()) + ".log";
  const ProgramRun run = RunProgram("stuck", song.ref()->path, log);
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_TRUE(std::regex_match(run.err, std::regex("players note-offs=0 closed=0 off-main\n"
                                                   "outputs note-offs=[01] closed=0 off-main\n"
                                                   "inhibitor note-offs=1 closed=1 off-main\n"
                                                   "terminal note-offs=1 closed=1 off-main\n"
                                                   "done note-offs=1 closed=1 off-main\n")))
      << run.err;
}

// What a run on a terminal of its own showed there, until it ended.
std::string RunOnATerminal(const std::string& way, const std::string& smf, const std::string& log) {
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    // NOLINTBEGIN(concurrency-mt-unsafe): the child has one thread
    setenv("QUILLPLAY_MIDI_BACKEND", "virtual", 1);
    setenv("QUILLPLAY_VIRTUAL_DESTINATIONS", ("Quillmarsh=" + log).c_str(), 1);
    setenv("SHUTDOWN_LOG", log.c_str(), 1);
    setenv("SHUTDOWN_TTY", "1", 1);
    setenv("TERM", "xterm", 1);
    // NOLINTEND(concurrency-mt-unsafe)
    execl(SHUTDOWN_PROGRAM, SHUTDOWN_PROGRAM, way.c_str(), smf.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  pollfd ready{master, POLLIN, 0};
  char buffer[4096];
  while (poll(&ready, 1, 10'000) > 0) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) {
      break;  // EIO once the child is gone
    }
    screen.append(buffer, static_cast<std::size_t>(got));
  }
  close(master);
  waitpid(child, nullptr, 0);
  return screen;
}

// On a terminal the modes are put back last: still raw while the outputs close and the inhibitor
// goes, so that nothing the shutdown writes lands in a half-restored screen.
TEST(ShutdownOrder, PutsTheTerminalBackLast) {
  const TempSmf song(SmfBytes(0, 100, {{0x00, 0x90, 0x3C, 0x40, 0x14, 0xFF, 0x2F, 0x00}}));
  const std::string log =
      ::testing::TempDir() + "shutdown_order_tty." + std::to_string(getpid()) + ".log";
  for (const char* way : {"quit", "exit-in-timer"}) {
    SCOPED_TRACE(way);
    const std::string screen = RunOnATerminal(way, song.ref()->path, log);
    std::size_t at = 0;
    for (const char* step :
         {"inhibitor note-offs=1 closed=1 tty=raw", "terminal note-offs=1 closed=1 tty=raw",
          "done note-offs=1 closed=1 tty=cooked"}) {
      at = screen.find(step, at);
      ASSERT_NE(at, std::string::npos) << step << " in:\n" << screen;
    }
  }
}

}  // namespace
