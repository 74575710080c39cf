// The Output of one destination: a queue drained in order by a sender thread that paces SysEx. A
// short message with nothing ahead of it is delivered by the caller's thread instead.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "midi/backend.h"
#include "midi/output.h"
#include "midi/pacer.h"
#include "runtime/clock.h"

namespace quillplay::midi {

class PacedOutput final : public Output {
 public:
  // `maxSysExSpeed` is read as each piece is paced, so that a later change applies at once.
  // `lookahead` is 0, or how far ahead of their time short messages go to the connection's
  // Schedule. `sysExGap` is a pause after each SysEx's F7 before anything else goes out.
  PacedOutput(std::string destinationName, std::unique_ptr<Connection> connection,
              std::shared_ptr<const std::atomic<SInt32>> maxSysExSpeed, runtime::Clock& clock,
              runtime::Nanos lookahead, runtime::Nanos sysExGap = 0);
  PacedOutput(const PacedOutput&) = delete;
  PacedOutput& operator=(const PacedOutput&) = delete;
  PacedOutput(PacedOutput&&) = delete;
  PacedOutput& operator=(PacedOutput&&) = delete;
  ~PacedOutput() override;

  void Send(std::span<const std::uint8_t> message) override;
  [[nodiscard]] runtime::Nanos Lookahead() const override { return lookahead_; }
  void SendAt(std::span<const std::uint8_t> message, runtime::Nanos due) override;
  void CancelScheduled() override;
  void Drain() override;
  [[nodiscard]] bool Alive() const override;
  void StartClosing() override;
  [[nodiscard]] Backlog Pending() override;
  void AbandonSysEx() override;

 private:
  struct Queued {
    std::vector<std::uint8_t> bytes;
    runtime::Nanos due;  // 0: at once
  };

  void Hand(std::span<const std::uint8_t> message, runtime::Nanos due);
  void RunSender();
  // Returns 0 or an errno value.
  int DeliverShort(std::span<const std::uint8_t> bytes, runtime::Nanos due);
  // False when the destination went away while delivering.
  bool DeliverMessage(const Queued& message);
  // Sends the F7 that ends a SysEx left open by an abandon; false when the destination went away.
  bool EndOpenSysEx();
  void WentAway(int error);
  void DiscardQueue();  // with mutex_ held
  // With mutex_ held: drops the SysEx packets not yet begun; their count and bytes.
  std::pair<std::size_t, std::int64_t> DiscardQueuedSysEx();
  [[nodiscard]] std::int64_t Speed() const;
  // Whether the pause after a SysEx still holds back the next message.
  [[nodiscard]] bool InGap() const;

  const std::string name_;
  const std::unique_ptr<Connection> connection_;
  const std::shared_ptr<const std::atomic<SInt32>> maxSysExSpeed_;
  runtime::Clock& clock_;
  const runtime::Nanos lookahead_;
  const runtime::Nanos sysExGap_;
  // Set by the sender when a SysEx has ended: nothing goes out before it.
  std::atomic<runtime::Nanos> quietUntil_{0};
  Pacer pacer_;             // sender thread only
  bool sysExOpen_ = false;  // sender thread only: an F0 went out and its F7 has not yet

  std::atomic<bool> alive_{true};
  std::atomic<bool> abandoningSysEx_{false};
  std::atomic<std::int64_t> inFlightDelivered_{0};  // bytes of the message being delivered
  std::mutex mutex_;
  std::condition_variable workArrived_;
  std::condition_variable messageDone_;
  std::deque<Queued> queue_;
  std::uint64_t handedOver_ = 0;  // messages accepted by Send
  std::uint64_t done_ = 0;        // messages delivered or discarded
  std::int64_t queuedBytes_ = 0;
  bool senderIdle_ = false;
  std::uint64_t cancels_ = 0;  // CancelScheduled calls, which the sender's waits look out for
  bool delivering_ = false;    // the connection is in use, by the sender or by a caller of Send
  bool closing_ = false;
  bool sysExAbandoned_ = false;
  runtime::Nanos giveUpAt_ = 0;

  std::thread sender_;  // last, so that it starts after everything it uses
};

}  // namespace quillplay::midi
