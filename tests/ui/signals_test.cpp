#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>

#include "platform/ui.h"
#include "support/child_process.h"
#include "ui/signals/quit_signals.h"

namespace {

using quillplay::test_support::ShellStatusOfChild;

using quillplay::ui::QuitSignals;

int gSignal = 0;

void RaiseSignal(EventLoopTimerRef, void*) {
  static_cast<void>(raise(gSignal));
}

// The quitting signals end the loop, and the program goes on to its end, knowing which one it was.
TEST(QuitSignals, EndTheEventLoop) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    EXPECT_EQ(ShellStatusOfChild([signal] {
                gSignal = signal;
                InstallEventLoopTimer(GetCurrentEventLoop(), 0.01, 0, RaiseSignal, nullptr,
                                      nullptr);
                RunApplicationEventLoop();
                return QuitSignals::QuitSignal();
              }),
              signal);
  }
}

TEST(QuitSignals, ArrivingBeforeTheLoopEndItAtOnce) {
  EXPECT_EQ(ShellStatusOfChild([] {
              GetCurrentEventLoop();
              static_cast<void>(raise(SIGTERM));
              RunApplicationEventLoop();
              return 7;
            }),
            7);
}

// A thread that began before the window system, so without the blocked mask, may be the one the
// kernel picks: the signal still only ends the loop.
TEST(QuitSignals, ReachingAnEarlierThreadStillOnlyEndTheLoop) {
  EXPECT_EQ(ShellStatusOfChild([] {
              pthread_t thread{};
              pthread_create(
                  &thread, nullptr,
                  [](void*) -> void* {
                    pause();
                    return nullptr;
                  },
                  nullptr);
              GetCurrentEventLoop();
              static_cast<void>(kill(getpid(), SIGTERM));  // only the early thread can take it
              RunApplicationEventLoop();
              return 7;
            }),
            7);
}

// Run as a program of its own: the choice is made at the first call of the window system. Quit by
// SIGHUP, it ends by SIGHUP once it has cleaned up.
TEST(QuitSignals, OnesTheLauncherIgnoresStayIgnored) {
  for (const bool ignored : {false, true}) {
    EXPECT_EQ(ShellStatusOfChild([ignored] {
                if (ignored) static_cast<void>(signal(SIGHUP, SIG_IGN));  // as nohup leaves it
                execl(UI_TEST_PROGRAM, UI_TEST_PROGRAM, "raise-sighup",
                      static_cast<char*>(nullptr));
                return 127;
              }),
              ignored ? 8 : 128 + SIGHUP);
  }
}

}  // namespace
