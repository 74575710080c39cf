// GLib's main context driven from a poll of the program's own, as the desktop front-end does it.
#include "ui/desktop/main_context_wait.h"

#include <glib-unix.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

namespace {

using quillplay::ui::desktop::MainContextWait;

constexpr std::int64_t kMs = 1'000'000;

std::int64_t Now() {
  return g_get_monotonic_time() * 1000;  // CLOCK_MONOTONIC, as the event loop's real clock
}

// One turn of a loop like the program's: GLib's descriptors and timeout join the wait for the
// program's own deadline. Returns the deadline the wait used.
std::int64_t Turn(MainContextWait& wait, std::int64_t ownDeadline) {
  std::vector<pollfd> fds;
  std::int64_t deadline = ownDeadline;
  const std::int64_t now = Now();
  wait.Prepare(&fds, now, &deadline);
  const std::int64_t left = std::max<std::int64_t>(0, deadline - now);
  const int timeoutMs = static_cast<int>((left + kMs - 1) / kMs);
  EXPECT_GE(poll(fds.data(), fds.size(), timeoutMs), 0);
  wait.Finish(fds);
  return deadline;
}

TEST(MainContextWait, NothingOfGLibsLeavesTheProgramsDeadline) {
  MainContextWait wait;
  const std::int64_t deadline = Now() + 20 * kMs;
  EXPECT_EQ(Turn(wait, deadline), deadline);
}

TEST(MainContextWait, AGLibTimeoutWakesTheWaitOnTimeAndRunsOnceWithoutSpinning) {
  MainContextWait wait;
  int fired = 0;
  const std::int64_t start = Now();
  g_timeout_add(
      30,
      [](gpointer count) -> gboolean {
        ++*static_cast<int*>(count);
        return G_SOURCE_REMOVE;
      },
      &fired);
  int turns = 0;
  while (fired == 0 && turns < 100) {
    const std::int64_t deadline = Turn(wait, start + 10'000 * kMs);
    EXPECT_LE(deadline, start + 40 * kMs) << "the timeout did not bring the deadline forward";
    ++turns;
  }
  EXPECT_EQ(fired, 1);
  EXPECT_GE(Now() - start, 30 * kMs);
  // A wait that ends early, by a millisecond's rounding, may take one more turn; a busy wait
  // would take hundreds.
  EXPECT_LE(turns, 3);
}

TEST(MainContextWait, AReadyDescriptorIsDispatchedAtOnce) {
  MainContextWait wait;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  bool read = false;
  const guint source = g_unix_fd_add(
      fds[0], G_IO_IN,
      [](gint fd, GIOCondition, gpointer done) -> gboolean {
        char byte = 0;
        EXPECT_EQ(::read(fd, &byte, 1), 1);
        *static_cast<bool*>(done) = true;
        return G_SOURCE_CONTINUE;
      },
      &read);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  const std::int64_t start = Now();
  Turn(wait, start + 10'000 * kMs);
  EXPECT_TRUE(read);
  EXPECT_LT(Now() - start, 1'000 * kMs);
  g_source_remove(source);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
