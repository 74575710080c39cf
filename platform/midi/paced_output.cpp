#include "midi/paced_output.h"

#include <sched.h>

#include <algorithm>
#include <bitset>
#include <csignal>
#include <utility>

#include "common/realtime.h"
#include "midi/diagnostic.h"
#include "midi/message.h"

namespace quillplay::midi {
namespace {

// A long wait for a message's time ends this much early, and a short one follows: waking from a
// long sleep is slow (the processor may have gone into a deep idle state), from a short one not.
constexpr runtime::Nanos kLongWait = 2'000'000;
constexpr runtime::Nanos kFinalWait = 500'000;
// How long the sender stays awake for the first message of a play about to start: the caller
// starts right after it prepares, and a start later than this pays one wake-up, as it would anyway.
constexpr runtime::Nanos kAwakeForStart = 10'000'000;
// Meanwhile it spins in slices, and leaves the processor to others between them.
constexpr runtime::Nanos kSpinSlice = 50'000;
constexpr runtime::Nanos kLeaveSlice = 20'000;

// A spinning sender holds a processor; with one alone it would keep the starting thread off it.
bool CanSpareAProcessor() {
  static const bool spare = [] {
    cpu_set_t processors;
    CPU_ZERO(&processors);
    return sched_getaffinity(0, sizeof processors, &processors) == 0 && CPU_COUNT(&processors) > 1;
  }();
  return spare;
}

}  // namespace

PacedOutput::PacedOutput(std::string destinationName, std::unique_ptr<Connection> connection,
                         std::shared_ptr<const std::atomic<SInt32>> maxSysExSpeed,
                         runtime::Clock& clock, runtime::Nanos lookahead, runtime::Nanos sysExGap,
                         std::shared_ptr<std::atomic<bool>> undelivered)
    : name_(std::move(destinationName)),
      connection_(std::move(connection)),
      maxSysExSpeed_(std::move(maxSysExSpeed)),
      clock_(clock),
      lookahead_(lookahead),
      sysExGap_(sysExGap),
      undelivered_(std::move(undelivered)),
      trace_(DeliveryTrace::FromEnvironment(name_, clock)),
      pacer_(clock),
      sender_([this] { RunSender(); }) {}

PacedOutput::~PacedOutput() {
  StartClosing();
  sender_.join();
}

void PacedOutput::Send(std::span<const std::uint8_t> message) {
  Hand(message, 0);
}

void PacedOutput::SendAt(std::span<const std::uint8_t> message, runtime::Nanos due) {
  // Without a lookahead the caller hands each message over at its time.
  Hand(message, lookahead_ > 0 ? due : 0);
}

void PacedOutput::Hand(std::span<const std::uint8_t> message, runtime::Nanos due) {
  if (message.empty()) {
    return;
  }
  // Copied before the lock is taken: the player hands over a batch at a time, and the sender must
  // not wait on an allocation to deliver what is due meanwhile.
  Queued queued{.bytes = std::vector<std::uint8_t>(message.begin(), message.end()), .due = due};
  std::unique_lock lock(mutex_);
  // Once closing, the sender ends when its queue is empty: nothing may be queued behind that.
  if (state_ != State::kOpen && state_ != State::kSending) {
    return;
  }
  queue_.push_back(std::move(queued));
  ++handedOver_;
  leftBytes_ += static_cast<std::int64_t>(message.size());
  // A sender that is sending, or waits for the time of a message ahead, finds this one in turn.
  const bool wake = state_ == State::kOpen;
  state_ = State::kSending;
  lock.unlock();
  if (wake) {
    Changed();
  }
}

void PacedOutput::SetTimeGrid(runtime::Nanos grid) {
  {
    const std::lock_guard lock(mutex_);
    timeGrid_ = grid;
  }
  Changed();
}

void PacedOutput::GetReady() {
  if (!CanSpareAProcessor()) {
    return;
  }
  std::unique_lock lock(mutex_);
  if (state_ != State::kOpen) {
    return;  // busy, or closing: awake already, or nothing to start
  }
  awakeUntil_ = clock_.Now() + kAwakeForStart;
  starterProcessor_ = sched_getcpu();
  readyAsked_ = true;
  Changed();
  // Spun for, not slept on: a thread that sleeps may be woken onto the processor the sender spins
  // on, and wait behind it.
  const std::uint64_t seen = changes_.load(std::memory_order_acquire);
  lock.unlock();
  clock_.SpinUntil(clock_.Now() + kAwakeForStart,
                   [&] { return changes_.load(std::memory_order_acquire) != seen; });
  lock.lock();
  clock_.WaitUntil(lock, changed_, runtime::kNever,
                   [&] { return !readyAsked_ || state_ != State::kOpen; });
}

void PacedOutput::Changed() {
  changes_.fetch_add(1, std::memory_order_release);
  changed_.notify_all();
}

void PacedOutput::StayAwake(std::unique_lock<std::mutex>& lock) {
  const std::uint64_t seen = changes_.load(std::memory_order_acquire);
  const auto changed = [&] { return changes_.load(std::memory_order_acquire) != seen; };
  // On the starting thread's processor the spin would only keep it from starting.
  const int starter = starterProcessor_;
  const auto inTheWay = [&] { return sched_getcpu() == starter; };
  const runtime::Nanos until = awakeUntil_;
  while (!changed() && clock_.Now() < until && !inTheWay()) {
    lock.unlock();
    const bool spun = clock_.SpinUntil(std::min(until, clock_.Now() + kSpinSlice),
                                       [&] { return changed() || inTheWay(); });
    lock.lock();
    if (spun) {
      break;
    }
    // The kernel may have put this thread, real-time, on the processor of the thread that is to
    // start the play, which would then wait behind the spin: it gets the processor in between.
    clock_.WaitUntil(lock, changed_, std::min(until, clock_.Now() + kLeaveSlice), changed);
  }
  // Awake for one start: whether it came or not, what follows waits as it always does.
  awakeUntil_ = 0;
}

void PacedOutput::CancelScheduled() {
  if (lookahead_ == 0) {
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    // What waits here for its time has not begun; a SysEx the sender waits on is among it. Its
    // note-offs stay in their place and go at once, but those of notes that never began.
    const runtime::Nanos now = clock_.Now();
    std::bitset<kNoteKeys> withdrawnOn;  // since the key's last note-off
    std::erase_if(queue_, [&](Queued& message) {
      if (message.due <= now) {
        return false;
      }
      const std::span<const std::uint8_t> bytes(message.bytes);
      if (bytes.size() == 3 && IsNoteOn(bytes[0], bytes[2])) {
        withdrawnOn.set(NoteKey(bytes[0], bytes[1]));
      } else if (bytes.size() == 3 && IsNoteOff(bytes[0], bytes[2])) {
        const std::size_t key = NoteKey(bytes[0], bytes[1]);
        const bool begun = sounding_[key] > 0 || !withdrawnOn.test(key);
        withdrawnOn.reset(key);
        if (begun) {
          message.due = 0;
          return false;
        }
      }
      ++done_;
      leftBytes_ -= static_cast<std::int64_t>(message.bytes.size());
      return true;
    });
    // The sender takes back what the connection holds before it delivers anything more; a
    // Drain after this waits for that too.
    if (state_ != State::kClosed) {
      ++cancels_;
      ++handedOver_;
    }
  }
  Changed();
}

void PacedOutput::StartClosing() {
  {
    const std::lock_guard lock(mutex_);
    if (state_ != State::kOpen && state_ != State::kSending) {
      return;
    }
    state_ = State::kDraining;
    // What was handed over gets the time it needs at the destination's speed, and a second more;
    // a destination slower than that must not hold the process up for ever with SysEx data.
    giveUpAt_ =
        clock_.Now() + runtime::TransferTime(leftBytes_, Speed()) + runtime::kNanosPerSecond;
  }
  Changed();
}

void PacedOutput::AbandonSysEx() {
  {
    const std::lock_guard lock(mutex_);
    if (state_ == State::kClosed) {
      return;
    }
    // The user's choice: what it leaves undelivered is no failure of the destination.
    state_ = State::kGivingUp;
    DropQueuedSysEx();
  }
  Changed();
}

Backlog PacedOutput::Pending() {
  const std::lock_guard lock(mutex_);
  return {.bytes = leftBytes_, .nanoseconds = runtime::TransferTime(leftBytes_, Speed())};
}

void PacedOutput::Drain() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = handedOver_;
  changed_.wait(lock, [&] { return Drained(target); });
}

bool PacedOutput::DrainUntil(runtime::Nanos deadline) {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = handedOver_;
  return clock_.WaitUntil(lock, changed_, deadline, [&] { return Drained(target); });
}

bool PacedOutput::Drained(std::uint64_t target) {
  if (done_ >= target) {
    return true;
  }
  drainWanted_ = std::min(drainWanted_, target);
  return false;
}

bool PacedOutput::Alive() const {
  const std::lock_guard lock(mutex_);
  return !wentAway_;
}

bool PacedOutput::InGap() const {
  return sysExGap_ > 0 && clock_.Now() < quietUntil_;
}

std::int64_t PacedOutput::Speed() const {
  return std::max<SInt32>(maxSysExSpeed_->load(), 1);
}

void PacedOutput::RunSender() {
  // Writing to a destination whose reader has gone must fail with EPIPE, not end the process.
  sigset_t pipe{};
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  // Messages handed over ahead of their time must go out at their time, on a busy machine too.
  common::AskForRealTimeScheduling();
  common::WarmUpThisThread();
  connection_->WakeWhenGone([this] {
    const std::lock_guard lock(mutex_);
    goneTold_ = true;
    Changed();
  });

  std::int64_t tooSlowMessages = 0;
  std::int64_t tooSlowBytes = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    Queued message;
    if (!TakeNext(lock, &message)) {
      break;
    }
    if (state_ == State::kDraining && clock_.Now() >= giveUpAt_ && IsSysExPacket(message.bytes)) {
      // Short messages still go: they are few bytes, and a note-off among them keeps a note from
      // sounding for ever.
      queue_.push_front(std::move(message));
      const auto [messages, bytes] = DropQueuedSysEx();
      tooSlowMessages = messages;
      tooSlowBytes = bytes;
      state_ = State::kGivingUp;
      undelivered_->store(true);
      continue;
    }
    if (const int error = Deliver(lock, message); error != 0) {
      WentAway(lock, error);
      break;
    }
    CountSounding(message.bytes);
    ++done_;
    if (done_ >= drainWanted_) {
      drainWanted_ = kNoDrain;  // each waiter not yet drained asks again
      Changed();
    }
  }
  Finish(lock, tooSlowMessages, tooSlowBytes);
  if (lock.owns_lock()) {
    lock.unlock();  // what the connection runs of its own may be waiting for it to wake us
  }
  connection_.reset();
}

bool PacedOutput::TakeNext(std::unique_lock<std::mutex>& lock, Queued* message) {
  for (;;) {
    if (state_ == State::kClosed || FoundGone(lock)) {
      return false;
    }
    if (cancels_ != unscheduled_) {
      // Before anything handed over after the cancel.
      const std::uint64_t cancels = cancels_ - unscheduled_;
      unscheduled_ = cancels_;
      lock.unlock();
      connection_->Unschedule();
      lock.lock();
      done_ += cancels;
      Changed();
      continue;
    }
    if (timeGrid_ != gridPassedOn_) {
      // Before the next message: the connection retimes only while nothing waits on its timer.
      gridPassedOn_ = timeGrid_;
      const runtime::Nanos grid = gridPassedOn_;
      lock.unlock();
      connection_->SetTimeGrid(grid);
      lock.lock();
      continue;
    }
    if (state_ == State::kGivingUp && sysExOpen_) {
      if (const int error = EndOpenSysEx(lock); error != 0) {
        WentAway(lock, error);
        return false;
      }
      continue;
    }
    if (queue_.empty()) {
      if (Closing()) {
        return false;
      }
      state_ = State::kOpen;
      if (readyAsked_) {
        readyAsked_ = false;
        Changed();  // awake: GetReady returns
      }
      if (awakeUntil_ > clock_.Now()) {
        StayAwake(lock);
        continue;
      }
      clock_.WaitUntil(lock, changed_, runtime::kNever, [&] {
        return state_ != State::kOpen || cancels_ != unscheduled_ || readyAsked_ ||
               timeGrid_ != gridPassedOn_ || goneTold_;
      });
      continue;
    }
    const Queued& head = queue_.front();
    // What the connection cannot be given with its time waits here for it; a short message to a
    // connection that schedules goes at once, with its time moved past a pause after a SysEx.
    const bool held = !connection_->CanSchedule() || IsSysExPacket(head.bytes);
    if (held && head.due > clock_.Now()) {
      // Handed over ahead of its time: it waits at the head of the queue, so that nothing
      // overtakes it, until its time or until a cancel or an abandon takes it back.
      WaitForTimeOfHead(lock, head.due);
      continue;
    }
    if (held && InGap()) {
      // The instrument's pause after a SysEx.
      WaitForTimeOfHead(lock, quietUntil_);
      continue;
    }
    *message = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }
}

void PacedOutput::WaitForTimeOfHead(std::unique_lock<std::mutex>& lock, runtime::Nanos due) {
  const State state = state_;
  const Queued* head = queue_.empty() ? nullptr : &queue_.front();
  const auto lookAgain = [&] {
    return cancels_ != unscheduled_ || state_ != state || queue_.empty() ||
           &queue_.front() != head || goneTold_;
  };
  if (due - clock_.Now() > kLongWait &&
      clock_.WaitUntil(lock, changed_, due - kFinalWait, lookAgain)) {
    return;
  }
  clock_.WaitUntil(lock, changed_, due, lookAgain);
}

int PacedOutput::Deliver(std::unique_lock<std::mutex>& lock, const Queued& message) {
  const std::span<const std::uint8_t> bytes(message.bytes);
  if (IsSysExPacket(bytes)) {
    if (trace_) {
      trace_->Sent(bytes, bytes.size(), message.due, clock_.Now());
    }
    return DeliverSysEx(lock, bytes);
  }
  runtime::Nanos due = message.due;
  if (connection_->CanSchedule() && InGap()) {
    due = std::max(due, quietUntil_);
  }
  if (trace_) {
    trace_->Sent(bytes, bytes.size(), due, clock_.Now());
  }
  lock.unlock();
  const int error = due > 0 && connection_->CanSchedule() ? connection_->Schedule(bytes, due)
                                                          : connection_->Deliver(bytes, false);
  lock.lock();
  leftBytes_ -= static_cast<std::int64_t>(bytes.size());
  return error;
}

int PacedOutput::DeliverSysEx(std::unique_lock<std::mutex>& lock,
                              std::span<const std::uint8_t> bytes) {
  // An F0 opens a SysEx, a continuation packet keeps it open, and an F7 at the end closes it.
  const bool opens = bytes.front() == 0xF0 || sysExOpen_;
  for (std::size_t offset = 0; offset < bytes.size(); offset += kSysExPieceBytes) {
    if (state_ == State::kGivingUp) {
      // The rest of this one is not delivered, and the F7 ends what was.
      leftBytes_ -= static_cast<std::int64_t>(bytes.size() - offset);
      return 0;
    }
    const auto piece = bytes.subspan(offset, std::min(kSysExPieceBytes, bytes.size() - offset));
    lock.unlock();
    const std::int64_t speed = Speed();
    const bool continued = pacer_.WaitForTurn(piece.size(), speed);
    const int error = connection_->Deliver(piece, true);
    pacer_.Delivered(piece.size(), speed, continued);
    lock.lock();
    if (error != 0) {
      return error;
    }
    sysExOpen_ = opens && piece.back() != 0xF7;
    leftBytes_ -= static_cast<std::int64_t>(piece.size());
    if (sysExGap_ > 0 && piece.back() == 0xF7) {
      // From when its last piece is through at the speed, counted from its hand-over too when
      // that was late, so that the instrument is quiet for the whole pause after the F7.
      const runtime::Nanos through =
          clock_.Now() + runtime::TransferTime(static_cast<std::int64_t>(piece.size()), speed);
      quietUntil_ = std::max(through, pacer_.NextTurn()) + sysExGap_;
      // The time of the pause is not owed to the next SysEx: it must not come in a burst.
      pacer_.Restart();
    }
  }
  return 0;
}

int PacedOutput::EndOpenSysEx(std::unique_lock<std::mutex>& lock) {
  sysExOpen_ = false;
  constexpr std::uint8_t kEndOfSysEx[] = {0xF7};
  lock.unlock();
  const int error = connection_->Deliver(kEndOfSysEx, true);
  lock.lock();
  return error;
}

void PacedOutput::WentAway(std::unique_lock<std::mutex>& lock, int error) {
  state_ = State::kClosed;
  wentAway_ = true;
  done_ = handedOver_;
  queue_.clear();
  leftBytes_ = 0;
  Changed();
  undelivered_->store(true);
  lock.unlock();
  Report(name_ + ": the destination went away (" + ErrnoText(error) + "); its output has stopped");
  lock.lock();
}

void PacedOutput::Finish(std::unique_lock<std::mutex>& lock, std::int64_t tooSlowMessages,
                         std::int64_t tooSlowBytes) {
  const bool gone = wentAway_;
  state_ = State::kClosed;
  lock.unlock();
  if (trace_) {
    trace_->Summarize();
  }
  if (tooSlowMessages != 0) {
    Report(name_ + ": the destination is too slow; " + std::to_string(tooSlowMessages) +
           " SysEx messages (" + std::to_string(tooSlowBytes) + " bytes) were not delivered");
  }
  if (gone) {
    return;
  }
  if (const int error = connection_->Flush(); error != 0) {
    lock.lock();
    WentAway(lock, error);
    return;
  }
  lock.lock();
  // What waited on the destination's own timer went to no one if it went meanwhile.
  if (FoundGone(lock)) {
    return;
  }
  lock.unlock();
  connection_->Close();
}

void PacedOutput::CountSounding(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 3) {
    return;
  }
  std::uint8_t& sounding = sounding_[NoteKey(bytes[0], bytes[1])];
  if (IsNoteOn(bytes[0], bytes[2]) && sounding < UINT8_MAX) {
    ++sounding;
  } else if (IsNoteOff(bytes[0], bytes[2]) && sounding > 0) {
    --sounding;
  }
}

bool PacedOutput::FoundGone(std::unique_lock<std::mutex>& lock) {
  if (!goneTold_) {
    return false;
  }
  goneTold_ = false;
  lock.unlock();
  const int error = connection_->Watch();
  lock.lock();
  if (error == 0) {
    return false;
  }
  WentAway(lock, error);
  return true;
}

std::pair<std::int64_t, std::int64_t> PacedOutput::DropQueuedSysEx() {
  std::int64_t messages = 0;
  std::int64_t bytes = 0;
  std::erase_if(queue_, [&](const Queued& message) {
    if (!IsSysExPacket(message.bytes)) {
      return false;
    }
    ++messages;
    bytes += static_cast<std::int64_t>(message.bytes.size());
    return true;
  });
  done_ += static_cast<std::uint64_t>(messages);
  leftBytes_ -= bytes;
  Changed();
  return {messages, bytes};
}

}  // namespace quillplay::midi
