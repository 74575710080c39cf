#include "sequencing/hand_over.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillplay::sequencing {
namespace {

TEST(QuietMoment, IsTheMomentInTheWindowFarthestFromEveryDueTime) {
  struct Case {
    const char* what;
    std::vector<runtime::Nanos> dues;
    runtime::Nanos expected;
  };
  // The window is [100, 200] throughout.
  const Case cases[] = {
      {"nothing due: the latest", {}, 200},
      {"due just after the window: its start", {201}, 100},
      {"due inside: the middle of the longer stretch", {0, 120, 190, 400}, 155},
      {"due at both ends: the middle", {100, 200}, 150},
      {"as far either way: the later", {150}, 200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuietMomentIn(100, 200, c.dues), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace quillplay::sequencing
