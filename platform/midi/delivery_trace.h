// A trace of what an output hands to its destination, for a user's timing problem: one line per
// message on standard error (its due time, when it was handed over, its first bytes) and a summary
// when the output ends. Made only when asked for, so that an output without it pays nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "clock/clock.h"

namespace quillplay::midi {

constexpr const char* kTraceVariable = "QUILLPLAY_TRACE";

class DeliveryTrace {
 public:
  // Null unless QUILLPLAY_TRACE is set to 1. Times are counted from now.
  static std::unique_ptr<DeliveryTrace> FromEnvironment(std::string destination,
                                                        const runtime::Clock& clock);

  DeliveryTrace(std::string destination, runtime::Nanos origin)
      : destination_(std::move(destination)), origin_(origin) {}

  // A message of `size` bytes beginning with `bytes`, due at `due` (0: at once), handed over at
  // `handed`.
  void Sent(std::span<const std::uint8_t> bytes, std::size_t size, runtime::Nanos due,
            runtime::Nanos handed);

  // The messages and bytes sent and the worst lateness, once.
  void Summarize();

 private:
  const std::string destination_;
  const runtime::Nanos origin_;
  std::mutex mutex_;  // the output's sender calls it; a summary may come from its destruction
  std::uint64_t messages_ = 0;
  std::uint64_t bytes_ = 0;
  runtime::Nanos worstLateness_ = 0;
  bool summarized_ = false;
};

}  // namespace quillplay::midi
