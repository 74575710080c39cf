/*
 * Builds small Standard MIDI Files from byte lists and follows them from the reader up to the
 * public calls. The first tests parse the bytes in memory with Read and pass the resulting Smf to
 * TempoMap and PlayOrder, which give its events their times and their order of play. The later
 * ones write the bytes to a temporary file and load it through the MusicSequence calls, then check
 * track lengths, diagnostics and the refusal of bad references. No playing takes place here, and
 * each test makes and disposes its own sequences and players.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/sequencing.h"
#include "recording_output.h"
#include "sequencing/play_order.h"
#include "sequencing/smf_reader.h"
#include "sequencing/tempo_map.h"
#include "support/smf_bytes.h"
#include "support/temp_smf.h"

namespace quillplay::sequencing {
namespace {

using test_support::Bytes;
using test_support::kEndOfTrack;
using test_support::SmfBytes;
using test_support::TempSmf;

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns one. After a failed read the caller still gets an Smf, and the test goes on with the
// failure recorded.
Smf Read(const Bytes& file) {
  Smf smf;
  EXPECT_EQ(ReadSmf(file, "t.mid", &smf), noErr);
  return smf;
}

TEST(TempoMap, TurnsBeatsIntoSecondsThroughChangesFromEveryTrack) {
  // 120 per minute until beat 2, where track 1 sets 60; track 0 sets 240 at beat 4.
  const Smf smf = Read(SmfBytes(1, 96,
                                {{0x83, 0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90},
                                 {0x81, 0x40, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}}));
  const TempoMap tempo(smf);
  // Beats last 0.5 s up to beat 2 (1.0 s), then 1 s each up to beat 4 (3.0 s), then 0.25 s each,
  // so beat 6 falls at 3.5 s. The points include both changes themselves, where the two
  // neighbouring tempos have to agree, and each is checked in both directions.
  const struct {
    double beat;
    double seconds;
  } points[] = {{0.0, 0.0}, {1.0, 0.5}, {2.0, 1.0}, {3.0, 2.0}, {4.0, 3.0}, {6.0, 3.5}};
  for (const auto& point : points) {
    EXPECT_DOUBLE_EQ(tempo.SecondsAtBeat(point.beat), point.seconds) << point.beat;
    EXPECT_DOUBLE_EQ(tempo.BeatAtSeconds(point.seconds), point.beat) << point.seconds;
  }
  // A map made without a file runs at 120 a minute throughout: 7 beats of 0.5 s.
  EXPECT_DOUBLE_EQ(TempoMap().SecondsAtBeat(7.0), 3.5);
}

// Exactly, through tempo changes: a file whose ticks do not fall on milliseconds may still place
// every message on them, and a common offset from the millisecond does not matter.
TEST(TempoMap, FindsWhetherEveryMessageFallsAWholeNumberOfMillisecondsApart) {
  constexpr Bytes::value_type kNote[] = {0x90, 0x3C, 0x40};
  // Appends one note-on per delta to the events in `before`, which is taken by value so that a
  // shared prefix stays unchanged. A delta is written as a single byte, so it has to stay below
  // 128; larger ones need a longer encoding.
  const auto notesAt = [&](std::initializer_list<std::uint8_t> deltas, Bytes before = {}) {
    for (const std::uint8_t delta : deltas) {
      before.push_back(delta);
      before.insert(before.end(), std::begin(kNote), std::end(kNote));
    }
    return before;
  };
  // 0x075300 is 480000 microseconds a beat; over 96 ticks that makes 5 ms each.
  const Bytes tempo480000 = {0x00, 0xFF, 0x51, 0x03, 0x07, 0x53, 0x00};  // 5 ms a tick at 96
  // What counts is the distance between messages, not their distance from zero. At 0.5 ms a tick,
  // deltas 1, 2, 4 put the notes at 0.5, 1.5 and 3.5 ms, whole milliseconds apart, while 1, 1 puts
  // them at 0.5 and 1.0 ms. For SMPTE the high byte is the negated frame rate and the low byte the
  // ticks per frame: 0xE728 is 25 × 40 = 1000 ticks a second, or 1 ms each, and 0xE250 is 30 × 80
  // = 2400, about 0.417 ms each.
  const struct {
    const char* what;
    Bytes track;
    std::uint16_t division;
    bool whole;
  } cases[] = {
      {"1 ms ticks (500 a beat at 120 a minute)", notesAt({0, 1, 6}), 500, true},
      {"0.5 ms ticks, odd ones alike", notesAt({1, 2, 4}), 1000, true},
      {"0.5 ms ticks, odd and even", notesAt({1, 1}), 1000, false},
      {"1.04 ms ticks, 50 ms apart", notesAt({0, 48, 48}), 480, true},
      {"1.04 ms ticks, one apart", notesAt({0, 1}), 480, false},
      {"a tempo change onto the grid", notesAt({0, 1, 1}, tempo480000), 96, true},
      // 600000 from tick 1: the notes at 0 and at 5.2 + 95 × 6.25 ms
      {"a tempo change off it",
       notesAt({0x5F}, {0x00, 0x90, 0x3C, 0x40, 0x01, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}), 96,
       false},
      {"SMPTE, 25 frames of 40 ticks", notesAt({0, 1, 3}), 0xE728, true},
      {"SMPTE, 30 frames of 80 ticks", notesAt({0, 1}), 0xE250, false},
      {"SMPTE, 29.97 frames", notesAt({0, 30}), 0xE350, false},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = SmfBytes(0, c.division, {c.track});
    const Smf smf = Read(file);
    EXPECT_EQ(
        TempoMap(smf).WholeMillisecondsApart(smf.events, PlayOrder(smf, file), smf.ticksPerBeat),
        c.whole);
  }
}

TEST(PlayOrder, NoteOffsGoFirstAcrossTracksWhileEachTrackKeepsItsOrder) {
  const Bytes file =
      SmfBytes(1, 96,
               {
                   // note-on then note-off of one key at one tick: kept
                   {0x00, 0x90, 0x3C, 0x40, 0x60, 0x90, 0x3E, 0x40, 0x00, 0x80, 0x3E, 0x00},
                   // at tick 96 a note-off (velocity 0) and a controller
                   {0x60, 0xB0, 0x07, 0x64, 0x00, 0x90, 0x3C, 0x00},
                   {0x60, 0x80, 0x40, 0x00},
               });
  const Smf smf = Read(file);
  std::vector<std::string> played;
  std::vector<std::uint8_t> scratch;
  // PlayOrder yields indices into smf.events, so the events themselves stay in file order and an
  // index still tells which track it came from.
  for (const std::uint32_t index : PlayOrder(smf, file)) {
    const auto bytes = MessageBytes(file, smf.events[index], &scratch);
    // Written as track:status/first data byte, in decimal: "2:128/64" is track 2's 0x80, a
    // note-off for key 64. The velocity is left out, so the closing "1:144/60" is the note-on with
    // velocity 0 that counts as a note-off.
    played.push_back(std::to_string(TrackOfEvent(smf, index)) + ":" + std::to_string(bytes[0]) +
                     "/" + std::to_string(bytes[1]));
  }
  // Tick 96: track 0's note-on waits for track 2's note-off; track 1's controller, not a
  // note-off, holds its own note-off behind it.
  EXPECT_EQ(played, (std::vector<std::string>{"0:144/60", "2:128/64", "0:144/62", "0:128/62",
                                              "1:176/7", "1:144/60"}));
}

TEST(Sequence, LoadsTracksAndTheirLengths) {
  const TempSmf file(SmfBytes(1, 96,
                              {
                                  {0x00, 0x90, 0x3C, 0x40, 0x81, 0x40, 0x80, 0x3C, 0x40, 0x60, 0xFF,
                                   0x2F, 0x00},  // End of Track at 3 beats
                                  {0x00, 0x90, 0x3C, 0x40, 0x30, 0x80, 0x3C, 0x40},  // 0.5
                                  kEndOfTrack,
                              }));
  MusicSequence sequence = nullptr;
  ASSERT_EQ(NewMusicSequence(&sequence), noErr);
  ASSERT_EQ(MusicSequenceLoadSMFWithFlags(sequence, file.ref(), 0), noErr);
  UInt32 count = 0;
  ASSERT_EQ(MusicSequenceGetTrackCount(sequence, &count), noErr);
  ASSERT_EQ(count, 3U);
  // The first track's last note-off is at 192 ticks, 2 beats, but its End of Track comes 96 ticks
  // later, and that sets the length: 288 / 96 = 3. A track holding nothing but its End of Track
  // has length 0.
  const double expected[] = {3.0, 0.5, 0.0};
  for (UInt32 index = 0; index < count; ++index) {
    MusicTrack track = nullptr;
    ASSERT_EQ(MusicSequenceGetIndTrack(sequence, index, &track), noErr);
    // Starts at a value no track can have, so a call that reports success without writing the
    // length is caught.
    MusicTimeStamp length = -1;
    UInt32 size = sizeof length;
    ASSERT_EQ(MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, &length, &size),
              noErr);
    EXPECT_EQ(length, expected[index]);
  }
  MusicTrack track = nullptr;
  EXPECT_EQ(MusicSequenceGetIndTrack(sequence, 3, &track), kAudioToolboxErr_TrackIndexError);
  EXPECT_EQ(DisposeMusicSequence(sequence), noErr);
}

TEST(Sequence, ReportsFilesThatCannotBeLoaded) {
  MusicSequence sequence = nullptr;
  ASSERT_EQ(NewMusicSequence(&sequence), noErr);
  // The note-on lacks its velocity byte, so the track chunk ends in the middle of a message.
  const TempSmf broken(SmfBytes(0, 96, {{0x00, 0x90, 0x3C}}));
  FSRef missing{};
  std::strcpy(missing.path, "/nonexistent/Resource.mid");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MusicSequenceLoadSMFWithFlags(sequence, broken.ref(), 0), kAudioToolboxErr_InvalidFile);
  EXPECT_EQ(MusicSequenceLoadSMFWithFlags(sequence, &missing, 0), fnfErr);
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();
  // The header chunk takes 14 bytes and the track chunk's own header 8, so the track's first event
  // begins at 22, or 0x16, the offset reported.
  EXPECT_NE(diagnostics.find(": unexpected end of track chunk at offset 0x16\n"),
            std::string::npos);
  EXPECT_NE(diagnostics.find("quillplay: Resource.mid: No such file or directory\n"),
            std::string::npos);
  // Starts at 9 so that the 0 expected below must have been written by the call: after two failed
  // loads the sequence is still usable and has no tracks.
  UInt32 count = 9;
  EXPECT_EQ(MusicSequenceGetTrackCount(sequence, &count), noErr);
  EXPECT_EQ(count, 0U);
  EXPECT_EQ(DisposeMusicSequence(sequence), noErr);
}

TEST(Sequence, EndpointMustNameAnOutput) {
  MusicSequence sequence = nullptr;
  ASSERT_EQ(NewMusicSequence(&sequence), noErr);
  // The recording outputs exist for endpoints 1 to 8, so 0 and 99 both fall outside.
  EXPECT_NE(MusicSequenceSetMIDIEndpoint(sequence, 0), noErr);
  EXPECT_NE(MusicSequenceSetMIDIEndpoint(sequence, midi::testing::kUnknownEndpoint), noErr);
  EXPECT_EQ(MusicSequenceSetMIDIEndpoint(sequence, 1), noErr);
  EXPECT_EQ(DisposeMusicSequence(sequence), noErr);
}

// Every operation refuses a null or disposed reference, with a failure status.
TEST(References, NullOrDisposedReferencesAreFailures) {
  const TempSmf file(SmfBytes(0, 96, {kEndOfTrack}));
  MusicSequence disposed_sequence = nullptr;
  MusicTrack disposed_track = nullptr;
  MusicPlayer disposed_player = nullptr;
  ASSERT_EQ(NewMusicSequence(&disposed_sequence), noErr);
  ASSERT_EQ(MusicSequenceLoadSMFWithFlags(disposed_sequence, file.ref(), 0), noErr);
  // Taken while its sequence is alive; disposing of the sequence has to make the track's handle
  // stale too.
  ASSERT_EQ(MusicSequenceGetIndTrack(disposed_sequence, 0, &disposed_track), noErr);
  ASSERT_EQ(NewMusicPlayer(&disposed_player), noErr);
  ASSERT_EQ(DisposeMusicSequence(disposed_sequence), noErr);
  ASSERT_EQ(DisposeMusicPlayer(disposed_player), noErr);

  MusicSequence live_sequence = nullptr;
  ASSERT_EQ(NewMusicSequence(&live_sequence), noErr);
  // The last entry is a reference of another kind, a disposed player passed as a sequence.
  const MusicSequence sequences[] = {nullptr, disposed_sequence,
                                     reinterpret_cast<MusicSequence>(disposed_player)};
  const MusicTrack tracks[] = {nullptr, disposed_track};
  const MusicPlayer players[] = {nullptr, disposed_player};
  UInt32 count = 0;
  MusicTrack track = nullptr;
  MusicTimeStamp time = 0;
  UInt32 size = sizeof time;
  for (MusicSequence sequence : sequences) {
    // These checks ask for a negative status, not a particular code, so the exact error may change
    // without breaking them.
    EXPECT_LT(DisposeMusicSequence(sequence), 0);
    EXPECT_LT(MusicSequenceLoadSMFWithFlags(sequence, file.ref(), 0), 0);
    EXPECT_LT(MusicSequenceSetMIDIEndpoint(sequence, 1), 0);
    EXPECT_LT(MusicSequenceGetTrackCount(sequence, &count), 0);
    EXPECT_LT(MusicSequenceGetIndTrack(sequence, 0, &track), 0);
  }
  for (MusicTrack t : tracks) {
    EXPECT_LT(MusicTrackGetProperty(t, kSequenceTrackProperty_TrackLength, &time, &size), 0);
  }
  for (MusicPlayer player : players) {
    EXPECT_LT(DisposeMusicPlayer(player), 0);
    // The sequence given is a live one, so a refusal can come from the player reference alone.
    EXPECT_LT(MusicPlayerSetSequence(player, live_sequence), 0);
    EXPECT_LT(MusicPlayerSetTime(player, 0.0), 0);
    EXPECT_LT(MusicPlayerGetTime(player, &time), 0);
    EXPECT_LT(MusicPlayerPreroll(player), 0);
    EXPECT_LT(MusicPlayerStart(player), 0);
    EXPECT_LT(MusicPlayerStop(player), 0);
  }
  MusicPlayer player = nullptr;
  ASSERT_EQ(NewMusicPlayer(&player), noErr);
  EXPECT_LT(MusicPlayerSetSequence(player, disposed_sequence), 0);
  // The refused sequence above must not have been attached, so the player still has none. Once the
  // live one is set, preroll gets further and fails because that sequence was given no endpoint.
  EXPECT_EQ(MusicPlayerStart(player), kAudioToolboxErr_NoSequence);
  EXPECT_EQ(MusicPlayerSetSequence(player, live_sequence), noErr);
  EXPECT_EQ(MusicPlayerPreroll(player), kAudioToolboxErr_IllegalTrackDestination);
  EXPECT_EQ(DisposeMusicPlayer(player), noErr);
  EXPECT_EQ(DisposeMusicSequence(live_sequence), noErr);
  EXPECT_LT(NewMusicSequence(nullptr), 0);
  EXPECT_LT(NewMusicPlayer(nullptr), 0);
}

TEST(References, TrackLengthNeedsItsEightByteSize) {
  const TempSmf file(SmfBytes(0, 96, {kEndOfTrack}));
  MusicSequence sequence = nullptr;
  MusicTrack track = nullptr;
  ASSERT_EQ(NewMusicSequence(&sequence), noErr);
  ASSERT_EQ(MusicSequenceLoadSMFWithFlags(sequence, file.ref(), 0), noErr);
  ASSERT_EQ(MusicSequenceGetIndTrack(sequence, 0, &track), noErr);
  MusicTimeStamp length = 0;
  // The size has to match exactly: a buffer that is too large is refused just as one that is too
  // small.
  for (const UInt32 wrong : {0U, 4U, 16U}) {
    UInt32 size = wrong;
    EXPECT_LT(MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, &length, &size), 0);
  }
  // A correct size again, so that each of the next three calls has one wrong argument and fails
  // for that alone.
  UInt32 size = 8;
  EXPECT_LT(MusicTrackGetProperty(track, 4, &length, &size), 0);
  EXPECT_LT(MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, nullptr, &size), 0);
  EXPECT_LT(MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, &length, nullptr), 0);
  // A reload replaces the tracks: the old handle is stale.
  ASSERT_EQ(MusicSequenceLoadSMFWithFlags(sequence, file.ref(), 0), noErr);
  EXPECT_LT(MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, &length, &size), 0);
  EXPECT_EQ(DisposeMusicSequence(sequence), noErr);
}

}  // namespace
}  // namespace quillplay::sequencing
