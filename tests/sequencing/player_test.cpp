#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/sequencing.h"
#include "recording_output.h"
#include "runtime/runtime.h"
#include "support/manual_clock.h"
#include "support/smf_bytes.h"
#include "support/temp_smf.h"

namespace quillplay::sequencing {
namespace {

using runtime::kNanosPerSecond;
using runtime::Nanos;
using test_support::Bytes;
using test_support::SmfBytes;
using test_support::TempSmf;

// A sequence read from bytes, playing to one recorded endpoint, with its player.
struct Playing {
  explicit Playing(const Bytes& bytes, MIDIEndpointRef endpoint = 1) : file(bytes) {
    recording = midi::testing::RecordingOf(endpoint);
    recording->Clear();
    EXPECT_EQ(NewMusicSequence(&sequence), noErr);
    EXPECT_EQ(MusicSequenceLoadSMFWithFlags(sequence, file.ref(), 0), noErr);
    EXPECT_EQ(MusicSequenceSetMIDIEndpoint(sequence, endpoint), noErr);
    EXPECT_EQ(NewMusicPlayer(&player), noErr);
    EXPECT_EQ(MusicPlayerSetSequence(player, sequence), noErr);
  }
  Playing(const Playing&) = delete;
  Playing& operator=(const Playing&) = delete;
  ~Playing() {
    DisposeMusicPlayer(player);
    DisposeMusicSequence(sequence);
  }

  [[nodiscard]] MusicTimeStamp Time() const {
    MusicTimeStamp time = -1;
    EXPECT_EQ(MusicPlayerGetTime(player, &time), noErr);
    return time;
  }

  TempSmf file;
  std::shared_ptr<midi::testing::Recording> recording;
  MusicSequence sequence = nullptr;
  MusicPlayer player = nullptr;
};

// Every test runs on a manual clock: the player's time moves only when the test moves it.
class PlayerTest : public ::testing::Test {
 protected:
  // The player's thread has done what was due and waits again.
  void Settle() { ASSERT_TRUE(clock.AwaitWaiting(1)); }

  runtime::ManualClock clock;
  runtime::ScopedRuntime runtime{clock};
};

constexpr Nanos kMillisecond = 1'000'000;

// A track of `count` note-ons, each `ticks` after the one before, the first too.
Bytes NotesApart(std::uint8_t ticks, std::size_t count) {
  Bytes track;
  for (std::size_t note = 0; note < count; ++note) {
    track.insert(track.end(), {ticks, 0x90, static_cast<std::uint8_t>(note % 128), 0x40});
  }
  return track;
}

// At 100 ticks a beat and 120 beats a minute a tick lasts 5 ms; 0x14 ticks are 0.1 s.
TEST_F(PlayerTest, SendsEachMessageInOrderAtItsTimeAndNotBefore) {
  Playing playing(SmfBytes(0, 100,
                           {{0x00, 0x90, 0x3C, 0x40,        // 0 s
                             0x14, 0xF0, 0x02, 0x01, 0xF7,  // 0.1 s
                             0x14, 0x80, 0x3C, 0x40,        // 0.2 s
                             0x14, 0xC0, 0x05}}));          // 0.3 s
  const std::vector<std::string> all = {"90 3c 40", "f0 01 f7", "80 3c 40", "c0 05"};
  clock.AdvanceTo(kNanosPerSecond);  // the start, not the file, sets the origin
  ASSERT_EQ(MusicPlayerSetTime(playing.player, 0.0), noErr);
  ASSERT_EQ(MusicPlayerPreroll(playing.player), noErr);
  ASSERT_EQ(MusicPlayerStart(playing.player), noErr);
  const Nanos start = clock.Now();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Nanos due = start + (static_cast<Nanos>(i) * 100 * kMillisecond);
    if (i > 0) {
      clock.AdvanceTo(due - 1);
      Settle();
      EXPECT_EQ(playing.recording->Hex().size(), i) << "early at " << i;
    }
    clock.AdvanceTo(due);
    Settle();
    const auto sent = playing.recording->Messages();
    ASSERT_EQ(sent.size(), i + 1);
    EXPECT_EQ(sent[i].hex, all[i]);
    EXPECT_EQ(sent[i].when, due);
  }
  EXPECT_EQ(MusicPlayerStop(playing.player), noErr);
}

TEST_F(PlayerTest, TimeIsTheTimeSetUntilStartThenRisesWithTheClockUntilStop) {
  Playing playing(SmfBytes(0, 96, {{0x00, 0xC0, 0x01}}));
  ASSERT_EQ(MusicPlayerSetTime(playing.player, 1.5), noErr);
  clock.AdvanceBy(kNanosPerSecond);
  EXPECT_EQ(playing.Time(), 1.5);
  ASSERT_EQ(MusicPlayerStart(playing.player), noErr);
  EXPECT_EQ(playing.Time(), 1.5);
  // Two beats a second, on past the last event.
  clock.AdvanceBy(300 * kMillisecond);
  EXPECT_DOUBLE_EQ(playing.Time(), 1.5 + 0.6);
  clock.AdvanceBy(100 * kMillisecond);
  EXPECT_DOUBLE_EQ(playing.Time(), 1.5 + 0.8);
  ASSERT_EQ(MusicPlayerStop(playing.player), noErr);
  clock.AdvanceBy(kNanosPerSecond);
  EXPECT_DOUBLE_EQ(playing.Time(), 1.5 + 0.8);
  // Started at 1.5 beats, the program change at 0 was never due.
  EXPECT_TRUE(playing.recording->Hex().empty());
}

TEST_F(PlayerTest, StopEndsSoundingNotesAndSendsNothingNotYetDue) {
  Playing playing(
      SmfBytes(0, 96, {{0x00, 0x90, 0x3C, 0x40,                          // two notes of one key
                        0x00, 0x90, 0x3C, 0x50, 0x00, 0x91, 0x40, 0x40,  // ended before the stop
                        0x00, 0x81, 0x40, 0x00, 0x00, 0x92, 0x43, 0x40,
                        0x83, 0x60, 0x80, 0x3C, 0x7F}}));  // 2.5 s later
  ASSERT_EQ(MusicPlayerStart(playing.player), noErr);
  // Just before the last message: the player waits for it, and the stop wakes it.
  clock.AdvanceBy(2500 * kMillisecond - 1);
  Settle();
  ASSERT_EQ(MusicPlayerStop(playing.player), noErr);
  EXPECT_EQ(playing.recording->Hex(),
            (std::vector<std::string>{"90 3c 40", "90 3c 50", "91 40 40", "81 40 00", "92 43 40",
                                      "80 3c 40", "80 3c 40", "82 43 40"}));
}

// A stop before the song's end puts back, after the note-offs, every pedal and bend the song left
// away from rest, on its own channel, and only those.
TEST_F(PlayerTest, AnEarlyStopReleasesThePedalsAndCentresTheBendsTheSongLeft) {
  struct Case {
    const char* what;
    Bytes controls;  // all at the start, between the note-on and its note-off 2.5 s later
    std::vector<std::string> after_note_offs;
  };
  const Case cases[] = {
      {"sustain", {0x00, 0xB1, 0x40, 0x7F}, {"b1 40 00"}},
      {"sostenuto", {0x00, 0xB1, 0x42, 0x7F}, {"b1 42 00"}},
      {"soft", {0x00, 0xB1, 0x43, 0x40}, {"b1 43 00"}},
      {"hold 2, half down", {0x00, 0xB1, 0x45, 0x01}, {"b1 45 00"}},
      {"bend", {0x00, 0xE2, 0x00, 0x10}, {"e2 00 40"}},
      {"channels in order, running status",
       {0x00, 0xB5, 0x40, 0x7F, 0x00, 0x42, 0x7F, 0x00, 0xB0, 0x43, 0x7F},
       {"b0 43 00", "b5 40 00", "b5 42 00"}},
      {"put back by the song, or not a pedal",
       {0x00, 0xB3, 0x40, 0x7F, 0x00, 0xB3, 0x40, 0x00, 0x00, 0xE3, 0x00, 0x10,
        0x00, 0xE3, 0x00, 0x40, 0x00, 0xB3, 0x07, 0x64, 0x00, 0xB3, 0x41, 0x7F},
       {}},
      {"reset all controllers",
       {0x00, 0xB4, 0x40, 0x7F, 0x00, 0xE4, 0x00, 0x00, 0x00, 0xB4, 0x79, 0x00},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes track = {0x00, 0x90, 0x3C, 0x40};
    track.insert(track.end(), c.controls.begin(), c.controls.end());
    track.insert(track.end(), {0x83, 0x60, 0x80, 0x3C, 0x40});
    Playing playing(SmfBytes(0, 96, {track}));
    ASSERT_EQ(MusicPlayerStart(playing.player), noErr);
    const auto started = playing.recording->Hex();
    clock.AdvanceBy(kNanosPerSecond);
    Settle();
    ASSERT_EQ(MusicPlayerStop(playing.player), noErr);
    std::vector<std::string> expected = started;
    expected.emplace_back("80 3c 40");
    expected.insert(expected.end(), c.after_note_offs.begin(), c.after_note_offs.end());
    EXPECT_EQ(playing.recording->Hex(), expected);
  }
}

// Played to its end, the song leaves the instrument as its file does.
TEST_F(PlayerTest, TheSongsOwnEndSendsNothingMoreThanTheFile) {
  Playing playing(SmfBytes(0, 96,
                           {{0x00, 0x90, 0x3C, 0x40, 0x00, 0xB1, 0x40, 0x7F, 0x00, 0xE2, 0x00, 0x10,
                             0x60, 0x80, 0x3C, 0x40}}));
  ASSERT_EQ(MusicPlayerStart(playing.player), noErr);
  clock.AdvanceBy(kNanosPerSecond);
  Settle();
  ASSERT_EQ(MusicPlayerStop(playing.player), noErr);
  EXPECT_EQ(playing.recording->Hex(),
            (std::vector<std::string>{"90 3c 40", "b1 40 7f", "e2 00 10", "80 3c 40"}));
}

// To an output that schedules: a release handed over ahead of its time and withdrawn by the stop
// never reached the instrument, which still holds the pedal; it is released at once, after the
// note-off handed over ahead, which the output now sends at once too.
TEST_F(PlayerTest, AnEarlyStopReleasesAtOnceAPedalWhoseReleaseItWithdrew) {
  Playing playing(SmfBytes(0, 100, {{0x00, 0xB1, 0x40, 0x7F, 0x00, 0x90, 0x3C, 0x40,  // 0 s
                                     0x32, 0x80, 0x3C, 0x40,                          // 0.25 s
                                     0x0A, 0xB1, 0x40, 0x00,                          // 0.3 s
                                     0x83, 0x10, 0xC0, 0x06}}),                       // 2.3 s
                  3);
  playing.recording->SetLookahead(200 * kMillisecond);
  ASSERT_EQ(MusicPlayerStart(playing.player), noErr);
  const Nanos start = clock.Now();
  clock.AdvanceBy(200 * kMillisecond);
  Settle();
  ASSERT_EQ(MusicPlayerStop(playing.player), noErr);
  playing.recording->SetLookahead(0);
  const auto sent = playing.recording->Messages();
  ASSERT_EQ(playing.recording->Hex(), (std::vector<std::string>{"b1 40 7f", "90 3c 40", "80 3c 40",
                                                                "b1 40 00", "cancel", "b1 40 00"}));
  EXPECT_EQ(sent.back().due, 0);
  EXPECT_EQ(sent.back().when, start + 200 * kMillisecond);
}

// Given an output that delivers at a time given, messages go to it in batches, between half the
// lookahead and the whole of it ahead of their time, with that time, at the moment farthest from
// the times of those handed over before: its own work then never meets a delivery. A stop
// withdraws what was handed over early, then ends the notes.
TEST_F(PlayerTest, HandsMessagesOverAheadToAnOutputThatSchedules) {
  constexpr Nanos kLookahead = 200 * kMillisecond;
  Playing playing(SmfBytes(0, 100,
                           {{0x00, 0x90, 0x3C, 0x40,     // 0 s
                             0x14, 0x91, 0x40, 0x40,     // 0.1 s, never ended
                             0x28, 0x80, 0x3C, 0x40,     // 0.3 s
                             0x3C, 0xC0, 0x05,           // 0.6 s
                             0x83, 0x10, 0xC0, 0x06}}),  // 2.6 s
                  3);
  playing.recording->SetLookahead(kLookahead);
  clock.AdvanceTo(kNanosPerSecond);
  ASSERT_EQ(MusicPlayerStart(playing.player), noErr);
  const Nanos start = clock.Now();
  Settle();
  EXPECT_EQ(playing.recording->Hex().size(), 2U) << "the first two are due within the lookahead";
  for (Nanos step = 10; step <= 500; step += 10) {
    clock.AdvanceTo(start + (step * kMillisecond));
    Settle();
  }
  ASSERT_EQ(MusicPlayerStop(playing.player), noErr);
  const auto sent = playing.recording->Messages();
  playing.recording->SetLookahead(0);
  ASSERT_EQ(playing.recording->Hex(), (std::vector<std::string>{"90 3c 40", "91 40 40", "80 3c 40",
                                                                "c0 05", "cancel", "81 40 40"}));
  // 0.3 s in [0.1, 0.2]: 0.2 s, as far from 0.1 s as from 0.3 s, is the latest such moment; 0.6 s
  // in [0.4, 0.5]: 0.45 s, halfway between 0.3 and 0.6 s.
  const Nanos due[] = {0, 100, 300, 600};
  const Nanos handed[] = {0, 0, 200, 450};
  for (std::size_t i = 0; i < std::size(due); ++i) {
    EXPECT_EQ(sent[i].due, start + (due[i] * kMillisecond)) << i;
    EXPECT_EQ(sent[i].when, start + (handed[i] * kMillisecond)) << i;
  }
}

// With far more messages waiting ahead than are handed over in a batch, each batch still goes
// midway between two messages' times, never when one of them is due: whether the lookahead or the
// most the output may hold ahead decides when it goes.
TEST_F(PlayerTest, HandsOverFarFromEveryMessageWaitingAhead) {
  const struct {
    const char* what;
    Nanos lookahead;
    std::size_t notes;  // 25 ms apart: 5 ticks at 100 a beat, 120 a minute
    Nanos span;
    std::size_t leastBatches;  // after the start's
  } cases[] = {{"two seconds ahead", 2 * kNanosPerSecond, 400, 6 * kNanosPerSecond, 3},
               {"as many as the output holds", 3600 * kNanosPerSecond, 3 * midi::kMostAhead / 2,
                20 * kNanosPerSecond, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Playing playing(SmfBytes(0, 100, {NotesApart(5, c.notes)}), 3);
    playing.recording->SetLookahead(c.lookahead);
    ASSERT_EQ(MusicPlayerStart(playing.player), noErr);
    const Nanos start = clock.Now();
    for (Nanos step = 1; step <= c.span / kMillisecond; ++step) {
      clock.AdvanceTo(start + (step * kMillisecond));
      Settle();
    }
    ASSERT_EQ(MusicPlayerStop(playing.player), noErr);
    const auto sent = playing.recording->Messages();
    std::vector<Nanos> dues;
    dues.reserve(sent.size());
    for (const auto& message : sent) {
      dues.push_back(message.due);
    }
    std::size_t batches = 0;
    for (std::size_t i = 1; i < sent.size() && sent[i].hex != "cancel"; ++i) {
      // The first batch goes at the start, when the test may already have moved the clock on.
      if (sent[i].when == sent[i - 1].when || sent[i].when < start + (5 * kMillisecond)) {
        continue;
      }
      ++batches;
      const Nanos when = sent[i].when;
      Nanos nearest = std::numeric_limits<Nanos>::max();
      for (const Nanos due : dues) {
        nearest = std::min(nearest, due > when ? due - when : when - due);
      }
      EXPECT_GE(nearest, 10 * kMillisecond)
          << "a batch at " << (when - start) / kMillisecond << " ms";
    }
    EXPECT_GE(batches, c.leastBatches);
  }
}

// However far ahead the output takes messages, no more than midi::kMostAhead of them wait for
// their time at once; the rest follow in batches, each in its place.
TEST_F(PlayerTest, HandsOverNoMoreThanTheOutputMayHoldAhead) {
  constexpr std::size_t kNotes = (5 * midi::kMostAhead) / 2;
  // A tick (5 ms) apart, so that the whole song is well within the lookahead.
  Playing playing(SmfBytes(0, 100, {NotesApart(1, kNotes)}), 3);
  playing.recording->SetLookahead(3600 * kNanosPerSecond);
  ASSERT_EQ(MusicPlayerStart(playing.player), noErr);
  const Nanos start = clock.Now();
  std::size_t mostWaiting = 0;
  for (Nanos step = 0; step <= static_cast<Nanos>(kNotes + 1) * 5; step += 20) {
    clock.AdvanceTo(start + (step * kMillisecond));
    Settle();
    const Nanos now = clock.Now();
    const auto sent = playing.recording->Messages();
    const auto waiting = std::ranges::count_if(
        sent, [&](const midi::testing::Sent& message) { return message.due > now; });
    mostWaiting = std::max(mostWaiting, static_cast<std::size_t>(waiting));
  }
  ASSERT_EQ(MusicPlayerStop(playing.player), noErr);
  EXPECT_EQ(mostWaiting, midi::kMostAhead);
  const auto sent = playing.recording->Messages();
  ASSERT_GE(sent.size(), kNotes);
  for (std::size_t note = 0; note < kNotes; ++note) {
    EXPECT_EQ(sent[note].due, start + (static_cast<Nanos>(note + 1) * 5 * kMillisecond)) << note;
  }
}

// Before a play hands anything over, its output learns whether the play's messages all fall a
// whole number of milliseconds apart.
TEST_F(PlayerTest, TellsTheOutputTheTimeGridOfAPlayBeforeItsFirstMessage) {
  const struct {
    std::uint16_t division;
    midi::testing::Recording::TimeGrid want;
  } cases[] = {{500, {kMillisecond, 0}}, {480, {0, 0}}};  // 1 ms and 1.04 ms ticks
  for (const auto& c : cases) {
    SCOPED_TRACE(c.division);
    Playing playing(SmfBytes(0, c.division, {{0x00, 0x90, 0x3C, 0x40, 0x01, 0x80, 0x3C, 0x40}}));
    ASSERT_EQ(MusicPlayerStart(playing.player), noErr);
    clock.AdvanceBy(kNanosPerSecond);
    Settle();
    ASSERT_EQ(MusicPlayerStop(playing.player), noErr);
    const auto grids = playing.recording->TimeGrids();
    ASSERT_EQ(grids.size(), 1U);
    EXPECT_EQ(grids[0].grid, c.want.grid);
    EXPECT_EQ(grids[0].messagesBefore, 0U);
    EXPECT_EQ(playing.recording->Hex().size(), 2U);
  }
}

// What is due at the start is out when the start returns, sent by its caller rather than by a
// thread that would first have to wake; the thread still ends the notes it began.
TEST_F(PlayerTest, TheStartItselfSendsWhatIsDueAtOnce) {
  Playing playing(SmfBytes(0, 100,
                           {{0x00, 0x90, 0x3C, 0x40, 0x00, 0xC0, 0x05,  // 0 s
                             0x14, 0x91, 0x40, 0x40}}));                // 0.1 s
  ASSERT_EQ(MusicPlayerPreroll(playing.player), noErr);
  ASSERT_EQ(MusicPlayerStart(playing.player), noErr);
  const auto sent = playing.recording->Messages();
  ASSERT_EQ(playing.recording->Hex(), (std::vector<std::string>{"90 3c 40", "c0 05"}));
  EXPECT_EQ(sent[0].thread, std::this_thread::get_id());
  EXPECT_EQ(sent[1].thread, std::this_thread::get_id());
  clock.AdvanceBy(100 * kMillisecond);
  Settle();
  ASSERT_EQ(MusicPlayerStop(playing.player), noErr);
  EXPECT_EQ(playing.recording->Hex(),
            (std::vector<std::string>{"90 3c 40", "c0 05", "91 40 40", "80 3c 40", "81 40 40"}));
}

TEST_F(PlayerTest, PrerollPreparesWithoutPlaying) {
  Playing playing(SmfBytes(0, 96, {{0x00, 0x90, 0x3C, 0x40}}));
  ASSERT_EQ(MusicPlayerPreroll(playing.player), noErr);
  ASSERT_EQ(MusicPlayerPreroll(playing.player), noErr);
  Settle();  // the thread is ready, waiting for the start
  clock.AdvanceBy(kNanosPerSecond);
  Settle();
  EXPECT_TRUE(playing.recording->Hex().empty());
  EXPECT_EQ(playing.Time(), 0.0);
  ASSERT_EQ(MusicPlayerStop(playing.player), noErr);
  ASSERT_EQ(MusicPlayerStart(playing.player), noErr);
  Settle();
  EXPECT_EQ(playing.recording->Hex(), (std::vector<std::string>{"90 3c 40"}));
}

TEST_F(PlayerTest, DisposeStopsAPlayingPlayer) {
  Playing playing(SmfBytes(0, 96, {{0x00, 0x90, 0x3C, 0x40, 0x83, 0x60, 0x80, 0x3C, 0x40}}));
  ASSERT_EQ(MusicPlayerStart(playing.player), noErr);
  Settle();
  ASSERT_EQ(DisposeMusicPlayer(playing.player), noErr);
  EXPECT_EQ(playing.recording->Hex(), (std::vector<std::string>{"90 3c 40", "80 3c 40"}));
}

// A real-clock check that the manual clock cannot make: the player keeps time on the real one.
TEST(PlayerOnTheRealClock, SendsNothingBeforeItsTime) {
  const runtime::ScopedRuntime runtime(runtime::RealClock());
  Playing playing(SmfBytes(0, 100, {{0x00, 0x90, 0x3C, 0x40, 0x14, 0x80, 0x3C, 0x40}}));
  const Nanos start = runtime::RealClock().Now();
  ASSERT_EQ(MusicPlayerStart(playing.player), noErr);
  for (int i = 0; i < 200 && playing.recording->Hex().size() < 2; ++i) {
    runtime::RealClock().SleepUntil(runtime::RealClock().Now() + 5 * kMillisecond);
  }
  const auto sent = playing.recording->Messages();
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_GE(sent[0].when, start);
  EXPECT_GE(sent[1].when, start + 100 * kMillisecond);
  EXPECT_EQ(MusicPlayerStop(playing.player), noErr);
}

using PlayerDeathTest = PlayerTest;

TEST_F(PlayerDeathTest, ExitWithAPlayerRunningEndsItsNotesAndClosesItsOutput) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const auto* playing = new Playing(SmfBytes(0, 96,
                                                   {{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x02, 0x01,
                                                     0xF7, 0x83, 0x60, 0x80, 0x3C, 0x40}}),
                                          2);
        playing->recording->PrintWhenClosed();
        MusicPlayerStart(playing->player);
        Settle();
        std::exit(0);  // NOLINT(concurrency-mt-unsafe): the exit is what is tested
      },
      ::testing::ExitedWithCode(0), "sent 90 3c 40\nsent f0 01 f7\nsent 80 3c 40\nclosed\n");
}

}  // namespace
}  // namespace quillplay::sequencing
