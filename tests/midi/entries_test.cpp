#include "midi/virtual/entries.h"

#include <gtest/gtest.h>

namespace quillplay::midi {
namespace {

TEST(VirtualEntries, ParseNamesLogsAndThrottles) {
  struct Case {
    const char* text;
    std::vector<VirtualEntry> expected;
  };
  const Case cases[] = {
      {"", {}},
      {";;", {}},
      {"Synth", {{"Synth", "", 0}}},
      {"A=/tmp/a.log;;B", {{"A", "/tmp/a.log", 0}, {"B", "", 0}}},
      // The name ends at the first '='; the log path may hold more.
      {"Q Port 1=/tmp/x=y.log", {{"Q Port 1", "/tmp/x=y.log", 0}}},
      {"Slow=/tmp/s.log@4000", {{"Slow", "/tmp/s.log", 4000}}},
      {"Slow=@4000", {{"Slow", "", 4000}}},
      // Only '@' and digits at the end throttle; anything else is part of the path.
      {"M=/tmp/me@host.log;Z=/tmp/z@0;N=/tmp/n@;E=/tmp/e@12x",
       {{"M", "/tmp/me@host.log", 0},
        {"Z", "/tmp/z@0", 0},
        {"N", "/tmp/n@", 0},
        {"E", "/tmp/e@12x", 0}}},
      {"Trailing=", {{"Trailing", "", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<VirtualEntry> parsed = ParseVirtualEntries(c.text);
    ASSERT_EQ(parsed.size(), c.expected.size());
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      EXPECT_EQ(parsed[i].name, c.expected[i].name);
      EXPECT_EQ(parsed[i].logPath, c.expected[i].logPath);
      EXPECT_EQ(parsed[i].acceptsBytesPerSecond, c.expected[i].acceptsBytesPerSecond);
    }
  }
}

}  // namespace
}  // namespace quillplay::midi
