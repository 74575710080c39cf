#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "pty_session.h"

namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kEraseBelow = "\x1b[J";

TEST(TerminalFrontEnd, DrawsTheMenuBarTheWindowAndAMovingBar) {
  PtySession session("window");
  session.WaitFor("Test:  [s] Stop  [q] Quit");
  session.WaitFor("Terminal test");
  session.WaitFor("< [s] Stop >  < [o] Other >");
  const std::size_t first = session.WaitFor(" 10.0%");
  session.WaitFor(" 30.0%", first);
  // Keys one by one and unechoed while it runs.
  EXPECT_EQ(session.Modes().c_lflag & (ICANON | ECHO | ISIG), 0U);
  session.Send("q");
  session.WaitFor("loop ended");
  EXPECT_EQ(session.Finish(), 0);
  EXPECT_TRUE(SameModes(session.Modes(), session.ModesBefore()));
}

// What the program prints while a command is handled lands whole on its own line above the
// drawing, on the terminal or through a pipe.
TEST(TerminalFrontEnd, StopKeyReachesTheWindowAndItsLineStandsAlone) {
  {
    PtySession session("window");
    const std::size_t drawn = session.WaitFor(" 20.0%");
    session.Send("s");
    const std::size_t line = session.WaitFor("stop received at ", drawn);
    ASSERT_NE(line, std::string::npos);
    const std::string& screen = session.Screen();
    EXPECT_EQ(screen.rfind(kEraseBelow, line), line - kEraseBelow.size()) << "not erased first";
    const std::size_t end = session.WaitFor("\r\n", line);
    session.WaitFor("Terminal test", end);  // drawn again below it
    session.Send("o");                      // a button's own key
    session.WaitFor("other received", end);
    session.Send("q");
    EXPECT_EQ(session.Finish(), 0);
  }
  {
    PtySession session("window", {.stdoutToPipe = true});
    session.WaitFor(" 20.0%");
    session.Send("S");  // keys are matched without regard to case
    session.WaitForPiped("stop received at ");
    const std::size_t end = session.WaitForPiped("\n");
    EXPECT_NE(end, std::string::npos) << "the line is not flushed whole";
    session.Send("q");
    session.WaitForPiped("loop ended\n");
    EXPECT_EQ(session.Finish(), 0);
  }
}

// Every way out puts back the terminal's modes and cursor and leaves no drawing behind.
TEST(TerminalFrontEnd, EveryWayOutRestoresTheTerminal) {
  const struct {
    const char* name;
    const char* mode;
    const char* keys;  // or null: SIGTERM
    int status;
  } cases[] = {
      {"q", "window", "q", 0},
      // A quit a signal (or its key) asked for ends by that signal, after the cleanup.
      {"Ctrl-C", "window", "\x03", 128 + SIGINT},
      {"Ctrl-\\", "window", "\x1c", 128 + SIGQUIT},
      {"SIGTERM", "window", nullptr, 128 + SIGTERM},
      {"exit() in a timer", "exit-in-callback", "", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession session(c.mode);
    session.WaitFor("Terminal test");
    if (c.keys == nullptr) {
      session.Signal(SIGTERM);
    } else {
      session.Send(c.keys);
    }
    EXPECT_EQ(session.Finish(), c.status);
    EXPECT_TRUE(SameModes(session.Modes(), session.ModesBefore()));
    const std::string& screen = session.Screen();
    const std::size_t shown = screen.rfind(kShowCursor);
    ASSERT_NE(shown, std::string::npos);
    EXPECT_GT(shown, screen.rfind(kHideCursor));
    // Nothing drawn after the last erase.
    EXPECT_EQ(screen.find("Terminal test", screen.rfind(kEraseBelow)), std::string::npos);
    // What a timer printed before exit() stays on screen: no erasing over it.
    if (c.status == 3) {
      const std::size_t words = screen.find("quillplay: last words\r\n");
      ASSERT_NE(words, std::string::npos);
      EXPECT_EQ(screen.find("\x1b[4A", words), std::string::npos);
    }
  }
}

TEST(TerminalFrontEnd, AlertIsABoxThatEnterEscapeOrSpaceDismisses) {
  for (const char* key : {"\r", "\x1b", " "}) {
    SCOPED_TRACE(static_cast<int>(key[0]));
    PtySession session("alert");
    const std::size_t title = session.WaitFor("+-");
    session.WaitFor("Alert title", title);
    session.WaitFor("| Alert explained.", title);
    session.WaitFor("[ OK ]", title);
    session.Send("x");
    session.Send(key);
    session.WaitFor("alert dismissed");
    EXPECT_EQ(session.Finish(), 1);
    EXPECT_TRUE(SameModes(session.Modes(), session.ModesBefore()));
  }
}

// The alert waits in the loop's own wait: a quitting signal still ends the program, by that signal.
TEST(TerminalFrontEnd, AQuittingSignalEndsAnAlert) {
  PtySession session("alert");
  session.WaitFor("[ OK ]");
  session.Signal(SIGTERM);
  EXPECT_EQ(session.Finish(), 128 + SIGTERM);
  EXPECT_TRUE(SameModes(session.Modes(), session.ModesBefore()));
}

// A terminal that cannot draw gets nothing drawn, but its keys still work.
TEST(TerminalFrontEnd, DumbTerminalDrawsNothingButTakesKeys) {
  PtySession session("window", {.term = "dumb"});
  session.Send("s");
  session.WaitFor("stop received at ");
  // What would be drawn below the window is said once, as a line.
  const std::size_t said =
      session.WaitFor("Display stopped; the music plays on: press q to quit\r\n");
  session.Send("s");
  session.WaitFor("stop received at ", said);
  session.Send("q");
  session.WaitFor("loop ended");
  EXPECT_EQ(session.Finish(), 0);
  EXPECT_EQ(session.Screen().find('\x1b'), std::string::npos) << session.Screen();
  EXPECT_EQ(session.Screen().find("Terminal test"), std::string::npos);
  EXPECT_EQ(session.Screen().find("Display stopped", said + 1), std::string::npos) << "said again";
  EXPECT_TRUE(SameModes(session.Modes(), session.ModesBefore()));
}

TEST(TerminalFrontEnd, NoColorMeansNoColor) {
  for (const bool noColor : {false, true}) {
    PtySession session("window", {.noColor = noColor});
    session.WaitFor(" 10.0%");
    session.Send("q");
    EXPECT_EQ(session.Finish(), 0);
    EXPECT_EQ(session.Screen().find("\x1b[7m") == std::string::npos, noColor);
    EXPECT_EQ(session.Screen().find("\x1b[1m") == std::string::npos, noColor);
  }
}

}  // namespace
