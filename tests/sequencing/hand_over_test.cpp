/*
 * Runs QuietMomentIn over one fixed window with a table of moments already handed over and the
 * next one due.
 */
#include "sequencing/hand_over.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillplay::sequencing {
namespace {

// With 0, 120 and 190 handed over, 155 is 35 from both neighbours, while the window's start is 20
// from 120 and its end 10 from 190.
TEST(QuietMoment, IsTheMomentInTheWindowFarthestFromEveryDueTime) {
  struct Case {
    const char* what;
    std::vector<runtime::Nanos> handed;
    runtime::Nanos next;
    runtime::Nanos expected;
  };
  // The window is [100, 200] throughout.
  const Case cases[] = {
      {"nothing handed over: the start, farthest from the next", {}, 10'000, 100},
      {"the next just after the window: its start", {}, 201, 100},
      {"due inside: the middle of the longer stretch", {0, 120, 190}, 400, 155},
      {"due at both ends: the middle", {100, 200}, 400, 150},
      {"as far either way: the later", {150}, 400, 200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuietMomentIn(100, 200, c.handed, c.next), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace quillplay::sequencing
