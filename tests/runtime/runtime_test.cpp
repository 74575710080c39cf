#include "runtime/runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/guard.h"
#include "platform/midi.h"
#include "platform/power.h"
#include "platform/sequencing.h"
#include "platform/ui.h"
#include "support/manual_clock.h"
#include "support/smf_bytes.h"
#include "support/temp_smf.h"
#include "ui/nib/nib_loader.h"

namespace quillplay::runtime {
namespace {

using common::Guarded;
using common::GuardedOr;
using test_support::SmfBytes;
using test_support::TempSmf;

TEST(Guard, OneRuleForEveryException) {
  const struct {
    const char* name;
    void (*raise)();
    OSStatus status;
  } cases[] = {
      {"no memory", [] { throw std::bad_alloc(); }, memFullErr},
      {"too long", [] { throw std::length_error("vector"); }, memFullErr},
      {"no thread",
       [] {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       },
       memFullErr},
      {"a fault of ours", [] { throw std::logic_error("bug"); }, internalErr},
      {"not even an exception", [] { throw 7; }, internalErr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Guarded([&] {
                c.raise();
                return noErr;
              }),
              c.status)
        << c.name;
    EXPECT_EQ(GuardedOr<int>(-1,
                             [&] {
                               c.raise();
                               return 0;
                             }),
              -1)
        << c.name;
  }
  EXPECT_EQ(Guarded([] { return paramErr; }), paramErr);
}

// A spin ends when what it watches changes, from another thread, and at its deadline otherwise.
TEST(Clock, ASpinEndsAtAChangeOrAtItsDeadline) {
  Clock& clock = RealClock();
  std::atomic<bool> changed = false;
  std::thread changer([&] { changed = true; });
  EXPECT_TRUE(clock.SpinUntil(kNever, [&] { return changed.load(); }));
  changer.join();
  const Nanos deadline = clock.Now() + 1'000'000;
  EXPECT_FALSE(clock.SpinUntil(deadline, [] { return false; }));
  EXPECT_GE(clock.Now(), deadline);
}

TEST(Runtime, EachRuntimeStartsAfreshOnItsOwnClock) {
  ManualClock clock;
  ui::SetResourcesFolderForTesting(QUILLPLAY_SOURCE_DIR "/resources");
  IBNibRef nib = nullptr;
  {
    const ScopedRuntime runtime(clock);
    EXPECT_EQ(&TheClock(), &clock);
    ASSERT_EQ(CreateNibReference(CFSTR("qmain"), &nib), noErr);
    EXPECT_EQ(SetMenuBarFromNib(nib, CFSTR("MenuBar")), noErr);
  }
  const ScopedRuntime next(clock);
  // What the first runtime held went with it.
  EXPECT_EQ(SetMenuBarFromNib(nib, CFSTR("MenuBar")), paramErr);
  ui::SetResourcesFolderForTesting({});
}

std::vector<std::string> LinesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The payload of each message line ("90 3c 40"), and the comment lines as they are.
std::vector<std::string> Events(const std::vector<std::string>& lines) {
  std::vector<std::string> events;
  events.reserve(lines.size());
  for (const std::string& line : lines) {
    events.push_back(line.starts_with("#") ? line : line.substr(line.find(' ') + 1));
  }
  return events;
}

enum class WayOut { kEndOfScope, kCompletion, kQuit, kSignal };

MusicPlayer gPlayer = nullptr;
WayOut gWay = WayOut::kEndOfScope;

// The application's poll timer, ending the loop the way the test asks.
void Tick(EventLoopTimerRef /*timer*/, void* /*data*/) {
  EXPECT_EQ(UpdateSystemActivity(OverallAct), noErr);
  if (gWay == WayOut::kCompletion) {
    MusicTimeStamp time = 0;
    MusicPlayerGetTime(gPlayer, &time);
    if (time > 0.2) {
      QuitApplicationEventLoop();
    }
  } else if (gWay == WayOut::kQuit) {
    HICommand quit{};
    quit.commandID = kHICommandQuit;
    ProcessHICommand(&quit);
  } else if (gWay == WayOut::kSignal) {
    static_cast<void>(raise(SIGTERM));
  }
}

// In process, on a manual clock: the ways out that end the loop and then the runtime, as the end of
// main does. The real process's ways out, exit() among them, are in shutdown_order_test.cpp.
TEST(Runtime, ShutdownStopsPlayersThenDeliversThenLetsGoThenRestores) {
  const std::string log =
      ::testing::TempDir() + "runtime_shutdown." + std::to_string(getpid()) + ".log";
  setenv("QUILLPLAY_MIDI_BACKEND", "virtual", 1);  // NOLINT(concurrency-mt-unsafe)
  setenv("QUILLPLAY_VIRTUAL_DESTINATIONS", ("Quillmarsh=" + log).c_str(), 1);  // NOLINT
  // Never the terminal the tests were started from.
  setenv("QUILLPLAY_FRONT_END", "headless", 1);  // NOLINT(concurrency-mt-unsafe)
  // A note that is still sounding when the song ends at 0.1 s.
  const TempSmf file(SmfBytes(0, 100, {{0x00, 0x90, 0x3C, 0x40, 0x14, 0xFF, 0x2F, 0x00}}));
  for (const WayOut way :
       {WayOut::kEndOfScope, WayOut::kCompletion, WayOut::kQuit, WayOut::kSignal}) {
    SCOPED_TRACE(static_cast<int>(way));
    gWay = way;
    std::vector<std::string> steps;
    std::vector<std::size_t> logAtStep;
    ObserveShutdown([&](std::string_view step) {
      steps.emplace_back(step);
      logAtStep.push_back(LinesOf(log).size());
    });
    {
      // Alone, the loop would wait for ever on a clock that only the test moves.
      ManualClock clock(way == WayOut::kEndOfScope ? ManualClock::Sleepers::kWaitForTheTest
                                                   : ManualClock::Sleepers::kMoveTheTime);
      const ScopedRuntime runtime(clock);
      MusicSequence sequence = nullptr;
      ASSERT_EQ(NewMusicSequence(&sequence), noErr);
      ASSERT_EQ(MusicSequenceLoadSMFWithFlags(sequence, file.ref(), 0), noErr);
      ASSERT_EQ(MIDIGetNumberOfDestinations(), 1U);
      ASSERT_EQ(MusicSequenceSetMIDIEndpoint(sequence, MIDIGetDestination(0)), noErr);
      ASSERT_EQ(NewMusicPlayer(&gPlayer), noErr);
      ASSERT_EQ(MusicPlayerSetSequence(gPlayer, sequence), noErr);
      ASSERT_EQ(MusicPlayerStart(gPlayer), noErr);
      // The player has sent its note and waits; the output waits for more.
      ASSERT_TRUE(clock.AwaitWaiting(2));
      if (way == WayOut::kEndOfScope) {
        EXPECT_EQ(UpdateSystemActivity(OverallAct), noErr);
      } else {
        ASSERT_EQ(InstallEventLoopTimer(GetCurrentEventLoop(), 0.05, 0.05, Tick, nullptr, nullptr),
                  noErr);
        RunApplicationEventLoop();
      }
    }
    ObserveShutdown(nullptr);

    EXPECT_EQ(steps,
              (std::vector<std::string>{"players", "outputs", "inhibitor", "terminal", "done"}));
    const std::vector<std::string> events = Events(LinesOf(log));
    EXPECT_EQ(events, (std::vector<std::string>{"# destination Quillmarsh", "90 3c 40", "80 3c 40",
                                                "# closed"}));
    // Only the note-on was out when the players stopped; all was closed before the inhibitor went.
    ASSERT_EQ(logAtStep.size(), 5U);
    EXPECT_EQ(logAtStep[0], 2U);
    EXPECT_EQ(logAtStep[2], events.size());
  }
  unsetenv("QUILLPLAY_MIDI_BACKEND");          // NOLINT(concurrency-mt-unsafe)
  unsetenv("QUILLPLAY_VIRTUAL_DESTINATIONS");  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace
}  // namespace quillplay::runtime
