// The Output of one destination. Its sender thread is the only user of the connection: callers
// hand messages over to its queue, and it delivers them in order, each at its time, pacing SysEx.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock/clock.h"
#include "midi/backend.h"
#include "midi/delivery_trace.h"
#include "midi/message.h"
#include "midi/output.h"
#include "midi/pacer.h"

namespace quillplay::midi {

class PacedOutput final : public Output {
 public:
  // `maxSysExSpeed` is read as each piece is paced, so that a later change applies at once.
  // `lookahead` is how far ahead of their time messages may be handed over: the sender holds them
  // until then, or hands short ones to the connection's Schedule where it can. `sysExGap` is a
  // pause after each SysEx's F7 before anything else goes out. `undelivered` is set when
  // something handed over is not delivered but for a user's AbandonSysEx.
  PacedOutput(std::string destinationName, std::unique_ptr<Connection> connection,
              std::shared_ptr<const std::atomic<SInt32>> maxSysExSpeed, runtime::Clock& clock,
              runtime::Nanos lookahead, runtime::Nanos sysExGap,
              std::shared_ptr<std::atomic<bool>> undelivered);
  PacedOutput(const PacedOutput&) = delete;
  PacedOutput& operator=(const PacedOutput&) = delete;
  PacedOutput(PacedOutput&&) = delete;
  PacedOutput& operator=(PacedOutput&&) = delete;
  ~PacedOutput() override;

  void Send(std::span<const std::uint8_t> message) override;
  [[nodiscard]] runtime::Nanos Lookahead() const override { return lookahead_; }
  void SendAt(std::span<const std::uint8_t> message, runtime::Nanos due) override;
  void SetTimeGrid(runtime::Nanos grid) override;
  void GetReady() override;
  void CancelScheduled() override;
  void Drain() override;
  bool DrainUntil(runtime::Nanos deadline) override;
  [[nodiscard]] bool Alive() const override;
  void StartClosing() override;
  [[nodiscard]] Backlog Pending() override;
  void AbandonSysEx() override;

 private:
  // Each step is taken under mutex_; the sender alone leaves kSending, kDraining and kGivingUp.
  enum class State {
    kOpen,      // takes messages; the sender waits for one
    kSending,   // takes messages; the sender delivers, or waits for the time of the first
    kDraining,  // closing: what was handed over goes out, nothing more is taken
    kGivingUp,  // closing without the SysEx: the one begun ends with F7, short messages still go
    kClosed,    // the connection is closed, or the destination went away
  };

  struct Queued {
    std::vector<std::uint8_t> bytes;
    runtime::Nanos due;  // 0: at once
  };

  static constexpr std::uint64_t kNoDrain = UINT64_MAX;

  void Hand(std::span<const std::uint8_t> message, runtime::Nanos due);
  // Under the lock: whether `target` messages are done, and if not, that a Drain waits for them.
  bool Drained(std::uint64_t target);
  // Wakes whoever waits on changed_, and a sender that spins.
  void Changed();
  [[nodiscard]] bool Closing() const {
    return state_ == State::kDraining || state_ == State::kGivingUp;
  }

  // The sender thread's.
  void RunSender();
  // Waits for a message to deliver and takes it from the queue; false once there is none left to
  // wait for.
  bool TakeNext(std::unique_lock<std::mutex>& lock, Queued* message);
  // Waits, the lock held, until `due` or until a cancel, an abandon, a close or a new head of the
  // queue asks the sender to look again.
  void WaitForTimeOfHead(std::unique_lock<std::mutex>& lock, runtime::Nanos due);
  // With nothing to deliver, after GetReady: spins until something changes or awakeUntil_, once.
  void StayAwake(std::unique_lock<std::mutex>& lock);
  // Whether the pause after a SysEx still holds back what comes next.
  [[nodiscard]] bool InGap() const;
  // Returns 0 or an errno value; with the lock released.
  int Deliver(std::unique_lock<std::mutex>& lock, const Queued& message);
  int DeliverSysEx(std::unique_lock<std::mutex>& lock, std::span<const std::uint8_t> bytes);
  // Sends the F7 that ends a SysEx left open by a give-up; 0 or an errno value.
  int EndOpenSysEx(std::unique_lock<std::mutex>& lock);
  void Finish(std::unique_lock<std::mutex>& lock, std::int64_t tooSlowMessages,
              std::int64_t tooSlowBytes);
  void WentAway(std::unique_lock<std::mutex>& lock, int error);
  // With mutex_ held, after a delivery: how many of each key's notes it leaves sounding.
  void CountSounding(std::span<const std::uint8_t> bytes);
  // After the connection told of its destination's going: whether it has gone, and then reported.
  bool FoundGone(std::unique_lock<std::mutex>& lock);

  // With mutex_ held: drops the SysEx packets not yet begun; their count and bytes.
  std::pair<std::int64_t, std::int64_t> DropQueuedSysEx();
  [[nodiscard]] std::int64_t Speed() const;

  const std::string name_;
  // The sender thread's alone; it ends with that thread, so that nothing the connection runs of
  // its own outlives what it wakes.
  std::unique_ptr<Connection> connection_;
  const std::shared_ptr<const std::atomic<SInt32>> maxSysExSpeed_;
  runtime::Clock& clock_;
  const runtime::Nanos lookahead_;
  const runtime::Nanos sysExGap_;
  const std::shared_ptr<std::atomic<bool>> undelivered_;
  const std::unique_ptr<DeliveryTrace> trace_;  // sender thread only; null unless asked for
  Pacer pacer_;                                 // sender thread only
  bool sysExOpen_ = false;         // sender thread only: an F0 went out and its F7 has not yet
  runtime::Nanos quietUntil_ = 0;  // sender thread only: nothing goes out before, after a SysEx

  mutable std::mutex mutex_;
  std::condition_variable changed_;  // the state, the queue or what is done changed
  State state_ = State::kOpen;
  bool wentAway_ = false;  // how kClosed was reached
  bool goneTold_ = false;  // the connection woke the sender: its destination has gone away
  std::deque<Queued> queue_;
  std::array<std::uint8_t, kNoteKeys> sounding_{};  // by key: notes delivered and not yet ended
  std::uint64_t handedOver_ = 0;                    // messages taken by Send
  std::uint64_t done_ = 0;                          // messages delivered or dropped
  // The fewest done_ that a Drain waits for: a delivery wakes it only when that is reached, not
  // once a message, which would cost the sender a contended lock on each.
  std::uint64_t drainWanted_ = kNoDrain;
  std::int64_t leftBytes_ = 0;     // handed over and not yet delivered, the message in progress too
  std::uint64_t cancels_ = 0;      // CancelScheduled calls, each handed over as a message is
  std::uint64_t unscheduled_ = 0;  // the cancels the sender has passed on to the connection
  runtime::Nanos timeGrid_ = 0;    // as last set
  runtime::Nanos gridPassedOn_ = 0;  // as the sender last passed it on to the connection
  runtime::Nanos giveUpAt_ = 0;      // while closing: SysEx not begun by then is given up
  bool readyAsked_ = false;          // GetReady waits for the sender to be awake
  runtime::Nanos awakeUntil_ = 0;    // after GetReady: the sender spins, not sleeps, until then
  int starterProcessor_ = -1;        // where GetReady was called from
  std::atomic<std::uint64_t> changes_ = 0;  // each Changed(): what a spinning sender watches

  std::thread sender_;  // last, so that it starts after everything it uses
};

}  // namespace quillplay::midi
