#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "playback/midiout.h"
#include "tests/app/child_outcome.h"
#include "tests/app/fake_platform.h"

namespace {

// The state a successful bplay leaves behind, with the player reporting time.
void StartedPlayback(double span, double time) {
  MusicSequence sequence = nullptr;
  MusicPlayer player = nullptr;
  NewMusicSequence(&sequence);
  NewMusicPlayer(&player);
  Seq = sequence;
  Player = player;
  SeqLen = span;
  fake::Reset();
  fake::script.playerTimes = {time};
}

TEST(PlaybackPoll, ReturnsTheWholeBeatsPlayedInThousandthsOfTheSpan) {
  const struct {
    double span;
    double time;
    int progress;
  } cases[] = {
      {10.0, 0.0, 0},
      {10.0, 0.999, 0},
      {10.0, 1.0, 100},
      {10.0, 5.7, 500},
      {10.0, 9.99, 900},
      {7.5, 7.2, 933},
      {7.5, 7.49, 933},
      {2.0, 1.0, 500},
      {14.5, 7.3, 482},
      {1000.0, 1.0, 1},
      // Past 2,147,483 whole beats the product no longer fits 32 bits.
      {3e6, 2147484.0, 715},
      {5e6, 3e6, 600},
      {1e12, 9.99e11, 999},
  };
  for (const auto& poll : cases) {
    SCOPED_TRACE("span " + std::to_string(poll.span) + ", time " + std::to_string(poll.time));
    StartedPlayback(poll.span, poll.time);
    EXPECT_EQ(bpoll(), poll.progress);
    EXPECT_EQ(fake::Calls(),
              (std::vector<std::string>{"UpdateSystemActivity(0)", "MusicPlayerGetTime(player)"}));
  }
}

// Every way the poll ends the process, with only what succeeded before: status 0 once the span has
// been played, 1 when the player's time cannot be read (the song may not have been played).
TEST(PlaybackPoll, EndsTheProcessInFourWays) {
  const std::vector<std::string> completion = {
      "UpdateSystemActivity(0)", "MusicPlayerGetTime(player)", "MusicPlayerStop(player)",
      "DisposeMusicPlayer(player)", "DisposeMusicSequence(seq)"};
  const struct {
    const char* road;
    double time;
    const char* failing;
    std::ptrdiff_t callsMade;
    int exitStatus;
  } cases[] = {
      {"span played", 10.0, nullptr, 5, 0},
      {"well past the span", 11.3, nullptr, 5, 0},
      {"time not a number", std::nan(""), nullptr, 5, 0},
      {"sequence disposal fails", 10.0, "DisposeMusicSequence", 5, 0},
      {"time read fails", 3.0, "MusicPlayerGetTime", 2, 1},
      {"stop fails", 10.0, "MusicPlayerStop", 3, 0},
      {"player disposal fails", 10.0, "DisposeMusicPlayer", 4, 0},
  };
  for (const auto& end : cases) {
    SCOPED_TRACE(end.road);
    const ChildOutcome outcome = RunInChild(
        [&] {
          StartedPlayback(10.0, end.time);
          if (end.failing != nullptr) {
            fake::Fail(end.failing, kAudioToolboxErr_InvalidPlayerState);
          }
        },
        [] { bpoll(); });
    EXPECT_FALSE(outcome.returned);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitStatus, end.exitStatus);
    EXPECT_EQ(outcome.calls,
              std::vector<std::string>(completion.begin(), completion.begin() + end.callsMade));
  }
}

}  // namespace
