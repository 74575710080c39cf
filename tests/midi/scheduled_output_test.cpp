// The paced output in front of a connection that schedules, checked from what the connection was
// asked to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock/clock.h"
#include "midi/paced_output.h"

namespace quillplay::midi::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Call {
  std::string kind;  // "schedule", "deliver", "piece" or "unschedule"
  Bytes bytes;
  runtime::Nanos due = 0;
  runtime::Nanos at = 0;  // when it was asked
  std::thread::id thread;
};

// What the connection was asked, with a gate that holds the first SysEx piece until opened.
struct Calls {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Call> calls;
  bool gateOpen = true;
  int passes = 0;                      // deliveries the closed gate lets through
  bool gone = false;                   // what the connection's Watch finds
  std::function<void()> wakeWhenGone;  // as the output gave it

  void Add(std::string kind, std::span<const std::uint8_t> bytes, runtime::Nanos due) {
    const std::lock_guard lock(mutex);
    calls.push_back({std::move(kind), Bytes(bytes.begin(), bytes.end()), due,
                     runtime::RealClock().Now(), std::this_thread::get_id()});
    changed.notify_all();
  }
  std::vector<Call> Get() {
    const std::lock_guard lock(mutex);
    return calls;
  }
  void WaitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return calls.size() >= count; });
  }
  // As a connection's own watch does, from a thread of its own.
  void Go() {
    std::function<void()> wake;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return wakeWhenGone != nullptr; });
      gone = true;
      wake = wakeWhenGone;
    }
    wake();
  }
  void LetOneThrough() {
    const std::lock_guard lock(mutex);
    ++passes;
    changed.notify_all();
  }
  void OpenGate() {
    const std::lock_guard lock(mutex);
    gateOpen = true;
    changed.notify_all();
  }
};

class SchedulingConnection final : public Connection {
 public:
  explicit SchedulingConnection(std::shared_ptr<Calls> calls, bool schedules = true)
      : calls_(std::move(calls)), schedules_(schedules) {}
  int Deliver(std::span<const std::uint8_t> bytes, bool sysex) override {
    calls_->Add(sysex ? "piece" : "deliver", bytes, 0);
    std::unique_lock lock(calls_->mutex);
    calls_->changed.wait(lock, [&] { return calls_->gateOpen || calls_->passes > 0; });
    if (!calls_->gateOpen) {
      --calls_->passes;
    }
    return 0;
  }
  [[nodiscard]] bool CanSchedule() const override { return schedules_; }
  int Schedule(std::span<const std::uint8_t> bytes, runtime::Nanos due) override {
    calls_->Add("schedule", bytes, due);
    return 0;
  }
  void SetTimeGrid(runtime::Nanos grid) override { calls_->Add("grid", {}, grid); }
  void WakeWhenGone(const std::function<void()>& wake) override {
    const std::lock_guard lock(calls_->mutex);
    calls_->wakeWhenGone = wake;
    calls_->changed.notify_all();
  }
  // Gone once the test says so.
  int Watch() override {
    calls_->Add("watch", {}, 0);
    const std::lock_guard lock(calls_->mutex);
    return calls_->gone ? ENODEV : 0;
  }
  void Unschedule() override { calls_->Add("unschedule", {}, 0); }
  int Flush() override { return 0; }
  void Close() override {}

 private:
  std::shared_ptr<Calls> calls_;
  bool schedules_;
  bool watched_ = false;
};

std::unique_ptr<PacedOutput> MakeOutput(const std::shared_ptr<Calls>& calls,
                                        runtime::Nanos lookahead, bool schedules = true) {
  return std::make_unique<PacedOutput>(
      "Q", std::make_unique<SchedulingConnection>(calls, schedules),
      std::make_shared<std::atomic<SInt32>>(1'000'000), runtime::RealClock(), lookahead, 0,
      std::make_shared<std::atomic<bool>>(false));
}

Bytes SysEx(std::size_t size) {
  Bytes message(size, 0x11);
  message.front() = 0xF0;
  message.back() = 0xF7;
  return message;
}

std::vector<std::string> Kinds(const std::vector<Call>& calls) {
  std::vector<std::string> kinds;
  kinds.reserve(calls.size());
  for (const Call& call : calls) {
    kinds.push_back(call.kind + (call.bytes.empty() ? "" : " " + std::to_string(call.bytes[0])));
  }
  return kinds;
}

// Short messages go to the connection's schedule with their time, in their turn behind a SysEx; a
// SysEx handed over early waits for its time; a cancel reaches the connection; and one thread,
// not a caller's, makes every call.
TEST(ScheduledOutput, HandsShortMessagesOverWithTheirTimeInTheirTurn) {
  const auto calls = std::make_shared<Calls>();
  const std::unique_ptr<PacedOutput> output = MakeOutput(calls, 10'000'000);
  EXPECT_EQ(output->Lookahead(), 10'000'000);

  const runtime::Nanos soon = runtime::RealClock().Now() + 5'000'000;
  output->SendAt(Bytes{0x90, 0x3C, 0x40}, soon);
  calls->WaitFor(1);
  EXPECT_EQ(calls->Get()[0].due, soon);

  {
    const std::lock_guard lock(calls->mutex);
    calls->gateOpen = false;
  }
  const runtime::Nanos sysexDue = runtime::RealClock().Now() + 30'000'000;
  output->SendAt(SysEx(600), sysexDue);
  calls->WaitFor(2);  // its first piece, held at the gate
  output->SendAt(Bytes{0x80, 0x3C, 0x40}, sysexDue + 1);
  output->Send(Bytes{0xC0, 0x05});
  EXPECT_EQ(calls->Get().size(), 2U) << "nothing overtakes the SysEx";
  calls->OpenGate();
  output->Drain();
  output->CancelScheduled();
  output->Drain();

  const std::vector<Call> got = calls->Get();
  EXPECT_EQ(Kinds(got),
            (std::vector<std::string>{"schedule 144", "piece 240", "piece 17", "piece 17",
                                      "schedule 128", "deliver 192", "unschedule"}));
  ASSERT_EQ(got.size(), 7U);
  EXPECT_GE(got[1].at, sysexDue);
  EXPECT_EQ(got[4].due, sysexDue + 1);
  EXPECT_EQ(got[5].due, 0) << "Send is at once";
  for (const Call& call : got) {
    EXPECT_NE(call.thread, std::this_thread::get_id()) << call.kind;
    EXPECT_EQ(call.thread, got[0].thread) << call.kind;
  }
}

// Got ready for a start, an idle sender stays awake for the first message and delivers it on its
// own thread; asked again while it is busy, the output returns at once.
TEST(ScheduledOutput, GettingReadyWakesAnIdleSenderAndLeavesABusyOneAlone) {
  const auto calls = std::make_shared<Calls>();
  const std::unique_ptr<PacedOutput> output = MakeOutput(calls, 10'000'000);
  output->GetReady();
  output->SendAt(Bytes{0x90, 0x3C, 0x40}, runtime::RealClock().Now());
  calls->WaitFor(1);
  {
    const std::lock_guard lock(calls->mutex);
    calls->gateOpen = false;
  }
  output->Send(SysEx(600));
  calls->WaitFor(2);  // its first piece, held at the gate
  output->GetReady();
  calls->OpenGate();
  output->Drain();
  const std::vector<Call> got = calls->Get();
  EXPECT_EQ(Kinds(got),
            (std::vector<std::string>{"schedule 144", "piece 240", "piece 17", "piece 17"}));
  EXPECT_NE(got[0].thread, std::this_thread::get_id());
}

// A cancel takes back what waits for its time, a SysEx not yet begun among it, and sends at once,
// in their order, the note-offs of notes that may have begun: not those of notes it took back,
// whether the connection schedules or the output holds them.
TEST(ScheduledOutput, ACancelTakesBackWhatIsNotYetDueAndSendsTheNoteOffsOfBegunNotesAtOnce) {
  for (const bool schedules : {true, false}) {
    SCOPED_TRACE(schedules ? "scheduling connection" : "held by the output");
    const auto calls = std::make_shared<Calls>();
    const std::unique_ptr<PacedOutput> output = MakeOutput(calls, 10'000'000'000, schedules);
    const runtime::Nanos now = runtime::RealClock().Now();
    const runtime::Nanos later = now + 5'000'000'000;
    output->SendAt(Bytes{0x90, 0x3C, 0x40}, now);
    calls->WaitFor(1);
    output->SendAt(SysEx(600), later);
    output->SendAt(Bytes{0xC0, 0x05}, later);
    output->SendAt(Bytes{0x90, 0x3E, 0x40}, later);
    output->SendAt(Bytes{0x80, 0x3C, 0x40}, later);  // of the note begun
    output->SendAt(Bytes{0x80, 0x3E, 0x40}, later);  // of the note taken back
    output->SendAt(Bytes{0x90, 0x40, 0x00}, later);  // of a note begun before anything here
    EXPECT_EQ(calls->Get().size(), 1U) << "all wait behind the SysEx";
    output->CancelScheduled();
    output->Drain();
    const std::vector<Call> got = calls->Get();
    ASSERT_EQ(Kinds(got), (std::vector<std::string>{schedules ? "schedule 144" : "deliver 144",
                                                    "unschedule", "deliver 128", "deliver 144"}));
    EXPECT_EQ(got[2].bytes[1], 0x3C);
    EXPECT_EQ(got[3].bytes[1], 0x40);
    EXPECT_LT(got.back().at, later - 4'000'000'000) << "the note-offs waited for their time";
  }
}

// A time grid reaches the connection on the sender's thread before the messages handed over after
// it, once for each change.
TEST(ScheduledOutput, PassesATimeGridOnBeforeTheMessagesAfterIt) {
  constexpr runtime::Nanos kMillisecond = 1'000'000;
  const auto calls = std::make_shared<Calls>();
  const std::unique_ptr<PacedOutput> output = MakeOutput(calls, 10 * kMillisecond);
  const Bytes note = {0x90, 0x3C, 0x40};
  for (const runtime::Nanos grid : {kMillisecond, kMillisecond, runtime::Nanos{0}}) {
    output->SetTimeGrid(grid);
    output->SendAt(note, runtime::RealClock().Now());
    output->Drain();
  }
  const std::vector<Call> got = calls->Get();
  ASSERT_EQ(Kinds(got), (std::vector<std::string>{"grid", "schedule 144", "schedule 144", "grid",
                                                  "schedule 144"}));
  EXPECT_EQ(got[0].due, kMillisecond);
  EXPECT_EQ(got[3].due, 0);
  EXPECT_NE(got[0].thread, std::this_thread::get_id());
}

// A destination that goes away while what was handed over waits, at the destination or here, is
// found as soon as the connection tells of it, with nothing more handed over: the output stops, and
// says so.
TEST(ScheduledOutput, StopsWhenTheConnectionTellsOfItsDestinationsGoing) {
  for (const bool schedules : {true, false}) {
    SCOPED_TRACE(schedules ? "waiting at the destination" : "waiting here");
    const auto calls = std::make_shared<Calls>();
    const auto undelivered = std::make_shared<std::atomic<bool>>(false);
    PacedOutput output("Q", std::make_unique<SchedulingConnection>(calls, schedules),
                       std::make_shared<std::atomic<SInt32>>(1'000'000), runtime::RealClock(),
                       10'000'000'000, 0, undelivered);
    const runtime::Nanos sent = runtime::RealClock().Now();
    output.SendAt(Bytes{0x90, 0x3C, 0x40}, sent + 5'000'000'000);
    if (schedules) {
      calls->WaitFor(1);
    }
    calls->Go();
    output.Send(Bytes{0x80, 0x3C, 0x00});  // found gone first: never delivered
    output.Drain();
    EXPECT_LT(runtime::RealClock().Now() - sent, 2'000'000'000);
    EXPECT_FALSE(output.Alive());
    EXPECT_TRUE(undelivered->load());
    const std::vector<std::string> want = schedules
                                              ? std::vector<std::string>{"schedule 144", "watch"}
                                              : std::vector<std::string>{"watch"};
    EXPECT_EQ(Kinds(calls->Get()), want);
  }
}

// Without a lookahead nothing is scheduled: the caller hands each message over at its time.
TEST(ScheduledOutput, WithoutALookaheadDeliversAtOnce) {
  const auto calls = std::make_shared<Calls>();
  const std::unique_ptr<PacedOutput> output = MakeOutput(calls, 0);
  EXPECT_EQ(output->Lookahead(), 0);
  output->SendAt(Bytes{0x90, 0x3C, 0x40}, runtime::RealClock().Now() + 1'000'000'000);
  output->CancelScheduled();
  output->Drain();
  EXPECT_EQ(Kinds(calls->Get()), (std::vector<std::string>{"deliver 144"}));
}

// Drains that wait for different counts, one started before the second message was handed over
// and one after, each return once what it waits for is done, and not before.
TEST(ScheduledOutput, DrainsWaitingForDifferentCountsEachReturnWhenTheirsIsDone) {
  const auto calls = std::make_shared<Calls>();
  const std::unique_ptr<PacedOutput> output = MakeOutput(calls, 0, false);
  {
    const std::lock_guard lock(calls->mutex);
    calls->gateOpen = false;
  }
  output->Send(Bytes{0x90, 0x3C, 0x40});
  calls->WaitFor(1);  // held at the gate
  std::atomic<bool> firstDrained = false;
  std::atomic<bool> firstStarted = false;
  std::thread first([&] {
    firstStarted = true;
    output->Drain();
    firstDrained = true;
  });
  while (!firstStarted) {
    std::this_thread::yield();
  }
  // Its Drain waits for the first message only once it has begun before the second is handed.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  output->Send(Bytes{0x80, 0x3C, 0x40});
  std::atomic<bool> secondDrained = false;
  std::thread second(
      [&] { secondDrained = output->DrainUntil(runtime::RealClock().Now() + 10'000'000'000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // both waiting, most likely
  EXPECT_FALSE(firstDrained);
  calls->LetOneThrough();
  first.join();  // with the first message done, the second held at the gate
  calls->WaitFor(2);
  EXPECT_FALSE(secondDrained);
  calls->OpenGate();
  second.join();
  EXPECT_TRUE(secondDrained);
  EXPECT_EQ(Kinds(calls->Get()), (std::vector<std::string>{"deliver 144", "deliver 128"}));
}

// After a SysEx's F7 the pause holds everything back: short messages are scheduled for its end,
// the next SysEx waits for it. The pause is long, so that the program change is still handed over
// within it on a loaded machine.
TEST(ScheduledOutput, ThePauseAfterASysExMovesShortMessagesPastItsEnd) {
  constexpr runtime::Nanos kGap = 300'000'000;
  const auto calls = std::make_shared<Calls>();
  PacedOutput output("Q", std::make_unique<SchedulingConnection>(calls),
                     std::make_shared<std::atomic<SInt32>>(1'000'000), runtime::RealClock(),
                     10'000'000, kGap, std::make_shared<std::atomic<bool>>(false));
  const runtime::Nanos now = runtime::RealClock().Now();
  output.SendAt(SysEx(300), now);
  output.SendAt(Bytes{0x90, 0x3C, 0x40}, now);
  output.Send(Bytes{0xC0, 0x05});
  output.SendAt(SysEx(10), now);
  output.Drain();

  const std::vector<Call> got = calls->Get();
  ASSERT_EQ(Kinds(got), (std::vector<std::string>{"piece 240", "piece 17", "schedule 144",
                                                  "schedule 192", "piece 240"}));
  const runtime::Nanos quietFrom = got[1].at + runtime::TransferTime(300 - 256, 1'000'000);
  EXPECT_GE(got[2].due, quietFrom + kGap);
  EXPECT_EQ(got[3].due, got[2].due);
  EXPECT_GE(got[4].at, got[2].due);
}

}  // namespace
}  // namespace quillplay::midi::test
