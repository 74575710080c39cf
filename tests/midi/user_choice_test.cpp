// What a user chooses for the MIDI service: the destination by name, and an instrument's SysEx
// speed and pause after each SysEx.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checks.h"
#include "in_runtime.h"
#include "midi/output.h"
#include "midi/port_choice.h"
#include "midi/user_limits.h"
#include "platform/midi.h"
#include "support/manual_clock.h"
#include "virtual_log.h"

namespace quillplay::midi::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using runtime::ManualClock;

constexpr std::size_t kPiece = 256;

// As the ALSA sequencer of a machine with an instrument plugged in twice shows them.
const std::vector<DescribedDestination> kAlsa{
    {.address = "14:0", .name = "Midi Through Port-0", .client = "Midi Through"},
    {.address = "20:0", .name = "Quillmarsh MIDI 1", .client = "Quillmarsh"},
    {.address = "24:0", .name = "Quillmarsh MIDI 1", .client = "Quillmarsh"},
    {.address = "28:0", .name = "f_midi", .client = "Gadget"},
    {.address = "28:1", .name = "Synth", .client = "Gadget"},
};

TEST(PortChoice, ExactKindsComeFirstAndTwoOfTheWinningKindAreAmbiguous) {
  struct Case {
    std::string wanted;
    std::optional<std::size_t> chosen;
    std::string problem;  // a part of it
  };
  const std::vector<Case> cases{
      {"20:0", 1, ""},                                                 // by address
      {"Quillmarsh:0", std::nullopt, "matches 2 destinations: 20:0"},  // client name and port
      {"Gadget:1", 4, ""},
      {"Synth", 4, ""},         // by port name
      {"Midi Through", 0, ""},  // by client name
      {"Gadget", std::nullopt,
       "matches 2 destinations: 28:0 \"f_midi\" (client \"Gadget\"), "
       "28:1 \"Synth\" (client \"Gadget\"); give one's client:port"},
      {"f_", 3, ""},                   // by the beginning of a name
      {"Midi Through Port-0", 0, ""},  // an exact name beats its client's beginning
      {"Quillmarsh MIDI 1", std::nullopt, "matches 2 destinations"},
      {"30:0", std::nullopt,
       "--port \"30:0\" matches no destination; the destinations are: "
       "14:0 \"Midi Through Port-0\" (client \"Midi Through\"), 20:0"},
      {"synth", std::nullopt, "matches no destination"},  // case counts
      {"", std::nullopt, "matches no destination"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    const PortChoice choice = ChoosePort(kAlsa, c.wanted);
    EXPECT_EQ(choice.index, c.chosen);
    if (c.chosen) {
      EXPECT_EQ(choice.problem, "");
    } else {
      EXPECT_NE(choice.problem.find(c.problem), std::string::npos) << choice.problem;
    }
  }
  EXPECT_EQ(ChoosePort({}, "Synth").problem, "--port \"Synth\": there are no MIDI destinations");
  // Names alone, as the virtual backend gives them.
  const PortChoice named = ChoosePort({{.address = "", .name = "Synth", .client = ""},
                                       {.address = "", .name = "Synth 2", .client = ""}},
                                      "Syn");
  EXPECT_EQ(named.problem, "--port \"Syn\" matches 2 destinations: \"Synth\", \"Synth 2\"");
}

TEST(UserLimits, NumbersAreWholeDecimalsInRange) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> value;
  };
  for (const Case& c : std::vector<Case>{{"100", 100},
                                         {"10000000", 10000000},
                                         {"99", std::nullopt},
                                         {"10000001", std::nullopt},
                                         {"0", std::nullopt},
                                         {"-5", std::nullopt},
                                         {"+200", std::nullopt},
                                         {"3e4", std::nullopt},
                                         {"200 ", std::nullopt},
                                         {"", std::nullopt},
                                         {"99999999999999999999", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseBoundedNumber(c.text, kMinSysExSpeed, kMaxSysExSpeed), c.value);
  }
}

// F0, `size - 2` data bytes, F7.
Bytes SysEx(std::size_t size, std::uint8_t fill = 0x11) {
  Bytes message(size, fill);
  message.front() = 0xF0;
  message.back() = 0xF7;
  return message;
}

Environment Virtual(const std::string& destinations, const Environment& more = {}) {
  Environment environment{{"QUILLPLAY_MIDI_BACKEND", "virtual"},
                          {"QUILLPLAY_VIRTUAL_DESTINATIONS", destinations}};
  environment.insert(environment.end(), more.begin(), more.end());
  return environment;
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (ItemCount i = 0; i < MIDIGetNumberOfDestinations(); ++i) {
    names.push_back(NameOf(MIDIGetDestination(i)));
  }
  return names;
}

TEST(UserChoice, APortNarrowsTheDestinationsToTheOneChosen) {
  struct Case {
    std::string port;
    std::vector<std::string> offered;
    std::string err;
  };
  const std::vector<Case> cases{
      {"Synth", {"Synth"}, ""},
      {"Midi", {"Midi Through Port-0"}, ""},
      {"Quillmarsh",
       {},
       "quillplay: --port \"Quillmarsh\" matches 2 destinations: "
       "\"Quillmarsh A\", \"Quillmarsh B\"\n"},
      {"Organ",
       {},
       "quillplay: --port \"Organ\" matches no destination; the destinations are: "
       "\"Midi Through Port-0\", \"Quillmarsh A\", \"Synth\", \"Quillmarsh B\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    const ChildRun run = RunInRuntime(Virtual("Midi Through Port-0;Quillmarsh A;Synth;Quillmarsh B",
                                              {{"QUILLPLAY_PORT", c.port}}),
                                      runtime::RealClock(), [&] {
                                        Check(Names() == c.offered, "offered");
                                        return 0;
                                      });
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, c.err);
  }
}

struct Played {
  ChildRun run;
  std::vector<LogLine> deliveries;
};

// `messages` sent at once to the only destination at 60000 bytes per second, on a clock that its
// sender's sleeps move on.
Played Play(const Environment& limits, const std::vector<Bytes>& messages) {
  const TempDir dir;
  const std::string log = dir.Path("q.log");
  ManualClock clock(ManualClock::Sleepers::kMoveTheTime);
  Played played;
  played.run = RunInRuntime(Virtual("Q=" + log, limits), clock, [&] {
    MIDIClientRef client = 0;
    MIDIClientCreate(CFSTR("Play Sequence"), nullptr, nullptr, &client);
    const MIDIEndpointRef destination = MIDIGetDestination(0);
    MIDIObjectSetIntegerProperty(destination, kMIDIPropertyMaxSysExSpeed, 60000);
    SInt32 speed = 0;
    MIDIObjectGetIntegerProperty(destination, kMIDIPropertyMaxSysExSpeed, &speed);
    Check(speed == 60000, "the property reads what was set: " + std::to_string(speed));
    std::shared_ptr<Output> output;
    Check(OpenOutput(destination, &output) == noErr && output, "open");
    for (const Bytes& message : messages) {
      output->Send(message);
    }
    output->Drain();
    return 0;
  });
  played.deliveries = Deliveries(ReadLog(log));
  return played;
}

double Rate(const std::vector<LogLine>& pieces) {
  double bytes = 0;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    bytes += static_cast<double>(pieces[i].bytes.size());
  }
  return bytes / (pieces.back().time - pieces.front().time);
}

TEST(UserChoice, TheInstrumentsSpeedWinsWhereLowerAndThePropertyKeepsWhatWasSet) {
  struct Case {
    std::string limit;
    double rate;
    std::string err;
  };
  const std::vector<Case> cases{
      {"30000", 30000, ""},
      {"90000", 60000, ""},  // the program's own is lower
      {"0", 60000,
       "quillplay: QUILLPLAY_SYSEX_SPEED=0 is not a number from 100 to 10000000; "
       "left out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    const Played played = Play({{"QUILLPLAY_SYSEX_SPEED", c.limit}}, {SysEx(16384)});
    EXPECT_EQ(played.run.exitStatus, 0);
    EXPECT_EQ(played.run.err, c.err);
    ASSERT_EQ(played.deliveries.size(), 16384 / kPiece);
    EXPECT_NEAR(Rate(played.deliveries), c.rate, 0.001 * c.rate);
  }
}

TEST(UserChoice, AGapFollowsEachSysExBeforeAnythingElseGoesOut) {
  const Bytes note{0x90, 0x3C, 0x40};
  const Bytes second = SysEx(300, 0x22);
  const Played played =
      Play({{"QUILLPLAY_SYSEX_GAP", "40"}}, {SysEx(600), second, note, SysEx(10), note});
  ASSERT_EQ(played.run.err, "");
  const std::vector<LogLine>& lines = played.deliveries;
  ASSERT_EQ(lines.size(), 8U);  // 3 + 2 pieces, the note, a short SysEx, the note
  // The last piece of each SysEx is through at 60000 bytes per second, then 40 ms of quiet.
  const auto quietAfter = [&](std::size_t lastPiece) {
    return lines[lastPiece].time + (static_cast<double>(lines[lastPiece].bytes.size()) / 60000) +
           0.040;
  };
  EXPECT_NEAR(lines[3].time, quietAfter(2), 1e-5);  // the second SysEx
  EXPECT_EQ(lines[3].bytes.front(), 0xF0);
  EXPECT_NEAR(lines[5].time, quietAfter(4), 1e-5);  // the note
  EXPECT_NEAR(lines[6].time, lines[5].time, 1e-5);  // a short message is followed by no gap
  EXPECT_NEAR(lines[7].time, quietAfter(6), 1e-5);

  // At a slow speed the pause is shorter than what the pacer lets a late sender catch up by; the
  // next SysEx is still paced from its own first piece, never sent in a burst.
  const Played slow = Play({{"QUILLPLAY_SYSEX_GAP", "10"}, {"QUILLPLAY_SYSEX_SPEED", "5000"}},
                           {SysEx(300), SysEx(2048, 0x22)});
  ASSERT_EQ(slow.deliveries.size(), 2U + (2048 / kPiece));
  const std::vector<LogLine> paced(slow.deliveries.begin() + 2, slow.deliveries.end());
  EXPECT_NEAR(Rate(paced), 5000, 5);

  // Without the setting, the same messages follow one another with no pause.
  const Played plain = Play({}, {SysEx(600), second, note});
  ASSERT_EQ(plain.deliveries.size(), 6U);
  EXPECT_LT(plain.deliveries[5].time - plain.deliveries[0].time, 0.016);
}

}  // namespace
}  // namespace quillplay::midi::test
