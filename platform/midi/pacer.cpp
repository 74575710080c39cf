#include "midi/pacer.h"

namespace quillplay::midi {

bool Pacer::WaitForTurn(std::size_t pieceBytes, std::int64_t bytesPerSecond) {
  // A sender that wakes late catches up by a few pieces at most, which a raw MIDI buffer of 4096
  // bytes takes whole; later than that, or after an idle spell, a new burst starts from now.
  constexpr std::int64_t kCatchUpPieces = 4;
  const runtime::Nanos now = clock_.Now();
  const runtime::Nanos catchUp =
      runtime::TransferTime(kCatchUpPieces * static_cast<std::int64_t>(pieceBytes), bytesPerSecond);
  const bool continued = started_ && now <= nextTurn_ + catchUp;
  if (continued && now < nextTurn_) {
    clock_.SleepUntil(nextTurn_);
  }
  return continued;
}

void Pacer::Delivered(std::size_t bytes, std::int64_t bytesPerSecond, bool continued) {
  // A burst is timed from the moment its first piece was through, so that a timestamp taken while
  // delivering can never be earlier than the schedule.
  const runtime::Nanos base = continued ? nextTurn_ : clock_.Now();
  nextTurn_ = base + runtime::TransferTime(static_cast<std::int64_t>(bytes), bytesPerSecond);
  started_ = true;
}

}  // namespace quillplay::midi
