/*
 * Tests StandardAlert where no dialog can be shown and the alert becomes one line on standard
 * error. The first test captures that line in this process; the second runs the alert in a child
 * cut off from its terminal and reads the line through a pipe.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/ui.h"
#include "support/child_process.h"

namespace {

using quillplay::test_support::ShellStatusOfChild;

// Puts a length byte before the text, which must therefore be at most 255 bytes long.
std::string Pascal(const std::string& text) {
  return std::string(1, static_cast<char>(text.size())) + text;
}

SInt16 Alert(const std::string& title, const std::string& explanation) {
  const std::string t = Pascal(title);
  const std::string e = Pascal(explanation);
  SInt16 item = 0;
  EXPECT_EQ(StandardAlert(kAlertStopAlert, reinterpret_cast<const unsigned char*>(t.data()),
                          reinterpret_cast<const unsigned char*>(e.data()), nullptr, &item),
            noErr);
  return item;
}

TEST(Alert, HeadlessIsOneLineOnStandardErrorWithTheBytesMadeSafe) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(Alert("No MIDI Port found", "Please connect Quillmarsh to your computer using USB."),
            1);
  // The well-formed C3 A9 passes through, while the lone E9 bytes, the newline and the escape
  // character come out as visible \x text, keeping the alert on one line.
  Alert("Cannot open MIDI File Resource", "/tmp/caf\xc3\xa9/\xe9t\xe9\n\x1b[2J.mid");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "No MIDI Port found: Please connect Quillmarsh to your computer using USB.\n"
            "Cannot open MIDI File Resource: /tmp/caf\xc3\xa9/\\xe9t\\xe9\\x0a\\x1b[2J.mid\n");
}

// Without a controlling terminal the alert is headless whatever TERM says.
TEST(Alert, HeadlessWithoutAControllingTerminal) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_EQ(ShellStatusOfChild([&] {
              // A new session starts with no controlling terminal.
              setsid();
              setenv("TERM", "xterm", 1);  // NOLINT(concurrency-mt-unsafe): one thread
              dup2(pipeFds[1], STDERR_FILENO);
              Alert("Title", "Explanation");
              return 0;
            }),
            0);
  // With the parent's write end closed, read reports end of file instead of blocking if the child
  // wrote nothing.
  close(pipeFds[1]);
  char buffer[64] = {};
  const ssize_t got = read(pipeFds[0], buffer, sizeof buffer - 1);
  close(pipeFds[0]);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0),
            "Title: Explanation\n");
}

}  // namespace
