#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/sequencing.h"
#include "recording_output.h"
#include "smf_bytes.h"
#include "temp_smf.h"

namespace quillplay::sequencing {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::SmfBytes;
using testing::TempSmf;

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

// At 96 ticks a beat and 120 per minute a tick lasts 1/192 s; 0x13 ticks is about 0.1 s.
TEST(Player, SendsEachMessageInOrderNoEarlierThanItsTime) {
  Playing playing(SmfBytes(0, 96,
                           {{0x00, 0x90, 0x3C, 0x40,        // 0 s
                             0x13, 0xF0, 0x02, 0x01, 0xF7,  // 0.1 s
                             0x13, 0x80, 0x3C, 0x40,        // 0.2 s
                             0x13, 0xC0, 0x05}}));          // 0.3 s
  ASSERT_EQ(MusicPlayerSetTime(playing.player, 0.0), noErr);
  ASSERT_EQ(MusicPlayerPreroll(playing.player), noErr);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(MusicPlayerStart(playing.player), noErr);
  std::this_thread::sleep_for(600ms);
  const auto sent = playing.recording->Messages();
  ASSERT_EQ(playing.recording->Hex(),
            (std::vector<std::string>{"90 3c 40", "f0 01 f7", "80 3c 40", "c0 05"}));
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const auto due = start + std::chrono::microseconds(static_cast<long>(i) * 0x13 * 1000000 / 192);
    EXPECT_GE(sent[i].when, due) << i;
  }
  EXPECT_EQ(MusicPlayerStop(playing.player), noErr);
}

TEST(Player, TimeIsTheTimeSetUntilStartThenRisesWithTheClockUntilStop) {
  Playing playing(SmfBytes(0, 96, {{0x00, 0xC0, 0x01}}));
  ASSERT_EQ(MusicPlayerSetTime(playing.player, 1.5), noErr);
  EXPECT_EQ(playing.Time(), 1.5);
  ASSERT_EQ(MusicPlayerStart(playing.player), noErr);
  std::this_thread::sleep_for(300ms);
  const MusicTimeStamp playing_time = playing.Time();
  // 0.3 s at 2 beats a second, on a loaded machine: well past the last event, not wildly far.
  EXPECT_GT(playing_time, 1.5 + 0.5);
  EXPECT_LT(playing_time, 1.5 + 5.0);
  std::this_thread::sleep_for(100ms);
  EXPECT_GT(playing.Time(), playing_time);
  ASSERT_EQ(MusicPlayerStop(playing.player), noErr);
  const MusicTimeStamp stopped = playing.Time();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(playing.Time(), stopped);
  EXPECT_GT(stopped, playing_time);
  // Started at 1.5 beats, the program change at 0 was never due.
  EXPECT_TRUE(playing.recording->Hex().empty());
}

TEST(Player, StopEndsSoundingNotesAndSendsNothingNotYetDue) {
  Playing playing(
      SmfBytes(0, 96, {{0x00, 0x90, 0x3C, 0x40,                          // two notes of one key
                        0x00, 0x90, 0x3C, 0x50, 0x00, 0x91, 0x40, 0x40,  // ended before the stop
                        0x00, 0x81, 0x40, 0x00, 0x00, 0x92, 0x43, 0x40,
                        0x83, 0x60, 0x80, 0x3C, 0x7F}}));  // 2.5 s later
  ASSERT_EQ(MusicPlayerStart(playing.player), noErr);
  std::this_thread::sleep_for(200ms);
  // The player sleeps until its next message, 2.3 s away; the stop wakes it.
  const auto stopping = std::chrono::steady_clock::now();
  ASSERT_EQ(MusicPlayerStop(playing.player), noErr);
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(playing.recording->Hex(),
            (std::vector<std::string>{"90 3c 40", "90 3c 50", "91 40 40", "81 40 00", "92 43 40",
                                      "80 3c 40", "80 3c 40", "82 43 40"}));
}

TEST(Player, PrerollPreparesWithoutPlaying) {
  Playing playing(SmfBytes(0, 96, {{0x00, 0x90, 0x3C, 0x40}}));
  ASSERT_EQ(MusicPlayerPreroll(playing.player), noErr);
  ASSERT_EQ(MusicPlayerPreroll(playing.player), noErr);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(playing.recording->Hex().empty());
  EXPECT_EQ(playing.Time(), 0.0);
  ASSERT_EQ(MusicPlayerStop(playing.player), noErr);
  ASSERT_EQ(MusicPlayerStart(playing.player), noErr);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(playing.recording->Hex(), (std::vector<std::string>{"90 3c 40"}));
}

TEST(Player, DisposeStopsAPlayingPlayer) {
  Playing playing(SmfBytes(0, 96, {{0x00, 0x90, 0x3C, 0x40, 0x83, 0x60, 0x80, 0x3C, 0x40}}));
  ASSERT_EQ(MusicPlayerStart(playing.player), noErr);
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(DisposeMusicPlayer(playing.player), noErr);
  EXPECT_EQ(playing.recording->Hex(), (std::vector<std::string>{"90 3c 40", "80 3c 40"}));
}

TEST(PlayerDeathTest, ExitWithAPlayerRunningEndsItsNotesAndClosesItsOutput) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const auto* playing = new Playing(SmfBytes(0, 96,
                                                   {{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x02, 0x01,
                                                     0xF7, 0x83, 0x60, 0x80, 0x3C, 0x40}}),
                                          2);
        playing->recording->PrintWhenClosed();
        MusicPlayerStart(playing->player);
        std::this_thread::sleep_for(100ms);
        std::exit(0);  // NOLINT(concurrency-mt-unsafe): the exit is what is tested
      },
      ::testing::ExitedWithCode(0), "sent 90 3c 40\nsent f0 01 f7\nsent 80 3c 40\nclosed\n");
}

}  // namespace
}  // namespace quillplay::sequencing
