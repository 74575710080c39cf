/*
 * Exercises the progress bar, the timer that polls playback and the stop command, each scenario in
 * a child process so that the cached bar and the timer reference do not leak into the next one.
 * RunInChild takes a step that prepares the scripted platform and a step that runs the code, and
 * hands back the recorded calls, the printed text and whether the second step returned. Conditions
 * that can be seen only inside the child are tested there, and a miss ends it with status 3, which
 * the parent notices because the step did not return.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main.h"
#include "playback/midiout.h"
#include "tests/app/child_outcome.h"
#include "tests/app/fake_platform.h"

namespace {

// The bar is looked up through gDialogWindow, so setting it is all the code under test needs to
// find a window.
void WindowCreated() {
  gDialogWindow = fake::Window();
}

// Picks out the calls that set the bar, since every tick also records the calls of the poll
// itself. The opening parenthesis keeps the match to the whole name.
std::vector<std::string> BarValuesSet(const ChildOutcome& outcome) {
  std::vector<std::string> values;
  for (const std::string& call : outcome.calls) {
    if (call.rfind("SetControl32BitValue(", 0) == 0) {
      values.push_back(call);
    }
  }
  return values;
}

// Four functions use the bar, but the root and the bar are looked up once. The value 12.9 is cut
// to 12, not rounded, and the printed line reads it back from the bar.
TEST(ProgressBar, IsLookedUpOnceThenTakenFromTheCache) {
  const ChildOutcome outcome = RunInChild(WindowCreated, [] {
    InitProgressBar();
    SetProgress(12.9F);
    StopProgress();
    ShowProgress();
  });
  EXPECT_EQ(outcome.calls,
            (std::vector<std::string>{
                "HIViewGetRoot(window)", "HIViewFindByID(root, PROG, 128)",
                "SetControlData(bar, 0, inde, 1, 0)", "SetControl32BitValue(bar, 12)",
                "SetControlData(bar, 0, anim, 1, 0)", "GetControl32BitValue(bar)"}));
  EXPECT_EQ(outcome.out, "Progress = 12% \n");
}

// A lookup that found no window is not remembered, otherwise the bar would stay unreachable after
// the window appears. The 5 set too early is lost, the first call after WindowCreated does the
// lookup, and the next one uses the cached bar.
TEST(ProgressBar, WithoutAWindowDoesNothingUntilTheWindowExists) {
  const ChildOutcome outcome = RunInChild([] {},
                                          [] {
                                            InitProgressBar();
                                            StopProgress();
                                            SetProgress(5.0F);
                                            ShowProgress();
                                            WindowCreated();
                                            SetProgress(7.0F);
                                            SetProgress(8.0F);
                                          });
  EXPECT_EQ(outcome.calls, (std::vector<std::string>{
                               "HIViewGetRoot(window)", "HIViewFindByID(root, PROG, 128)",
                               "SetControl32BitValue(bar, 7)", "SetControl32BitValue(bar, 8)"}));
  EXPECT_EQ(outcome.out, "Progress = 0% \n");
}

TEST(ProgressBar, AWindowWithoutTheBarIsSearchedEachTimeAndLeftAlone) {
  const struct {
    const char* window;
    bool hasRoot;
    // The calls one search makes: without a root view it stops before asking for the bar.
    std::vector<std::string> lookup;
  } cases[] = {
      {"no root view", false, {"HIViewGetRoot(window)"}},
      {"no bar", true, {"HIViewGetRoot(window)", "HIViewFindByID(root, PROG, 128)"}},
  };
  for (const auto& window : cases) {
    SCOPED_TRACE(window.window);
    const ChildOutcome outcome = RunInChild(
        [&] {
          WindowCreated();
          fake::script.windowHasRoot = window.hasRoot;
          fake::script.windowHasBar = false;
        },
        [] {
          InitProgressBar();
          SetProgress(3.0F);
          ShowProgress();
        });
    std::vector<std::string> expected;
    // One search for each of InitProgressBar, SetProgress and ShowProgress. No control call
    // follows a search, and the printed value falls back to 0.
    for (int search = 0; search < 3; ++search) {
      expected.insert(expected.end(), window.lookup.begin(), window.lookup.end());
    }
    EXPECT_EQ(outcome.calls, expected);
    EXPECT_EQ(outcome.out, "Progress = 0% \n");
  }
}

TEST(ProgressBar, TheProgressLineShowsTheBarsValue) {
  // The bar's value is printed as it stands, without scaling, so 437 gives "437%".
  for (const SInt32 value : {437, 999, 1}) {
    const ChildOutcome outcome = RunInChild(
        [&] {
          WindowCreated();
          fake::script.barValue = value;
        },
        [] { ShowProgress(); });
    EXPECT_EQ(outcome.out, "Progress = " + std::to_string(value) + "% \n");
  }
}

// Each tick polls playback; the bar gets only values above 0 that differ from the last one given.
TEST(PollTimer, SetsTheBarOnlyToChangedValuesAboveZero) {
  // With a span of 8 beats, one whole beat is 1000 / 8 = 125 and two are 250. Times 0.0 and 0.5
  // give 0 and are skipped, and 1.9 gives 125 again and is skipped as unchanged. The third case
  // goes backwards, showing that a lower value is passed on too. The times stay below the span,
  // because reaching it would end the child process.
  const struct {
    double span;
    std::vector<double> times;
    std::vector<std::string> barValues;
  } cases[] = {
      {8.0,
       {0.0, 0.5, 1.0, 1.9, 2.0},
       {"SetControl32BitValue(bar, 125)", "SetControl32BitValue(bar, 250)"}},
      {1000.0, {1.0}, {"SetControl32BitValue(bar, 1)"}},
      {8.0, {2.0, 1.0}, {"SetControl32BitValue(bar, 250)", "SetControl32BitValue(bar, 125)"}},
      {8.0, {0.0, 0.7}, {}},
  };
  for (const auto& ticks : cases) {
    SCOPED_TRACE(::testing::PrintToString(ticks.times));
    const ChildOutcome outcome = RunInChild(
        [&] {
          WindowCreated();
          SeqLen = ticks.span;
          fake::script.playerTimes = ticks.times;
        },
        [&] {
          InstallTimer();
          // One tick for each scripted time, fired by calling the installed procedure directly
          // instead of waiting for a loop.
          for (std::size_t tick = 0; tick < ticks.times.size(); ++tick) {
            fake::InstalledTimerProc()(gTimerRef, nullptr);
          }
        });
    EXPECT_TRUE(outcome.returned);
    EXPECT_EQ(BarValuesSet(outcome), ticks.barValues);
  }
}

TEST(PollTimer, InstallingTwiceLeavesOneTimer) {
  // Static variables can be used in the child's lambda without being captured.
  static EventLoopTimerUPP first = nullptr;
  static EventLoopTimerRef firstTimer = nullptr;
  const ChildOutcome outcome =
      RunInChild([] {},
                 [] {
                   InstallTimer();
                   first = fake::InstalledTimerProc();
                   firstTimer = gTimerRef;
                   // The old timer is removed before the new one is installed, so two never poll
                   // side by side. The same procedure serves both, while gTimerRef moves from the
                   // first handle to the second.
                   InstallTimer();
                   // The calls are checked in the parent; the rest must hold here.
                   if (first == nullptr || fake::InstalledTimerProc() != first ||
                       firstTimer != fake::Timer(1) || gTimerRef != fake::Timer(2)) {
                     EndChild(3);
                   }
                 });
  EXPECT_TRUE(outcome.returned);
  EXPECT_EQ(outcome.calls,
            (std::vector<std::string>{"GetCurrentEventLoop()",
                                      "InstallEventLoopTimer(loop, 0.1, 0.2, proc, null)",
                                      "RemoveEventLoopTimer(timer1)", "GetCurrentEventLoop()",
                                      "InstallEventLoopTimer(loop, 0.1, 0.2, proc, null)"}));
}

TEST(PollTimer, AFailedInstallationIsReturnedAndLeavesNoTimer) {
  const ChildOutcome outcome =
      RunInChild([] { fake::Fail("InstallEventLoopTimer", memFullErr); },
                 [] {
                   // The reference must be null after a failure, because the stop command uses it
                   // to decide whether there is a timer to remove.
                   if (InstallTimer() != memFullErr || gTimerRef != nullptr) {
                     EndChild(3);
                   }
                 });
  EXPECT_TRUE(outcome.returned);
}

// The array reference accepts exactly four characters plus the terminator, so a code of another
// length does not compile. The flag marks the command parameter as readable.
OpaqueEventRef CommandEvent(const char (&command)[5]) {
  return {true, FourCC(command)};
}

TEST(StopCommand, TheHandlerIsInstalledOnTheWindowForCommandEvents) {
  const ChildOutcome outcome = RunInChild([] {},
                                          [] {
                                            // The window is passed in as an argument, so
                                            // gDialogWindow can stay unset here.
                                            RegisterForEvents(fake::Window());
                                            if (fake::InstalledHandler() != CommandEventHandler) {
                                              EndChild(3);
                                            }
                                          });
  EXPECT_TRUE(outcome.returned);
  EXPECT_EQ(outcome.calls, (std::vector<std::string>{
                               "GetWindowEventTarget(window)",
                               "InstallEventHandler(target, handler, 1, cmds/1, null, null)"}));
}

TEST(StopCommand, OtherCommandsPassOnUntouched) {
  // The stop command is "not!". The code "not?" differs in its last character alone, and the third
  // event carries the right code but cannot be read, so neither may stop the timer.
  const struct {
    const char* command;
    OpaqueEventRef event;
  } cases[] = {
      {"quit", CommandEvent("quit")},
      {"not?", CommandEvent("not?")},
      {"unreadable stop", {false, FourCC("not!")}},
  };
  for (const auto& other : cases) {
    SCOPED_TRACE(other.command);
    static OpaqueEventRef event;
    event = other.event;
    const ChildOutcome outcome = RunInChild(WindowCreated, [] {
      InstallTimer();
      if (CommandEventHandler(nullptr, &event, nullptr) != eventNotHandledErr ||
          gTimerRef == nullptr) {
        EndChild(3);
      }
    });
    EXPECT_TRUE(outcome.returned);
    ASSERT_FALSE(outcome.calls.empty());
    // Reading the parameter is the last call, which shows that neither the timer nor the bar was
    // touched afterwards.
    EXPECT_EQ(outcome.calls.back(), "GetEventParameter(event, ----, hcmd, null, 14, null)");
    EXPECT_EQ(outcome.out, "");
  }
}

// The second press finds gTimerRef null and skips both timer calls, but stops the bar and prints
// the line again. The handler returns eventNotHandledErr even when it has acted, so the event can
// still travel on to other handlers.
TEST(StopCommand, RemovesTheTimerStopsTheBarAndPrintsTheLineEachTime) {
  static OpaqueEventRef stop = CommandEvent("not!");
  const ChildOutcome outcome = RunInChild(
      [] {
        WindowCreated();
        fake::script.barValue = 437;
      },
      [] {
        // Caches the bar now, which is why no lookup appears among the calls made by the presses.
        InitProgressBar();
        InstallTimer();
        for (int press = 0; press < 2; ++press) {
          if (CommandEventHandler(nullptr, &stop, nullptr) != eventNotHandledErr ||
              gTimerRef != nullptr) {
            EndChild(3);
          }
        }
      });
  EXPECT_TRUE(outcome.returned);
  const std::vector<std::string> expected = {"HIViewGetRoot(window)",
                                             "HIViewFindByID(root, PROG, 128)",
                                             "SetControlData(bar, 0, inde, 1, 0)",
                                             "GetCurrentEventLoop()",
                                             "InstallEventLoopTimer(loop, 0.1, 0.2, proc, null)",
                                             "GetEventParameter(event, ----, hcmd, null, 14, null)",
                                             "SetEventLoopTimerNextFireTime(timer1, -1)",
                                             "RemoveEventLoopTimer(timer1)",
                                             "SetControlData(bar, 0, anim, 1, 0)",
                                             "GetControl32BitValue(bar)",
                                             "GetEventParameter(event, ----, hcmd, null, 14, null)",
                                             "SetControlData(bar, 0, anim, 1, 0)",
                                             "GetControl32BitValue(bar)"};
  EXPECT_EQ(outcome.calls, expected);
  EXPECT_EQ(outcome.out, "Progress = 437% \nProgress = 437% \n");
}

}  // namespace
