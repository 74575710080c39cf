#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <vector>

#include "platform/ui.h"

namespace {

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void SleepFor(double seconds) {
  const timespec wait{static_cast<time_t>(seconds),
                      static_cast<long>(std::fmod(seconds, 1.0) * 1e9)};
  nanosleep(&wait, nullptr);
}

// A timer whose callback is a closure.
struct Tick {
  std::function<void(EventLoopTimerRef)> body;
  static void Fire(EventLoopTimerRef timer, void* data) { static_cast<Tick*>(data)->body(timer); }
};

EventLoopTimerRef Install(double delay, double interval, Tick* tick) {
  EventLoopTimerRef timer = nullptr;
  EXPECT_EQ(InstallEventLoopTimer(GetCurrentEventLoop(), delay, interval, Tick::Fire, tick, &timer),
            noErr);
  return timer;
}

// Runs the loop until `ticks` ticks of the timer, each taking `busy` seconds; returns their times.
std::vector<double> TickTimes(double delay, double interval, int ticks, double busy,
                              double* start) {
  std::vector<double> times;
  Tick tick{[&](EventLoopTimerRef timer) {
    times.push_back(Now());
    if (static_cast<int>(times.size()) == ticks) {
      RemoveEventLoopTimer(timer);
      QuitApplicationEventLoop();
    }
    SleepFor(busy);
  }};
  *start = Now();
  Install(delay, interval, &tick);
  RunApplicationEventLoop();
  return times;
}

TEST(Timers, FireAfterTheDelayThenAtEachInterval) {
  double start = 0;
  const std::vector<double> times = TickTimes(0.1, 0.05, 5, 0, &start);
  ASSERT_EQ(times.size(), 5U);
  for (std::size_t k = 0; k < times.size(); ++k) {
    const double due = start + 0.1 + 0.05 * static_cast<double>(k);
    EXPECT_GE(times[k], due) << "tick " << k << " came early";
    EXPECT_LT(times[k], due + 0.5) << "tick " << k;
  }
}

TEST(Timers, KeepToTheirGridWhileCallbacksTakeTime) {
  // Callbacks of 60 ms on a 100 ms grid: ticks timed from the end of each callback would drift
  // to 160 ms apart.
  double start = 0;
  const std::vector<double> times = TickTimes(0.05, 0.1, 6, 0.06, &start);
  ASSERT_EQ(times.size(), 6U);
  EXPECT_LT(times.back(), start + 0.05 + 0.5 + 0.2);
}

TEST(Timers, SkipTicksMissedWhileBusyInsteadOfBursting) {
  // The first callback takes 350 ms on a 100 ms grid: the next tick is at 400 ms, then 500 ms.
  std::vector<double> times;
  Tick tick{[&](EventLoopTimerRef timer) {
    times.push_back(Now());
    if (times.size() == 1) {
      SleepFor(0.35);
    }
    if (times.size() == 3) {
      RemoveEventLoopTimer(timer);
      QuitApplicationEventLoop();
    }
  }};
  const double start = Now();
  Install(0, 0.1, &tick);
  RunApplicationEventLoop();
  ASSERT_EQ(times.size(), 3U);
  EXPECT_GE(times[1], start + 0.4);
  EXPECT_GE(times[2], start + 0.5);
}

TEST(Timers, OneShotNeverAndRescheduled) {
  int once = 0;
  int never = 0;
  int later = 0;
  Tick onceTick{[&](EventLoopTimerRef) { ++once; }};
  Tick neverTick{[&](EventLoopTimerRef) { ++never; }};
  Tick laterTick{[&](EventLoopTimerRef) { ++later; }};
  Tick quitTick{[&](EventLoopTimerRef) { QuitApplicationEventLoop(); }};
  EventLoopTimerRef onceTimer = Install(0.01, 0, &onceTick);
  EventLoopTimerRef neverTimer = Install(0.01, 0.01, &neverTick);
  ASSERT_EQ(SetEventLoopTimerNextFireTime(neverTimer, kEventDurationForever), noErr);
  EventLoopTimerRef laterTimer = Install(kEventDurationForever, 0, &laterTick);
  ASSERT_EQ(SetEventLoopTimerNextFireTime(laterTimer, 0.02), noErr);
  EventLoopTimerRef quitTimer = Install(0.3, 0, &quitTick);
  RunApplicationEventLoop();
  EXPECT_EQ(once, 1);
  EXPECT_EQ(never, 0);
  EXPECT_EQ(later, 1);
  for (EventLoopTimerRef timer : {onceTimer, neverTimer, laterTimer, quitTimer}) {
    EXPECT_EQ(RemoveEventLoopTimer(timer), noErr);
    EXPECT_EQ(RemoveEventLoopTimer(timer), paramErr);
    EXPECT_EQ(SetEventLoopTimerNextFireTime(timer, 0.1), paramErr);
  }
}

TEST(Timers, CanBeRemovedFromInsideACallback) {
  // Both are due at the same moment; the first to fire removes itself and the other.
  int fired = 0;
  EventLoopTimerRef second = nullptr;
  Tick firstTick{[&](EventLoopTimerRef self) {
    ++fired;
    EXPECT_EQ(RemoveEventLoopTimer(self), noErr);
    EXPECT_EQ(RemoveEventLoopTimer(second), noErr);
  }};
  Tick secondTick{[&](EventLoopTimerRef) { ADD_FAILURE() << "a removed timer fired"; }};
  Tick quitTick{[&](EventLoopTimerRef self) {
    RemoveEventLoopTimer(self);
    QuitApplicationEventLoop();
  }};
  Install(0.02, 0.01, &firstTick);
  second = Install(0.02, 0.01, &secondTick);
  Install(0.2, 0, &quitTick);
  RunApplicationEventLoop();
  EXPECT_EQ(fired, 1);
}

TEST(Timers, RefuseBadArguments) {
  Tick tick{[](EventLoopTimerRef) {}};
  EventLoopTimerRef timer = nullptr;
  EventLoopRef loop = GetCurrentEventLoop();
  EXPECT_EQ(InstallEventLoopTimer(loop, NAN, 0.1, Tick::Fire, &tick, &timer), paramErr);
  EXPECT_EQ(InstallEventLoopTimer(loop, 0.1, NAN, Tick::Fire, &tick, &timer), paramErr);
  EXPECT_EQ(InstallEventLoopTimer(loop, 0.1, 0.1, nullptr, &tick, &timer), paramErr);
  EXPECT_EQ(InstallEventLoopTimer(nullptr, 0.1, 0.1, Tick::Fire, &tick, &timer), paramErr);
  EXPECT_EQ(timer, nullptr);
  EXPECT_EQ(RemoveEventLoopTimer(nullptr), paramErr);
  EXPECT_EQ(SetEventLoopTimerNextFireTime(nullptr, 0.1), paramErr);
}

}  // namespace
