/*
 * Runs bplay inside the test process against the scripted platform and compares the recorded calls
 * with the expected sequence. The fixture resets the fake and the globals Player, Seq and SeqLen,
 * then describes one destination and three tracks. A test changes that script or makes a call
 * fail, runs bplay, and checks its status, the calls made and the globals. The list of calls for a
 * full start is the yardstick: failure tests expect a leading part of it, so its order and the
 * scripted world must stay in step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "playback/midiout.h"
#include "tests/app/fake_platform.h"

namespace {

char kPath[] = "/Demo.app/Contents/Resources/Resource.mid";

class PlaybackStart : public ::testing::Test {
 protected:
  // The test framework runs this once before a test body, so loops over cases call it again
  // themselves. Without that, the calls and the published globals of one case would show up in the
  // next.
  void SetUp() override {
    fake::Reset();
    Player = nullptr;
    Seq = nullptr;
    SeqLen = 0.0;
    fake::script.destinations = {{"Quillmarsh Port 1"}};
    fake::script.trackLengths = {4.0, 12.5, 7.0};
  }

  // These are the values SetUp assigns, so the check proves that bplay published nothing only if
  // SetUp ran just before it.
  static void ExpectStateEmpty() {
    EXPECT_EQ(Player, nullptr);
    EXPECT_EQ(Seq, nullptr);
    EXPECT_EQ(SeqLen, 0.0);
  }
};

// The calls of a full start in the world SetUp describes. Destination 0 is fetched twice, once to
// read its name and once as the chosen one, and the three scripted tracks give three pairs of
// track calls. Adding a track or destination to SetUp changes this list, and two tests below also
// rely on positions in it.
const std::vector<std::string> kStartCalls = {
    "NewMusicSequence()",
    "FSPathMakeRef(/Demo.app/Contents/Resources/Resource.mid, null)",
    "MusicSequenceLoadSMFWithFlags(seq, /Demo.app/Contents/Resources/Resource.mid, 0)",
    "MIDIClientCreate(Play Sequence, null, null)",
    "MIDIGetNumberOfDestinations()",
    "MIDIGetDestination(0)",
    "MIDIObjectGetStringProperty(dest0, name)",
    "CFStringGetCStringPtr(Quillmarsh Port 1, 0)",
    "CFRelease(Quillmarsh Port 1)",
    "MIDIGetDestination(0)",
    "MIDIObjectSetIntegerProperty(dest0, maxSysExSpeed, 60000)",
    "MusicSequenceSetMIDIEndpoint(seq, dest0)",
    "NewMusicPlayer()",
    "MusicPlayerSetSequence(player, seq)",
    "MusicSequenceGetTrackCount(seq)",
    "MusicSequenceGetIndTrack(seq, 0)",
    "MusicTrackGetProperty(track0, 5, 8)",
    "MusicSequenceGetIndTrack(seq, 1)",
    "MusicTrackGetProperty(track1, 5, 8)",
    "MusicSequenceGetIndTrack(seq, 2)",
    "MusicTrackGetProperty(track2, 5, 8)",
    "MusicPlayerSetTime(player, 0)",
    "MusicPlayerPreroll(player)",
    "MusicPlayerStart(player)",
};

TEST_F(PlaybackStart, StartsThePlayerAndPublishesTheStateLast) {
  EXPECT_EQ(bplay(kPath), kPlaybackStarted);
  EXPECT_EQ(fake::Calls(), kStartCalls);
  EXPECT_NE(Player, nullptr);
  EXPECT_NE(Seq, nullptr);
  // The longest track has 12.5 beats, and two more are added.
  EXPECT_EQ(SeqLen, 14.5);
  EXPECT_EQ(fake::LiveStrings(), 0);
}

struct FailingStep {
  const char* operation;
  // Counts calls of the same operation from 1, so 3 with MusicSequenceGetIndTrack means the fetch
  // of track 2.
  int nth;
};

// Each tested step fails in turn: bplay stops right there, undoes nothing, and publishes nothing.
TEST_F(PlaybackStart, EachTestedStepFailsWithStatus3AndNothingUndone) {
  // MIDIClientCreate and MIDIObjectSetIntegerProperty are absent because bplay goes on when they
  // fail, which the next test covers.
  const FailingStep steps[] = {
      {"NewMusicSequence", 1},
      {"FSPathMakeRef", 1},
      {"MusicSequenceLoadSMFWithFlags", 1},
      {"MusicSequenceSetMIDIEndpoint", 1},
      {"NewMusicPlayer", 1},
      {"MusicPlayerSetSequence", 1},
      {"MusicSequenceGetTrackCount", 1},
      {"MusicSequenceGetIndTrack", 1},
      {"MusicSequenceGetIndTrack", 3},
      {"MusicTrackGetProperty", 1},
      {"MusicTrackGetProperty", 3},
      {"MusicPlayerSetTime", 1},
      {"MusicPlayerPreroll", 1},
      {"MusicPlayerStart", 1},
  };
  for (const FailingStep& step : steps) {
    SCOPED_TRACE(std::string(step.operation) + " call " + std::to_string(step.nth));
    SetUp();
    fake::Fail(step.operation, paramErr, step.nth);

    EXPECT_EQ(bplay(kPath), kPlaybackFailed);

    std::vector<std::string> expected;
    int seen = 0;
    for (const std::string& call : kStartCalls) {
      expected.push_back(call);
      // The parenthesis makes the whole operation name match. The failing call is itself recorded,
      // so it is added before the loop breaks: for the third MusicSequenceGetIndTrack, the
      // expected list holds the first 20 entries, ending with the fetch of track 2.
      if (call.rfind(std::string(step.operation) + "(", 0) == 0 && ++seen == step.nth) {
        break;
      }
    }
    EXPECT_EQ(fake::Calls(), expected);
    ExpectStateEmpty();
  }
}

TEST_F(PlaybackStart, UntestedStatusesAreIgnored) {
  for (const char* operation : {"MIDIClientCreate", "MIDIObjectSetIntegerProperty"}) {
    SCOPED_TRACE(operation);
    SetUp();
    fake::Fail(operation, paramErr);
    EXPECT_EQ(bplay(kPath), kPlaybackStarted);
    EXPECT_EQ(fake::Calls(), kStartCalls);
  }
}

TEST_F(PlaybackStart, NoDestinationGivesStatus2AfterTheFileIsLoaded) {
  fake::script.destinations.clear();
  EXPECT_EQ(bplay(kPath), kPlaybackNoDestination);
  // The first five entries end with MIDIGetNumberOfDestinations, so loading the file comes before
  // the count, and a count of zero stops everything after it.
  const std::vector<std::string> expected(kStartCalls.begin(), kStartCalls.begin() + 5);
  EXPECT_EQ(fake::Calls(), expected);
  ExpectStateEmpty();
}

// Both problems are present at once. The file is tried first, so its status wins and the
// destinations are not even counted.
TEST_F(PlaybackStart, AMissingFileGives3EvenWithoutDestinations) {
  fake::script.destinations.clear();
  fake::Fail("FSPathMakeRef", fnfErr);
  EXPECT_EQ(bplay(kPath), kPlaybackFailed);
  EXPECT_EQ(fake::Calls().back(), kStartCalls[1]);
}

struct ChoiceCase {
  std::vector<fake::Destination> destinations;
  // Index into destinations, which the fake also uses to name them, as in dest2.
  int chosen;
  const char* said = nullptr;  // the first destination's name as the line on stderr shows it
};

// The first flag says whether the name can be read at all, the second whether it has a Mac OS
// Roman form.
fake::Destination Unreadable(const char* name) {
  return {name, false, true};
}
fake::Destination NoMacRoman(const char* name) {
  return {name, true, false};
}

TEST_F(PlaybackStart, ChoosesTheLastDestinationWithThePrefixElseTheFirst) {
  // The prefix has ten characters and is compared exactly: a missing last letter, a leading space
  // or another case is no match. Among several matches the last wins, so Port 1, Synth, Port 2
  // gives index 2. With no match the choice falls back to index 0, and an unreadable name there is
  // reported as empty.
  const ChoiceCase cases[] = {
      {{{"Quillmarsh Port 1"}, {"Synth"}, {"Quillmarsh Port 2"}}, 2},
      {{{"Synth"}, {"quillmarsh"}}, 0, "Synth"},
      {{{"Synth"}, {"Quillmars"}}, 0, "Synth"},
      {{{"Synth"}, {"Quillmarsh"}}, 1},
      {{{"Synth"}, {"Quillmarsh2"}}, 1},
      {{{"Synth"}, {" Quillmarsh"}}, 0, "Synth"},
      {{{"QUILLMARSH"}, {"Synth"}}, 0, "QUILLMARSH"},
      {{{"Anything at all"}}, 0, "Anything at all"},
      {{{""}, {"Quillmarsh"}, {"Q"}}, 1},
      // A name cannot drive the terminal: its control characters (C1 too) are shown as \xNN.
      {{{"Midi\x1b[2J\xc2\x9b\x7f Through \xe2\x9c\x93"}},
       0,
       "Midi\\x1b[2J\\xc2\\x9b\\x7f Through \xe2\x9c\x93"},
      // A name that cannot be read does not match and does not disturb the search.
      {{{"Synth"}, Unreadable("Quillmarsh Port 1")}, 0, "Synth"},
      {{{"Quillmarsh Port 1"}, Unreadable("Quillmarsh Port 2"), {"Synth"}}, 0},
      // A name with no Mac OS Roman form matches by its first ten characters, whatever follows.
      {{{"Synth"}, NoMacRoman("Quillmarsh MIDI 1 \u266a")}, 1},
      {{{"Synth"}, NoMacRoman("Quillmarsh Dv\u0159\u00e1k")}, 1},
      {{{"Synth"}, {"Quillmarsh Port 1"}, NoMacRoman("Quillmarsh Port 2 \u266a")}, 2},
      {{{"Synth"}, NoMacRoman("Quillmars\u0159")}, 0, "Synth"},
      {{{"Synth"}, NoMacRoman("\u266aQuillmarsh")}, 0, "Synth"},
      {{Unreadable("x"), NoMacRoman("y"), {"Quillmarsh Port 3"}, {"Synth"}}, 2},
      {{Unreadable("x"), {"Synth"}}, 0, ""},
  };
  for (const ChoiceCase& choice : cases) {
    std::string names;
    for (const fake::Destination& destination : choice.destinations) {
      names += "[" + destination.name + "]";
    }
    SCOPED_TRACE(names);
    SetUp();
    fake::script.destinations = choice.destinations;

    testing::internal::CaptureStderr();
    EXPECT_EQ(bplay(kPath), kPlaybackStarted);
    // Only when no name matched does the user hear that the first destination is used.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              choice.said == nullptr
                  ? ""
                  : std::string("quillplay: no destination's name begins with \"Quillmarsh\"; "
                                "playing to the first one, \"") +
                        choice.said + "\"\n");

    const std::string chosen = std::to_string(choice.chosen);
    const std::vector<std::string>& calls = fake::Calls();
    std::vector<std::string> fetched;
    for (const std::string& call : calls) {
      if (call.rfind("MIDIGetDestination(", 0) == 0) {
        fetched.push_back(call);
      }
    }
    // The search fetches each destination once and the chosen one is fetched again at the end:
    // three destinations with index 2 chosen give 0, 1, 2, 2. The assertion also guards the call
    // to back() below.
    ASSERT_EQ(fetched.size(), choice.destinations.size() + 1);
    EXPECT_EQ(fetched.back(), "MIDIGetDestination(" + chosen + ")");
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        "MIDIObjectSetIntegerProperty(dest" + chosen + ", maxSysExSpeed, 60000)"),
              calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        "MusicSequenceSetMIDIEndpoint(seq, dest" + chosen + ")"),
              calls.end());
    EXPECT_EQ(fake::LiveStrings(), 0) << "every name read is released";
  }
}

TEST_F(PlaybackStart, TheSpanIsTheLongestTrackPlusTwoBeats) {
  const double nan = std::nan("");
  // The longest length is sought from zero, so no tracks, or a single length that is not a number,
  // still gives 0 + 2 = 2. Such a length is tried both before and after the 3.0, because a maximum
  // built on a careless comparison could keep it or lose the 3.0 depending on the order.
  const struct {
    std::vector<double> lengths;
    double span;
  } cases[] = {
      {{4.0, 12.5, 7.0}, 14.5}, {{}, 2.0},         {{0.0, -3.0}, 2.0},
      {{nan, 3.0}, 5.0},        {{3.0, nan}, 5.0}, {{nan}, 2.0},
  };
  for (const auto& sequence : cases) {
    SCOPED_TRACE(::testing::PrintToString(sequence.lengths));
    SetUp();
    fake::script.trackLengths = sequence.lengths;
    EXPECT_EQ(bplay(kPath), kPlaybackStarted);
    EXPECT_EQ(SeqLen, sequence.span);
    // With no tracks there is nothing to fetch, yet the player is started all the same.
    if (sequence.lengths.empty()) {
      const std::vector<std::string> names = fake::CallNames();
      EXPECT_EQ(std::count(names.begin(), names.end(), "MusicSequenceGetIndTrack"), 0);
      EXPECT_EQ(names.back(), "MusicPlayerStart");
    }
  }
}

}  // namespace
