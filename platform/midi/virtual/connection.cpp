#include "midi/virtual/connection.h"

#include <algorithm>

namespace quillplay::midi {

int VirtualConnection::Deliver(std::span<const std::uint8_t> bytes, bool /*sysex*/) {
  if (acceptsBytesPerSecond_ > 0) {
    // A slow receiver: the sender waits for it, as it would on a full buffer.
    clock_.SleepUntil(readyAt_);
    readyAt_ =
        std::max(readyAt_, clock_.Now()) +
        runtime::TransferTime(static_cast<std::int64_t>(bytes.size()), acceptsBytesPerSecond_);
  }
  return log_ ? log_->WriteBytes(clock_.Now(), bytes) : 0;
}

void VirtualConnection::Close() {
  if (log_) {
    log_->WriteLine("# closed");
  }
}

}  // namespace quillplay::midi
