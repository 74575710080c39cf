#include "ui/loop/ending.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "common/feedback.h"
#include "runtime/runtime.h"
#include "support/child_process.h"
#include "support/manual_clock.h"

namespace {

using quillplay::common::Delivery;
using quillplay::runtime::ManualClock;
using quillplay::runtime::Nanos;
using quillplay::runtime::ScopedRuntime;
using quillplay::test_support::ShellStatusOfChild;
using quillplay::ui::WatchDelivery;

constexpr Nanos kMs = 1'000'000;

// A quit while the last SysEx drains gives it up only once what is left has been shown for half a
// second: one at once (a key bounce, a double click) is taken and ignored, and does not count
// later.
TEST(Ending, AQuitGivesTheSysExUpOnlyHalfASecondAfterWhatIsLeftShows) {
  const struct {
    Nanos quitAfter;
    bool givesUp;
  } cases[] = {{30 * kMs, false}, {499 * kMs, false}, {500 * kMs, true}, {3000 * kMs, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quitAfter / kMs);
    const int result = ShellStatusOfChild([&] {
      setenv("QUILLPLAY_FRONT_END", "headless", 1);  // NOLINT(concurrency-mt-unsafe): one thread
      ManualClock clock(ManualClock::Sleepers::kMoveTheTime);
      const ScopedRuntime runtime(clock);
      const Delivery left{.bytes = 200'000, .nanoseconds = 3'000 * kMs};
      // Shown at once, being long; the quit that began the end comes again with it.
      kill(getpid(), SIGTERM);
      int seen = WatchDelivery(quillplay::runtime::Ui(), left) ? 1 : 0;
      clock.AdvanceTo(c.quitAfter);
      kill(getpid(), SIGINT);
      seen |= WatchDelivery(quillplay::runtime::Ui(), left) ? 2 : 0;
      seen |= quillplay::common::CurrentFeedback().left.abandoning ? 4 : 0;
      return seen;
    });
    EXPECT_EQ(result, c.givesUp ? 6 : 0);
  }
}

// Showing what is left must not cut the user's tenth of a second between two looks short: the
// drain at the end would spin on the main thread.
TEST(Ending, WaitsATenthOfASecondBetweenTwoLooksAtWhatIsLeft) {
  ManualClock clock(ManualClock::Sleepers::kMoveTheTime);
  const ScopedRuntime runtime(clock);
  const Delivery left{.bytes = 200'000, .nanoseconds = 3'000 * kMs};
  EXPECT_FALSE(WatchDelivery(quillplay::runtime::Ui(), left));
  EXPECT_EQ(clock.Now(), 100 * kMs);
  EXPECT_FALSE(WatchDelivery(quillplay::runtime::Ui(), left));
  EXPECT_EQ(clock.Now(), 200 * kMs);
  quillplay::ui::DeliveryDone(quillplay::runtime::Ui());
}

}  // namespace
