// A connection to a virtual destination: each message or SysEx piece becomes a line of its log.
#pragma once

#include <memory>

#include "clock/clock.h"
#include "midi/backend.h"
#include "midi/virtual/log.h"

namespace quillplay::midi {

class VirtualConnection final : public Connection {
 public:
  // `log` may be null (what arrives is discarded); `acceptsBytesPerSecond` 0 takes bytes at once.
  VirtualConnection(runtime::Clock& clock, std::shared_ptr<VirtualLog> log,
                    std::int64_t acceptsBytesPerSecond)
      : clock_(clock), log_(std::move(log)), acceptsBytesPerSecond_(acceptsBytesPerSecond) {}

  int Deliver(std::span<const std::uint8_t> bytes, bool sysex) override;
  int Flush() override { return 0; }
  void Close() override;

 private:
  runtime::Clock& clock_;
  const std::shared_ptr<VirtualLog> log_;
  const std::int64_t acceptsBytesPerSecond_;
  runtime::Nanos readyAt_ = 0;
};

}  // namespace quillplay::midi
