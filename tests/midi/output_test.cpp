// Paced, ordered delivery through the virtual backend, checked from the destinations' logs.
#include "midi/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "checks.h"
#include "in_runtime.h"
#include "midi/service.h"
#include "runtime/runtime.h"
#include "support/manual_clock.h"
#include "virtual_log.h"

namespace quillplay::midi::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPiece = 256;

using runtime::ManualClock;

// A clock for an output alone on it: its sender's sleeps move the time on, so paced runs take no
// real time and their log times are exact.
ManualClock Alone() {
  return ManualClock(ManualClock::Sleepers::kMoveTheTime);
}

Environment Virtual(const std::string& destinations) {
  return {{"QUILLPLAY_MIDI_BACKEND", "virtual"}, {"QUILLPLAY_VIRTUAL_DESTINATIONS", destinations}};
}

// F0, `size - 2` data bytes counting up, F7.
Bytes SysEx(std::size_t size) {
  Bytes message(size);
  for (std::size_t i = 0; i < size; ++i) {
    message[i] = static_cast<std::uint8_t>(i % 0x80);
  }
  message.front() = 0xF0;
  message.back() = 0xF7;
  return message;
}

// The first destination's output, at `speed` unless 0.
std::shared_ptr<Output> OpenFirst(SInt32 speed = 0) {
  MIDIClientRef client = 0;
  MIDIClientCreate(CFSTR("Play Sequence"), nullptr, nullptr, &client);
  const MIDIEndpointRef destination = MIDIGetDestination(0);
  if (speed != 0) {
    MIDIObjectSetIntegerProperty(destination, kMIDIPropertyMaxSysExSpeed, speed);
  }
  std::shared_ptr<Output> output;
  Check(OpenOutput(destination, &output) == noErr && output, "open");
  return output;
}

void ExpectClean(const ChildRun& run) {
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

TEST(Output, LogsEachMessageAndPieceInOrderWithTheSpeedsSet) {
  const TempDir dir;
  const std::string log = dir.Path("synth.log");
  const Bytes sysex = SysEx(600);
  const std::vector<Bytes> sent{
      {0x90, 0x3C, 0x40}, sysex, {0x01, 0x02, 0xF7}, {0xC0, 0x05}, {0xF8}};
  ManualClock clock = Alone();
  ExpectClean(RunInRuntime(Virtual("Synth=" + log + ";Other=" + dir.Path("other.log")), clock, [&] {
    const MIDIEndpointRef synth = MIDIGetDestination(0);
    MIDIObjectSetIntegerProperty(synth, kMIDIPropertyMaxSysExSpeed, 60000);
    MIDIObjectSetIntegerProperty(synth, kMIDIPropertyMaxSysExSpeed, 50000);
    std::shared_ptr<Output> output = OpenFirst();
    std::shared_ptr<Output> again;
    Check(OpenOutput(synth, &again) == noErr && again == output, "one output per destination");
    again.reset();
    for (const Bytes& message : sent) {
      output->Send(message);
    }
    output->Drain();
    MIDIObjectSetIntegerProperty(synth, kMIDIPropertyMaxSysExSpeed, 40000);
    output->Send(Bytes{0x80, 0x3C, 0x00});
    output.reset();
    return 0;
  }));

  const std::vector<LogLine> lines = ReadLog(log);
  EXPECT_EQ(
      Comments(lines),
      (std::vector<std::string>{"# destination Synth", "# max-sysex-speed 60000",
                                "# max-sysex-speed 50000", "# max-sysex-speed 40000", "# closed"}));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().text, "# destination Synth");
  EXPECT_EQ(lines.back().text, "# closed");
  const std::vector<Bytes> expected{{0x90, 0x3C, 0x40},
                                    Bytes(sysex.begin(), sysex.begin() + kPiece),
                                    Bytes(sysex.begin() + kPiece, sysex.begin() + (2 * kPiece)),
                                    Bytes(sysex.begin() + (2 * kPiece), sysex.end()),
                                    {0x01, 0x02, 0xF7},
                                    {0xC0, 0x05},
                                    {0xF8},
                                    {0x80, 0x3C, 0x00}};
  const std::vector<LogLine> deliveries = Deliveries(lines);
  ASSERT_EQ(deliveries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(deliveries[i].bytes, expected[i]) << "line " << i;
    if (i > 0) {
      EXPECT_GE(deliveries[i].time, deliveries[i - 1].time);
    }
  }
  // A destination never opened has no log.
  EXPECT_NE(access(dir.Path("other.log").c_str(), F_OK), 0);
}

TEST(Output, ALogThatCannotBeOpenedFailsTheOpenWithOneLine) {
  const TempDir dir;
  const std::string fifo = dir.Path("nobody-reads");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir.Path("missing/synth.log"), fifo}) {
    SCOPED_TRACE(path);
    const ChildRun run =
        RunInRuntime(Virtual("Synth=" + path + ";Quiet"), runtime::RealClock(), [] {
          const MIDIEndpointRef synth = MIDIGetDestination(0);
          std::shared_ptr<Output> output;
          Check(IsFailure(OpenOutput(synth, &output)) && !output, "refused");
          // A destination without a log takes everything and keeps nothing.
          std::shared_ptr<Output> quiet;
          Check(OpenOutput(MIDIGetDestination(1), &quiet) == noErr && quiet, "quiet");
          quiet->Send(SysEx(1000));
          quiet->Drain();
          Check(quiet->Alive(), "quiet alive");
          return 0;
        });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(std::regex_match(
        run.err, std::regex("quillplay: cannot create the log of virtual destination Synth: " +
                            path + ": [^\n]+\n")))
        << run.err;
  }
}

// From the first piece on, the bytes delivered by each line never exceed speed times the time
// elapsed plus one piece, and the whole arrives at the speed.
TEST(Output, SysExIsPacedAtTheDestinationsSpeed) {
  struct Case {
    SInt32 speed;
    std::size_t size;
  };
  for (const Case c : {Case{60000, 65536}, Case{3125, 2048}}) {
    SCOPED_TRACE(c.speed);
    const TempDir dir;
    const std::string log = dir.Path("q.log");
    ManualClock clock = Alone();
    ExpectClean(RunInRuntime(Virtual("Q=" + log), clock, [&] {
      std::shared_ptr<Output> output = OpenFirst(c.speed);
      output->Send(SysEx(c.size));
      return 0;
    }));
    const std::vector<LogLine> deliveries = Deliveries(ReadLog(log));
    ASSERT_EQ(deliveries.size(), (c.size + kPiece - 1) / kPiece);
    const double start = deliveries.front().time;
    double delivered = 0;
    for (const LogLine& line : deliveries) {
      delivered += static_cast<double>(line.bytes.size());
      // One byte for the six-decimal rounding of the times.
      EXPECT_LE(delivered, (c.speed * (line.time - start)) + kPiece + 1) << line.time - start;
    }
    const double rate = (delivered - static_cast<double>(deliveries.back().bytes.size())) /
                        (deliveries.back().time - start);
    EXPECT_NEAR(rate, c.speed, 0.001 * c.speed);
  }
}

TEST(Output, ASpeedSetDuringASysExAppliesToTheRestOfIt) {
  const TempDir dir;
  const std::string log = dir.Path("q.log");
  ManualClock clock;  // moved on by the test, a millisecond at a time
  const auto advanceTo = [&](runtime::Nanos until) {
    while (clock.Now() < until) {
      clock.AdvanceBy(1'000'000);
      Check(clock.AwaitWaiting(1), "the sender waits again");
    }
  };
  ExpectClean(RunInRuntime(Virtual("Q=" + log), clock, [&] {
    std::shared_ptr<Output> output = OpenFirst(3125);
    output->Send(SysEx(8192));  // 2.6 s at 3125 bytes per second
    advanceTo(clock.Now() + 300'000'000);
    MIDIObjectSetIntegerProperty(MIDIGetDestination(0), kMIDIPropertyMaxSysExSpeed, 1000000);
    advanceTo(clock.Now() + 300'000'000);
    return 0;
  }));
  const std::vector<LogLine> deliveries = Deliveries(ReadLog(log));
  ASSERT_EQ(DeliveredBytes(deliveries).size(), 8192U);
  // Four pieces by 0.3 s and the turns already booked at the old speed (0.41 s in all), then the
  // rest at the new one: 2.6 s at the old.
  EXPECT_LT(deliveries.back().time - deliveries.front().time, 0.5);
}

TEST(Output, OtherMessagesAreNotSlowedButWaitBehindASysEx) {
  const TempDir dir;
  const std::string log = dir.Path("q.log");
  Bytes sent;
  std::vector<Bytes> messages;
  for (int i = 0; i < 500; ++i) {
    const auto key = static_cast<std::uint8_t>(i % 128);
    messages.push_back({0x90, key, 0x40});
    messages.push_back({0x80, key, 0x00});
  }
  messages.push_back(SysEx(1000));  // 0.32 s at the default speed
  messages.push_back({0xB0, 0x7B, 0x00});
  for (const Bytes& message : messages) {
    sent.insert(sent.end(), message.begin(), message.end());
  }
  ManualClock clock = Alone();
  ExpectClean(RunInRuntime(Virtual("Q=" + log), clock, [&] {
    std::shared_ptr<Output> output = OpenFirst();
    for (const Bytes& message : messages) {
      output->Send(message);
    }
    return 0;
  }));
  const std::vector<LogLine> deliveries = Deliveries(ReadLog(log));
  EXPECT_EQ(DeliveredBytes(deliveries), sent);
  ASSERT_EQ(deliveries.size(), 1000U + 4 + 1);
  // 3000 bytes of notes would take almost a second at the SysEx speed.
  EXPECT_LT(deliveries[999].time - deliveries.front().time, 0.3);
  const double sysexStart = deliveries[1000].time;
  const double sysexEnd = deliveries[1003].time;
  EXPECT_GT(sysexEnd - sysexStart, 0.2);
  EXPECT_GE(deliveries.back().time, sysexEnd);
}

// Behind a SysEx still being delivered a short message waits its turn, and from several threads at
// once none overtakes one sent before it.
TEST(Output, AShortMessageIsNeverDeliveredOutOfTurn) {
  const TempDir dir;
  const std::string log = dir.Path("q.log");
  const auto deliveredCount = [&] { return Deliveries(ReadLog(log)).size(); };
  ExpectClean(RunInRuntime(Virtual("Q=" + log), runtime::RealClock(), [&] {
    // The SysEx takes a second, long enough for a loaded machine to send the note-off within it.
    std::shared_ptr<Output> output = OpenFirst(1000);
    output->Send(Bytes{0x90, 0x3C, 0x40});
    output->Send(SysEx(1000));
    while (deliveredCount() < 2) {  // the SysEx has begun: nothing is queued, but it is ahead
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    output->Send(Bytes{0x80, 0x3C, 0x00});
    Check(deliveredCount() < 1 + 4, "the note-off waits behind the SysEx");
    output->Drain();
    return 0;
  }));
  std::vector<Bytes> got;
  for (const LogLine& line : Deliveries(ReadLog(log))) {
    got.push_back(line.bytes);
  }
  ASSERT_EQ(got.size(), 1U + 4 + 1);
  EXPECT_EQ(got.back(), (Bytes{0x80, 0x3C, 0x00}));

  // Each thread sends on its own channel, now and then a short SysEx that must be queued.
  constexpr int kThreads = 4;
  constexpr int kEach = 3000;
  ExpectClean(RunInRuntime(Virtual("Q=" + log), runtime::RealClock(), [&] {
    std::shared_ptr<Output> output = OpenFirst(1'000'000);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&output, t] {
        for (int i = 0; i < kEach; ++i) {
          if (i % 100 == 50) {
            output->Send(Bytes{0xF0, static_cast<std::uint8_t>(t), 0xF7});
          }
          output->Send(Bytes{static_cast<std::uint8_t>(0xB0 + t), static_cast<std::uint8_t>(i >> 7),
                             static_cast<std::uint8_t>(i & 0x7F)});
        }
      });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
    output->Drain();
    return 0;
  }));
  std::vector<int> next(kThreads, 0);
  for (const LogLine& line : Deliveries(ReadLog(log))) {
    if (line.bytes.size() == 3 && (line.bytes[0] & 0xF0) == 0xB0) {
      const std::size_t t = line.bytes[0] & 0x0FU;
      ASSERT_EQ((line.bytes[1] << 7) | line.bytes[2], next[t]) << "thread " << t;
      ++next[t];
    }
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
}

// Everything handed over arrives, whichever way the output ends.
TEST(Output, DeliversEverythingAtDrainAtDestructionAndAtExit) {
  enum class Ending { kDrain, kLastReference, kProcessExit };
  const Bytes sysex = SysEx(20000);  // a third of a second at 60000
  const Bytes notes{0x90, 0x40, 0x7F, 0x80, 0x40, 0x00};
  for (const Ending ending : {Ending::kDrain, Ending::kLastReference, Ending::kProcessExit}) {
    SCOPED_TRACE(static_cast<int>(ending));
    const TempDir dir;
    const std::string log = dir.Path("q.log");
    const auto complete = [&] {
      const std::vector<LogLine> lines = ReadLog(log);
      Bytes delivered = DeliveredBytes(lines);
      return delivered.size() == sysex.size() + notes.size();
    };
    // Only the exit needs a process of its own.
    ManualClock clock = Alone();
    const auto run = [&](const Environment& environment, const std::function<int()>& body) {
      return ending == Ending::kProcessExit ? RunInChild(environment, body)
                                            : RunInRuntime(environment, clock, body);
    };
    ExpectClean(run(Virtual("Q=" + log), [&] {
      static std::shared_ptr<Output> kept;  // destroyed at exit, as a service's state would be
      std::shared_ptr<Output> output = OpenFirst(60000);
      output->Send(sysex);
      output->Send({notes.data(), 3});
      output->Send({notes.data() + 3, 3});
      switch (ending) {
        case Ending::kDrain:
          output->Drain();
          Check(complete(), "complete after Drain");
          break;
        case Ending::kLastReference:
          output.reset();
          Check(complete(), "complete after the last reference");
          break;
        case Ending::kProcessExit:
          kept = std::move(output);
          break;
      }
      return 0;
    }));
    const std::vector<LogLine> lines = ReadLog(log);
    Bytes expected = sysex;
    expected.insert(expected.end(), notes.begin(), notes.end());
    EXPECT_EQ(DeliveredBytes(lines), expected);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, "# closed");
  }
}

TEST(Output, ASlowDestinationIsWaitedForAndLosesNothing) {
  const TempDir dir;
  const std::string log = dir.Path("slow.log");
  Bytes sent = SysEx(3000);
  for (int i = 0; i < 300; ++i) {
    sent.insert(sent.end(), {0x91, 0x30, 0x50});
  }
  ManualClock clock = Alone();
  ChildRun run = RunInRuntime(Virtual("Slow=" + log + "@6000"), clock, [&] {
    std::shared_ptr<Output> output = OpenFirst(60000);
    const runtime::Nanos start = clock.Now();
    output->Send({sent.data(), 3000});
    for (std::size_t at = 3000; at < sent.size(); at += 3) {
      output->Send({sent.data() + at, 3});
    }
    output->Drain();
    const double seconds = static_cast<double>(clock.Now() - start) / runtime::kNanosPerSecond;
    // 3900 bytes at 6000 per second, the last message taken as it arrives.
    Check(seconds >= 3897.0 / 6000, "waited for the destination: " + std::to_string(seconds));
    return 0;
  });
  ExpectClean(run);
  EXPECT_EQ(DeliveredBytes(ReadLog(log)), sent);
}

TEST(Output, ADestinationThatGoesAwayEndsItsOutputWithOneLine) {
  const TempDir dir;
  const std::string fifo = dir.Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const ChildRun run = RunInRuntime(Virtual("Pipe=" + fifo), runtime::RealClock(), [&] {
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    std::shared_ptr<Output> output = OpenFirst(60000);
    output->Send(Bytes{0x90, 0x3C, 0x40});
    output->Drain();
    close(reader);
    output->Send(SysEx(4096));
    output->Send(Bytes{0x80, 0x3C, 0x00});
    output->Drain();
    Check(!output->Alive(), "not alive");
    Check(!runtime::Midi().AllDelivered(), "not all delivered");
    output->Send(Bytes{0x90, 0x3C, 0x40});
    output->Drain();
    return 0;
  });
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(std::regex_match(
      run.err, std::regex("quillplay: Pipe: the destination went away \\(Broken pipe\\)[^\n]*\n")))
      << run.err;
}

// At the end, a destination slower than its speed gets the time the speed promises, and a second
// more; a message whose delivery has begun is still finished. SysEx data a too slow destination
// cannot take in time is given up; the short messages queued behind it, note-offs among them, still
// go. The test moves the time, so that the give-up's moment depends on no thread's scheduling.
TEST(Output, DestructionGivesUpOnTheSysExATooSlowDestinationCannotTake) {
  const TempDir dir;
  const std::string log = dir.Path("slow.log");
  constexpr std::size_t kMessage = 500;
  const Bytes noteOff = {0x80, 0x3C, 0x40};
  ManualClock clock;
  const ChildRun run = RunInRuntime(Virtual("Slow=" + log + "@2000"), clock, [&] {
    std::shared_ptr<Output> output = OpenFirst(60000);
    for (int i = 0; i < 40; ++i) {
      output->Send(SysEx(kMessage));  // 10 s in all at 2000 bytes per second
    }
    output->Send(noteOff);
    // At 0 s: 20003 bytes take 0.33 s at the speed, so the give-up comes at 1.33 s, after the
    // sixth message, which ends at 1.5 s.
    output->StartClosing();
    while (output->Pending().bytes > static_cast<std::int64_t>(noteOff.size())) {
      clock.AdvanceBy(1'000'000);
      if (!Check(clock.AwaitWaiting(1), "the sender waits again")) {
        break;
      }
    }
    Check(!runtime::Midi().AllDelivered(), "not all delivered");
    clock.AdvanceBy(runtime::kNanosPerSecond);  // the note-off's turn
    return 0;
  });
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "quillplay: Slow: the destination is too slow; 34 SysEx messages (17000 bytes) were "
            "not delivered\n");
  const std::vector<LogLine> lines = ReadLog(log);
  EXPECT_EQ(DeliveredBytes(lines).size(), (6 * kMessage) + noteOff.size());
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines[lines.size() - 2].bytes, noteOff);
  EXPECT_EQ(lines.back().text, "# closed");
}

// A user who will not wait for the last SysEx: the one in progress is ended with F7, whether it is
// one packet or continued in another, queued SysEx goes, and the note-offs behind still go.
TEST(Output, AbandoningEndsTheSysExInProgressWithF7AndStillSendsTheRest) {
  const Bytes noteOff = {0x80, 0x3C, 0x40};
  Bytes opening = SysEx(1000);  // 0.1 s at 10000 bytes per second, and left open
  opening.pop_back();
  Bytes continuation = SysEx(30000);
  continuation.erase(continuation.begin());
  const struct {
    const char* name;
    std::vector<Bytes> sysex;
  } cases[] = {
      {"one packet", {SysEx(30000), SysEx(600)}},
      {"a continued packet", {opening, continuation}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const std::string log = dir.Path("q.log");
    ManualClock clock;  // moved on by the test, a millisecond at a time
    ExpectClean(RunInRuntime(Virtual("Q=" + log), clock, [&] {
      std::shared_ptr<Output> output = OpenFirst(10000);
      for (const Bytes& packet : c.sysex) {
        output->Send(packet);
      }
      output->Send(noteOff);
      for (const runtime::Nanos until = clock.Now() + 200'000'000; clock.Now() < until;) {
        clock.AdvanceBy(1'000'000);
        Check(clock.AwaitWaiting(1), "the sender waits again");
      }
      output->StartClosing();
      const Backlog left = output->Pending();
      Check(left.bytes > 0 && left.nanoseconds == runtime::TransferTime(left.bytes, 10000),
            "backlog");
      output->AbandonSysEx();
      clock.AdvanceBy(100'000'000);  // the sender's next turn
      output->Drain();
      Check(runtime::Midi().AllDelivered(), "the user's give-up is no failure");
      return 0;
    }));
    const std::vector<LogLine> lines = Deliveries(ReadLog(log));
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[lines.size() - 2].bytes, Bytes{0xF7});
    EXPECT_EQ(lines.back().bytes, noteOff);
    // 0.2 s worth of SysEx at 10000 bytes per second, and a piece ahead.
    const std::size_t sysexBytes = DeliveredBytes(lines).size() - 1 - noteOff.size();
    EXPECT_GE(sysexBytes, 2000U);
    EXPECT_LE(sysexBytes, 2000U + 2 * kPiece);
    EXPECT_EQ(ReadLog(log).back().text, "# closed");
  }
}

// No F7 of its own where no SysEx is open; the abandon closes the output, so that nothing sent
// after it goes.
TEST(Output, AbandoningBetweenSysExSendsNothingExtra) {
  const TempDir dir;
  const std::string log = dir.Path("q.log");
  const Bytes sysex = SysEx(300);
  const Bytes noteOff = {0x80, 0x3C, 0x40};
  ManualClock clock = Alone();
  ExpectClean(RunInRuntime(Virtual("Q=" + log), clock, [&] {
    std::shared_ptr<Output> output = OpenFirst(60000);
    output->Send(sysex);
    output->Drain();
    output->Send(noteOff);
    output->AbandonSysEx();
    output->Send(SysEx(300));
    output->Drain();
    return 0;
  }));
  Bytes expected = sysex;
  expected.insert(expected.end(), noteOff.begin(), noteOff.end());
  EXPECT_EQ(DeliveredBytes(ReadLog(log)), expected);
}

}  // namespace
}  // namespace quillplay::midi::test
