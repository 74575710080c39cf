/*
 * Checks the text that Report puts on standard error and the recent lines that RecentReports hands
 * back. ReportedLine swaps descriptor 2 for a pipe around one call, so both tests see the exact
 * bytes written. The program name and the kept lines outlive a single call, so the order of calls
 * in the second test matters.
 */
#include "common/report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

namespace {

// What Report writes on standard error for `text`.
std::string ReportedLine(std::string_view text) {
  // The message is written in full before anything is read, so it has to fit in the pipe's buffer;
  // the longest here is a little over 4 KB.
  std::array<int, 2> pipeEnds{};
  EXPECT_EQ(pipe2(pipeEnds.data(), O_CLOEXEC), 0);
  const int savedStderr = dup(STDERR_FILENO);
  dup2(pipeEnds[1], STDERR_FILENO);
  quillplay::common::Report(text);
  dup2(savedStderr, STDERR_FILENO);
  close(savedStderr);
  // The read loop ends only once no write end is open: the dup2 above dropped one, this drops the
  // other.
  close(pipeEnds[1]);
  std::string line;
  std::array<char, 256> chunk{};
  for (ssize_t got = 0; (got = read(pipeEnds[0], chunk.data(), chunk.size())) > 0;) {
    line.append(chunk.data(), static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  return line;
}

TEST(Report, WritesOneLineWhereANameCarriesControlCharacters) {
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  // Control bytes come out as \x and two hex digits. U+009B is escaped byte by byte, while U+00A0,
  // with the same lead byte, stays. Its literal is split so that "31" is not read as part of the
  // hex escape.
  const Case cases[] = {
      {"Quillmarsh Port 1: gone", "quillplay: Quillmarsh Port 1: gone\n"},
      {"caf\xc3\xa9 \xe2\x9c\x93 \xff", "quillplay: caf\xc3\xa9 \xe2\x9c\x93 \xff\n"},  // kept
      {"a\nquillplay: forged", "quillplay: a\\x0aquillplay: forged\n"},
      {"\x1b]0;title\x07\x1b[2J", "quillplay: \\x1b]0;title\\x07\\x1b[2J\n"},
      {"tab\tdel\x7f", "quillplay: tab\\x09del\\x7f\n"},
      {"c1 \xc2\x9b"
       "31m and \xc2\xa0",
       "quillplay: c1 \\xc2\\x9b31m and \xc2\xa0\n"},
      {"cut \xc2", "quillplay: cut \xc2\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReportedLine(c.text), c.written);
  }
}

// The last eight lines, oldest first, with the name the program gave itself; a long one cut before
// a whole character.
TEST(Report, KeepsTheLastLinesForAnAlert) {
  // With the seven numbered lines and "named" this makes nine, so it is the one pushed out.
  ReportedLine("dropped");
  quillplay::common::SetProgramName("smfdump");
  for (int i = 0; i < 7; ++i) {
    ReportedLine("line " + std::to_string(i));
  }
  EXPECT_EQ(ReportedLine("named"), "smfdump: named\n");
  // Changing the name back before reading shows that a kept line holds the name it was reported
  // under.
  quillplay::common::SetProgramName("quillplay");
  const std::vector<std::string> kept = quillplay::common::RecentReports();
  ASSERT_EQ(kept.size(), 8U);
  EXPECT_EQ(kept.front(), "smfdump: line 0");
  EXPECT_EQ(kept.back(), "smfdump: named");

  // 4096 bytes are kept, "quillplay: " among them.
  for (const std::size_t length : {4083U, 4084U}) {
    // The prefix takes 11 bytes: 11 + 4083 + 2 is exactly 4096 and all is kept, while 4084 would
    // give 4097, so the two-byte character goes whole and 4095 remain.
    const std::string text = std::string(length, 'm') + "\xc3\xa9";
    ReportedLine(text);
    EXPECT_EQ(quillplay::common::RecentReports().back(),
              "quillplay: " + text.substr(0, length == 4083U ? text.size() : length));
  }
}

}  // namespace
