#include "common/feedback.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "runtime/runtime.h"
#include "support/manual_clock.h"
#include "ui/model/state.h"
#include "ui/text/safe_text.h"

namespace {

using quillplay::common::CurrentFeedback;
using quillplay::common::ReportDestination;
using quillplay::common::ReportPlayedMs;
using quillplay::runtime::ManualClock;
using quillplay::runtime::Nanos;

constexpr Nanos kMs = 1'000'000;

// A long name is cut before a whole character, so that it never shows a broken one.
TEST(Feedback, ALongDestinationNameIsCutBetweenCharacters) {
  std::string name;
  for (int i = 0; i < 200; ++i) {
    name += "\xc3\xa9";  // é, two bytes: byte 255 is the first half of one
  }
  ReportDestination(name);
  const std::string kept = CurrentFeedback().destination;
  EXPECT_EQ(kept, name.substr(0, 254));
  EXPECT_EQ(quillplay::ui::SafeText(kept), kept);
  ReportDestination("Quillmarsh Port 1");
  EXPECT_EQ(CurrentFeedback().destination, "Quillmarsh Port 1");
  quillplay::common::ResetFeedback();
}

// A service's report wakes the loop to show it. One made on the loop's own thread (the progress
// poll's, five times a second) needs no wake-up: the loop refreshes before it waits again.
TEST(Feedback, OnlyAReportFromAnotherThreadWakesTheLoop) {
  ManualClock clock(ManualClock::Sleepers::kMoveTheTime);
  const quillplay::runtime::ScopedRuntime runtime(clock);
  std::thread([] { ReportPlayedMs(1000); }).join();
  EXPECT_FALSE(quillplay::runtime::Ui().WaitOnce(100 * kMs));
  EXPECT_EQ(clock.Now(), 0);
  ReportPlayedMs(2000);
  EXPECT_FALSE(quillplay::runtime::Ui().WaitOnce(100 * kMs));
  EXPECT_EQ(clock.Now(), 100 * kMs);
}

}  // namespace
