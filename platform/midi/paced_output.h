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
  PacedOutput(std::string destinationName, std::unique_ptr<Connection> connection,
              std::shared_ptr<const std::atomic<SInt32>> maxSysExSpeed, runtime::Clock& clock);
  PacedOutput(const PacedOutput&) = delete;
  PacedOutput& operator=(const PacedOutput&) = delete;
  PacedOutput(PacedOutput&&) = delete;
  PacedOutput& operator=(PacedOutput&&) = delete;
  ~PacedOutput() override;

  void Send(std::span<const std::uint8_t> message) override;
  void Drain() override;
  [[nodiscard]] bool Alive() const override;

 private:
  void RunSender();
  // False when the destination went away while delivering.
  bool DeliverMessage(const std::vector<std::uint8_t>& message);
  void WentAway(int error);
  void DiscardQueue();  // with mutex_ held
  // With mutex_ held: drops the SysEx packets not yet begun; their count and bytes.
  std::pair<std::size_t, std::int64_t> DiscardQueuedSysEx();
  [[nodiscard]] std::int64_t Speed() const;

  const std::string name_;
  const std::unique_ptr<Connection> connection_;
  const std::shared_ptr<const std::atomic<SInt32>> maxSysExSpeed_;
  runtime::Clock& clock_;
  Pacer pacer_;  // sender thread only

  std::atomic<bool> alive_{true};
  std::mutex mutex_;
  std::condition_variable workArrived_;
  std::condition_variable messageDone_;
  std::deque<std::vector<std::uint8_t>> queue_;
  std::uint64_t handedOver_ = 0;  // messages accepted by Send
  std::uint64_t done_ = 0;        // messages delivered or discarded
  std::int64_t queuedBytes_ = 0;
  bool senderIdle_ = false;
  bool delivering_ = false;  // the connection is in use, by the sender or by a caller of Send
  bool closing_ = false;
  bool sysExAbandoned_ = false;
  runtime::Nanos giveUpAt_ = 0;

  std::thread sender_;  // last, so that it starts after everything it uses
};

}  // namespace quillplay::midi
