#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/ui.h"
#include "runtime/runtime.h"
#include "support/manual_clock.h"

namespace {

using quillplay::runtime::ManualClock;
using quillplay::runtime::Nanos;

constexpr Nanos kMs = 1'000'000;

// The loop alone on a manual clock: with nothing to do until a deadline, the time moves on to it,
// and a callback that "takes" time moves it on itself. Tick times are exact.
class Timers : public testing::Test {
 protected:
  [[nodiscard]] Nanos Now() const { return clock_.Now(); }
  void Busy(Nanos duration) { clock_.AdvanceBy(duration); }

  // Runs the loop until `ticks` ticks of the timer, each taking `busy`; returns their times.
  std::vector<Nanos> TickTimes(double delay, double interval, int ticks, Nanos busy, Nanos* start);

 private:
  ManualClock clock_{ManualClock::Sleepers::kMoveTheTime, 1000 * kMs};
  quillplay::runtime::ScopedRuntime runtime_{clock_};
};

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

std::vector<Nanos> Timers::TickTimes(double delay, double interval, int ticks, Nanos busy,
                                     Nanos* start) {
  std::vector<Nanos> times;
  Tick tick{[&](EventLoopTimerRef timer) {
    times.push_back(Now());
    if (static_cast<int>(times.size()) == ticks) {
      RemoveEventLoopTimer(timer);
      QuitApplicationEventLoop();
    }
    Busy(busy);
  }};
  *start = Now();
  Install(delay, interval, &tick);
  RunApplicationEventLoop();
  return times;
}

TEST_F(Timers, FireAfterTheDelayThenAtEachInterval) {
  Nanos start = 0;
  const std::vector<Nanos> times = TickTimes(0.1, 0.05, 5, 0, &start);
  const Nanos s = start;
  EXPECT_EQ(times, (std::vector<Nanos>{s + 100 * kMs, s + 150 * kMs, s + 200 * kMs, s + 250 * kMs,
                                       s + 300 * kMs}));
}

TEST_F(Timers, KeepToTheirGridWhileCallbacksTakeTime) {
  // Callbacks of 60 ms on a 100 ms grid: ticks timed from the end of each callback would drift
  // to 160 ms apart.
  Nanos start = 0;
  const std::vector<Nanos> times = TickTimes(0.05, 0.1, 4, 60 * kMs, &start);
  const Nanos s = start;
  EXPECT_EQ(times, (std::vector<Nanos>{s + 50 * kMs, s + 150 * kMs, s + 250 * kMs, s + 350 * kMs}));
}

TEST_F(Timers, SkipTicksMissedWhileBusyInsteadOfBursting) {
  // The first callback takes 350 ms on a 100 ms grid: the next tick is at 400 ms, then 500 ms.
  std::vector<Nanos> times;
  Tick tick{[&](EventLoopTimerRef timer) {
    times.push_back(Now());
    if (times.size() == 1) {
      Busy(350 * kMs);
    }
    if (times.size() == 3) {
      RemoveEventLoopTimer(timer);
      QuitApplicationEventLoop();
    }
  }};
  const Nanos s = Now();
  Install(0, 0.1, &tick);
  RunApplicationEventLoop();
  EXPECT_EQ(times, (std::vector<Nanos>{s, s + 400 * kMs, s + 500 * kMs}));
}

TEST_F(Timers, OneShotNeverAndRescheduled) {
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

TEST_F(Timers, CanBeRemovedFromInsideACallback) {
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

TEST_F(Timers, RefuseBadArguments) {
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
