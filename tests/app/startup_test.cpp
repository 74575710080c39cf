/*
 * Runs the whole program through QuillplayMain in a child process and judges it by its exit status
 * and by the order of the recorded platform calls. A normal run loads the interface, starts
 * playback, prepares the window and enters the event loop. The tests break this chain at different
 * points: a failed interface step ends the process with a status and no alert, while a failed
 * playback start or an overlong path shows an alert and exits with 1. Paths of computed length
 * check how the resource path is derived from the executable path, right up to the longest one
 * accepted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/app_entry.h"
#include "tests/app/child_outcome.h"
#include "tests/app/fake_platform.h"

namespace {

constexpr char kSuffix[] = ".app/Contents/Resources/Resource.mid";
// Leaves out the terminating null, giving 36 bytes. The length limits below are computed from it.
constexpr std::size_t kSuffixLength = sizeof(kSuffix) - 1;

// These calls open every run, including those that end in a playback alert. Runs where an
// interface step fails stop inside this list.
const std::vector<std::string> kInterfaceCalls = {
    "CreateNibReference(qmain)", "SetMenuBarFromNib(nib, MenuBar)",
    "CreateWindowFromNib(nib, MainWindow)", "DisposeNibReference(nib)"};

// A world in which playback starts: the destination's name has the wanted prefix, and the longest
// track gives a span of 12.5 + 2 = 14.5 beats.
void APlayableWorld() {
  fake::script.destinations = {{"Quillmarsh Port 1"}};
  fake::script.trackLengths = {4.0, 12.5, 7.0};
}

// main as the C runtime runs it: its result becomes the exit status.
ChildOutcome RunMain(const std::string& executablePath,
                     const std::function<void()>& setUp = APlayableWorld) {
  return RunInChild(setUp, [&] {
    // A writable copy that lives until the process ends, since argv holds pointers to non-const
    // characters.
    std::string path = executablePath;
    char* argv[] = {path.data(), nullptr};
    EndChild(QuillplayMain(1, argv));
  });
}

// A path of the given length made of varied characters, so that a cut in the wrong place shows.
std::string PathOfLength(std::size_t length, const std::string& start = "/") {
  std::string path = start;
  while (path.size() < length) {
    // The letter depends on the position, so the default start gives "/bcd" and so on. No dot is
    // ever added, so a ".app" can come only from the start text or from what a test appends.
    path += static_cast<char>('a' + path.size() % 26);
  }
  // Trims a start text that is longer than the requested length.
  return path.substr(0, length);
}

std::string ResourcePathGiven(const ChildOutcome& outcome) {
  for (const std::string& call : outcome.calls) {
    if (call.rfind("FSPathMakeRef(", 0) == 0) {
      // 14 is the length of "FSPathMakeRef(". The closing part is searched from the end, so a path
      // that contained the same text would not be cut short.
      return call.substr(14, call.rfind(", null)") - 14);
    }
  }
  // Differs from any real result, so a run that never tried to open the file cannot pass for one
  // with an empty path.
  return "(none)";
}

// Builds the line the fake records for an alert, so the tests can compare title and explanation in
// one string.
std::string Alert(const std::string& title, const std::string& explanation) {
  return "StandardAlert(0, " + title + ", " + explanation + ", null, itemHit)";
}

TEST(Startup, LoadsTheInterfacePlaysThenSetsUpAndShowsTheWindow) {
  const ChildOutcome outcome = RunMain("/Applications/Demo.app/Contents/MacOS/Demo");
  EXPECT_EQ(outcome.exitStatus, 0);

  const std::vector<std::string> window = {
      "GetWindowEventTarget(window)",
      "InstallEventHandler(target, handler, 1, cmds/1, null, null)",
      "HIViewGetRoot(window)",
      "HIViewFindByID(root, PROG, 128)",
      "SetControlData(bar, 0, inde, 1, 0)",
      "GetCurrentEventLoop()",
      "InstallEventLoopTimer(loop, 0.1, 0.2, proc, null)",
      "ShowWindow(window)",
      "RunApplicationEventLoop()"};
  const std::vector<std::string>& calls = outcome.calls;
  // Without this check a short call list would let the comparisons below read outside it. The
  // strict comparison leaves room for at least one playback call in between.
  ASSERT_GT(calls.size(), kInterfaceCalls.size() + window.size());
  EXPECT_TRUE(std::equal(kInterfaceCalls.begin(), kInterfaceCalls.end(), calls.begin()));
  // Comparing in reverse ties the list to the end of the calls, so RunApplicationEventLoop must be
  // the very last one.
  EXPECT_TRUE(std::equal(window.rbegin(), window.rend(), calls.rbegin()));
  // Playback is started in between, and nothing is stopped or released after the loop returns.
  EXPECT_EQ(calls[kInterfaceCalls.size()], "NewMusicSequence()");
  // The entry just before the window calls: the player is already running when the window is set
  // up.
  EXPECT_EQ(calls[calls.size() - window.size() - 1], "MusicPlayerStart(player)");
  EXPECT_EQ(ResourcePathGiven(outcome), "/Applications/Demo.app/Contents/Resources/Resource.mid");
}

// The timer status is not treated as fatal. The window still appears and the loop still runs, and
// the exit status stays 0.
TEST(Startup, AFailedTimerInstallationStillShowsTheWindowAndRunsTheLoop) {
  const ChildOutcome outcome = RunMain("/Demo.app/Contents/MacOS/Demo", [] {
    APlayableWorld();
    fake::Fail("InstallEventLoopTimer", memFullErr);
  });
  EXPECT_EQ(outcome.exitStatus, 0);
  ASSERT_GE(outcome.calls.size(), 2U);
  EXPECT_EQ(outcome.calls[outcome.calls.size() - 2], "ShowWindow(window)");
  EXPECT_EQ(outcome.calls.back(), "RunApplicationEventLoop()");
}

// The poll timer, fired by the loop, moves the bar and ends the process once the span is played.
TEST(Startup, ThePollEndsTheProcessFromInsideTheLoop) {
  const ChildOutcome outcome = RunMain("/Demo.app/Contents/MacOS/Demo", [] {
    APlayableWorld();
    // The span is 14.5 beats. At 7.3 seven whole beats have passed, and 7 * 1000 / 14.5 = 482.7 is
    // cut to 482. At 14.5 the span is reached, so the second tick stops the player and ends the
    // process.
    fake::script.playerTimes = {7.3, 14.5};
    fake::script.eventLoop = [] {
      // The third tick must not happen. If the second one returned, further poll calls would
      // follow and the comparison of the tail would fail.
      for (int tick = 0; tick < 3; ++tick) {
        fake::InstalledTimerProc()(fake::Timer(1), nullptr);
      }
    };
  });
  EXPECT_FALSE(outcome.returned);
  EXPECT_EQ(outcome.exitStatus, 0);
  const std::vector<std::string> tail = {
      "RunApplicationEventLoop()",      "UpdateSystemActivity(0)",    "MusicPlayerGetTime(player)",
      "SetControl32BitValue(bar, 482)", "UpdateSystemActivity(0)",    "MusicPlayerGetTime(player)",
      "MusicPlayerStop(player)",        "DisposeMusicPlayer(player)", "DisposeMusicSequence(seq)"};
  ASSERT_GE(outcome.calls.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), outcome.calls.rbegin()));
}

// An interface step's failure is the exit status, unless it would read as success.
TEST(Startup, AnInterfaceFailureEndsWithItsStatusWithoutAlertOrPlayback) {
  // An exit status keeps the low eight bits. For -256, 0x1000 and -0x7FFFFF00 those bits are all
  // zero, which would read as success, so 255 is used instead. A status of 7 passes through
  // unchanged.
  const struct {
    const char* operation;
    OSStatus status;
    int exitStatus;
  } cases[] = {
      {"CreateNibReference", errNibFileNotFound, 102},
      {"SetMenuBarFromNib", errNibObjectNotFound, 100},
      {"CreateWindowFromNib", errNibMalformed, 101},
      {"CreateNibReference", 7, 7},
      {"CreateNibReference", -256, 255},
      {"SetMenuBarFromNib", 0x1000, 255},
      {"CreateWindowFromNib", -0x7FFFFF00, 255},
  };
  for (const auto& failure : cases) {
    SCOPED_TRACE(std::string(failure.operation) + " " + std::to_string(failure.status));
    const ChildOutcome outcome = RunMain("/Demo.app/Contents/MacOS/Demo", [&] {
      APlayableWorld();
      fake::Fail(failure.operation, failure.status);
    });
    EXPECT_EQ(outcome.exitStatus, failure.exitStatus);
    ASSERT_FALSE(outcome.calls.empty());
    // The failing call is the last one recorded, so not even DisposeNibReference follows a failed
    // window creation.
    EXPECT_EQ(outcome.calls.back().rfind(failure.operation, 0), 0U) << "nothing after the failure";
  }
}

TEST(Startup, TheResourcePathIsTheTextBeforeTheFirstDotAppPlusTheBundlePath) {
  // 987 bytes plus the 36 of the suffix make 1023, the longest resource path accepted.
  const std::string exactFit = PathOfLength(1023 - kSuffixLength);
  // The executable path itself may also have 1023 bytes. As its ".app" comes early, the resource
  // path made from it is short.
  const std::string longWithEarlyBundle = PathOfLength(1023, "/b.app/Contents/MacOS/");
  // The search takes the first ".app" wherever it stands, so "Backup.application" is cut after
  // "Backup". It is case-sensitive, so "Demo.APP" and "Demo.App" do not count, and a path without
  // a match is kept whole with the suffix added.
  const struct {
    std::string executablePath;
    std::string resourcePath;
  } cases[] = {
      {"/Applications/Demo.app/Contents/MacOS/Demo",
       "/Applications/Demo.app/Contents/Resources/Resource.mid"},
      {"/tmp/demo", "/tmp/demo.app/Contents/Resources/Resource.mid"},
      {"/Volumes/Backup.application/Demo.app/Contents/MacOS/Demo",
       "/Volumes/Backup.app/Contents/Resources/Resource.mid"},
      {"/Apps/Demo.APP/Contents/MacOS/Demo",
       "/Apps/Demo.APP/Contents/MacOS/Demo.app/Contents/Resources/Resource.mid"},
      {"/Apps/Demo.App/Contents/MacOS/Demo",
       "/Apps/Demo.App/Contents/MacOS/Demo.app/Contents/Resources/Resource.mid"},
      {"Demo.app/Contents/MacOS/Demo", "Demo.app/Contents/Resources/Resource.mid"},
      {exactFit, exactFit + kSuffix},
      {longWithEarlyBundle, "/b.app/Contents/Resources/Resource.mid"},
      {"", kSuffix},
  };
  for (const auto& path : cases) {
    SCOPED_TRACE(path.executablePath.substr(0, 60) + " (" +
                 std::to_string(path.executablePath.size()) + " bytes)");
    const ChildOutcome outcome = RunMain(path.executablePath);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(ResourcePathGiven(outcome), path.resourcePath);
  }
}

// With a count of 0 the first entry is the null terminator, so there is no program path to read.
// The result equals that of an empty path.
TEST(Startup, AnEmptyArgumentVectorStandsForTheEmptyPath) {
  const ChildOutcome outcome = RunInChild(APlayableWorld, [] {
    char* argv[] = {nullptr};
    EndChild(QuillplayMain(0, argv));
  });
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(ResourcePathGiven(outcome), kSuffix);
}

// A path that does not fit its buffer takes the failure road: the alert shows the end of the
// resource path that would have been used, and playback is never attempted.
TEST(Startup, APathThatDoesNotFitShowsTheAlertAndExits1) {
  // 988 + 36 = 1024 bytes, one more than fits.
  const std::string oneTooLong = PathOfLength(1023 - kSuffixLength + 1);
  // Fits as an executable path, but with the suffix it grows to 1059 bytes.
  const std::string longest = PathOfLength(1023);
  // Here the resource path would be short, yet the executable path of 1024 bytes is already too
  // long by itself, so the run still fails.
  const std::string tooLongWithEarlyBundle = PathOfLength(1024, "/b.app/Contents/MacOS/");
  const std::string huge = PathOfLength(4096);
  // The ".app" starts at byte 2000, far beyond the limit, and the alert must still be built from
  // the text before it.
  const std::string hugeWithLateBundle = PathOfLength(2000) + ".app/Contents/MacOS/Demo";
  const struct {
    std::string executablePath;
    std::string wouldBeResourcePath;
  } cases[] = {
      {oneTooLong, oneTooLong + kSuffix},
      {longest, longest + kSuffix},
      {tooLongWithEarlyBundle, "/b.app/Contents/Resources/Resource.mid"},
      {huge, huge + kSuffix},
      {hugeWithLateBundle, PathOfLength(2000) + kSuffix},
  };
  for (const auto& path : cases) {
    SCOPED_TRACE(std::to_string(path.executablePath.size()) + " bytes");
    const ChildOutcome outcome = RunMain(path.executablePath);
    EXPECT_EQ(outcome.exitStatus, 1);
    const std::string& wouldBe = path.wouldBeResourcePath;
    std::vector<std::string> expected = kInterfaceCalls;
    expected.push_back(
        Alert("Cannot open MIDI File Resource",
              wouldBe.substr(wouldBe.size() - std::min<std::size_t>(wouldBe.size(), 250))));
    // Comparing the full list proves that the alert directly follows the interface calls and that
    // no playback call was made.
    EXPECT_EQ(outcome.calls, expected);
  }
}

// A missing destination has its own alert text, which names no file, but ends with the same status
// 1 as a failed file.
TEST(StartupAlert, NoDestinationAsksToConnectTheInstrument) {
  const ChildOutcome outcome = RunMain("/Demo.app/Contents/MacOS/Demo", [] {
    APlayableWorld();
    fake::script.destinations.clear();
  });
  EXPECT_EQ(outcome.exitStatus, 1);
  ASSERT_FALSE(outcome.calls.empty());
  EXPECT_EQ(outcome.calls.back(),
            Alert("No MIDI Port found", "Please connect Quillmarsh to your computer using USB."));
}

// The failed file shows the last 250 bytes of the resource path, then the process ends with 1.
TEST(StartupAlert, AFailedStartShowsTheTailOfTheResourcePath) {
  const struct {
    std::size_t resourcePathLength;
    std::size_t dropped;
  } cases[] = {{249, 0}, {250, 0}, {251, 1}, {1023, 773}};
  for (const auto& path : cases) {
    SCOPED_TRACE(std::to_string(path.resourcePathLength) + " bytes");
    // The generated path contains no ".app", so the whole suffix is appended and the resource path
    // gets exactly the wanted length.
    const std::string executablePath = PathOfLength(path.resourcePathLength - kSuffixLength);
    const ChildOutcome outcome = RunMain(executablePath, [] {
      APlayableWorld();
      fake::Fail("FSPathMakeRef", fnfErr);
    });
    EXPECT_EQ(outcome.exitStatus, 1);
    const std::string resourcePath = executablePath + kSuffix;
    ASSERT_EQ(resourcePath.size(), path.resourcePathLength);
    ASSERT_FALSE(outcome.calls.empty());
    EXPECT_EQ(outcome.calls.back(),
              Alert("Cannot open MIDI File Resource", resourcePath.substr(path.dropped)));
  }
}

TEST(StartupAlert, AFailedPlayerStartShowsTheFileAlertAndNothingMore) {
  const ChildOutcome outcome = RunMain("/Demo.app/Contents/MacOS/Demo", [] {
    APlayableWorld();
    fake::Fail("MusicPlayerStart", kAudioToolboxErr_InvalidPlayerState);
  });
  EXPECT_EQ(outcome.exitStatus, 1);
  ASSERT_GE(outcome.calls.size(), 2U);
  // The alert comes straight after the failed start. The player and the sequence are not disposed
  // of first, and the user sees the same alert as for a file that cannot be opened.
  EXPECT_EQ(outcome.calls[outcome.calls.size() - 2], "MusicPlayerStart(player)");
  EXPECT_EQ(outcome.calls.back(),
            Alert("Cannot open MIDI File Resource", "/Demo.app/Contents/Resources/Resource.mid"));
}

}  // namespace
