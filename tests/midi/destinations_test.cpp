// Destinations, their properties and references, and the choice of backend.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <regex>

#include "checks.h"
#include "in_runtime.h"
#include "midi/output.h"
#include "platform/midi.h"

namespace quillplay::midi::test {
namespace {

// The empty entry between the two semicolons is dropped, so five fields make four destinations, at
// indexes 0 to 3. The last name is UTF-8 beyond ASCII, to show that names pass through CFString
// unchanged.
const Environment kVirtual{
    {"QUILLPLAY_MIDI_BACKEND", "virtual"},
    {"QUILLPLAY_VIRTUAL_DESTINATIONS", "Quillmarsh Port 1;Synth;;Quillmarsh Port 2;Caf\xC3\xA9"}};

// Check only prints, and the bodies return 0 even after a failed one, so the exit status alone
// proves little. The empty standard output is what shows that every check held; an empty standard
// error shows that nothing was reported.
void ExpectPassed(const ChildRun& run) {
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

// Covers the order, the names, the stability of references and the indexes just outside the list.
TEST(Destinations, AreASnapshotInListedOrderWithTheirNames) {
  ExpectPassed(RunInRuntime(kVirtual, runtime::RealClock(), [] {
    // This count has to come before the setenv below, since it is what fixes the list. Were the
    // variable read again later, the count would fall from 4 to 1.
    const ItemCount before = MIDIGetNumberOfDestinations();
    // The list was taken at the first count: a later change of the environment is not seen.
    setenv("QUILLPLAY_VIRTUAL_DESTINATIONS", "Other", 1);  // NOLINT(concurrency-mt-unsafe)
    MIDIClientRef client = 0;
    Check(MIDIClientCreate(CFSTR("Play Sequence"), nullptr, nullptr, &client) == noErr, "client");
    Check(client != 0, "client ref");
    Check(before == 4 && MIDIGetNumberOfDestinations() == 4, "count");
    const char* expected[] = {"Quillmarsh Port 1", "Synth", "Quillmarsh Port 2", "Caf\xC3\xA9"};
    for (ItemCount i = 0; i < 4; ++i) {
      const MIDIEndpointRef destination = MIDIGetDestination(i);
      // Clients and destinations are both passed as object references, so the two must never share
      // a value.
      Check(destination != 0 && destination != client, "ref " + std::to_string(i));
      Check(destination == MIDIGetDestination(i), "same ref again");
      Check(NameOf(destination) == expected[i],
            "name " + std::to_string(i) + ": " + NameOf(destination));
    }
    // Valid indexes end at 3; an index past them gives the null reference 0.
    Check(MIDIGetDestination(4) == 0, "index at the count");
    // The largest ItemCount: an index check that adds to it would wrap round to a small number.
    Check(MIDIGetDestination(~ItemCount{0}) == 0, "huge index");
    Check(NameOf(client) == "Play Sequence", "client name");
    return 0;
  }));
}

// Follows one value through set, refusal and read back, with a second destination as the control
// that must not change.
TEST(Destinations, MaxSysExSpeedIsPerDestinationAndRefusesNonPositive) {
  ExpectPassed(RunInRuntime(kVirtual, runtime::RealClock(), [] {
    const MIDIEndpointRef first = MIDIGetDestination(0);
    const MIDIEndpointRef second = MIDIGetDestination(1);
    SInt32 speed = 0;
    Check(MIDIObjectGetIntegerProperty(first, kMIDIPropertyMaxSysExSpeed, &speed) == noErr &&
              speed == 3125,
          "default " + std::to_string(speed));
    Check(MIDIObjectSetIntegerProperty(first, kMIDIPropertyMaxSysExSpeed, 60000) == noErr, "set");
    // Zero and both ends of the negative range. None of them may disturb the 60000 set just
    // before, which the next read confirms.
    for (const SInt32 refused : {0, -1, INT_MIN}) {
      Check(IsFailure(MIDIObjectSetIntegerProperty(first, kMIDIPropertyMaxSysExSpeed, refused)),
            "refused " + std::to_string(refused));
    }
    // The status is not looked at here: speed still holds 3125 from the first read, so a read that
    // failed would show up in the comparison with 60000.
    MIDIObjectGetIntegerProperty(first, kMIDIPropertyMaxSysExSpeed, &speed);
    Check(speed == 60000, "kept " + std::to_string(speed));
    MIDIObjectGetIntegerProperty(second, kMIDIPropertyMaxSysExSpeed, &speed);
    Check(speed == 3125, "other destination " + std::to_string(speed));

    // A property ID made elsewhere with the same text is the same property.
    Check(MIDIObjectSetIntegerProperty(first, CFSTR("maxSysExSpeed"), 1000) == noErr, "by text");
    // Reads through the constant what was set through the literal, so the two must have been
    // matched by their text and not by pointer.
    MIDIObjectGetIntegerProperty(first, kMIDIPropertyMaxSysExSpeed, &speed);
    Check(speed == 1000, "set by text");

    // Only an argument for the calls below, all of which are expected to fail, so there is no
    // string to release.
    CFStringRef name = nullptr;
    // A property that does not exist and one of the other type get the same status,
    // kMIDIUnknownProperty.
    Check(MIDIObjectGetIntegerProperty(first, CFSTR("bogus"), &speed) == kMIDIUnknownProperty,
          "unknown integer property");
    Check(MIDIObjectSetIntegerProperty(first, kMIDIPropertyName, 5) == kMIDIUnknownProperty,
          "name is not an integer");
    Check(MIDIObjectGetStringProperty(first, kMIDIPropertyMaxSysExSpeed, &name) ==
              kMIDIUnknownProperty,
          "speed is not a string");
    // For null arguments any failure status will do; the point is that the call returns one
    // instead of crashing.
    Check(IsFailure(MIDIObjectGetStringProperty(first, nullptr, &name)), "null property");
    Check(IsFailure(MIDIObjectGetStringProperty(first, kMIDIPropertyName, nullptr)), "null out");
    Check(IsFailure(MIDIObjectGetIntegerProperty(first, kMIDIPropertyMaxSysExSpeed, nullptr)),
          "null out");
    Check(IsFailure(MIDIClientCreate(CFSTR("x"), nullptr, nullptr, nullptr)), "null client out");
    return 0;
  }));
}

// Each bad reference goes through every call that takes one, and the results are set beforehand to
// values that a stray write would change.
TEST(Destinations, NullAndMadeUpReferencesFailWithoutTouchingResults) {
  ExpectPassed(RunInRuntime(kVirtual, runtime::RealClock(), [] {
    MIDIClientRef client = 0;
    MIDIClientCreate(CFSTR("Play Sequence"), nullptr, nullptr, &client);
    // The last destination's reference is the base for made-up ones just past the real ones.
    const MIDIEndpointRef last = MIDIGetDestination(MIDIGetNumberOfDestinations() - 1);
    // Besides null, these are neighbours of real references and values far from them, so a lookup
    // that checks only a range or only some of the bits would be caught.
    for (const MIDIObjectRef bad : {MIDIObjectRef{0}, last + 1, last + 0x10000, client + 1,
                                    MIDIObjectRef{0xFFFFFFFF}, MIDIObjectRef{1}}) {
      const std::string label = "ref " + std::to_string(bad);
      // Compared by pointer afterwards, so even an assignment of null to name would be noticed.
      const CFStringRef marker = CFSTR("untouched");
      CFStringRef name = marker;
      SInt32 speed = 77;
      std::shared_ptr<Output> output;
      Check(IsFailure(MIDIObjectGetStringProperty(bad, kMIDIPropertyName, &name)), label);
      Check(IsFailure(MIDIObjectSetIntegerProperty(bad, kMIDIPropertyMaxSysExSpeed, 100)), label);
      Check(IsFailure(MIDIObjectGetIntegerProperty(bad, kMIDIPropertyMaxSysExSpeed, &speed)),
            label);
      Check(IsFailure(OpenOutput(bad, &output)), label);
      Check(name == marker && speed == 77 && !output, label + " left results alone");
    }
    // A client has a name but no SysEx speed, and is no destination.
    std::shared_ptr<Output> output;
    // The reference is real but of the wrong kind, so a lookup that only asks whether it exists is
    // not enough.
    Check(IsFailure(MIDIObjectSetIntegerProperty(client, kMIDIPropertyMaxSysExSpeed, 100)),
          "client speed");
    Check(IsFailure(OpenOutput(client, &output)) && !output, "client output");
    return 0;
  }));
}

// The message must come once although the backend is needed several times: by both client
// creations and by the destination calls. The pattern has to match the whole of standard error and
// allows a newline only at its end, so a second line would fail it.
TEST(Backends, UnknownNameListsTheBackendsOnceAndGivesNoDestinations) {
  for (const std::string name : {"midiman", ""}) {
    SCOPED_TRACE(name);
    const ChildRun run = RunInRuntime(
        {{"QUILLPLAY_MIDI_BACKEND", name}, {"QUILLPLAY_VIRTUAL_DESTINATIONS", "Synth"}},
        runtime::RealClock(), [] {
          MIDIClientRef client = 0;
          Check(IsFailure(MIDIClientCreate(CFSTR("Play Sequence"), nullptr, nullptr, &client)),
                "client");
          // With no backend the list is empty, and index 0 is already past its end.
          Check(MIDIGetNumberOfDestinations() == 0 && MIDIGetDestination(0) == 0, "none");
          // A second attempt, to show that the failure is not reported again.
          MIDIClientCreate(CFSTR("Again"), nullptr, nullptr, &client);
          return 0;
        });
    EXPECT_EQ(run.exitStatus, 0);
    // Failed checks in the body print here, so this line is what passes on their verdict.
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(std::regex_match(run.err, std::regex("quillplay: unknown MIDI backend \"" + name +
                                                     "\"[^\n]*alsa, virtual\n")))
        << run.err;
  }
}

// Runs once with the variable unset and once with it naming ALSA; both must end in the same
// message.
TEST(Backends, AlsaWithoutASequencerSaysWhyAndGivesNoDestinations) {
  struct stat device {};
  // The test needs a machine where the device is missing; where it exists, opening the sequencer
  // may succeed and there would be no refusal to see.
  if (stat("/dev/snd/seq", &device) == 0) {
    GTEST_SKIP() << "this machine has an ALSA sequencer; the virtual machine tests cover it";
  }
  // The default backend is ALSA.
  for (const Environment& environment :
       {Environment{}, Environment{{"QUILLPLAY_MIDI_BACKEND", "alsa"}}}) {
    const ChildRun run = RunInRuntime(environment, runtime::RealClock(), [] {
      // The count and the client creation both need the backend, yet the pattern below accepts a
      // single line only.
      Check(MIDIGetNumberOfDestinations() == 0, "no destinations");
      MIDIClientRef client = 0;
      Check(IsFailure(MIDIClientCreate(CFSTR("Play Sequence"), nullptr, nullptr, &client)),
            "client");
      return 0;
    });
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "");
    // The text after the colon must not be empty, but its wording is left open because it depends
    // on the system.
    EXPECT_TRUE(std::regex_match(run.err,
                                 std::regex("quillplay: cannot open the ALSA sequencer: [^\n]+\n")))
        << run.err;
  }
}

}  // namespace
}  // namespace quillplay::midi::test
