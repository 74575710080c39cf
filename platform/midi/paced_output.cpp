#include "midi/paced_output.h"

#include <algorithm>
#include <csignal>
#include <utility>

#include "common/realtime.h"
#include "midi/diagnostic.h"
#include "midi/message.h"

namespace quillplay::midi {

PacedOutput::PacedOutput(std::string destinationName, std::unique_ptr<Connection> connection,
                         std::shared_ptr<const std::atomic<SInt32>> maxSysExSpeed,
                         runtime::Clock& clock, runtime::Nanos lookahead, runtime::Nanos sysExGap)
    : name_(std::move(destinationName)),
      connection_(std::move(connection)),
      maxSysExSpeed_(std::move(maxSysExSpeed)),
      clock_(clock),
      lookahead_(lookahead),
      sysExGap_(sysExGap),
      pacer_(clock),
      sender_([this] { RunSender(); }) {}

PacedOutput::~PacedOutput() {
  StartClosing();
  sender_.join();
}

void PacedOutput::StartClosing() {
  {
    const std::lock_guard lock(mutex_);
    if (closing_) {
      return;
    }
    closing_ = true;
    // What was handed over gets the time it needs at the destination's speed, and a second more;
    // a destination slower than that must not hold the process up for ever with SysEx data.
    giveUpAt_ =
        clock_.Now() + runtime::TransferTime(queuedBytes_, Speed()) + runtime::kNanosPerSecond;
  }
  workArrived_.notify_one();
}

Backlog PacedOutput::Pending() {
  const std::lock_guard lock(mutex_);
  const std::int64_t bytes = std::max<std::int64_t>(0, queuedBytes_ - inFlightDelivered_.load());
  return {.bytes = bytes, .nanoseconds = runtime::TransferTime(bytes, Speed())};
}

void PacedOutput::AbandonSysEx() {
  {
    const std::lock_guard lock(mutex_);
    abandoningSysEx_.store(true);
    DiscardQueuedSysEx();
  }
  workArrived_.notify_one();
}

void PacedOutput::Send(std::span<const std::uint8_t> message) {
  Hand(message, 0);
}

void PacedOutput::SendAt(std::span<const std::uint8_t> message, runtime::Nanos due) {
  // Without a lookahead the caller hands each message over at its time.
  Hand(message, lookahead_ > 0 ? due : 0);
}

void PacedOutput::CancelScheduled() {
  if (lookahead_ == 0) {
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    // What waits here for its time has not begun; a SysEx the sender waits on is among it.
    const runtime::Nanos now = clock_.Now();
    std::size_t withdrawn = 0;
    std::erase_if(queue_, [&](const Queued& message) {
      const bool noteOff =
          message.bytes.size() == 3 && IsNoteOff(message.bytes[0], message.bytes[2]);
      if (message.due <= now || noteOff) {
        return false;
      }
      ++withdrawn;
      queuedBytes_ -= static_cast<std::int64_t>(message.bytes.size());
      return true;
    });
    done_ += withdrawn;
    ++cancels_;
  }
  workArrived_.notify_one();
  messageDone_.notify_all();
  connection_->Unschedule();
}

void PacedOutput::Hand(std::span<const std::uint8_t> message, runtime::Nanos due) {
  if (message.empty() || !alive_.load(std::memory_order_relaxed)) {
    return;
  }
  std::unique_lock lock(mutex_);
  // Once closing, the sender ends when its queue is empty: nothing may be queued behind that.
  if (!alive_.load(std::memory_order_relaxed) || closing_) {
    return;
  }
  if (queue_.empty() && !delivering_ && connection_->DeliversAtOnce() && !IsSysExPacket(message) &&
      !InGap()) {
    // Nothing is ahead of it, so it goes out from here: waking the sender would cost a second
    // wake-up on the way to the destination.
    delivering_ = true;
    ++handedOver_;
    lock.unlock();
    const int error = alive_.load() ? DeliverShort(message, due) : 0;
    if (error != 0) {
      WentAway(error);
    }
    lock.lock();
    delivering_ = false;
    ++done_;
    if (error != 0) {
      DiscardQueue();
    }
    messageDone_.notify_all();
    const bool queuedMeanwhile = !queue_.empty();
    lock.unlock();
    if (queuedMeanwhile) {
      workArrived_.notify_one();
    }
    return;
  }
  queue_.push_back(
      {.bytes = std::vector<std::uint8_t>(message.begin(), message.end()), .due = due});
  ++handedOver_;
  queuedBytes_ += static_cast<std::int64_t>(message.size());
  const bool wake = senderIdle_;
  lock.unlock();
  if (wake) {
    workArrived_.notify_one();
  }
}

void PacedOutput::Drain() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = handedOver_;
  messageDone_.wait(lock, [&] { return done_ >= target; });
}

bool PacedOutput::Alive() const {
  return alive_.load();
}

bool PacedOutput::InGap() const {
  return sysExGap_ > 0 && clock_.Now() < quietUntil_.load();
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
  // Messages the player hands over on time must go out on time, on a busy machine too.
  common::AskForRealTimeScheduling();

  std::size_t abandonedMessages = 0;
  std::int64_t abandonedBytes = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    senderIdle_ = true;
    clock_.WaitUntil(lock, workArrived_, runtime::kNever, [&] {
      return (!queue_.empty() || closing_ || (abandoningSysEx_.load() && sysExOpen_)) &&
             !delivering_;
    });
    senderIdle_ = false;
    if (abandoningSysEx_.load() && sysExOpen_) {
      delivering_ = true;
      lock.unlock();
      const bool ended = EndOpenSysEx();
      lock.lock();
      delivering_ = false;
      if (!ended) {
        DiscardQueue();
      }
    }
    if (queue_.empty()) {
      if (closing_) {
        break;
      }
      continue;
    }
    if (const runtime::Nanos due = queue_.front().due;
        due > clock_.Now() && IsSysExPacket(queue_.front().bytes)) {
      // Handed over ahead of its time: it waits at the head of the queue, so that nothing
      // overtakes it, until its time or until a cancel or an abandon takes it back.
      const std::uint64_t cancels = cancels_;
      clock_.WaitUntil(lock, workArrived_, due, [&] {
        return cancels_ != cancels || queue_.empty() || !IsSysExPacket(queue_.front().bytes);
      });
      continue;
    }
    if (InGap() && !(lookahead_ > 0 && !IsSysExPacket(queue_.front().bytes))) {
      // The instrument's pause after a SysEx: what comes next waits at the head of the queue.
      // A destination that schedules takes a short message with its time moved past the pause.
      const std::uint64_t cancels = cancels_;
      clock_.WaitUntil(lock, workArrived_, quietUntil_.load(),
                       [&] { return cancels_ != cancels || queue_.empty(); });
      continue;
    }
    if (closing_ && !sysExAbandoned_ && clock_.Now() >= giveUpAt_) {
      // Short messages still go: they are few bytes, and a note-off among them keeps a note from
      // sounding for ever.
      const auto [messages, bytes] = DiscardQueuedSysEx();
      abandonedMessages = messages;
      abandonedBytes = bytes;
      sysExAbandoned_ = true;
      if (queue_.empty()) {
        break;
      }
    }
    Queued message = std::move(queue_.front());
    queue_.pop_front();
    delivering_ = true;
    lock.unlock();
    const bool delivered = DeliverMessage(message);
    lock.lock();
    delivering_ = false;
    queuedBytes_ -= static_cast<std::int64_t>(message.bytes.size());
    inFlightDelivered_.store(0);
    ++done_;
    if (!delivered) {
      DiscardQueue();
    }
    messageDone_.notify_all();
  }
  lock.unlock();

  if (abandonedMessages != 0) {
    Report(name_ + ": the destination is too slow; " + std::to_string(abandonedMessages) +
           " SysEx messages (" + std::to_string(abandonedBytes) + " bytes) were not delivered");
  }

  if (alive_.load()) {
    if (const int error = connection_->Flush(); error != 0) {
      WentAway(error);
    } else {
      connection_->Close();
    }
  }
}

int PacedOutput::DeliverShort(std::span<const std::uint8_t> bytes, runtime::Nanos due) {
  if (lookahead_ > 0 && InGap()) {
    due = std::max(due, quietUntil_.load());
  }
  return due > 0 ? connection_->Schedule(bytes, due) : connection_->Deliver(bytes, false);
}

bool PacedOutput::DeliverMessage(const Queued& message) {
  if (!alive_.load()) {
    return false;
  }
  const std::span<const std::uint8_t> bytes(message.bytes);
  int error = 0;
  if (!IsSysExPacket(bytes)) {
    error = DeliverShort(bytes, message.due);
  } else {
    // An F0 opens a SysEx, a continuation packet keeps it open, and an F7 at the end closes it.
    const bool opens = bytes.front() == 0xF0 || sysExOpen_;
    for (std::size_t offset = 0; offset < bytes.size() && error == 0; offset += kSysExPieceBytes) {
      if (abandoningSysEx_.load()) {
        return EndOpenSysEx();
      }
      const auto piece = bytes.subspan(offset, std::min(kSysExPieceBytes, bytes.size() - offset));
      const std::int64_t speed = Speed();
      const bool continued = pacer_.WaitForTurn(piece.size(), speed);
      error = connection_->Deliver(piece, true);
      pacer_.Delivered(piece.size(), speed, continued);
      sysExOpen_ = opens && piece.back() != 0xF7;
      inFlightDelivered_.fetch_add(static_cast<std::int64_t>(piece.size()));
      if (sysExGap_ > 0 && piece.back() == 0xF7) {
        // From when its last piece is through at the speed, counted from its hand-over too when
        // that was late, so that the instrument is quiet for the whole pause after the F7.
        const runtime::Nanos through =
            clock_.Now() + runtime::TransferTime(static_cast<std::int64_t>(piece.size()), speed);
        quietUntil_.store(std::max(through, pacer_.NextTurn()) + sysExGap_);
        // The time of the pause is not owed to the next SysEx: it must not come in a burst.
        pacer_.Restart();
      }
    }
  }
  if (error != 0) {
    WentAway(error);
    return false;
  }
  return true;
}

bool PacedOutput::EndOpenSysEx() {
  if (!sysExOpen_ || !alive_.load()) {
    return alive_.load();
  }
  sysExOpen_ = false;
  constexpr std::uint8_t kEndOfSysEx[] = {0xF7};
  if (const int error = connection_->Deliver(kEndOfSysEx, true); error != 0) {
    WentAway(error);
    return false;
  }
  return true;
}

void PacedOutput::WentAway(int error) {
  {
    const std::lock_guard lock(mutex_);
    alive_.store(false);
  }
  Report(name_ + ": the destination went away (" + ErrnoText(error) + "); its output has stopped");
}

std::pair<std::size_t, std::int64_t> PacedOutput::DiscardQueuedSysEx() {
  std::size_t messages = 0;
  std::int64_t bytes = 0;
  std::erase_if(queue_, [&](const Queued& message) {
    if (!IsSysExPacket(message.bytes)) {
      return false;
    }
    ++messages;
    bytes += static_cast<std::int64_t>(message.bytes.size());
    return true;
  });
  done_ += messages;
  queuedBytes_ -= bytes;
  messageDone_.notify_all();
  return {messages, bytes};
}

void PacedOutput::DiscardQueue() {
  done_ += queue_.size();
  queue_.clear();
  queuedBytes_ = 0;
  messageDone_.notify_all();
}

}  // namespace quillplay::midi
